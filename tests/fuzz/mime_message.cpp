// Opens arbitrary bytes as a mail stream through the mail file request and
// reads every face of the message, its attachments and attached messages.
#include "message/FileMailMsg.h"
#include "message/MailDynamicAttach.h"
#include <QBuffer>
#include <cstdint>

namespace {

// Recurses through attachments that open as messages. The depth check lets levels 0 to 3 be read,
// so the given message and three levels nested in it, which bounds the recursion however deep the
// input nests. A null message ends its branch.
void Walk(const std::shared_ptr<IMailMessage> &msg, int depth)
{
    if (!msg || depth > 3)
        return;
    (void)msg->Subject();
    (void)msg->Sender()->Caption();
    (void)msg->SenderIP();
    for (TMailRecipientType t : {mrtOriginator, mrtTo, mrtCC, mrtBCC, mrtUnknown})
        if (auto list = msg->Recipients(t)) {
            (void)Supports<IMailRecipientList2>(list)->Caption(40);
            // MoveNext runs before the first Current, so an empty list reads no name.
            for (auto e = list->GetEnumerator(); e->MoveNext();)
                (void)e->Current()->Name();
        }
    for (TMailBodyType b : {mbtText, mbtHTML, mbtRTF})
        (void)msg->Body(b);
    if (auto m4 = Supports<IMailMessage4>(msg))
        (void)m4->BodyStrings(mbtHTML);
    for (TMailDateType d : {mdClientSubmit, mdDelivery})
        (void)msg->Date(d);
    (void)msg->Headers();
    auto attaches = msg->Attaches();
    TDynamicAttachList dynamic(nullptr);
    for (int i = 0; i < attaches->Count(); ++i) {
        auto a = attaches->GetAttach(i);
        (void)a->FileName();
        (void)a->ContentID();
        (void)a->ContentType();
        (void)a->ContentDisposition();
        (void)a->ContentLocation();
        if (auto data = a->Content())
            (void)data->readAll();
        dynamic.Add(a);
        // A throw while opening or reading an attached message ends that branch only; the loop
        // goes on with the next attachment.
        try {
            Walk(a->AsMailMessage(), depth + 1);
        } catch (const std::exception &) {
        }
    }
    // Runs after the loop, so the names are made unique over all attachments together.
    dynamic.UniqueFileNames();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    auto stream = std::make_shared<QBuffer>();
    // The data is set before open because QBuffer ignores setData once it is open.
    stream->setData(reinterpret_cast<const char *>(data), qsizetype(size));
    stream->open(QIODevice::ReadOnly);
    try {
        Walk(TFileMailMsgRequest::Create(stream)->OpenMessage(), 0);
    } catch (const std::exception &) {
    }
    return 0;
}
