#pragma once
// The one way an output file of a job comes into being: mail outputs, saved
// attachments, page files, reports, PDF operations and archives.
//
// The bytes go to a new temporary file in the destination's folder, made
// exclusively with the user's umask. Every write and the close are checked;
// the first failure is kept with the system's reason ("No space left on
// device"). Only a complete file is renamed to the final name: in place of a
// file of that name (which lends the new file its mode) or, when the output
// must not replace anything, only where the name is free. Until then the
// final name keeps what it had, and a file that is not committed goes.
//
// A run keeps a register of the names its outputs took (TOutputRun): a name
// this run has written counts as taken for its later outputs.
#include "Exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <memory>

// Whether the output may take the place of a file already under its name.
enum class TOutputReplace { NewOnly, Replace };

class TOutputFile
{
public:
    // Creates the temporary file; Valid() tells whether it could.
    explicit TOutputFile(const QString &Destination, TOutputReplace Replace = TOutputReplace::Replace);
    ~TOutputFile();
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    bool Valid() const { return !FTempName.isEmpty(); }
    QString Destination() const { return FDestination; }
    // There is no way to the temporary file by its name: a library that
    // writes an output is given Write (a pipeline, client procedures,
    // callbacks, a device), so that no write error of it is lost.

    // Writes Size bytes at the current position; false once any write has
    // failed (every later write fails too, and so does Commit).
    bool Write(const char *Data, qint64 Size);
    bool Write(const QByteArray &Data) { return Write(Data.constData(), Data.size()); }
    // The temporary file as a write-only device; its writes are Write.
    QIODevice &Device();

    // For libraries that go back over what they wrote (libtiff links its
    // pages, checks read the result back before it is committed): the
    // position (SEEK_SET, SEEK_CUR, SEEK_END; the new position, -1 on
    // failure), reads at the position (bytes read, 0 at the end, -1 on
    // failure) and the size written so far (-1 on failure).
    qint64 Seek(qint64 Offset, int Whence);
    qint64 Read(char *Data, qint64 Size);
    qint64 Size() const;
    // Writes the whole of File (a file some other program wrote, e.g. into
    // the run's private folder) at the current position; false with the
    // reason when File cannot be read or a write fails.
    bool WriteFileContents(const QString &File);

    // Closes the file and puts it under the final name. False, with the
    // temporary file removed and the final name as it was, when a write or
    // the close failed, when nothing was written at all, or when the
    // rename failed (NewOnly: also when the name is taken by then).
    bool Commit();
    // Drops the temporary file; the final name is untouched.
    void Discard();
    // Why the last step failed, in the system's words where it gave any.
    QString ErrorString() const { return FError; }

private:
    void Fail(const QString &Reason);
    bool CloseHandle();

    QString FDestination;
    QString FTempName;
    TOutputReplace FReplace;
    int FHandle = -1;
    bool FWritten = false; // Write was called (an empty output is one then)
    QString FError;
    std::unique_ptr<QIODevice> FDevice;
};

// Writes Data as the whole file Destination through TOutputFile. Raises
// EInOutError "Cannot write "<name>": <reason>" when that fails.
void WriteOutputFile(const QString &Destination, const QByteArray &Data,
                     TOutputReplace Replace = TOutputReplace::Replace);

// The first name from Name on ("name (1).ext", "name (2).ext", ...) that
// no file, folder or output of this run has taken: the one form of free
// names (FreeFileName).
QString FreeOutputName(const QString &Name);

// Moves Source to Dest, replacing Dest: a rename when both are on one file
// system, else a copy through TOutputFile, and then Source removed. Source
// stays, and Dest as it was, when anything fails; Error then says why.
bool MoveFileReplacing(const QString &Source, const QString &Dest, QString *Error = nullptr);

// Moves Source to Dest only where Dest is free: a hard link (which fails when
// the name is taken, even now) on one file system, else a copy through
// TOutputFile (NewOnly); Source goes once Dest is complete. False, with
// Source kept and a file under Dest untouched, when anything fails; Error
// then says why.
bool MoveFileNewOnly(const QString &Source, const QString &Dest, QString *Error = nullptr);

// The names the outputs of one run took. A converter holds one while it
// runs; outputs committed meanwhile are entered, and nested converters share
// it. Names are compared as absolute, case-sensitive paths.
class TOutputRun
{
public:
    // Starts a register, or joins the one that exists.
    TOutputRun();
    ~TOutputRun();
    TOutputRun(const TOutputRun &) = delete;
    TOutputRun &operator=(const TOutputRun &) = delete;

    // Whether an output of the current run took or reserved FileName
    // (false when no run is on).
    static bool Taken(const QString &FileName);
    // Enters FileName into the current run's register (nothing without a run).
    static void Reserve(const QString &FileName);
    // Taken, or a file or folder of that name exists.
    static bool InUse(const QString &FileName);

    struct TNames; // the register itself

private:
    std::shared_ptr<TNames> FNames;
};
