// Opens every .eml and every .msg of a folder twice: the way the file list's
// background worker reads details (for .eml the first 2000 lines as MIME
// source, for .msg the mail file request without attachment data), then
// fully through the mail file request with attachment data. For each kind
// and pass it prints files per second and MB per second; at the end the peak
// memory of the process.
//
//   bench_mail_open FOLDER
#include "FileMailMsg.h"
#include "MailStringList.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <sys/resource.h>

namespace {

qint64 Touch(const std::shared_ptr<IMailMessage> &msg, bool readData)
{
    qint64 sum = msg->Sender()->Caption().size() + msg->Subject().size();
    for (TMailRecipientType t : {mrtTo, mrtCC})
        if (auto list = msg->Recipients(t))
            sum += Supports<IMailRecipientList2>(list)->Caption(0).size();
    sum += qint64(msg->Date(mdClientSubmit));
    auto attaches = msg->Attaches();
    sum += attaches->Count() > 0 ? 1 : 0;
    if (readData)
        for (int i = 0; i < attaches->Count(); ++i)
            if (auto data = attaches->GetAttach(i)->Content())
                sum += data->size();
    return sum;
}

void Report(const char *kind, const char *pass, int files, qint64 bytes, qint64 ms)
{
    const double secs = qMax<qint64>(ms, 1) / 1000.0;
    std::printf("%-4s %-8s %6d files  %8.1f files/s  %7.2f MB/s  (%.2f s)\n", kind, pass, files, files / secs,
                bytes / 1048576.0 / secs, secs);
}

qint64 DetailsOfEml(const QString &file)
{
    TMailStringList lines;
    lines.LoadFromFile(file, 2000);
    QByteArray source;
    for (const QByteArray &line : lines.Lines())
        source += line + '\n';
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    auto msg = std::make_shared<TCleverMailMessage>(std::weak_ptr<IMailInterface>(), buffer, false);
    return Touch(std::shared_ptr<IMailMessage>(msg, msg.get()), false);
}

qint64 DetailsOfMsg(const QString &file)
{
    return Touch(TFileMailMsgRequest::Create(file, false)->OpenMessage(), false);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    InitializeMailModules();
    qint64 checksum = 0;
    const struct
    {
        const char *kind;
        const char *pattern;
        qint64 (*details)(const QString &);
    } kinds[] = {{"eml", "*.eml", DetailsOfEml}, {"msg", "*.msg", DetailsOfMsg}};
    for (const auto &kind : kinds) {
        QStringList files;
        qint64 bytes = 0;
        QDirIterator it(QString::fromLocal8Bit(argv[1]), {QString::fromLatin1(kind.pattern)}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
            bytes += QFileInfo(files.last()).size();
        }
        if (files.isEmpty())
            continue;
        QElapsedTimer timer;
        timer.start();
        for (const QString &file : files)
            checksum += kind.details(file);
        Report(kind.kind, "details", int(files.size()), bytes, timer.elapsed());

        timer.restart();
        for (const QString &file : files)
            checksum += Touch(TFileMailMsgRequest::Create(file, true)->OpenMessage(), true);
        Report(kind.kind, "full", int(files.size()), bytes, timer.elapsed());
    }

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB  (checksum %lld)\n", usage.ru_maxrss / 1024.0, static_cast<long long>(checksum));
    return 0;
}
