// Feeds arbitrary text to the tolerant mail date parser.
#include "mime/xMailDate.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TDateTime date = 0, offset = 0;
    try {
        ParseMailDate(text, date, offset);
    } catch (const EMailDateError &) {
    }
    TryParseMailDate(text, date, offset);
    return 0;
}
