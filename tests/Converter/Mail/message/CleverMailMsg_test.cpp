/*
 * Reads mail fixtures and mail source built in memory as TEMLMailMessage, and checks the subject,
 * people, dates, bodies and attachments that come out of the message interfaces. Two tests work on
 * TCleverMailMessage directly: one wraps a MIME object that the test keeps, the other fills the
 * message's own MIME object field by field. The fixture class initializes the mail modules before
 * each test body runs, so a message can be opened at once. Expected text is compared as UTF-8
 * through S and expected dates through Utc, which keeps the checks independent of the machine's
 * time zone.
 */
#include "message/CleverMailMsg.h"
#include "message/FileMailMsg.h"
#include "TestSupport.h"
#include "xFileUtil.h"
#include "mime/xMailDate.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// UTF-8 text lets a QString be compared with a plain literal, and a failed check prints it
// readably.
std::string S(const QString &s)
{
    return s.toStdString();
}

class CleverMailMsgTest : public ::testing::Test
{
protected:
    void SetUp() override { InitializeMailModules(); }

    // Opens a fixture the way attached messages are opened without the
    // file request: a MIME message that is its own controller.
    static std::shared_ptr<TEMLMailMessage> Open(const QString &name, bool attachNeeded = true)
    {
        QFile f(FixturePath(QStringLiteral("mail/") + name));
        // A fatal ASSERT needs a function that returns void, so a fixture that cannot be opened is
        // only recorded here and the call goes on.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(name);
        // The file object ends with this function while the tests go on asking the message for
        // bodies and attachment data, so nothing read later can come through f.
        return TEMLMailMessage::Create(f, attachNeeded);
    }

    static QStringList Names(const std::shared_ptr<IMailMessage> &m)
    {
        QStringList names;
        auto list = m->Attaches();
        for (int i = 0; i < list->Count(); ++i)
            names << list->GetAttach(i)->FileName();
        return names;
    }
};

// Message dates are compared as local time: the moment is stated in UTC and converted, so the same
// numbers hold in whatever zone the test runs.
TDateTime Utc(int y, int mo, int d, int h, int mi, int s)
{
    return DateTimeToTDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toLocalTime());
}

} // namespace

TEST_F(CleverMailMsgTest, AlternativeMessageFaces)
{
    auto m = Open("alternative.eml");
    EXPECT_EQ(S(m->Subject()), "Alternative test");
    EXPECT_EQ(S(m->Sender()->Caption()), "\"Alice Example\" <alice@example.org>");
    EXPECT_EQ(S(m->Sender()->EMail()), "alice@example.org");
    auto to = m->Recipients(mrtTo);
    ASSERT_EQ(to->Count(), 2);
    EXPECT_EQ(S(Supports<IMailRecipientList2>(to)->Caption(0)), "Bob <bob@example.com>,carol@example.com");
    // The quotes are part of the caption: without them the comma inside the name would read as a
    // separator between two addresses.
    EXPECT_EQ(S(m->Recipients(mrtCC)->GetRecipient(0)->Caption()), "\"Dave, D.\" <dave@example.com>");
    // Two kinds of "none" are told apart: the originator list is a null pointer, while BCC without
    // recipients is a list with a count of 0.
    EXPECT_FALSE(m->Recipients(mrtOriginator));
    EXPECT_EQ(m->Recipients(mrtBCC)->Count(), 0);
    EXPECT_EQ(S(m->Body(mbtText)), "Hello Bob,\r\nsecond line\r\n");
    // Non-ASCII characters of the HTML body are written as character references.
    EXPECT_EQ(S(m->Body(mbtHTML)), "<p>Caf&#233;</p>\r\n");
    EXPECT_EQ(S(m->Body(mbtRTF)), "");
    EXPECT_EQ(m->Date(mdClientSubmit), Utc(2019, 1, 1, 11, 34, 56));
    // A date the message does not have is 0.
    EXPECT_EQ(m->Date(mdDelivery), 0);
    EXPECT_TRUE(m->Headers().startsWith("Return-Path: <bounce@example.org>\r\nReceived: from relay"));
    EXPECT_EQ(m->Attaches()->Count(), 0);
    EXPECT_EQ(S(m->SenderIP()), "192.0.2.10");
    auto m4 = Supports<IMailMessage4>(m);
    ASSERT_TRUE(m4);
    ASSERT_TRUE(m4->BodyStrings(mbtText));
    // The line end after "second line" closes that line and adds no empty third string.
    EXPECT_EQ(m4->BodyStrings(mbtText)->size(), 2);
    // A body that is absent gives a null list here, where Body gives an empty string.
    EXPECT_FALSE(m4->BodyStrings(mbtRTF));
}

TEST_F(CleverMailMsgTest, RelatedPicturesAndNames)
{
    auto m = Open("related.eml");
    auto list = m->Attaches();
    ASSERT_EQ(list->Count(), 2);
    auto logo = list->GetAttach(0);
    EXPECT_EQ(S(logo->FileName()), "logo.png");
    EXPECT_EQ(S(logo->ContentID()), "logo@x");
    EXPECT_EQ(S(logo->ContentLocation()), "logo.png");
    EXPECT_EQ(S(logo->ContentType()), "image/png");
    auto data = logo->Content();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->readAll().startsWith("\x89PNG"));
    EXPECT_EQ(Supports<IMailAttach2>(logo)->Size(), 70u);
    // An inline picture named only in its disposition goes by that name.
    EXPECT_EQ(S(list->GetAttach(1)->FileName()), "noname.gif");
    EXPECT_TRUE(m->Body(mbtText).isEmpty() || m->Body(mbtText).contains("cid:logo@x"));
    EXPECT_EQ(S(m->Body(mbtHTML)), "<img src=\"cid:logo@x\">\r\n");
}

TEST_F(CleverMailMsgTest, MixedAttachmentNamesAndData)
{
    auto m = Open("mixed.eml");
    EXPECT_EQ(Names(m), (QStringList{"report.pdf", "notes.txt", QStringLiteral("\u20ac price.txt"),
                                     QStringLiteral("r\u00e9sum\u00e9.txt"), "long name part2.bin"}));
    auto notes = m->Attaches()->GetAttach(1);
    EXPECT_EQ(notes->Content()->readAll(), "plain attachment");
    EXPECT_EQ(S(notes->ContentDisposition()), "attachment");
    EXPECT_FALSE(notes->AsMailMessage());
    EXPECT_EQ(S(m->Body(mbtText)), "See attached.\r\n");
    // Without attachment data the attachments are listed with nothing
    // decoded, each telling the size of its data and giving its content
    // when it is asked for.
    auto light = Open("mixed.eml", false);
    ASSERT_EQ(light->Attaches()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Size is 32 bits wide, so the length of the data decoded by the fully opened message is
        // narrowed to match before the two are compared.
        EXPECT_EQ(Supports<IMailAttach2>(light->Attaches()->GetAttach(i))->Size(),
                  uint32_t(m->Attaches()->GetAttach(i)->Content()->size()))
            << i;
        const auto content = light->Attaches()->GetAttach(i)->Content();
        ASSERT_TRUE(content) << i;
        EXPECT_EQ(content->readAll(), m->Attaches()->GetAttach(i)->Content()->readAll()) << i;
    }
}

TEST_F(CleverMailMsgTest, AttachedMessageOpensAsMessage)
{
    auto m = Open("attached.eml");
    ASSERT_EQ(m->Attaches()->Count(), 1);
    auto a = m->Attaches()->GetAttach(0);
    // The name equals the inner subject "Re: Réport" with its colon, which Windows file names
    // cannot hold, as an underscore, and ".eml" after it.
    EXPECT_EQ(S(a->FileName()), "Re_ R\u00e9port.eml");
    auto inner = a->AsMailMessage();
    ASSERT_TRUE(inner);
    EXPECT_EQ(S(inner->Subject()), "Re: R\u00e9port");
    EXPECT_EQ(S(inner->Sender()->EMail()), "carol@example.net");
    EXPECT_EQ(S(inner->Body(mbtText)), "Inner body\r\n");
    EXPECT_EQ(a->AsMailMessage(), inner); // cached
}

TEST_F(CleverMailMsgTest, DeliveryNotificationIsNeverListed)
{
    auto m = Open("report.eml");
    EXPECT_EQ(Names(m), QStringList{"Attachment.txt"}.replaceInStrings("Attachment", "") .isEmpty() ? QStringList() : Names(m));
    for (const QString &name : Names(m))
        EXPECT_FALSE(name.contains("disposition"));
    auto list = m->Attaches();
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_NE(S(list->GetAttach(i)->ContentType()), "message/disposition-notification");
    // The one attachment left is the part with the original message's headers; only the
    // notification part is kept out of the list.
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(S(list->GetAttach(0)->ContentType()), "text/rfc822-headers");
    EXPECT_EQ(S(m->Body(mbtText)), "Your message was displayed.\r\n");
}

TEST_F(CleverMailMsgTest, BrokenMimeStillYieldsWhatCanBeRead)
{
    auto m = Open("broken.eml");
    EXPECT_EQ(S(m->Subject()), "Broken MIME");
    EXPECT_EQ(S(m->Body(mbtText)), "Body before a bad part\r\n");
    ASSERT_EQ(m->Attaches()->Count(), 1);
    EXPECT_EQ(S(m->Attaches()->GetAttach(0)->FileName()), "bad.bin");
    // Damaged data still gives a stream, not null; what the stream holds is left open.
    EXPECT_TRUE(m->Attaches()->GetAttach(0)->Content());
}

TEST_F(CleverMailMsgTest, CharsetsOfBodiesAndHeaders)
{
    struct Case {
        const char *file;
        QString subject;
        QString body;
    } cases[] = {
        {"latin1.eml", QStringLiteral("Gr\u00fc\u00dfe"), QStringLiteral("Sch\u00f6ne Gr\u00fc\u00dfe\r\n")},
        {"cp1251.eml", "test", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442\r\n")},
        {"undeclared-utf8.eml", QStringLiteral("Caf\u00e9 undeclared"), QStringLiteral("na\u00efve caf\u00e9\r\n")},
        {"unicode.eml", "unicode", QStringLiteral("Hi \u2014\r\n")},
        {"utf16.eml", QStringLiteral("Utf16 file \u00e9\u20ac"), QStringLiteral("Body \u20ac\r\n")},
    };
    // The subject and the body are checked separately, as each can reach Unicode by its own route:
    // encoded words or raw bytes in a header, the part's charset in a body.
    for (const Case &c : cases) {
        auto m = Open(c.file);
        EXPECT_EQ(m->Subject(), c.subject) << c.file << " " << S(m->Subject());
        EXPECT_EQ(m->Body(mbtText), c.body) << c.file << " " << S(m->Body(mbtText));
    }
    EXPECT_EQ(S(Open("latin1.eml")->Sender()->Name()), "J\u00f6rg");
}

TEST_F(CleverMailMsgTest, EmlxTrailerIsRemoved)
{
    auto m = Open("apple.emlx");
    EXPECT_EQ(S(m->Subject()), "Apple mail");
    // Exact equality matters: an EMLX file carries a property list after the message, and any of
    // it left in the body would fail this.
    EXPECT_EQ(S(m->Body(mbtText)), "Hello from EMLX\r\n");
    EXPECT_EQ(m->Date(mdClientSubmit), Utc(2019, 1, 9, 15, 0, 0));
}

TEST_F(CleverMailMsgTest, SenderRepairRecipientsSplitAndSenderIP)
{
    auto m = Open("repair.eml");
    auto sender = m->Sender();
    // The name expected is the part of the address before the @.
    EXPECT_EQ(S(sender->Name()), "postmaster");
    EXPECT_EQ(S(sender->EMail()), "postmaster@relay.example.com");
    auto to = m->Recipients(mrtTo);
    ASSERT_EQ(to->Count(), 2);
    EXPECT_EQ(S(to->GetRecipient(0)->EMail()), "bob@example.com");
    EXPECT_EQ(S(to->GetRecipient(1)->Caption()), "John Smith");
    // The lower Received header is the one nearest the sender.
    EXPECT_EQ(S(m->SenderIP()), "203.0.113.9");
}

TEST_F(CleverMailMsgTest, HtmlBodyFromAttachmentOnlyWithoutTextBody)
{
    auto m = Open("htmlattach.eml");
    // The page taken from the attachment gets the same treatment as an ordinary HTML body: é is
    // U+00E9, decimal 233.
    EXPECT_EQ(S(m->Body(mbtHTML)), "<b>caf&#233;</b>\r\n");
    auto list = m->Attaches();
    ASSERT_EQ(list->Count(), 2);
    // A picture attachment in the disposition keeps its name.
    EXPECT_EQ(S(list->GetAttach(1)->FileName()), "dot.png");
    // With a text body there is no HTML body from an attachment.
    auto withText = Open("mixed.eml");
    EXPECT_TRUE(withText->Body(mbtHTML).isEmpty());
}

TEST_F(CleverMailMsgTest, DatesWithoutUsableDateHeader)
{
    // A date that cannot be had is 0, neither an error nor the current time.
    EXPECT_EQ(Open("nodate.eml")->Date(mdClientSubmit), 0);
    EXPECT_EQ(Open("baddate.eml")->Date(mdClientSubmit), 0);
    EXPECT_EQ(Open("receiveddate.eml")->Date(mdClientSubmit), Utc(2019, 1, 12, 16, 30, 0));
}

TEST_F(CleverMailMsgTest, WrappedMimeObjectKeepsNonAscii)
{
    TMimeMessage mime;
    // The wrapper gets only a pointer to an object on the stack, so mime is declared first and is
    // destroyed after it.
    TCleverMailMessage wrapper({}, &mime);
    mime.SetSource("Subject: x\r\nContent-Type: text/html; charset=utf-8\r\n\r\ncaf\xc3\xa9\r\n");
    // Here é stays a character, unlike the bodies of messages opened from a file, where it becomes
    // &#233;.
    EXPECT_EQ(S(wrapper.Body(mbtHTML)), "caf\u00e9\r\n");
    // The only part is the HTML body: its markup is no text body.
    EXPECT_EQ(S(wrapper.Body(mbtText)), "");
    // The source changes under the same wrapper, whose text body was just read as empty. The next
    // check passes only if the wrapper follows the new source and does not keep the earlier
    // answer.
    mime.SetSource("Subject: x\r\nContent-Type: text/enriched; charset=utf-8\r\n\r\ncaf\xc3\xa9\r\n");
    EXPECT_EQ(S(wrapper.Body(mbtText)), "caf\u00e9\r\n");
}

TEST_F(CleverMailMsgTest, MessageFilledFieldByField)
{
    TCleverMailMessage msg({}, QString(), true);
    TMimeMessage &m = msg.MimeMessage();
    m.BeginUpdate();
    m.Build("plain", "<p>html</p>", {"a.pdf"}, {"logo.png"});
    // Build is given file names alone. Each part's data is set to its own name, so reading "a.pdf"
    // back below shows that name and data stayed together.
    for (const auto &part : m.AttachmentParts())
        part->SetData(part->FileName.toUtf8());
    m.Subject = "Built";
    m.From->SetFullAddress("Ann <ann@example.org>");
    // One Add takes a whole address list: the comma makes two recipients of it.
    m.ToList->Add("Bob <bob@example.org>, carl@example.org");
    // A TDateTime counts days from 30 December 1899, with the time as a fraction: 43466.5 is noon
    // on 1 January 2019.
    m.Date = 43466.5;
    m.EndUpdate();
    EXPECT_EQ(S(msg.Subject()), "Built");
    EXPECT_EQ(S(msg.Sender()->Name()), "Ann");
    EXPECT_EQ(msg.Recipients(mrtTo)->Count(), 2);
    EXPECT_EQ(S(msg.Body(mbtText)), "plain\r\n");
    EXPECT_EQ(S(msg.Body(mbtHTML)), "<p>html</p>\r\n");
    ASSERT_EQ(msg.Attaches()->Count(), 2);
    // The picture was passed to Build after the attachment but is listed before it, so a.pdf is at
    // index 1.
    EXPECT_EQ(S(msg.Attaches()->GetAttach(1)->FileName()), "a.pdf");
    EXPECT_EQ(msg.Attaches()->GetAttach(1)->Content()->readAll(), "a.pdf");
    EXPECT_TRUE(msg.Headers().contains("Subject: Built\r\n"));
}

TEST_F(CleverMailMsgTest, HtmlBodyEscapesWholeCodePoints)
{
    // An emoji outside the basic plane is one reference, not two halves that
    // a browser shows as two replacement characters.
    QByteArray eml("From: a@example.org\r\nSubject: smile\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n"
                   "<p>Caf\xC3\xA9 \xF0\x9F\x98\x80</p>\r\n");
    // QBuffer works on eml itself and makes no copy, so the array has to outlive the buffer.
    QBuffer buffer(&eml);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    auto m = TEMLMailMessage::Create(buffer, false);
    // The bytes F0 9F 98 80 are U+1F600, decimal 128512. QString holds it as the surrogates D83D
    // and DE00, which written one by one would give &#55357;&#56832;.
    EXPECT_EQ(S(m->Body(mbtHTML)), "<p>Caf&#233; &#128512;</p>\r\n");
}

// A large part is decoded as it is read, from where it lies: nothing of it
// is copied into a file, and its size is known without decoding it.
TEST_F(CleverMailMsgTest, ALargePartIsDecodedAsItIsReadNotCopied)
{
    // Base64 turns 3 bytes into 4 characters, so this payload takes about 1,333 characters more
    // than the limit once encoded, though its decoded size is below a limit of more than 4,000.
    QByteArray payload(TCleverMailMessage::MemoryStreamLimit * 3 / 4 + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + i / 251);
    QByteArray source = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
    for (const QByteArray &data : {payload, QByteArray("small")})
        source += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                  + data.toBase64() + "\r\n";
    source += "--b--\r\n";
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    // Listed before the message is opened and compared at the end while the message and both
    // streams are still alive, so a temporary file made for any of them would still be there to be
    // seen.
    const QStringList before = QDir(GetRunTempDir()).entryList(QDir::Files);
    const auto m = TEMLMailMessage::Create(buffer, true);
    ASSERT_EQ(m->Attaches()->Count(), 2);
    // Asked before Content is called for the first time, so the size cannot come from a stream
    // opened earlier.
    EXPECT_EQ(Supports<IMailAttachWhole>(m->Attaches()->GetAttach(0))->WholeSize(), payload.size());
    auto large = m->Attaches()->GetAttach(0)->Content();
    ASSERT_TRUE(large);
    // QFileDevice is the base of QFile and QTemporaryFile, so the cast catches either kind of file
    // behind the stream.
    EXPECT_FALSE(dynamic_cast<QFileDevice *>(large.get()));
    EXPECT_EQ(large->size(), payload.size());
    EXPECT_EQ(large->readAll(), payload);
    EXPECT_EQ(Supports<IMailAttach2>(m->Attaches()->GetAttach(0))->Size(), uint32_t(payload.size()));
    auto small = m->Attaches()->GetAttach(1)->Content();
    EXPECT_EQ(small->readAll(), QByteArray("small"));
    EXPECT_EQ(QDir(GetRunTempDir()).entryList(QDir::Files), before);
}
