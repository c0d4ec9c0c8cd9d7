/*
 * Writes job log lines to a file or a standard stream and counts the entries by kind, with helpers
 * for special folders and the system log. SetFilename picks the target and resets the counters;
 * Add then counts, filters and formats an entry and passes it to AddRaw, which does the writing.
 * The counters and the writing share one recursive lock, because Add still holds it when it calls
 * AddRaw.
 */
#include "xLogFile.h"

#include "Exceptions.h"
#include "FileNameBytes.h"
#include "xDateFormat.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <syslog.h>

namespace {

// A field of a log line: line breaks start a continuation line (which begins
// with a tab), a tab becomes a blank so that the columns stay in place.
QString LogField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break; without this skip it would produce two continuation
            // lines.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("\r\n\t");
        } else if (c == u'\t')
            out += u' ';
        else
            out += c;
    }
    return out;
}

} // namespace

QString LogInfoName(TLogInfo Info)
{
    // Indexed by the enum value, so the order must match TLogInfo.
    static const char *const names[] = {"error", "message", "success", "warning", "debug"};
    return QString::fromLatin1(names[Info]);
}

// Returns a reference to the one handler shared by all logs, so assigning to the result installs
// another.
std::function<void(const QString &)> &TxLogFile::ShowError()
{
    static std::function<void(const QString &)> handler = [](const QString &msg) {
        qWarning("%s", qUtf8Printable(msg));
    };
    return handler;
}

TxLogFile::TxLogFile() = default;

TxLogFile::TxLogFile(const QString &AFileName) { SetFilename(AFileName); }

TxLogFile::~TxLogFile() = default;

// The mode is used here, so SetMode(lmAppend) must come before this call to keep an existing file.
// The constructor that takes a name therefore always works in overwrite mode.
void TxLogFile::SetFilename(const QString &Value)
{
    FFileName = Value;
    FSummary.fill(0);
    if (Value.compare(QLatin1String("stderr"), Qt::CaseInsensitive) == 0) {
        FStdErr = ssStdErr;
        return;
    }
    if (Value.compare(QLatin1String("stdout"), Qt::CaseInsensitive) == 0) {
        FStdErr = ssStdOut;
        return;
    }
    FStdErr = ssNone;
    if (Value.isEmpty())
        return;
    const QString path = QDir::fromNativeSeparators(Value);
    const QFileInfo info(path);
    QString error;
    if (!QDir().mkpath(info.absolutePath()))
        error = QStringLiteral("Unable to create directory \"%1\"").arg(info.absolutePath());
    else if (FMode == lmOverwrite) {
        // Start a new file with the first entry, and find out now whether it
        // can be written at all.
        QFile file(path);
        // Removing the old file first means the new one is created with owner-only permissions
        // instead of keeping the old ones.
        if (file.exists() && !file.remove())
            error = QStringLiteral("Cannot delete file \"%1\". %2").arg(path, file.errorString());
        else if (!file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner))
            error = QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString());
        else {
            file.close();
            // The trial file goes away again, so no file exists until the first line is written.
            file.remove();
        }
    }
    // An empty handler is allowed and silences the report.
    if (!error.isEmpty() && ShowError())
        ShowError()(error);
}

int TxLogFile::Summary(TLogInfo Info) const
{
    QMutexLocker lock(&FLock);
    return FSummary[Info];
}

int TxLogFile::Errors() const { return Summary(liError); }
int TxLogFile::Successes() const { return Summary(liSuccess); }
int TxLogFile::Warnings() const { return Summary(liWarning); }

void TxLogFile::IncSummary(TLogInfo Info)
{
    QMutexLocker lock(&FLock);
    ++FSummary[Info];
}

void TxLogFile::Add(TLogInfo Info, const QString &FileName, const QString &Msg)
{
    QMutexLocker lock(&FLock);
    if (Info == liSuccess) {
        // Only the last accepted success is remembered: successes for a, a, b, a count as three.
        // An error or warning in between does not reset it.
        if (FileName == FLastSuccessFile)
            return;
        FLastSuccessFile = FileName;
    }
    // Counting comes before the filters and the write, so the totals include entries that are not
    // written, such as debug ones, and one whose write throws.
    ++FSummary[Info];
    if (Info == liDebug)
        return;
    // Below lvDetail only errors and warnings reach the log.
    if (FVerbosity != lvDetail && Info != liError && Info != liWarning)
        return;
    const TFormatSettings &fs = FormatSettings();
    const QString when = FormatDateTime(fs.ShortDateFormat + u' ' + fs.LongTimeFormat, Now());
    AddRaw(LogInfoName(Info) + u'\t' + when + u'\t' + u'"' + LogField(DisplayFileName(FileName)) + u'"' + u'\t' + u'"'
           + LogField(Msg) + u'"');
}

// Needs a target chosen by SetFilename: with an empty name the open fails and an Exception is
// thrown.
void TxLogFile::AddRaw(const QString &Str)
{
    QMutexLocker lock(&FLock);
    const QByteArray line = Str.toUtf8() + "\r\n";
    if (FStdErr != ssNone) {
        FILE *stream = FStdErr == ssStdErr ? stderr : stdout;
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
        // Flushed per line, so the text appears at once even when the stream is a pipe.
        std::fflush(stream);
        return;
    }
    const QString path = QDir::fromNativeSeparators(FFileName);
    QFile file(path);
    // Logs name the user's files: a new one is the user's alone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // QFile buffers its writes, so a full disk may show only at the flush; both results are
    // checked.
    if (file.write(line) != line.size() || !file.flush())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

bool GetSpecialFolder(int Folder, QString &Path)
{
    QStandardPaths::StandardLocation location;
    switch (Folder) {
    case 0: location = QStandardPaths::DesktopLocation; break;
    case 5: location = QStandardPaths::DocumentsLocation; break;
    case 13: location = QStandardPaths::MusicLocation; break;
    case 14: location = QStandardPaths::MoviesLocation; break;
    case 26:
    case 28: location = QStandardPaths::GenericDataLocation; break;
    case 39: location = QStandardPaths::PicturesLocation; break;
    default: Path.clear(); return false;
    }
    Path = QStandardPaths::writableLocation(location);
    // Qt can name a standard location that has not been created, so the folder itself is tested as
    // well.
    if (Path.isEmpty() || !IsFolderPath(Path)) {
        Path.clear();
        return false;
    }
    return true;
}

QString GetSpecialFolderPath(int Folder)
{
    QString path;
    // The result can be ignored because the path is left empty on failure.
    GetSpecialFolder(Folder, path);
    return path;
}

void ReportEventLogError(const QString &Source, const QString &Msg)
{
    const QByteArray ident = Source.toUtf8();
    // openlog keeps the pointer, not a copy, so ident must live until closelog.
    openlog(ident.constData(), LOG_PID, LOG_USER);
    // The fixed "%s" keeps percent signs in the message from being read as format codes.
    syslog(LOG_ERR, "%s", Msg.toUtf8().constData());
    closelog();
}
