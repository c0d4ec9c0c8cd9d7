/*
 * Tests the HTML card made from a contact and the frame that shows mails and contacts. The first
 * test hands TContactInfo a contact filled in by hand. The others use the fixture, which writes
 * files to a temporary folder, gives them to a visible frame and, through ShowFile, waits for the
 * body to load. They then compare the frame's state and HTML with the text that the web view
 * really rendered, fetched by script.
 */
#include "frEMLInfo.h"

#include "ContactInfo.h"
#include "FileMailMsg.h"
#include "GuiTestSupport.h"
#include "MailTestMessages.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include "TapeGrid.h"
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace {

// A contact whose fields are set by the test.
class TTestContact : public IContact
{
public:
    // Keyed by TContactField. A field not set here reads as an empty string, which is how the card
    // test leaves out the department and the birthday.
    QHash<int, QVariant> Fields;
    QVariant GetField(TContactField Index) override { return Fields.value(Index, QString()); }
};

class EMLInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Dir.path() + u'/';
        InitializeMailModules();
        Frame = std::make_unique<TEMLInfoFrame>();
        Frame->resize(820, 620);
        Frame->show();
        QCoreApplication::processEvents();
    }
    void ShowFile(const QString &Path)
    {
        // The count is taken before FileChanged, so a load that finishes during the call is
        // noticed too. On a timeout ASSERT_TRUE leaves only this helper; the calling test goes on.
        const int loads = Frame->BodyLoads();
        Frame->FileChanged(Path);
        ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > loads; }, 60000));
    }
    // Lets the web view draw its page before a picture is taken.
    static void Settle(int Ms = 600)
    {
        QElapsedTimer t;
        t.start();
        // The limit lies a second beyond Ms, so the wait ends by its condition and not by the
        // timeout.
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }
    QString BodyText()
    {
        QString text;
        bool done = false;
        // The script's result arrives later through the callback, hence the wait on done.
        // innerText is the text as rendered: markup that was encoded in the HTML comes back here
        // as plain characters.
        Frame->BodyView()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                 QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                                                     text = v.toString();
                                                     done = true;
                                                 });
        WaitUntil([&] { return done; }, 30000);
        return text;
    }

    TGuiTestServices Services;
    QTemporaryDir Dir;
    QString Root;
    // Declared last and so destroyed first, while the services and the folder with the shown files
    // still exist.
    std::unique_ptr<TEMLInfoFrame> Frame;
};

} // namespace

TEST(ContactInfo, CardEncodesFieldsAndKeepsPictureBytes)
{
    TTestContact contact;
    contact.Fields[cfFullName] = QStringLiteral("<b>Eve</b> & Co");
    contact.Fields[cfCompany] = QString();
    contact.Fields[cfJobTitle] = QStringLiteral("Boss");
    contact.Fields[cfEMail] = QStringLiteral("eve@x.org,eve@y.org");
    contact.Fields[cfNotes] = QStringLiteral("<img src=x onerror=alert(1)>\r\nsecond line");
    contact.Fields[cfHomePhone] = QStringLiteral("123");
    contact.Fields[cfHomeAddress] = QStringLiteral("Street 1");
    // The explicit length of 10 is needed because of the zero byte inside: without it the array
    // would stop after eight bytes.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\xff", 10);
    contact.Fields[cfAvatar] = picture;
    TPagePictures images;
    TContactInfo info;
    // Ten macro groups parted by bars, so the index in parts is the position in this template. The
    // field values must hold no bar themselves, or the split would shift.
    const QString tpl = QStringLiteral("[avatar]|[FULL_NAME]|[COMPANY]|[JOB_TITLE][DEPARTMENT]|[EMAIL]|[PHONE:field]|"
                                       "[ADDRESS:label,field]|[NOTES]|[UNKNOWN_MACRO]|[BIRTHDAY]");
    const QStringList parts = info.BuildHTML(contact, images, tpl).split(u'|');
    ASSERT_EQ(parts.size(), 10);
    EXPECT_EQ(parts[0], "avatar");
    EXPECT_EQ(parts[1], "&lt;b&gt;Eve&lt;/b&gt; &amp; Co");
    EXPECT_EQ(parts[2], "&nbsp;");
    EXPECT_EQ(parts[3], "Boss&nbsp;"); // no ", " without a department
    // The comma between the addresses turns into a line break, and each @ and dot into a numeric
    // entity.
    EXPECT_EQ(parts[4], "eve&#64;x&#46;org<br>eve&#64;y&#46;org");
    EXPECT_EQ(parts[5], "<div class=\"field\">Home: 123</div>");
    EXPECT_EQ(parts[6], "<div class=\"label\">Home</div><div class=\"field\">Street 1</div>");
    EXPECT_FALSE(parts[7].contains("<img"));
    EXPECT_TRUE(parts[7].contains("<br>second line<br>"));
    EXPECT_EQ(parts[8], "");
    EXPECT_EQ(images.value("avatar").Data, picture);

    // Without a picture: the built-in one, replacing the previous card's.
    contact.Fields.remove(cfAvatar);
    // The same picture map is passed again: the entry keeps its key, so the size stays 1 while the
    // data changes.
    info.BuildHTML(contact, images, tpl);
    EXPECT_EQ(images.size(), 1);
    EXPECT_TRUE(images.value("avatar").Data.startsWith("<svg"));
}

TEST_F(EMLInfoTest, VCardWithMarkupShowsAsCard)
{
    const QString path = WriteTestFile(Root + "eve.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:<b>Eve</b> Evans\r\n"
                                                         "N:Evans;Eve;;;\r\nORG:<i>Acme</i>\r\nTITLE:Boss\r\n"
                                                         "EMAIL;TYPE=INTERNET:eve@example.org\r\n"
                                                         "TEL;TYPE=CELL:+1 555 0100\r\n"
                                                         "NOTE:<script>document.title='ran'</script>note\r\nEND:VCARD\r\n");
    ShowFile(path);
    EXPECT_TRUE(Frame->ContactMode());
    EXPECT_FALSE(Frame->HeaderView()->isVisible());
    EXPECT_FALSE(Frame->PageStrip()->isVisible());
    EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgHTML);
    // The HTML must not hold the name's tags as tags, while the rendered text below must show them
    // as characters. Both together prove that the value was encoded and not dropped.
    EXPECT_FALSE(Frame->BodyHtmlShown().contains("<b>Eve"));
    EXPECT_FALSE(Frame->BodyHtmlShown().contains("<script"));
    const QString text = BodyText();
    EXPECT_TRUE(text.contains("<b>Eve</b> Evans")) << text.toStdString();
    EXPECT_TRUE(text.contains("Mobile: +1 555 0100"));
    // Had the note's script run, it would have set the title to "ran".
    EXPECT_FALSE(Frame->BodyView()->page()->title().contains("ran"));
    // The built-in picture stands in for the contact's own.
    ASSERT_TRUE(WaitUntil([&] {
        // An image that has not loaded yet has a natural width of 0, so each round of the outer
        // wait asks the page again. The flag and the width are fresh for every round.
        bool done = false;
        int width = 0;
        Frame->BodyView()->page()->runJavaScript(QStringLiteral("document.images[0].naturalWidth"),
                                                 QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                                                     width = v.toInt();
                                                     done = true;
                                                 });
        WaitUntil([&] { return done; }, 10000);
        return width > 0;
    }, 20000));
    Settle();
    Snapshot(Frame.get(), "contact");
}

TEST_F(EMLInfoTest, OutlookItemWithRtfBodyAndAttachmentsOnDemand)
{
    ShowFile(WriteTestFile(Root + "rich.msg", RtfOnlyMsg(QStringLiteral("Rich subject"), "Some {\\b bold} words")));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_TRUE(Frame->HeaderHtml().contains("Rich subject"));
    // The text may stand in the web view or in the plain text view; joining both keeps the check
    // independent of which one the frame picked.
    const QString shown = BodyText() + Frame->BodyTextView()->toPlainText();
    EXPECT_TRUE(shown.contains("bold")) << shown.toStdString();
    Settle();
    Snapshot(Frame.get(), "rtf-msg");

    // Opened without attachment data; the first attachment asked for
    // reopens it once.
    ShowFile(WriteTestFile(Root + "parts.eml", HtmlMailWithParts()));
    EXPECT_FALSE(Supports<IFileMailMsg>(Frame->Message())->AttachesLoaded());
    Frame->SelectAttachment(1);
    Frame->SelectAttachment(2);
    // Two attachments were selected but one reload is counted, since the first selection already
    // brought the data in.
    EXPECT_EQ(Frame->AttachmentReloads(), 1);
    EXPECT_TRUE(Supports<IFileMailMsg>(Frame->Message())->AttachesLoaded());
}

TEST_F(EMLInfoTest, UnreadableFilesFoldersAndDrops)
{
    // Eight escaped bytes, the seven letters and the literal's closing zero make up the 16.
    ShowFile(WriteTestFile(Root + "bad.msg", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1garbage", 16)));
    EXPECT_TRUE(Frame->NoMail());
    // Called directly and not through ShowFile, which would wait for a body load and fail if a
    // folder caused none.
    Frame->FileChanged(Dir.path());
    EXPECT_TRUE(Frame->NoMail());

    const QString mail = WriteTestFile(Root + "drop.eml", MimeMail("From: d@example.org\r\nSubject: Dropped", "x\r\n"));
    QDir().mkpath(Root + "folder");
    // The folder comes first in the list, so the drop succeeds only if it is passed over in favour
    // of the mail. A folder alone is refused.
    EXPECT_TRUE(Frame->DropFiles({Root + "folder", mail}));
    EXPECT_TRUE(Frame->HeaderHtml().contains("Dropped"));
    EXPECT_FALSE(Frame->DropFiles({Root + "folder"}));
}
