// Fuzz target: TNEF data through the mail file request (read by the MSG
// reader when it holds the TNEF signature) and as a "winmail.dat" attachment.
#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "MailFuzzWalk.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        auto stream = std::make_shared<QBuffer>();
        stream->setData(bytes);
        stream->open(QIODevice::ReadOnly);
        WalkFuzzMessage(TFileMailMsgRequest::Create(stream)->OpenMessage());
    } catch (const Exception &) {
    }
    try {
        auto stream = std::make_shared<QBuffer>();
        stream->setData(bytes);
        stream->open(QIODevice::ReadOnly);
        WalkFuzzMessage(TFileMailMsgRequest::GetExtMessage({}, QStringLiteral("winmail.dat"), stream));
    } catch (const Exception &) {
    }
    return 0;
}
