/*
 * Runs the HTML conversion task on whole mails and checks the pages it writes, both one page per
 * message and all in one file. Simple mails are described by a TTestMail; fakes, and cards read
 * through TFileMailMsgRequest, are added as a file's bytes together with a ready message object.
 * Options are set on run.Props before Run, and the pages are then fetched by name from the output
 * folder, where the subject gives a page its file name unless a combined destination is set.
 */
#include "tasks/MailHTMLTask.h"
#include "model/MailModelFakes.h"
#include "tasks/MailTaskRun.h"
#include "outlook/OutlookFileFixtures.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MailOptions;

namespace {

// Turns page bytes into a std::string so that gtest prints them as text when a check fails.
std::string SMailHTMLTask(const QByteArray &b)
{
    return b.toStdString();
}

// Builds a message with an RTF body and neither a text nor an HTML body, the case the HTML task
// leaves out.
std::shared_ptr<MailTest::TMessage> RtfOnly(const QString &Subject)
{
    auto m = std::make_shared<MailTest::TMessage>();
    m->SubjectText = Subject;
    m->RTFBody = QStringLiteral("{\\rtf1 only rtf}");
    return m;
}

QByteArray Png()
{
    // The smallest well-formed PNG: one transparent pixel.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

} // namespace

TEST(MailHTMLTask, EachMessageBecomesItsPage)
{
    TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
    TTestMail a;
    a.Subject = QStringLiteral("First");
    a.Html = QStringLiteral("<p onclick=\"x()\">Hi <img src=\"cid:dot@x\"></p><script>x()</script>");
    // The part's content id is the address in the body's cid: link; that match lets the task put
    // the picture's data in the img element.
    a.Parts = {{QStringLiteral("dot.png"), "image/png", Png(), "dot@x"}};
    run.Add(QStringLiteral("a.eml"), a);
    TTestMail b;
    b.Subject = QStringLiteral("Second");
    run.Add(QStringLiteral("b.eml"), b);
    run.Props.SetcmdHTMLEmbedImages(true);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Files(), (QStringList{"First.html", "Second.html"}));
    const QByteArray first = run.Read(QStringLiteral("First.html"));
    EXPECT_TRUE(first.startsWith("<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\" />\r\n"));
    EXPECT_TRUE(first.contains("<td id=\"subject_text\">First</td>"));
    EXPECT_TRUE(first.contains("<p>Hi <img src=\"data:image/png;base64,")) << SMailHTMLTask(first);
    // Searches the whole page and not just the body, so a script element coming from the page
    // frame would fail here too.
    EXPECT_FALSE(first.contains("script"));
    EXPECT_FALSE(first.contains("onclick"));
    EXPECT_TRUE(run.Read(QStringLiteral("Second.html")).contains("plain text body"));
}

TEST(MailHTMLTask, RtfOnlyMessagesAreSkippedAndCombiningKeepsTheOthers)
{
    {
        TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
        // The bytes "x" are no mail; the message object passed with them supplies the content.
        run.Add(QStringLiteral("r.eml"), "x", RtfOnly(QStringLiteral("Rich")));
        TTestMail b;
        b.Subject = QStringLiteral("Plain");
        run.Add(QStringLiteral("b.eml"), b);
        // The result of Run is left unasserted; what counts here is that the skipped message
        // leaves no file while the one after it is still written.
        run.Run();
        EXPECT_EQ(run.Files(), QStringList{"Plain.html"});
    }
    // Combined: the decision is per message, not by whichever message the
    // task held last.
    for (bool rtfLast : {false, true}) {
        // The run is made anew in each pass, so the second pass does not find the first one's
        // all.html.
        TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
        run.Props.WriteCombineFiles(true);
        run.Props.SetDestination(run.Out + QStringLiteral("all.html"));
        TTestMail b;
        b.Subject = QStringLiteral("Plain");
        if (!rtfLast)
            run.Add(QStringLiteral("r.eml"), "x", RtfOnly(QStringLiteral("Rich")));
        run.Add(QStringLiteral("b.eml"), b);
        b.Subject = QStringLiteral("Other");
        run.Add(QStringLiteral("c.eml"), b);
        if (rtfLast)
            run.Add(QStringLiteral("r.eml"), "x", RtfOnly(QStringLiteral("Rich")));
        run.Run();
        ASSERT_EQ(run.Files(), QStringList{"all.html"}) << rtfLast;
        const QByteArray all = run.Read(QStringLiteral("all.html"));
        // Each message's page brings its own head element, so two heads mean that two messages
        // were written and the RTF one added nothing, whether it came first or last.
        EXPECT_EQ(all.count("<head>"), 2) << rtfLast;
        EXPECT_LT(all.indexOf("Plain"), all.indexOf("Other"));
    }
    {
        TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
        run.Props.WriteCombineFiles(true);
        run.Props.SetDestination(run.Out + QStringLiteral("all.html"));
        run.Add(QStringLiteral("r.eml"), "x", RtfOnly(QStringLiteral("Rich")));
        run.Run();
        // With its sole message skipped, a combined run must not leave an empty all.html behind.
        EXPECT_TRUE(run.Files().isEmpty());
    }
}

// A card as Outlook writes winmail.dat: its inline pictures, named by
// content id, are in the page; its background picture and colour lie under
// its body and not under the header; the pictures are not listed as
// attachments, the letter is.
// A card in Outlook's rich-text format: its page colour lies under its
// body, as an HTML mail's does, and its white text stays white.
TEST(MailHTMLTask, ARichTextCardKeepsItsPageColour)
{
    const QByteArray file = RealFiles::RtfCardMsg();
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir.filePath(QStringLiteral("card.msg")), file);
    TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
    // The card is opened from a real file on disk, so its body passes through the reader before
    // the task sees it. The folder has to outlive the run, which is why it is a local of the test.
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    run.Add(QStringLiteral("card.msg"), file, msg);
    ASSERT_TRUE(run.Run());
    // The file name is the card's subject. If it is missing, the failure message lists the files
    // that were written instead.
    const QByteArray page = run.Read(QStringLiteral("Season's greetings.html"));
    ASSERT_FALSE(page.isEmpty()) << run.Files().join(u',').toStdString();
    const QByteArray colour = RealFiles::RtfCardColor().name().toLatin1(); // "#0b3d2e"
    EXPECT_TRUE(page.contains("<div id=\"msg_body\" style=\"background-color:" + colour + "\">"))
        << SMailHTMLTask(page.mid(page.indexOf("<div id=\"msg_body\""), 200));
    // White text is readable only on the card's dark colour, so the text colour and the block's
    // background have to survive together.
    EXPECT_TRUE(page.contains("color: #ffffff\">Merry")) << SMailHTMLTask(page.right(3000));
    // The page's own body, under the header block, keeps no colour of the card.
    EXPECT_EQ(page.count("background-color:" + colour), 1);
    // None of these strings may turn up in the page, which would mean that data from the RTF
    // source had leaked into the visible text.
    for (const char *never : {"fillColor", "shapeType", "504b0304"})
        EXPECT_FALSE(page.contains(never)) << never;
}

// Builds the card from known picture bytes, so the expected data addresses can be computed from
// the same TCard and compared in full.
TEST(MailHTMLTask, AnOutlookCardKeepsItsPicturesAndBackground)
{
    const RealFiles::TCard card;
    const QByteArray tnef = RealFiles::OutlookCardTnef(card);
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir.filePath(QStringLiteral("winmail.dat")), tnef);
    TTaskRun<TMailHTMLTask> run(mctHTML, QStringLiteral("html"));
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    run.Add(QStringLiteral("winmail.dat"), tnef, msg);
    run.Props.SetcmdHTMLEmbedImages(true);
    // Turns on the attachment list; without it the checks on the letter and the picture names
    // below would say nothing about the listing.
    run.Props.SetcmdAttachInfo(true);
    ASSERT_TRUE(run.Run());
    const QByteArray page = run.Read(QStringLiteral("Merry Christmas.html"));
    ASSERT_FALSE(page.isEmpty()) << run.Files().join(u',').toStdString();
    // Builds the data address a picture must have: the type, then the unbroken base64 of the exact
    // bytes. A picture that was encoded again would no longer match.
    const auto data = [](const char *Type, const QByteArray &Bytes) {
        return QByteArray("data:") + Type + ";base64," + Bytes.toBase64();
    };
    EXPECT_TRUE(page.contains("src=\"" + data("image/png", card.Tree) + "\"")) << SMailHTMLTask(page.left(3000));
    EXPECT_TRUE(page.contains("src=\"" + data("image/png", card.Star) + "\""));
    EXPECT_TRUE(page.contains("<div id=\"msg_body\" style=\"background-image:url('" + data("image/jpeg", card.Background)
                              + "');background-color:#0B3D2E\">"))
        << SMailHTMLTask(page.mid(page.indexOf("<div id=\"msg_body\""), 120));
    // A content id left in the page would be a picture that was not resolved, since a browser
    // cannot follow it.
    EXPECT_FALSE(page.contains("cid:"));
    EXPECT_FALSE(page.contains("bgcolor"));
    // The body element keeps its language, link colours and word wrapping; just the background has
    // moved to the msg_body block.
    EXPECT_TRUE(page.contains("<body lang=EN-US link=\"#0563C1\" vlink=\"#954F72\" style=\"word-wrap:break-word\">"))
        << SMailHTMLTask(page.right(3000));
    // The sender as the preview shows it; the letter listed, the pictures not.
    EXPECT_TRUE(page.contains(">Bob Example &lt;bob&#64;example&#46;com&gt;</a>")) << SMailHTMLTask(page.left(4000));
    EXPECT_TRUE(page.contains("letter&#46;txt"));
    // Stems without an extension, so the names are caught whatever file type follows them. The
    // pictures appear as data addresses, which do not carry these names.
    for (const char *picture : {"image001", "image002", "image003"})
        EXPECT_FALSE(page.contains(picture)) << picture;
}
