// Name patterns come from users and command lines: parse any text, fill
// every macro with the rest of the input run through its own format, and
// expand it as a folder-allowing file name, which must stay relative.
#include "TemplateEngine.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype cut = text.indexOf(u'\n');
    const QString pattern = cut < 0 ? text : text.left(cut);
    const QString value = cut < 0 ? QString() : text.mid(cut + 1);
    TTemplate t(pattern, TTemplateOptions(toFileName) | toAllowFolders);
    for (TMacro &m : t) {
        m.Value = m.Get(value);
        m.Get(static_cast<int>(value.size()));
    }
    const QString out = t.Value();
    if (out.startsWith(u'/') || out.startsWith(u'\\'))
        std::abort();
    for (const QString &segment : out.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (segment == u".." || segment == u".")
            std::abort();
    return 0;
}
