/*
 * Runs ScrubActiveHtml over markup and compares the result: scripts, event handlers, script
 * addresses, frames and plug-ins go, while other markup and text come back as written. A table
 * covers the single rules, and a long generated body covers many removals in one call.
 */
#include "MailHtmlScrub.h"
#include <gtest/gtest.h>

namespace {

struct TScrubCase
{
    const char *In;
    const char *Out;
};

} // namespace

// In the noscript case the tags go, so the quoted title after them is one attribute value and its
// text stays. In the title case the first end tag closes the title even inside quotes, so the
// image after it is a real tag and loses its handler.
TEST(MailHtmlScrub, ActiveContentGoesTheRestStays)
{
    // What goes with an element differs: an iframe takes its fallback text along, an object leaves
    // it, and a script without an end tag takes the rest of the text. Addresses are judged with
    // entities decoded, so one with a tab entity inside still counts as javascript.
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

// The body is about a million characters with two removals per line, so a scan that started over
// at each tag would show as a very long run.
TEST(MailHtmlScrub, LongBodiesScanOnce)
{
    QString body;
    for (int i = 0; i < 20000; ++i)
        body += QStringLiteral("<p onclick=x>line %1 <script>s()</script></p>\r\n").arg(i);
    const QString out = ScrubActiveHtml(body);
    EXPECT_FALSE(out.contains(QLatin1String("onclick")));
    EXPECT_FALSE(out.contains(QLatin1String("script")));
    // The blank before the script stays, as only the element itself goes.
    EXPECT_TRUE(out.contains(QLatin1String("<p>line 19999 </p>")));
}
