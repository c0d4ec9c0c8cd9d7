/*
 * Checks the options object behind image conversion: how the output type sets the extension, the
 * name template, combining, transparency and the wizard pages, and how texts for size, crop and
 * pages are read. Setters act on each other, so several tests call them in two orders, or set a
 * value by hand and check that a later setter respects it. Page names are built from the template
 * together with the source path, the page numbers and the extension of the current type.
 */
#include "ImageProp.h"

#include <QLocale>
#include <gtest/gtest.h>

using TIP = TImageConvertProperties;

// The extension is worked out from the type plus the packed switch and the metafile or PXM kind.
// WMF gives emf, packed it gives emz, and PXM takes its extension from the kind, here pgm.
TEST(ImagePropTest, ConvertTypeChoosesTheExtensionAndTheTemplateFollows)
{
    struct TCase
    {
        TIP::TImageConvertType Type;
        bool Packed;
        TIP::TImagePXMType Pxm;
        const char *Ext;
    };
    const TCase cases[] = {
        {TIP::itPNG, false, TIP::iptPPM, "png"},   {TIP::itTIF, false, TIP::iptPPM, "tiff"},
        {TIP::itWMF, false, TIP::iptPPM, "emf"},   {TIP::itWMF, true, TIP::iptPPM, "emz"},
        {TIP::itcadWWMF, true, TIP::iptPPM, "wmz"}, {TIP::itPXM, false, TIP::iptPGM, "pgm"},
        {TIP::itimXPM, false, TIP::iptPPM, "xpm"},
    };
    for (const TCase &c : cases) {
        TIP p;
        // The details are set before the type here and after it further down; both orders must
        // lead to the same extension.
        p.SetWMF_Packed(c.Packed);
        p.SetPXM_Type(c.Pxm);
        p.SetConvertType(c.Type);
        EXPECT_EQ(p.DefaultExt, QLatin1String(c.Ext)) << c.Ext;
        EXPECT_EQ(p.FileNameTemplate(), QStringLiteral("[Name].page##.") + QLatin1String(c.Ext));
        EXPECT_EQ(p.GetFileExtension(QStringLiteral("/in/a.jpg")), u'.' + QLatin1String(c.Ext));
    }
    // The packed switch and the metafile kind apply after the type too.
    TIP p;
    p.SetConvertType(TIP::itWMF);
    p.SetWMF_Packed(true);
    EXPECT_EQ(p.DefaultExt, u"emz");
    EXPECT_EQ(p.WMFType(), TIP::iwtEMF);
    p.SetWMFType(TIP::iwtWMF);
    // Changing the kind keeps the packing, so emz becomes wmz and not wmf.
    EXPECT_EQ(p.DefaultExt, u"wmz");
    // Printing has no extension and leaves the template.
    p.SetConvertType(TIP::itPrint);
    EXPECT_EQ(p.DefaultExt, QString());
    EXPECT_EQ(p.FileNameTemplate(), u"[Name].page##.wmz");

    TIP keep;
    // The source's extension is kept, with its case, when it belongs to the chosen type: .JPEG for
    // JPG and .g3f for TIFF. A .png source does not fit JPG and gets .jpg.
    keep.SetKeepOriginalExtension(true);
    keep.SetConvertType(TIP::itJPG);
    EXPECT_EQ(keep.GetFileExtension(QStringLiteral("/in/a.JPEG")), u".JPEG");
    EXPECT_EQ(keep.GetFileExtension(QStringLiteral("/in/a.png")), u".jpg");
    keep.SetConvertType(TIP::itTIF);
    EXPECT_EQ(keep.GetFileExtension(QStringLiteral("/in/fax.g3f")), u".g3f");
}

TEST(ImagePropTest, PageNamesFromTheTemplate)
{
    struct TCase
    {
        const char *Template;
        const char *Source;
        int Page, Y, X, Pages;
        const char *Expected;
    };
    // Two # pad the page to as many digits as the page count has: page 3 is 03 of 12 and 003 of
    // 120. A single # leaves the number bare. The template's own .tif gives way to the extension
    // of the type, and an empty template still yields a .page name. Placeholders may be written in
    // either case.
    const TCase cases[] = {
        {"[Name].page##.tif", "/scans/scan.tif", 3, 0, 0, 12, "/scans/scan.page03.png"},
        {"[Name].page##.tif", "/scans/scan.tif", 3, 0, 0, 120, "/scans/scan.page003.png"},
        {"[Name].page#.tif", "/scans/scan.tif", 3, 0, 0, 12, "/scans/scan.page3.png"},
        {"", "/scans/scan.tif", 7, 0, 0, 9, "/scans/scan.page7.png"},
        {"[NAME]_%row_%COL", "/s/map.tif", 1, 4, 12, 1, "/s/map_04_12.png"},
        // The source's name is put in last: its "#" and "%col" stay.
        {"[Name].page##.tif", "/in/#1 %col %row.tif", 2, 1, 1, 10, "/in/#1 %col %row.page02.png"},
        // Nor does a folder's "#" become a page number.
        {"[Name]-#", "/in/tray #3/a.b.tif", 5, 0, 0, 5, "/in/tray #3/a.b-5.png"},
    };
    for (const TCase &c : cases) {
        TIP p;
        p.SetConvertType(TIP::itPNG);
        p.SetFileNameTemplate(QLatin1String(c.Template));
        // The row comes before the column in the arguments: Y = 4 and X = 12 give "_04_12". The
        // result stays in the source's folder.
        EXPECT_EQ(p.GetNameByTemplate(QString::fromUtf8(c.Source), c.Page, c.Y, c.X, c.Pages),
                  QString::fromUtf8(c.Expected))
            << c.Template << " " << c.Source;
    }
}

TEST(ImagePropTest, ResizeTextInPixelsOrInchesInAnyLocale)
{
    const QLocale before;
    // German writes a decimal comma, so "8.5" and "8,5" must both be understood whatever the
    // default locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Whole numbers are pixels. A fraction or a trailing "i" means inches at 96 pixels each: 8.5 *
    // 96 = 816 and 11 * 96 = 1056. A size that cannot be read becomes 0 and leaves the resize type
    // at none.
    struct TCase
    {
        const char *Text;
        int Width, Height;
        TIP::TImageResizeType Type;
    };
    const TCase cases[] = {
        {"640 x 480", 640, 480, TIP::irtThumbnail}, {"640x480", 640, 480, TIP::irtThumbnail},
        {"8.5 x 11", 816, 1056, TIP::irtThumbnail}, {"8,5 x 11i", 816, 1056, TIP::irtThumbnail},
        {"abc x 480", 0, 480, TIP::irtNone},        {"", 0, 0, TIP::irtNone},
    };
    for (const TCase &c : cases) {
        TIP p;
        p.SetResizeText(QLatin1String(c.Text));
        EXPECT_EQ(p.Resize, QSize(c.Width, c.Height)) << c.Text;
        EXPECT_EQ(p.ResizeType(), c.Type) << c.Text;
    }
    // The default locale belongs to the whole process. The EXPECT checks above let the test run on
    // after a failure, so this line is still reached; an ASSERT there could skip it.
    QLocale::setDefault(before);

    TIP p;
    // On a new object the size text chooses thumbnail by itself; a type set beforehand must win
    // over that.
    p.SetResizeType(TIP::irtStretch);
    p.SetResizeText(QStringLiteral("640 x 480"));
    EXPECT_EQ(p.ResizeType(), TIP::irtStretch);
    EXPECT_EQ(p.ResizeText(), u"640 x 480");
    p.SetResizeType(TIP::irtNone);
    p.SetResizeText(QStringLiteral("100 x 100"));
    EXPECT_EQ(p.ResizeType(), TIP::irtNone); // chosen explicitly, so kept
}

TEST(ImagePropTest, CombiningFollowsTheTypeAndTheFileCount)
{
    TIP one;
    one.List()->Add(QStringLiteral("/in/a.png"));
    one.WriteCombineFiles(true);
    EXPECT_EQ(one.Combine()->CombineBy(), TCombineProperties::byOneFile);
    // With a single source there is nothing to combine, so choosing the type takes back the
    // earlier request.
    one.SetConvertType(TIP::itTIF);
    EXPECT_FALSE(one.CombineFiles());
    EXPECT_EQ(one.Combine()->CombineBy(), TCombineProperties::byNone);

    TIP two;
    two.List()->Add(QStringLiteral("/in/a.png"));
    two.List()->Add(QStringLiteral("/in/b.png"));
    two.WriteCombineFiles(true);
    two.SetConvertType(TIP::itPDF);
    EXPECT_TRUE(two.CombineFiles());
    EXPECT_TRUE(two.wizardShowCombine());
    EXPECT_TRUE(two.wizardShowOneFilePages());
    EXPECT_FALSE(two.wizardShowFolder());
    two.SetConvertType(TIP::itPNG);
    EXPECT_FALSE(two.CombineFiles());
    EXPECT_TRUE(two.wizardShowFolder());
    EXPECT_TRUE(two.wizardShowTransparency());
    // PNG switched combining off, yet PPTX has it on again without another WriteCombineFiles: the
    // request outlives a type that cannot follow it.
    two.SetConvertType(TIP::itPPTX);
    EXPECT_TRUE(two.CombineFiles());
    EXPECT_TRUE(two.wizardShowFile());

    // Giving the interval also selects combining by name part, and the text reads back with a
    // comma.
    two.Combine()->SetNamePartIntervalStr(QStringLiteral("2-5"));
    EXPECT_EQ(two.Combine()->CombineBy(), TCombineProperties::byNamePart);
    EXPECT_EQ(two.Combine()->NamePartIntervalStr(), u"2,5");
}

TEST(ImagePropTest, TransparencyColourSwitchesTransparencyOffOnlyWhenTheUserSetsIt)
{
    TIP p;
    p.SetConvertType(TIP::itPNG);
    EXPECT_EQ(p.TransparencyMethod(), TIP::tpmSourceFile);
    p.SetTransparencyBkgnd(0x00FF00);
    EXPECT_EQ(p.TransparencyMethod(), TIP::tpmNoTransparency);
    p.SetCmdTransparencyBkgnd(QStringLiteral("#0000FF"));
    // The text is in red-green-blue order while the stored number has blue in the high byte, so
    // "#0000FF" becomes 0xFF0000.
    EXPECT_EQ(p.TransparencyBkgnd(), 0xFF0000);

    // Set after the colour, because setting the colour turns transparency off.
    p.SetTransparencyMethod(TIP::tpmColors);
    TMemPropertyStore store;
    p.SaveProps(store, false);
    TIP loaded;
    loaded.LoadProps(store);
    // Loading must restore the colour without the setter's side effect, or the saved method would
    // be lost.
    EXPECT_EQ(loaded.TransparencyMethod(), TIP::tpmColors);
    EXPECT_EQ(loaded.TransparencyBkgnd(), 0xFF0000);
    EXPECT_EQ(loaded.ConvertType(), TIP::itBMP); // the type travels on its own

    // Pictures without alpha in the target lose it.
    loaded.SetConvertType(TIP::itJPG);
    EXPECT_EQ(loaded.TransparencyMethod(), TIP::tpmNoTransparency);
}

TEST(ImagePropTest, CropAndPagesPerFileTexts)
{
    TIP p;
    // The four numbers are amounts cut from left, top, right and bottom, not corners: a 200 x 100
    // image keeps 200 - 10 - 30 = 160 by 100 - 20 - 40 = 40.
    p.SetCropText(QStringLiteral("10-20x30X40"));
    EXPECT_EQ(p.Crop, Rect(10, 20, 30, 40));
    EXPECT_EQ(p.CropText(), QString());
    p.Params.Width = 200;
    p.Params.Height = 100;
    EXPECT_EQ(p.RealImageSize(), QSize(160, 40));

    // A first number that cannot be read counts as 1, and a missing second one as 0.
    const std::tuple<const char *, QPoint> pages[] = {
        {"2x3", {2, 3}}, {" 4 x 5 ", {4, 5}}, {"ax", {1, 0}}, {"7", {7, 0}}};
    for (const auto &[text, expected] : pages) {
        p.SetCmdPagesPerFile(QLatin1String(text));
        EXPECT_EQ(p.PagesPerFile, expected) << text;
    }

    p.CanvasSize()->SetRelativeSizeCmd(QStringLiteral("[1,2,3,4]"));
    EXPECT_EQ(p.CanvasSize()->RelativeSize(), Rect(1, 2, 3, 4));
}

TEST(ImagePropTest, WizardPagesByTypeAndSources)
{
    TIP p;
    p.List()->Add(QStringLiteral("/in/logo.gif"));
    p.SetConvertType(TIP::itJPG);
    EXPECT_TRUE(p.wizardShowRemoveTransparency());
    EXPECT_TRUE(p.wizardShowResize());
    EXPECT_FALSE(p.wizardShowTiffAnnotation());
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("PaperSize")));
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("pdfcompression")));
    EXPECT_TRUE(p.ShowWizardPage(QStringLiteral("Watermark")));
    p.SetConvertType(TIP::itWebOptimize);
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("Watermark")));
    EXPECT_EQ(p.DefaultExt, u"gif");
    p.SetConvertType(TIP::itBMP);
    p.SetColors(TIP::ict32bit);
    // Removing transparency is offered for the GIF source when the target is JPG, but not for a
    // 32-bit BMP.
    EXPECT_FALSE(p.wizardShowRemoveTransparency());
    p.SetColors(TIP::ictBW);
    EXPECT_TRUE(p.wizardShowBW());
}
