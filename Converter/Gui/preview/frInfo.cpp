/*
 * Gives the preview frames a common base and holds the small toolbar that moves the preview. A
 * frame is fed either a file name through FileChanged or an item list through PIDLChanged, which
 * makes a temporary file and ends in FileChanged as well. TInfoLayoutToolbarFrame sends a click on
 * to the main window, and its ShowLayout sets the pictures and the check mark for a layout.
 */
#include "preview/frInfo.h"

#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "TempFiles.h"
#include "xFileUtil.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>

TInfoFrame::TInfoFrame(QWidget *Parent) : TCommonFrame(Parent), pnToolbar(new QWidget(this))
{
    resize(width(), 82);
    pnToolbar->setObjectName(QStringLiteral("pnToolbar"));
    pnToolbar->resize(ToolbarWidth, ToolbarHeight);
    pnToolbar->hide();
}

TInfoFrame::~TInfoFrame() = default;

void TInfoFrame::FileChanged(const QString &FileName)
{
    FFileName = FileName;
}

void TInfoFrame::FolderChanged() {}

void TInfoFrame::Save(IXMLIni &) {}

void TInfoFrame::Load(IXMLIni &) {}

void TInfoFrame::PIDLChanged(const TItemIDList &PIDL)
{
    if (PIDL.isEmpty()) {
        FTempFile.reset();
        FileChanged(QString());
        return;
    }
    // The new copy first: the old one goes only when the new one stands.
    FTempFile = std::make_shared<TTempFile>(PIDL, false);
    // FileChanged gets a bare name, so FTempFile must keep hold of the copy while the frame shows
    // it.
    FileChanged(FTempFile->FileName());
}

QString TInfoFrame::TempFileName() const
{
    return FTempFile ? FTempFile->FileName() : QString();
}

void TInfoFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    FrameResize();
}

void TInfoFrame::FrameResize()
{
    // No layout manages the toolbar, so it is placed by hand at each resize and raised over
    // children that were added after it.
    pnToolbar->move(width() - pnToolbar->width(), 0);
    pnToolbar->raise();
}

// ---------------------------------------------------------------------------

TInfoLayoutToolbarFrame::TInfoLayoutToolbarFrame(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("tbLayout"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 1, 1);
    layout->setSpacing(2);
    // The two items keep to the right edge.
    layout->addStretch();
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    FBottom = AddMenuItem(group, nullptr, QStringLiteral("Preview below the list"), QStringLiteral("miLayoutBottom"));
    FRight = AddMenuItem(group, nullptr, QStringLiteral("Preview right of the list"), QStringLiteral("miLayoutRight"));
    for (QAction *item : {FBottom, FRight}) {
        item->setCheckable(true);
        group->addAction(item);
        auto *button = new QToolButton(this);
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    FBottom->setIcon(LayoutPicture(ipBottom));
    FRight->setIcon(LayoutPicture(ipRightChosen));
    FRight->setChecked(true);
    // The triggered signal comes from a click and not from setChecked, so ShowLayout can set the
    // check mark without asking for another switch.
    connect(FBottom, &QAction::triggered, this, [this] { SwitchTo(ilBottom); });
    connect(FRight, &QAction::triggered, this, [this] { SwitchTo(ilRight); });
    TranslateComponent(this);
}

QIcon TInfoLayoutToolbarFrame::LayoutPicture(TPicture Picture)
{
    // The enum value is the index, so the table must keep the order of TPicture.
    static const char *const names[] = {"layoutbottom", "layoutright", "layoutbottomchosen", "layoutrightchosen"};
    return ToolbarIcon(QString::fromLatin1(names[Picture]));
}

void TInfoLayoutToolbarFrame::ShowLayout(TInfoLayout Layout)
{
    const bool right = Layout == ilRight;
    FRight->setIcon(LayoutPicture(right ? ipRightChosen : ipRight));
    FBottom->setIcon(LayoutPicture(right ? ipBottom : ipBottomChosen));
    (right ? FRight : FBottom)->setChecked(true);
}

// The cast gives null when there is no main window or it lacks the interface, and the click then
// switches nothing.
void TInfoLayoutToolbarFrame::SwitchTo(TInfoLayout Layout)
{
    GuardedCall([Layout] {
        // The main window switches the layout and sets the pictures.
        if (auto *main = dynamic_cast<IInfoLayoutSwitch *>(GetMainForm()))
            main->SwitchInfoLayout(Layout);
    });
}
