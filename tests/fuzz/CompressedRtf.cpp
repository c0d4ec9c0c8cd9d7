// Feeds arbitrary bytes to the compressed-RTF decoder.
#include "OutlookRTF.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool ok = false;
    DecompressRTFBytes(bytes, &ok);
    return 0;
}
