/*
 * Feeds short HTML snippets to two scrubbers and compares what comes back with the exact markup
 * expected. ScrubActiveHtml is held to dropping scripts, event handlers, script addresses and
 * frames, ScrubRemoteHtml to dropping references a viewer would fetch. Both tables are lists of
 * input and output pairs run by a loop, while the long-body test looks only for fragments of its
 * result. The tests share no state and can run in any order.
 */
#include "text/MailHtmlScrub.h"
#include <gtest/gtest.h>

namespace {

// Both strings are UTF-8 and are compared whole, so quoting, spacing and letter case in Out count.
struct TScrubCase
{
    const char *In;
    const char *Out;
};

} // namespace

// What goes along with a tag depends on the element: an iframe takes its content with it, while an
// object loses its own tags and its param but keeps the fallback inside. A dropped attribute takes
// the separator before it, so "<div/onmouseover='x'>" becomes "<div>".
TEST(MailHtmlScrub, ActiveContentGoesTheRestStays)
{
    // The cases on differing readings turn on where text ends. A title ends at the first
    // "</title>" even inside quotes, so the img after it is a real tag and loses its handler. In
    // the noscript case the same kind of text stays, because there it is the value of a title
    // attribute.
    const TScrubCase cases[] = {
        // untouched markup
        {"<p class=x>Hello <b>you</b></p>", "<p class=x>Hello <b>you</b></p>"},
        {"a < b and c > d", "a < b and c > d"},
        {"<img src=\"http://example.org/a.png\" alt='x'>", "<img src=\"http://example.org/a.png\" alt='x'>"},
        {"<a href=\"mailto:a@b\">a</a>", "<a href=\"mailto:a@b\">a</a>"},
        {"<!-- note --><p>x</p>", "<!-- note --><p>x</p>"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", "<meta http-equiv=\"Content-Type\" content=\"text/html\">"},
        // scripts, with and without their end tag
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=x>if (a<b) x()</ScRiPt >b", "ab"},
        {"a<script src=//evil/x.js>", "a"},
        {"a<script>never ends", "a"},
        {"<script/x>alert(1)</script>b", "b"},
        // event handlers, whatever their case or quoting
        {"<body onload=\"go()\" bgcolor=white>", "<body bgcolor=white>"},
        {"<img src=x OnError=alert(1)>", "<img src=x>"},
        {"<div/onmouseover='x'>t</div>", "<div>t</div>"},
        // script addresses, also hidden
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" JaVa&#x09;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java&Tab;script&colon;alert(1)\">x</a>", "<a>x</a>"},
        {"<iframe src=\"data:text/html,<script>x</script>\"></iframe>ok", "ok"},
        {"<form action=vbscript:x><input></form>", "<form><input></form>"},
        {"<p style=\"width: expression(alert(1))\">t</p>", "<p>t</p>"},
        // frames, plug-ins
        {"a<iframe src=\"http://evil\">fallback</iframe>b", "ab"},
        {"<object data=x.swf><param name=a value=b><p>fallback</p></object>", "<p>fallback</p>"},
        {"<embed src=x.swf>text", "text"},
        {"<frameset><frame src=x></frameset>", ""},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://evil\">x", "x"},
        // markup that browsers read differently in different places
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
         "<p title=\"</noscript><img src=x onerror=alert(1)>\">"},
        {"<title><a title=\"</title><img src=x onerror=alert(1)>\"></title>", "<title></title><img src=x>\"></title>"},
        {"<svg><style><img src=x onerror=alert(1)></style></svg>", "<svg><style><img src=x></style></svg>"},
        {"<!--><img src=x onerror=alert(1)>-->", "<!--><img src=x>-->"},
        // a tag that never ends is no tag
        {"text<img src=x onerror=\"alert(1)", "text"},
    };
    for (const TScrubCase &c : cases)
        EXPECT_EQ(ScrubActiveHtml(QString::fromUtf8(c.In)).toStdString(), c.Out) << c.In;
}

// Each line holds a handler and a script, so the scrubber makes 40,000 removals in just under a
// million characters. No time is asserted: rescanning from the start after each removal would show
// only as a very slow run.
TEST(MailHtmlScrub, LongBodiesScanOnce)
{
    QString body;
    for (int i = 0; i < 20000; ++i)
        body += QStringLiteral("<p onclick=x>line %1 <script>s()</script></p>\r\n").arg(i);
    const QString out = ScrubActiveHtml(body);
    EXPECT_FALSE(out.contains(QLatin1String("onclick")));
    EXPECT_FALSE(out.contains(QLatin1String("script")));
    // Finding the last line shows that the scan reached the end of the body. The space before
    // "</p>" stood before the script, so only the script element was cut.
    EXPECT_TRUE(out.contains(QLatin1String("<p>line 19999 </p>")));
}

// Whether an address goes depends on what uses it: href stays on a link but goes from an SVG
// image, and an address in a title is only text. In styles a url() turns into none and the rest of
// the declarations stay, while an @import goes through its semicolon.
TEST(MailHtmlScrub, OfflineCopiesNameNothingToFetchButKeepLinksAndDataAddresses)
{
    // Relative and file paths count as references too, not only http ones. Data addresses stay
    // because they carry their bytes themselves.
    const TScrubCase cases[] = {
        // pictures, backgrounds and style sheets from elsewhere go
        {"<img src=\"http://h/a.png\" alt=x>", "<img alt=x>"},
        {"<img src=\"//h/a.png\" srcset=\"a.png 1x, b.png 2x\">", "<img>"},
        {"<img src='../../../home/u/secret.png'>", "<img>"},
        {"<img src=\"h&#116;tp://h/a.png\">", "<img>"},
        {"<body background=http://h/bg.png bgcolor=white>", "<body bgcolor=white>"},
        {"<td background=\"file:///etc/x.png\">c</td>", "<td>c</td>"},
        {"<video poster=\"http://h/p.png\"></video>", "<video></video>"},
        {"<svg><image href=\"http://h/s.png\" width=5 /></svg>", "<svg><image width=5/></svg>"},
        {"<link rel=stylesheet href=\"http://h/s.css\"><base href=\"http://h/\">x", "x"},
        {"<object data=\"http://h/o\"><embed src=\"http://h/e\">fallback</object>", "fallback"},
        {"<input type=image src=\"\\\\host\\x.png\">", "<input type=image>"},
        // style sheets and style attributes
        {"<style>@import url(http://h/i.css); p{background:url('http://h/p.png')}</style>",
         "<style> p{background:none}</style>"},
        {"<style>@IMPORT \"http://h/i.css\";b{}</style>", "<style>b{}</style>"},
        {"<p style=\"background-image:url(&quot;http://h/st.png&quot;);color:red\">t</p>",
         "<p style=\"background-image:none;color:red\">t</p>"},
        {"<p style=\"background:&#117;rl(http://h/x.png)\">t</p>", "<p>t</p>"},
        {"<p style=\"list-style:image-set('http://h/a.png' 1x)\">t</p>", "<p style=\"list-style:image-set(&quot;&quot; 1x)\">t</p>"},
        // what stays: links, jumps inside the page, data addresses, plain styles
        {"<a href=\"http://h/link\">a link</a>", "<a href=\"http://h/link\">a link</a>"},
        {"<img usemap=\"#m\" src=\"data:image/png;base64,AAAA\">", "<img usemap=\"#m\" src=\"data:image/png;base64,AAAA\">"},
        {"<p style=\"background:url(data:image/png;base64,AAAA)\">t</p>",
         "<p style=\"background:url(data:image/png;base64,AAAA)\">t</p>"},
        {"<p style=\"color:red\" title=\"http://h/not-fetched\">t</p>", "<p style=\"color:red\" title=\"http://h/not-fetched\">t</p>"},
    };
    for (const TScrubCase &c : cases)
        EXPECT_EQ(ScrubRemoteHtml(QString::fromUtf8(c.In)).toStdString(), c.Out) << c.In;
    // Without the offline rule the same page keeps its references.
    EXPECT_EQ(ScrubActiveHtml(QStringLiteral("<img src=\"http://h/a.png\">")), QStringLiteral("<img src=\"http://h/a.png\">"));
}
