/*
 * Checks the export of pages as pictures in an XPS package, which is a ZIP archive. One test
 * converts a two-page PDF and follows the links from the document to a page and from the page to
 * its picture; the other calls the writer directly with a callback that supplies each page. On
 * failure the callback version must report an error and leave an existing file unchanged.
 */
#include "XPSWriter.h"

#include "PdfTestWriter.h"
#include "TestSupport.h"
#include "ZipTestReader.h"
#include "xPDF7.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the first match in the part, or an empty string if there is none. Name is not anchored,
// so it also matches the end of a longer attribute name.
QString Attribute(const QByteArray &Xml, const QString &Name)
{
    const QRegularExpression expr(Name + QStringLiteral("=\"([^\"]*)\""));
    return expr.match(QString::fromUtf8(Xml)).captured(1);
}

} // namespace

TEST(XPSWriter, WritesAPackageOfPagePictures)
{
    QTemporaryDir dir;
    const QString pdfFile = dir.filePath(QStringLiteral("two.pdf"));
    // The pages have swapped sides and different colours, so mixing them up changes both size and
    // picture.
    ASSERT_TRUE(MakeTestPdf(pdfFile, {{QSizeF(144, 72), QColor(200, 30, 30), QStringLiteral("one")},
                                      {QSizeF(72, 144), QColor(30, 30, 200), QStringLiteral("two")}}));
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(pdfFile), 1);
    const QString xps = dir.filePath(QStringLiteral("two.xps"));
    ASSERT_TRUE(pdf.SaveToXPS(xps));

    const QMap<QString, QByteArray> parts = ReadZipMembers(xps);
    const QStringList expected{QStringLiteral("Documents/1/FixedDoc.fdoc"),
                               QStringLiteral("Documents/1/Pages/1.fpage"),
                               QStringLiteral("Documents/1/Pages/2.fpage"),
                               QStringLiteral("Documents/1/Pages/_rels/1.fpage.rels"),
                               QStringLiteral("Documents/1/Pages/_rels/2.fpage.rels"),
                               QStringLiteral("Documents/1/Resources/Images/1.png"),
                               QStringLiteral("Documents/1/Resources/Images/2.png"),
                               QStringLiteral("FixedDocSeq.fdseq"),
                               QStringLiteral("[Content_Types].xml"),
                               QStringLiteral("_rels/.rels")};
    // QMap returns its keys sorted, so the expected names must be in that order too; a missing or
    // additional part fails.
    EXPECT_EQ(parts.keys(), expected);
    // Pages in 1/96 inch: 144 x 72 points is 192 x 96.
    const QByteArray page1 = parts.value(QStringLiteral("Documents/1/Pages/1.fpage"));
    EXPECT_EQ(Attribute(page1, QStringLiteral("Width")), QStringLiteral("192.00"));
    EXPECT_EQ(Attribute(page1, QStringLiteral("Height")), QStringLiteral("96.00"));
    EXPECT_EQ(Attribute(parts.value(QStringLiteral("Documents/1/Pages/2.fpage")), QStringLiteral("Height")),
              QStringLiteral("192.00"));
    EXPECT_TRUE(parts.value(QStringLiteral("Documents/1/FixedDoc.fdoc")).contains("Source=\"/Documents/1/Pages/2.fpage\""));
    EXPECT_TRUE(parts.value(QStringLiteral("Documents/1/Pages/_rels/2.fpage.rels"))
                    .contains("Target=\"/Documents/1/Resources/Images/2.png\""));
    // Each picture shows its page.
    const QImage second = QImage::fromData(parts.value(QStringLiteral("Documents/1/Resources/Images/2.png")), "PNG");
    ASSERT_FALSE(second.isNull());
    // Page 2 is 72 x 144 points, or 1 x 2 inches, so the picture has 150 pixels per inch.
    EXPECT_EQ(second.size(), QSize(150, 300));
    const QColor colour = second.pixelColor(75, 250);
    // Sums the differences in blue and red. Page 1's colour would give 170 + 170 = 340, far above
    // the limit of 20.
    EXPECT_LT(qAbs(colour.blue() - 200) + qAbs(colour.red() - 30), 20);
}

TEST(XPSWriter, ReportsFailureAndLeavesNoFile)
{
    QTemporaryDir dir;
    // Stands in for a renderer: fills in the picture and the page size and returns true for
    // success, whatever the page number.
    const auto source = [](int, QImage &Picture, QSizeF &Size) {
        Picture = QImage(10, 10, QImage::Format_RGB32);
        Picture.fill(Qt::white);
        Size = QSizeF(72, 72);
        return true;
    };
    QString error;
    EXPECT_FALSE(WriteXPSFile(dir.filePath(QStringLiteral("no/folder/x.xps")), 1, 72, source, &error));
    EXPECT_FALSE(error.isEmpty());
    // A page that cannot be rendered: nothing is written, an existing file
    // stays as it was.
    const QString existing = WriteTestFile(dir.filePath(QStringLiteral("old.xps")), "old");
    int asked = 0;
    EXPECT_FALSE(WriteXPSFile(existing, 3, 72,
                              [&](int Page, QImage &Picture, QSizeF &Size) {
                                  ++asked;
                                  // Fails from page 2 on. Two calls in all show that pages are
                                  // numbered from 1 and that page 3 is not asked for after the
                                  // failure.
                                  return Page < 2 && source(Page, Picture, Size);
                              },
                              &error));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadTestFile(existing), QByteArray("old"));
    // The listing also rules out a temporary file left over from the page that did succeed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.xps")});
    // A package without pages is refused even though the callback would succeed.
    EXPECT_FALSE(WriteXPSFile(existing, 0, 72, source, &error));
}
