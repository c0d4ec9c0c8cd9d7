#include "preview/frEMLInfo.h"
#include "OutsideTools.h"

#include "preview/ContactInfo.h"
#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "GuiTestSupport.h"
#include "preview/MailTestMessages.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "preview/frImageInfo.h"
#include "preview/frMailAttachment.h"
#include "xFileUtil.h"
#include "FileList.h"
#include "preview/MailWebView.h"
#include "PIDLAPI.h"
#include "ZipTestWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QPlainTextEdit>
#include "preview/TapeGrid.h"
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace {

// A contact whose fields are set by the test.
class TTestContact : public IContact
{
public:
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
        const int loads = Frame->BodyLoads();
        Frame->FileChanged(Path);
        ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > loads; }, 60000));
    }
    // Lets the web view draw its page before a picture is taken.
    static void Settle(int Ms = 600)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }
    // The header block as text, its entities decoded.
    QString HeaderText() const { return QTextDocumentFragment::fromHtml(Frame->HeaderHtml()).toPlainText(); }
    QString BodyText()
    {
        QString text;
        bool done = false;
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
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\xff", 10);
    contact.Fields[cfAvatar] = picture;
    TPagePictures images;
    TContactInfo info;
    const QString tpl = QStringLiteral("[avatar]|[FULL_NAME]|[COMPANY]|[JOB_TITLE][DEPARTMENT]|[EMAIL]|[PHONE:field]|"
                                       "[ADDRESS:label,field]|[NOTES]|[UNKNOWN_MACRO]|[BIRTHDAY]");
    const QStringList parts = info.BuildHTML(contact, images, tpl).split(u'|');
    ASSERT_EQ(parts.size(), 10);
    EXPECT_EQ(parts[0], "avatar");
    EXPECT_EQ(parts[1], "&lt;b&gt;Eve&lt;/b&gt; &amp; Co");
    EXPECT_EQ(parts[2], "&nbsp;");
    EXPECT_EQ(parts[3], "Boss&nbsp;"); // no ", " without a department
    EXPECT_EQ(parts[4], "eve&#64;x&#46;org<br>eve&#64;y&#46;org");
    EXPECT_EQ(parts[5], "<div class=\"field\">Home: 123</div>");
    EXPECT_EQ(parts[6], "<div class=\"label\">Home</div><div class=\"field\">Street 1</div>");
    EXPECT_FALSE(parts[7].contains("<img"));
    EXPECT_TRUE(parts[7].contains("<br>second line<br>"));
    EXPECT_EQ(parts[8], "");
    EXPECT_EQ(images.value("avatar").Data, picture);

    // Without a picture: the built-in one, replacing the previous card's.
    contact.Fields.remove(cfAvatar);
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
    EXPECT_FALSE(Frame->BodyHtmlShown().contains("<b>Eve"));
    EXPECT_FALSE(Frame->BodyHtmlShown().contains("<script"));
    const QString text = BodyText();
    EXPECT_TRUE(text.contains("<b>Eve</b> Evans")) << text.toStdString();
    EXPECT_TRUE(text.contains("Mobile: +1 555 0100"));
    EXPECT_FALSE(Frame->BodyView()->page()->title().contains("ran"));
    // The built-in picture stands in for the contact's own.
    ASSERT_TRUE(WaitUntil([&] {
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

// A card in a preview of 290 pixels fits it: the name and a long address
// go on to further lines, whole, nothing runs past the pane's edge.
TEST_F(EMLInfoTest, ACardFitsANarrowPreview)
{
    Frame->resize(290, 600);
    const QString path = WriteTestFile(Root + "marta.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Marta Kowalska-Wiśniewska\r\n"
                                                           "N:Kowalska-Wiśniewska;Marta;;;\r\nORG:Acme Engineering\r\n"
                                                           "EMAIL;TYPE=INTERNET:marta.kowalska-wisniewska@acme.example.org\r\n"
                                                           "END:VCARD\r\n");
    ShowFile(path);
    ASSERT_TRUE(Frame->ContactMode());
    // Every field's box lies inside the page's width, and shows its text
    // whole (no text runs past its box).
    const QString probe = QStringLiteral(
        "(function(){var w=document.documentElement.clientWidth;var bad=[];"
        "if(document.documentElement.scrollWidth>w)bad.push('page '+document.documentElement.scrollWidth+'>'+w);"
        "document.querySelectorAll('.field').forEach(function(f){var r=f.getBoundingClientRect();"
        "if(r.right>w+0.5||f.scrollWidth>f.clientWidth+1)bad.push(f.textContent+' '+r.right+'>'+w);});"
        "return document.querySelectorAll('.field').length>0?bad.join(';'):'none';})()");
    QString bad = QStringLiteral("none");
    EXPECT_TRUE(WaitUntil([&] {
        bool done = false;
        Frame->BodyView()->page()->runJavaScript(probe, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            bad = v.toString();
            done = true;
        });
        WaitUntil([&] { return done; }, 10000);
        return bad.isEmpty();
    }, 20000)) << bad.toStdString();
    Settle();
    Snapshot(Frame.get(), "contact-narrow");
}

TEST_F(EMLInfoTest, OutlookItemWithRtfBodyAndAttachmentsOnDemand)
{
    ShowFile(WriteTestFile(Root + "rich.msg", RtfOnlyMsg(QStringLiteral("Rich subject"), "Some {\\b bold} words")));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_TRUE(Frame->HeaderHtml().contains("Rich subject"));
    const QString shown = BodyText() + Frame->BodyTextView()->toPlainText();
    EXPECT_TRUE(shown.contains("bold")) << shown.toStdString();
    Settle();
    Snapshot(Frame.get(), "rtf-msg");

    // A MIME file is shown without attachment data: its parts give their
    // content when asked, from the file, and the message is not opened
    // again for it.
    ShowFile(WriteTestFile(Root + "parts.eml", HtmlMailWithParts()));
    EXPECT_TRUE(Supports<IFileMailMsg>(Frame->Message())->AttachesLoaded());
    const auto opened = Frame->Message();
    Frame->SelectAttachment(1);
    Frame->SelectAttachment(2);
    EXPECT_EQ(Frame->Message(), opened);
    const auto attaches = Frame->Message()->Attaches();
    for (int i = 0; i < attaches->Count(); ++i) {
        const auto content = attaches->GetAttach(i)->Content();
        ASSERT_TRUE(content) << i;
        EXPECT_EQ(content->size(), Supports<IMailAttachWhole>(attaches->GetAttach(i))->WholeSize()) << i;
    }
}

// Frames made while the program holds the HTML views back (until its
// window's first paint): each shows the last thing it was asked for once
// the views come, and a frame gone meanwhile is left alone.
TEST(EMLInfoHeldViews, TheLastRequestShowsWhenTheViewsComeAndAGoneFrameIsSkipped)
{
    TGuiTestServices services;
    InitializeMailModules();
    QTemporaryDir dir;
    const QString first = WriteTestFile(dir.path() + "/first.eml", MimeMail("From: a@example.org\r\nSubject: First one", "x\r\n"));
    const QString second = WriteTestFile(dir.path() + "/second.msg", RtfOnlyMsg(QStringLiteral("Second one"), "Body two"));
    HoldWebViews();
    auto release = qScopeGuard([] { ReleaseWebViews(); });
    struct TCase
    {
        const char *Name;
        QStringList Files; // handed over while held, in order
        const char *Shown; // in the header once the views exist; empty: the empty page
    };
    const TCase cases[] = {
        {"one file", {first}, "First one"},
        {"the last of two", {first, second}, "Second one"},
        {"a file, then none", {first, QString()}, ""},
        {"nothing", {}, ""},
    };
    std::vector<std::unique_ptr<TEMLInfoFrame>> frames;
    for (const TCase &c : cases) {
        frames.push_back(std::make_unique<TEMLInfoFrame>());
        TEMLInfoFrame *frame = frames.back().get();
        frame->resize(600, 400);
        frame->show();
        for (const QString &file : c.Files)
            frame->FileChanged(file);
        // The frame's own first "empty" state must not replace the file.
        QCoreApplication::processEvents();
        EXPECT_FALSE(frame->HasViews()) << c.Name;
        EXPECT_EQ(frame->FileName(), c.Files.value(c.Files.size() - 1)) << c.Name;
        EXPECT_TRUE(frame->HeaderHtml().isEmpty()) << c.Name;
    }
    // A frame that goes before the views come.
    auto gone = std::make_unique<TEMLInfoFrame>();
    gone->FileChanged(first);
    gone.reset();
    release.dismiss();
    ReleaseWebViews();
    for (size_t i = 0; i < frames.size(); ++i) {
        const TCase &c = cases[i];
        TEMLInfoFrame *frame = frames[i].get();
        ASSERT_TRUE(frame->HasViews()) << c.Name;
        ASSERT_TRUE(WaitUntil([&] { return frame->BodyLoads() > 0; }, 60000)) << c.Name;
        // The view took the placeholder's place: shown when its page is.
        EXPECT_EQ(frame->BodyView()->isVisible(), frame->CurrentPage() == TMailInfoFrame::pgHTML) << c.Name;
        if (*c.Shown) {
            EXPECT_TRUE(frame->HeaderHtml().contains(QLatin1String(c.Shown))) << c.Name;
            EXPECT_FALSE(frame->NoMail()) << c.Name;
        } else {
            EXPECT_TRUE(frame->HeaderHtml().isEmpty()) << c.Name;
            EXPECT_TRUE(frame->BodyHtmlShown().contains(QStringLiteral("No mail to view"))) << c.Name;
        }
    }
    // Made after the hold: views at once.
    TEMLInfoFrame late;
    EXPECT_TRUE(late.HasViews());
}

// The request that waited for the views shows in the turn after they are
// made; a request made in between is the newer one and stays shown.
TEST(EMLInfoHeldViews, ARequestMadeRightAfterTheViewsCameIsNotReplacedByTheOneThatWaited)
{
    TGuiTestServices services;
    InitializeMailModules();
    QTemporaryDir dir;
    const QString first = WriteTestFile(dir.path() + "/first.eml", MimeMail("From: a@example.org\r\nSubject: First one", "x\r\n"));
    const QString second = WriteTestFile(dir.path() + "/second.eml", MimeMail("From: b@example.org\r\nSubject: Second one", "y\r\n"));
    HoldWebViews();
    auto release = qScopeGuard([] { ReleaseWebViews(); });
    TEMLInfoFrame frame;
    frame.resize(600, 400);
    frame.show();
    frame.FileChanged(first);
    release.dismiss();
    ReleaseWebViews();
    ASSERT_TRUE(frame.HasViews());
    // The views are made, the waiting request has not shown yet.
    EXPECT_TRUE(frame.HeaderHtml().isEmpty());
    frame.FileChanged(second);
    ASSERT_TRUE(WaitUntil([&] { return frame.BodyLoads() > 0; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.FileName(), second);
    EXPECT_TRUE(frame.HeaderHtml().contains(QLatin1String("Second one")));
    EXPECT_FALSE(frame.HeaderHtml().contains(QLatin1String("First one")));
}

TEST_F(EMLInfoTest, UnreadableFilesFoldersAndDrops)
{
    ShowFile(WriteTestFile(Root + "bad.msg", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1garbage", 16)));
    EXPECT_TRUE(Frame->NoMail());
    // A damaged file says that it could not be read, and why.
    EXPECT_TRUE(Frame->BodyHtmlShown().contains(QStringLiteral("The file could not be read")));
    EXPECT_TRUE(Frame->BodyHtmlShown().contains(QStringLiteral("The file is cut short"))) << Frame->BodyHtmlShown().toStdString();
    EXPECT_FALSE(Frame->BodyHtmlShown().contains(QStringLiteral("No mail to view")));
    Settle();
    Snapshot(Frame.get(), "unreadable");
    Frame->FileChanged(Dir.path());
    EXPECT_TRUE(Frame->NoMail());
    EXPECT_TRUE(Frame->BodyHtmlShown().contains(QStringLiteral("No mail to view")));

    const QString mail = WriteTestFile(Root + "drop.eml", MimeMail("From: d@example.org\r\nSubject: Dropped", "x\r\n"));
    QDir().mkpath(Root + "folder");
    EXPECT_TRUE(Frame->DropFiles({Root + "folder", mail}));
    EXPECT_TRUE(Frame->HeaderHtml().contains("Dropped"));
    EXPECT_FALSE(Frame->DropFiles({Root + "folder"}));
}

// A file whose name is no UTF-8 previews its own message, and its U+FFFD
// look-alike its own.
TEST_F(EMLInfoTest, NamesThatAreNoUtf8PreviewTheirOwnFile)
{
    const QByteArray raw("caf\xe9.eml");
    const QByteArray lookAlike("caf\xef\xbf\xbd.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(Dir.path(), raw), MimeMail("From: a@example.org\r\nSubject: Latin-1 named", "x\r\n")));
    ASSERT_TRUE(WriteRawFile(RawPath(Dir.path(), lookAlike), MimeMail("From: b@example.org\r\nSubject: Look-alike", "y\r\n")));
    ShowFile(Root + DecodeFileName(raw));
    EXPECT_TRUE(HeaderText().contains("Latin-1 named")) << HeaderText().toStdString();
    ShowFile(Root + DecodeFileName(lookAlike));
    EXPECT_TRUE(HeaderText().contains("Look-alike")) << HeaderText().toStdString();
    ShowFile(Root + DecodeFileName(raw));
    EXPECT_TRUE(HeaderText().contains("Latin-1 named")) << HeaderText().toStdString();
    Frame->FileChanged(QString());
    RemoveRawTree(RawPath(Dir.path(), raw));
}

namespace {

// A GIF as other programs write one: a global palette and LZW data whose
// codes stay 9 bits wide (a clear code every 254 pixels).
QByteArray MakeGif(int Width, int Height)
{
    QByteArray gif = "GIF89a";
    auto u16 = [&](int v) {
        gif.append(char(v & 0xFF));
        gif.append(char(v >> 8));
    };
    u16(Width);
    u16(Height);
    gif.append(char(0xF7)); // global palette of 256 colours
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 256; ++i) {
        gif.append(char(i));
        gif.append(char(255 - i));
        gif.append(char((i * 7) & 0xFF));
    }
    gif.append(',');
    u16(0);
    u16(0);
    u16(Width);
    u16(Height);
    gif.append('\0');
    gif.append(char(8)); // minimum code size
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int run = 0;
    put(256);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            put(((x / 8) + (y / 8) * 8) & 0xFF);
            if (++run == 254) {
                put(256);
                run = 0;
            }
        }
    put(257);
    if (count > 0)
        data.append(char(bits & 0xFF));
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

// An encrypted payload made with the openssl command and a throw-away key.
QByteArray EncryptWithThrowAwayKey(const QString &Folder, const QByteArray &Content)
{
    auto run = [](const QStringList &Args) {
        if (const QString missing = MissingTool(QStringLiteral("openssl")); !missing.isEmpty()) {
            ADD_FAILURE() << missing.toStdString();
            return false;
        }
        QProcess p;
        p.start(QStringLiteral("openssl"), Args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString key = Folder + QStringLiteral("/key.pem"), cert = Folder + QStringLiteral("/cert.pem");
    const QString in = Folder + QStringLiteral("/in.txt"), out = Folder + QStringLiteral("/out.bin");
    WriteTestFile(in, Content);
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=Throw-away",
              "-days", "1"})
        || !run({"cms", "-encrypt", "-aes256", "-outform", "DER", "-in", in, "-out", out, cert}))
        return {};
    return LoadFileToBytes(out);
}

} // namespace

// Messages that used to show nothing or raw text: an encrypted message (its
// envelope, the line that it is encrypted, its payload as an attachment that
// can be saved), a calendar file (its event as a message) and a GIF
// attachment (in the picture preview).
TEST_F(EMLInfoTest, EncryptedCalendarAndGifPreviews)
{
    const QByteArray encrypted = EncryptWithThrowAwayKey(Dir.path(), "Content-Type: text/plain\r\n\r\nsecret\r\n");
    ASSERT_FALSE(encrypted.isEmpty());
    ShowFile(WriteTestFile(Root + "sealed.eml",
                           "From: \"Berg, Anna\" <anna@example.org>\r\nTo: \"Lee, Bob\" <bob@example.org>\r\n"
                           "Subject: Sealed offer\r\nDate: Tue, 3 Mar 2026 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
                           "Content-Disposition: attachment; filename=smime.p7m\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + encrypted.toBase64() + "\r\n"));
    EXPECT_FALSE(Frame->NoMail());
    const QString sealed = HeaderText();
    EXPECT_TRUE(sealed.contains("Sealed offer")) << sealed.toStdString();
    EXPECT_TRUE(sealed.contains("Berg, Anna"));
    EXPECT_TRUE(sealed.contains("Lee, Bob <bob@example.org>"));
    EXPECT_FALSE(sealed.contains("\"Lee"));
    EXPECT_TRUE(sealed.contains("smime.p7m"));
    EXPECT_TRUE(BodyText().contains("This message is encrypted"));
    Settle();
    Snapshot(Frame.get(), "encrypted");
    Frame->SelectAttachment(0);
    const QString saved = Root + "saved.p7m";
    Frame->AttachmentTape()->SaveTo(saved);
    EXPECT_EQ(LoadFileToBytes(saved), encrypted);

    ShowFile(WriteTestFile(Root + "review.ics",
                           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Calendar//EN\r\nBEGIN:VEVENT\r\n"
                           "UID:42@example.org\r\nDTSTART:20260310T140000\r\nDTEND:20260310T153000\r\n"
                           "SUMMARY:Project review\r\nLOCATION:Room 4 (second floor)\r\n"
                           "ATTENDEE;ROLE=REQ-PARTICIPANT;CN=\"Lee, Bob\":mailto:bob@example.org\r\n"
                           "ATTENDEE;CN=Carla Diaz;RSVP=TRUE:mailto:carla@exa\r\n mple.org\r\n"
                           "DESCRIPTION:Agenda: figures and plans.\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    EXPECT_FALSE(Frame->NoMail());
    const QString header = HeaderText();
    EXPECT_TRUE(header.contains("Project review")) << header.toStdString();
    EXPECT_TRUE(header.contains("Room 4"));
    EXPECT_TRUE(header.contains("Lee, Bob <bob@example.org>"));
    EXPECT_TRUE(header.contains("Carla Diaz <carla@example.org>"));
    EXPECT_TRUE(header.contains(QLocale().toString(QDateTime(QDate(2026, 3, 10), QTime(14, 0)), QLocale::ShortFormat)));
    EXPECT_TRUE(BodyText().contains("Agenda: figures and plans."));
    Settle();
    Snapshot(Frame.get(), "calendar");

    const QByteArray gif = MakeGif(160, 96);
    ASSERT_FALSE(QImage::fromData(gif, "GIF").isNull());
    ShowFile(WriteTestFile(Root + "picture.eml",
                           "From: anna@example.org\r\nSubject: A GIF\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                           "Content-Type: text/plain\r\n\r\nSee the picture.\r\n--B\r\n"
                           "Content-Type: image/gif; name=\"chart.gif\"\r\n"
                           "Content-Disposition: attachment; filename=\"chart.gif\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + gif.toBase64() + "\r\n--B--\r\n"));
    Frame->SelectAttachment(0);
    TMailAttachmentFrame *page = Frame->AttachmentPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->ErrorShown());
    EXPECT_NE(qobject_cast<TImageInfoFrame *>(page->InfoFrame()), nullptr);
    Settle(1500);
    Snapshot(Frame.get(), "gif-attachment");
}

// A photo sent alone (its mail's only part, at the top or in a multipart)
// shows as the body under the mail's header, and the view loads it.
TEST_F(EMLInfoTest, APictureAloneShowsAsTheBody)
{
    const QByteArray gif = MakeGif(160, 96);
    const QByteArray head = "From: anna@example.org\r\nSubject: Holiday photo\r\nMIME-Version: 1.0\r\n";
    const QByteArray picture = "Content-Type: image/gif; name=\"beach.gif\"\r\nContent-Disposition: inline; "
                               "filename=\"beach.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                               + gif.toBase64() + "\r\n";
    const QByteArray mails[] = {head + picture,
                                head + "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n" + picture + "--B--\r\n"};
    int n = 0;
    for (const QByteArray &mail : mails) {
        SCOPED_TRACE(n);
        ShowFile(WriteTestFile(Root + QStringLiteral("photo%1.eml").arg(n++), mail));
        EXPECT_FALSE(Frame->NoMail());
        EXPECT_TRUE(HeaderText().contains("Holiday photo"));
        EXPECT_FALSE(Frame->BodyHtmlShown().contains(QStringLiteral("No mail to view")));
        EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgHTML);
        int width = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                bool done = false;
                Frame->BodyView()->page()->runJavaScript(
                    QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0"),
                    QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                        width = v.toInt();
                        done = true;
                    });
                WaitUntil([&] { return done; }, 30000);
                return width > 0;
            },
            30000));
        EXPECT_EQ(width, 160);
    }
    Settle();
    Snapshot(Frame.get(), "picture-alone");
}

// A mail inside a ZIP archive previews from its temporary copy: a large
// deflated one whole, with its subject and the end of its body; a member
// the archive does not hold leaves the pane empty.
TEST_F(EMLInfoTest, MailInsideAZipArchivePreviews)
{
    RegisterFileList();
    QByteArray big = LargeTestMail("Zipped preview", 3 * 1024 * 1024);
    big += "THE-LAST-LINE\r\n";
    QList<TZipTestEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.append(TZipTestEntry{QStringLiteral("inbox/m%1.eml").arg(i), MimeMail("Subject: m" + QByteArray::number(i), "x\r\n")});
    entries.append(TZipTestEntry{"inbox/big.eml", big});
    ASSERT_TRUE(WriteTestZip(Root + "mail.zip", entries));

    int loads = Frame->BodyLoads();
    Frame->PIDLChanged(ItemPathToPIDL(Root + "mail.zip/inbox/big.eml"));
    // A large copy is read beside the window: the pane is empty meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return !Frame->Loading() && Frame->BodyLoads() > loads && !Frame->NoMail(); }, 60000));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_TRUE(HeaderText().contains("Zipped preview")) << HeaderText().toStdString();
    EXPECT_EQ(ReadTestFile(Frame->TempFileName()), big);
    Settle();
    Snapshot(Frame.get(), QStringLiteral("zip-member"));

    Frame->PIDLChanged(ItemPathToPIDL(Root + "mail.zip/inbox/none.eml"));
    EXPECT_TRUE(Frame->NoMail());
    EXPECT_FALSE(QFileInfo::exists(Frame->TempFileName()));
}

// A large file is read beside the window: FileChanged returns with the pane
// empty and the file named, and the message shows when it has been read. A
// file given meanwhile wins: the late answer of the large one is dropped.
TEST_F(EMLInfoTest, ALargeFileIsReadBesideTheWindow)
{
    const QString big = WriteTestFile(Root + "big.eml", LargeTestMail("Large one", 3 * 1024 * 1024));
    const QString small = WriteTestFile(Root + "small.eml", MimeMail("From: s@example.org\r\nSubject: Small one", "x\r\n"));
    ShowFile(small);
    ASSERT_TRUE(HeaderText().contains("Small one"));

    Frame->FileChanged(big);
    EXPECT_TRUE(Frame->Loading());
    EXPECT_TRUE(Frame->NoMail());
    EXPECT_EQ(Frame->FileName(), big);
    // The small one is asked for before the large one was read.
    Frame->FileChanged(small);
    EXPECT_FALSE(Frame->Loading());
    EXPECT_FALSE(Frame->NoMail());
    Settle(1500);
    EXPECT_EQ(Frame->FileName(), small);
    EXPECT_EQ(Frame->Message()->Subject(), QStringLiteral("Small one"));

    Frame->FileChanged(big);
    ASSERT_TRUE(WaitUntil([&] { return !Frame->Loading() && !Frame->NoMail(); }, 60000));
    EXPECT_EQ(Frame->Message()->Subject(), QStringLiteral("Large one"));
    EXPECT_FALSE(Frame->BodyTextView()->toPlainText().isEmpty());
}
