// Opens every .eml and .msg file of a folder the way the mail list does (the
// mail details store's per-row call: the list request, which reads a MIME
// file up to its line 2000 and decodes no attachment data) and then fully
// (the mail file request with attachment data, every attachment read). For
// each kind and pass it prints files per second, MB per second and the wall
// time; at the end the peak memory of the process.
//
//   bench_mail_open [--list | --full] [--threads N] FOLDER|FILE...
//       --list, --full   only that pass
//       --threads N      N threads share the files of a pass (default 1)
//
//   bench_mail_open --dump FOLDER|FILE...
//       prints, per file in name order, every answer a list shows of the
//       list request ("list") and of the mail file request without
//       attachment data ("request"): sender, recipients, subject, date,
//       attachment count, sender IP and a digest of the headers; then the
//       row the mail details store writes for the file ("row": the name or
//       address shown as sender, subject, date, attachment flag, or the
//       failure). Run it on two builds and compare the outputs to see that no
//       answer changed.
//
//   bench_mail_open --rows FOLDER|FILE...
//       reads every file's row from its head where that answers (the mail
//       details store's way) and through the list request alone, prints each
//       file whose rows differ, and counts the files answered from the head.
#include "FileMailMsg.h"
#include "MailDetailsStore.h"
#include "MailListHead.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

// The files of the arguments whose names end in Suffix (any letter case; an
// empty Suffix takes every file), sorted. A folder is walked with its entries'
// own types and no name filters: on 100,000 files, filters and file
// information took about a second of one core, which is the benchmark's, not
// the list call's.
QStringList Files(const QStringList &args, const QString &suffix)
{
    auto wanted = [&suffix](const QString &name) { return name.endsWith(suffix, Qt::CaseInsensitive); };
    QStringList files;
    for (const QString &arg : args) {
        if (QFileInfo(arg).isFile()) {
            if (wanted(arg))
                files << arg;
            continue;
        }
        QDirIterator it(arg, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString file = it.next();
            if (wanted(file))
                files << std::move(file);
        }
    }
    files.sort();
    return files;
}

qint64 TouchFull(const std::shared_ptr<IMailMessage> &msg)
{
    qint64 sum = msg->Sender()->Caption().size() + msg->Subject().size();
    for (TMailRecipientType t : {mrtTo, mrtCC})
        if (auto list = msg->Recipients(t))
            sum += Supports<IMailRecipientList2>(list)->Caption(0).size();
    sum += qint64(msg->Date(mdClientSubmit));
    sum += msg->Body(mbtText).size() + msg->Body(mbtHTML).size();
    auto attaches = msg->Attaches();
    for (int i = 0; i < attaches->Count(); ++i)
        if (auto data = attaches->GetAttach(i)->Content())
            sum += data->size();
    return sum;
}

qint64 ListRow(const QString &file)
{
    const auto details = TMailDetailsStore::ReadDetails(file);
    return details->From.size() + details->Subject.size() + qint64(details->Date) + details->HasAttach;
}

qint64 FullOpen(const QString &file)
{
    try {
        return TouchFull(TFileMailMsgRequest::Create(file, true)->OpenMessage());
    } catch (const std::exception &) {
        return 0;
    }
}

// Runs one pass over the files on `threads` threads; answers the wall time in ms.
qint64 Pass(const QStringList &files, int threads, qint64 (*open)(const QString &), std::atomic<qint64> &checksum)
{
    std::atomic<int> next{0};
    QElapsedTimer timer;
    timer.start();
    auto work = [&] {
        qint64 sum = 0;
        for (int i = next++; i < files.size(); i = next++)
            sum += open(files[i]);
        checksum += sum;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto &t : pool)
        t.join();
    return timer.elapsed();
}

void Report(const char *kind, const char *pass, int files, qint64 bytes, qint64 ms)
{
    const double secs = qMax<qint64>(ms, 1) / 1000.0;
    std::printf("%-4s %-5s %7d files  %9.1f files/s  %8.2f MB/s  (%.3f s)\n", kind, pass, files, files / secs,
                bytes / 1048576.0 / secs, secs);
    std::fflush(stdout);
}

QString Escaped(QString s)
{
    return s.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n")).replace(u'\r', QLatin1String("\\r"));
}

void DumpAnswers(const char *tag, const QString &name, const std::shared_ptr<IMailMessage> &msg)
{
    QStringList out;
    auto sender = msg->Sender();
    out << QStringLiteral("sender=%1|%2|%3").arg(Escaped(sender->Name()), Escaped(sender->EMail()), Escaped(sender->Caption()));
    for (auto t : {mrtTo, mrtCC, mrtBCC}) {
        auto list = msg->Recipients(t);
        QStringList items;
        for (int i = 0; list && i < list->Count(); ++i)
            items << Escaped(list->GetRecipient(i)->Caption());
        out << QStringLiteral("r%1=%2").arg(int(t)).arg(items.join(QStringLiteral(" ;; ")));
    }
    out << QStringLiteral("subject=") + Escaped(msg->Subject());
    out << QStringLiteral("date=%1").arg(msg->Date(mdClientSubmit), 0, 'f', 9);
    out << QStringLiteral("attach=%1").arg(msg->Attaches()->Count());
    out << QStringLiteral("ip=") + msg->SenderIP();
    out << QStringLiteral("headers=")
               + QString::fromLatin1(QCryptographicHash::hash(msg->Headers().toUtf8(), QCryptographicHash::Md5).toHex());
    std::printf("%s %s %s\n", tag, qPrintable(name), out.join(QStringLiteral("  ")).toUtf8().constData());
}

void DumpRow(const QString &name, const TMailDetails &row)
{
    if (row.Failed) {
        std::printf("row %s failed %s\n", qPrintable(name), qPrintable(Escaped(row.Error)));
        return;
    }
    const QString line = QStringLiteral("from=%1  subject=%2  date=%3  attach=%4")
                             .arg(Escaped(row.From), Escaped(row.Subject))
                             .arg(row.Date, 0, 'f', 9)
                             .arg(int(row.HasAttach));
    std::printf("row %s %s\n", qPrintable(name), line.toUtf8().constData());
}

void Dump(const QStringList &files)
{
    const struct
    {
        const char *tag;
        std::shared_ptr<TFileMailMsgRequest> (*make)(const QString &);
    } requests[] = {
        {"list", [](const QString &f) { return TFileMailMsgRequest::CreateListRequest(f); }},
        {"request", [](const QString &f) { return TFileMailMsgRequest::Create(f, false); }},
    };
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        for (const auto &r : requests) {
            try {
                auto msg = r.make(file)->OpenMessage();
                if (msg)
                    DumpAnswers(r.tag, name, msg);
                else
                    std::printf("%s %s none\n", r.tag, qPrintable(name));
            } catch (const std::exception &e) {
                std::printf("%s %s error %s\n", r.tag, qPrintable(name), e.what());
            }
        }
        DumpRow(name, *TMailDetailsStore::ReadDetails(file));
    }
}

bool SameRow(const TMailDetails &a, const TMailDetails &b)
{
    return a.Failed == b.Failed && a.Error == b.Error && a.From == b.From && a.Subject == b.Subject
           && a.Date == b.Date && a.HasAttach == b.HasAttach;
}

int CompareRows(const QStringList &files)
{
    int fromHead = 0, differ = 0;
    for (const QString &file : files) {
        TMailDetails head;
        const bool read = MailListHead::ReadFile(file, head) == MailListHead::TResult::Read;
        fromHead += read;
        const auto whole = TMailDetailsStore::ReadDetailsByListRequest(file);
        if (read && !SameRow(head, *whole)) {
            ++differ;
            std::printf("differs %s\n", qPrintable(file));
            DumpRow(QStringLiteral("head"), head);
            DumpRow(QStringLiteral("list"), *whole);
        }
    }
    std::printf("%d files, %d answered from the head, %d left to the list request, %d rows differ\n",
                int(files.size()), fromHead, int(files.size()) - fromHead, differ);
    return differ ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool dump = false, rows = false, list = true, full = true;
    int threads = 1;
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dump"))
            dump = true;
        else if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--list"))
            full = false;
        else if (!std::strcmp(argv[i], "--full"))
            list = false;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = qMax(1, std::atoi(argv[++i]));
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--dump | --rows] [--list | --full] [--threads N] FOLDER|FILE...\n", argv[0]);
        return 2;
    }
    InitializeMailModules();
    if (dump) {
        Dump(Files(args, QString()));
        return 0;
    }
    if (rows)
        return CompareRows(Files(args, QString()));
    std::atomic<qint64> checksum{0};
    const struct
    {
        const char *kind;
        const char *suffix;
    } kinds[] = {{"eml", ".eml"}, {"msg", ".msg"}};
    for (const auto &kind : kinds) {
        const QStringList files = Files(args, QString::fromLatin1(kind.suffix));
        if (files.isEmpty())
            continue;
        qint64 bytes = 0;
        for (const QString &file : files)
            bytes += QFileInfo(file).size();
        if (list)
            Report(kind.kind, "list", int(files.size()), bytes, Pass(files, threads, ListRow, checksum));
        if (full)
            Report(kind.kind, "full", int(files.size()), bytes, Pass(files, threads, FullOpen, checksum));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB  (checksum %lld)\n", usage.ru_maxrss / 1024.0,
                static_cast<long long>(checksum.load()));
    return 0;
}
