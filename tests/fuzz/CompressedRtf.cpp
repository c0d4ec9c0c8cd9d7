// Feeds arbitrary bytes to the compressed-RTF decoder: as they are, and with
// the header's size and checksum made to fit the bytes after it, so that
// mutated streams reach the decoder behind the checksum.
#include "outlook/OutlookRTF.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool ok = false;
    DecompressRTFBytes(bytes, &ok);
    if (bytes.size() >= 16) {
        auto put = [&bytes](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        put(0, quint32(bytes.size() - 4));
        put(12, CompressedRTFCrc(bytes.constData() + 16, bytes.size() - 16));
        const QByteArray out = DecompressRTFBytes(bytes, &ok);
        const quint32 raw = quint32(uchar(bytes[4])) | quint32(uchar(bytes[5])) << 8 | quint32(uchar(bytes[6])) << 16
                            | quint32(uchar(bytes[7])) << 24;
        if (ok && quint64(out.size()) > raw)
            __builtin_trap(); // never more than the header announces
    }
    return 0;
}
