#pragma once
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <functional>

// Absolute path of a file under tests/fixtures/.
QString FixturePath(const QString &relative);

// Bytes this process has read through the system so far (rchar of
// /proc/self/io); -1 when it cannot be told.
qint64 ProcessBytesRead();

// Runs the event loop until done() holds or limitMs pass; true when it
// holds. Tests wait for a condition, not for a fixed pause, so that a loaded
// machine only makes them slower.
bool WaitUntil(const std::function<bool()> &done, int limitMs = 10000);

// Whether work grows about linearly with its size: Prepare(size) makes the
// work (untimed), which is then timed for Size and for four times Size, in
// CPU time of the calling thread, the two sizes in turns, the best of five
// runs each. Linear work takes about four times as long at four times the
// size, quadratic work sixteen times: true when it takes at most eight times
// as long, give or take 50 ms of timer noise. A result over that bound is
// measured again (three times at most) before it counts, so that a spell of
// contention on a busy machine does not fail a linear check. Tests use it in
// place of fixed time limits, which a loaded machine or the sanitisers break.
bool GrowsLinearly(int size, const std::function<std::function<void()>(int size)> &prepare);

// Compiles a gettext catalog with msgfmt into
// <root>/<lang>/LC_MESSAGES/<domain>.mo; false when msgfmt fails.
bool CompileCatalog(const QString &root, const QString &lang, const QString &domain, const QByteArray &po);

// What a shell link made by MakeShellLink names.
struct TLinkFields
{
    QByteArray LocalBase;     // ANSI
    QByteArray Suffix;        // ANSI
    QByteArray NetName;       // ANSI
    QString UnicodeLocalBase; // when set, the header carries Unicode offsets
    QString RelativePath;     // Unicode string data
    bool WithIdList = true;
};
// The bytes of a shell link (".lnk") file, made after the published format.
QByteArray MakeShellLink(const TLinkFields &fields);
// Stores v little-endian at b[at..at+3].
void PutLinkU32(QByteArray &b, qsizetype at, quint32 v);
// Writes bytes to path, making its folder; the path, or empty when it could
// not be written.
QString WriteTestFile(const QString &path, const QByteArray &bytes);
// The bytes of a file; empty when it cannot be read.
QByteArray ReadTestFile(const QString &path);

// Makes a locale the default for the scope; C again afterwards.
class TLocaleGuard
{
public:
    explicit TLocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TLocaleGuard() { QLocale::setDefault(QLocale::c()); }
    TLocaleGuard(const TLocaleGuard &) = delete;
    TLocaleGuard &operator=(const TLocaleGuard &) = delete;
};
