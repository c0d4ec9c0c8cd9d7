#include "model/MailBodyText.h"
#include "message/FileMailMsg.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct THtmlCase
{
    const char *Html;
    const char *Text;
};

} // namespace

TEST(HtmlBodyText, ShowsTheTextAReaderSees)
{
    const THtmlCase cases[] = {
        // Markup goes, white space shrinks, blocks and breaks make lines.
        {"<html><body>This is an <b>html</b>\r\n   message.</body></html>", "This is an html message."},
        {"<p>One</p><p>Two</p>", "One\r\nTwo"},
        {"a<br>b<br/><br>c", "a\r\nb\r\n\r\nc"},
        {"<div>x </div>  <div> y</div>", "x\r\ny"},
        {"<ul><li>first</li><li>second</li></ul>", "first\r\nsecond"},
        // Table cells of a row stand apart.
        {"<table><tr><td>Name</td><td>Ann</td></tr><tr><td>Age</td><td>30</td></tr></table>",
         "Name\tAnn\r\nAge\t30"},
        // What is never shown: the head, style sheets, scripts, comments
        // (the conditional ones of word processors), declarations.
        {"<!DOCTYPE html><html><head><title>T</title><style>p{color:red}</style></head>"
         "<body><!--[if mso]><xml>x</xml><![endif]--><script>alert('<p>')</script>Shown</body></html>",
         "Shown"},
        {"<head><meta charset=utf-8>Hidden<body>Body", "Body"},
        // References: named, decimal, hexadecimal; an unknown name or a bare
        // "&" and "<" stay text; a no-break space is a blank that stays.
        {"caf&eacute; &amp; &#8364;5 &#x1F600; &nosuch; a & b < c", "caf\u00e9 & \u20ac5 \U0001F600 &nosuch; a & b < c"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"&#0;&#xD800;", "\ufffd\ufffd"},
        // Preformatted text keeps its lines and blanks.
        {"<pre>a  b\r\n c</pre>after", "a  b\r\n c\r\nafter"},
        // A quoted ">" in an attribute does not end the tag.
        {"<a title=\"x > y\" href='>'>link</a>", "link"},
        // A tag or comment that never ends takes the rest with it.
        {"text<!-- open", "text"},
        {"text<b class=\"open", "text"},
        {"", ""},
    };
    for (const THtmlCase &c : cases)
        EXPECT_EQ(HtmlBodyText(QString::fromUtf8(c.Html)), QString::fromUtf8(c.Text)) << c.Html;
}

TEST(HtmlBodyText, ALargeNewsletterInLinearTime)
{
    // 20,000 paragraphs with styles and links: the text of each, once.
    QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>");
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<p style=\"font:10pt Arial\"><a href=\"https://example.com/%1\">Item %1</a> &ndash; "
                               "text</p>\r\n")
                    .arg(i);
    html += QStringLiteral("</body></html>");
    const QString text = HtmlBodyText(html);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Item 0 \u2013 text\r\nItem 1 ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Item 19999 \u2013 text")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 19999);
}

// The message's text: its plain-text body, else its HTML body's text (a
// single-part HTML mail included, whose markup is no text body).
TEST(MailBodyText, PlainTextElseTheTextOfTheHtml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitializeMailModules();
    const struct
    {
        const char *Name;
        QByteArray Mail;
        const char *Text;
    } cases[] = {
        {"plain.eml", "Subject: a\r\nContent-Type: text/plain\r\n\r\nJust text\r\n", "Just text\r\n"},
        {"alternative.eml",
         "Subject: b\r\nContent-Type: multipart/alternative; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
         "The text part\r\n--B\r\nContent-Type: text/html\r\n\r\n<p>The <b>HTML</b> part</p>\r\n--B--\r\n",
         "The text part\r\n"},
        {"html.eml",
         "Subject: c\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html>This is an <b>html</b> message"
         " &ndash; caf\xc3\xa9</html>\r\n",
         "This is an html message \u2013 caf\u00e9"},
        {"related.eml",
         "Subject: d\r\nContent-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n"
         "<p>Hello</p><p>there</p>\r\n--R\r\nContent-Type: image/png\r\nContent-ID: <p1>\r\n\r\nPNG\r\n--R--\r\n",
         "Hello\r\nthere"},
        {"empty.eml", "Subject: e\r\n\r\n", ""},
    };
    for (const auto &c : cases) {
        const QString file = WriteTestFile(dir.filePath(QLatin1String(c.Name)), c.Mail);
        const auto msg = TFileMailMsgRequest::Create(file, false)->OpenMessage();
        ASSERT_TRUE(msg) << c.Name;
        EXPECT_EQ(MailBodyText(*msg), QString::fromUtf8(c.Text)) << c.Name;
        EXPECT_FALSE(msg->Body(mbtText).contains(u'<')) << c.Name;
    }
}
