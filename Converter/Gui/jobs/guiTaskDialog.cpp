#include "jobs/guiTaskDialog.h"

#include "ConvMan.h"
#include "framework/guiMessage.h"
#include "framework/xTaskDialog.h"

#include <QHash>

namespace {

// The answers remembered in the current job run, by question id, and the
// run they belong to (the serial of its converter; 0 for a task that runs
// without one).
struct TRemembered
{
    QHash<QString, int> Answers;
    quint64 Run = 0;
};

TRemembered &Remembered()
{
    static TRemembered remembered;
    return remembered;
}

quint64 RunOf(QObject *Sender)
{
    const auto *task = qobject_cast<TCustomTask *>(Sender);
    const TCustomConverter *converter = task ? task->Converter() : nullptr;
    return converter ? converter->RunSerial() : 0;
}

// A custom button's text as one line of the task dialog: a line break in it
// separates the caption from the hint, as backslash and "n" do there.
QString ButtonLine(QString Text)
{
    Text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    Text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return Text;
}

} // namespace

void ClearRememberedTaskAnswers()
{
    Remembered() = TRemembered();
}

int32_t TGUITaskDialog::Execute(QObject *Sender, void *Data)
{
    if (!Data)
        return 0;
    auto *data = static_cast<TGUITaskDialogData *>(Data);
    const TTaskDialogConfig &config = data->Config;
    const QString id = QString::fromLatin1(data->ID);
    const bool verify = !config.VerificationText.isEmpty();
    if (verify) {
        TRemembered &remembered = Remembered();
        const quint64 run = RunOf(Sender);
        if (run != remembered.Run) {
            remembered.Answers.clear();
            remembered.Run = run;
        }
        const auto found = remembered.Answers.constFind(id);
        if (found != remembered.Answers.cend()) {
            data->Button = found.value();
            return 0;
        }
    }

    TTaskDialog dialog;
    dialog.Title = config.WindowTitle;
    dialog.Inst = config.MainInstruction;
    dialog.Content = config.Content;
    dialog.Verify = config.VerificationText;
    dialog.Info = config.ExpandedInformation;
    dialog.InfoExpanded = config.ExpandedControlText;
    for (const TTaskDialogButton &button : config.CustomButtons)
        dialog.Buttons += ButtonLine(button.Text) + QLatin1Char('\n');
    TCommonButtons common;
    if (config.CommonButtons.contains(idTaskDialogOK))
        common |= cbOK;
    if (config.CommonButtons.contains(idTaskDialogCancel))
        common |= cbCancel;
    // The dialog can always be closed; no button is given the focus.
    TTaskDialogFlags flags = tdfAllowDialogCancellation;
    if (config.UseCommandLinks)
        flags |= tdfUseCommandLinks;
    if (config.VerificationFlagChecked)
        flags |= tdfVerificationFlagChecked;
    dialog.VerifyChecked = config.VerificationFlagChecked;

    int button = dialog.Execute(common, 0, flags, MessageTypeIcon(data->MessageType), tfiWarning,
                                idFirstRadioButton, idOK);
    // A custom button answers with the id the question gave it.
    const int custom = button - idFirstCustomButton;
    if (custom >= 0 && custom < config.CustomButtons.size())
        button = config.CustomButtons[custom].Id;
    data->Button = button;

    if (verify && dialog.VerifyChecked && !id.isEmpty() && button != 0)
        Remembered().Answers.insert(id, button);
    return 0;
}

void RegisterGuiTaskDialog()
{
    GUIObjectManager().RegisterGUI(10, [] { return std::make_shared<TGUITaskDialog>(); });
}
