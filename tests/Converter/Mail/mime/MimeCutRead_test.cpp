// Mail files cut short, and read from a start that a bound ends inside a
// boundary line or a part's header: every attachment of the whole file is
// handed out whole by the one route, or refused with a reason, or missing
// from a message that says it is not whole.
#include "../../../fuzz/MimeCutCheck.h"
#include "message/FileMailMsg.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray CutFixtureBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray CutFixtureBase64(const QByteArray &data, const QByteArray &eol)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + eol;
    return out;
}

// Quoted-printable as mail programs write it: "=" escapes, soft breaks at
// 76 characters.
QByteArray CutFixtureQP(const QByteArray &text, const QByteArray &eol)
{
    QByteArray out, line;
    for (const char c : text) {
        if (c == '\n') {
            out += line + eol;
            line.clear();
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        const QByteArray piece = (u >= 33 && u <= 126 && c != '=') || c == ' '
                                     ? QByteArray(1, c)
                                     : "=" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        if (line.size() + piece.size() > 75) {
            out += line + "=" + eol;
            line.clear();
        }
        line += piece;
    }
    return out + line;
}

QByteArray CutFixtureLines(std::initializer_list<QByteArray> lines, const QByteArray &eol)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + eol;
    return out;
}

// A mail as mail programs write it: mixed > alternative > related (text,
// HTML, an inline picture), then a text attachment in quoted-printable, an
// attached message with its own multipart and attachment, an unnamed
// part, and a last text part.
QByteArray NestedMail(const QByteArray &eol, const QByteArray &mixed, int pictureBytes)
{
    const QByteArray text = QByteArray("Hello,\nthe plan is attached.\nGr\xC3\xBC\xC3\x9F" "e\n").repeated(3);
    const QByteArray html = "<html><body><p>Hello, the plan: <img src=\"cid:pic1@x\"></p></body></html>\n";
    const QByteArray notes = QByteArray("Notes = items \xE2\x82\xAC 12, long line ").repeated(6) + "\nend\n";
    const QByteArray inner = CutFixtureLines({"From: Carl <carl@example.org>", "Subject: Inner", "MIME-Version: 1.0",
                                    "Content-Type: multipart/mixed; boundary=\"in-1\"", "", "--in-1",
                                    "Content-Type: text/plain", "", "Inner text.", "--in-1",
                                    "Content-Type: application/octet-stream; name=\"inner.bin\"",
                                    "Content-Transfer-Encoding: base64", ""},
                                   eol)
                             + CutFixtureBase64(CutFixtureBytes(700, 3), eol) + CutFixtureLines({"--in-1--"}, eol);
    QByteArray mail = CutFixtureLines({"From: Ann <ann@example.org>", "To: bob@example.org", "Subject: Plans",
                             "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"", "",
                             "This is a multi-part message.", "--" + mixed,
                             "Content-Type: multipart/alternative; boundary=\"Alt_1\"", "", "--Alt_1",
                             "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
                             ""},
                            eol);
    mail += CutFixtureQP(text, eol) + eol;
    mail += CutFixtureLines({"--Alt_1", "Content-Type: multipart/related; boundary=\"Rel_1\"", "", "--Rel_1",
                   "Content-Type: text/html; charset=us-ascii", "", html.trimmed(), "--Rel_1",
                   "Content-Type: image/gif; name=\"plan.gif\"", "Content-Transfer-Encoding: base64",
                   "Content-ID: <pic1@x>", ""},
                  eol);
    mail += CutFixtureBase64("GIF89a" + CutFixtureBytes(pictureBytes, 1), eol);
    mail += CutFixtureLines({"--Rel_1--", "", "--Alt_1--", "", "--" + mixed,
                   "Content-Type: text/plain; charset=utf-8; name=\"notes.txt\"",
                   "Content-Disposition: attachment; filename=\"notes.txt\"",
                   "Content-Transfer-Encoding: quoted-printable", ""},
                  eol);
    mail += CutFixtureQP(notes, eol) + eol;
    mail += CutFixtureLines({"--" + mixed, "Content-Type: message/rfc822", "Content-Disposition: attachment", ""}, eol);
    mail += inner + eol;
    mail += CutFixtureLines({"--" + mixed, "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", ""},
                  eol);
    mail += CutFixtureBase64(CutFixtureBytes(301, 2), eol);
    mail += CutFixtureLines({"--" + mixed, "Content-Type: text/plain; name=\"last.txt\"",
                   "Content-Disposition: attachment; filename=\"last.txt\"", "", "The last words.", "--" + mixed + "--"},
                  eol);
    return mail;
}

// The shape of a large mail whose start ends just past its picture: a
// related picture, then the next part of the outer multipart, a small text
// attachment.
QByteArray PictureThenText(const QByteArray &eol)
{
    return CutFixtureLines({"From: Ann <ann@example.org>", "Subject: Photo", "MIME-Version: 1.0",
                  "Content-Type: multipart/mixed; boundary=\"Next_Mixed\"", "", "--Next_Mixed",
                  "Content-Type: multipart/alternative; boundary=\"Next_Alt\"", "", "--Next_Alt",
                  "Content-Type: text/plain", "", "See the photo.", "--Next_Alt",
                  "Content-Type: multipart/related; boundary=\"Next_Rel\"", "", "--Next_Rel",
                  "Content-Type: text/html", "", "<p><img src=\"cid:p\"></p>", "--Next_Rel",
                  "Content-Type: image/jpeg; name=\"photo.jpg\"", "Content-ID: <p>",
                  "Content-Transfer-Encoding: base64", ""},
                 eol)
           + CutFixtureBase64(CutFixtureBytes(2400, 9), eol)
           + CutFixtureLines({"--Next_Rel--", "--Next_Alt--", "--Next_Mixed", "Content-Type: text/plain; name=\"small.txt\"",
                    "Content-Disposition: attachment", "", "small", "--Next_Mixed--"},
                   eol);
}

// A message that is one attachment.
QByteArray OnePart(const QByteArray &eol)
{
    return CutFixtureLines({"From: Ann <ann@example.org>", "Subject: Data", "MIME-Version: 1.0",
                  "Content-Type: application/pdf; name=\"data.pdf\"", "Content-Transfer-Encoding: base64", ""},
                 eol)
           + CutFixtureBase64(CutFixtureBytes(1500, 5), eol);
}

} // namespace

// Each mail cut at many points and bounded at many points, also inside its
// boundary lines and part headers, line ends of either kind.
TEST(MimeCutRead, EveryAttachmentIsWholeOrRefusedWithItsReason)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase
    {
        const char *Name;
        QByteArray Mail;
    };
    const TCase cases[] = {
        {"nested, CR LF", NestedMail("\r\n", "b1_mixed", 900)},
        {"nested, LF", NestedMail("\n", "=_Part_0_123.456", 600)},
        {"picture then text", PictureThenText("\r\n")},
        {"one part", OnePart("\n")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The whole file's read hands every attachment out.
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("ref.eml")), c.Mail);
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(file);
        EXPECT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        for (const auto &a : whole.Attachments)
            EXPECT_TRUE(a.Given) << qPrintable(a.Name + u' ' + a.Reason);
        const QStringList faults = MimeCutCheck::CheckMail(dir.path(), c.Mail, MimeCutCheck::CutPoints(c.Mail, c.Mail.size() / 40, {4}),
                                                           MimeCutCheck::IsMultipart(c.Mail));
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, the first ones:\n"
                                      << qPrintable(faults.mid(0, 12).join(u'\n'));
    }
}

// A file that ends inside its outermost multipart: the parts it ends
// inside (the last one and the attached message around it) are refused
// with why, those a boundary followed are whole, and the message says it is
// not whole; the same file read from a start reads the rest and tells the
// same.
TEST(MimeCutRead, TheFileEndsInsideTheLastPartAndTheMessageSaysSo)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const QByteArray mail = NestedMail("\r\n", "b1_mixed", 900);
    // Cut inside the attached message's own attachment.
    const qsizetype at = mail.indexOf("name=\"inner.bin\"") + 200;
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("cut.eml")), mail.left(at));
    const QString reason = QStringLiteral("The mail file ends inside this attachment");
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "start" : "whole");
        const MimeCutCheck::TRead read = start ? MimeCutCheck::ReadFileStart(file, at / 3) : MimeCutCheck::ReadFile(file);
        EXPECT_EQ(read.MessageReason, QStringLiteral("The mail file ends inside the message"));
        ASSERT_EQ(read.Attachments.size(), 3u);
        EXPECT_TRUE(read.Attachments[0].Given) << qPrintable(read.Attachments[0].Reason);
        EXPECT_TRUE(read.Attachments[1].Given) << qPrintable(read.Attachments[1].Reason);
        EXPECT_EQ(read.Attachments[1].Name, QStringLiteral("notes.txt"));
        EXPECT_FALSE(read.Attachments[2].Given);
        EXPECT_EQ(read.Attachments[2].Reason, reason);
    }
    // The whole file says nothing of the kind.
    const QString wholeFile = WriteTestFile(dir.filePath(QStringLiteral("whole.eml")), mail);
    EXPECT_TRUE(MimeCutCheck::ReadFile(wholeFile).MessageReason.isEmpty());
}

// A message of one part ends where its file does, unless its encoded text
// stopped where no writer stops it: inside a base64 group, inside a
// quoted-printable escape.
TEST(MimeCutRead, AOnePartMessageIsCutOnlyWhereItsEncodingStopped)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const QByteArray head = "From: a@example.org\nSubject: One\nMIME-Version: 1.0\n"
                            "Content-Type: application/pdf; name=\"d.pdf\"\n";
    const struct
    {
        const char *Name;
        QByteArray Body;
        bool Cut;
    } cases[] = {
        {"base64 of whole groups", "Content-Transfer-Encoding: base64\n\nQUJDREVG\nR0g=\n", false},
        {"base64 without a last line end", "Content-Transfer-Encoding: base64\n\nQUJDREVG\nR0hJ", false},
        {"base64 stopped in a group", "Content-Transfer-Encoding: base64\n\nQUJDREVG\nR0h", true},
        {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nabc=3D\n", false},
        {"quoted-printable stopped in an escape", "Content-Transfer-Encoding: quoted-printable\n\nabc=3", true},
        {"quoted-printable stopped at a soft break", "Content-Transfer-Encoding: quoted-printable\n\nabc=", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("one.eml")), head + c.Body);
        const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(file);
        ASSERT_EQ(read.Attachments.size(), 1u);
        EXPECT_EQ(read.Attachments[0].Given, !c.Cut) << qPrintable(read.Attachments[0].Reason);
        EXPECT_EQ(read.MessageReason.isEmpty(), !c.Cut);
    }
}

// A file that ends in its closing boundary line without the line's end (a
// download cut one or two bytes short, or a writer that ends no last line)
// holds the whole message: its last part is whole, its text as written.
TEST(MimeCutRead, AClosingLineWithoutItsLineEndEndsTheMessage)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        const QByteArray mail = "From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"mix_1\"\r\n\r\n--mix_1\r\n"
                                "Content-Type: text/plain\r\n\r\nHello.\r\n\r\n--mix_1\r\n"
                                "Content-Type: text/plain; name=\"last.txt\"\r\nContent-Disposition: attachment\r\n\r\n"
                                "Last.\r\n--mix_1--"
                                + eol;
        for (qsizetype cut = 0; cut <= eol.size(); ++cut) {
            const QByteArray file = QByteArray(mail).replace("\r\n", eol).chopped(cut);
            SCOPED_TRACE(QString::fromLatin1(file.right(14).toPercentEncoding()).toStdString());
            const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(WriteTestFile(dir.filePath(QStringLiteral("m.eml")), file));
            EXPECT_TRUE(read.MessageReason.isEmpty()) << qPrintable(read.MessageReason);
            ASSERT_EQ(read.Attachments.size(), 1u);
            EXPECT_TRUE(read.Attachments[0].Given) << qPrintable(read.Attachments[0].Reason);
            EXPECT_EQ(read.Attachments[0].Bytes, QByteArray("Last."));
        }
    }
}

// Raw 8-bit names read from a start that ends before the text part (a
// writer that puts the attachment first): the parts read past the start
// bear the names a read of the whole file gives them, in the charset that
// the header and the text part declare together.
TEST(MimeCutRead, RawNamesPastAStartAreReadAsTheWholeFileReadsThem)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray quote = QByteArray::fromHex("b1a8bcdbb5a5"); // GBK of 报价单
    const struct
    {
        const char *Name;
        QByteArray Sender;
    } senders[] = {
        {"raw sender's name", QByteArray::fromHex("cffacadbb2bf") + " <sales@example.org>"}, // 销售部
        {"stray byte", "Sales <sa\x8Bles@example.org>"},
    };
    for (const auto &s : senders) {
        SCOPED_TRACE(s.Name);
        const QByteArray mail = "From: " + s.Sender + "\r\nTo: buyer@example.com\r\nSubject: Quotation\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                                "Content-Type: application/pdf; name=\"" + quote + ".pdf\"\r\n"
                                "Content-Disposition: attachment; filename=\"" + quote + ".pdf\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n"
                                + CutFixtureBase64("%PDF-1.4\n" + CutFixtureBytes(6000, 7), "\r\n")
                                + "--b\r\nContent-Type: text/plain; charset=gbk\r\n\r\n" + quote + "\r\n--b--\r\n";
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("q.eml")), mail);
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(file);
        ASSERT_EQ(whole.Attachments.size(), 1u);
        EXPECT_EQ(whole.Attachments[0].Name, QStringLiteral(u"报价单.pdf"));
        const MimeCutCheck::TRead start = MimeCutCheck::ReadFileStart(file, mail.indexOf("--b\r\nContent-Type: text") / 2);
        ASSERT_EQ(start.Attachments.size(), 1u);
        EXPECT_EQ(start.Attachments[0].Name, whole.Attachments[0].Name);
        EXPECT_EQ(start.Attachments[0].Bytes, whole.Attachments[0].Bytes);
    }
}

// A mail whose one body is an attached message: the attached message's own
// structure decides whether the file holds it whole (its outermost
// multipart closed, and so on inward); a file cut inside it hands it out
// nowhere as whole, and the outer message says the file ends inside it.
TEST(MimeCutRead, AMailThatIsOneAttachedMessageIsWholeOnlyWhenThatMessageEnded)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        const QByteArray mail = CutFixtureLines({"From: Digest <list@example.org>", "To: bob@example.org",
                                                 "Subject: Fwd: Plans", "MIME-Version: 1.0",
                                                 "Content-Type: message/rfc822", ""},
                                                eol)
                                + NestedMail(eol, "fwd_mixed", 500);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("fwd.eml")), mail);
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(file);
        EXPECT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        ASSERT_EQ(whole.Attachments.size(), 1u);
        EXPECT_TRUE(whole.Attachments[0].Given) << qPrintable(whole.Attachments[0].Reason);

        // Cut inside the attached message's own multipart: refused with why.
        const qsizetype at = mail.indexOf("name=\"inner.bin\"") + 100;
        const QString cut = WriteTestFile(dir.filePath(QStringLiteral("cut.eml")), mail.left(at));
        for (const bool start : {false, true}) {
            SCOPED_TRACE(start ? "start" : "file");
            const MimeCutCheck::TRead read = start ? MimeCutCheck::ReadFileStart(cut, at / 2) : MimeCutCheck::ReadFile(cut);
            EXPECT_EQ(read.MessageReason, QStringLiteral("The mail file ends inside the message"));
            ASSERT_EQ(read.Attachments.size(), 1u);
            EXPECT_FALSE(read.Attachments[0].Given) << read.Attachments[0].Bytes.size() << " bytes handed out";
            EXPECT_EQ(read.Attachments[0].Reason, QStringLiteral("The mail file ends inside this attachment"));
        }
        const QStringList faults = MimeCutCheck::CheckMail(dir.path(), mail, MimeCutCheck::CutPoints(mail, mail.size() / 40, {4, 20}));
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, the first ones:\n"
                                      << qPrintable(faults.mid(0, 12).join(u'\n'));
    }
}

// The enclosed message's own header and body decide, however deep the
// enclosing goes: a one-part enclosed message ends where the file does
// unless its header or its encoding stopped; one enclosed in another is
// read inward.
TEST(MimeCutRead, AnEnclosedMessageEndsByItsOwnHeaderAndBody)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray wrap = "From: a@example.org\nSubject: Fwd\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\n";
    const QByteArray onePart = OnePart("\n");
    const QByteArray nested = NestedMail("\n", "deep_1", 300);
    const struct
    {
        const char *Name;
        QByteArray Mail;
        bool Cut;
    } cases[] = {
        {"one part, whole", wrap + onePart, false},
        {"one part, stopped in a base64 group", wrap + onePart.chopped(3), true},
        {"one part, cut in its header before the blank line", wrap + onePart.left(onePart.indexOf("\n\n") + 1), true},
        {"one part, cut in a field's name", wrap + onePart.left(onePart.indexOf("MIME-") + 3), true},
        {"twice enclosed multipart, whole", wrap + wrap + nested, false},
        {"twice enclosed multipart, cut inside", wrap + wrap + nested.left(nested.size() - 40), true},
        {"twice enclosed, cut in the inner Content-Type", wrap + wrap + nested.left(nested.indexOf("multipart/mixed") + 12),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("e.eml")), c.Mail);
        const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(file);
        EXPECT_EQ(read.MessageReason.isEmpty(), !c.Cut) << qPrintable(read.MessageReason);
        ASSERT_EQ(read.Attachments.size(), 1u);
        EXPECT_EQ(read.Attachments[0].Given, !c.Cut) << qPrintable(read.Attachments[0].Reason);
        if (c.Cut) {
            EXPECT_EQ(read.Attachments[0].Reason, QStringLiteral("The mail file ends inside this attachment"));
        }
    }
}

// A line like a boundary followed by a lone CR and more text (a malformed
// line, no boundary in the whole file): a start whose last byte is that CR
// waits for the next byte before it takes the line as ended, so the part
// the line lies in is not handed out as ended there. A start that ends
// between a boundary's CR and LF reads the same.
TEST(MimeCutRead, AStartEndingInALoneCrWaitsForTheNextByte)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray mail = "From: a@example.org\nSubject: Lone\nMIME-Version: 1.0\n"
                            "Content-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\n"
                            "Content-Type: application/octet-stream; name=\"a.bin\"\n\nfirst line\n"
                            "--m1\roC more of a.bin\nend of a\n--m1\r\n"
                            "Content-Type: text/plain; name=\"b.txt\"\nContent-Disposition: attachment\n\nb\n--m1--\n";
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("lone.eml")), mail);
    const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(file);
    ASSERT_EQ(whole.Attachments.size(), 2u);
    EXPECT_EQ(whole.Attachments[0].Bytes, QByteArray("first line\n--m1\roC more of a.bin\nend of a"));
    const qsizetype loneCr = mail.indexOf("--m1\r") + 5;
    const qsizetype crLf = mail.indexOf("--m1\r\n") + 5;
    for (const qsizetype bound : {loneCr, crLf}) {
        SCOPED_TRACE(testing::Message() << "bound at " << bound);
        const QStringList faults = MimeCutCheck::Faults(whole, MimeCutCheck::ReadFileStart(file, bound), true);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(u'\n'));
    }
    // A file cut right after such a CR takes it for a line end whose LF the
    // cut took, as every reader does: what it holds past the line is cut.
    const MimeCutCheck::TRead cut = MimeCutCheck::ReadFile(WriteTestFile(dir.filePath(QStringLiteral("cut.eml")), mail.left(loneCr)));
    EXPECT_EQ(cut.MessageReason, QStringLiteral("The mail file ends inside the message"));
    // The whole mail at every byte as a start.
    std::vector<qint64> points;
    for (qint64 at = 1; at < mail.size(); ++at)
        points.push_back(at);
    const QStringList faults = MimeCutCheck::CheckMail(dir.path(), mail, points, false);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, the first ones:\n" << qPrintable(faults.mid(0, 12).join(u'\n'));
}
