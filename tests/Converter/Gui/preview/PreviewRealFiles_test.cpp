// The preview of files shaped as other mail programs write them: an
// Outlook card in winmail.dat (pictures by content id on a background), an
// empty attachment and an embedded message without a recorded size in each
// format, a TGA picture attached, an invitation with escaped texts.
#include "../Mail/mime/AttachmentNameFixtures.h"
#include "../Mail/outlook/OutlookFileFixtures.h"
#include "message/FileMailMsg.h"
#include "framework/GuiFileText.h"
#include "GuiTestSupport.h"
#include "preview/MailInfoHtml.h"
#include "TestSupport.h"
#include "preview/frEMLInfo.h"
#include "preview/frImageInfo.h"
#include "preview/frMailAttachment.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace {

// Shows one preview frame per test and gives the tests ways to load a file, wait for it and look
// at the header and the body.
class PreviewRealFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The closing slash lets tests append a file name directly.
        Root = Dir.path() + u'/';
        InitializeMailModules();
        Frame = std::make_unique<TEMLInfoFrame>();
        Frame->resize(1000, 760);
        Frame->show();
        QCoreApplication::processEvents();
    }
    void ShowFile(const QString &Path)
    {
        // The count is taken before the file is handed over. Taken afterwards, it could already
        // include a quick load, and the wait would run out. A failed ASSERT here leaves only this
        // helper, so the calling test still goes on.
        const int loads = Frame->BodyLoads();
        Frame->FileChanged(Path);
        ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > loads; }, 60000));
    }
    static void Settle(int Ms = 600)
    {
        // The condition turns true once Ms have passed, and the limit lies a second later, so the
        // timer ends the wait: with the default, after about 600 ms and well before 1600.
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }
    QVariant EvalBody(const QString &Script)
    {
        // The script's result comes later through the callback, so the call waits for it. With no
        // answer in 30 seconds the QVariant stays invalid, which reads as false or as an empty
        // string.
        QVariant result;
        bool done = false;
        // The application world sees the page's DOM but is kept apart from the page's own scripts.
        Frame->BodyView()->page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, 30000);
        return result;
    }
    // Going through a text document turns entities such as &#46; back into characters, so tests
    // can compare with "empty.txt (0 bytes)".
    QString HeaderText() const { return QTextDocumentFragment::fromHtml(Frame->HeaderHtml()).toPlainText(); }
    int AttachmentIndex(const QString &Name) const
    {
        // Needs a loaded message with an attachment list. Of several attachments with the same
        // name the first counts.
        const auto list = Frame->Message()->Attaches();
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetAttach(i)->FileName() == Name)
                return i;
        return -1;
    }

    // Members are destroyed in reverse order, so Frame, declared last, goes first, while the
    // folder with its file and the services still exist. Keep it last.
    TGuiTestServices Services;
    TClockSpeed Speed{10};
    QTemporaryDir Dir;
    QString Root;
    std::unique_ptr<TEMLInfoFrame> Frame;
};

QByteArray PreviewBase64Lines(const QByteArray &Data)
{
    // 100 bytes become 136 base64 characters, written as lines of 76 and 60. The last line ends in
    // a line break as well, so a boundary can follow directly.
    QByteArray out;
    const QByteArray b64 = Data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

// The card's pictures come from the attachments whose content ids its HTML
// names, its background picture included; the body draws white text on it.
TEST_F(PreviewRealFilesTest, AnOutlookCardShowsItsPicturesOnItsBackground)
{
    const RealFiles::TCard card;
    ShowFile(WriteTestFile(Root + "winmail.dat", RealFiles::OutlookCardTnef(card)));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_TRUE(HeaderText().contains("Merry Christmas")) << HeaderText().toStdString();
    // Pictures may arrive after the body has loaded, so the script is asked again until both have
    // been decoded with a real width. The longer script after the assertion runs only on failure,
    // to list what the page holds.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return EvalBody("document.images.length == 2 && Array.prototype.every.call(document.images,"
                            " function(i){return i.complete && i.naturalWidth > 0;})")
                .toBool();
        },
        30000))
        << EvalBody("Array.prototype.map.call(document.images, function(i){return i.src.substring(0, 60) + ' '"
                    " + i.complete + ' ' + i.naturalWidth;}).join('; ') + ' | '"
                    " + document.documentElement.outerHTML.substring(0, 3000)")
               .toString()
               .toStdString();
    // The background is not among document.images, so the wait above says nothing about it and it
    // gets its own.
    const QString background = QStringLiteral("cid:") + QLatin1String(card.BackgroundId);
    ASSERT_TRUE(WaitUntil([&] { return Frame->Pictures().contains(background); }, 30000));
    const struct
    {
        QString Reference;
        QByteArray Data;
        QByteArray Type;
    } rows[] = {
        {background, card.Background, "image/jpeg"},
        {QStringLiteral("cid:") + QLatin1String(card.TreeId), card.Tree, "image/png"},
        {QStringLiteral("cid:") + card.StarId, card.Star, "image/png"},
    };
    // The page showing a picture does not prove which one it is; here the bytes and the type are
    // compared with what the card was built from.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Reference.toStdString());
        const TMailResource res = Frame->ResolvePicture(row.Reference);
        EXPECT_TRUE(res.Found);
        EXPECT_EQ(res.Data, row.Data);
        EXPECT_EQ(res.ContentType, row.Type);
    }
    EXPECT_EQ(EvalBody("getComputedStyle(document.body).backgroundColor").toString(), "rgb(11, 61, 46)");
    Settle(1500);
    Snapshot(Frame.get(), "outlook-card");
}

// A card in Outlook's rich-text format shows its white text on its page
// colour, not white on white.
TEST_F(PreviewRealFilesTest, ARichTextCardShowsItsPageColour)
{
    ShowFile(WriteTestFile(Root + "card.msg", RealFiles::RtfCardMsg()));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_TRUE(HeaderText().contains("Season's greetings")) << HeaderText().toStdString();
    // Taken from the fixture, so the expected colour follows the card if that changes.
    const QColor c = RealFiles::RtfCardColor();
    EXPECT_EQ(EvalBody("getComputedStyle(document.body).backgroundColor").toString().toStdString(),
              QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString());
    // Text nodes have no computed style, so the script finds the first one containing "Merry" and
    // asks its parent element. If there is none it returns an empty string, which fails the
    // comparison below.
    const QString text = EvalBody("(function(){var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                                  " while (w.nextNode()) if (w.currentNode.data.indexOf('Merry') >= 0)"
                                  " return getComputedStyle(w.currentNode.parentElement).color; return '';})()")
                             .toString();
    EXPECT_EQ(text.toStdString(), "rgb(255, 255, 255)");
    Settle(1000);
    Snapshot(Frame.get(), "rtf-card");
}

// An empty attachment says "(0 bytes)", its page says it is empty, and it
// is saved as an empty file, alone and with the others; an embedded
// message that records no size shows the size of the item it is.
TEST_F(PreviewRealFilesTest, EmptyAttachmentsAndEmbeddedMessagesInEveryFormat)
{
    using W = TTnefTestWriter;
    W tnef;
    tnef.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Forwarding two things"),
                  W::Str8(0x0042001E, "Bob Example"), W::Str8(0x0065001E, "bob@example.com"),
                  W::Str8(0x1000001E, "See attached.")});
    // The data property is present with a length of zero, which is not the same as leaving it out.
    tnef.Attachment({W::Str8(0x3707001E, "empty.txt"), W::Binary(0x37010102, QByteArray()), W::Int32(0x37050003, 1)});
    // The inner message is a complete TNEF stream of its own, placed in the attachment as its
    // data. No size is set next to it.
    W inner;
    inner.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "The inner one"),
                   W::Str8(0x1000001E, QByteArray(6000, 'i'))});
    tnef.Attachment({W::Int32(0x37050003, 5), W::Message(inner.Data())});
    // The blank line after the headers of empty.txt is followed by no base64 at all. The forwarded
    // message has the same 6000-byte body as the one in the TNEF file.
    const QByteArray eml = "From: \"Bob Example\" <bob@example.com>\r\nTo: anna@example.org\r\nSubject: Forwarding two things\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                           "--B\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
                           "--B\r\nContent-Type: text/plain; name=\"empty.txt\"\r\n"
                           "Content-Disposition: attachment; filename=\"empty.txt\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n\r\n"
                           "--B\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"The inner one.eml\"\r\n\r\n"
                           "From: x@example.org\r\nSubject: The inner one\r\n\r\n" + QByteArray(6000, 'i') + "\r\n--B--\r\n";
    // Embedded is the name the attachment is listed under: the MIME file gives it an .eml name
    // itself, while the two Outlook formats list it as .msg.
    const struct
    {
        const char *File;
        QByteArray Data;
        const char *Embedded;
    } rows[] = {
        {"two.eml", eml, "The inner one.eml"},
        {"two.msg", RealFiles::MsgWithEmbeddedAndEmpty(), "The inner one.msg"},
        {"winmail.dat", tnef.Data(), "The inner one.msg"},
    };
    // Each format has its own folder, so saved.txt and the "all" folder start out absent every
    // time.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.File);
        QDir().mkpath(Root + row.File + "-dir");
        const QString path = WriteTestFile(Root + row.File + "-dir/" + row.File, row.Data);
        ShowFile(path);
        const QString header = HeaderText();
        EXPECT_TRUE(header.contains("empty.txt (0 bytes)")) << header.toStdString();
        // The embedded message's size is that of the item it is.
        const auto whole = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        // This second reading includes the attachment data, so the size the header shows can be
        // compared with that of the actual content.
        const auto list = whole->Attaches();
        // Stays -1 when no attachment has the name, and the check below then fails.
        qint64 embedded = -1;
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetAttach(i)->FileName() == QLatin1String(row.Embedded))
                embedded = list->GetAttach(i)->Content()->size();
        // The body alone has 6000 characters, so a whole item with its subject must be larger.
        ASSERT_GT(embedded, 6000);
        EXPECT_TRUE(header.contains(QLatin1String(row.Embedded) + QStringLiteral(" (") + HumanFileSize(embedded) + u')'))
            << header.toStdString();

        const int index = AttachmentIndex(QStringLiteral("empty.txt"));
        ASSERT_GE(index, 0);
        // The page is made for the selected attachment, and SaveTo below is given only a path, so
        // the selection has to come first.
        Frame->SelectAttachment(index);
        TMailAttachmentFrame *page = Frame->AttachmentPage(index);
        ASSERT_NE(page, nullptr);
        // The message takes the place of a viewer, hence no info frame.
        EXPECT_TRUE(page->ErrorShown());
        EXPECT_EQ(page->ErrorText(), "The attachment is empty (0 bytes)");
        EXPECT_EQ(page->InfoFrame(), nullptr);
        const QString saved = Root + row.File + "-dir/saved.txt";
        Frame->AttachmentTape()->SaveTo(saved);
        // QFileInfo reports size 0 for a missing file too, so existence has to be checked
        // separately.
        EXPECT_TRUE(QFileInfo::exists(saved));
        EXPECT_EQ(QFileInfo(saved).size(), 0);
        const QString folder = Root + row.File + "-dir/all";
        QDir().mkpath(folder);
        const TSaveAllResult all = Frame->SaveAllAttachmentsTo(folder);
        EXPECT_TRUE(all.Failed.isEmpty()) << all.Summary().toStdString();
        // For the same reason the list of written files is checked before the size.
        EXPECT_TRUE(all.Written.contains(folder + "/empty.txt")) << all.Written.join(u',').toStdString();
        EXPECT_EQ(QFileInfo(folder + "/empty.txt").size(), 0);
        Settle(300);
        // The suffixes eml, msg and dat keep the three snapshots apart.
        Snapshot(Frame.get(), QStringLiteral("empty-attachment-") + QFileInfo(row.File).suffix());
    }
}

// An attachment named in a national charset, in any spelling mail programs
// write such a name, shows in the tape under that name, and Save all writes
// it under that name.
TEST_F(PreviewRealFilesTest, SaveAllWritesNationalNamesAsRead)
{
    using namespace AttachmentNameFixtures;
    // One frame serves all the combinations; this remembers whether its first load has been waited
    // for.
    bool shown = false;
    int file = 0;
    for (const TNamed &n : Charsets()) {
        for (const TSpelling &s : Spellings(n)) {
            for (const TDeclared declared : {TDeclared::TextPart, TDeclared::Undeclared}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3").arg(n.Label, s.Name).arg(int(declared)).toStdString());
                // Every spelling of a name is saved under the same file name, so each combination
                // gets a numbered folder of its own, and no file from an earlier round can stand
                // in for a missing one.
                const QString dir = Root + QStringLiteral("names-%1/").arg(++file);
                QDir().mkpath(dir + "all");
                const QString path = WriteTestFile(dir + "quotation.eml", Mail(n, s, declared));
                // The first file waits for the views; the others are read
                // at once, as a small file is.
                if (!shown)
                    ShowFile(path);
                else
                    Frame->FileChanged(path);
                shown = true;
                // Except for the first file nothing has waited, so the message must be there as
                // soon as FileChanged returns.
                ASSERT_TRUE(Frame->Message() && Frame->Message()->Attaches());
                ASSERT_EQ(Frame->Message()->Attaches()->Count(), 1);
                EXPECT_EQ(Frame->Message()->Attaches()->GetAttach(0)->FileName(), n.Text);
                // Selected in the tape, as a user does before Save all: the
                // message is read again with its attachments' data.
                Frame->SelectAttachment(0);
                const TSaveAllResult all = Frame->SaveAllAttachmentsTo(dir + "all");
                EXPECT_TRUE(all.Failed.isEmpty()) << all.Summary().toStdString();
                EXPECT_TRUE(all.Empty.isEmpty()) << all.Summary().toStdString();
                // Comparing the whole list rules out a second file as well as a changed name.
                EXPECT_EQ(all.Written, QStringList({dir + "all/" + n.Text}));
                // The right name could still hold the wrong data, so the start of the saved file
                // is checked too.
                EXPECT_TRUE(LoadFileToBytes(dir + "all/" + n.Text).startsWith("%PDF-1.4"));
            }
        }
    }
}

// A TGA picture, whose first bytes pass for a cursor's, previews as the
// picture it is, with its details.
TEST_F(PreviewRealFilesTest, ATgaAttachmentShowsAsAPicture)
{
    const QByteArray tga = TgaPicture(1024, 768);
    // The encoded picture ends in a line break, so the closing boundary starts on its own line.
    ShowFile(WriteTestFile(Root + "sunset.eml",
                           "From: anna@example.org\r\nSubject: A TGA\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                           "Content-Type: text/plain\r\n\r\nThe picture.\r\n--B\r\n"
                           "Content-Type: image/x-tga; name=\"sunset.tga\"\r\n"
                           "Content-Disposition: attachment; filename=\"sunset.tga\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + PreviewBase64Lines(tga) + "--B--\r\n"));
    // A machine slow to read the file shows the reading page first.
    EXPECT_TRUE(WaitUntil([&] { return HeaderText().contains("sunset.tga (" + HumanFileSize(tga.size()) + ")"); }, 30000))
        << HeaderText().toStdString();
    Frame->SelectAttachment(0);
    TMailAttachmentFrame *page = Frame->AttachmentPage(0);
    ASSERT_NE(page, nullptr);
    // The cast gives null for any other kind of viewer, so this is where a picture taken for a
    // cursor would fail.
    auto *image = qobject_cast<TImageInfoFrame *>(page->InfoFrame());
    ASSERT_NE(image, nullptr);
    auto *main = qobject_cast<TImageDetailMainFrame *>(image->DetailFrame());
    ASSERT_NE(main, nullptr);
    // The picture may appear after the page does; its state is read only once something has been
    // shown.
    ASSERT_TRUE(WaitUntil([&] { return main->Shown() > 0; }, 30000));
    EXPECT_FALSE(main->Image()->Picture().isNull());
    EXPECT_TRUE(main->Image()->Message().isEmpty());
    EXPECT_EQ(image->Value(QStringLiteral("lbFileType"))->text(), "TGA Image");
    // The same width and height the picture was made with above.
    EXPECT_EQ(image->Value(QStringLiteral("lbImageSize"))->text(), "1024 x 768");
    Settle(800);
    Snapshot(Frame.get(), "tga-attachment");
}

// The calendar page shows the invitation's texts as written, without the
// escapes of the file.
TEST_F(PreviewRealFilesTest, AnInvitationShowsItsTextsWithoutEscapes)
{
    ShowFile(WriteTestFile(Root + "invite.ics", RealFiles::EscapedInvitation()));
    const QString header = HeaderText();
    EXPECT_TRUE(header.contains("Room 4, second floor")) << header.toStdString();
    EXPECT_TRUE(header.contains("Budget review, Q1; please bring numbers"));
    // In an iCalendar file a comma or semicolon inside a text is written with a backslash before
    // it; none may be left in the header.
    EXPECT_FALSE(header.contains(u'\\'));
    // innerText gives the text as laid out, with its line breaks. The test for document.body gives
    // an empty string when there is no body yet.
    const QString body = EvalBody("document.body ? document.body.innerText : ''").toString();
    // Unlike the header, the body must keep some backslashes: the C++ literal stands for
    // \\server\budget, a path that belongs to the text. Each \n in it is a real line break.
    EXPECT_TRUE(body.contains("1. Numbers, costs and risks\n2. Plans; next steps\nFiles are in \\\\server\\budget"))
        << body.toStdString();
    Settle(800);
    Snapshot(Frame.get(), "invitation");
}
