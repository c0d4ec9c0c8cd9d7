// Parses generated MIME messages with a growing number of attachment parts
// and prints the time per message and per part, so that a lookup that grows
// with the number of parts shows as a rising time per part.
//
//   bench_mime_parts [LARGEST_PART_COUNT]
#include "mime/MimeMessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray MessageWithParts(int count)
{
    QByteArray source = "From: a@example.org\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < count; ++i)
        source += "--b\r\nContent-Type: application/octet-stream; name=f" + QByteArray::number(i)
                  + ".bin\r\n\r\npart " + QByteArray::number(i) + "\r\n";
    return source + "--b--\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : TMimeMessage::MaxParts;
    for (int count = 500; count <= largest; count *= 2) {
        const QByteArray source = MessageWithParts(count);
        TMimeMessage m;
        qint64 bytes = 0;
        m.OnSaveAttachment = [](const std::shared_ptr<TMimeBody> &, bool &want) { want = true; };
        m.OnDataAdded = [&bytes](const std::shared_ptr<TMimeBody> &, const QByteArray &data) { bytes += data.size(); };
        QElapsedTimer timer;
        timer.start();
        m.SetSource(source);
        const qint64 ns = timer.nsecsElapsed();
        std::printf("%6d parts  %8.1f ms  %6.1f us/part  (%lld bytes of data)\n", count, ns / 1e6,
                    ns / 1e3 / count, static_cast<long long>(bytes));
    }
    return 0;
}
