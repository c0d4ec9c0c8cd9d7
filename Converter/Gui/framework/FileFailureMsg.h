#pragma once
// The one form in which the user is told that files could not be written or
// read, whatever the route: a report of any format, an attachment saved,
// Save all, print to a file, the outputs of a job, copy, move and delete.
// The window is titled by the action; its heading says what failed; its
// text names each file with the system's reason; it has the error icon
// and OK (and "Open log" when the job kept a log).
#include <QString>
#include <QStringList>
#include <exception>

class QWidget;

// One line of the text: the file (as its name's bytes show) and the reason.
QString FileFailureLine(const QString &File, const QString &Reason);
// The text of several lines: the first few, then how many more.
QString FileFailureDetails(const QStringList &Lines);

// Shows the failure. Title: the action ("Save attachment"); Heading: what
// failed ("Cannot save the attachment"); Lines: the files and reasons, one
// a line (FileFailureLine); LogFile: a log that lists them all (none when
// empty).
void ShowFileFailure(const QString &Title, const QString &Heading, const QStringList &Lines,
                     const QString &LogFile = QString(), QWidget *Parent = nullptr);
// The same for an exception: the parts of a file error that has them; else
// Heading, File and the exception's message as the reason.
void ShowFileFailure(const QString &Title, const QString &Heading, const std::exception &Error,
                     const QString &File = QString(), QWidget *Parent = nullptr);
// Whether Error is a file error that names its file (so that it is shown
// in this form wherever it reaches the user).
bool NamesFailedFile(const std::exception &Error);
