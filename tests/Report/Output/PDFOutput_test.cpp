#include "DeflateLevel.h"
#include "PDFOutput.h"
#include "PdfTestInspect.h"
#include "ReportTestTable.h"
#include "dmFRX.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// QtPdf 6.4 leaks the text pages that getAllText reads; not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}

namespace {

using ReportPaper::TPaperProperties;

struct TWritten
{
    QString File;
    int Pages = 0;
    std::map<std::string, std::string> Info;
    QString Text; // of every page
};

TWritten WritePdf(TWriterFixture &Fixture, const QString &Folder, TReportStyle *Style = nullptr)
{
    TWritten written;
    written.File = Folder + QStringLiteral("/report.pdf");
    QFile file(written.File);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    TPDFOutput().Process(file, *Fixture.Report, Fixture.Table.Data, Style);
    file.close();
    // A cross-reference that points anywhere else than its objects fails
    // here instead of being mended quietly.
    const TTestPdfInfo strict = TestStrictInfo(written.File);
    EXPECT_TRUE(strict.Readable);
    EXPECT_FALSE(strict.Warnings);
    written.Pages = strict.Pages;
    written.Info = strict.Info;
    QPdfDocument doc;
    EXPECT_EQ(doc.load(written.File), QPdfDocument::Error::None);
    // With the snapshot switch on, the first page as a picture.
    const QString snapshots = qEnvironmentVariable("TARROWIND_SNAPSHOTS");
    if (!snapshots.isEmpty()) {
        TxPDF rendered;
        if (rendered.LoadFromFile(written.File) == 1) {
            const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
            rendered.RenderPage(1, 110).save(snapshots + u'/' + QLatin1String(test->test_suite_name()) + u'.'
                                             + QLatin1String(test->name()) + QStringLiteral(".png"));
        }
    }
    for (int page = 0; page < doc.pageCount(); ++page)
        written.Text += doc.getAllText(page).text() + u'\n';
    return written;
}

const QStringList ColumnsPDFOutput = {QStringLiteral("FileIcon"), QStringLiteral("FileName"), QStringLiteral("Subject"),
                             QStringLiteral("Date"), QStringLiteral("Size")};

TEST(PDFOutputTest, DocumentWithInformationAndInertText)
{
    QTemporaryDir dir;
    TWriterFixture fixture(ColumnsPDFOutput);
    fixture.Report->SetName(QStringLiteral("<b>Mine</b> [page]"));
    fixture.Report->Vars().RootFolder = QStringLiteral("/mail/[report_name]");
    TPaperProperties *paper = fixture.Layout()->Paper();
    paper->SetColontitul(TPaperProperties::pcBottomRight, QStringLiteral("[page] of [pages]"));
    const TWritten pdf = WritePdf(fixture, dir.path());
    EXPECT_EQ(pdf.Pages, 1);
    EXPECT_EQ(pdf.Info.at("/Title"), "Report");
    EXPECT_EQ(pdf.Info.at("/Subject"), "Report");
    EXPECT_EQ(pdf.Info.at("/Author"), "Halvenport");
    EXPECT_EQ(pdf.Info.at("/Creator"), "Halvenport");
    EXPECT_EQ(pdf.Info.at("/Producer"), "Halvenport");
    // Texts from mail and names are shown as they are, never evaluated.
    EXPECT_TRUE(pdf.Text.contains(HostileSubject)) << pdf.Text.toStdString();
    // (The file name wraps in its cell: read across the line break.)
    EXPECT_TRUE(QString(pdf.Text).remove(QRegularExpression(QStringLiteral("[\r\n]"))).contains(QStringLiteral("<script>alert(1)</script>")));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("<b>Mine</b> [page]")));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("/mail/[report_name]")));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("1 of 1")));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("Quarterly figures")));
    EXPECT_FALSE(pdf.Text.contains(QStringLiteral("1899")));
    // The credit line of the top right slot.
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("Halvenport Corvantis")));
    EXPECT_FALSE(pdf.Text.contains(QStringLiteral("<u>")));
}

TEST(PDFOutputTest, PagesAreCountedAcrossTheReport)
{
    QTemporaryDir dir;
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    for (int i = 0; i < 120; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/row%1.eml").arg(i)}, {"Subject", QStringLiteral("Row %1").arg(i)}});
    fixture.Layout()->Paper()->SetColontitul(TPaperProperties::pcBottomRight, QStringLiteral("[page] of [pages]"));
    const TWritten pdf = WritePdf(fixture, dir.path());
    EXPECT_GE(pdf.Pages, 3);
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("1 of %1").arg(pdf.Pages)));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("%1 of %1").arg(pdf.Pages)));
    EXPECT_TRUE(pdf.Text.contains(QStringLiteral("Row 119")));
    // The headings repeat on every page.
    // (QtPdf may hand the text of a full page out a glyph a line.)
    QString compact = pdf.Text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_EQ(compact.count(QStringLiteral("FileSubject")), pdf.Pages);
    // Every row shows its own values (the texts the passes keep for each
    // other belong to their cells).
    for (int i = 0; i < 120; ++i)
        EXPECT_TRUE(compact.contains(QStringLiteral("row%1.emlRow%1").arg(i))) << i;
    // Every page is compressed at the report's level (the level field of
    // each stream's zlib header), not at zlib's default.
    QFile file(pdf.File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QRegularExpression flate(QStringLiteral("/FlateDecode[^>]*>>\\s*stream\r?\n"));
    int streams = 0;
    for (const QRegularExpressionMatch &match : flate.globalMatch(QString::fromLatin1(bytes))) {
        ++streams;
        const qsizetype at = match.capturedEnd();
        EXPECT_EQ(uchar(bytes[at]), 0x78);
        EXPECT_EQ((uchar(bytes[at + 1]) >> 6) & 3, PdfReportDeflateLevel < 2 ? 0 : PdfReportDeflateLevel < 6 ? 1 : 2);
    }
    EXPECT_GE(streams, pdf.Pages);
}

// A long text (a message's body) shows its first ReportMaxCellLines lines,
// the last ending in an ellipsis: every row stays a few lines high and a
// report of long bodies is not a page per row.
TEST(PDFOutputTest, ACellShowsTheStartOfALongText)
{
    QTemporaryDir dir;
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("Body line %1 of a long message\r\n").arg(i);
    QString words;
    for (int i = 0; i < 2000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 40; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/long%1.eml").arg(i)}, {"Subject", i % 2 ? lines : words}});
    const TWritten pdf = WritePdf(fixture, dir.path());
    EXPECT_LE(pdf.Pages, 4);
    // (QtPdf may hand the text of a full page out a glyph a line.)
    QString compact = pdf.Text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(compact.contains(QStringLiteral("Bodyline0ofalongmessage")));
    EXPECT_TRUE(compact.contains(QStringLiteral("Bodyline%1").arg(ReportMaxCellLines - 2)));
    EXPECT_FALSE(compact.contains(QStringLiteral("Bodyline%1o").arg(ReportMaxCellLines)));
    EXPECT_FALSE(compact.contains(QStringLiteral("word1999")));
    EXPECT_GE(compact.count(QChar(ReportEllipsis)), 40);
    EXPECT_TRUE(compact.contains(QStringLiteral("/mail/long39.eml")));
}

// A stream that takes Room bytes and refuses the rest, as a full disk does.
class TFullStream : public QIODevice
{
public:
    explicit TFullStream(qint64 Room) : FRoom(Room) { open(QIODevice::WriteOnly); }
    qint64 Taken = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 Size) override
    {
        if (Taken + Size > FRoom) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        Taken += Size;
        return Size;
    }

private:
    qint64 FRoom;
};

TEST(PDFOutputTest, AStreamThatRefusesBytesFailsTheReport)
{
    // Pages enough that the document is many times the end of it that is
    // searched for the trailer.
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    for (int i = 0; i < 150; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/a rather long folder name/row%1.eml").arg(i)},
                           {"Subject", QStringLiteral("Row %1 of the report").arg(i)}});
    TFullStream roomy(qint64(1) << 40);
    fixture.Table.Data.First();
    TPDFOutput().Process(roomy, *fixture.Report, fixture.Table.Data, nullptr);
    const qint64 size = roomy.Taken;
    ASSERT_GT(size, 16 * 1024);
    // Refused at the start, in the middle, and only the information added
    // at the end.
    for (const qint64 room : {qint64(0), size / 2, size - 10}) {
        TFullStream full(room);
        fixture.Table.Data.First();
        try {
            TPDFOutput().Process(full, *fixture.Report, fixture.Table.Data, nullptr);
            ADD_FAILURE() << "no error with room for " << room << " of " << size << " bytes";
        } catch (const EInOutError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device"))) << qPrintable(e.Message());
        }
        EXPECT_LE(full.Taken, room);
    }
}

TEST(PDFOutputTest, IconHeadingCoversTheFileNameColumn)
{
    TWriterFixture fixture(ColumnsPDFOutput);
    fixture.Layout()->Paper()->SetOptions({});
    TFRXData data;
    data.CreateReport(*fixture.Report, nullptr, fixture.Table.Data);
    const auto &columns = data.Columns();
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_TRUE(columns[0].FileIcon);
    EXPECT_FALSE(columns[0].HasHeading);
    const auto &name = columns[1];
    EXPECT_EQ(name.Caption, QStringLiteral("File"));
    EXPECT_DOUBLE_EQ(name.HeadingLeft, name.Left - 17);
    EXPECT_DOUBLE_EQ(name.HeadingWidth, name.Width + 17);
    // The file name takes what the other columns leave of the band.
    double others = 0;
    for (const auto &column : columns)
        if (&column != &name)
            others += column.Width;
    EXPECT_NEAR(name.Width, data.BandWidth() - others - 10, 1);
    EXPECT_TRUE(columns[4].RightAlign); // a number
    EXPECT_FALSE(data.GroupBands());
    EXPECT_TRUE(data.HeaderVisible());

    fixture.Layout()->SetViewProperties(TCustomReportLayout::rstSummary);
    TFRXData summary;
    summary.CreateReport(*fixture.Report, nullptr, fixture.Table.Data);
    EXPECT_TRUE(summary.GroupBands());
}

TEST(PDFOutputTest, WideReportsTurnToLandscapeAndShrink)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date"),
                            QStringLiteral("Size"), QStringLiteral("HasAttach"), QStringLiteral("Flagged")});
    fixture.Layout()->Paper()->SetOptions(TPaperProperties::ppoAutosize | TPaperProperties::ppoFitToPage);
    fixture.Layout()->Paper()->SetSize(TPaperProperties::papA5);
    const QString wide(200, u'W');
    for (int i = 0; i < 3; ++i)
        fixture.Table.Add({{"FileName", wide}, {"Subject", wide}, {"Date", 45000.0}});
    TFRXData data;
    data.CreateReport(*fixture.Report, nullptr, fixture.Table.Data);
    EXPECT_TRUE(data.Landscape());
    EXPECT_LT(data.Styles().Find(QStringLiteral("data_text"))->FontSize, 13);
    EXPECT_LT(data.Styles().Find(QStringLiteral("header_text"))->FontSize, 13);
    // Every column fits the band (the margin of a column counted once).
    const auto &last = data.Columns().back();
    EXPECT_LE(last.Left + last.Width, data.BandWidth() + 1);

    // Without autosize and fit the page stays upright.
    fixture.Layout()->Paper()->SetOptions({});
    TFRXData plain;
    plain.CreateReport(*fixture.Report, nullptr, fixture.Table.Data);
    EXPECT_FALSE(plain.Landscape());
}

TEST(PDFOutputTest, StyleFileIsReadAndAMissingOneFails)
{
    QTemporaryDir dir;
    TWriterFixture fixture(ColumnsPDFOutput);
    // The built-in style of the program folder's name.
    TReportStyle builtin(dir.path() + QStringLiteral("/XML/Styles/Third.fs3"));
    TFRXData data;
    data.CreateReport(*fixture.Report, &builtin, fixture.Table.Data);
    ASSERT_NE(data.Styles().Find(QStringLiteral("title_root")), nullptr);
    EXPECT_EQ(data.Styles().Find(QStringLiteral("title_root"))->FontSize, 16);

    const QString own = dir.path() + QStringLiteral("/Mine.fs3");
    WriteTestFile(own, "<styles><style name=\"data_text\" size=\"20\" fontcolor=\"navy\"/></styles>");
    TReportStyle style(own);
    TFRXData styled;
    styled.CreateReport(*fixture.Report, &style, fixture.Table.Data);
    EXPECT_EQ(styled.Styles().Find(QStringLiteral("data_text"))->FontColor, QColor(0, 0, 0x80));
    EXPECT_EQ(styled.Styles().Find(QStringLiteral("title_text")), nullptr);
    EXPECT_NO_THROW(WritePdf(fixture, dir.path(), &style));

    TReportStyle missing(dir.path() + QStringLiteral("/None.fs3"));
    EXPECT_THROW(WritePdf(fixture, dir.path(), &missing), Exception);
}

} // namespace
