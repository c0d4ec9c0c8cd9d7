/*
 * Checks how a mail message becomes an HTML page, for plain HTML output and for the page that PDF
 * output is rendered from. Most tests build a fake message, choose options with Options and pass
 * both to PageMailMsgHTML, which drives TMailMsgHTML through its steps and returns the finished
 * text. The expectations are exact fragments of that text, so encoding, attribute order and line
 * ends all matter. Others call the static helpers directly, or open real files to see that a
 * reader and the page agree. The style sheet loader is shared by all tests through its Instance
 * and keeps what it has loaded.
 */
#include "tasks/MailMsgHTML.h"
#include "message/FileMailMsg.h"
#include "tasks/MailTask.h"
#include "model/MailModelFakes.h"
#include "outlook/OutlookFileFixtures.h"
#include "TestSupport.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MailOptions;
using namespace MailTest;

namespace {

std::string SMailMsgHTML(const QString &s)
{
    return s.toStdString();
}

// Makes a real, decodable PNG of the given size, since the page reads width and height out of the
// picture data. The buffer writes straight into bytes and must be open before save, or the result
// would be empty.
QByteArray PngMailMsgHTML(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

std::shared_ptr<TAttaches> List(std::initializer_list<std::shared_ptr<IMailAttach>> items)
{
    auto l = std::make_shared<TAttaches>();
    l->Items = items;
    return l;
}

// Builds options for one output type. The attachment flags are spread over separate switches, and
// a flag that is not given switches its option off explicitly, so a test does not depend on the
// defaults. The result may be dereferenced inside a call, as the temporary lives until the end of
// that full expression.
std::unique_ptr<TMailProperties> Options(TMailConvertType type, TMailFields fields, TAttachOptions attach = {})
{
    auto p = std::make_unique<TMailProperties>();
    p->SetConvertType(type);
    p->SetFields(fields);
    p->SetcmdAttachSave(attach.testFlag(aotSave));
    p->SetcmdAttachInfo(attach.testFlag(aotInfo));
    p->SetcmdAttachEmbedImages(attach.testFlag(aotEmbedImages));
    p->SetcmdAttachEmbedPDF(attach.testFlag(aotAttachPDF));
    return p;
}

// Runs the page steps in the order they are needed: header before body, pictures embedded once the
// body is there, Finish last to deliver the text. The string starts empty, so an empty return
// value means that no page was made. The parts are taken by value and moved on, which lets a test
// reuse its own copy for several pages.
QString PageMailMsgHTML(const std::shared_ptr<IMailMessage> &msg, const TMailProperties &options, TMailPageParts parts = {})
{
    TMailMsgHTML page(msg, std::move(parts), options);
    page.Start();
    page.CreateHeader();
    page.CreateBody();
    page.EmbedImages();
    QString text;
    page.Finish(text);
    return text;
}

// A letter with one To recipient and a text body but no sender; tests that look at the sender set
// From themselves. The subject holds characters that must be encoded in HTML, and the date is
// fixed so that its row can be predicted.
std::shared_ptr<TMessage> LetterMailMsgHTML()
{
    auto m = std::make_shared<TMessage>();
    m->SubjectText = QStringLiteral("Plans & <ideas>");
    m->To().Add(QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
    m->TextBody = QStringLiteral("Hello\r\nworld");
    m->Sent = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    return m;
}

// The usual header rows plus the body. The raw header block, mitRFCHeaders, is left out and added
// just where a test wants it.
const TMailFields HeaderFields = mitSender | mitRecipient | mitCC | mitBCC | mitDate | mitSubject | mitBody;

int Occurrences(const QString &text, const QString &what)
{
    return int(text.count(what));
}

} // namespace

TEST(MailMsgHTML, PageHeadAndHeaderRows)
{
    auto options = Options(mctHTML, HeaderFields);
    auto m = LetterMailMsgHTML();
    // The same address is written in two ways: in the link the plus becomes %2B and the @ stays,
    // while in the caption comma, dot, plus and @ become numeric entities.
    m->From = std::make_shared<TRecipient>(QStringLiteral("Doe, John"), QStringLiteral("john.doe+x@example.org"));
    // The C++ literal stands for O\'Brien with one real backslash. He is the second To recipient,
    // so he also causes the continuation row that is checked further down.
    m->To().Add(QStringLiteral("O\\'Brien"), QStringLiteral("ob@example.org"));
    const QString page = PageMailMsgHTML(m, *options);
    const QStringList lines = page.split(QStringLiteral("\r\n"));
    // Stops the test here if the page is shorter, because the next lines index the list directly.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(SMailMsgHTML(lines[0]), "<head>");
    EXPECT_EQ(SMailMsgHTML(lines[1]), "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\" />");
    EXPECT_EQ(SMailMsgHTML(lines[2]), "<style type=\"text/css\">");
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("/* Classic */")));
    EXPECT_FALSE(page.contains(QLatin1String("<html"))) << "the page is a fragment";

    // The sender's link is its address; the caption is shown, encoded.
    EXPECT_TRUE(page.contains(QLatin1String(
        "<a href=\"mailto:john.doe%2Bx@example.org\">Doe&#44; John &lt;john&#46;doe&#43;x&#64;example&#46;org&gt;</a>")))
        << SMailMsgHTML(page);
    EXPECT_TRUE(page.contains(QLatin1String("Plans &amp; &lt;ideas&gt;")));
    // Rows alternate, starting odd; an empty CC list shows no row.
    EXPECT_TRUE(page.contains(QLatin1String("<tr class=\"header_row_odd\" id=\"from_row\">")));
    EXPECT_TRUE(page.contains(QLatin1String("<tr class=\"header_row_even\" id=\"to_row\">")));
    EXPECT_FALSE(page.contains(QLatin1String("cc_row")));
    // The expected date comes from the task's own formatter, so this checks that the page uses it
    // and encodes the result, not the date format itself.
    EXPECT_TRUE(page.contains(QStringLiteral("<td id=\"date_text\">%1</td>").arg(HTMLEncode(TMailTask::FormatMailDate(m->Sent, false)))))
        << SMailMsgHTML(page);
    // Every recipient's escaping backslash is gone.
    EXPECT_TRUE(page.contains(QLatin1String(">O&#39;Brien &lt;ob&#64;example&#46;org&gt;</a>"))) << SMailMsgHTML(page);
    // No id twice: the second To row carries its names as classes.
    for (const QString &id : page.split(QStringLiteral("id=\""))) {
        // Takes the text up to the closing quote. The first piece of the split is what precedes
        // any id and contains a "<", so the next condition drops it.
        const QString name = id.section(u'"', 0, 0);
        if (!name.isEmpty() && !name.contains(u'<')) {
            EXPECT_EQ(Occurrences(page, QStringLiteral("id=\"") + name + u'"'), 1) << SMailMsgHTML(name);
        }
    }
    // The continuation row has an empty caption and stays "even" like the first To row: the
    // alternation counts fields, not recipients.
    EXPECT_TRUE(page.contains(QLatin1String("<tr class=\"header_row_even to_row\"><td class=\"to_caption\" />")));
    // If both counts agree, no class attribute on this page is written without quotes.
    EXPECT_EQ(Occurrences(page, QStringLiteral("class=")), Occurrences(page, QStringLiteral("class=\"")));
}

TEST(MailMsgHTML, EmptyRecipientListsAndEmptyPages)
{
    auto m = LetterMailMsgHTML();
    // An empty To list still gets its row, filled with a blank cell, whereas an empty CC list gets
    // none.
    m->To().Items.clear();
    const QString page = PageMailMsgHTML(m, *Options(mctHTML, mitRecipient | mitCC | mitBody));
    EXPECT_TRUE(page.contains(QLatin1String("id=\"to_caption\" nowrap width=15%>To: </td><td id=\"empty_cell\">&nbsp;</td></tr>")))
        << SMailMsgHTML(page);
    EXPECT_FALSE(page.contains(QLatin1String("cc_row")));

    // Header fields off and nothing in the body: no page at all.
    auto empty = std::make_shared<TMessage>();
    // Spaces, tabs and line ends alone do not count as a body, so nothing is left to show.
    empty->TextBody = QStringLiteral("  \r\n\t");
    EXPECT_TRUE(PageMailMsgHTML(empty, *Options(mctHTML, mitBody)).isEmpty());
    // A fake message (a calendar file) shows neither header nor body.
    auto fake = std::make_shared<TFake>();
    fake->TextBody = QStringLiteral("text");
    EXPECT_TRUE(PageMailMsgHTML(fake, *Options(mctHTML, HeaderFields)).isEmpty());
}

TEST(MailMsgHTML, MeetingRowsWhateverTheFields)
{
    auto m = std::make_shared<TMeeting>();
    m->SubjectText = QStringLiteral("Review");
    m->Where = QStringLiteral("Room 1");
    m->Start = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    m->End = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    // Just the date and the body are asked for, yet a meeting must also show its sender,
    // recipients, subject and location.
    const QString page = PageMailMsgHTML(m, *Options(mctHTML, mitDate | mitBody));
    for (const char *row : {"from_row", "to_row", "subject_row", "location_row", "date_row"})
        EXPECT_TRUE(page.contains(QLatin1String(row))) << row;
    EXPECT_TRUE(page.contains(QLatin1String("<b>Location: </b></td><td>Room 1</td>")));
    // The start is formatted with "c" and the end with "tt", joined by a dash; start and end lie
    // on the same day. The row holds this text after encoding.
    const QString when = FormatDateTime(QStringLiteral("c"), m->Start) + QStringLiteral(" - ")
                         + FormatDateTime(QStringLiteral("tt"), m->End);
    EXPECT_TRUE(page.contains(QStringLiteral("<b>When: </b></td><td>%1</td>").arg(HTMLEncode(when)))) << SMailMsgHTML(page);
}

TEST(MailMsgHTML, TextBodies)
{
    auto options = Options(mctHTML, HeaderFields);
    auto m = LetterMailMsgHTML();
    // Angle brackets must be encoded before the line break is added, otherwise the <br> itself
    // would be encoded. So a<b> becomes a&lt;b&gt; and then gets its <br>.
    m->TextBody = QStringLiteral("a<b>\r\nc");
    EXPECT_TRUE(PageMailMsgHTML(m, *options).contains(QLatin1String("<div id=\"msg_body\">\r\na&lt;b&gt;<br>\r\nc\r\n</div>")));

    // A long run of blank lines keeps its first line; blank lines at the end
    // are cut to one.
    m->TextLines = QStringList(5000, QStringLiteral(" "));
    m->TextLines << QStringLiteral("text") << QString() << QString() << QString();
    const QString page = PageMailMsgHTML(m, *options);
    EXPECT_TRUE(page.contains(QLatin1String("<div id=\"msg_body\">\r\n <br>\r\ntext<br>\r\n<br>\r\n\r\n</div>")))
        << SMailMsgHTML(page.right(200));
}

TEST(MailMsgHTML, HtmlBodiesLoseActiveContent)
{
    auto m = LetterMailMsgHTML();
    // The name carries a line break followed by what looks like another header. It must come out
    // as entities on one line, as part of the name.
    m->From = std::make_shared<TRecipient>(QStringLiteral("Eve\r\nBcc: all@example.org"), QStringLiteral("eve@example.org"));
    // The body mixes content that must go with content that must stay, and its last tag lacks the
    // closing bracket to show that the page completes it.
    m->HTMLBody = QStringLiteral("<html><body onload=\"steal()\"><script>steal()</script>"
                                 "<p>Kept <a href=\"javascript:steal()\">link</a></p>"
                                 "<iframe src=\"http://evil.example\"></iframe><object data=x></object>"
                                 "<img src=\"http://example.org/remote.png\"></body></html");
    for (TMailConvertType type : {mctHTML, mctPDF}) {
        const QString page = PageMailMsgHTML(m, *Options(type, HeaderFields));
        // The words are searched without regard to case over the whole page, so neither the
        // elements nor the addresses and code inside them may survive in any spelling.
        for (const char *gone : {"onload", "script", "steal", "iframe", "object", "evil"})
            EXPECT_FALSE(page.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
        // A link with a script address loses its href but keeps its element and text, so the
        // reader still sees the sentence.
        EXPECT_TRUE(page.contains(QLatin1String("<p>Kept <a>link</a></p>")));
        EXPECT_TRUE(page.contains(QLatin1String("<img src=\"http://example.org/remote.png\">")));
        EXPECT_TRUE(page.contains(QLatin1String("</html>"))) << "the cut end tag is closed";
        EXPECT_TRUE(page.contains(QLatin1String("Eve&#13;&#10;Bcc&#58; all&#64;example&#46;org &lt;eve&#64;example&#46;org&gt;</a>")));
    }
}

TEST(MailMsgHTML, MetaAndFontNames)
{
    const QString body = QStringLiteral("<META http-equiv=\"content-type\" content=\"text/html; charset=x\">"
                                        "<style>p{font-family:Verdana, sans-serif} b{font-family: Verdana;}"
                                        " i{font: 10pt Arial}</style>");
    // The meta element goes altogether. Of the three rules just the first changes: Verdana at the
    // head of a list, written directly after the colon, becomes Arial Unicode MS. The single
    // family after a space and the font shorthand stay as they were.
    const QString out = TMailMsgHTML::PrepareMeta(body);
    EXPECT_EQ(SMailMsgHTML(out), "<style>p{font-family:Arial Unicode MS, sans-serif} b{font-family: Verdana;}"
                      " i{font: 10pt Arial}</style>");
    auto m = LetterMailMsgHTML();
    m->HTMLBody = QStringLiteral("<p style=\"font-family:Helvetica,serif\">x</p>");
    EXPECT_TRUE(PageMailMsgHTML(m, *Options(mctHTML, HeaderFields)).contains(QLatin1String("Helvetica")))
        << "fonts change only in bodies with a meta element";
}

TEST(MailMsgHTML, LinksAndPictures)
{
    // Plus and hyphen are encoded as well as the space, but the dot is kept. In the next check the
    // slashes stay, so a full path remains a path, and Ä becomes the two UTF-8 bytes C3 84.
    EXPECT_EQ(SMailMsgHTML(EncodePageURL(QStringLiteral("a b+c-d.png"))), "a%20b%2Bc%2Dd.png");
    EXPECT_EQ(SMailMsgHTML(EncodePageURL(QStringLiteral("/tmp/x/Ä&#?.pdf"))), "/tmp/x/%C3%84%26%23%3F.pdf");

    const QByteArray png = PngMailMsgHTML(20, 10);
    // The picture has a content id for links in the body. The other attachment is named .png but
    // is passed as an ordinary file, and its name holds the characters that need encoding.
    auto pic = std::make_shared<TAttach>(QStringLiteral("pic 1.png"), png, QStringLiteral("image/png"), QStringLiteral("img1"));
    auto doc = std::make_shared<TAttach>(QStringLiteral("a b+c-d.png"), QByteArray("x"));
    auto m = LetterMailMsgHTML();
    m->TextBody.clear();
    // Covers an unquoted and a quoted reference to the same picture. The id img10 starts with img1
    // but is a different id, so it must stay untouched and not turn into the picture's address
    // followed by a 0.
    m->HTMLBody = QStringLiteral("<img src=cid:img1><img src=\"cid:img1\"><img src=\"cid:img10\"> see http://example.org/a?b=1 now");
    // The same picture is in two lists with different uses: HTMLImages resolves the references in
    // the body, AttachImages fills the table of pictures, where width and height are written out.
    TMailPageParts parts;
    parts.Attaches = List({doc});
    parts.HTMLImages = List({pic});
    parts.AttachImages = List({pic});
    // Returns a plain path; the page does the encoding, so "/out/pic 1.png" appears in links as
    // "/out/pic%201.png".
    parts.AttachURL = [](const std::shared_ptr<IMailAttach> &a, int) { return QStringLiteral("/out/") + a->FileName(); };

    // HTML without embedded pictures: links to the saved files.
    auto html = Options(mctHTML, HeaderFields, aotSave | aotInfo | aotEmbedImages);
    QString page = PageMailMsgHTML(m, *html, parts);
    EXPECT_TRUE(page.contains(QLatin1String("<a href=\"/out/a%20b%2Bc%2Dd.png\">a b&#43;c&#45;d&#46;png</a>"))) << SMailMsgHTML(page);
    EXPECT_TRUE(page.contains(QLatin1String("<img src=\"/out/pic%201.png\"><img src=\"/out/pic%201.png\"><img src=\"cid:img10\">")))
        << SMailMsgHTML(page);
    // The made link ends at the space, so the word after the address stays outside it.
    EXPECT_TRUE(page.contains(QLatin1String("<A HRef='http://example.org/a?b=1'>http://example.org/a?b=1</A> now")));
    EXPECT_TRUE(page.contains(QLatin1String("<tr><td><img class=mail_image width=20 height=10 src=\"/out/pic%201.png\"></td></tr>")))
        << SMailMsgHTML(page);

    // HTML with embedded pictures: data addresses.
    html->SetcmdHTMLEmbedImages(true);
    page = PageMailMsgHTML(m, *html, parts);
    // The type in the data address comes with the untouched bytes, so the expected string is just
    // their base64.
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"%1\"><img src=\"%1\">").arg(data)));
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"%1\"></td></tr>").arg(data)));

    // PDF: pictures by number for the renderer, attachment links as files,
    // no links made of web addresses.
    auto pdf = Options(mctPDF, HeaderFields, aotAttachPDF | aotInfo | aotEmbedImages);
    page = PageMailMsgHTML(m, *pdf, parts);
    // The path already begins with a slash, which gives three slashes after "file:".
    EXPECT_TRUE(page.contains(QLatin1String("<a href=\"file:///out/a%20b%2Bc%2Dd.png\">"))) << SMailMsgHTML(page);
    // The number is the picture's place in its list, here 0 for the first and sole entry, and the
    // renderer fetches the picture by it.
    EXPECT_TRUE(page.contains(QLatin1String("<img class=mail_image width=20 height=10 src=\"attach://0\">")));
    EXPECT_FALSE(page.contains(QLatin1String("HRef")));
    // Without a saving option no link is made.
    page = PageMailMsgHTML(m, *Options(mctHTML, HeaderFields, aotInfo), parts);
    EXPECT_TRUE(page.contains(QLatin1String("<td id=\"attach_text\">a b&#43;c&#45;d&#46;png</td>"))) << SMailMsgHTML(page);
}

TEST(MailMsgHTML, PageBreaksForPagedOutput)
{
    auto m = LetterMailMsgHTML();
    m->TextBody = QStringLiteral("one\r\n----\r\ntwo");
    auto pdf = Options(mctPDF, mitBody);
    // The setting is a regular expression: -{4} matches the four hyphens on the second line, and
    // the break goes in front of the match by default.
    pdf->Layout()->InsertPageBreak = QStringLiteral("-{4}");
    EXPECT_TRUE(PageMailMsgHTML(m, *pdf).contains(QLatin1String("one<br>\r\n<div style=\"page-break-before: always\" />----<br>")));
    // Now the break follows the match but still comes before the line's <br>.
    pdf->Layout()->InsertPosition = pbpAfter;
    EXPECT_TRUE(PageMailMsgHTML(m, *pdf).contains(QLatin1String("----<div style=\"page-break-before: always\" /><br>")));
    // HTML output takes no page breaks.
    auto html = Options(mctHTML, mitBody);
    html->Layout()->InsertPageBreak = QStringLiteral("-{4}");
    EXPECT_FALSE(PageMailMsgHTML(m, *html).contains(QLatin1String("page-break")));

    // A broken pattern inserts nothing; a pattern that backtracks without
    // end gives up instead of hanging the job.
    pdf->Layout()->InsertPageBreak = QStringLiteral("([a");
    EXPECT_FALSE(PageMailMsgHTML(m, *pdf).contains(QLatin1String("page-break")));
    // Forty letters and no b: the pattern cannot match, and the nested repeats let the engine try
    // a number of splits that doubles with nearly every letter. Without a limit this would
    // practically never end.
    m->TextBody = QString(40, u'a') + u'!';
    pdf->Layout()->InsertPageBreak = QStringLiteral("(a+)+b");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(PageMailMsgHTML(m, *pdf).contains(QLatin1String("page-break")));
    // The bound is loose on purpose of telling a search that gives up from one that hangs, so a
    // slow machine does not fail it.
    EXPECT_LT(t.elapsed(), 60000);
}

TEST(MailMsgHTML, StyleSheets)
{
    QTemporaryDir dir;
    TMailProperties p;
    // Every built-in sheet has to style #msg_body, the id of the block that holds the message's
    // body.
    for (const char *name : {"MAILCSS1", "MAILCSS2", "MAILCSS3", "MAILCSS4"}) {
        p.SetCSSStyleName(QLatin1String(name));
        EXPECT_TRUE(p.GetDefaultCSS().contains(QLatin1String("#msg_body"))) << name;
    }
    p.SetCSSStyleName(QStringLiteral("MAILCSS3"));
    const QString css = TCSSLoader::Instance().Load(p);
    // The sheet's width is the paper's width in pixels less one; a paper of 800 pixels would give
    // max-width: 799px.
    EXPECT_TRUE(css.contains(QStringLiteral("max-width: %1px").arg(p.HTMLProperties()->Paper()->WidthI(Paper::puPixels) - 1)))
        << SMailMsgHTML(css);
    // Loaded once per options object and GUID.
    p.SetCSSStyleName(QStringLiteral("MAILCSS2"));
    // The style name has changed, but the same options object still gets the sheet it loaded
    // first. Code that wants another style must not expect Load to notice the change.
    EXPECT_EQ(TCSSLoader::Instance().Load(p), css);

    TMailProperties ext;
    ext.SetUseExternalCSS(true);
    // Just the [pagewidth] placeholder is replaced; the brackets of the a[href] selector must pass
    // through unchanged.
    ext.SetExternalCSSFile(WriteTestFile(dir.filePath(QStringLiteral("my.css")), "a[href] { width: [pagewidth]; }"));
    EXPECT_EQ(SMailMsgHTML(TCSSLoader::Instance().Load(ext)),
              "a[href] { width: " + std::to_string(ext.HTMLProperties()->Paper()->WidthI(Paper::puPixels) - 1) + "; }");
    TMailProperties missing;
    missing.SetUseExternalCSS(true);
    // This file is never created, so Load has to fall back to the built-in Classic sheet and not
    // return an empty one.
    missing.SetExternalCSSFile(dir.filePath(QStringLiteral("none.css")));
    EXPECT_TRUE(TCSSLoader::Instance().Load(missing).startsWith(QLatin1String("/* Classic */")));
    TMailProperties internal;
    internal.SetUseExternalCSS(true);
    // After the "internal:" prefix the setting holds the style sheet's text itself, and no file is
    // looked for.
    internal.SetExternalCSSFile(QStringLiteral("internal:body {}"));
    EXPECT_EQ(SMailMsgHTML(TCSSLoader::Instance().Load(internal)), "body {}");
}

TEST(MailMsgHTML, HostileFixtureComesOutInert)
{
    InitializeMailModules();
    auto msg = TFileMailMsgRequest::Create(FixturePath(QStringLiteral("mail/hostile.eml")), true);
    // The message has to be opened before the page is built; here the request object itself is
    // then handed over as the message.
    ASSERT_TRUE(msg->OpenMessage());
    for (TMailConvertType type : {mctHTML, mctPDF}) {
        // The raw header block is added too, so the searches below also cover text copied from the
        // mail's headers.
        const QString page = PageMailMsgHTML(msg, *Options(type, HeaderFields | mitRFCHeaders));
        for (const char *gone : {"steal", "evil", "onload", "onerror", "<script", "<iframe", "refresh"})
            EXPECT_FALSE(page.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
        EXPECT_TRUE(page.contains(QLatin1String("<p>Please see <a>the invoice</a>.</p>")));
        EXPECT_TRUE(page.contains(QLatin1String("<img src=\"http://example.org/remote.png\">")));
        EXPECT_TRUE(page.contains(QLatin1String("Eve&#13;&#10;Bcc&#58; everyone&#64;example&#46;org"))) << SMailMsgHTML(page);
        EXPECT_TRUE(page.contains(QLatin1String("<a href=\"mailto:eve@example.org\">")));
    }
}

TEST(MailMsgHTML, BodiesLoseTheirOwnPageLayoutButKeepTheirPageBreaks)
{
    // Pairs of input and the exact text expected after DropPageRules. In the first, the whole
    // @page rule goes but the spaces around it stay, which leaves two; the div rule loses its
    // declaration and keeps empty braces. In the third, the rule without a block ends at its
    // semicolon, so the b rule after it must survive.
    const struct
    {
        const char *In;
        const char *Out;
    } cases[] = {
        // As word processors write a body: a named page and the element on it.
        {"<style><!-- @page WordSection1 {size:8.5in 11.0in; margin:1.0in;} div.WordSection1 {page:WordSection1;} --></style>"
         "<div class=WordSection1><p>Hi</p></div>",
         "<style><!--  div.WordSection1 {} --></style><div class=WordSection1><p>Hi</p></div>"},
        // Margin boxes nest blocks inside the rule; @page :first has no name.
        {"<STYLE type=text/css>@PAGE :first { @top-center { content: 'x' } margin: 0 } p{color:red}</STYLE>",
         "<STYLE type=text/css> p{color:red}</STYLE>"},
        {"<style>@page;b{page : A }</style>", "<style>b{}</style>"},
        {"<div style=\"page: Big; color: red\">x</div><p style='PAGE:x'>y</p>",
         "<div style=\"color: red\">x</div><p style=''>y</p>"},
        // Page breaks, look-alike names and text stay as they are.
        {"<p style=\"page-break-before:always;mso-page:1\">Next page: see below</p><style>.page {x-page:1}</style>",
         "<p style=\"page-break-before:always;mso-page:1\">Next page: see below</p><style>.page {x-page:1}</style>"},
    };
    // Compares complete strings, so a stray space or semicolon left behind by a removal fails the
    // case.
    for (const auto &c : cases)
        EXPECT_EQ(SMailMsgHTML(DropPageRules(QString::fromLatin1(c.In))), c.Out) << c.In;
}

// A body's background picture and colour and its text colour, from its
// <body> element or its style sheets, go to the block that holds the body:
// on the page's own body they would lie under the header block too. The
// picture is the message's, embedded or named as the page names pictures.
TEST(MailMsgHTML, TheBodysLookGoesToItsBlockAndNotUnderTheHeader)
{
    const QByteArray png = PngMailMsgHTML(30, 20);
    auto bg = std::make_shared<TAttach>(QStringLiteral("bg.png"), png, QStringLiteral("image/png"), QStringLiteral("bg@x"));
    TMailPageParts parts;
    parts.HTMLImages = List({bg});
    parts.AttachURL = [](const std::shared_ptr<IMailAttach> &a, int) { return QStringLiteral("/out/") + a->FileName(); };
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // The third row mixes one declaration that stays on the body with two that move, and COLOR is
    // written in lower case on the way. In the fourth the semicolon, colon and brackets are
    // dropped from the value, so it cannot start a second declaration. The fifth has its look in a
    // style sheet and expects no style attribute on the block.
    const struct
    {
        const char *Body;
        const char *Style; // of the body's block; "" for none
        const char *Kept;  // what stays of the body's own element
    } rows[] = {
        {"<body bgcolor=\"#0B3D2E\" text=white lang=EN-US><p>Hi</p></body>", "background-color:#0B3D2E;color:white",
         "<body lang=EN-US>"},
        {"<BODY background=cid:bg@x link=blue><p>Hi</p>", "background-image:url('DATA')", "<BODY link=blue>"},
        {"<body style=\"margin:0; background-image:url(&quot;cid:bg@x&quot;); COLOR:#fff\"><p>Hi</p>",
         "background-image:url('DATA');color:#fff", "<body style=\"margin:0\">"},
        {"<body bgcolor=\"red;x:expression(1)\"><p>Hi</p>", "background-color:redxexpression1", "<body>"},
        {"<html><head><style>p.a {color:black} html body, td.body {background:#102030; color:white}</style></head>"
         "<body><p>Hi</p>",
         "", "<body>"},
        {"<p>No look</p>", "", ""},
    };
    for (const TMailConvertType type : {mctHTML, mctPDF})
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(type == mctHTML ? "html " : "pdf ") + row.Body);
            auto m = LetterMailMsgHTML();
            m->TextBody.clear();
            m->HTMLBody = QString::fromUtf8(row.Body);
            auto options = Options(type, HeaderFields);
            // Set for both output types, yet it affects just the HTML one: paged output keeps the
            // reference.
            options->SetcmdHTMLEmbedImages(true);
            const QString page = PageMailMsgHTML(m, *options, parts);
            // HTML output carries the picture; the renderer of paged output
            // asks for it by its reference.
            QString style = QString::fromUtf8(row.Style).replace(QLatin1String("DATA"), type == mctHTML ? data : QStringLiteral("cid:bg@x"));
            // Rebuilds the opening tag as the page writes it. An empty style means no style
            // attribute at all, and the value is escaped because it sits inside double quotes.
            const QString block = QStringLiteral("<div id=\"msg_body\"")
                                  + (style.isEmpty() ? QString() : QStringLiteral(" style=\"") + style.toHtmlEscaped() + u'"')
                                  + u'>';
            EXPECT_TRUE(page.contains(block)) << SMailMsgHTML(page.mid(page.indexOf(QLatin1String("<hr>"))));
            // Skips rows that expect nothing of the body element, since a search for an empty
            // string would succeed on any page.
            if (*row.Kept) {
                EXPECT_TRUE(page.contains(QLatin1String(row.Kept))) << SMailMsgHTML(page);
            }
            // The content id is searched with its encoded quote, the form in the third row's
            // source. The bare id cannot be listed, because the PDF page rightly contains it.
            for (const char *gone : {"bgcolor", "text=white", "background=", "cid:bg@x&quot;"})
                EXPECT_FALSE(page.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
        }
    // A style sheet's rules for the body apply to the body's block.
    auto m = LetterMailMsgHTML();
    // Uses the fifth row by its index, so inserting a row before it would change what is tested.
    // In the sheet "html body" becomes "html #msg_body", while td.body is a class and must stay.
    m->HTMLBody = QString::fromUtf8(rows[4].Body);
    const QString page = PageMailMsgHTML(m, *Options(mctHTML, HeaderFields));
    EXPECT_TRUE(page.contains(QLatin1String("html #msg_body, td.body {background:#102030; color:white}"))) << SMailMsgHTML(page);
}

// The printed and written header block names senders and recipients as the
// list and the preview show them: a quoted display name without its quotes,
// whichever reader read the file.
TEST(MailMsgHTML, NamesAsShownWithoutTheQuotesOfTheHeader)
{
    InitializeMailModules();
    QTemporaryDir dir;
    // The same sender in three file formats, each opened by its own kind of file. The winmail.dat
    // row has no recipients to check, so its flag turns that check off.
    const struct
    {
        const char *Name;
        QByteArray Data;
        bool Recipients; // the format keeps its recipients
    } rows[] = {
        {"quoted.eml", RealFiles::QuotedSenderEml(), true},
        {"quoted.msg", RealFiles::QuotedSenderMsg(), true},
        {"winmail.dat", RealFiles::QuotedSenderTnef(), false},
    };
    auto options = Options(mctPDF, HeaderFields);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString path = WriteTestFile(dir.filePath(QLatin1String(row.Name)), row.Data);
        ASSERT_FALSE(path.isEmpty());
        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg);
        const QString page = PageMailMsgHTML(msg, *options);
        // The leading quote and bracket tie the match to the start of the link's caption, so a
        // quote character in front of the name would break it.
        EXPECT_TRUE(page.contains(QStringLiteral("\">") + HTMLEncode(QStringLiteral("Bob Example <bob@example.com>")) + QStringLiteral("</a>")))
            << SMailMsgHTML(page);
        if (row.Recipients) {
            EXPECT_TRUE(page.contains(QStringLiteral("\">") + HTMLEncode(QStringLiteral("Example, Anna <anna@example.org>")) + QStringLiteral("</a>")))
                << SMailMsgHTML(page);
        }
        // Searches the whole page for an encoded double quote, which would be the header's quoting
        // showing through in any row.
        EXPECT_FALSE(page.contains(QLatin1String("&quot;"))) << SMailMsgHTML(page);
    }
}

// A picture without a signature (TGA, whose first bytes pass for a
// cursor's) is read as what it is: the picture table gives its size and, in
// HTML with embedded pictures, the picture as PNG.
TEST(MailMsgHTML, ATgaPictureIsReadByItsContent)
{
    const QByteArray tga = TgaPicture(200, 100);
    auto pic = std::make_shared<TAttach>(QStringLiteral("sunset.tga"), tga, QStringLiteral("image/x-tga"));
    TMailPageParts parts;
    // The picture is given just for the picture table; the letter has a text body without
    // references to it.
    parts.AttachImages = List({pic});
    parts.AttachURL = [](const std::shared_ptr<IMailAttach> &a, int) { return QStringLiteral("/out/") + a->FileName(); };
    auto html = Options(mctHTML, HeaderFields, aotSave | aotInfo | aotEmbedImages);
    html->SetcmdHTMLEmbedImages(true);
    const QString page = PageMailMsgHTML(LetterMailMsgHTML(), *html, parts);
    // Width and height are part of the searched text, so finding it already proves that the size
    // was read from the TGA data. The type shows the conversion to PNG.
    const QString prefix = QStringLiteral("<img class=mail_image width=200 height=100 src=\"data:image/png;base64,");
    const qsizetype at = page.indexOf(prefix);
    ASSERT_GE(at, 0) << SMailMsgHTML(page);
    const qsizetype start = at + prefix.size();
    // Cuts out the base64 up to the attribute's closing quote and decodes it, because the bytes
    // are newly encoded and cannot be compared with the source.
    const QByteArray png = QByteArray::fromBase64(page.mid(start, page.indexOf(u'"', start) - start).toLatin1());
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), QSize(200, 100));
    // Checks a pixel's colour as well as the size: swapped red and blue channels would give E0,
    // 90, 40 here and fail.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0x40, 0x90, 0xE0)); // the sky, at the top
}
