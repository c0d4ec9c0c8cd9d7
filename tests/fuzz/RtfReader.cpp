// Feeds arbitrary bytes, read as RTF, to the RTF reader and its writers, and
// to the extractor of encapsulated HTML.
#include "outlook/OutlookRTF.h"
#include "outlook/RTFHelper.h"
#include "text/CharsetConv.h"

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
