#pragma once
// File names as the disk holds them.
//
// A file name on a POSIX system is a string of bytes that need not be valid
// UTF-8 (a name written by an older program in Latin-1, say). Qt turns every
// such byte into U+FFFD and encodes U+FFFD back as its UTF-8 form, so
// "caf\xE9.eml" would be listed under the name of a sibling
// "caf\xEF\xBF\xBD.eml", and opening it would open that sibling.
//
// Here a name decodes to a QString in which every byte that is not part of
// a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF). Valid UTF-8 never yields a lone surrogate, so encoding
// turns such a QString back into exactly the bytes it came from, and every
// other name keeps its ordinary QString. A path with such bytes must reach
// the disk only through the routines of this module: Qt's own file classes
// would act on a different file.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QMimeData;
class QUrl;

// The QString of a name's bytes; each byte outside valid UTF-8 becomes
// U+DC00 + byte.
QString DecodeFileName(const QByteArray &Bytes);
// The bytes of a name made by DecodeFileName (any QString: lone surrogates
// that DecodeFileName never makes encode as U+FFFD).
QByteArray EncodeFileName(const QString &Name);
// Whether Name holds bytes that are no UTF-8 (so Qt's file classes cannot
// reach it).
bool HasRawNameBytes(const QString &Name);
// The name as it is shown to the user: each raw byte as "\xNN" (so two
// names that differ only there look different). Never a path to open.
QString DisplayFileName(const QString &Name);
// A path typed or kept in a field that shows paths as DisplayFileName does,
// read back: Shown itself while Text is still DisplayFileName(Shown) (so a
// name that holds "\x" as text stays as it is), else Text with each "\xNN"
// of 80 to FF taken as that byte.
QString FileNameOfDisplay(const QString &Text, const QString &Shown = QString());
// The name with its letter case folded for comparing names, raw bytes kept
// as they are (Qt's folding turns them into U+FFFD once anything before
// them changes case, and a raw name would then equal its look-alike).
QString FoldFileNameCase(const QString &Name);

// --- Ways in from outside, each keeping a name's bytes

// Why a URL names no local file.
enum class TUrlFault {
    None,      // it names one
    NotLocal,  // another scheme, a remote host, or no absolute path
    BadEscape, // a "%" not followed by two hexadecimal digits
    Nul,       // an escape spells a NUL byte, which no file name holds
};
// The path of a "file:" URL as the bytes its percent escapes spell
// ("file:///tmp/caf%E9.eml" is "/tmp/caf" + byte E9 + ".eml"); its query
// and fragment are no part of it. Empty, with Fault saying why, for
// another scheme, a remote host, a bad escape or an escaped NUL.
QString LocalFileOfUrl(const QByteArray &EncodedUrl, TUrlFault *Fault = nullptr);
QString LocalFileOfUrl(const QUrl &Url);
// The "file:" URL of a path, its bytes percent-encoded.
QUrl UrlOfLocalFile(const QString &Path);
// The local files of a drop or the clipboard: the bytes of its
// "text/uri-list" ("#" lines and other schemes skipped), else its URLs.
QStringList LocalFilesOfMimeData(const QMimeData *Data);
// The program's arguments after its name, from the bytes of argv.
QStringList DecodeArguments(int Argc, const char *const *Argv);

// --- Ways out, each naming a name's bytes (a QString with raw bytes turns
// each into U+FFFD on its way to UTF-8 text, naming a look-alike)

// The text that names Path for the user to copy and use elsewhere: the
// path itself when it is UTF-8, else its "file:" URL, whose escapes spell
// the bytes ("file:///tmp/caf%E9.eml").
QString HandedOutPath(const QString &Path);
// Files as the clipboard and a drag hand them out: their URLs (the bytes
// percent-encoded) as "text/uri-list", and their HandedOutPath texts, one
// a line, as plain text. The caller owns the result.
QMimeData *MimeDataOfLocalFiles(const QStringList &Paths);

// Qt's own file dialogs and lists name a file whose name is no UTF-8 by a
// look-alike with U+FFFD in place of each such byte. The file of the
// folder that Qt names so: Path itself when no such byte stands in it; the
// one file whose look-alike it is; empty with Ambiguous set when several
// files (the look-alike itself among them) look the same, or with
// Ambiguous false when none exists.
QString FileOfQtName(const QString &Path, bool *Ambiguous = nullptr);

// What stat() tells of a path.
struct TFileStatus
{
    bool Exists = false;
    bool IsDir = false;
    bool IsFile = false; // a regular file
    qint64 Size = 0;
    qint64 ModifiedSecs = 0; // seconds since 1970 (UTC)
    qint64 ModifiedNSecs = 0;
    qint64 AccessedSecs = 0;
    qint64 AccessedNSecs = 0;
    unsigned Mode = 0;
};

// Links followed unless FollowLinks is false.
TFileStatus FileStatusOf(const QString &Path, bool FollowLinks = true);
bool PathExists(const QString &Path);
bool IsFilePath(const QString &Path);
bool IsFolderPath(const QString &Path);
// The path with links and "." / ".." resolved; empty when it does not exist.
QString CanonicalFilePath(const QString &Path);
// Path made absolute against the working folder and cleaned of "." and
// ".." steps, its bytes kept (links are not resolved).
QString AbsoluteFilePath(const QString &Path);
// Whether the file system that holds Path is mounted read-only (false when
// Path cannot be reached).
bool IsOnReadOnlyFileSystem(const QString &Path);

// Opens the file at Path for reading (no other mode: files are written
// through the output routine) and hands its descriptor to a QFile, which
// closes it. Null with Error set (the system's reason) when it cannot.
std::unique_ptr<QFile> OpenFileForReading(const QString &Path, QString *Error = nullptr,
                                          QIODevice::OpenMode Extra = QIODevice::NotOpen);

// A regular file opened for reading by its name's bytes and read by offset
// (on any thread, without a QFile); closed when it goes. Not open for a
// folder, a device or a name that cannot be opened.
class TFileReadHandle
{
public:
    explicit TFileReadHandle(const QString &Path);
    ~TFileReadHandle();
    TFileReadHandle(const TFileReadHandle &) = delete;
    TFileReadHandle &operator=(const TFileReadHandle &) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // The size it had when it was opened.
    qint64 Size() const { return FSize; }
    // Up to N bytes from offset At into To: fewer only at the end of the
    // file or when it cannot be read.
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const;
    // One read of up to N bytes from offset At into To (made again when a
    // signal interrupts it before any byte): what the system answers, which
    // for a regular file is fewer than N only at its end; 0 there, -1 when
    // it cannot be read.
    qsizetype ReadSome(char *To, qsizetype N, qint64 At) const;

private:
    int FFd = -1;
    qint64 FSize = 0;
};

// The entries of one folder, "." and ".." left out, in the order the disk
// gives them. The folder stays open while the reader lives, so the
// entries can be looked at through Fd() (fstatat and the like).
class TFolderReader
{
public:
    explicit TFolderReader(const QString &Folder);
    ~TFolderReader();
    TFolderReader(const TFolderReader &) = delete;
    TFolderReader &operator=(const TFolderReader &) = delete;

    bool IsOpen() const { return FDir != nullptr; }
    // The errno of a folder that could not be opened, else 0.
    int Error() const { return FError; }
    // The next entry's name, decoded; false at the end.
    bool Next(QString &Name);
    // The bytes of the last entry Next answered.
    const QByteArray &NameBytes() const { return FBytes; }
    int Fd() const;

private:
    void *FDir = nullptr; // DIR *
    int FError = 0;
    QByteArray FBytes;
};

// Sets the access and modification times of the file at Path (links
// followed) to those of Times: 0, or the errno.
int SetFileTimesOf(const QString &Path, const TFileStatus &Times);
// Removes the file at Path (not a folder): 0, or the errno.
int RemoveFilePath(const QString &Path);
// Renames From to To within one file system, never over an existing To:
// 0, or the errno (EEXIST when To is taken).
int RenameFilePath(const QString &From, const QString &To);
// Makes the one folder Path (its parent must exist), with the user's
// umask: 0, or the errno.
int MakeFolderPath(const QString &Path);
// Removes the folder at Path when it is empty: 0, or the errno.
int RemoveEmptyFolderPath(const QString &Path);
