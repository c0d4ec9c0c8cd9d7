/*
 * Tests the report options: the layout they need, the former name kept on a rename, and the saving
 * and loading of a definition node. Creating the options depends on a shared layout factory, which
 * the fixture sets before each test and empties afterwards. The last test saves one object, loads
 * the node into another, then loads further nodes into that same object to show that old values do
 * not stay.
 */
#include "ReportProp.h"
#include "TestReportLayout.h"
#include "xXML.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

class ReportPropTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTestReportLayout(); }
    void TearDown() override { ReportLayoutClass = {}; }
};

// The PNG is written into a byte array in memory through QBuffer, which must be opened for writing
// first. The Base64 text is plain ASCII, so fromLatin1 loses nothing.
QString PngBase64(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

} // namespace

TEST_F(ReportPropTest, NeedsARegisteredLayout)
{
    TReportProperties report;
    ASSERT_NE(report.Layout(), nullptr);
    EXPECT_EQ(report.ObjectEnumType(), QStringLiteral("file"));
    EXPECT_EQ(report.EnumOptions()->Name(), QStringLiteral("enum"));
    // With the factory emptied, the next constructor has no layout to create and must throw.
    ReportLayoutClass = {};
    EXPECT_THROW(TReportProperties(), EReportProperties);
}

TEST_F(ReportPropTest, ARenameKeepsTheFormerName)
{
    TReportProperties report;
    report.SetName(QStringLiteral("Audit"));
    EXPECT_EQ(report.OldName(), QString());
    // Setting the same name again is not a rename, so the former name stays empty. A change of
    // letter case alone, as in the next step, does count.
    report.SetName(QStringLiteral("Audit"));
    EXPECT_EQ(report.OldName(), QString());
    report.SetName(QStringLiteral("audit"));
    EXPECT_EQ(report.OldName(), QStringLiteral("Audit"));
    report.SetName(QString());
    EXPECT_EQ(report.OldName(), QStringLiteral("audit"));
}

TEST_F(ReportPropTest, DefinitionNodeKeepsIconAndEnumerationOptions)
{
    TReportProperties report;
    report.SetName(QStringLiteral("Old"));
    report.SetName(QStringLiteral("New"));
    QImage icon(4, 3, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    report.SetIcon(icon);
    report.EnumOptions()->SetValues(QStringLiteral("recursive"), QStringLiteral("1"));
    report.EnumOptions()->Add(QStringLiteral("mask"))->SetValue(QStringLiteral("*.eml"));

    TxmlNode root(QStringLiteral("report"));
    report.SaveToNode(&root);
    EXPECT_EQ(root.GetValues(QStringLiteral("old_name")), QStringLiteral("Old"));
    ASSERT_NE(root.FindNode(QStringLiteral("img")), nullptr);
    EXPECT_EQ(root.FindNode(QStringLiteral("img"))->GetValues(QStringLiteral("type")), QStringLiteral("png"));

    // The flag is written straight into the saved node, so the load has something to read for
    // IsSystem.
    root.SetValues(QStringLiteral("system"), QStringLiteral("True"));
    TReportProperties loaded;
    // This value exists only in the target before loading, so it shows that the load replaces the
    // options and does not merge them.
    loaded.EnumOptions()->SetValues(QStringLiteral("stale"), QStringLiteral("x"));
    loaded.LoadFromNode(&root);
    EXPECT_TRUE(loaded.IsSystem());
    EXPECT_EQ(loaded.Icon().size(), QSize(4, 3));
    EXPECT_EQ(loaded.Icon().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(loaded.EnumOptions()->Name(), QStringLiteral("enum"));
    EXPECT_EQ(loaded.EnumOptions()->GetValues(QStringLiteral("recursive")), QStringLiteral("1"));
    EXPECT_FALSE(loaded.EnumOptions()->ValueExists(QStringLiteral("stale")));
    ASSERT_NE(loaded.EnumOptions()->FindNode(QStringLiteral("mask")), nullptr);

    // A picture that cannot be read leaves no icon; no "enum" empties the
    // options.
    TxmlNode broken(QStringLiteral("report"));
    // The text is valid Base64, so it is the decoded bytes that fail to form a picture.
    broken.Add(QStringLiteral("img"))->SetValue(QString::fromLatin1(QByteArray("not a png").toBase64()));
    // The same object is loaded again, so its icon, system flag and options from the first load
    // must all be cleared.
    loaded.LoadFromNode(&broken);
    EXPECT_TRUE(loaded.Icon().isNull());
    EXPECT_FALSE(loaded.IsSystem());
    EXPECT_EQ(loaded.EnumOptions()->Count(), 0);
    EXPECT_FALSE(loaded.EnumOptions()->ValueExists(QStringLiteral("recursive")));

    TxmlNode good(QStringLiteral("report"));
    // This node has no "type" value, and the picture must load all the same.
    good.Add(QStringLiteral("img"))->SetValue(PngBase64(icon));
    loaded.LoadFromNode(&good);
    EXPECT_FALSE(loaded.Icon().isNull());
}
