/*
 * Lays two small buttons over the right end of a line edit and translates between a path and its
 * displayed form. The path last set is kept beside the text, because reading the field back needs
 * both.
 */
#include "wizards/WizardPathEdit.h"

#include "framework/GuiUtils.h"
#include "FileNameBytes.h"

#include <QToolButton>

namespace {

constexpr int BrowseWidth = 24;
constexpr int CurrentFolderWidth = 19;

QToolButton *MakePathButton(QWidget *Parent, const QString &Caption, const QString &Name, const QString &Hint)
{
    auto *button = new QToolButton(Parent);
    button->setObjectName(Name);
    button->setText(Caption);
    button->setToolTip(Hint);
    // Without its own cursor the button would inherit the text cursor of the line edit it lies on.
    button->setCursor(Qt::ArrowCursor);
    // A click leaves the keyboard focus where it was, and Tab skips the buttons.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TPathEdit::TPathEdit(QWidget *Parent) : QLineEdit(Parent)
{
    FBrowse = MakePathButton(this, QStringLiteral("..."), QStringLiteral("btnBrowse"), QStringLiteral("Browse"));
    FCurrentFolder = MakePathButton(this, QStringLiteral("."), QStringLiteral("btnCurrentFolder"),
                                    QStringLiteral("Source folder"));
    connect(FBrowse, &QToolButton::clicked, this, [this] {
        if (FOnBrowse)
            GuardedCall(FOnBrowse);
    });
    connect(FCurrentFolder, &QToolButton::clicked, this, [this] {
        if (FOnCurrentFolder)
            GuardedCall(FOnCurrentFolder);
    });
    // Keeps typed text clear of the buttons: 24 + 19 + 2 = 45 pixels on the right.
    setTextMargins(0, 0, BrowseWidth + CurrentFolderWidth + 2, 0);
    setMinimumHeight(24);
}

void TPathEdit::SetPath(const QString &Path)
{
    // Stored before setText, which emits textChanged at once; a handler that calls Path() must
    // already find the new path here.
    FShownPath = Path;
    setText(DisplayFileName(Path));
}

QString TPathEdit::Path() const
{
    return FileNameOfDisplay(text(), FShownPath);
}

void TPathEdit::resizeEvent(QResizeEvent *Event)
{
    QLineEdit::resizeEvent(Event);
    PlaceButtons();
}

void TPathEdit::PlaceButtons()
{
    const int h = height() - 2;
    // One pixel stays free at the edges: in a field 200 wide, "." starts at 180 and "..." at 156.
    FCurrentFolder->setGeometry(width() - 1 - CurrentFolderWidth, 1, CurrentFolderWidth, h);
    FBrowse->setGeometry(width() - 1 - CurrentFolderWidth - BrowseWidth, 1, BrowseWidth, h);
}
