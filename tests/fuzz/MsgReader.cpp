// Feeds arbitrary bytes to the MSG reader: the format test, the load, the
// copy into the MIME object and the contact view.
#include "MimeMessage.h"
#include "OutlookMsg2.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static TOutlookMessage reader;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.IsStorage(buffer);
    if (!reader.LoadFromStream(buffer))
        return 0;
    try {
        TMimeMessage mime;
        reader.CopyToClever(mime);
    } catch (const Exception &) {
    }
    for (int f = cfFullName; f <= cfAvatar; ++f)
        reader.ContactField(TContactField(f));
    reader.ContactPicture();
    return 0;
}
