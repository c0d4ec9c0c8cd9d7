// Feeds arbitrary bytes, read as RTF, to the RTF reader and its writers, and
// to the extractor of encapsulated HTML.
#include "OutlookRTF.h"
#include "RTFHelper.h"
#include "CharsetConv.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = AnsiToString(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    RTFToText(text);
    RTFToInlineHTML(text);
    RTFToHTML(text, QString());
    QString html = text;
    ExtractHTMLFromRTF(html);
    return 0;
}
