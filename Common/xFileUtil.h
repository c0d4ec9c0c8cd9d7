#pragma once
// Free routines of the common library: paths, names, files and folders,
// temporary files, the shell; and beside them the general routines
// (rectangles, colours, size texts, HTML character references, code pages).
#include "Exceptions.h"
#include "xCharSet.h"
#include "xShell.h"
#include "xTypes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

using TDateTime = double;

// ---------------------------------------------------------------------------
// Paths and names. Both "\" and "/" separate folders in what these routines
// read; the program itself writes "/".

// Folder of the program's executable, with a trailing "/".
QString GetAppFolder();
// Empty stays empty; a path ending in "\" or "/" stays; a path that contains
// "\" but no "/" gets "\"; any other gets "/".
QString IncludeTrailingSlash(const QString &path);
// Removes one trailing "\" or "/", except from a path shorter than 2
// characters and from a drive root such as "C:\".
QString ExcludeTrailingSlash(const QString &path);
// Up to and including the last "\" or "/" (empty when there is none).
QString ExtractPathAnySlash(const QString &path);
// After the last "\" or "/".
QString ExtractNameAnySlash(const QString &path);
// The extension without its dot, ASCII letters lower-cased.
QString GetFileExtLower(const QString &fileName);
// The name without its extension; with its folder when withFolder is set.
QString RemoveFileExt(const QString &fileName, bool withFolder);
// A name without extension gets ext (with a "." put between unless ext
// begins with one).
QString AddDefaultExt(const QString &fileName, const QString &ext);
// Whether the extension equals ext (with or without its dot), compared
// without regard to case by the user's locale.
bool HasFileExt(const QString &fileName, const QString &ext);
// Whether the extension equals one of exts; withDot says whether the
// entries carry the dot.
bool FileExtIn(const QString &fileName, const QStringList &exts, bool withDot);
// FileExtIn with the first entry deciding about the dot; false for none.
bool HasAnyFileExt(const QString &fileName, const QStringList &exts);
// Resolves ".." folders: "C:\a\b\..\c" is "C:\a\c", "/a/b/.." is "/a".
QString ExpandRelativePath(const QString &path);
// Windows drive paths of 256 characters or more get the "\\?\" prefix;
// every other path (Linux paths have no such limit) is returned unchanged.
QString AddLongPathPrefix(const QString &path);

// Flags of MakeValidFileName.
constexpr int mvfLimitLength = 1; // at most 255 bytes (123 with mvfStrict) less the reserve
constexpr int mvfStrict = 2;      // also # % & + { } ~ and the second dot of ".."
constexpr int mvfAsciiOnly = 4;   // every character outside 7-bit ASCII becomes "_"
// The one sanitiser for file names made from outside text (attachment
// names, subjects, archive entries): no separators, no control characters,
// never "." or "..", at most 255 bytes in UTF-8 (a character is never
// split), so that joined to a folder it stays inside that folder. An empty
// or blank text gives an empty name.
// Bidirectional controls (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F,
// U+061C) are removed, so that a name shows the extension it has.
QString MakeValidFileName(const QString &text, int flags = 0, int reserve = 0);
// Whether a character is one of those bidirectional controls.
bool IsBidiControl(QChar c);

// Splits a URL into its parts; outputs that the URL does not give keep the
// caller's values.
void ParseURL(const QString &url, QString &host, int &port, QString &path, QString &user,
              QString &password);

// ---------------------------------------------------------------------------
// Files and folders

// A file, folder or symbolic link (also a dangling one) of that name.
bool FileOrFolderExists(const QString &name);
// Creates a folder with its missing parents; false for an empty path.
bool ForceFolders(const QString &path);
// True when no file can be created and written in the folder.
bool IsFolderReadOnly(const QString &folder);
// Size of a file (0 for a folder); -1 when it does not exist.
qint64 GetFileSize64(const QString &fileName);
// Last-write time as a local date-time with 2-second resolution; 0 when the
// file is missing or its date is before 1980 or after 2107.
TDateTime GetFileDate(const QString &fileName);
// A Windows file time (100 ns units since 1601-01-01 UTC) as a local
// date-time; 0 when it cannot be converted.
TDateTime FileTimeToLocalDateTime(quint64 fileTime);
// The bytes of a file, at most maxBytes of them when maxBytes > 0; empty
// when it cannot be read.
QByteArray LoadFileToBytes(const QString &fileName, qint64 maxBytes = 0);
// Writes text to a file, creating its folder first: with utf8, the
// byte-order mark and UTF-8; without it, the ANSI code page. Raises
// EInOutError when the file cannot be written.
void SaveTextFileUTF8(const QString &fileName, const QString &text, bool utf8);
// Deletes the folder's files, with recursive its subfolders' trees too, and
// with removeFolder the folder itself. Symbolic links are removed, never
// followed. False when the folder is missing or anything could not be
// deleted (the walk stops at the first failure).
bool DeleteFolderTree(const QString &folder, bool removeFolder, bool recursive);
// Appends the full paths of the files under folder whose names begin with
// prefix, and whose extension is a whole entry of the ";"-separated list
// extensions when one is given. addFolders adds the folder's own
// subfolders. A folder reached twice (through symbolic links) is searched
// once.
void FindFilesRecursive(const QString &folder, QStringList &list, bool recursive, bool addFolders,
                        const QString &extensions = QString(), const QString &prefix = QString());
// The path rebuilt from its existing components, folders with a trailing
// "/"; Linux names have no short form, so each component keeps its name.
QString GetShortFilePath(const QString &path);

// ---------------------------------------------------------------------------
// Temporary names and files. Everything temporary is made inside the run's
// private folder (mode 0700, made with mkdtemp in the user's temporary
// folder and removed when the program ends) or created atomically, so no
// other user can plant a file or link under a name we picked.

// The user's temporary folder with a trailing "/".
QString GetTempDir();
// The run's private temporary folder with a trailing "/"; made on first use.
QString GetRunTempDir();
// Removes the run's private folder with everything in it (at shut-down).
void RemoveRunTempDir();

// The one form of a free name everywhere: "name (1).ext", "name (2).ext",
// ... NumberedFileName puts " (Number)" before the extension (the part of
// the last path component from its last dot: ".ics" gives " (1).ics"), the
// name part shortened so that it keeps at most 255 bytes in UTF-8.
QString NumberedFileName(const QString &fileName, qint64 number);
// fileName itself when taken says it is free, else the first free
// NumberedFileName. A name that already ends in " (n)" counts on from n:
// "report (2).pdf" is followed by "report (3).pdf", not "report (2) (1).pdf".
// lastNumber, when given, is where an earlier call for the same name ended:
// the count starts after it, and it receives the number given (so that many
// names alike take constant time each).
QString FreeFileName(const QString &fileName, const std::function<bool(const QString &)> &taken,
                     qint64 *lastNumber = nullptr);
// FreeFileName against the disk: a file, folder or link of a name makes it
// used.
QString MakeUniqueFileName(const QString &fileName);
// The first free name from a "?" template: the first "?" becomes a counter
// padded to as many digits as the template has "?" characters, the others
// go. A text without "?" is returned unchanged.
QString MakeNameFromTemplate(const QString &nameTemplate);
// Creates a new empty file (exclusively, never through a link) in folder
// named by a random number, the tick count, a three-digit counter and ext
// (with or without its dot), and returns its name; empty when no file could
// be created.
QString MakeTempFileName(const QString &folder, const QString &ext);
// The same in the run's private temporary folder.
QString MakeTempFileNameInTempDir(const QString &ext);
// Creates a new private folder (N_tickcount) in the run's temporary folder
// and returns its name without trailing slash; empty on failure.
QString CreateTempFolderName();

// A file that could not be written, created or read. Made from its parts
// it keeps them beside the message: what failed ("Cannot write the
// report"), the file and the system's reason ("No space left on device"),
// so that the user is told each of them (the message is
// 'Failed "file": reason', or 'Failed: reason' without a file).
class EFileError : public Exception
{
public:
    using Exception::Exception;
    EFileError(const QString &Failed, const QString &FileName, const QString &Reason);
    // Empty when the error was made from a message alone.
    const QString &Failed() const { return FFailed; }
    const QString &FileName() const { return FFileName; }
    const QString &Reason() const { return FReason; }

private:
    QString FFailed;
    QString FFileName;
    QString FReason;
};
// What a failure tells the user: a file error's own reason, else its
// message.
QString FailureReasonOf(const Exception &E);
// Input/output failure (a file that cannot be written).
class EInOutError : public EFileError
{
public:
    using EFileError::EFileError;
};
// A stream's file could not be created.
class EFCreateError : public EFileError
{
public:
    using EFileError::EFileError;
};

// A read-write file in the run's private temporary folder that nobody else
// can open and that disappears when the stream is closed or destroyed (its
// name is removed as soon as it is created).
class TTemporaryFileStream : public QFile
{
public:
    // Raises EFCreateError after three failed tries.
    TTemporaryFileStream();
    // Empties the file and moves to its start.
    void Clear();
};

// ---------------------------------------------------------------------------
// System

// The user's application-data folder without trailing slash; GetTempDir
// when there is none.
QString GetSpecialFolder();
// The system's text for the calling thread's last error (errno), or for a
// given error number; empty when it has none.
QString GetLastErrorText();
QString GetLastErrorText(int errorCode);

// ---------------------------------------------------------------------------
// Rectangles and numbers

inline int RectWidth(const TRect &r) { return r.Right - r.Left; }
inline int RectHeight(const TRect &r) { return r.Bottom - r.Top; }
inline int WidthOfRect(const TRect &r) { return r.Right - r.Left; }
inline int HeightOfRect(const TRect &r) { return r.Bottom - r.Top; }

// Moves the rectangle by (dx, dy).
void OffsetRectBy(TRect &r, int dx, int dy);
// Grows the rectangle by dx on the left and right and dy on top and bottom
// (shrinks it for negative values).
void InflateRectBy(TRect &r, int dx, int dy);

void SwapInt(int &a, int &b);

// 1 for a positive value or NaN, -1 for a negative value, 0 for zero.
int FloatSign(double value);

// (x * y) / z without overflow in the product; 0 when z is 0. A quotient
// beyond the 64-bit range is clamped to it.
qint64 MulDiv64(qint64 x, qint64 y, qint64 z);

// The rectangle of a content of width x height fitted into a box of
// boxWidth x boxHeight whose top-left corner is (0, 0), centred. A content
// larger than the box (or any content with force) is scaled with its aspect
// kept: inside the box, or covering it with cover set.
TRect FitRect(bool cover, bool force, int boxWidth, int boxHeight, int width, int height);

// "[Left,Top,Right,Bottom]".
QString RectToStr(const TRect &r);
// Four comma-separated integers, optionally inside (), [] or {}; a missing
// or unreadable field keeps the default's value.
TRect StrToRectDef(const QString &s, const TRect &def);
TRect StrToRect(const QString &s);
// "640x480" as (640, 480); "300" as (300, 300); unreadable parts keep the
// default's value.
TPoint StrToSizeDef(const QString &s, const TPoint &def);

// A number with "," or "." as decimal separator (blanks ignored); def when
// the text is not a number.
double StrToFloatAnySep(const QString &s, double def);

// ---------------------------------------------------------------------------
// Sizes

// A byte count as text: bytes, then " KB", " MB", " GB" with two decimals.
// With smallUnits the units start at 1 KB, without it at 1 MB (sizes below
// 1 MB stay in bytes). Separators follow the user's locale.
QString FormatFileSize(bool smallUnits, qint64 size);
// "1.5 MB", "10k", "2,048" as a byte count; 0 when there is no number.
qint64 ParseFileSize(const QString &s);

// ---------------------------------------------------------------------------
// Colours and drawing

// A system colour constant (negative value) as its RGB colour; any other
// colour as it is. The user interface installs the resolver of the system
// palette; without one a system colour resolves to black.
using TSystemColorHook = TColor (*)(int index);
void SetSystemColorHook(TSystemColorHook hook);
TColor ColorToRGB(TColor color);

// Hue, saturation and lightness, each 0..1; hue -1 and saturation 0 for a
// grey.
void RGBToHSL(TColor color, double &hue, double &saturation, double &lightness);
TColor HSLToRGB(double hue, double saturation, double lightness);
// The colour with its lightness multiplied by factor (clamped to 0..1).
TColor ScaleColorLightness(TColor color, double factor);

// Where GradientFillRect paints: the user interface adapts its painter.
class IFillCanvas
{
public:
    virtual ~IFillCanvas() = default;
    virtual void FillRect(const TRect &r, TColor color) = 0;
};

// A stepped two-colour gradient. kind 0: top to bottom from color1 to
// color2; 1: top to bottom from color2 to color1; 2: left to right from
// color1 to color2; 3: left to right from color2 to color1. Any other kind
// draws as kind 0.
void GradientFillRect(IFillCanvas &canvas, const TRect &r, TColor color1, int steps, int kind,
                      TColor color2);

// ---------------------------------------------------------------------------
// Text

// Character references: numeric (decimal, or hexadecimal after x, X or $)
// and the names amp, lt, gt, nbsp (as a plain blank) and quot.
QString HTMLDecode(const QString &s);
// The text outside the tags of an HTML fragment, decoded.
QString HTMLToText(const QString &s);
// Keeps the markup characters " & < > as they are instead of encoding them.
constexpr int heKeepMarkup = 1;
// Encodes every character but the blank, "/", ";", "=", digits and ASCII
// letters as a character reference; stops at a zero character.
QString HTMLEncode(const QString &s, int flags = 0);

// The text between a leading quote and its closing quote with doubled
// quotes reduced to one; a text that does not begin with quote unchanged.
QString UnquoteStr(const QString &s, QChar quote);
// The UTF-8 bytes of a text, cut at the first zero byte.
QByteArray StrToUTF8(const QString &s);

// Pieces of a text split at every character of delims: delimiters + 1, and
// 0 for an empty text.
int CountDelimitedParts(const QString &s, const TCharSet &delims);
// The piece with the 0-based number index (empty pieces count); empty when
// there is none.
QString ExtractDelimitedPart(int index, const QString &s, const TCharSet &delims);

// Case-insensitive 1-based position of subStr in s from the 1-based start;
// 0 when not found, when s is empty or when start is below 1.
int PosTextFrom(const QString &subStr, const QString &s, int start);

// The ANSI code page of the system's default locale as text ("1252");
// empty when the locale has none.
QString GetDefaultAnsiCodePage();
// The same for a given locale's language and territory.
QString AnsiCodePageOfLocale(const QString &localeName);
// True when the text survives a round trip through codePage while the
// system's ANSI code page cannot hold it.
bool FitsCodePage(const QString &s, int codePage);
bool NeedsCodePage936(const QString &s);

// ---------------------------------------------------------------------------
// Windows

// A top-level window as the window routines see it; the user interface
// adapts its widgets to this. The "application window style" is the
// window's own task-bar button.
class IAppWindow
{
public:
    virtual ~IAppWindow() = default;
    virtual bool IsMinimized() const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool HasTaskBarButton() const = 0;
    virtual void SetTaskBarButton(bool on) = 0;
    virtual void Hide() = 0;
    virtual void ShowNormal() = 0;
    virtual void ShowMinimized() = 0;
};

// Adds or removes the window's task-bar button. Only when the state
// changes: the window is hidden first when minimized or visible, the style
// changed, and the window shown again (minimized when it was minimized,
// normally when it was visible and showNormal is set).
void SetAppWindowStyle(IAppWindow &window, bool appWindow, bool showNormal);

// The application's main form: set when none is set yet, or always with
// force. The pointer clears itself when the form is destroyed.
void SetMainForm(QObject *form, bool force = false);
QObject *GetMainForm();

// ---------------------------------------------------------------------------
// Added for the user interface and the renderers

// round(a * b / c) with halves away from zero, as the system's MulDiv; -1
// when c is 0.
int MulDiv(int a, int b, int c);
// The path with each component spelled as the folder holding it spells it:
// the exact name when it exists, else the one entry that matches without
// regard to case, else the component as written. A drive ("C:") or an
// empty text is returned unchanged; a folder keeps its trailing separator.
QString GetRealPathCase(const QString &path);
// Probes the folder: creates a new hidden file in it, writes one byte,
// closes and deletes it. True when all of that worked; a missing folder,
// or one that refuses the probe, is false. An existing file is never
// touched.
bool IsFolderWritable(const QString &folder);
