/*
 * Builds MHT messages in memory and checks the single HTML page they expand into, where pictures
 * become data addresses and linked style sheets become style elements. MakeMHT writes the message,
 * Expand or a TMHTHelper turns it into a page, and DataPicture decodes a picture out of that page,
 * so that size and type tell which part it came from. The ReplaceInStream tests work on plain byte
 * strings without a message and fix where a text may be replaced and how a callback steers the
 * copying. The last test gives both paths very deep or very long input.
 */
#include "MHTFile.h"

#include "PictureTestFiles.h"

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// One part of a message. An empty Location or Id leaves out that header altogether.
struct TMhtPart
{
    // Copied into the header as it stands, so it may carry a charset parameter.
    QByteArray Type;
    QByteArray Location;
    // Written without angle brackets, which MakeMHT adds; a page refers to it as cid:pic1@x.
    QByteArray Id;
    // Raw bytes; MakeMHT does the encoding.
    QByteArray Body;
};

// A multipart/related page: the first part is the page, then its resources
// (base64), as a browser saves them.
QByteArray MakeMHT(const QList<TMhtPart> &parts)
{
    // The boundary holds equals signs, so MIME requires it to be quoted in the header.
    QByteArray m = "From: <Saved by a browser>\r\nSubject: page\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/related; type=\"text/html\"; boundary=\"==b==\"\r\n\r\n";
    for (const TMhtPart &p : parts) {
        // The page is base64 as well, so any byte passes unchanged, such as the lone E9 of a
        // Latin-1 page. Base64 has no hyphen, so a body can never contain a delimiter line.
        m += "--==b==\r\nContent-Type: " + p.Type + "\r\nContent-Transfer-Encoding: base64\r\n";
        if (!p.Location.isEmpty())
            m += "Content-Location: " + p.Location + "\r\n";
        if (!p.Id.isEmpty())
            m += "Content-ID: <" + p.Id + ">\r\n";
        // The empty line ends the part's headers; without it the body would be read as one more
        // header.
        m += "\r\n" + p.Body.toBase64() + "\r\n";
    }
    return m + "--==b==--\r\n";
}

// Exceptions pass through to the caller, which the test of the empty style sheet relies on.
QByteArray Expand(const QByteArray &mht)
{
    QByteArray out;
    ExpandMHTStream(mht, out, false);
    return out;
}

// The picture of the data address that an attribute or url() holds, with its type.
QImage DataPicture(const QByteArray &html, const QByteArray &prefix, QByteArray *type = nullptr)
{
    // The prefix is escaped because it may hold metacharacters, as in "url(". The opening quote is
    // optional but the closing one is required, so a data address left without quotes is not
    // found.
    const QRegularExpression re(QRegularExpression::escape(QString::fromLatin1(prefix))
                                + QStringLiteral("[\"']?data:(image/[a-z]+);base64,([A-Za-z0-9+/=]+)[\"']"));
    const auto m = re.match(QString::fromUtf8(html));
    // A null picture has the size 0 by 0, so the callers' size checks fail when no data address
    // was found.
    if (!m.hasMatch())
        return {};
    if (type)
        *type = m.captured(1).toLatin1();
    return QImage::fromData(QByteArray::fromBase64(m.captured(2).toLatin1()));
}

// The sizes tell the pictures apart: 4 by 2 for the PNG, 6 by 2 for the JPEG and 1 by 1 for the
// GIF.
const QByteArray kPng = EncodePicture(TwoColourPicture(4, 2), "PNG");
const QByteArray kJpeg = EncodePicture(TwoColourPicture(6, 2), "JPEG");

} // namespace

TEST(MHTFileTest, PicturesBecomeDataAddressesByEveryFormOfTheirAddress)
{
    const QByteArray page =
        "<html><body>\r\n"
        "<img id=gif src=\"http://h/dir/img/g.gif\">\r\n"
        "<img id=jpg src='cid:pic1@x'>\r\n"
        "<img id=oct src=img/o.bin>\r\n"
        "<img id=rel src=\"img\\g.gif\">\r\n"
        "<img id=hst src=\"/dir/img/g.gif?v=2\">\r\n"
        "<img id=ban src=\"img/banana.gif\">\r\n"
        "<img id=shr src=\"abcd\">\r\n"
        "<p>The picture lives at img/g.gif and http://h/dir/img/g.gif.</p>\r\n"
        "</body></html>\r\n";
    const QByteArray mht = MakeMHT({
        {"text/html; charset=utf-8", "http://h/dir/p.htm", {}, page},
        {"image/gif", "http://h/dir/img/g.gif", {}, TinyGif()},
        {"image/jpeg", "http://h/dir/img/j.jpg", "pic1@x", kJpeg},
        {"application/octet-stream", "http://h/dir/img/o.bin", {}, kPng},
        {"image/png", "http://h/dir/abcd", {}, kPng},
    });
    // QBuffer takes a pointer to a byte array that is not const, and the array has to outlive the
    // buffer.
    QByteArray mhtCopy = mht;
    QBuffer source(&mhtCopy);
    source.open(QIODevice::ReadOnly);
    // Used directly instead of through Expand, because its counter is read after the expansion.
    TMHTHelper helper(&source, nullptr, false);
    QByteArray html;
    helper.Expand(html);
    // Three of the references lead to this picture, yet it is counted once.
    EXPECT_EQ(helper.Counter, 1); // the GIF alone

    struct TRow
    {
        const char *Prefix;
        const char *Type;
        QSize Size;
    } rows[] = {
        {"id=gif src=", "image/png", QSize(1, 1)},   // GIF re-encoded as PNG
        {"id=jpg src=", "image/jpeg", QSize(6, 2)},  // by content id
        {"id=oct src=", "image/png", QSize(4, 2)},   // typed by its bytes, unquoted value
        {"id=rel src=", "image/png", QSize(1, 1)},   // "\" matches "/"
        {"id=hst src=", "image/png", QSize(1, 1)},   // relative to the host, query dropped
    };
    for (const TRow &row : rows) {
        QByteArray type;
        const QImage image = DataPicture(html, row.Prefix, &type);
        EXPECT_EQ(image.size(), row.Size) << row.Prefix << "\n" << html.left(600).constData();
        EXPECT_EQ(type, QByteArray(row.Type)) << row.Prefix;
    }
    // A longer name holding a known one, a rest of five characters and the
    // page's text stay as they are.
    EXPECT_TRUE(html.contains("<img id=ban src=\"img/banana.gif\">"));
    EXPECT_TRUE(html.contains("<img id=shr src=\"abcd\">"));
    EXPECT_TRUE(html.contains("<p>The picture lives at img/g.gif and http://h/dir/img/g.gif.</p>"));
}

TEST(MHTFileTest, LinkedStyleSheetBecomesAStyleElementWithItsPicturesInline)
{
    const QByteArray page = "<html><head><title>t</title>\r\n"
                            "<LINK rel=stylesheet type=\"text/css\" href=\"style/s.css\" media=all>\r\n"
                            "</head><body class=x>text</body></html>";
    const QByteArray css = "body.x { background: url(../img/bg.png); color: red }\r\n";
    const QByteArray html = Expand(MakeMHT({
        {"text/html", "http://h/dir/p.htm", {}, page},
        {"text/css", "http://h/dir/style/s.css", {}, css},
        {"image/png", "http://h/dir/img/bg.png", {}, kPng},
    }));
    const qsizetype style = html.indexOf("<style type=\"text/css\">");
    ASSERT_GE(style, 0) << html.constData();
    // The style element must stand where the link stood, after the title and before the end of the
    // head.
    EXPECT_LT(html.indexOf("<title>t</title>"), style);
    EXPECT_GT(html.indexOf("</head>"), style);
    // The tag is in capitals here, so it also has to be recognised whatever its case.
    EXPECT_FALSE(html.contains("<LINK"));
    EXPECT_TRUE(html.contains("color: red }\r\n</style>"));
    EXPECT_EQ(DataPicture(html, "background: url(").size(), QSize(4, 2)) << html.constData();
}

TEST(MHTFileTest, EmptyStyleSheetFailsWithItsLocation)
{
    // The page names the sheet as e.css only; the message of the error has to carry the full
    // location of the part.
    const QByteArray mht = MakeMHT({
        {"text/html", "http://h/dir/p.htm", {}, "<link rel=stylesheet href=e.css><img src=\"a.png\">"},
        {"text/css", "http://h/dir/e.css", {}, {}},
        {"image/png", "http://h/dir/a.png", {}, kPng},
    });
    try {
        Expand(mht);
        FAIL() << "no error";
    } catch (const EMHTError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid stream size for http://h/dir/e.css"));
    }
}

TEST(MHTFileTest, PageComesOutAsUtf8WithoutByteOrderMark)
{
    // A Latin-1 page with a byte-order mark character in front, no resources.
    QByteArray page = QString(QChar(0xFEFF)).toUtf8() + "<p>caf\xC3\xA9</p>";
    // The mark's three bytes EF BB BF are gone and the rest is unchanged.
    EXPECT_EQ(Expand(MakeMHT({{"text/html; charset=utf-8", "http://h/p.htm", {}, page}})), QByteArray("<p>caf\xC3\xA9</p>"));
    // The charset of the part decides the decoding: the single byte E9 becomes the pair C3 A9. The
    // part has no location, which a page without resources does not need.
    EXPECT_EQ(Expand(MakeMHT({{"text/html; charset=iso-8859-1", {}, {}, "<p>caf\xE9</p>"}})), QByteArray("<p>caf\xC3\xA9</p>"));
    // No message at all gives an empty page and no exception.
    EXPECT_TRUE(Expand(QByteArray()).isEmpty());
}

TEST(ReplaceInStreamTest, LiteralFindTextsInTheirScopes)
{
    struct TRow
    {
        TReplaceScope Scope;
        bool IgnoreCase;
        const char *Source;
        const char *Expected;
    } rows[] = {
        // Metacharacters are plain characters; the longest entry wins.
        {TReplaceScope::Anywhere, true, "x a.b(c)+$? aXb(c)+$? A.B(C)+$?!", "x [1] aXb(c)+$? [2]"},
        {TReplaceScope::Anywhere, false, "A.B(C)+$? a.b(c)+$?", "A.B(C)+$? [1]"},
        {TReplaceScope::Anywhere, true, "p\\q/r", "[3]"},
        // Only resource values of tags, never the text or other attributes.
        {TReplaceScope::HTML, true, "<a title=\"p/q/r\" href=\"p\\q/r\">p/q/r</a>", "<a title=\"p/q/r\" href=\"[3]\">p/q/r</a>"},
        {TReplaceScope::HTML, true, "<!-- <img src=p/q/r> --><script>x='<img src=p/q/r>'</script>",
         "<!-- <img src=p/q/r> --><script>x='<img src=p/q/r>'</script>"},
        {TReplaceScope::HTML, true, "<div style=\"background:url('p/q/r')\">", "<div style=\"background:url('[3]')\">"},
        // Data addresses are quoted unless the value already is; they take the
        // whole value.
        {TReplaceScope::HTML, true, "<img src=../img/p.png><img src='x/img/p.png'>",
         "<img src=\"data:image/png;base64,AA\"><img src='data:image/png;base64,AA'>"},
        {TReplaceScope::CSS, true, "a{b:url(../img/p.png)} /* url(img/p.png) */ @import \"p\\q/r\";",
         "a{b:url(\"data:image/png;base64,AA\")} /* url(img/p.png) */ @import \"[3]\";"},
    };
    // The three lists run in parallel: the entries at one index belong together. The first text is
    // the beginning of the second, so "A.B(C)+$?!" must give [2] and not [1] followed by "!". A
    // slash also matches a backslash, which is why p\q/r gives [3].
    const QList<QByteArray> find{"a.b(c)+$?", "a.b(c)+$?!", "p/q/r", "img/p.png"};
    const QList<QByteArray> repl{"[1]", "[2]", "[3]", "data:image/png;base64,AA"};
    const QList<QByteArray> kinds{"k", "k", "k", "image"};
    for (const TRow &row : rows) {
        // Fresh parameters for each row, so no setting carries over.
        TReplaceParams params;
        params.Scope = row.Scope;
        params.IgnoreCase = row.IgnoreCase;
        QByteArray out;
        ReplaceInStream(row.Source, out, find, params, kinds, repl);
        EXPECT_EQ(out, QByteArray(row.Expected)) << row.Source;
    }
}

TEST(ReplaceInStreamTest, CallbackChoosesWhereCopyingResumes)
{
    TReplaceParams params;
    QList<QByteArray> contexts;
    // The callback supplies the replacement through pattern, so the replacements passed in the
    // call can stay empty.
    params.ReplaceProc = [&](TReplaceInfo &info, QByteArray &pattern) {
        contexts << info.Context;
        pattern = "<" + info.InStream->mid(info.ByteStart, info.ByteLength).toUpper() + ">";
        // Copying resumes at ByteStart. The first "ab" starts at 0 with length 2, so it resumes at
        // 3 and the hyphen is lost; "cd" moves it to 6 and the last "ab" to 9, the end of the
        // text, which drops the full stop.
        info.ByteStart += info.ByteLength + 1; // also drops the byte after the match
    };
    QByteArray out;
    ReplaceInStream("ab-cd-ab.", out, {"ab", "cd"}, params, {"one", "two"}, {{}, {}});
    EXPECT_EQ(out, QByteArray("<AB><CD><AB>"));
    // The context is the entry of the fifth argument at the index of the text that matched, so the
    // second "ab" brings "one" again.
    EXPECT_EQ(contexts, (QList<QByteArray>{"one", "two", "one"}));

    // A ready-made expression is the only pass; its entries serve every match.
    TReplaceParams re;
    // Matches decimal and hexadecimal character references alike, here &#65; and &#x42;.
    re.RegExp = QStringLiteral("&#x?[0-9a-f]+;");
    ReplaceInStream("a&#65;b&#x42;c", out, {{}}, re, {{}}, {"?"});
    EXPECT_EQ(out, QByteArray("a?b?c"));
}

TEST(MHTFileTest, HostileStructureStaysBounded)
{
    // Multiparts nested far deeper than any page: the page comes out, the
    // picture below the depth limit stays a reference.
    const int depth = 200;
    QByteArray mht = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b0\"\r\n\r\n"
                     "--b0\r\nContent-Type: text/html\r\nContent-Location: http://h/p.htm\r\n\r\n"
                     "<img src=\"deep.png\">\r\n";
    // Each round opens a part that is itself a multipart with the next boundary, so the levels run
    // from b0 to b199 and the picture goes into the innermost.
    for (int i = 1; i < depth; ++i)
        mht += "--b" + QByteArray::number(i - 1) + "\r\nContent-Type: multipart/related; boundary=\"b"
               + QByteArray::number(i) + "\"\r\n\r\n";
    mht += "--b" + QByteArray::number(depth - 1) + "\r\nContent-Type: image/png\r\nContent-Location: http://h/deep.png\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + kPng.toBase64() + "\r\n";
    // Closes the levels from the innermost outwards, as nesting demands.
    for (int i = depth - 1; i >= 0; --i)
        mht += "--b" + QByteArray::number(i) + "--\r\n";
    const QByteArray html = Expand(mht);
    EXPECT_TRUE(html.startsWith("<img src=\"deep.png\">")) << html.left(200).constData();

    // A value of nothing but slashes, as long as a page may hold, is passed
    // over quickly.
    QByteArray page = "<img src=\"" + QByteArray(200000, '/') + "\"><img src=\"" + QByteArray(60000, '/') + "a.png\">";
    QByteArray out;
    TReplaceParams params;
    params.Scope = TReplaceScope::HTML;
    // The first value names no known picture. The second ends in a.png, and its 60000 slashes must
    // go along with the name, since a data address takes the whole value. No time is measured, so
    // a slow search shows only in how long the test runs.
    ReplaceInStream(page, out, {"a.png", "http://h/a.png"}, params, {"image", "image"}, {"data:image/png;base64,AA", {}});
    EXPECT_TRUE(out.endsWith("<img src=\"data:image/png;base64,AA\">"));
}
