/*
 * Answers a running task's questions without showing anything. AskOverwrite turns the force mode
 * into a result and perhaps a new destination name, which it gets from NextNumberedName.
 * FileNotFound cancels, and CustomEvent sends message text to the job options' log.
 */
#include "cmTaskController.h"
#include "OutputFile.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include <QFileInfo>

TCustomTaskController::TCustomTaskController(TCustomProperties *Options) : FOptions(Options) {}

void TCustomTaskController::AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    if (FForce == ffoSkip) {
        CheckResult = crSkip;
        return;
    }
    // Modes ffoNone and ffoOverwrite both fall through with the name unchanged and crOK.
    if (FForce == ffoRename)
        FileName = NextNumberedName(FileName);
    CheckResult = crOK;
}

void TCustomTaskController::FileNotFound(QObject *, QString &, TConvertResult &CheckResult)
{
    CheckResult = crCancel;
}

void TCustomTaskController::CustomEvent(QObject *, int32_t GUIObjectType, TConvertResult &CheckResult, void *Data)
{
    if (GUIObjectType != 1 || !Data)
        return;
    const auto *message = static_cast<const TGUIMessageData *>(Data);
    QString text = message->Message;
    // The pair goes first, so that one Windows line break becomes one space, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // An error leaves CheckResult as the caller set it; other message types answer crSkip.
    if (message->MessageType == 1) {
        if (FOptions)
            FOptions->AddLog(liError, QString(), text);
        return;
    }
    if (FOptions)
        FOptions->AddLog(liMessage, QString(), text);
    CheckResult = crSkip;
}

QString NextNumberedName(const QString &FileName)
{
    // Never the name itself: it is taken, or about to be.
    return FreeFileName(FileName,
                        [&](const QString &Name) { return Name == FileName || TOutputRun::InUse(Name); });
}
