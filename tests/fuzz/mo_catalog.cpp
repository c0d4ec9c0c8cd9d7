// Feeds arbitrary bytes to the gettext catalog reader.
#include "xGetText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMoCatalog catalog;
    if (catalog.Load(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))))
        catalog.Translate(QStringLiteral("Open"));
    return 0;
}
