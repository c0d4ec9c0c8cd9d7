// Feeds arbitrary bytes to the MSG reader: through the mail file request (the
// way every caller opens an item), and directly, for the contact view.
#include "message/FileMailMsg.h"
#include "mime/MimeMessage.h"
#include "outlook/OutlookMsg2.h"

#include <QBuffer>
#include <cstdint>
#include <memory>

// Reads the same bytes twice in separate try blocks, so an Exception thrown while the request's
// message, body or attachments are walked still lets the contact reading run; results are dropped,
// since only a crash or another exception type counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    auto stream = std::make_shared<QBuffer>();
    stream->setData(bytes);
    stream->open(QIODevice::ReadOnly);
    try {
        auto request = TFileMailMsgRequest::Create(stream);
        if (auto msg = request->OpenMessage()) {
            msg->Subject();
            msg->Body(mbtHTML);
            auto attaches = msg->Attaches();
            // A null list ends the loop before Count is called.
            for (int i = 0; attaches && i < attaches->Count(); ++i) {
                auto a = attaches->GetAttach(i);
                a->FileName();
                a->AsMailMessage();
            }
        }
    } catch (const Exception &) {
    }
    // Static, so one reader is loaded again for each input and a failure can depend on earlier
    // ones.
    static TOutlookMessage reader;
    // A fresh buffer starts at position 0, wherever the request left its stream.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        if (reader.LoadFromStream(buffer)) {
            for (int f = cfFullName; f <= cfAvatar; ++f)
                reader.ContactField(TContactField(f));
            reader.ContactPicture();
        }
    } catch (const Exception &) {
    }
    return 0;
}
