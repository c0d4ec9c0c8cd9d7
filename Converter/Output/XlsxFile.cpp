#include "XlsxFile.h"

#include "DeflateLevel.h"
#include "Exceptions.h"
#include "OutputPackage.h"
#include "xFileUtil.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xlsxwriter.h>
#include <xlsxwriter/xmlwriter.h>

// The library's text helpers, as the library defines them but without its
// cost: the library asks lxw_has_control_characters of every shared string
// and, as its own answers yes to every text, escapes each one into a fresh
// buffer seven times the text's size, cleared first; it counts the
// characters of every cell's text a byte at a time. These give the same
// answers (the escape the same bytes, in a buffer the caller frees) and so
// the same workbook. The executable exports them, so that the library
// binds to them (see the layer's CMakeLists.txt).
namespace {

// A control character the workbook's XML holds only escaped: all but tab
// and line feed (a NUL ends the text).
inline bool IsEscapedControl(unsigned char C)
{
    return C != 0 && C < 0x20 && C != '\t' && C != '\n';
}

// The first escaped control character of Text[From, Size), or Size. Eight
// bytes at a time while none of them is below 0x20 (line feeds stop it, and
// are passed over a byte at a time).
size_t NextControl(const unsigned char *Text, size_t From, size_t Size)
{
    constexpr uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    size_t i = From;
    while (i < Size) {
        while (i + 8 <= Size) {
            uint64_t word;
            std::memcpy(&word, Text + i, 8);
            // Some byte is below 0x20.
            if (((word - Ones * 0x20) & ~word & Highs) != 0)
                break;
            i += 8;
        }
        for (const size_t end = std::min(i + 8, Size); i < end; ++i)
            if (IsEscapedControl(Text[i]))
                return i;
    }
    return Size;
}

} // namespace

extern "C" uint8_t lxw_has_control_characters(const char *string)
{
    if (!string)
        return LXW_FALSE;
    const size_t size = std::strlen(string);
    return NextControl(reinterpret_cast<const unsigned char *>(string), 0, size) < size;
}

extern "C" char *lxw_escape_control_characters(const char *string)
{
    // Each control character becomes "_xHHHH_" (upper-case digits).
    constexpr size_t EscapeLength = 7;
    const auto *text = reinterpret_cast<const unsigned char *>(string);
    const size_t size = std::strlen(string);
    size_t controls = 0;
    for (size_t i = NextControl(text, 0, size); i < size; i = NextControl(text, i + 1, size))
        ++controls;
    auto *escaped = static_cast<char *>(std::malloc(size + controls * (EscapeLength - 1) + 1));
    if (!escaped)
        return nullptr;
    char *out = escaped;
    size_t start = 0;
    for (size_t i = NextControl(text, 0, size); i < size; i = NextControl(text, i + 1, size)) {
        std::memcpy(out, text + start, i - start);
        out += i - start;
        static const char Hex[] = "0123456789ABCDEF";
        const char escape[EscapeLength] = {'_', 'x', '0', '0', Hex[text[i] >> 4], Hex[text[i] & 15], '_'};
        std::memcpy(out, escape, EscapeLength);
        out += EscapeLength;
        start = i + 1;
    }
    std::memcpy(out, text + start, size - start);
    out[size - start] = 0;
    return escaped;
}

extern "C" size_t lxw_utf8_strlen(const char *str)
{
    // Every byte but a UTF-8 continuation byte starts a character.
    const auto *text = reinterpret_cast<const unsigned char *>(str);
    const size_t size = std::strlen(str);
    size_t chars = 0;
    for (size_t i = 0; i < size; ++i)
        chars += (text[i] & 0xC0) != 0x80;
    return chars;
}

TXlsxFile::TXlsxFile()
{
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("xlsx"));
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create a temporary file for the spreadsheet"));
    FName = QFile::encodeName(name);
    FFolder = QFile::encodeName(GetRunTempDir());
    lxw_workbook_options options{};
    options.tmpdir = FFolder.data();
    FBook = workbook_new_opt(FName.constData(), &options);
    if (!FBook) {
        QFile::remove(name);
        throw Exception(QStringLiteral("Cannot create the spreadsheet"));
    }
}

TXlsxFile::~TXlsxFile()
{
    if (FBook)
        workbook_close(FBook);
    QFile::remove(QFile::decodeName(FName));
}

void TXlsxFile::CloseInto(QIODevice &Out)
{
    const QString name = QFile::decodeName(FName);
    errno = 0;
    // The library compresses the parts as it closes the workbook, each
    // whole (DeflateLevel.h).
    lxw_error closed;
    {
        const TDeflateLevelScope level(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        closed = workbook_close(FBook);
    }
    const int reason = errno;
    FBook = nullptr;
    if (closed != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + QString::fromUtf8(lxw_strerror(closed))
                          + (reason != 0 ? QStringLiteral(": ") + GetLastErrorText(reason) : QString()));
    QString why;
    if (!ZipPackageComplete(name, why))
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + why);
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
        if (n == 0)
            break;
        if (Out.write(chunk.constData(), n) != n)
            throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + Out.errorString());
    }
}
