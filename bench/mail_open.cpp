// Opens every .eml and .msg file of a folder the way the mail list does (the
// program's file store's per-row call, MailListRow::ReadFile: a MIME file
// from its head, else the list request, which reads a MIME file up to its
// line 2000 and decodes no attachment data) and then fully (the mail file
// request with attachment data, every attachment read). For each kind and
// pass it prints files per second, MB per second and the wall time; at the
// end the peak memory of the process.
//
//   bench_mail_open [--list | --full] [--threads N] FOLDER|FILE...
//       --list, --full   only that pass
//       --threads N      N threads share the files of a pass (default 1)
//
//   bench_mail_open --list [--runs N] --floor PROGRAM [ARGUMENT...] -- FOLDER|FILE...
//       the list pass paired, run for run and alternately, with a floor
//       command given the same files' names on its standard input, one a
//       line (gmime_floor --head2000 of /work/shared/floors reads them so):
//       N runs (default 7) of the floor's whole process, then the pass;
//       prints each pair, the medians and the median ratio of the pass's
//       time to the floor's.
//
//   bench_mail_open --dump FOLDER|FILE...
//       prints, per file in name order, every answer a list shows of the
//       list request ("list") and of the mail file request without
//       attachment data ("request"): sender, recipients, subject, date,
//       attachment count, sender IP and a digest of the headers; then the
//       row the program's list shows for the file ("row": sender, To, CC,
//       BCC, subject, date, attachment mark, or "none"), and the row of a
//       report ("report": the same with full addresses, a digest of the
//       header lines and the sender IP). Run it on two builds and compare the
//       outputs to see that no answer changed.
//
//   bench_mail_open --rows FOLDER|FILE...
//       reads every file's row as the list reads it (from its head where
//       that answers) and through the list request alone, as the list shows
//       it and as a report keeps it, prints each file whose rows differ, and
//       counts the files answered from the head.
//
//   bench_mail_open --report FOLDER|FILE...
//       reads every file's report row and Body as a report does (by the
//       walk of its parts where that answers) and by the message's parse
//       alone, prints each file whose row or Body differ (and the first
//       difference), and counts the files the walk answered.
#include "BenchTools.h"
#include "message/FileMailMsg.h"
#include "rows/MailListHead.h"
#include "rows/MailListRow.h"
#include "rows/MailReportRow.h"

#include <map>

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
    TMailListRow row;
    if (!MailListRow::ReadFile(file, TMailRowOptions(), row))
        return 0;
    return row.Sender.size() + row.To.size() + row.Subject.size() + qint64(row.Date) + row.Attachments;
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
double Pass(const QStringList &files, int threads, qint64 (*open)(const QString &), std::atomic<qint64> &checksum)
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
    return timer.nsecsElapsed() / 1e6;
}

void Report(const char *kind, const char *pass, int files, qint64 bytes, double ms)
{
    const double secs = qMax(ms, 1.0) / 1000.0;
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

void DumpRow(const char *tag, const QString &name, const TMailListRow *row)
{
    if (!row) {
        std::printf("%s %s none\n", tag, qPrintable(name));
        return;
    }
    QString line = QStringLiteral("sender=%1  to=%2  cc=%3  bcc=%4  subject=%5  date=%6  attach=%7")
                       .arg(Escaped(row->Sender), Escaped(row->To), Escaped(row->CC), Escaped(row->BCC),
                            Escaped(row->Subject))
                       .arg(row->Date, 0, 'f', 9)
                       .arg(int(row->Attachments));
    if (!row->Headers.isEmpty() || !row->SenderIP.isEmpty())
        line += QStringLiteral("  ip=%1  headers=%2")
                    .arg(row->SenderIP,
                         QString::fromLatin1(QCryptographicHash::hash(row->Headers.toUtf8(), QCryptographicHash::Md5).toHex()));
    std::printf("%s %s %s\n", tag, qPrintable(name), line.toUtf8().constData());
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
        for (const auto &[tag, options] :
             {std::pair{"row", TMailRowOptions()}, std::pair{"report", TMailRowOptions::Report()}}) {
            TMailListRow row;
            DumpRow(tag, name, MailListRow::ReadFile(file, options, row) ? &row : nullptr);
        }
    }
}

int CompareRows(const QStringList &files)
{
    int fromHead = 0, differ = 0;
    for (const QString &file : files) {
        const QString suffix = QFileInfo(file).suffix().toLower();
        TMailListRow probe;
        const bool mime = suffix == QLatin1String("eml") || suffix == QLatin1String("msg")
                          || suffix == QLatin1String("emlx") || suffix == QLatin1String("mim");
        fromHead += mime && MailListHead::ReadFile(file, TMailRowOptions(), probe) == MailListHead::TResult::Read;
        bool same = true;
        for (const auto &[tag, options] :
             {std::pair{"list", TMailRowOptions()}, std::pair{"report", TMailRowOptions::Report()}}) {
            TMailListRow row, whole;
            const bool read = MailListRow::ReadFile(file, options, row);
            const bool wholeRead = MailListRow::ReadByRequest(file, options, whole);
            // The list reads no file by content whose name is no mail file's
            // (but a TNEF stream's).
            if ((read == wholeRead && (!read || row == whole)) || (!read && !MailListRow::IsReadableName(file)))
                continue;
            if (same)
                std::printf("differs %s (%s)\n", qPrintable(file), tag);
            same = false;
            DumpRow("  row", QString(), read ? &row : nullptr);
            DumpRow("  request", QString(), wholeRead ? &whole : nullptr);
        }
        differ += !same;
    }
    std::printf("%d files, %d answered from the head, %d left to the message parse, %d rows differ\n",
                int(files.size()), fromHead, int(files.size()) - fromHead, differ);
    return differ ? 1 : 0;
}

// The first place two texts differ, with a little of each from there.
void PrintDifference(const char *what, const QString &a, const QString &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::printf("  %s differs at %lld (%lld / %lld chars): walk \"%s\" parse \"%s\"\n", what, (long long)i,
                (long long)a.size(), (long long)b.size(), qPrintable(a.mid(i, 40).toHtmlEscaped()),
                qPrintable(b.mid(i, 40).toHtmlEscaped()));
}

int CompareReportRows(const QStringList &files)
{
    constexpr qsizetype maxBody = 32767; // the report store's
    int walked = 0, differ = 0;
    std::map<QByteArray, int> reasons; // why rows went to the parse
    for (const QString &file : files) {
        TMailListRow row, whole;
        QString body, wholeBody;
        MailReportRow::TPath path = MailReportRow::TPath::Parse;
        const char *why = nullptr;
        const bool read =
            MailReportRow::Read(file, nullptr, TMailRowOptions::Report(), maxBody, row, body, &path, &why);
        if (why)
            ++reasons[why];
        const bool wholeRead =
            MailReportRow::ReadByParse(file, nullptr, TMailRowOptions::Report(), maxBody, whole, wholeBody);
        walked += read && path == MailReportRow::TPath::Walk;
        if (read == wholeRead && (!read || (row == whole && body == wholeBody)))
            continue;
        ++differ;
        std::printf("differs %s (%s)\n", qPrintable(file), path == MailReportRow::TPath::Walk ? "walk" : "parse");
        if (read != wholeRead) {
            std::printf("  read %d, parse %d\n", int(read), int(wholeRead));
            continue;
        }
        if (!(row == whole)) {
            DumpRow("  row", QString(), &row);
            DumpRow("  request", QString(), &whole);
        }
        if (body != wholeBody)
            PrintDifference("Body", body, wholeBody);
    }
    std::printf("%d files, %d read by the walk, %d by the parse, %d rows differ\n", int(files.size()), walked,
                int(files.size()) - walked, differ);
    for (const auto &[why, count] : reasons)
        std::printf("  parse: %d %s\n", count, why.constData());
    return differ ? 1 : 0;
}

// The list pass paired with the floor: the floor's whole process (its start
// included, as a user's script would run it), then the pass, Runs times.
bool PairWithFloor(const char *kind, const QStringList &files, int threads, const QStringList &floor, int runs,
                   std::atomic<qint64> &checksum)
{
    QByteArray names;
    for (const QString &file : files)
        names += QFile::encodeName(file) + '\n';
    // A first run of each, not counted: the files and libraries in memory.
    BenchTools::TChildRun warm;
    if (!BenchTools::RunChild(floor, names, warm, false, false, 600000)) {
        std::fprintf(stderr, "the floor did not end well: %s\n", qPrintable(floor.join(u' ')));
        return false;
    }
    Pass(files, threads, ListRow, checksum);
    std::vector<double> ours, floors, ratios;
    for (int run = 1; run <= runs; ++run) {
        BenchTools::TChildRun f;
        if (!BenchTools::RunChild(floor, names, f, false, false, 600000))
            return false;
        const double ms = Pass(files, threads, ListRow, checksum);
        ours.push_back(ms);
        floors.push_back(f.WallMs);
        ratios.push_back(ms / qMax(f.WallMs, 1.0));
        std::printf("%s  run %d: list %.1f ms; floor %.1f ms (%.1f ms cpu); ratio %.3f\n", kind, run, ms, f.WallMs,
                    f.CpuMs, ratios.back());
    }
    std::printf("%s  medians of %d: list %.1f ms (%.2f us a file); floor %.1f ms; median ratio list / floor %.3f\n",
                kind, runs, BenchTools::Median(ours), BenchTools::Median(ours) * 1000 / qMax<qsizetype>(files.size(), 1),
                BenchTools::Median(floors), BenchTools::Median(ratios));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool dump = false, rows = false, report = false, list = true, full = true;
    int threads = 1, runs = 7;
    QStringList args, floor;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dump"))
            dump = true;
        else if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--report"))
            report = true;
        else if (!std::strcmp(argv[i], "--list"))
            full = false;
        else if (!std::strcmp(argv[i], "--full"))
            list = false;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--floor"))
            for (++i; i < argc && std::strcmp(argv[i], "--"); ++i)
                floor << QString::fromLocal8Bit(argv[i]);
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--dump | --rows | --report] [--list | --full] [--threads N] [--runs N --floor PROGRAM [ARGUMENT...] --] FOLDER|FILE...\n", argv[0]);
        return 2;
    }
    InitializeMailModules();
    if (dump) {
        Dump(Files(args, QString()));
        return 0;
    }
    if (rows)
        return CompareRows(Files(args, QString()));
    if (report)
        return CompareReportRows(Files(args, QString()));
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
        // The sizes only for the figures that print them: paired with a
        // floor, the list pass needs none.
        const auto bytes = [&files] {
            qint64 sum = 0;
            for (const QString &file : files)
                sum += QFileInfo(file).size();
            return sum;
        };
        if (list && !floor.isEmpty()) {
            if (!PairWithFloor(kind.kind, files, threads, floor, runs, checksum))
                return 1;
        } else if (list) {
            Report(kind.kind, "list", int(files.size()), bytes(), Pass(files, threads, ListRow, checksum));
        }
        if (full)
            Report(kind.kind, "full", int(files.size()), bytes(), Pass(files, threads, FullOpen, checksum));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB  (checksum %lld)\n", usage.ru_maxrss / 1024.0,
                static_cast<long long>(checksum.load()));
    return 0;
}
