#pragma once
// The plain-text job log: one tab-separated line per entry (kind, date and
// time, "file", "message"), written to a file, standard output or standard
// error. The file is opened for each line and closed again, so it can be read
// or removed while a job runs. Lines are UTF-8 with CR LF ends. A line break
// inside a file name or message becomes CR LF and a tab, so a continuation
// line always begins with a tab and can never pass for an entry of its own.
#include <QMutex>
#include <QString>
#include <array>
#include <functional>

enum TLogInfo { liError = 0, liMessage = 1, liSuccess = 2, liWarning = 3, liDebug = 4 };
enum TLogVerbosity { lvError = 0, lvDetail = 1 };
enum TLogMode { lmOverwrite = 0, lmAppend = 1 };

// "error", "message", "success", "warning", "debug"
QString LogInfoName(TLogInfo Info);

class TxLogFile
{
public:
    TxLogFile();
    explicit TxLogFile(const QString &AFileName);
    ~TxLogFile();
    TxLogFile(const TxLogFile &) = delete;
    TxLogFile &operator=(const TxLogFile &) = delete;

    QString Filename() const { return FFileName; }
    // Resets the counters; "stdout"/"stderr" (any case) select a standard
    // stream; a file name prepares the file (see the Mode). A file that cannot
    // be prepared is reported to the user, not raised.
    void SetFilename(const QString &Value);
    TLogVerbosity Verbosity() const { return FVerbosity; }
    void SetVerbosity(TLogVerbosity Value) { FVerbosity = Value; }
    TLogMode Mode() const { return FMode; }
    void SetMode(TLogMode Value) { FMode = Value; }

    int Errors() const;
    int Successes() const;
    int Warnings() const;
    int Summary(TLogInfo Info) const;

    // Counts the entry and writes it when the verbosity allows. A success for
    // the same file as the last accepted success is dropped altogether.
    void Add(TLogInfo Info, const QString &FileName, const QString &Msg);
    // Appends one line as it is.
    void AddRaw(const QString &Str);
    void IncSummary(TLogInfo Info);

    // How a log whose file cannot be prepared tells the user; the user
    // interface installs its message box here. By default a warning on the
    // console.
    static std::function<void(const QString &)> &ShowError();

private:
    enum TStdStream { ssNone, ssStdOut, ssStdErr };

    QString FLastSuccessFile;
    TStdStream FStdErr = ssNone;
    mutable QRecursiveMutex FLock;
    QString FFileName;
    TLogVerbosity FVerbosity = lvError;
    std::array<int, 5> FSummary{};
    TLogMode FMode = lmOverwrite;
};

// Special folders by their classic numbers (0 desktop, 5 documents, 13 music,
// 14 videos, 26 and 28 application data, 39 pictures), answered from the
// user's standard locations. False, with an empty path, when the number is
// unknown or the folder does not exist.
bool GetSpecialFolder(int Folder, QString &Path);
QString GetSpecialFolderPath(int Folder);

// Reports one error to the system log under the given source name.
void ReportEventLogError(const QString &Source, const QString &Msg);
