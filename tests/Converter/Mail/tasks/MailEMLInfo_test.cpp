/*
 * Checks the EML writer TMailInfo from two sides. Messages built from fakes are written and the
 * resulting text is searched for its part structure, headers and nesting; fixture files and
 * generated Outlook and TNEF items are written, read back by the mail reader and compared with
 * their source. ShownInline, passed to the writer, decides which attachments count as pictures of
 * the HTML body. Tests that open message files call InitializeMailModules first.
 */
#include "tasks/MailEMLInfo.h"
#include "message/FileMailMsg.h"
#include "model/MailAttachRef.h"
#include "model/MailModelFakes.h"
#include "outlook/MsgTestWriter.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "xDateFormat.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MailTest;
using namespace MsgTest;

namespace {

std::string SMailEMLInfo(const QString &s)
{
    return s.toStdString();
}

// The pictures an HTML body names by "cid:" (the inline test of the tests).
bool ShownInline(const std::shared_ptr<IMailMessage> &msg, const std::shared_ptr<IMailAttach> &attach)
{
    static const QRegularExpression src(QStringLiteral("src\\s*=\\s*[\"']?([^\"' >]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The body's src values are tried one after another until one refers to the attachment; a
    // message without HTML has no match, so its attachments stay ordinary ones.
    auto it = src.globalMatch(msg->Body(mbtHTML));
    while (it.hasNext())
        if (IsAttachReferencedBy(it.next().captured(1), *attach))
            return true;
    return false;
}

QString Eml(const std::shared_ptr<IMailMessage> &msg)
{
    return QString::fromUtf8(TMailInfo(msg, ShownInline).ToBytes());
}

// The header block of a written message, unfolded.
QString HeaderBlock(const QString &eml)
{
    // The first empty line ends the headers. A line break followed by blanks or tabs is a fold and
    // becomes one blank, so a long header can be searched as one line.
    QString h = eml.section(QStringLiteral("\r\n\r\n"), 0, 0);
    h.replace(QRegularExpression(QStringLiteral("\r\n[ \t]+")), QStringLiteral(" "));
    return h;
}

std::shared_ptr<TMessage> Letter()
{
    // The base of the fake messages: plain text, one To recipient and a fixed date. Tests add to
    // it, so Bob is already recipient 0 when they add their own.
    auto m = std::make_shared<TMessage>();
    m->SubjectText = QStringLiteral("Plans");
    m->To().Add(QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
    m->TextBody = QStringLiteral("Hello");
    m->Sent = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
    return m;
}

std::shared_ptr<TAttach> Picture()
{
    // The content ID "logo@x" has to match the "cid:logo@x" in the HTML of BodyLayout, or the
    // picture would be written as an ordinary attachment.
    return std::make_shared<TAttach>(QStringLiteral("logo.png"), QByteArray("\x89PNG\r\n\x1a\nfake", 12),
                                     QStringLiteral("image/png"), QStringLiteral("logo@x"));
}

std::shared_ptr<TAttach> Document()
{
    return std::make_shared<TAttach>(QStringLiteral("a b.pdf"), QByteArray("%PDF-1.4 data"), QStringLiteral("application/pdf"));
}

// The content types of the written message's parts in document order,
// indented by depth.
QStringList Structure(const QString &eml)
{
    QStringList out;
    // Anchored at a line start, so a type named inside another header's value is not counted. The
    // match ends before the semicolon, leaving out charset, name and boundary.
    static const QRegularExpression re(QStringLiteral("(?:^|\r\n)Content-Type: ([a-z0-9/.-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    auto it = re.globalMatch(eml);
    while (it.hasNext())
        out << it.next().captured(1).toLower();
    return out;
}

} // namespace

TEST(MailEMLInfo, BodyLayout)
{
    struct TCase
    {
        const char *Name;
        bool Text, Html, Inline, Attach;
        QStringList Types;
    };
    // The wrappers come in a fixed order from the outside: mixed for attachments, related for
    // pictures, alternative for the two bodies. HTML alone stays a single part, but with an
    // attachment it gets a text part beside it.
    const TCase cases[] = {
        {"plain", true, false, false, false, {"text/plain"}},
        {"plain with attachment", true, false, false, true, {"multipart/mixed", "text/plain", "application/pdf"}},
        {"html and text", true, true, false, false, {"multipart/alternative", "text/plain", "text/html"}},
        {"html only", false, true, false, false, {"text/html"}},
        {"html with picture", true, true, true, false,
         {"multipart/related", "multipart/alternative", "text/plain", "text/html", "image/png"}},
        {"html, picture, attachment", true, true, true, true,
         {"multipart/mixed", "multipart/related", "multipart/alternative", "text/plain", "text/html", "image/png",
          "application/pdf"}},
        {"html only with attachment", false, true, false, true,
         {"multipart/mixed", "multipart/alternative", "text/plain", "text/html", "application/pdf"}},
    };
    for (const TCase &c : cases) {
        auto m = Letter();
        if (!c.Text)
            m->TextBody.clear();
        if (c.Html)
            m->HTMLBody = c.Inline ? QStringLiteral("<p>Hi <img src=\"cid:logo@x\"></p>") : QStringLiteral("<p>Hi</p>");
        if (c.Inline)
            m->Files->Items.push_back(Picture());
        if (c.Attach)
            m->Files->Items.push_back(Document());
        // Unfolded: the parts' header fields each on one line.
        const QString eml = Eml(m).replace(QRegularExpression(QStringLiteral("\r\n[ \t]+")), QStringLiteral(" "));
        EXPECT_EQ(Structure(eml), c.Types) << c.Name << "\n" << SMailEMLInfo(eml);
        EXPECT_TRUE(HeaderBlock(eml).contains(QLatin1String("MIME-Version: 1.0"))) << c.Name;
        if (c.Text && !c.Html && !c.Attach) {
            EXPECT_TRUE(eml.contains(QLatin1String("Content-Type: text/plain; charset=utf-8"))) << c.Name;
        }
        // The text part made for a message without text holds the writer's fixed notice.
        if (c.Html && !c.Text && c.Attach) {
            EXPECT_TRUE(eml.contains(QLatin1String(TMailInfo::NoHtmlText))) << c.Name;
        }
        // The related part names the type of its first part, here the alternative pair; "[^\r]*"
        // keeps the search within that one header line.
        if (c.Inline) {
            EXPECT_TRUE(eml.contains(QRegularExpression(QStringLiteral("multipart/related;[^\r]*type=\"multipart/alternative\""))))
                << c.Name;
        }
    }
}

TEST(MailEMLInfo, AddressesDateAndHeaders)
{
    auto m = Letter();
    // The comma would split the name into two addresses, so it has to come out quoted.
    m->From = std::make_shared<TRecipient>(QStringLiteral("Doe, John"), QStringLiteral("john@example.org"));
    // This name already holds the address in angle brackets; the address is expected once, not
    // repeated after it.
    m->CC().Add(QStringLiteral("\"Smith, Ann\" <ann@example.org>"), QStringLiteral("ann@example.org"));
    // A name outside ASCII is written as an encoded word, which the check below recognizes by its
    // "=?".
    m->CC().Add(QString::fromUtf8("Jürgen Groß"), QStringLiteral("jg@example.org"));
    // Original headers are a mix: Received, Message-ID and X-Mailer are carried over, while Date,
    // Subject and the MIME fields give way to what the writer makes from the message itself.
    m->HeaderText = QStringLiteral("Received: from a\r\n\tby b\r\nMessage-ID: <1@x>\r\nDate: Mon, 1 Jan 2001 00:00:00 +0000\r\n"
                                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=zzz\r\n"
                                   "Content-Transfer-Encoding: base64\r\nSubject: old\r\nX-Mailer: Test 1\r\n");
    const QString eml = Eml(m);
    const QString h = HeaderBlock(eml);
    EXPECT_TRUE(h.contains(QLatin1String("From: \"Doe, John\" <john@example.org>"))) << SMailEMLInfo(h);
    EXPECT_TRUE(h.contains(QLatin1String("Cc: \"Smith, Ann\" <ann@example.org>, =?"))) << SMailEMLInfo(h);
    // The date comes from Sent, 5 March 2024 14:30:15, and not from the original header's 2001.
    EXPECT_TRUE(h.contains(QLatin1String("Date: Tue, 05 Mar 2024 14:30:15 +0000"))) << SMailEMLInfo(h);
    EXPECT_FALSE(h.contains(QLatin1String("2001")));
    EXPECT_TRUE(h.contains(QLatin1String("Subject: Plans")));
    EXPECT_FALSE(h.contains(QLatin1String("old")));
    EXPECT_TRUE(h.contains(QRegularExpression(QStringLiteral("Received: from a\\s+by b")))) << SMailEMLInfo(h);
    EXPECT_TRUE(h.contains(QLatin1String("Message-ID: <1@x>")) || h.contains(QLatin1String("Message-Id: <1@x>")));
    EXPECT_TRUE(h.contains(QLatin1String("X-Mailer: Test 1")));
    // The structure is the writer's own.
    EXPECT_FALSE(eml.contains(QLatin1String("zzz")));
    // The original transfer encoding described a body that is not written here, so its name may
    // not turn up anywhere in the result.
    EXPECT_FALSE(eml.contains(QLatin1String("base64")));
    EXPECT_EQ(h.count(QLatin1String("MIME-Version")), 1);
    EXPECT_TRUE(h.contains(QLatin1String("Content-Type: text/plain; charset=utf-8")));
}

TEST(MailEMLInfo, HostileTextsStayInTheirHeader)
{
    auto m = Letter();
    // Line breaks are placed in a sender name, a recipient name, a subject and, below, inside an
    // encoded word. Written as they are, the text after a break would start a header or the body.
    m->From = std::make_shared<TRecipient>(QStringLiteral("Eve\r\nBcc: all@example.org"), QStringLiteral("eve@example.org"));
    m->To().Add(QStringLiteral("Mal\nContent-Type: text/html"), QStringLiteral("mal@example.org"));
    m->SubjectText = QStringLiteral("Hi\r\n\r\n<script>x</script>");
    // The base64 hides the line break: it shows up once the word is decoded, so removing breaks
    // from the raw header text alone would miss it.
    m->HeaderText = QStringLiteral("X-Note: =?utf-8?b?") + QString::fromLatin1(QByteArray("a\r\nBcc: b@example.org").toBase64())
                    + QStringLiteral("?=\r\n");
    const QString eml = Eml(m);
    // Kept folded on purpose: the loop looks at the lines as they stand in the file, and unfolding
    // could hide one that starts wrongly.
    const QString h = eml.section(QStringLiteral("\r\n\r\n"), 0, 0);
    for (const QString &line : h.split(QStringLiteral("\r\n"))) {
        EXPECT_FALSE(line.startsWith(QLatin1String("Bcc"), Qt::CaseInsensitive)) << SMailEMLInfo(h);
        EXPECT_FALSE(line.startsWith(QLatin1String("<script"))) << SMailEMLInfo(h);
    }
    // With the line break in the pattern, the "Content-Type" inside Mal's name does not count; the
    // one match is the message's own.
    EXPECT_EQ(h.count(QLatin1String("\r\nContent-Type")), 1) << SMailEMLInfo(h);
    EXPECT_FALSE(eml.contains(u'\r' + QStringLiteral("Bcc")));

    // Read back, the names are what they were, line breaks as blanks.
    QTemporaryDir dir;
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("h.eml")), eml.toUtf8());
    InitializeMailModules();
    auto back = TFileMailMsgRequest::Create(file, true);
    EXPECT_EQ(SMailEMLInfo(back->Sender()->EMail()), "eve@example.org");
    EXPECT_EQ(back->Recipients(mrtBCC)->Count(), 0);
    ASSERT_EQ(back->Recipients(mrtTo)->Count(), 2);
    // Index 1, after Letter's Bob. The single "\n" in the name has become one blank.
    EXPECT_EQ(SMailEMLInfo(back->Recipients(mrtTo)->GetRecipient(1)->Name()), "Mal Content-Type: text/html");
}

TEST(MailEMLInfo, AttachedMessagesNestToABound)
{
    auto inner = Letter();
    inner->SubjectText = QStringLiteral("Inner");
    // The attachment has no bytes of its own; what is written comes from Inner. As the part is
    // then a mail, "Forwarded.msg" is renamed to "Forwarded.eml".
    auto carrier = std::make_shared<TAttach>(QStringLiteral("Forwarded.msg"), QByteArray());
    carrier->Inner = inner;
    auto calendar = std::make_shared<TAttach>(QStringLiteral("invite.ics"), QByteArray("BEGIN:VCALENDAR"),
                                              QStringLiteral("text/calendar"));
    // An inner message of this kind is not nested: the calendar keeps its type, name and bytes.
    calendar->Inner = std::make_shared<TFake>();
    auto m = Letter();
    m->Files->Items = {carrier, calendar};
    const QString eml = Eml(m);
    EXPECT_TRUE(eml.contains(QLatin1String("Content-Type: message/rfc822; name=Forwarded.eml"))) << SMailEMLInfo(eml);
    EXPECT_TRUE(eml.contains(QLatin1String("filename=Forwarded.eml")));
    EXPECT_TRUE(eml.contains(QLatin1String("Subject: Inner")));
    EXPECT_TRUE(eml.contains(QLatin1String("Content-Type: text/calendar; name=invite.ics")));
    EXPECT_TRUE(eml.contains(QLatin1String("BEGIN:VCALENDAR")));

    // A message that holds itself is written to the depth bound, not forever.
    auto loop = Letter();
    auto self = std::make_shared<TAttach>(QStringLiteral("self.eml"), QByteArray("raw"), QStringLiteral("message/rfc822"));
    self->Inner = loop;
    loop->Files->Items = {self};
    const QString looped = Eml(loop);
    // An exact count catches both a writer that stops early and one that goes a level too deep.
    EXPECT_EQ(looped.count(QLatin1String("Content-Type: message/rfc822")), TMailInfo::MaxDepth + 1);
    self->Inner.reset(); // break the cycle of the test's own objects
}

namespace {

// A message file written from a fixture, read back by the mail reader.
struct TRoundTrip
{
    std::shared_ptr<TFileMailMsgRequest> Source, Back;
};

QString Normal(QString s)
{
    // Line breaks of both kinds compare equal, and blanks or line ends at the end of a body are
    // ignored; differences inside the text still count.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (s.endsWith(u'\n') || s.endsWith(u' '))
        s.chop(1);
    return s;
}

QByteArray Bytes(const std::shared_ptr<IMailAttach> &a)
{
    const auto dev = a->Content();
    // No content, or content that does not open, gives an empty array.
    if (!dev || (!dev->isOpen() && !dev->open(QIODevice::ReadOnly)))
        return QByteArray();
    // The device may have been read before, by the writer for instance, so reading starts again
    // from the beginning.
    dev->seek(0);
    return dev->readAll();
}

// A header text as the writer keeps it: line breaks are blanks.
std::string OneLine(QString s)
{
    // Each character becomes a blank of its own: "a\r\nb" turns into "a", two blanks and "b".
    // Applied to the source's texts, as the message read back has been through the writer already.
    s.replace(u'\r', u' ').replace(u'\n', u' ');
    return SMailEMLInfo(s);
}

// The recipients of a list as "name <address>"; a name without an address
// cannot be written as an address of RFC 5322 and is left out.
QStringList Addresses(const std::shared_ptr<IMailRecipientList> &list)
{
    QStringList out;
    // A missing list gives no addresses, so it compares equal to an empty one.
    for (int i = 0; list && i < list->Count(); ++i) {
        const auto r = list->GetRecipient(i);
        if (r->EMail().contains(u'@'))
            out << QString::fromStdString(OneLine(r->Name())) + QStringLiteral(" <") + r->EMail() + u'>';
    }
    return out;
}

// The order of the arguments matters: a is the source and b the message read back. Source texts go
// through OneLine, and attached messages are compared by calling this again with a longer path in
// what, so a failure names the message it lies in.
void ExpectSameMessage(IMailMessage &a, IMailMessage &b, const std::string &what, int depth = 0)
{
    EXPECT_EQ(OneLine(a.Subject()), SMailEMLInfo(b.Subject())) << what;
    // A sender without a real address is not compared, for the same reason Addresses leaves such
    // recipients out.
    if (a.Sender()->EMail().contains(u'@')) {
        EXPECT_EQ(SMailEMLInfo(a.Sender()->EMail()), SMailEMLInfo(b.Sender()->EMail())) << what;
        EXPECT_EQ(OneLine(a.Sender()->Name()), SMailEMLInfo(b.Sender()->Name())) << what;
    }
    for (TMailRecipientType t : {mrtTo, mrtCC, mrtBCC})
        EXPECT_EQ(Addresses(a.Recipients(t)), Addresses(b.Recipients(t))) << what << " list " << t;
    // Dates count in days, so 1/86400 allows one second, the finest step a Date header can hold.
    EXPECT_NEAR(a.Date(mdClientSubmit), b.Date(mdClientSubmit), 1.0 / 86400) << what;
    EXPECT_EQ(SMailEMLInfo(Normal(a.Body(mbtHTML))), SMailEMLInfo(Normal(b.Body(mbtHTML)))) << what;
    // The text is left out for a source with HTML alone, since the writer may have put its notice
    // in the place of the missing text.
    if (!a.Body(mbtText).isEmpty() || a.Body(mbtHTML).isEmpty()) {
        EXPECT_EQ(SMailEMLInfo(Normal(a.Body(mbtText))), SMailEMLInfo(Normal(b.Body(mbtText)))) << what;
    }
    const auto aa = a.Attaches(), ab = b.Attaches();
    // A different count ends this function before the loop asks b for attachments it may not have.
    // The calling test goes on, as ASSERT leaves just the function it stands in.
    ASSERT_EQ(aa->Count(), ab->Count()) << what;
    for (int i = 0; i < aa->Count(); ++i) {
        const auto x = aa->GetAttach(i), y = ab->GetAttach(i);
        const auto xm = x->AsMailMessage();
        // Real messages are compared as messages down to depth 3; fake ones and deeper ones are
        // compared by name and bytes like other files.
        if (xm && !Supports<IFakeMailMessage>(xm) && depth < 3) {
            // The last extension is replaced: "item.msg" is expected as "item.eml".
            EXPECT_EQ(SMailEMLInfo(QFileInfo(x->FileName()).completeBaseName() + QStringLiteral(".eml")), SMailEMLInfo(y->FileName())) << what;
            const auto ym = y->AsMailMessage();
            ASSERT_TRUE(ym) << what;
            ExpectSameMessage(*xm, *ym, what + " / " + SMailEMLInfo(x->FileName()), depth + 1);
        } else {
            EXPECT_EQ(SMailEMLInfo(x->FileName()), SMailEMLInfo(y->FileName())) << what;
            EXPECT_EQ(Bytes(x), Bytes(y)) << what << " " << SMailEMLInfo(x->FileName());
        }
    }
}

QByteArray MsgFixture()
{
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QString::fromUtf8("Grüße, Team"));
    msg->SetString(0x0042001F, QStringLiteral("Doe, John"));
    msg->SetString(0x5D01001F, QStringLiteral("john@example.org"));
    msg->SetString(0x1000001F, QStringLiteral("plain body\r\nsecond line"));
    msg->SetString(0x007D001F, QStringLiteral("Received: by x\r\nX-Custom: yes\r\n"));
    // A day number with the time as its fraction: .25 is six in the morning.
    msg->SetDate(0x00390040, 45000.25);
    AddRecipient(*msg, QStringLiteral("Carl"), QStringLiteral("SMTP"), QStringLiteral("carl@example.org"));
    // The explicit length, 9 characters and 3 control bytes, keeps the data from ending at its
    // zero byte.
    AddAttachment(*msg, QStringLiteral("report 1.pdf"), QByteArray("%PDF data\0\1\2", 12));
    // An attached message gives ExpectSameMessage a level to descend into.
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("Inner subject"));
    inner->SetString(0x1000001F, QStringLiteral("inner body"));
    AddEmbedded(*msg, QStringLiteral("Inner subject"), inner);
    return Write(*msg);
}

QByteArray TnefFixture()
{
    using W = TTnefTestWriter;
    W w;
    // The date goes in as an attribute of the message, while the sender, topic and body are
    // written as properties in the block after it.
    w.Attribute(1, W::attDateSent, W::LegacyDate(QDateTime(QDate(2021, 6, 1), QTime(10, 30), QTimeZone::utc())));
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "The topic"),
               W::Unicode(0x0042001F, QString("Smith, John") + QChar(0)), W::Str8(0x0064001E, "SMTP"),
               W::Str8(0x0065001E, "john@example.org"), W::Unicode(0x1000001F, QString::fromUtf8("Body text é"))});
    w.Attachment({W::Str8(0x3707001E, "notes.txt")}, "attached data");
    return w.Data();
}

} // namespace

TEST(MailEMLInfo, RoundTripsThroughTheReader)
{
    InitializeMailModules();
    QTemporaryDir dir;
    QStringList sources;
    // The folder is listed at run time, so a fixture added there with one of these extensions
    // joins the round trip without a change here.
    for (const QFileInfo &f : QDir(FixturePath(QStringLiteral("mail"))).entryInfoList({"*.eml", "*.emlx", "*.vcf"}, QDir::Files))
        sources << f.absoluteFilePath();
    sources << WriteTestFile(dir.filePath(QStringLiteral("item.msg")), MsgFixture());
    sources << WriteTestFile(dir.filePath(QStringLiteral("winmail.dat")), TnefFixture());
    int n = 0;
    for (const QString &path : sources) {
        const std::string what = SMailEMLInfo(QFileInfo(path).fileName());
        auto source = TFileMailMsgRequest::Create(path, true);
        auto msg = source->OpenMessage();
        ASSERT_TRUE(msg) << what;
        const QByteArray eml = TMailInfo(source, ShownInline).ToBytes();
        // The running number keeps one source's output from overwriting another's.
        const QString out = WriteTestFile(dir.filePath(QStringLiteral("out%1.eml").arg(n++)), eml);
        auto back = TFileMailMsgRequest::Create(out, true);
        ASSERT_TRUE(back->OpenMessage()) << what;
        ExpectSameMessage(*source, *back, what);
        // Guards the comparison itself: for the generated items, a reader that found no sender or
        // attachments would otherwise compare nothing with nothing and pass.
        if (path.endsWith(QLatin1String(".msg")) || path.endsWith(QLatin1String(".dat"))) {
            EXPECT_TRUE(source->Sender()->EMail().contains(u'@')) << what;
            EXPECT_GT(source->Attaches()->Count(), 0) << what;
        }
    }
}

TEST(MailEMLInfo, HostileFixtureComesOutInert)
{
    InitializeMailModules();
    auto source = TFileMailMsgRequest::Create(FixturePath(QStringLiteral("mail/hostile.eml")), true);
    ASSERT_TRUE(source->OpenMessage());
    // A precondition: the reader has to hand over the name with its line break, or the checks
    // below would hold without the writer doing anything.
    ASSERT_TRUE(source->Sender()->Name().contains(QLatin1String("\r\nBcc")));
    const QString eml = QString::fromUtf8(TMailInfo(source, ShownInline).ToBytes());
    // Not unfolded, so the loop sees the lines as written.
    const QString h = eml.section(QStringLiteral("\r\n\r\n"), 0, 0);
    // The names and the subject keep what they hold inside their lines: no
    // header of their own (the message's one Content-Type is its HTML
    // body's).
    int contentTypes = 0;
    for (const QString &line : h.split(QStringLiteral("\r\n"))) {
        EXPECT_FALSE(line.startsWith(QLatin1String("Bcc"), Qt::CaseInsensitive)) << SMailEMLInfo(h);
        // Counted by line start, so a Content-Type held inside a name or the subject does not add
        // to the one expected.
        contentTypes += line.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive) ? 1 : 0;
    }
    EXPECT_EQ(contentTypes, 1) << SMailEMLInfo(h);
    EXPECT_TRUE(h.contains(QLatin1String("Message-ID: <hostile@example.org>"), Qt::CaseInsensitive)) << SMailEMLInfo(h);
}
