// The Save of a large attachment and the preview of a large mail, each
// paired with its floor in the same run, alternately:
//  - save: a mail of about 1.2 GB holding a 900 MB attachment in base64
//    lines (and a small one after it), shown as the preview shows it (its
//    start read, the rest of its parts read beside the window), then its
//    large attachment saved through the route the tape's Save takes (the
//    output routine and the one hand-out of attachments). Floor: `base64 -di`
//    of the same part, written to a file.
//  - header: the preview's read of that mail (what the window needs to
//    show its header, text and tape), paired with the preview's read of a
//    1 MB mail.
// Prints each run, the medians and the median ratio.
//
//   bench_attachment_save [--runs N] [--mb SIZE] [FOLDER]
// (--runs 0 only makes the mails.)
// FOLDER keeps the mails between calls (made when missing); without it a
// temporary folder is used and removed.
#include "message/AttachHandOut.h"
#include "BenchTools.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "OutputFile.h"
#include "ProgramHeap.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool WriteSmallMail(const QString &Mail)
{
    QByteArray text = "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Small\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nA small one.\r\n--b\r\n"
                      "Content-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    text += BenchTools::Base64Lines(BenchTools::RandomBytes(700000, 7)) + "--b--\r\n";
    QFile f(Mail);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

double Ms(const QElapsedTimer &Timer)
{
    return Timer.nsecsElapsed() / 1e6;
}

// The preview's read; answers its message.
std::shared_ptr<IMailMessage> Preview(const QString &Mail, double &WallMs)
{
    QElapsedTimer timer;
    timer.start();
    const TMailPreviewContent content = ReadMailPreview(Mail);
    WallMs = Ms(timer);
    return content.Msg;
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap();
    QCoreApplication app(argc, argv);
    InitializeMailModules();
    int runs = 5;
    qint64 mb = 900;
    QString folder;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--mb") && i + 1 < args.size())
            mb = args[++i].toLongLong();
        else
            folder = args[i];
    }
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();
    const QString mail = folder + QStringLiteral("/big.eml"), part = folder + QStringLiteral("/part.b64"),
                  small = folder + QStringLiteral("/small.eml"), saved = folder + QStringLiteral("/saved.bin"),
                  floorOut = folder + QStringLiteral("/floor.bin");
    const qint64 bytes = mb << 20;
    if (QFileInfo(part).size() < bytes || !QFileInfo::exists(mail)) {
        std::printf("writing a mail of %lld MB of data\n", static_cast<long long>(mb));
        QFile partFile(part);
        if (!partFile.open(QIODevice::WriteOnly) || !BenchTools::WriteLargeMail(mail, bytes, &partFile)
            || !partFile.flush() || !WriteSmallMail(small)) {
            std::fprintf(stderr, "cannot write the mails\n");
            return 1;
        }
    }
    std::printf("mail %.0f MB, part %.0f MB encoded, %lld MB decoded\n", QFileInfo(mail).size() / 1048576.0,
                QFileInfo(part).size() / 1048576.0, static_cast<long long>(mb));

    if (runs < 1)
        return 0; // the mails made, for a run by hand
    std::vector<double> save, floor, ratios, big, little, headerRatios, whole;
    for (int run = 0; run < runs; ++run) {
        // The program: the mail shown, the rest of its parts read as the
        // preview reads them beside the window, then Save.
        double shownMs = 0;
        const auto msg = Preview(mail, shownMs);
        const auto parts = Supports<IMailWholeParts>(msg);
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (parts && parts->WholePartsPending()) {
            if (!parts->ReadWholeParts(error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            parts->AdoptWholeParts();
        }
        whole.push_back(Ms(timer));
        const auto attach = msg->Attaches()->GetAttach(0);
        timer.restart();
        {
            TOutputFile out(saved, TOutputReplace::Replace);
            HandOutAttachment(*attach, out.Device());
            if (!out.Commit()) {
                std::fprintf(stderr, "%s\n", qPrintable(out.ErrorString()));
                return 1;
            }
        }
        save.push_back(Ms(timer));
        // The floor: base64 -d of the same part into a file.
        QProcess floorRun;
        floorRun.setStandardInputFile(part);
        floorRun.setStandardOutputFile(floorOut);
        timer.restart();
        // Lines end with CR LF as in the mail: the CRs are ignored, as the
        // mail's decoder ignores them.
        floorRun.start(QStringLiteral("base64"), {QStringLiteral("-d"), QStringLiteral("-i")});
        floorRun.waitForFinished(-1);
        floor.push_back(Ms(timer));
        if (QFileInfo(floorOut).size() != QFileInfo(saved).size() || QFileInfo(saved).size() != bytes) {
            std::fprintf(stderr, "sizes differ: saved %lld, floor %lld\n",
                         static_cast<long long>(QFileInfo(saved).size()), static_cast<long long>(QFileInfo(floorOut).size()));
            return 1;
        }
        ratios.push_back(save.back() / floor.back());
        // The header: the large mail's preview read against a 1 MB mail's.
        double bigMs = 0, littleMs = 0;
        Preview(mail, bigMs);
        Preview(small, littleMs);
        big.push_back(bigMs);
        little.push_back(littleMs);
        headerRatios.push_back(bigMs / littleMs);
        std::printf("run %d: save %.0f ms, base64 -d %.0f ms, ratio %.2f; rest of the parts read in %.0f ms; "
                    "preview read %.0f ms, of 1 MB %.1f ms, ratio %.1f\n",
                    run + 1, save.back(), floor.back(), ratios.back(), whole.back(), bigMs, littleMs,
                    headerRatios.back());
        QFile::remove(saved);
        QFile::remove(floorOut);
    }
    using BenchTools::Median;
    std::printf("median: save %.0f ms, base64 -d %.0f ms, ratio %.2f (min %.2f, max %.2f)\n", Median(save),
                Median(floor), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("median: preview read of the large mail %.0f ms, of a 1 MB mail %.1f ms, ratio %.1f; "
                "the rest of its parts %.0f ms\n",
                Median(big), Median(little), Median(headerRatios), Median(whole));
    return 0;
}
