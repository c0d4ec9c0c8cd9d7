// The bytes a shown mail costs: a large mail (a text, a large attachment in
// base64 lines and a small one after it) shown as the preview shows it (its
// start read, the rest of its parts read beside the window, its bytes kept
// proven for what is handed out later), then shown a second time, and a mail
// below the preview's bound shown the same way; then large Outlook items
// (MSG) and TNEF files, each holding one large attachment and a small one,
// or many attachments of 1,000,000 bytes, shown the same way. The bytes read are those the system counts for
// this process (rchar of /proc/self/io), printed for each step against the
// file's size, with the time each step took.
//
//   bench_mail_read_once [--mb SIZE] [--small-mb SIZE] [--item-mb SIZE] [FOLDER]
// SIZE in MB of attachment data (default 100 for the large mail, 24 for the
// one below the bound, 250 for each MSG and TNEF file; --mb 965 makes a mail
// of about 1.29 GB). FOLDER keeps the mails between calls (made when
// missing); without it a temporary folder is used and removed.
#include "BenchTools.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "model/MailFileState.h"
#include "outlook/ExtSMMSG.h"
#include "ProgramHeap.h"
#include "../tests/support/TnefTestWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

namespace {

// The attachments of an item: one of Bytes and a small one after it, or,
// with Each, Bytes in attachments of Each bytes (values an item reader
// reads itself, where a larger one is left where it lies).
std::vector<std::pair<QString, QByteArray>> Attachments(qint64 Bytes, qint64 Each)
{
    std::vector<std::pair<QString, QByteArray>> attachments;
    if (Each <= 0)
        return {{QStringLiteral("big.bin"), BenchTools::RandomBytes(Bytes, 1)},
                {QStringLiteral("second.bin"), BenchTools::RandomBytes(20000, 99)}};
    for (qint64 done = 0; done < Bytes; done += Each)
        attachments.emplace_back(QStringLiteral("part%1.bin").arg(done / Each),
                                 BenchTools::RandomBytes(qMin(Each, Bytes - done), quint32(done / Each)));
    return attachments;
}

// An Outlook item of a text and its attachments.
bool WriteItem(const QString &Item, qint64 Bytes, qint64 Each)
{
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("The survey data"));
    msg.SetString(0x0042001F, QStringLiteral("Ada Quill"));
    msg.SetString(0x0C1F001F, QStringLiteral("ada@example.org"));
    msg.SetString(0x1000001F, QStringLiteral("The data is attached."));
    for (const auto &[name, data] : Attachments(Bytes, Each)) {
        auto attach = std::make_shared<TMapiPropertySet>();
        attach->SetString(0x3707001F, name);
        attach->SetString(0x3704001F, name);
        attach->SetInt32(0x37050003, 1); // by value
        attach->Set(0x37010102, data);
        msg.Attachments.push_back(attach);
    }
    QFile file(Item);
    return file.open(QIODevice::ReadWrite | QIODevice::Truncate) && WriteMsgFile(msg, {}, file) && file.flush();
}

// A TNEF file of the same: each attachment's data, then its properties.
bool WriteTnef(const QString &Tnef, qint64 Bytes, qint64 Each)
{
    using W = TTnefTestWriter;
    W writer;
    writer.Attribute(1, W::attMessageClass, QByteArray("IPM.Microsoft Mail.Note", 24));
    writer.Attribute(1, W::attSubject, QByteArray("The survey data", 16));
    writer.Attribute(1, W::attBody, "The data is attached.");
    for (const auto &[name, data] : Attachments(Bytes, Each))
        writer.Attachment({W::Str8(0x3707001E, name.toLatin1()), W::Int32(0x37050003, 1)}, data);
    QFile file(Tnef);
    return file.open(QIODevice::WriteOnly) && file.write(writer.Data()) == writer.Data().size() && file.flush();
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
    qint64 mb = 100, smallMb = 24, itemMb = 250;
    QString folder;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mb") && i + 1 < args.size())
            mb = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--small-mb") && i + 1 < args.size())
            smallMb = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--item-mb") && i + 1 < args.size())
            itemMb = args[++i].toLongLong();
        else
            folder = args[i];
    }
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();
    const QString large = folder + QStringLiteral("/large-%1.eml").arg(mb),
                  small = folder + QStringLiteral("/small-%1.eml").arg(smallMb);
    for (const auto &[mail, bytes] : {std::pair{large, mb << 20}, std::pair{small, smallMb << 20}}) {
        if (!QFileInfo::exists(mail) && !BenchTools::WriteLargeMail(mail, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(mail));
            return 1;
        }
    }
    bool ok = Report("large mail", large, 2) && Report("mail below the preview's bound", small, 2);
    // Outlook items and TNEF files: one large attachment (left where it
    // lies by the reader), or many that the reader reads itself.
    using TWriter = bool (*)(const QString &, qint64, qint64);
    const struct
    {
        const char *Title, *Name;
        TWriter Write;
        qint64 Each;
    } items[] = {
        {"large Outlook item (MSG), one large attachment", "item-%1.msg", WriteItem, 0},
        {"large Outlook item (MSG), attachments of 1,000,000 bytes", "item-parts-%1.msg", WriteItem, 1000000},
        {"large TNEF file, one large attachment", "tnef-%1.dat", WriteTnef, 0},
        {"large TNEF file, attachments of 1,000,000 bytes", "tnef-parts-%1.dat", WriteTnef, 1000000},
    };
    for (const auto &item : items) {
        const QString file = folder + u'/' + QString::fromLatin1(item.Name).arg(itemMb);
        if (!QFileInfo::exists(file) && !item.Write(file, itemMb << 20, item.Each)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        ok = ok && Report(item.Title, file, 2);
    }
    return ok ? 0 : 1;
}
