#include "cmTaskController.h"
#include "OutputFile.h"
#include "cmProp.h"
#include <QFileInfo>

TCustomTaskController::TCustomTaskController(TCustomProperties *Options) : FOptions(Options) {}

void TCustomTaskController::AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    if (FForce == ffoSkip) {
        CheckResult = crSkip;
        return;
    }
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
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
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
    // The extension with its dot, from the last dot of the name part.
    const int slash = qMax(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    const int dot = FileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > slash ? FileName.mid(dot) : QString();
    QString rest = dot > slash ? FileName.left(dot) : FileName;
    qint64 n = 0;
    if (rest.endsWith(QLatin1Char(')'))) {
        const int open = rest.lastIndexOf(QLatin1Char('('));
        if (open > slash) {
            const QString digits = rest.mid(open + 1, rest.size() - open - 2);
            bool ok = !digits.isEmpty();
            for (QChar c : digits)
                ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const qint64 value = ok ? digits.toLongLong(&ok) : 0;
            if (ok && value > 0) {
                n = value;
                rest.truncate(open);
            }
        }
    }
    for (qint64 k = n + 1;; ++k) {
        const QString candidate = rest + QLatin1Char('(') + QString::number(k) + QLatin1Char(')') + ext;
        if (!QFileInfo::exists(candidate) && !TOutputRun::Taken(candidate))
            return candidate;
    }
}
