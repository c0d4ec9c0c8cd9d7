/*
 * Builds the text of a file failure and shows it in a task dialog. The exception overload reduces
 * the error to a heading and one line made by FileFailureLine, then calls the list overload, which
 * shortens the list and offers the log if there is one.
 */
#include "framework/FileFailureMsg.h"

#include "FileNameBytes.h"
#include "framework/GuiUtils.h"
#include "framework/xTaskDialog.h"
#include "xFileUtil.h"
#include "xShell.h"

#include <QDir>
#include <QFileInfo>

QString FileFailureLine(const QString &File, const QString &Reason)
{
    const QString reason = Reason.trimmed().isEmpty() ? Tr("Unknown error") : Reason.trimmed();
    if (File.isEmpty())
        return reason;
    // Both values go in with one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("\"%1\": %2").arg(QDir::toNativeSeparators(DisplayFileName(File)), reason);
}

QString FileFailureDetails(const QStringList &Lines)
{
    // The first ones; the log holds them all.
    constexpr int Shown = 3;
    // Five lines become three and "... and 2 more."; three lines stay as they are.
    QStringList lines = Lines.mid(0, Shown);
    if (Lines.size() > Shown)
        lines << Tr("... and %1 more.").arg(Lines.size() - Shown);
    return lines.join(u'\n');
}

void ShowFileFailure(const QString &Title, const QString &Heading, const QStringList &Lines, const QString &LogFile,
                     QWidget *Parent)
{
    // An empty name or one that IsFilePath refuses leaves out both the button and the footer.
    const bool haveLog = !LogFile.isEmpty() && IsFilePath(LogFile);
    TTaskDialog dialog;
    dialog.Title = Title;
    QString heading = Heading.trimmed();
    if (!heading.isEmpty() && !heading.endsWith(u'.'))
        heading += u'.';
    dialog.Inst = heading;
    dialog.Content = FileFailureDetails(Lines);
    if (haveLog) {
        dialog.Buttons = Tr("Open log");
        dialog.Footer =
            Tr("Every file is listed in the log \"%1\".").arg(QDir::toNativeSeparators(DisplayFileName(LogFile)));
    }
    const int answer = dialog.Execute(cbOK, idOK, {}, tiError, haveLog ? tfiInformation : tfiBlank, 0, 0, 0, Parent);
    if (answer == idFirstCustomButton && haveLog)
        ShellExecuteFile(LogFile);
}

void ShowFileFailure(const QString &Title, const QString &Heading, const std::exception &Error, const QString &File,
                     QWidget *Parent)
{
    QString heading = Heading;
    QString file = File;
    QString reason;
    // The file error is tried first because it carries separate parts; without a Failed text it is
    // treated like the other exceptions. The caller's File stays when the error names none.
    if (const auto *e = dynamic_cast<const EFileError *>(&Error); e && !e->Failed().isEmpty()) {
        heading = e->Failed();
        if (!e->FileName().isEmpty())
            file = e->FileName();
        reason = e->Reason();
    } else if (const auto *e = dynamic_cast<const Exception *>(&Error)) {
        reason = e->Message();
    } else {
        reason = QString::fromUtf8(Error.what());
    }
    ShowFileFailure(Title, heading, {FileFailureLine(file, reason)}, QString(), Parent);
}

bool NamesFailedFile(const std::exception &Error)
{
    const auto *e = dynamic_cast<const EFileError *>(&Error);
    // Both parts are required here, while ShowFileFailure uses an error's parts even when its file
    // name is empty.
    return e && !e->Failed().isEmpty() && !e->FileName().isEmpty();
}
