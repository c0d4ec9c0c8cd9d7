// The bytes a shown mail costs: a large mail (a text, a large attachment in
// base64 lines and a small one after it) shown as the preview shows it (its
// start read, the rest of its parts read beside the window, its bytes kept
// proven for what is handed out later), then shown a second time, and a mail
// below the preview's bound shown the same way. The bytes read are those the
// system counts for this process (rchar of /proc/self/io), printed for each
// step against the file's size, with the time each step took.
//
//   bench_mail_read_once [--mb SIZE] [--small-mb SIZE] [FOLDER]
// SIZE in MB of attachment data (default 100 for the large mail, 24 for the
// one below the bound; --mb 965 makes a mail of about 1.29 GB). FOLDER
// keeps the mails between calls (made when missing); without it a temporary
// folder is used and removed.
#include "BenchTools.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "model/MailFileState.h"
#include "ProgramHeap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

namespace {

// 57 bytes make one line of 76 characters.
constexpr qint64 LineBytes = 57;

QByteArray Data(qint64 Size, quint32 Seed)
{
    QByteArray data(Size, Qt::Uninitialized);
    quint32 x = 2463534242u + Seed;
    for (qint64 i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray Lines(const QByteArray &Encoded)
{
    QByteArray lines;
    lines.reserve(Encoded.size() + Encoded.size() / 38);
    for (qsizetype i = 0; i < Encoded.size(); i += 76)
        lines += Encoded.mid(i, 76) + "\r\n";
    return lines;
}

bool WriteMail(const QString &Mail, qint64 Bytes)
{
    QFile mail(Mail);
    if (!mail.open(QIODevice::WriteOnly))
        return false;
    mail.write("From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: The survey data\r\n"
               "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nThe data is attached.\r\n--==part\r\n"
               "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
               "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    constexpr qint64 Piece = LineBytes * 16384;
    for (qint64 done = 0; done < Bytes; done += Piece) {
        const QByteArray lines = Lines(Data(qMin(Piece, Bytes - done), quint32(done / Piece)).toBase64());
        if (mail.write(lines) != lines.size())
            return false;
    }
    const QByteArray tail = "--==part\r\nContent-Type: application/octet-stream; name=\"second.bin\"\r\n"
                            "Content-Disposition: attachment; filename=\"second.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"
                            + Lines(Data(20000, 99).toBase64()) + "--==part--\r\n";
    return mail.write(tail) == tail.size() && mail.flush();
}

// Bytes this process has read through the system so far.
qint64 BytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct TStep
{
    const char *Name;
    qint64 Bytes;
    double Ms;
};

// One visit as the window makes it: the start shown, the rest of the parts
// read beside the window, the proof kept when the read left none.
std::vector<TStep> Show(const QString &Mail, bool &Ok)
{
    std::vector<TStep> steps;
    QElapsedTimer timer;
    auto step = [&](const char *name, qint64 from) {
        steps.push_back({name, BytesRead() - from, timer.nsecsElapsed() / 1e6});
    };
    qint64 from = BytesRead();
    timer.start();
    const TMailPreviewContent content = ReadMailPreview(Mail);
    step("start shown", from);
    from = BytesRead();
    timer.restart();
    if (const auto parts = Supports<IMailWholeParts>(content.Msg); parts && parts->WholePartsPending()) {
        QString error;
        if (!parts->ReadWholeParts(error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            Ok = false;
        }
        parts->AdoptWholeParts();
    }
    step("rest of the parts", from);
    from = BytesRead();
    timer.restart();
    if (content.FileState && !content.FileState->ProofKept())
        content.FileState->KeepProof();
    step("proof", from);
    if (!content.FileState || !content.FileState->ProofKept()) {
        std::fprintf(stderr, "no proof kept\n");
        Ok = false;
    }
    return steps;
}

bool Report(const char *Title, const QString &Mail, int Visits)
{
    const qint64 size = QFileInfo(Mail).size();
    std::printf("%s: %.1f MB\n", Title, size / 1048576.0);
    bool ok = true;
    for (int visit = 1; visit <= Visits; ++visit) {
        qint64 all = 0, beside = 0;
        for (const TStep &step : Show(Mail, ok)) {
            all += step.Bytes;
            if (std::strcmp(step.Name, "start shown") != 0)
                beside += step.Bytes;
            std::printf("  visit %d, %-18s %10.1f MB read (%.2f times the file), %8.0f ms\n", visit, step.Name,
                        step.Bytes / 1048576.0, double(step.Bytes) / size, step.Ms);
        }
        std::printf("  visit %d beside the window: %.1f MB read, %.2f times the file\n", visit,
                    beside / 1048576.0, double(beside) / size);
        std::printf("  visit %d in all: %.1f MB read, %.2f times the file\n", visit, all / 1048576.0,
                    double(all) / size);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap();
    QCoreApplication app(argc, argv);
    InitializeMailModules();
    qint64 mb = 100, smallMb = 24;
    QString folder;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mb") && i + 1 < args.size())
            mb = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--small-mb") && i + 1 < args.size())
            smallMb = args[++i].toLongLong();
        else
            folder = args[i];
    }
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();
    const QString large = folder + QStringLiteral("/large-%1.eml").arg(mb),
                  small = folder + QStringLiteral("/small-%1.eml").arg(smallMb);
    for (const auto &[mail, bytes] : {std::pair{large, mb << 20}, std::pair{small, smallMb << 20}}) {
        if (!QFileInfo::exists(mail) && !WriteMail(mail, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(mail));
            return 1;
        }
    }
    const bool ok = Report("large mail", large, 2) && Report("mail below the preview's bound", small, 2);
    return ok ? 0 : 1;
}
