/*
 * Builds the modal dialog for a failed rename and turns the pressed button into a result code for
 * whoever raised the event. The constructor creates the widgets with empty texts; DoExecute fills
 * them from the caller's record, waits for the user and writes the outcome back into that same
 * record. The caller therefore reads two things: the returned code and the record's fields.
 */
#include "jobs/guiRename.h"

#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "cmTaskController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TGUIRenameDialog::TGUIRenameDialog(QWidget *Parent) : TCustomGUIDialog(Parent)
{
    setObjectName(QStringLiteral("GUIRenameDialog"));
    setWindowTitle(QStringLiteral("Rename file"));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgRename"));
    picture->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    picture->setFixedSize(48, 48);

    auto *heading = new QLabel(QStringLiteral("Cannot rename file"), this);
    heading->setObjectName(QStringLiteral("lbHeading"));

    // Stays empty until DoExecute puts the reason for the failure into it. Plain text format keeps
    // characters such as "<" in a file name or message from being read as markup, and word wrap
    // lets a long message grow downwards.
    FError = new QLabel(this);
    FError->setObjectName(QStringLiteral("lbError"));
    FError->setTextFormat(Qt::PlainText);
    FError->setAlignment(Qt::AlignCenter);
    FError->setWordWrap(true);
    QPalette errorPalette = FError->palette();
    errorPalette.setColor(QPalette::WindowText, CurrentGuiSkin().Color(QStringLiteral("ErrorText"), 0, Qt::red));
    FError->setPalette(errorPalette);
    SetTranslationIgnored(FError);

    FFileName = new QLineEdit(this);
    FFileName->setObjectName(QStringLiteral("edFileName"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(heading);
    texts->addWidget(FError);
    texts->addWidget(FFileName);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    QPushButton *retry = AddModalButton(QStringLiteral("&Retry"), mrRetry, this);
    retry->setObjectName(QStringLiteral("bnRetry"));
    retry->setDefault(true);
    QPushButton *skip = AddModalButton(QStringLiteral("&Skip"), mrSkip, this);
    skip->setObjectName(QStringLiteral("bnSkip"));
    QPushButton *skipAll = AddModalButton(QStringLiteral("Skip &All"), mrSkipAll, this);
    skipAll->setObjectName(QStringLiteral("bnSkipAll"));
    QPushButton *cancel = AddModalButton(QStringLiteral("&Cancel"), mrCancel, this);
    cancel->setObjectName(QStringLiteral("bnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {retry, skip, skipAll, cancel})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addLayout(buttons);

    FormCreate();
    // Derived from the dialog's font only after FormCreate, so that a font set during that call
    // carries over to the heading.
    QFont headingFont = font();
    headingFont.setPointSizeF(PixelsToPoints(16));
    headingFont.setBold(true);
    heading->setFont(headingFont);
    setMinimumWidth(341);
    FFileName->setFocus();
}

int TGUIRenameDialog::DoExecute(QObject *, void *Data)
{
    if (!Data)
        return crCancel;
    auto *data = static_cast<TGUIRenameData *>(Data);
    FError->setText(data->Error);
    FFileName->setText(data->FileName);
    // The dialog is sized again after the texts are set, since the error message differs from call
    // to call.
    adjustSize();
    const int result = ShowModal();
    // Written for every outcome, so a record used again does not keep an earlier true.
    data->SkipAll = result == mrSkipAll;
    if (result < 0)
        return crCancel;
    switch (result) {
    case mrRetry:
        // The name goes back as typed, without trimming or a check. The other buttons leave the
        // proposed name in the record.
        data->FileName = FFileName->text();
        return crOK;
    // Both buttons give the same code; only SkipAll tells them apart. Skip All, for example, ends
    // with result 14, SkipAll true and crSkip.
    case mrSkip:
    case mrSkipAll:
        return crSkip;
    default:
        return crCancel;
    }
}

void RegisterGuiRename()
{
    GUIObjectManager().RegisterGUI(4, GUIDialogClass<TGUIRenameDialog>());
}
