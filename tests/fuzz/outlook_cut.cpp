// Fuzz target: an Outlook item or a TNEF stream, whole and cut short at a
// few dozen points; every attachment of each cut, and of the messages its
// attachments open as (a few levels deep), is handed out with exactly the
// bytes the whole gives for it, or refused with a reason, and none is
// missing unless a message on its way says it is not whole.
#include "message/FileMailMsg.h"
#include "MailCutWalk.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const MailCutWalk::TOpen open = [](const QByteArray &b) {
        auto stream = std::make_shared<QBuffer>();
        stream->setData(b);
        stream->open(QIODevice::ReadOnly);
        return TFileMailMsgRequest::Create(stream)->OpenMessage();
    };
    const QStringList faults = MailCutWalk::CheckCuts(open, bytes, bytes.size() / 40, true);
    if (!faults.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(faults.join(u'\n')));
        std::abort();
    }
    return 0;
}
