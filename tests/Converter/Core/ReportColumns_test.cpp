/*
 * Builds a column catalogue from XML text and compares it, in document order, with a table of
 * expected definitions. The tests also cover lookup by name, elements that must not become
 * columns, and a catalogue made without a root.
 */
#include "ReportColumns.h"

#include "XMLImpl.h"
#include "xXML.h"

#include <gtest/gtest.h>

namespace {

// TakeRoot hands the tree to the caller, so it outlives the local parser. The result is the
// document node; the "root" element is found beneath it.
std::unique_ptr<TxmlNode> Parse(const QByteArray &Text)
{
    TxmlParser parser;
    parser.LoadFromBytes(Text);
    return parser.TakeRoot();
}

TEST(ReportColumns, CatalogueFromTheColumnElements)
{
    // The input has two "columns" blocks, and both feed the catalogue. The name FileName comes
    // twice, differing only in letter case.
    const auto doc = Parse(
        "<root>"
        "<columns>"
        "<column name=\"FileName\" type=\"uvarchar\" size=\"255\" caption=\"File name\" width=\"200\" summary=\"True\"/>"
        "<column name=\"Modified\" type=\"datetime\" format=\"dateformat\" width=\"0\"/>"
        "<other name=\"Ignored\"/>"
        "<column name=\"filename\" caption=\"Second\" width=\"10\"/>"
        "</columns>"
        "<layout><column name=\"NotACatalogueColumn\"/></layout>"
        "<columns><column name=\"FileSize\" type=\"int\" format=\"filesize\" caption=\"\"/></columns>"
        "</root>");
    TxmlNode *root = doc->FindNode(QStringLiteral("root"));
    ASSERT_NE(root, nullptr);
    const TReportColumns cat(WrapXMLNode(root));

    struct
    {
        const char *Name, *Caption;
        int Width;
        const char *Type, *Format;
        bool Summary;
        size_t Nodes;
    } expected[] = {
        // A name met twice makes one definition; the first element's values count.
        {"FileName", "File name", 200, "uvarchar", "", true, 2},
        // Width 0 or absent reads 64, an empty caption is the name.
        {"Modified", "Modified", 64, "datetime", "dateformat", false, 1},
        {"FileSize", "FileSize", 64, "int", "filesize", false, 1},
    };
    TReportColumns::TColumnsEnumerator e = cat.GetEnumerator();
    // The enumerator starts before the first definition, so MoveNext must come before GetCurrent
    // gives one.
    EXPECT_EQ(e.GetCurrent(), nullptr);
    for (const auto &x : expected) {
        ASSERT_TRUE(e.MoveNext()) << x.Name;
        const TReportColumnDefinition *d = e.GetCurrent();
        EXPECT_EQ(d->Column.Name, QString::fromLatin1(x.Name));
        EXPECT_EQ(d->Column.Caption, QString::fromLatin1(x.Caption)) << x.Name;
        EXPECT_EQ(d->Column.Width, x.Width) << x.Name;
        EXPECT_EQ(d->FieldType, QString::fromLatin1(x.Type)) << x.Name;
        EXPECT_EQ(d->Format, QString::fromLatin1(x.Format)) << x.Name;
        EXPECT_EQ(d->CanSummary, x.Summary) << x.Name;
        EXPECT_EQ(d->Nodes.size(), x.Nodes) << x.Name;
        EXPECT_EQ(d->Column.FSettings, nullptr);
        // The first node is the element that gave the definition its name and values; nodes of
        // later duplicates follow it.
        EXPECT_EQ(UnwrapXMLNode(d->Nodes.front())->GetValues(QStringLiteral("name")), d->Column.Name);
    }
    // Asked again past the end, MoveNext must still return false.
    EXPECT_FALSE(e.MoveNext());
    EXPECT_FALSE(e.MoveNext());

    // Find ignores letter case. Nodes[1] is the duplicate element, whose own caption "Second"
    // stays readable there although the definition shows "File name".
    const TReportColumnDefinition *fn = cat.Find(QStringLiteral("FILENAME"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(UnwrapXMLNode(fn->Nodes[1])->GetValues(QStringLiteral("caption")), QStringLiteral("Second"));
    EXPECT_EQ(cat.Find(QStringLiteral("NotACatalogueColumn")), nullptr);
    EXPECT_EQ(cat.Find(QStringLiteral("Ignored")), nullptr);
}

TEST(ReportColumns, NoRootGivesAnEmptyCatalogue)
{
    const TReportColumns cat(nullptr);
    EXPECT_FALSE(cat.GetEnumerator().MoveNext());
    EXPECT_EQ(cat.Find(QStringLiteral("FileName")), nullptr);
}

} // namespace
