// Fuzz target: the shell link reader over arbitrary bytes, and the HTML
// character-reference decoder over the same bytes as text.
#include "xFileUtil.h"
#include "xShell.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TShellLinkPaths paths = ReadShellLinkPaths(bytes);
    if (paths.Local.size() > bytes.size() || paths.RelativePath.size() > bytes.size())
        __builtin_trap(); // nothing is read from outside the bytes
    const QString text = QString::fromUtf8(bytes);
    const QString decoded = HTMLDecode(text);
    if (decoded.size() > text.size())
        __builtin_trap(); // a reference is never shorter than what it stands for
    // Encoding round-trips up to the first zero, without the dropped code 1,
    // for text without lone surrogates.
    QString expected = decoded.left(decoded.indexOf(QChar(0)) < 0 ? decoded.size() : decoded.indexOf(QChar(0)));
    expected.remove(QChar(1));
    if (expected.toUcs4().size() == QString::fromUtf8(expected.toUtf8()).toUcs4().size()
        && QString::fromUtf8(expected.toUtf8()) == expected && HTMLDecode(HTMLEncode(expected)) != expected)
        __builtin_trap();
    const QString name = MakeValidFileName(text, int(size % 8), int(size % 5));
    if (name.toUtf8().size() > 255 || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        __builtin_trap(); // the sanitiser's promises
    return 0;
}
