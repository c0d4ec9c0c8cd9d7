// Opens crafted TNEF streams whose size grows, the way a hostile
// "winmail.dat" would try to slow the reader down: many MAPI properties,
// many named properties each of its own property set, many attachments,
// an embedded message of many attachments.
// Each is read by the TNEF reader alone and opened through the mail file
// request (which copies the item into the MIME object, attachment names
// made unique); the times should grow linearly with the size.
//
//   bench_tnef_open [SCALE]     (SCALE multiplies the sizes, default 1)
#include "../tests/support/TnefTestWriter.h"
#include "message/FileMailMsg.h"
#include "outlook/TNefReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

using W = TTnefTestWriter;

void Measure(const char *what, int count, const QByteArray &data)
{
    QElapsedTimer timer;
    timer.start();
    TMapiPropertySet set;
    const bool read = ReadTnefProperties(data, set);
    const qint64 readMs = timer.elapsed();

    timer.restart();
    auto stream = std::make_shared<QBuffer>();
    stream->setData(data);
    stream->open(QIODevice::ReadOnly);
    auto msg = TFileMailMsgRequest::Create(stream)->OpenMessage();
    const int attachments = msg ? msg->Attaches()->Count() : -1;
    const qint64 openMs = timer.elapsed();
    std::printf("%-18s %7d  read %s %6lld ms   opened as message %6lld ms  (%d attachments)\n", what, count,
                read ? "ok" : "FAILED", static_cast<long long>(readMs), static_cast<long long>(openMs), attachments);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int scale = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 1;
    InitializeMailModules();
    for (int count : {25000, 50000, 100000})
        Measure("properties", count * scale, W::ManyProperties(count * scale));
    for (int count : {8000, 16000, 32000})
        Measure("named sets", count * scale, W::ManyNamedSets(count * scale));
    for (int count : {10000, 20000, 40000})
        Measure("attachments", count * scale, W::ManyAttachments(count * scale));
    // An embedded message of many attachments: written as an MSG file of its
    // own when the item is copied.
    for (int count : {4000, 8000, 16000}) {
        W w;
        w.Attachment({W::Message(W::ManyAttachments(count * scale))});
        Measure("embedded attachments", count * scale, w.Data());
    }
    return 0;
}
