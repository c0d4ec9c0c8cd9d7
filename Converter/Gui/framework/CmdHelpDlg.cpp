/*
 * Renders the command keys as one HTML page and lets the user fold its value lists. The fold state
 * is not kept in the window but in the TPropertyFormat objects of the key table: a clicked link
 * flips a flag there, and Reload builds the whole page anew from the table. Copying goes the same
 * way, with all flags raised for a moment. SetKeys supplies the table, which must outlive the
 * window; until then the page is only the prefix text.
 */
#include "framework/CmdHelpDlg.h"

#include "CmdKeys.h"
#include "CmdKeysHelp.h"
#include "framework/FormPlacement.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

// The category page with link toggles: the view runs no script, so a value
// list unfolds by a link that the window answers.
class TCategoryLinkHelp : public TCategoryCommandKeysHTMLHelp
{
public:
    using TCategoryCommandKeysHTMLHelp::TCategoryCommandKeysHTMLHelp;
    // The qualified calls here and below go past the category class to TCommandKeysHTMLHelp, so
    // that a toggle is a plain link and needs no script.
    QString GetHead() const override { return TCommandKeysHTMLHelp::GetHead(); }
    QString GetToggle(const TCommandRecord *Record) const override { return TCommandKeysHTMLHelp::GetToggle(Record); }
    QString GetKeyTail() const override { return QString(); }
    QString GetValueList(const TCommandRecord *Record) const override
    {
        return TCommandKeysHTMLHelp::GetValueList(Record);
    }
};

QString ToggleImage(bool Plus)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(3, 3, 10, 10);
    if (Plus) {
        painter.setPen(Qt::black);
        painter.drawLine(8, 5, 8, 11);
    }
    painter.drawLine(5, 8, 11, 8);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

QString TCmdHelpDialog::PlusImage()
{
    static const QString image = ToggleImage(true);
    return image;
}

QString TCmdHelpDialog::MinusImage()
{
    static const QString image = ToggleImage(false);
    return image;
}

TCmdHelpDialog::TCmdHelpDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("CmdHelpDialog"));
    setWindowTitle(QStringLiteral("Command line parameters"));
    setSizeGripEnabled(true);
    // The window is still hidden, so Qt holds the resize event back until it is shown; resizeEvent
    // uses FView and FPanel, which do not exist yet.
    resize(560, 374);
    FView = new QTextBrowser(this);
    FView->setObjectName(QStringLiteral("View"));
    // Keeps the browser from loading a clicked link as a new page; anchorClicked is still emitted
    // and leads to ToggleLink.
    FView->setOpenLinks(false);
    FView->setFrameShape(QFrame::NoFrame);
    SetTranslationIgnored(FView);
    // The pictures are also known to the document under their addresses, so
    // the view shows them whether or not it reads data addresses itself.
    for (bool plus : {true, false}) {
        const QString uri = plus ? PlusImage() : MinusImage();
        QImage image;
        // The base64 data is what follows the first comma of the address. The resource must be
        // stored under the very address that BuildPage puts into the page.
        image.loadFromData(QByteArray::fromBase64(uri.section(QLatin1Char(','), 1).toLatin1()), "PNG");
        FView->document()->addResource(QTextDocument::ImageResource, QUrl(uri), image);
    }
    connect(FView, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &Url) { GuardedCall([&] { ToggleLink(Url.toString()); }); });
    FPanel = new QWidget(this);
    FPanel->setObjectName(QStringLiteral("Panel1"));
    FPanel->setFixedHeight(41);
    FOk = new QPushButton(QStringLiteral("&Close"), FPanel);
    FOk->setObjectName(QStringLiteral("bnOk"));
    FOk->setDefault(true);
    FOk->setMinimumWidth(75);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    FClipboard = new QPushButton(QStringLiteral("Copy to Clipboard"), FPanel);
    FClipboard->setObjectName(QStringLiteral("bnClipboard"));
    FClipboard->hide();
    connect(FClipboard, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnClipboardClick(); }); });
    FDebug = new QPushButton(QStringLiteral("Debug Info"), FPanel);
    FDebug->setObjectName(QStringLiteral("bnDebug"));
    FDebug->hide();
    FormCreate();
    FOk->setFocus();
}

void TCmdHelpDialog::resizeEvent(QResizeEvent *Event)
{
    TCommonDialog::resizeEvent(Event);
    constexpr int border = 4;
    FPanel->setGeometry(0, height() - FPanel->height(), width(), FPanel->height());
    // In a window of 560 x 374 the view gets a height of 374 - 41 - 4 = 329 from y = 4, so it ends
    // at 333, where the panel begins.
    FView->setGeometry(border, border, width() - 2 * border, height() - FPanel->height() - border);
    Panel1Resize();
}

void TCmdHelpDialog::Panel1Resize()
{
    for (QPushButton *b : {FOk, FClipboard})
        b->resize(qMax(b->sizeHint().width(), 75), 25);
    const int top = (FPanel->height() - 25) / 2;
    FClipboard->move(FPanel->width() - FClipboard->width() - 2, top);
    // Close is centred unless a visible copy button is in its way. In a panel 200 wide with
    // buttons of 75 and 120, the copy button is at 78, so left falls from 62 to 1 and is then
    // raised to 2.
    int left = (FPanel->width() - FOk->width()) / 2;
    if (FClipboard->isVisible())
        left = qMin(left, FClipboard->x() - FOk->width() - 2);
    FOk->move(qMax(2, left), top);
}

// The width is summed only now because isVisible is false for the children of a window not yet
// shown. Close alone, 75 wide, gives a minimum of 85.
void TCmdHelpDialog::showEvent(QShowEvent *Event)
{
    TCommonDialog::showEvent(Event);
    int width = 0;
    for (QPushButton *b : {FOk, FClipboard, FDebug})
        if (b->isVisible())
            width += b->width() + 2;
    setMinimumWidth(width + 8);
}

void TCmdHelpDialog::keyPressEvent(QKeyEvent *Event)
{
    // The modifiers must match exactly, so Ctrl+Shift+C goes on to the base class.
    if (Event->modifiers() == Qt::ControlModifier && (Event->key() == Qt::Key_C || Event->key() == Qt::Key_Insert)) {
        GuardedCall([this] { bnClipboardClick(); });
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

QString TCmdHelpDialog::BuildPage() const
{
    if (!FCommandKeys)
        return FPrefix;
    QString page = FPrefix + TCategoryLinkHelp(FCommandKeys).Text();
    // Both names are replaced in the finished page, prefix included. Base64 text has no dot, so an
    // inserted picture cannot match the second replacement.
    page.replace(QStringLiteral("minus.gif"), MinusImage());
    page.replace(QStringLiteral("plus.gif"), PlusImage());
    return page;
}

void TCmdHelpDialog::SetKeys(TCommandKeys *Keys, const QString &Text)
{
    FCommandKeys = Keys;
    FPrefix = Text;
    Reload();
}

QString TCmdHelpDialog::PageText() const
{
    return BuildPage();
}

void TCmdHelpDialog::Reload()
{
    // setHtml puts the view back at the top; restoring the position keeps the clicked toggle in
    // sight, and the scroll bar limits the value if the page became shorter.
    const int scroll = FView->verticalScrollBar() ? FView->verticalScrollBar()->value() : 0;
    FView->setHtml(BuildPage());
    if (FView->verticalScrollBar())
        FView->verticalScrollBar()->setValue(scroll);
}

void TCmdHelpDialog::ToggleLink(const QString &Link)
{
    if (!FCommandKeys || !Link.startsWith(QLatin1String("prop")))
        return;
    bool ok = false;
    // "prop12" gives 12; a link such as "propx" leaves ok false and is ignored.
    const int id = Link.mid(4).toInt(&ok);
    TCategoryLinkHelp help(FCommandKeys);
    TPropertyFormat *format = ok ? help.FormatOfId(id) : nullptr;
    if (!format)
        return;
    format->SetVisible(!format->Visible());
    Reload();
}

void TCmdHelpDialog::bnClipboardClick()
{
    if (!FCommandKeys)
        return;
    // The flags belong to the shared key table, so their old values are noted before all are
    // raised and put back after the copy. The page is built in a separate document, which leaves
    // the view as it is.
    std::vector<std::pair<TPropertyFormat *, bool>> flags;
    for (int i = 0; i < FCommandKeys->CommandCount(); ++i)
        if (TPropertyFormat *f = FCommandKeys->Commands(i)->Format.get()) {
            flags.emplace_back(f, f->Visible());
            f->SetVisible(true);
        }
    QTextDocument doc;
    doc.setHtml(BuildPage());
    QApplication::clipboard()->setText(doc.toPlainText());
    for (const auto &[format, visible] : flags)
        format->SetVisible(visible);
}

void ShowCommandLineHelp(TCommandKeys *Keys, const QString &Text)
{
    if (!Keys)
        return;
    // The dialog may be destroyed while exec runs, for instance with its parent; the guarded
    // pointer then turns null and nothing more is touched.
    QPointer<TCmdHelpDialog> dialog = new TCmdHelpDialog;
    // Closing must not delete the dialog, as its placement is read after exec.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->SetKeys(Keys, Text);
    IXMLIni *ini = CurrentDesktopIni();
    QWidget *main = dialog->parentWidget();
    if (ini && main) {
        // Below and right of the main window's corner, as high as the screen allows.
        QRect def(main->geometry().topLeft() + QPoint(50, 50), QSize(main->width(), main->height()));
        // Only the height gives way: from y = 150 with a height of 600 the bottom is 749, and a
        // screen ending at 699 leaves 550.
        if (const QScreen *screen = main->screen())
            def.setBottom(qMin(def.bottom(), screen->availableGeometry().bottom()));
        LoadFormPlacement(dialog, def, *ini, QStringLiteral("Desktop"));
    }
    dialog->exec();
    if (!dialog)
        return;
    if (ini && main)
        SaveFormPlacement(dialog, *ini, QStringLiteral("Desktop"));
    delete dialog;
}
