/*
 * Checks the option blocks for the contents page, the cover page and the bookmarks. Margins, font
 * and colours are set as text and read back as values. Covers run against TFakePDFOperationsScope,
 * whose Pages map decides which files open and with how many pages, so those tests fill it before
 * they ask for a cover. The last test sends a whole job through the settings file and compares
 * what was saved.
 */
#include "Formats/PDF/PDFBookmarkProp.h"
#include "../FormatTestSupport.h"
#include "FakePDFOperations.h"
#include "Formats/Paper/PaperSizes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Offers both blocks as Qt properties, so that saving and loading can reach them through the job.
// Q_OBJECT in a .cpp file needs the .moc include at the end.
class TContentsJob : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TPDFContentProperties *TOC READ TOC)
    Q_PROPERTY(TPDFBookmarkProperties *Bookmarks READ Bookmarks)
public:
    TPDFContentProperties *TOC() const { return FTOC.get(); }
    TPDFBookmarkProperties *Bookmarks() const { return FBookmarks.get(); }

private:
    std::unique_ptr<TPDFContentProperties> FTOC = std::make_unique<TPDFContentProperties>(this);
    std::unique_ptr<TPDFBookmarkProperties> FBookmarks = std::make_unique<TPDFBookmarkProperties>();
};

// Looks only at the top level of the run's temporary folder; an empty list shows that no temporary
// PDF was made.
QStringList TempPDFs()
{
    return QDir(GetRunTempDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

} // namespace

TEST(PDFBookmarkProp, ContentsMarginsFontAndColourTexts)
{
    TPDFContentProperties toc;
    EXPECT_EQ(toc.TopMarginStr(), QStringLiteral("0.8"));
    EXPECT_EQ(toc.Font()->Name(), QStringLiteral("Calibri"));
    EXPECT_EQ(toc.Font()->Size(), 11);
    EXPECT_EQ(toc.Font()->Style(), TFontObject::TFontStyles(TFontObject::fsUnderline));
    EXPECT_EQ(toc.CmdLineColor(), QStringLiteral("silver"));
    EXPECT_EQ(toc.CmdMargins(), QStringLiteral("[0.80,0.80,0.80,0.80]"));

    // A plain number is in inches and a unit is converted: "12mm" gives 12 / 25.4, about 0.472.
    // Spaces around the number do not matter.
    struct TCase
    {
        const char *text;
        double inches;
    } margins[] = {{"12mm", 12 / 25.4}, {"1,5", 1.5}, {" 2 ", 2}, {"0.25", 0.25}};
    for (const TCase &c : margins) {
        toc.SetLeftMarginStr(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(toc.GetMarginIdx(TPDFContentProperties::cmLeft), c.inches) << c.text;
    }
    {
        // A comma is a decimal separator in every locale, also where it
        // groups thousands.
        TLocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
        toc.SetTopMarginStr(QStringLiteral("0,5"));
        EXPECT_DOUBLE_EQ(toc.GetMarginIdx(TPDFContentProperties::cmTop), 0.5);
        TLocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
        toc.SetTopMarginStr(QStringLiteral("0.75"));
        EXPECT_DOUBLE_EQ(toc.GetMarginIdx(TPDFContentProperties::cmTop), 0.75);
        // Both separators are read, but the text is written with the one of the current locale.
        EXPECT_EQ(toc.TopMarginStr(), QStringLiteral("0,75"));
    }
    EXPECT_THROW(toc.SetBottomMarginStr(QStringLiteral("wide")), EConvertError);

    // Positions that are left out keep their value. The 0.80 in the last two places also shows
    // that the refused "wide" changed nothing.
    toc.SetCmdMargins(QStringLiteral("[1,2]"));
    EXPECT_EQ(toc.CmdMargins(), QStringLiteral("[1.00,2.00,0.80,0.80]"));
    // A missing closing bracket is accepted, and a part that is no number is passed over: "x"
    // leaves the 2.00 from before.
    toc.SetCmdMargins(QStringLiteral(" [3, x, 4.5, 5 "));
    EXPECT_EQ(toc.CmdMargins(), QStringLiteral("[3.00,2.00,4.50,5.00]"));

    toc.SetCmdFont(QStringLiteral("[Arial,9,navy]"));
    EXPECT_EQ(toc.CmdFont(), QStringLiteral("[Arial,9,navy]"));
    toc.SetCmdLineColor(QStringLiteral("#FF0000"));
    // The number holds red in its lowest byte, the reverse of the #RRGGBB text.
    EXPECT_EQ(toc.LineColor(), 0x0000FF);
}

TEST(PDFBookmarkProp, CustomCoverOfOnePageOrTheFirstOfMore)
{
    // The files here are plain text. Only the names entered in Pages open as PDF, so broken.pdf
    // gets a page count of -1.
    QTemporaryDir dir;
    TFakePDFOperationsScope fake;
    const QString one = WriteTestFile(dir.filePath(QStringLiteral("one.pdf")), "ONE");
    const QString three = WriteTestFile(dir.filePath(QStringLiteral("three.pdf")), "THREE");
    const QString broken = WriteTestFile(dir.filePath(QStringLiteral("broken.pdf")), "BROKEN");
    const QString text = WriteTestFile(dir.filePath(QStringLiteral("notes.txt")), "TEXT");
    fake.Ops->Pages.insert(QStringLiteral("one.pdf"), 1);
    fake.Ops->Pages.insert(QStringLiteral("three.pdf"), 3);

    {
        TPDFCoverPage cover;
        cover.SetCmdFilePath(one);
        // Setting the path this way also selects the custom style, which SetFilePath does not do.
        EXPECT_EQ(cover.Style(), TPDFCoverPage::cpsCustom);
        EXPECT_EQ(cover.GetCoverDocument(), one);
        EXPECT_TRUE(cover.CoverPages());
        // A file of one page serves as it is, without a temporary copy.
        EXPECT_TRUE(TempPDFs().isEmpty());
    }
    // Declared outside the block, because the path is checked after the cover is destroyed.
    QString firstPage;
    {
        TPDFCoverPage cover;
        cover.SetCmdFilePath(three);
        firstPage = cover.GetCoverDocument();
        EXPECT_NE(firstPage, three);
        // The text comes from ExtractPages of the fake: page list "1", taken from a file that
        // contains THREE.
        EXPECT_EQ(ReadTestFile(firstPage), "PAGES 1 OF THREE");
        EXPECT_EQ(cover.GetCoverDocument(), firstPage); // examined once
        // Two requests for the document led to one extraction, so the result is kept.
        EXPECT_EQ(fake.Ops->Calls, QStringList{QStringLiteral("Extract 1")});
        // The path still names the chosen file and not the extracted page.
        EXPECT_EQ(cover.FilePath(), three);
    }
    // The temporary first page goes with the cover.
    EXPECT_FALSE(QFile::exists(firstPage));

    struct TCase
    {
        QString file;
        const char *what;
    } nones[] = {{broken, "a PDF that does not open"}, {text, "no PDF"}, {dir.filePath(QStringLiteral("gone.pdf")), "missing"}};
    for (const TCase &c : nones) {
        TPDFCoverPage cover;
        cover.SetCmdFilePath(c.file);
        EXPECT_EQ(cover.GetCoverDocument(), QString()) << c.what;
        // A file that gives no cover also makes the path read as empty, and Check then sets the
        // style back to none.
        EXPECT_EQ(cover.FilePath(), QString()) << c.what;
        EXPECT_FALSE(cover.CoverPages()) << c.what;
        cover.Check();
        EXPECT_EQ(cover.Style(), TPDFCoverPage::cpsNone) << c.what;
    }
    // The first page style needs no file, so Check leaves it alone.
    TPDFCoverPage first;
    first.SetStyle(TPDFCoverPage::cpsFirstPage);
    EXPECT_TRUE(first.CoverPages());
    first.Check();
    EXPECT_EQ(first.Style(), TPDFCoverPage::cpsFirstPage);
}

TEST(PDFBookmarkProp, AddCoverJoinsCoverAndFile)
{
    QTemporaryDir dir;
    TFakePDFOperationsScope fake;
    const QString cover = WriteTestFile(dir.filePath(QStringLiteral("cover.pdf")), "COVER|");
    const QString file = WriteTestFile(dir.filePath(QStringLiteral("out.pdf")), "BODY");
    fake.Ops->Pages.insert(QStringLiteral("cover.pdf"), 1);
    // A file of the pattern's first name is in the way.
    WriteTestFile(dir.filePath(QStringLiteral("~out000.pdf")), "OTHER");

    TPDFCoverPage page;
    page.SetFilePath(cover);
    // The path alone is not enough: the style is not custom yet, and the file stays without a
    // cover.
    EXPECT_FALSE(page.AddCover(file)); // not a custom cover
    page.SetStyle(TPDFCoverPage::cpsCustom);
    EXPECT_TRUE(page.AddCover(file));
    EXPECT_EQ(ReadTestFile(file), "COVER|BODY");
    EXPECT_EQ(ReadTestFile(dir.filePath(QStringLiteral("~out000.pdf"))), "OTHER");
    // Cover, output and the file in the way make three, so the joined working file is gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);

    // A refused merge must leave the output as it was and no working file beside it.
    fake.Ops->Fail = true;
    EXPECT_FALSE(page.AddCover(file));
    EXPECT_EQ(ReadTestFile(file), "COVER|BODY");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(PDFBookmarkProp, BookmarksAndRoundTripThroughSettings)
{
    TContentsJob job;
    TPDFBookmarkProperties *marks = job.Bookmarks();
    EXPECT_EQ(marks->BType(), TPDFBookmarkProperties::btTitle);
    EXPECT_TRUE(marks->CmdFileBookmarkFolders());
    EXPECT_TRUE(marks->CmdFileBookmarkPDF());
    // An empty name keeps the title type, while a real name switches to the list type.
    marks->SetBFile(QString());
    EXPECT_EQ(marks->BType(), TPDFBookmarkProperties::btTitle);
    marks->SetBFile(QStringLiteral("/lists/marks.txt"));
    EXPECT_EQ(marks->BType(), TPDFBookmarkProperties::btList);
    marks->SetCmdFileBookmarkFolders(false);
    // The two command line switches are members of one set, so turning off the folders leaves the
    // PDF bookmarks on.
    EXPECT_EQ(marks->FileBookmarks(), TPDFBookmarkProperties::TFileBookmarks(TPDFBookmarkProperties::fbtPDFBookmarks));

    TPDFContentProperties *toc = job.TOC();
    toc->SetVisible(true);
    toc->SetAddOddPage(true);
    toc->SetLineStyle(TPDFContentProperties::lsSolid);
    toc->SetLineColor(0x102030);
    toc->SetCmdFont(QStringLiteral("[Georgia,14,#445566]"));
    toc->SetLeftMarginStr(QStringLiteral("12mm"));
    toc->SetTopMarginStr(QStringLiteral("1.1"));
    // The path need not exist, as nothing here asks for the cover document.
    toc->Cover()->SetCmdFilePath(QStringLiteral("/covers/front.pdf"));
    QTemporaryDir dir;
    TContentsJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("fbtPDFBookmarks"));
    EXPECT_TRUE(text.contains("cpsCustom"));
    // The command line forms are second views of values that are saved already, so they must not
    // appear in the file.
    EXPECT_FALSE(text.contains("cmdFileBookmark"));
    EXPECT_FALSE(text.contains("CmdMargins"));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    // Without this the comparison before would also pass if both jobs held nothing but defaults.
    EXPECT_NE(SavedValues(back), SavedValues(TContentsJob()));
    // The margin comes back in full precision, not cut to the two decimals that CmdMargins shows.
    EXPECT_DOUBLE_EQ(back.TOC()->GetMarginIdx(TPDFContentProperties::cmLeft), 12 / 25.4);

    TPDFContentProperties copy;
    copy.Assign(*toc);
    EXPECT_EQ(SavedDiff(SavedValues(copy), SavedValues(*toc)), "");
}

#include "PDFBookmarkProp_test.moc"
