#include "message/AttachHandOut.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "model/MailFileState.h"
#include "model/MailSource.h"
#include "mime/MimeMessage.h"
#include "mime/PayloadTestData.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace PayloadTest;

QByteArray ContentOf(const std::shared_ptr<IMailAttach> &attach)
{
    const auto device = attach ? attach->Content() : nullptr;
    if (!device)
        return QByteArray();
    device->seek(0);
    return device->readAll();
}

struct TMailParts
{
    QByteArray First, Second, Inner;
};

// A mail as mail programs write it: a text body, a large attachment, a
// small one after it and an attached message with an attachment of its
// own, line ends eol throughout.
QByteArray LargeMail(const TMailParts &parts, const QByteArray &eol)
{
    QByteArray inner = "From: Carl <carl@example.org>" + eol + "Subject: Inner" + eol + "MIME-Version: 1.0" + eol
                       + "Content-Type: multipart/mixed; boundary=\"in\"" + eol + eol + "--in" + eol
                       + "Content-Type: text/plain" + eol + eol + "Inner text." + eol + "--in" + eol
                       + "Content-Type: application/octet-stream; name=\"inner.bin\"" + eol
                       + "Content-Transfer-Encoding: base64" + eol + eol + Base64Lines(parts.Inner, eol) + "--in--"
                       + eol;
    QByteArray mail = "From: Ann <ann@example.org>" + eol + "To: bob@example.org" + eol + "Subject: Big files" + eol
                      + "MIME-Version: 1.0" + eol + "Content-Type: multipart/mixed; boundary=\"b\"" + eol + eol + "--b"
                      + eol + "Content-Type: text/plain; charset=utf-8" + eol + eol + "See the files." + eol + "--b"
                      + eol + "Content-Type: application/octet-stream; name=\"first.bin\"" + eol
                      + "Content-Disposition: attachment; filename=\"first.bin\"" + eol
                      + "Content-Transfer-Encoding: base64" + eol + eol;
    mail += Base64Lines(parts.First, eol);
    mail += "--b" + eol + "Content-Type: text/plain; name=\"second.txt\"" + eol
            + "Content-Disposition: attachment; filename=\"second.txt\"" + eol + "Content-Transfer-Encoding: base64"
            + eol + eol + Base64Lines(parts.Second, eol) + "--b" + eol + "Content-Type: message/rfc822" + eol
            + "Content-Disposition: attachment; filename=\"inner.eml\"" + eol + eol + inner + "--b--" + eol;
    return mail;
}

std::vector<std::shared_ptr<TMimeBody>> Attachments(const TMimeMessage &msg)
{
    return msg.AttachmentParts();
}

QByteArray HandOut(const std::shared_ptr<IMailAttach> &attach)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    HandOutAttachment(*attach, out);
    return out.data();
}

// A file's head as the preview's request reads it: the file's state kept.
std::shared_ptr<TMailSource> Head(const QString &file, qint64 bound)
{
    const auto head = TMailSource::ReadFile(file, -1, bound, true);
    head->NormaliseLineEnds();
    return head;
}

} // namespace

// A source read up to a bound that cuts a large attachment: with the file's
// state, every part comes whole from the file, read where it lies (each
// decodes whole by md5 and has its whole size, as when the file is read
// whole), line ends of either kind, read at once or when asked. Without it,
// the part the bound cuts says so, and the parts before do not.
TEST(MimeWholeSource, PartsPastTheBoundComeWholeFromTheFile)
{
    QTemporaryDir dir;
    const TMailParts parts{Payload(300000, 1), "Notes after the big file.\n" + Payload(5000, 2).toHex(),
                           Payload(70000, 3)};
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.eml")), LargeMail(parts, eol));
        // Read whole: what every other read must give.
        const auto complete = TMailSource::ReadFile(file);
        complete->NormaliseLineEnds();
        TMimeMessage reference;
        reference.SetSource(complete);
        const auto expected = Attachments(reference);
        ASSERT_EQ(expected.size(), 3u);

        for (const qint64 bound : {qint64(2000), qint64(150000), qint64(400000)}) {
            for (const bool later : {false, true}) {
                SCOPED_TRACE(QStringLiteral("bound %1, %2").arg(bound).arg(later ? "later" : "at once").toStdString());
                const auto head = Head(file, bound);
                ASSERT_FALSE(head->Complete());
                TMimeMessage msg;
                msg.SetWholeLater(later);
                msg.SetSource(head);
                EXPECT_EQ(msg.Subject, QStringLiteral("Big files"));
                if (later) {
                    // The head's own parts first; the cut one reads the file
                    // when asked, and the rest come with ReadWhole.
                    EXPECT_TRUE(msg.WholePending());
                    EXPECT_LE(Attachments(msg).size(), expected.size());
                    QString error;
                    ASSERT_TRUE(msg.ReadWhole(error)) << qPrintable(error);
                    EXPECT_FALSE(msg.WholePending());
                }
                const auto got = later ? msg.WholeAttachmentParts() : Attachments(msg);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i]->FileName, expected[i]->FileName);
                    EXPECT_TRUE(got[i]->CutReason.isEmpty()) << qPrintable(got[i]->CutReason);
                    EXPECT_EQ(got[i]->DecodedSize(), expected[i]->DecodedSize());
                    QBuffer out;
                    out.open(QIODevice::WriteOnly);
                    ASSERT_TRUE(got[i]->WriteDecodedData(out));
                    EXPECT_EQ(Md5(out.data()), Md5(expected[i]->DecodedData()));
                }
                // The head's cut part, asked before or after, is the same.
                for (const auto &part : Attachments(msg)) {
                    const auto same = std::find_if(expected.begin(), expected.end(), [&](const auto &e) {
                        return e->FileName == part->FileName;
                    });
                    ASSERT_NE(same, expected.end());
                    EXPECT_EQ(part->DecodedSize(), (*same)->DecodedSize());
                    EXPECT_EQ(Md5(part->DecodedData()), Md5((*same)->DecodedData()));
                }
                ASSERT_TRUE(msg.TextBody());
                EXPECT_EQ(msg.TextBody()->Lines(), QStringList{QStringLiteral("See the files.")});
            }
        }
        {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            expected[0]->WriteDecodedData(out);
            EXPECT_EQ(Md5(out.data()), Md5(parts.First));
        }

        // No file to read the whole from: the cut part says why, the one
        // before it is whole.
        {
            const auto head = TMailSource::ReadFile(file, -1, 150000);
            head->NormaliseLineEnds();
            TMimeMessage msg;
            msg.SetSource(head);
            const auto got = Attachments(msg);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0]->FileName, QStringLiteral("first.bin"));
            EXPECT_FALSE(got[0]->CutReason.isEmpty());
            ASSERT_TRUE(msg.TextBody());
            EXPECT_TRUE(msg.TextBody()->CutReason.isEmpty());
        }
    }
}

// The whole file read after its head was shown, when the file has changed
// since: cut short, deleted or replaced, each is refused with what happened,
// and nothing of another file is taken for the part.
TEST(MimeWholeSource, AFileChangedSinceItsHeadWasReadIsToldNotRead)
{
    QTemporaryDir dir;
    const TMailParts parts{Payload(300000, 6), "after\n", Payload(1000, 7)};
    const QByteArray mail = LargeMail(parts, "\r\n");
    struct TCase
    {
        const char *Name;
        std::function<void(const QString &)> Change;
        const char *Told;
    };
    const TCase cases[] = {
        {"cut", [&](const QString &f) { QFile(f).resize(mail.size() / 2); }, "was cut short since it was shown"},
        {"deleted", [](const QString &f) { QFile::remove(f); }, "was deleted since it was shown"},
        {"replaced",
         [&](const QString &f) {
             QFile::remove(f);
             WriteTestFile(f, LargeMail({Payload(300000, 8), "other\n", Payload(1000, 9)}, "\r\n"));
         },
         "was replaced since it was shown"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("m.eml")), mail);
        TMimeMessage msg;
        msg.SetWholeLater(true);
        msg.SetSource(Head(file, 150000));
        ASSERT_TRUE(msg.WholePending());
        c.Change(file);
        QString error;
        EXPECT_FALSE(msg.ReadWhole(error));
        EXPECT_TRUE(error.contains(QLatin1String(c.Told))) << qPrintable(error);
        // The cut part refuses too, with the same reason.
        const auto cut = Attachments(msg).back();
        ASSERT_TRUE(cut->Content());
        EXPECT_ANY_THROW(cut->DecodedData());
    }
}

// The preview's own read of a mail larger than its bound: the head is
// shown at once; the parts past it join the list when the rest is read, each
// with its whole size, and what the one route hands out is the whole (by
// md5), also of an attachment that begins past the bound. No copy of the
// file is made.
TEST(MimeWholeSource, ThePreviewOfAMailPastItsBoundHandsOutWholeAttachments)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const qint64 bound = TFileMailMsgRequest::PreviewMaxBytes;
    const TMailParts parts{Payload(bound * 3 / 4 + 12345, 4), "small one\n", Payload(1000, 5)};
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.eml")), LargeMail(parts, "\r\n"));
    ASSERT_GT(QFileInfo(file).size(), bound);
    const QStringList tempBefore = QDir(GetRunTempDir()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    const QByteArray wanted[] = {parts.First, parts.Second};

    const TMailPreviewContent preview = ReadMailPreview(file);
    ASSERT_TRUE(preview.Msg);
    const auto whole = Supports<IMailWholeParts>(preview.Msg);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->WholePartsPending());
    // The head lists the first attachment, whose size is not known yet: the
    // window does not count it.
    ASSERT_EQ(preview.Msg->Attaches()->Count(), 1);
    EXPECT_EQ(Supports<IMailAttachWhole>(preview.Msg->Attaches()->GetAttach(0))->WholeSize(), -1);
    // Handed out before the rest is read, it is whole all the same.
    EXPECT_EQ(Md5(HandOut(preview.Msg->Attaches()->GetAttach(0))), Md5(wanted[0]));

    QString error;
    ASSERT_TRUE(whole->ReadWholeParts(error)) << qPrintable(error);
    whole->AdoptWholeParts();
    EXPECT_FALSE(whole->WholePartsPending());
    const auto attaches = preview.Msg->Attaches();
    ASSERT_EQ(attaches->Count(), 3);
    for (int i = 0; i < 2; ++i) {
        const auto attach = attaches->GetAttach(i);
        EXPECT_EQ(Supports<IMailAttachWhole>(attach)->WholeSize(), wanted[i].size());
        EXPECT_EQ(Md5(HandOut(attach)), Md5(wanted[i]));
    }
    // The attached message opens, and its own attachment is whole.
    const auto inner = attaches->GetAttach(2)->AsMailMessage();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Subject(), QStringLiteral("Inner"));
    ASSERT_EQ(inner->Attaches()->Count(), 1);
    EXPECT_EQ(Md5(ContentOf(inner->Attaches()->GetAttach(0))), Md5(parts.Inner));
    // Nothing of the file was copied to the run's temporary folder.
    EXPECT_EQ(QDir(GetRunTempDir()).entryList(QDir::Files | QDir::NoDotAndDotDot), tempBefore);
}

namespace {

// What the hand-out of attach gives beside the window (a large file is
// proven only there): the bytes, or the reason it refused.
QByteArray HandOutBesideTheWindow(const std::shared_ptr<IMailAttach> &attach, QString &refused)
{
    QByteArray bytes;
    std::thread([&] {
        try {
            bytes = HandOut(attach);
        } catch (const EInOutError &e) {
            refused = e.Reason();
        }
    }).join();
    return bytes;
}

void SetMailModified(const QString &file, qint64 secs)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

qint64 MailModifiedSecs(const QString &file)
{
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    return qint64(st.st_mtim.tv_sec);
}

} // namespace

// A mail larger than the preview's bound, shown: beside the window its file
// is read once (its parts listed and counted, its bytes proven as they go),
// and shown again while it holds it is not read again to be proven. What
// was proven serves a touch of its times; three bytes written in its large
// attachment, the old time put back, are still refused at hand-out.
TEST(MimeWholeSource, AShownMailIsReadOnceBesideTheWindowAndProvenAsItIsRead)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const qint64 bound = TFileMailMsgRequest::PreviewMaxBytes;
    const TMailParts parts{Payload(bound * 3 / 4 + 12345, 11), "small one\n", Payload(1000, 12)};
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.eml")), LargeMail(parts, "\r\n"));
    const qint64 size = QFileInfo(file).size();
    ASSERT_GT(size, bound);
    SetMailModified(file, MailModifiedSecs(file) - 7200);

    std::shared_ptr<IMailMessage> shown;
    for (const int visit : {1, 2}) {
        SCOPED_TRACE(visit == 1 ? "first visit" : "second visit");
        const qint64 before = ProcessBytesRead();
        const TMailPreviewContent preview = ReadMailPreview(file);
        const qint64 start = ProcessBytesRead() - before;
        EXPECT_LE(start, bound + (qint64(1) << 20));
        ASSERT_TRUE(preview.FileState);
        // Shown again, the file is proven by the first showing.
        EXPECT_EQ(preview.FileState->ProofKept(), visit == 2);
        const auto whole = Supports<IMailWholeParts>(preview.Msg);
        ASSERT_TRUE(whole);
        QString error;
        ASSERT_TRUE(whole->ReadWholeParts(error)) << qPrintable(error);
        whole->AdoptWholeParts();
        // Every size counted, the proof kept: the file read once.
        const qint64 beside = ProcessBytesRead() - before - start;
        EXPECT_LE(beside, size + size / 10) << "of " << size;
        EXPECT_TRUE(preview.FileState->ProofKept());
        ASSERT_EQ(preview.Msg->Attaches()->Count(), 3);
        EXPECT_EQ(Supports<IMailAttachWhole>(preview.Msg->Attaches()->GetAttach(0))->WholeSize(), parts.First.size());
        EXPECT_EQ(Supports<IMailAttachWhole>(preview.Msg->Attaches()->GetAttach(1))->WholeSize(), parts.Second.size());
        shown = preview.Msg;
    }

    // Touched: the bytes proven, the attachment handed out whole.
    QThread::msleep(20);
    SetMailModified(file, MailModifiedSecs(file) + 3600);
    QString refused;
    EXPECT_EQ(Md5(HandOutBesideTheWindow(shown->Attaches()->GetAttach(0), refused)), Md5(parts.First));
    EXPECT_TRUE(refused.isEmpty()) << qPrintable(refused);

    // Three bytes written in the large attachment past the bound, the old
    // time put back: refused.
    QThread::msleep(20);
    const qint64 old = MailModifiedSecs(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(bound + 1000));
        const QByteArray was = f.read(3);
        ASSERT_TRUE(f.seek(bound + 1000));
        f.write(was == "AAA" ? "BBB" : "AAA");
    }
    SetMailModified(file, old);
    refused.clear();
    EXPECT_TRUE(HandOutBesideTheWindow(shown->Attaches()->GetAttach(0), refused).isEmpty());
    EXPECT_TRUE(refused.contains(QLatin1String("was changed since it was shown"))) << qPrintable(refused);
}

// A mail below the preview's bound, shown, is read once: the read that
// shows it proves it. A whole read of another kind (an output's) keeps the
// file's state but proves nothing.
TEST(MimeWholeSource, AMailBelowTheBoundIsProvenByTheReadThatShowsIt)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const TMailParts parts{Payload(3 << 20, 13), "small one\n", Payload(1000, 14)};
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("mail.eml")), LargeMail(parts, "\r\n"));
    const qint64 size = QFileInfo(file).size();

    const qint64 before = ProcessBytesRead();
    const TMailPreviewContent preview = ReadMailPreview(file);
    EXPECT_LE(ProcessBytesRead() - before, size + size / 10) << "of " << size;
    ASSERT_TRUE(preview.FileState);
    EXPECT_TRUE(preview.FileState->ProofKept());
    ASSERT_EQ(preview.Msg->Attaches()->Count(), 3);
    EXPECT_EQ(Md5(HandOut(preview.Msg->Attaches()->GetAttach(0))), Md5(parts.First));

    // The file written anew (a state of other times): an output's read
    // proves nothing.
    WriteTestFile(file, LargeMail(parts, "\n"));
    const auto output = TFileMailMsgRequest::Create(file, true);
    ASSERT_TRUE(output->OpenMessage());
    ASSERT_TRUE(output->FileState());
    EXPECT_FALSE(output->FileState()->ProofKept());
}

#include "model/MailStringList.h"
#include "mime/MimeWholeSource.h"

// A UTF-16 file is made piece by piece into what the line reader makes of it
// whole: UTF-8 lines ended by LF, a CR before an LF dropped and a lone CR
// kept, the byte-order mark dropped, characters outside the basic plane
// whole, also where a line longer than pieces are is cut.
TEST(MimeWholeSource, AUtf16FileIsMadeAsTheLineReaderReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text = QStringLiteral("From: Ann <ann@example.org>\r\nSubject: Wide\r\n\r\n");
    // A line longer than the longest piece, of pairs of surrogates.
    text += QLatin1Char('x');
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    for (qint64 i = 0; i < MimeWholeSource::TPieces::PieceBytes * 5 / 4; ++i)
        text += pair;
    text += QStringLiteral("\r\n");
    for (int i = 0; text.size() < MimeWholeSource::TPieces::PieceBytes * 3; ++i)
        text += QStringLiteral("line %1 \u00e9t\u00e9 ").arg(i) + pair
                + (i % 7 == 0 ? QStringLiteral("\n") : i % 11 == 0 ? QStringLiteral(" a\rb\r\n") : QStringLiteral("\r\n"));
    text += QStringLiteral("last line, unended\r");
    const struct
    {
        const char *Name;
        QByteArray Mark;
        bool BigEndian;
    } cases[] = {{"little-endian", QByteArray("\xFF\xFE", 2), false},
                 {"big-endian", QByteArray("\xFE\xFF", 2), true},
                 {"little-endian, no mark", QByteArray(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray wide = c.Mark;
        wide.reserve(wide.size() + text.size() * 2);
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            const char lo = char(u & 0xFF), hi = char(u >> 8);
            wide.append(c.BigEndian ? hi : lo).append(c.BigEndian ? lo : hi);
        }
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("wide.eml")), wide);

        QBuffer buffer;
        buffer.setData(wide);
        buffer.open(QIODevice::ReadOnly);
        TMailStringList lines;
        lines.LoadFromStream(buffer);
        QByteArray want;
        for (const QByteArray &line : lines.Lines())
            want += line + '\n';

        const auto state = TMailSource::ReadFile(file, -1, 1024, true)->FileState();
        ASSERT_TRUE(state);
        auto pieces = std::make_shared<MimeWholeSource::TPieces>(state);
        ASSERT_EQ(pieces->Length(), want.size());
        QByteArray made(want.size(), Qt::Uninitialized);
        // Read from the end first, as a seek does, then in order.
        ASSERT_GT(pieces->Read(want.size() - 10, made.data() + want.size() - 10, 10), 0);
        for (qint64 at = 0; at < want.size();) {
            const qsizetype n = pieces->Read(at, made.data() + at, qsizetype(qMin<qint64>(1 << 20, want.size() - at)));
            ASSERT_GT(n, 0) << at;
            at += n;
        }
        EXPECT_EQ(Md5(made), Md5(want));
        EXPECT_EQ(made.left(30), want.left(30));
        EXPECT_EQ(made.right(40), want.right(40));
    }
}
