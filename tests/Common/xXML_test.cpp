/*
 * Checks an XML tree library from text to nodes and back, with Google Test. The first group feeds
 * byte strings or fixture files through the reader, inspects the tree and compares what the writer
 * gives back, often byte for byte. The second group builds trees in code and exercises look-ups,
 * moves, typed values, copies and merges. The two meet in one piece of state, the prepared flag of
 * a node: values read from a file stay raw until first access and go back out as read, while
 * decoded or code-set values are escaped on write. A second, independent XML parser confirms some
 * of the output, so that reader and writer cannot merely agree on a private dialect.
 */
#include "xXML.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Returns the root that wraps the document, so the first element of the text is Nodes(0) of the
// result. The tree outlives the local buffer, hence nodes must not depend on it after loading.
std::unique_ptr<TxmlNode> Parse(const QByteArray &text, TxmlParser **keep = nullptr)
{
    Q_UNUSED(keep)
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes have to go in before open.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return LoadXMLStream(&buffer);
}

// Default options leave the node itself out and write its children; the expected texts below
// therefore start with the children of the root, indented by two blanks.
QByteArray Write(TxmlNode *node, TWriteXMLOptions options = DefaultWriteXMLOptions)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    node->SaveToStream(&buffer, QString(), options);
    return buffer.data();
}

// The last line gets its CRLF too, so an expected text matches only if the writer ends its output
// with a line break.
QByteArray LinesXML(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // open readAll gives an empty array, and the caller's comparison then fails as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

// What another XML parser reads: the name and attributes of every element,
// in document order, or the parser's error.
QStringList ReadWithOtherParser(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    QStringList seen;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QString line = reader.name().toString();
        // Attribute values arrive with entities resolved and blanks normalised as XML demands, so
        // the element a with v="x &amp; y" becomes the entry "a v=x & y".
        for (const QXmlStreamAttribute &a : reader.attributes())
            line += u' ' + a.name().toString() + u'=' + a.value().toString();
        seen << line;
    }
    // An error replaces the elements collected so far, so a comparison with an expected list fails
    // and shows the parser's message.
    if (reader.hasError())
        return {QStringLiteral("error: ") + reader.errorString()};
    return seen;
}

// Day count from 30 December 1899, the zero of TDateTime: 1 January 1900 is 2 and 15 January 2026
// is 46037.
TDateTime Days(int y, int m, int d) { return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

} // namespace

// --- reader and writer ------------------------------------------------------

TEST(xmlReader, SelfClosedChildWrittenInTheFixedFormat)
{
    auto root = Parse("<a><b/></a>");
    // The count belongs to the wrapping root, which holds "a" as its one child; "b" is one level
    // further down.
    ASSERT_EQ(root->Count(), 1);
    TxmlNode *a = root->Nodes(0);
    EXPECT_EQ(a->Name(), "a");
    EXPECT_TRUE(a->Valid());
    ASSERT_EQ(a->Count(), 1);
    EXPECT_TRUE(a->Nodes(0)->Valid());
    EXPECT_EQ(Write(root.get()), LinesXML({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!-- created by Veltranix XML package -->",
                                        "  <a>", "    <b />", "  </a>"}));
}

TEST(xmlReader, AttributesBeforeChildrenGetABlankBeforeTheBracket)
{
    // "a" has an element inside and gets the blank before its bracket. "b" has an attribute too
    // but holds just text, so its bracket follows directly. The empty y is dropped by default.
    auto root = Parse("<a x=\"1\" y=\"\"><b k=\"v\">t</b></a>");
    EXPECT_EQ(Write(root.get()), LinesXML({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!-- created by Veltranix XML package -->",
                                        "  <a x=\"1\" >", "    <b k=\"v\">t</b>", "  </a>"}));
    // Empty attributes only with the option.
    EXPECT_TRUE(Write(root.get(), wxoWriteEmptyAttributes).contains("<a x=\"1\" y=\"\" >"));
}

TEST(xmlReader, MixedContentKeepsTheLastRunAndLeavesInnerElementOpen)
{
    // Text goes to the element that is open when it is read: after the
    // unclosed "br" that is "br" itself.
    auto root = Parse("<p>first<br>second<hr></p>");
    TxmlNode *p = root->Nodes(0);
    // "br" is never closed, so "hr" becomes its child and not a second child of "p". The closing
    // tag of "p" validates "p" alone and leaves both inner elements invalid.
    ASSERT_EQ(p->Count(), 1);
    EXPECT_TRUE(p->Valid());
    TxmlNode *br = p->Nodes(0);
    EXPECT_FALSE(br->Valid());
    EXPECT_EQ(br->Name(), "br");
    EXPECT_EQ(p->Value(), "first");
    EXPECT_EQ(br->Value(), "second");
    EXPECT_FALSE(br->Nodes(0)->Valid());
    // Written with the default set, the unclosed empty element is self-closed.
    EXPECT_TRUE(Write(root.get()).contains("      <hr />\r\n"));
    // Here "b" closes itself, so "two" belongs to "p" again and replaces "one". A node has room
    // for one text, not one per run.
    auto runs = Parse("<p>one<b/>two</p>");
    EXPECT_EQ(runs->Nodes(0)->Value(), "two");
}

TEST(xmlReader, UnmatchedCloseTagReturnsToTheTop)
{
    TxmlParser parser;
    QBuffer buffer;
    // The tag "</c>" matches neither "b" nor "a", so reading continues at the root. "d" therefore
    // lands beside "a" instead of inside "b", and the parser reports the text as not well formed.
    buffer.setData("<a><b></c><d/></a>");
    buffer.open(QIODevice::ReadOnly);
    parser.LoadFromStream(&buffer);
    TxmlNode *root = parser.Root();
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->Nodes(0)->Name(), "a");
    EXPECT_EQ(root->Nodes(0)->Nodes(0)->Name(), "b");
    EXPECT_EQ(root->Nodes(1)->Name(), "d");
    EXPECT_FALSE(parser.WellFormed());
}

TEST(xmlReader, CloseTagClosesNearestOpenAncestorCaseInsensitively)
{
    // "</a>" passes over the open "c" and "b" and closes "A", ignoring case. Reading goes on at
    // the parent of "A", which is why "next" becomes its sibling; the elements passed over stay
    // invalid.
    auto root = Parse("<A><b><c></a><next/>");
    TxmlNode *a = root->Nodes(0);
    EXPECT_TRUE(a->Valid());
    EXPECT_FALSE(a->Nodes(0)->Valid());
    EXPECT_FALSE(a->Nodes(0)->Nodes(0)->Valid());
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->Nodes(1)->Name(), "next");
}

TEST(xmlReader, DeclarationAndDocumentTypeAddNoNode)
{
    TxmlParser parser;
    QBuffer buffer;
    // The declared name is kept as the parser's Encoding while neither the declaration nor the
    // document type shows up in the node count.
    buffer.setData("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<!DOCTYPE note SYSTEM \"x.dtd\">\r\n<n/>");
    buffer.open(QIODevice::ReadOnly);
    parser.LoadFromStream(&buffer);
    EXPECT_EQ(parser.Encoding(), "windows-1252");
    ASSERT_EQ(parser.Root()->Count(), 1);
    EXPECT_EQ(parser.Root()->Nodes(0)->Name(), "n");
    EXPECT_TRUE(parser.WellFormed());
}

TEST(xmlReader, AttributeForms)
{
    auto root = Parse("<a s='q' flag u=plain v = \"x\r\ny\" w=a/b z=\"<>\"/>");
    TxmlNode *a = root->Nodes(0);
    // Single quotes are no delimiters here: the value is read as unquoted and keeps them as part
    // of its text.
    EXPECT_EQ(a->Values("s"), "'q'");
    // A name without "=" gives nothing that ValueExists would report, and it does not disturb the
    // attributes after it.
    EXPECT_FALSE(a->ValueExists("flag"));
    EXPECT_EQ(a->Values("u"), "plain");
    // Carriage return and line feed each turn into a blank, so the one line break in the source
    // becomes two blanks.
    EXPECT_EQ(a->Values("v"), "x  y");
    // A slash inside an unquoted value is ordinary text; it ends the value when ">" follows, as
    // the next document shows.
    EXPECT_EQ(a->Values("w"), "a/b");
    EXPECT_EQ(a->Values("z"), "<>");
    EXPECT_TRUE(a->Valid());
    // An unquoted value ends before "/>".
    auto root2 = Parse("<a u=v/>");
    EXPECT_EQ(root2->Nodes(0)->Values("u"), "v");
    EXPECT_TRUE(root2->Nodes(0)->Valid());
    // A repeated name is kept twice; look-ups find the first.
    auto root3 = Parse("<a k=\"1\" K=\"2\"/>");
    // Attr() exposes the stored list, where both spellings remain, while Values stops at the first
    // match without regard to case.
    EXPECT_EQ(root3->Nodes(0)->Attr()->Count(), 2);
    EXPECT_EQ(root3->Nodes(0)->Values("k"), "1");
}

TEST(xmlReader, CommentsAndTheirEnd)
{
    auto root = Parse("<a><!-- x - y --><b/></a>");
    TxmlNode *a = root->Nodes(0);
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ(a->Nodes(0)->NodeType(), xnComment);
    // RawValue keeps the outer blanks, and the single hyphen inside the text does not end the
    // comment.
    EXPECT_EQ(a->Nodes(0)->RawValue(), " x - y ");
    EXPECT_EQ(a->Nodes(1)->Name(), "b");
    // An empty comment ends the parse.
    auto cut = Parse("<a/><!----><b/>");
    EXPECT_EQ(cut->Count(), 2);
    EXPECT_EQ(cut->Find("b"), nullptr);
}

TEST(xmlReader, EntityDecoding)
{
    // Codes may be decimal or hexadecimal with "x", "$" or "0x": 65, x42, $43 and 0x44 give A to
    // D. Whatever is not decoded stays as written, such as 233, "&apos;" or a lone "&". Decoding
    // is a single pass: "&amp;amp;" becomes "&amp;" and is not decoded again.
    struct Case { const char *in; const char *out; } cases[] = {
        {"&#65;&#x42;&#$43;&#0x44;", "ABCD"},
        {"&#233;", "&#233;"},
        {"&apos;", "&apos;"},
        {"a&nbsp;b", "a b"},
        {"&amp;&lt;&gt;&quot;", "&<>\""},
        {"&copy; &foo bar &", "&copy; &foo bar &"},
        {"&#;&#zz;", "&#;&#zz;"},
        {"&amp;amp;", "&amp;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeXMLEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(EncodeXMLEntities(QStringLiteral("a\"&<>b")), "a&quot;&amp;&lt;&gt;b");
    // The explicit length of 5 puts the zero character inside the string. The encoder stops there,
    // so "cd" is lost.
    EXPECT_EQ(EncodeXMLEntities(QString::fromUtf8("ab\0cd", 5)), "ab");
}

TEST(xmlReader, ValuesAreDecodedOnFirstAccessAndTrimmed)
{
    auto root = Parse("<a v=\" x&amp;y \">\r\n  &#32;t&amp;u  \r\n</a>");
    TxmlNode *a = root->Nodes(0);
    // Loading leaves the node raw. Asking for one attribute prepares the node, and the flag then
    // covers its text as well.
    EXPECT_FALSE(a->Prepared());
    EXPECT_EQ(a->Values("v"), "x&y");
    EXPECT_TRUE(a->Prepared());
    // The blank written as "&#32;" is gone too, so trimming the text also takes blanks that came
    // from an entity.
    EXPECT_EQ(a->Value(), "t&u");
    // Text that code sets is answered unchanged.
    a->SetValues("w", QStringLiteral("p&amp;q"));
    EXPECT_EQ(a->Values("w"), "p&amp;q");
}

TEST(xmlReader, UntouchedNodesGoBackAsReadTouchedOnesEscaped)
{
    // Two siblings with the same kind of content, of which one is read: "a" must return its
    // "&#65;" literally, while "b" comes back as the decoded "A".
    auto root = Parse("<r><a v=\"&#65;&amp;\">&#66; &amp;</a><b v=\"&#65;\">&#66;</b></r>");
    TxmlNode *b = root->Nodes(0)->Nodes(1);
    // Asking for the text alone also decodes the attribute v, so both must be written from their
    // decoded form.
    EXPECT_EQ(b->Value(), "B"); // prepares b
    const QByteArray out = Write(root.get());
    EXPECT_TRUE(out.contains("    <a v=\"&#65;&amp;\">&#66; &amp;</a>\r\n")) << out.constData();
    EXPECT_TRUE(out.contains("    <b v=\"A\">B</b>\r\n")) << out.constData();
}

TEST(xmlReader, TextSetByCodeIsEscapedOnWrite)
{
    TxmlNode root(QStringLiteral("Root"));
    TxmlNode *item = root.Add(QStringLiteral("Item"));
    // The text is given in plain characters. The writer escapes it once and the reader undoes that
    // once; escaping in the setter as well would make the value come back as "a&lt;b &amp; c".
    item->SetValue(QStringLiteral("a<b & c"));
    item->SetValues(QStringLiteral("q"), QStringLiteral("say \"hi\""));
    const QByteArray out = Write(&root);
    EXPECT_TRUE(out.contains("<Item q=\"say &quot;hi&quot;\">a&lt;b &amp; c</Item>")) << out.constData();
    auto back = Parse(out);
    EXPECT_EQ(back->Find("Item")->Value(), "a<b & c");
    EXPECT_EQ(back->Find("Item")->Values("q"), "say \"hi\"");
}

TEST(xmlReader, TextOfAnElementWithChildrenSurvivesARoundTrip)
{
    TxmlNode root(QStringLiteral("Root"));
    TxmlNode *a = root.Add(QStringLiteral("a"));
    a->SetValue(QStringLiteral("head"));
    a->Add(QStringLiteral("b"));
    const QByteArray first = Write(&root);
    EXPECT_TRUE(first.contains("  <a>head\r\n    <b />\r\n  </a>\r\n")) << first.constData();
    auto back = Parse(first);
    // The line break and blanks between "<b />" and "</a>" must not count as a text run, or they
    // would replace "head" under the rule that the last run wins.
    EXPECT_EQ(back->Find("a")->Value(), "head");
    // Equal bytes also mean that the layout around "head" is not taken into the value, where it
    // would grow with each save.
    EXPECT_EQ(Write(back.get()), first);
}

TEST(xmlReader, BannerIsNotWrittenTwice)
{
    TxmlNode root(QStringLiteral("Root"));
    root.Add(QStringLiteral("x"));
    const QByteArray once = Write(&root);
    auto back = Parse(once);
    // The two nodes are the banner comment and "x"; the declaration adds none.
    EXPECT_EQ(back->Count(), 2); // the banner comment is read as a node
    // The tree now carries the banner itself, so the writer has to notice it and not put a second
    // one in front.
    EXPECT_EQ(Write(back.get()), once);
    EXPECT_EQ(once.count("created by"), 1);
}

TEST(xmlReader, RoundTripOfOwnFilesIsByteIdentical)
{
    QTemporaryDir dir;
    for (const char *name : {"scheme.xml", "desktop.xml", "utf8.xml"}) {
        const QString path = FixturePath(QStringLiteral("xml/") + QLatin1StringView(name));
        const QByteArray original = ReadAll(path);
        TxmlParser parser;
        parser.LoadFromFile(path);
        EXPECT_TRUE(parser.WellFormed()) << name;
        const QString out = dir.filePath(QLatin1StringView(name));
        parser.SaveToFile(out);
        // A legacy file (8-bit, no encoding declared) comes out as UTF-8
        // with the same text; a file of the writer comes out unchanged.
        const QByteArray written = ReadAll(out);
        // The exact declaration decides what is expected: without it the original is decoded,
        // converted to UTF-8 and given the encoding in its declaration.
        const bool legacy = !original.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        EXPECT_EQ(written, legacy ? DecodeXMLText(original).toUtf8().replace("<?xml version=\"1.0\"?>",
                                                                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                                  : original)
            << name;
        // A second load and save must reproduce the first output, so even a legacy file settles
        // after one save.
        TxmlParser again;
        again.LoadFromFile(out);
        again.SaveToFile(out + ".1");
        EXPECT_EQ(ReadAll(out + ".1"), written) << name;
        // Reading everything (decoding all values) and writing again keeps
        // the same content.
        auto tree = LoadXMLFile(out);
        // A lambda held in auto could not call itself by name, hence std::function. Value() is
        // called for its side effect of preparing each node; the result is dropped.
        std::function<void(TxmlNode *)> touch = [&](TxmlNode *n) {
            n->Value();
            for (TxmlNode *c : n->Children())
                touch(c);
        };
        touch(tree.get());
        tree->SaveToFile(out);
        auto reread = LoadXMLFile(out);
        tree->SaveToFile(out + ".2");
        reread->SaveToFile(out + ".3");
        // The two outputs are compared with each other and not with the first one, because
        // decoding may change the spelling: "&#65;" would come back as "A" though the content is
        // the same.
        EXPECT_EQ(ReadAll(out + ".2"), ReadAll(out + ".3")) << name;
    }
}

TEST(xmlReader, LegacyCodePageAndUtf8AreBothRead)
{
    auto scheme = LoadXMLFile(FixturePath("xml/scheme.xml"));
    TxmlNode *help = scheme->GetNode(QStringLiteral("converters\\converter"));
    ASSERT_NE(help, nullptr);
    // FindNode searches after index and stores the position found, so -1 starts at the first child
    // and repeated calls walk through the matches. Without a match conv ends as null, which the
    // assertion after the loop catches.
    int index = -1;
    TxmlNode *conv = nullptr;
    TxmlNode *converters = scheme->Find(QStringLiteral("converters"));
    while ((conv = converters->FindNode(QStringLiteral("converter"), index)))
        if (conv->Values("Name") == "HTML")
            break;
    ASSERT_NE(conv, nullptr);
    // The "<b>" is part of the text and not an element, since it was decoded from the escaped form
    // on access.
    EXPECT_EQ(conv->Find(QStringLiteral("help"))->Value(), QString::fromUtf8("Café menu <b> costs 5 €"));
    auto utf = LoadXMLFile(FixturePath("xml/utf8.xml"));
    EXPECT_EQ(utf->Find("Settings")->Values("Title"), QString::fromUtf8("Привет 世界"));
    // Undeclared UTF-8 is recognised too.
    auto plain = Parse("<a v=\"\xC3\xA9t\xC3\xA9\"/>");
    EXPECT_EQ(plain->Nodes(0)->Values("v"), QString::fromUtf8("été"));
    // Bytes that are not UTF-8 are the 8-bit code page.
    auto ansi = Parse("<a v=\"\xE9t\xE9 \x80\"/>");
    // Byte 0x80 tells windows-1252 from Latin-1: it is the euro sign in the former and a control
    // character in the latter.
    EXPECT_EQ(ansi->Nodes(0)->Values("v"), QString::fromUtf8("été €"));
}

TEST(xmlReader, FilesAreUtf8WithTheirDeclaration)
{
    // Characters of the legacy code page, characters outside it, and pure
    // ASCII are all written the same way.
    const QString values[] = {
        QString::fromUtf8("CAFÉ’S"), // in windows-1252, and its bytes there are valid UTF-8
        QString::fromUtf8("Привет 世界"),
        QStringLiteral("plain"),
    };
    // The first value is the trap: in windows-1252 its É and ’ are the bytes C9 92, which are also
    // valid UTF-8 for the one character U+0252. Written in the code page, it would be read back
    // wrongly.
    for (const QString &value : values) {
        TxmlNode root(QStringLiteral("Root"));
        root.Add(QStringLiteral("a"))->SetValues(QStringLiteral("v"), value);
        const QByteArray out = Write(&root);
        EXPECT_TRUE(out.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << out.constData();
        EXPECT_TRUE(out.contains("v=\"" + value.toUtf8() + '"')) << out.constData();
        EXPECT_EQ(Parse(out)->Find("a")->Values("v"), value);
        // Our own reader could forgive an encoding that does not fit the declaration; an
        // independent parser goes by the declaration.
        EXPECT_EQ(ReadWithOtherParser(out), QStringList{QStringLiteral("a v=") + value});
    }
}

TEST(xmlReader, AttributeValuesKeepLineBreaksAndOuterBlanks)
{
    const QString values[] = {
        QStringLiteral("line1\r\nline2"), QStringLiteral("a\nb\rc"), QStringLiteral("  lead"),
        QStringLiteral("trail  "), QStringLiteral("\ttab\t"), QStringLiteral(" in between "),
        QStringLiteral("x & \"y\" <z>"),
    };
    for (const QString &value : values) {
        TxmlNode root(QStringLiteral("Root"));
        TxmlNode *a = root.Add(QStringLiteral("a"));
        a->SetValues(QStringLiteral("v"), value);
        const QByteArray out = Write(&root);
        // The three breaks end the declaration, the banner and the element. A raw line break from
        // the value would raise the count, so breaks have to be written as character references.
        EXPECT_EQ(out.count('\n'), 3) << "one element per line: " << out.constData();
        auto back = Parse(out);
        // The reader trims raw attribute values, so outer blanks survive only if the writer has
        // escaped them.
        EXPECT_EQ(back->Find("a")->Values("v"), value) << out.constData();
        // XML turns raw tabs and line breaks in an attribute into blanks, so another parser sees
        // the original value only when they are written as references.
        EXPECT_EQ(ReadWithOtherParser(out), QStringList{QStringLiteral("a v=") + value});
        // Read back and written again untouched, the same bytes.
        EXPECT_EQ(Write(back.get()), out);
        // AttrText escapes as the writer does.
        EXPECT_EQ(Parse("<a " + a->AttrText().toUtf8() + "/>")->Find("a")->Values("v"), value);
    }
}

TEST(xmlReader, NestingIsBounded)
{
    // Unclosed tags nest, each inside the one before, so the number of tags is the depth. One
    // level past the limit throws; exactly the limit is accepted, and the wrapping root is not
    // counted.
    QByteArray deep;
    for (int i = 0; i < MaxXMLDepth + 1; ++i)
        deep += "<a>";
    EXPECT_THROW(Parse(deep), EXMLError);
    QByteArray ok;
    for (int i = 0; i < MaxXMLDepth; ++i)
        ok += "<a>";
    auto root = Parse(ok);
    EXPECT_EQ(root->Count(), 1);
    // Closed siblings do not add up.
    QByteArray wide;
    for (int i = 0; i < 3 * MaxXMLDepth; ++i)
        wide += "<a/>";
    // Each "<a/>" closes at once and returns to the root, so the limit applies to open levels and
    // not to the number of elements.
    EXPECT_EQ(Parse(wide)->Count(), 3 * MaxXMLDepth);
}

TEST(xmlReader, MissingFileGivesEmptyTree)
{
    // A missing file is neither an exception nor a null pointer, so callers can go straight to the
    // look-ups and find nothing.
    auto root = LoadXMLFile(QStringLiteral("/nonexistent/none.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name(), "Root");
    EXPECT_EQ(root->Count(), 0);
}

TEST(xmlReader, WriterLineNumbersAndOptions)
{
    TxmlNode root(QStringLiteral("Root"));
    TxmlNode *a = root.Add(QStringLiteral("a"));
    TxmlNode *b = a->Add(QStringLiteral("b"));
    TxmlNode *anon = root.Add(); // unnamed, childless, no text: skipped
    Q_UNUSED(anon)
    const QStringList lines = root.SaveToLines();
    // Five lines: declaration, banner, "<a>", "<b />" and "</a>". The unnamed node leaves no
    // trace.
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(a->LineNumber(), 2);
    EXPECT_EQ(b->LineNumber(), 3);
    // Without closing invalid tags an unclosed element stays open.
    const QStringList open = root.SaveToLines(TWriteXMLOptions());
    // An empty option set also drops the declaration and the banner, so the list starts with the
    // first element.
    EXPECT_EQ(open, QStringList({"  <a>", "    <b >"}));
    QStringList strings;
    root.SaveToStrings(strings, 1, wxoWriteSelf | wxoCloseInvalidTags);
    // With the node itself written at level 1, "Root" gets four blanks and "a" eight, against the
    // two blanks "a" had above.
    EXPECT_EQ(strings.first(), "    <Root>");
    EXPECT_EQ(strings[1], "        <a>");
}

// --- tree --------------------------------------------------------------------

TEST(xmlTree, FindAndGetNode)
{
    TxmlNode root(QStringLiteral("Root"));
    // An empty name means the node itself for FindNode but no result for GetNode.
    EXPECT_EQ(root.FindNode(QString()), &root);
    EXPECT_EQ(root.GetNode(QString()), nullptr);
    // The literal stands for A, two backslashes and B. The empty step between them is skipped, so
    // the path creates just A and B inside it.
    TxmlNode *c = root.GetNode(QStringLiteral("A\\\\B"), true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_TRUE(c->Valid());
    EXPECT_EQ(root.GetNode(QStringLiteral("a\\b")), c);
    EXPECT_EQ(c->GetPath(), "Root\\A\\B");
    EXPECT_EQ(root.GetNode(QStringLiteral("a\\x")), nullptr);
    // Recursive search: direct children first, then each subtree in turn.
    TxmlNode *a = root.Find(QStringLiteral("A"));
    TxmlNode *deep = a->Add(QStringLiteral("X"))->Add(QStringLiteral("T"));
    TxmlNode *shallow = root.Add(QStringLiteral("Y"))->Add(QStringLiteral("T"));
    // Neither T is a direct child, so the subtree of A is searched to its end before Y is entered.
    // That finds the T at depth three before the one at depth two.
    EXPECT_EQ(root.FindNode(QStringLiteral("t"), fnRecursive), deep);
    EXPECT_EQ(root.FindNode(QStringLiteral("t")), nullptr);
    EXPECT_EQ(root.Find("Y")->FindNode(QStringLiteral("T"), fnRecursive), shallow);
    // Opening creates once.
    TxmlNode *o = root.OpenNode(QStringLiteral("Z"));
    // A node made by OpenNode starts out invalid, unlike one created through GetNode, which was
    // valid above.
    EXPECT_FALSE(o->Valid());
    EXPECT_EQ(root.OpenNode(QStringLiteral("z")), o);
}

TEST(xmlTree, FindNodeByPositionAndSiblings)
{
    TxmlNode root;
    TxmlNode *a1 = root.Add(QStringLiteral("a"));
    TxmlNode *b = root.Add(QStringLiteral("b"));
    TxmlNode *a2 = root.Add(QStringLiteral("A"));
    int index = -1;
    EXPECT_EQ(root.FindNode(QStringLiteral("a"), index), a1);
    EXPECT_EQ(index, 0);
    // The search resumes behind position 0, passes over "b" and matches "A" at 2 despite its case.
    EXPECT_EQ(root.FindNode(QStringLiteral("a"), index), a2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(root.FindNode(QStringLiteral("a"), index), nullptr);
    EXPECT_EQ(a1->GetNextSibling(), b);
    EXPECT_EQ(a1->GetPrevSibling(), nullptr);
    EXPECT_EQ(a2->GetNextSibling(), nullptr);
    EXPECT_EQ(a2->Index(), 2);
    // With true, only siblings of the same name are counted: a2 is the second "a", so its index is
    // 1 instead of 2.
    EXPECT_EQ(a2->Index(true), 1);
    EXPECT_EQ(root.Index(), -1);
}

TEST(xmlTree, AttributeLookups)
{
    TxmlNode root;
    TxmlNode *x = root.Add(QStringLiteral("item"));
    x->SetValues(QStringLiteral("Name"), QStringLiteral("Save"));
    TxmlNode *y = root.Add(QStringLiteral("item"));
    y->SetValues(QStringLiteral("Name"), QStringLiteral("A&&B"));
    y->SetValues(QStringLiteral("Kind"), QStringLiteral("x"));
    TxmlNode *z = root.Add(QStringLiteral("other"));
    // A single "&" is removed and a doubled one becomes one before values are compared, so "&save"
    // finds "Save".
    EXPECT_EQ(root.FindNodeByAttr(QStringLiteral("ITEM"), QStringLiteral("name"), QStringLiteral("&save")), x);
    EXPECT_EQ(root.FindNodeByAttr(QString(), QStringLiteral("name"), QStringLiteral("a&&b")), y);
    // The stored "A&&B" reduces to "A&B", but the search text "a&b" reduces to "ab", so they
    // differ.
    EXPECT_EQ(root.FindNodeByAttr(QString(), QStringLiteral("name"), QStringLiteral("a&b")), nullptr);
    // "other" has no Name at all; a missing attribute counts as equal to an empty search value.
    EXPECT_EQ(root.FindNodeByAttr(QStringLiteral("other"), QStringLiteral("name"), QString()), z);
    EXPECT_EQ(root.FindNodeByAttr2(QStringLiteral("item"), QStringLiteral("Name"), QStringLiteral("S&ave")), x);
    // Each "name=value" pair has to match. "&a&&b" reduces to "a&b" like the stored text, and "X"
    // equals "x" without regard to case.
    EXPECT_EQ(root.FindNode(QStringLiteral("item"), QStringList{"Name=&a&&b", "Kind=X"}), y);
    EXPECT_EQ(root.FindNode(QStringLiteral("item"), QStringList{"Name=A&B", "Kind=Y"}), nullptr);
    // GetNodeAttr: no "&" removal, case ignored, absent matches empty.
    EXPECT_EQ(root.GetNodeAttr(QStringLiteral("item"), QStringLiteral("Name"), QStringLiteral("SAVE")), x);
    EXPECT_EQ(root.GetNodeAttr(QStringLiteral("item"), QStringLiteral("Name"), QStringLiteral("&Save")), nullptr);
    // An empty node name accepts any child, and the first one lacks Kind, so it is returned before
    // "y" is considered.
    EXPECT_EQ(root.GetNodeAttr(QString(), QStringLiteral("Kind"), QString()), x);
    TxmlNode *deep = z->Add(QStringLiteral("leaf"));
    deep->SetValues(QStringLiteral("id"), QStringLiteral("7"));
    EXPECT_EQ(root.FindNodeByAttrRecursive(QStringLiteral("leaf"), QStringLiteral("id"), QStringLiteral("7")), deep);
    EXPECT_EQ(RemoveAmpersands(QStringLiteral("&a&&b&")), "a&b");
}

TEST(xmlTree, ChangingTheTree)
{
    TxmlNode root;
    for (const char *n : {"a", "b", "c", "d"})
        root.Add(QString::fromLatin1(n));
    // The target is the position after the node has been taken out: without "a" the rest is "bcd",
    // and inserting at 2 gives "bcad".
    root.Move(0, 2);
    auto names = [&] {
        QString s;
        for (TxmlNode *n : root.Children())
            s += n->Name();
        return s;
    };
    EXPECT_EQ(names(), "bcad");
    root.Move(3, 0);
    EXPECT_EQ(names(), "dbca");
    root.Delete(QStringLiteral("B"));
    EXPECT_EQ(names(), "dca");
    root.Insert(1)->SetName(QStringLiteral("x"));
    EXPECT_EQ(names(), "dxca");
    root.Nodes(0)->Remove();
    EXPECT_EQ(names(), "xca");
    TxmlNode *c = root.Find("c");
    TxmlNode *x = root.Find("x");
    c->SetParent(x);
    EXPECT_EQ(names(), "xa");
    EXPECT_EQ(c->Parent(), x);
    // "c" already lies under "x", so this move would close a ring and is refused.
    EXPECT_THROW(x->SetParent(c), Exception);
    // A null parent is refused as well; Detach is the way out of the tree, because it hands
    // ownership to the caller.
    EXPECT_THROW(c->SetParent(nullptr), Exception);
    std::unique_ptr<TxmlNode> taken = c->Detach();
    EXPECT_EQ(taken.get(), c);
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_EQ(x->Count(), 0);
    EXPECT_TRUE(root.Check());
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
}

TEST(xmlTree, ListsAndEnumerators)
{
    TxmlNode root;
    TxmlNode *a = root.Add(QStringLiteral("k"));
    a->Add(QStringLiteral("k"));
    root.Add(QStringLiteral("other"))->Add(QStringLiteral("K"));
    root.Add(QStringLiteral("K"));
    // The search without recursion sees the first and the last child. The recursive one below adds
    // the nested "k" and "K", each parent before its children.
    EXPECT_EQ(root.List(QStringLiteral("k"))->Count(), 2);
    IxmlNodeListPtr all = root.List(QStringLiteral("k"), true);
    EXPECT_EQ(all->Count(), 4);
    EXPECT_EQ(all->GetNode(0), a);
    EXPECT_EQ(all->GetNode(1), a->Nodes(0));
    int seen = 0;
    for (TxmlNode *n : Range(all)) {
        EXPECT_TRUE(n->IsName("K"));
        ++seen;
    }
    EXPECT_EQ(seen, 4);
    // The child enumerator reads the live length.
    int count = 0;
    // The loop starts with three children and adds a fourth in its first pass. Four passes show
    // that the length is read anew each time; the count test keeps the loop from adding nodes
    // without end.
    for (TxmlNode *n : root.Children()) {
        if (count == 0)
            root.Add(QStringLiteral("late"));
        Q_UNUSED(n)
        ++count;
    }
    EXPECT_EQ(count, 4);
}

TEST(xmlTree, TypedValues)
{
    TxmlNode n;
    // Whole numbers count by their low byte: 256 is 0x100 with low byte 0 and gives false, 257
    // gives true. "$10" is hexadecimal 16, a fraction such as 0.5 is true, and "true" matches in
    // any case while "yes" does not.
    struct BoolCase { const char *text; bool value; } bools[] = {
        {"1", true}, {"0", false}, {"256", false}, {"257", true}, {"True", true}, {"TRUE", true},
        {"false", false}, {"yes", false}, {"", false}, {"0.5", true}, {"$10", true},
    };
    for (const BoolCase &c : bools) {
        n.SetValues(QStringLiteral("b"), QString::fromLatin1(c.text));
        EXPECT_EQ(n.GetValueBool(QStringLiteral("b")), c.value) << c.text;
    }
    n.SetValueBool(QStringLiteral("b"), true);
    EXPECT_EQ(n.Values("b"), "1");
    // Text that is not entirely a number gives 0, even for one trailing blank in "12 ". The last
    // value does not fit into 32 bits and gives 0 too, rather than a truncated number.
    struct IntCase { const char *text; int value; } ints[] = {
        {"42", 42}, {"-7", -7}, {"$1F", 31}, {"0x10", 16}, {"abc", 0}, {"12 ", 0}, {"", 0}, {"99999999999", 0},
    };
    for (const IntCase &c : ints) {
        n.SetValues(QStringLiteral("i"), QString::fromLatin1(c.text));
        EXPECT_EQ(n.GetValueInt(QStringLiteral("i")), c.value) << c.text;
    }
    n.SetValueInt(QStringLiteral("i"), -12);
    EXPECT_EQ(n.Values("i"), "-12");
}

TEST(xmlTree, EnumAndSetTexts)
{
    TxmlNode n;
    // The position of a name is its bit and its ordinal, with comma and semicolon both separating:
    // moA is bit 0, moB bit 1, moC bit 2, so 0b101 is written as "[moA,moC]".
    const QString names = QStringLiteral("moA,moB;moC");
    n.SetEnumValue(QStringLiteral("s"), names, 0b101);
    EXPECT_EQ(n.Values("s"), "[moA,moC]");
    EXPECT_EQ(n.GetEnumValue(QStringLiteral("s"), names, 0b10), 0b101u);
    n.SetValues(QStringLiteral("s"), QStringLiteral("{MOA moc}"));
    EXPECT_EQ(n.GetEnumValue(QStringLiteral("s"), names, 0b10), 0b101u);
    n.SetValues(QStringLiteral("s"), QStringLiteral("[]"));
    // "[]" is an explicit empty set and gives 0. The default in the last argument is used for
    // empty text, as the next case shows.
    EXPECT_EQ(n.GetEnumValue(QStringLiteral("s"), names, 0b10), 0u);
    n.SetValues(QStringLiteral("s"), QString());
    EXPECT_EQ(n.GetEnumValue(QStringLiteral("s"), names, 0b10), 0b10u);
    n.SetValues(QStringLiteral("s"), QStringLiteral("(moB, unknown)"));
    EXPECT_EQ(n.GetEnumValue(QStringLiteral("s"), names, 0), 0b10u);
    n.SetEnumValue(QStringLiteral("s"), names, 0);
    EXPECT_EQ(n.Values("s"), "[]");
    // Bits 3 and 4 have no name in the list, so they are dropped and the set is written as empty.
    n.SetEnumValue(QStringLiteral("s"), names, 0b11000);
    EXPECT_EQ(n.Values("s"), "[]");

    n.SetOrdValue(QStringLiteral("o"), names, 2);
    EXPECT_EQ(n.Values("o"), "moC");
    EXPECT_EQ(n.GetOrdValue(QStringLiteral("o"), names, -1), 2);
    n.SetValues(QStringLiteral("o"), QStringLiteral("MOB"));
    EXPECT_EQ(n.GetOrdValue(QStringLiteral("o"), names, -1), 1);
    n.SetValues(QStringLiteral("o"), QStringLiteral("none"));
    EXPECT_EQ(n.GetOrdValue(QStringLiteral("o"), names, -1), -1);
    // Ordinal 3 lies past the last name, so empty text is stored.
    n.SetOrdValue(QStringLiteral("o"), names, 3);
    EXPECT_EQ(n.Values("o"), "");
}

TEST(xmlTree, DateForms)
{
    TxmlNode n;
    const TDateTime day = Days(2026, 1, 15);
    // The time is the fraction of a day: 49507 seconds of 86400, about 0.573.
    const TDateTime time = (13 * 3600 + 45 * 60 + 7) / 86400.0;
    n.SetValueDate(QStringLiteral("d"), day);
    // The date part is month, day and two-digit year; a value without a fraction gets no time, and
    // one without whole days gets no date.
    EXPECT_EQ(n.Values("d"), "011526");
    n.SetValueDate(QStringLiteral("d"), time);
    EXPECT_EQ(n.Values("d"), "13:45:07");
    n.SetValueDate(QStringLiteral("d"), day + time);
    EXPECT_EQ(n.Values("d"), "011526 13:45:07");
    EXPECT_NEAR(n.GetValueDate(QStringLiteral("d")), day + time, 1e-6);
    n.SetValues(QStringLiteral("d"), QStringLiteral("123199"));
    // The two-digit year 99 is read as 1999, whereas 26 above came back as 2026.
    EXPECT_EQ(n.GetValueDate(QStringLiteral("d")), Days(1999, 12, 31));
    n.SetValues(QStringLiteral("d"), QStringLiteral("7:5"));
    EXPECT_NEAR(n.GetValueDate(QStringLiteral("d")), (7 * 3600 + 5 * 60) / 86400.0, 1e-9);
    n.SetValues(QStringLiteral("d"), QStringLiteral("25:00:00"));
    // An impossible time counts as 0 instead of raising an error.
    EXPECT_EQ(n.GetValueDate(QStringLiteral("d")), 0);
    // A date that cannot be built is today.
    const double today = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    n.SetValues(QStringLiteral("d"), QStringLiteral("139926"));
    EXPECT_EQ(n.GetValueDate(QStringLiteral("d")), today);
    n.SetValues(QStringLiteral("d"), QStringLiteral("x 10:00:00"));
    // The broken date part falls back to today while the valid time is still added: 10 hours are
    // 10/24 of a day.
    EXPECT_NEAR(n.GetValueDate(QStringLiteral("d")), today + 10 / 24.0, 1e-9);
}

TEST(xmlTree, ListsOfStringsAndOutdent)
{
    TxmlNode n;
    const QStringList five{"1", "2", "3", "4", "5"};
    n.WriteList(five, 2);
    // Groups of two make three items, the last one holding the single remaining string.
    EXPECT_EQ(n.Count(), 3);
    EXPECT_EQ(n.Nodes(0)->Name(), "Item");
    EXPECT_TRUE(n.Nodes(0)->Valid());
    // The list replaces the items written before; had they stayed, ReadList would return more than
    // the five strings.
    n.WriteList(five);
    QStringList back;
    n.ReadList(back);
    EXPECT_EQ(back, five);

    TxmlNode t;
    t.SetValue(QStringLiteral("\r\n    first\r\n      second\r\n    third\r\n"));
    // The four blanks of the first text line are taken off each line, so the second keeps two of
    // its six. The outer line breaks go as well.
    EXPECT_EQ(t.OutDentValue(), "first\r\n  second\r\nthird");
}

TEST(xmlTree, AttributeListKeepsOrderAndGrows)
{
    TStrAttrHash h;
    h.Add(QStringLiteral("b"), QStringLiteral("1"));
    h.Put(QStringLiteral("A"), QStringLiteral("2"));
    h.Put(QStringLiteral("B"), QStringLiteral("3"));
    // Put("B") found the existing "b" without regard to case and replaced its value, keeping the
    // old spelling and position; "A" was new and was appended.
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.Items(0).Name, "b");
    EXPECT_EQ(h.Get(QStringLiteral("b")), "3");
    EXPECT_EQ(h.Capacity(), 4);
    for (int i = 0; i < 3; ++i)
        h.Add(QStringLiteral("x%1").arg(i), QString());
    // Two entries plus three make five, one more than the capacity of 4, so it doubles.
    EXPECT_EQ(h.Capacity(), 8);
    EXPECT_EQ(h.IndexOf(QStringLiteral("none")), -1);
    EXPECT_EQ(h.GetAttr(QStringLiteral("none")), nullptr);
    TxmlNode n;
    EXPECT_EQ(n.AttrText(), "");
    n.SetValues(QStringLiteral("a"), QStringLiteral("x\"y"));
    n.SetValues(QStringLiteral("b"), QStringLiteral("<"));
    EXPECT_EQ(n.AttrText(), "a=\"x&quot;y\" b=\"&lt;\"");
}

TEST(xmlTree, AssignCopyAndMerge)
{
    auto src = Parse("<s k=\"v\">text<c Name=\"one\" a=\"1\"><g/></c><!--note--><c Name=\"two\"/></s>");
    TxmlNode *s = src->Nodes(0);
    TxmlNode copy;
    copy.SetValues(QStringLiteral("keep"), QStringLiteral("me"));
    copy.Assign(s);
    EXPECT_EQ(copy.Name(), "s");
    EXPECT_EQ(copy.Value(), "text");
    EXPECT_EQ(copy.Values("k"), "v");
    // Assign replaces the attributes when the source has some, so "keep" is gone; a source without
    // attributes leaves them alone, as the next test relies on.
    EXPECT_FALSE(copy.ValueExists("keep"));
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Nodes(0)->Nodes(0)->Name(), "g");
    EXPECT_EQ(copy.Nodes(1)->NodeType(), xnComment);

    // CopyNode merges children carrying the same "Name".
    TxmlNode target;
    TxmlNode *one = target.Add(QStringLiteral("c"));
    one->SetValues(QStringLiteral("Name"), QStringLiteral("ONE"));
    one->SetValues(QStringLiteral("old"), QStringLiteral("x"));
    target.CopyNode(s, false);
    EXPECT_EQ(target.Count(), 3);
    // "ONE" and "one" match, and the existing child is updated in place, which is why the pointer
    // taken before the copy still works.
    EXPECT_EQ(one->Values("a"), "1");
    EXPECT_FALSE(one->ValueExists("old"));
    EXPECT_EQ(one->Count(), 1);

    // Merge moves unmatched children, matched ones stay in the source.
    auto dst = Parse("<s><c Name=\"one\" a=\"1\"/></s>");
    TxmlNode *d = dst->Nodes(0);
    d->Merge(s, QStringLiteral("Name"));
    // The source had "one", the comment and "two". The last two move over and join the one child
    // already here, so Merge changes its source as well.
    EXPECT_EQ(d->Count(), 3);
    EXPECT_EQ(s->Count(), 1);
    EXPECT_EQ(s->Nodes(0)->Values("Name"), "one");
    EXPECT_EQ(d->Nodes(0)->Count(), 1); // "g" moved under the matched "c"
}

TEST(xmlTree, CopiesKeepAttributesThatWereReadEscapedOnce)
{
    // A target read from a file whose attributes stay (the source has none)
    // must not have them escaped a second time on write.
    auto plain = Parse("<s>text</s>");
    const TxmlNode *source = plain->Nodes(0);
    auto read = Parse("<t v=\"x &amp; y\"/>");
    TxmlNode *assigned = read->Nodes(0);
    assigned->Assign(source);
    EXPECT_EQ(assigned->Values("v"), "x & y");
    EXPECT_TRUE(Write(read.get()).contains("v=\"x &amp; y\"")) << Write(read.get()).constData();

    auto target = Parse("<r><s v=\"x &amp; y\"/></r>");
    auto prepared = Parse("<s/>");
    // Reading the value prepares the source, while the target's v is still raw. Taking over the
    // flag without decoding v would write "x &amp;amp; y".
    prepared->Nodes(0)->Value();
    target->Nodes(0)->CopyNode(prepared.get(), false);
    EXPECT_EQ(Parse(Write(target.get()))->GetNode("r\\s")->Values("v"), "x & y");
    // The other way round: decoded attributes kept under a raw source's flag
    // are still escaped.
    TxmlNode code(QStringLiteral("Root"));
    TxmlNode *s = code.Add(QStringLiteral("s"));
    s->SetValues(QStringLiteral("v"), QStringLiteral("a < b"));
    // The source tree is a temporary that ends with this statement, so the copy must not refer to
    // its nodes afterwards.
    code.CopyNode(Parse("<s>raw &amp; text</s>").get(), false);
    const QByteArray out = Write(&code);
    // If v went out unescaped under the raw flag, its "<" would make this parser return an error
    // entry instead of the element.
    EXPECT_EQ(ReadWithOtherParser(out), QStringList{QStringLiteral("s v=a < b")}) << out.constData();
    EXPECT_EQ(Parse(out)->Find("s")->Value(), "raw & text");
}

TEST(xmlTree, AddFileMergesIntoNode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("extra.xml");
    TxmlNode other(QStringLiteral("Root"));
    other.Add(QStringLiteral("x"))->SetValues(QStringLiteral("Name"), QStringLiteral("n"));
    other.SaveToFile(path);
    TxmlNode root(QStringLiteral("Root"));
    root.Add(QStringLiteral("y"));
    root.AddFile(path, QStringLiteral("Name"));
    EXPECT_EQ(root.Count(), 3); // y, the banner comment and x
    EXPECT_NE(root.Find("x"), nullptr);
    TxmlNode loaded(QStringLiteral("Mine"));
    loaded.LoadFromFile(path);
    // Loading fills in the children and leaves the name of the receiving node as it was.
    EXPECT_EQ(loaded.Name(), "Mine");
    EXPECT_NE(loaded.Find("x"), nullptr);
}
