/*
 * Turns a task's question into a message box and the user's answer into a modal result.
 * ShowTaskMessageDialog has MakeTaskMessageBox build the window, runs it and reads the result back
 * from the property stored on the pressed button. RegisterTaskMessageDialog installs that function
 * as the hook through which questions arrive.
 */
#include "jobs/TaskMessageDlg.h"

#include "framework/GuiUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace {

// Used for buttons that come without a caption of their own; a result not listed here reads "OK".
QString StandardCaption(int ModalResult)
{
    switch (ModalResult) {
    case 1: return Tr("OK");
    case mrCancel: return Tr("Cancel");
    case 3: return Tr("Abort");
    case 4: return Tr("Retry");
    case mrIgnore: return Tr("Ignore");
    case mrYes: return Tr("Yes");
    case mrNo: return Tr("No");
    case mrAutoRename: return Tr("Rename");
    case mrNoToAll: return Tr("No to All");
    case mrYesToAll: return Tr("Yes to All");
    default: return Tr("OK");
    }
}

// Qt orders the buttons by role as the desktop expects, so their order on screen can differ from
// the order in the list.
QMessageBox::ButtonRole RoleOf(int ModalResult)
{
    switch (ModalResult) {
    case mrCancel: return QMessageBox::RejectRole;
    case mrNo:
    case mrNoToAll: return QMessageBox::NoRole;
    case mrYes:
    case mrYesToAll: return QMessageBox::YesRole;
    default: return QMessageBox::ActionRole;
    }
}

} // namespace

std::unique_ptr<QMessageBox> MakeTaskMessageBox(TMsgDlgType Type, const QString &Text,
                                                const std::vector<TMsgDlgButton> &Buttons)
{
    const auto icon = Type == mtError         ? QMessageBox::Critical
                      : Type == mtInformation ? QMessageBox::Information
                      : Type == mtConfirmation ? QMessageBox::Question
                      : Type == mtWarning     ? QMessageBox::Warning
                                              : QMessageBox::NoIcon;
    QWidget *parent = qobject_cast<QWidget *>(GetMainForm());
    auto box = std::make_unique<QMessageBox>(icon, QApplication::applicationDisplayName(), Text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("TaskMessageDialog"));
    // Texts come from tasks and from file names: never markup.
    box->setTextFormat(Qt::PlainText);
    // A question without buttons gets a single one with result 1, captioned "OK".
    const std::vector<TMsgDlgButton> buttons = Buttons.empty() ? std::vector<TMsgDlgButton>{{1, {}}} : Buttons;
    QAbstractButton *escape = nullptr;
    for (const TMsgDlgButton &b : buttons) {
        QPushButton *button = box->addButton(b.Caption.isEmpty() ? StandardCaption(b.ModalResult) : Tr(b.Caption.toUtf8().constData()),
                                             RoleOf(b.ModalResult));
        button->setProperty("modalResult", b.ModalResult);
        if (b.ModalResult == mrCancel)
            escape = button;
    }
    // Makes Escape and the window's close box count as pressing Cancel, so they answer mrCancel.
    if (escape)
        box->setEscapeButton(escape);
    return box;
}

int ShowTaskMessageDialog(TMsgDlgType Type, const QString &Text, const std::vector<TMsgDlgButton> &Buttons)
{
    std::unique_ptr<QMessageBox> box = MakeTaskMessageBox(Type, Text, Buttons);
    box->exec();
    // The answer is taken from the button, because what exec returns for custom buttons is not
    // their modal result.
    QAbstractButton *pressed = box->clickedButton();
    if (!pressed)
        return mrNone;
    return pressed->property("modalResult").toInt();
}

void RegisterTaskMessageDialog()
{
    SetTaskMessageDialogHook(&ShowTaskMessageDialog);
}
