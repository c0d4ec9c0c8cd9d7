/*
 * Checks the options object behind HTML conversion: its defaults, what reaches a settings file,
 * and how a change of output type, engine or combining moves other options along with it. A test
 * mostly builds a new object, calls setters as a caller would and reads back the values that
 * followed. The printer lookup and the default folders live outside the object and are shared by
 * the process, so the fixture puts them back after a test. Where a destination is worked out, the
 * output type and the source list are filled in before InitDestination is called.
 */
#include "HTMProp.h"
#include "Formats/FormatTestSupport.h"
#include "HTMLColors.h"
#include "PrintProp.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using H = THTMLConvertProperties;

namespace {

// Offers a fake printing system and clears the process-wide state the tests touch, so a printer or
// folder set in one test cannot show up in the next.
class HTMPropTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A new lookup object drops the two functions and SelectedIndex together; a printer chosen
        // in one test would otherwise still be chosen for objects of a later one.
        PrinterLookup() = TPrinterLookup();
        DefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    static void SetPrinters(const QStringList &Names, const QString &Current)
    {
        // Names and Current are captured by value, because the functions stay in the lookup after
        // this call has returned and its arguments may be gone.
        PrinterLookup().PrinterNames = [Names] { return Names; };
        PrinterLookup().CurrentPrinter = [Current] { return Current; };
    }
};

} // namespace

TEST_F(HTMPropTest, FreshOptionsAndTheirSavedForm)
{
    H h;
    EXPECT_EQ(h.DefaultExt, QStringLiteral("doc"));
    EXPECT_EQ(h.ConvertType(), H::htDOC);
    EXPECT_EQ(h.RenderItemsStr(), QStringLiteral("text,images"));
    EXPECT_EQ(h.PDFImageDPI(), 600);
    EXPECT_EQ(h.TIFF()->Compression(), ImageIO::ioTIFF_G4FAX);
    EXPECT_TRUE(h.TIFF()->Multipage());
    EXPECT_EQ(h.TIFF()->ImageOptions(), TImageFormatProperties::iffBreakByPages);
    EXPECT_EQ(h.JPEG()->ImageOptions(), TImageFormatProperties::iffBreakByPages);
    EXPECT_EQ(h.Picture()->SizeType(), TPictureProperties::pstSize);
    EXPECT_TRUE(h.PropertyOptions().testFlag(potControlCombine));
    EXPECT_TRUE(h.Paper()->Options().testFlag(TPaperProperties::ppoAutoRotate));
    EXPECT_TRUE(h.Paper()->AvailableOptions().testFlag(TPaperProperties::ppoAutoRotate));
    EXPECT_EQ(h.HCLMode, H::hclGDI);
    EXPECT_EQ(h.Engine(), H::hteInternal);
    EXPECT_EQ(h.BackgroundColor(), ColorToHTMLColor(0xFFFFFF));
    EXPECT_EQ(h.LoadOptions(), H::hotLoadImages | H::hotJavascript | H::hotStopSlowScript);
    EXPECT_EQ(h.PDFOptions(), H::hpoForms | H::hpoIntelligentShrinking);

    const QMap<QString, QString> saved = SavedValues(h);
    // Nothing was set on h, so these names are written even while their options are at the
    // default.
    for (const char *name : {"DisableINet", "RenderItemsStr", "ConvertMethod", "ViewOptions", "TextCodePage",
                             "SiteUser", "Timeout", "DPIX", "BMP_PixelFormat", "PageHeader", "URL", "Engine",
                             "PDFEngine", "OptionFile", "Bookmarks", "PDFOptions", "LoadOptions", "PDFImageDPI", "Zoom"})
        EXPECT_TRUE(saved.contains(QLatin1String(name))) << name;
    // The object answers for these, but they stay out of the saved form. ConvertType is among
    // them, so a settings file does not by itself bring the output type back.
    for (const char *name : {"ConvertType", "BackgroundColor", "PrinterName", "PrinterTray", "BackgroundImage",
                             "CmdBackgroundOff", "CmdFitImages", "IsSelectCombi", "IsConvertURL",
                             "wizardShowOptions", "FileCount"})
        EXPECT_FALSE(saved.contains(QLatin1String(name))) << name;
    EXPECT_EQ(saved.value(QStringLiteral("RenderItemsStr")), QStringLiteral("text,images"));
    EXPECT_EQ(saved.value(QStringLiteral("TOC\\LineStyle")), QStringLiteral("lsDot"));
    // Options of a nested object are saved under its path, one backslash per level: TOC, then
    // Font, then Name.
    EXPECT_EQ(saved.value(QStringLiteral("TOC\\Font\\Name")), QStringLiteral("Calibri"));
    EXPECT_EQ(saved.value(QStringLiteral("TOC\\Font\\Size")), QStringLiteral("11"));
    EXPECT_EQ(saved.value(QStringLiteral("TOC\\Font\\Style")), QStringLiteral("fsUnderline"));
    // One key with the prefix is enough for a block to count as saved; which keys it holds is not
    // looked at here.
    for (const char *block : {"Paper\\", "PDF\\", "TIFF\\", "JPEG\\", "Image\\", "Picture\\", "Doc\\",
                              "Watermark\\", "Title\\"}) {
        bool found = false;
        for (auto it = saved.keyBegin(); it != saved.keyEnd(); ++it)
            found = found || it->startsWith(QLatin1String(block));
        EXPECT_TRUE(found) << block;
    }
    // Inherited properties come first.
    const QList<QByteArray> names = h.PropList()->Names;
    EXPECT_LT(names.indexOf("Destination"), names.indexOf("Paper"));
    EXPECT_LT(names.indexOf("Paper"), names.indexOf("DisableINet"));
    EXPECT_LT(names.indexOf("PDFImageDPI"), names.indexOf("Zoom"));
}

TEST_F(HTMPropTest, OutputTypesAndWhatEachSets)
{
    // The selecting text and the extension are separate things: "xls" gives xlsx, "print" gives
    // prn, and "txt" and "txtw" are two types that share txt. "PDF" in capitals shows that the
    // text need not be in lower case.
    struct TCase
    {
        H::THTMLConvertType type;
        const char *ext;
        const char *text; // the convert-type text that selects it
    } cases[] = {
        {H::htDOC, "doc", "doc"},   {H::htPDF, "pdf", "PDF"},     {H::htXLS, "xlsx", "xls"},
        {H::htJPG, "jpg", "jpg"},   {H::htTIFF, "tiff", "tiff"},  {H::htGIF, "gif", "gif"},
        {H::htPNG, "png", "png"},   {H::htTXT, "txt", "txt"},     {H::htTXTW, "txt", "txtw"},
        {H::htRTF, "rtf", "rtf"},   {H::htEMF, "emf", "emf"},     {H::htPrint, "prn", "print"},
        {H::htSVG, "svg", "svg"},   {H::htHTML, "html", "html"},  {H::htXHTML, "xhtml", "xhtml"},
        {H::htODT, "odt", "odt"},   {H::htXPS, "xps", "xps"},     {H::htEML, "eml", "eml"},
    };
    for (const TCase &c : cases) {
        // A new object per row, so the extension comes from this row's type and not from one
        // chosen before it.
        H h;
        h.SetConvertTypeStr(QLatin1String(c.text));
        EXPECT_EQ(h.ConvertType(), c.type) << c.text;
        EXPECT_EQ(h.DefaultExt, QLatin1String(c.ext)) << c.text;
    }

    H h;
    // The default is already GDI, so DX is set first; otherwise the check below could not tell
    // whether EMF had changed the mode.
    h.HCLMode = H::hclDX;
    h.SetConvertType(H::htEMF);
    EXPECT_EQ(h.HCLMode, H::hclGDI);
    // Checked before the switch to XPS, to show that full embedding comes from that switch and was
    // not there from the start.
    EXPECT_NE(h.PDF()->FontEmbedding(), TPDFFileProperties::feFull);
    h.SetConvertType(H::htXPS);
    EXPECT_EQ(h.PDF()->FontEmbedding(), TPDFFileProperties::feFull);
    h.SetConvertType(H::htJPG);
    // Choosing JPG moves the JPEG options from their default of breaking by pages to one long
    // page; the TIFF options keep the same default untouched.
    EXPECT_EQ(h.JPEG()->ImageOptions(), TImageFormatProperties::iffOneLongPage);
    EXPECT_EQ(h.TIFF()->ImageOptions(), TImageFormatProperties::iffBreakByPages);

    // "url" marks a web address and keeps the type; "tif" is no member.
    h.SetConvertTypeStr(QStringLiteral("url"));
    EXPECT_TRUE(h.IsConvertURL());
    EXPECT_EQ(h.ConvertType(), H::htJPG);
    // A refused text must leave the object as it was, so the type is still JPG after the
    // exception.
    EXPECT_THROW(h.SetConvertTypeStr(QStringLiteral("tif")), EConvertMethod);
    EXPECT_EQ(h.ConvertType(), H::htJPG);
}

TEST_F(HTMPropTest, ValueRules)
{
    H h;
    // Values are clamped to 50..1200 and not refused: 20 and -3 become 50, 1201 becomes 1200, and
    // both limits are kept as they are. The first pair spells out its type and the other braces
    // take it over.
    for (auto [in, out] : {std::pair{20, 50}, {50, 50}, {51, 51}, {1200, 1200}, {1201, 1200}, {5000, 1200}, {-3, 50}}) {
        h.SetPDFImageDPI(in);
        EXPECT_EQ(h.PDFImageDPI(), out) << in;
    }
    // The result comes in a fixed order, whatever the order of the input: "images,text" reads back
    // as "text,images". Case, brackets and blanks do not matter, not even a blank inside a word
    // ("sha pes"), and letters around a bracketed name do not hide it. When no item is recognised,
    // text is the fallback, so the list does not become empty.
    struct TItems
    {
        const char *in;
        const char *out;
    } items[] = {{"[ Shapes , TEXT ]", "text,shapes"}, {"none", "text"},      {"", "text"},
                 {"images,text", "text,images"},       {"x[IMAGES]y", "images"}, {"text, sha pes", "text,shapes"}};
    for (const TItems &c : items) {
        h.SetRenderItemsStr(QLatin1String(c.in));
        EXPECT_EQ(h.RenderItemsStr(), QLatin1String(c.out)) << c.in;
    }
    // The words null, none and empty stand for no header, in upper or lower case. The comparison
    // is with the whole text: "nullish" is kept as it is.
    for (auto [in, out] : {std::pair{"NULL", ""}, {"None", ""}, {"empty", ""}, {"Page [page]", "Page [page]"},
                           {"nullish", "nullish"}}) {
        h.SetPageHeader(QLatin1String(in));
        h.SetPageFooter(QLatin1String(in));
        EXPECT_EQ(h.PageHeader(), QLatin1String(out)) << in;
        EXPECT_EQ(h.PageFooter(), QLatin1String(out)) << in;
    }
    // An empty picture still makes the background a picture.
    h.SetBackgroundImage(QString());
    EXPECT_EQ(h.BkgndType, H::hbtImage);
    // While the background is a picture, the colour reads as empty text; setting a colour below
    // switches the kind back.
    EXPECT_EQ(h.BackgroundColor(), QString());
    h.SetBackgroundColor(QStringLiteral("#00FF00"));
    EXPECT_EQ(h.BkgndType, H::hbtColor);
    EXPECT_EQ(h.BkgndColor, HTMLColorToColor(QStringLiteral("#00FF00")));
    h.SetBackgroundColor(QStringLiteral("no colour"));
    // Text that is no colour is taken as 0 and raises no exception.
    EXPECT_EQ(h.BkgndColor, 0);
    // A header file needs the own layout.
    h.SetEngine(H::hteChrome);
    // Naming the footer file moves the engine from Chrome to the internal one by itself, so an
    // engine chosen earlier does not outlast this call.
    h.SetFooterFileName(QStringLiteral("/x/footer.html"));
    EXPECT_EQ(h.Engine(), H::hteInternal);
    // The command-line switches are members of the option sets.
    h.SetCmdBackgroundOff(true);
    h.SetCmdFitImages(true);
    h.SetCmdPDFEnlargeImage(true);
    EXPECT_TRUE(h.LoadOptions().testFlag(H::hotNoBkgnd));
    // The whole set is compared, not one flag: fitting images is the single view option that is on
    // after the switch.
    EXPECT_EQ(h.ViewOptions(), H::THTMViewOptions(H::htvFitImages));
    EXPECT_TRUE(h.PDFOptions().testFlag(H::hpoEnlargeImages));
}

// Checks who does the combining. The flag is on for Chrome to PDF, for HCL to TIFF, and for the
// internal engine while nothing is combined; it is off when Chrome combines RTF or DOC and when
// the internal engine combines PDF.
TEST_F(HTMPropTest, CombineModeFollowsEngineTypeAndCombining)
{
    struct TCase
    {
        H::THTMEngine engine;
        H::THTMLConvertType type;
        bool combine;
        bool control;
    } cases[] = {
        {H::hteChrome, H::htPDF, true, true},   {H::hteChrome, H::htRTF, true, false},
        {H::hteChrome, H::htDOC, true, false},  {H::hteInternal, H::htPDF, true, false},
        {H::hteInternal, H::htPDF, false, true}, {H::hteHCL, H::htTIFF, true, true},
    };
    for (const TCase &c : cases) {
        H h;
        // Set away from the GDI default, so that a fall back to GDI can be seen at the end of the
        // row.
        h.HCLMode = H::hclDX;
        h.SetEngine(c.engine);
        h.SetConvertType(c.type);
        h.WriteCombineFiles(c.combine);
        EXPECT_EQ(h.PropertyOptions().testFlag(potControlCombine), c.control) << int(c.engine) << ' ' << int(c.type);
        // The mode drops to GDI when files are combined without the flag. Chrome with RTF ends at
        // GDI; the internal engine with combining off keeps DX.
        EXPECT_EQ(h.HCLMode, c.control || !c.combine ? H::hclDX : H::hclGDI);
    }
}

TEST_F(HTMPropTest, WizardPagesAndDecisions)
{
    H h;
    // Rows run one after another on the same object, so a page's answer must follow the type just
    // set. The last row has a made-up page name, which is shown and not hidden.
    struct TCase
    {
        H::THTMLConvertType type;
        const char *page;
        bool shown;
    } cases[] = {
        {H::htPDF, "PDFCompression", false}, {H::htTIFF, "Footer", false}, {H::htDOC, "header", false},
        {H::htTIFF, "JPEGPages", true},      {H::htTIFF, "PaperSize", true}, {H::htPNG, "PaperSize", true},
        {H::htEML, "Whatever", true},
    };
    for (const TCase &c : cases) {
        h.SetConvertType(c.type);
        EXPECT_EQ(h.ShowWizardPage(QLatin1String(c.page)), c.shown) << c.page << ' ' << int(c.type);
    }
    // A PDF's footer is the paged-output rule's to decide.
    h.SetConvertType(H::htPDF);
    // The qualified call goes straight to the base class and skips the override, so the two
    // answers are compared without fixing which one is right.
    EXPECT_EQ(h.ShowWizardPage(QStringLiteral("Footer")), h.TCustomProperties::ShowWizardPage(QStringLiteral("Footer")));
    // JPEG pictures have a paper only when they break by pages.
    h.SetConvertType(H::htJPG);
    // Switching to JPG has just set one long page, which has no paper size to ask for. Breaking by
    // pages is then set by hand, after the type, because the switch would overwrite it.
    EXPECT_FALSE(h.ShowWizardPage(QStringLiteral("PaperSize")));
    h.JPEG()->SetImageOptions(TImageFormatProperties::iffBreakByPages);
    EXPECT_TRUE(h.ShowWizardPage(QStringLiteral("PaperSize")));

    // The destination questions depend on type and number of sources. One source to TIFF asks for
    // a TIFF file; a second source brings up the combining choice for TIFF, but a folder for PNG.
    h.List()->Add(QStringLiteral("/m/a.html"));
    h.SetConvertType(H::htTIFF);
    EXPECT_TRUE(h.IsSelectTIFFile());
    EXPECT_FALSE(h.IsSelectFile());
    EXPECT_FALSE(h.IsSelectFolder());
    h.List()->Add(QStringLiteral("/m/b.html"));
    EXPECT_TRUE(h.IsSelectCombi());
    EXPECT_FALSE(h.IsSelectFolder());
    h.SetConvertType(H::htPNG);
    EXPECT_FALSE(h.IsSelectCombi());
    EXPECT_TRUE(h.IsSelectFolder());
    EXPECT_TRUE(h.wizardShowImagePages());
    h.SetConvertType(H::htPDF);
    EXPECT_FALSE(h.wizardShowImagePages());
    EXPECT_TRUE(h.IsShowImageFormat());
    EXPECT_TRUE(h.IsShowJPEGQuality());
    // The format of pictures inside the PDF decides which detail is asked: BMP brings up the pixel
    // format and takes the JPEG quality away.
    h.SetOutputImageFormat(H::ifBMP);
    EXPECT_TRUE(h.IsShowBmpPixelFormat());
    EXPECT_FALSE(h.IsShowJPEGQuality());
    h.WriteCombineFiles(true);
    EXPECT_TRUE(h.IsShowTOC());
    h.SetConvertType(H::htEML);
    EXPECT_FALSE(h.wizardShowOptions());
}

TEST_F(HTMPropTest, DestinationOfAWebAddressIsAValidName)
{
    QTemporaryDir dir;
    // InitDestination puts the file of a single web address under this folder.
    DefaultFolder = dir.path();
    // The host becomes a folder without its port, and the rest becomes one name: separators and
    // characters such as * or | turn into "_", and the text from the last dot on is dropped. So
    // "a/b/page.html?id=2" gives "a_b_page", while "q?a=1&b=2" has no dot and keeps its query.
    // "../../etc/passwd" turns into ".._.._etc_passwd" and is cut to ".._.", a plain name inside
    // the host's folder.
    struct TCase
    {
        const char *url;
        const char *name;
    } cases[] = {
        {"https://example.org/a/b/page.html?id=2", "example.org/a_b_page"},
        {"http://example.org:8080/", "example.org"},
        {"http://example.org:8080/x*y|z<w>.htm", "example.org/x_y_z_w_"},
        {"https://example.org/q?a=1&b=2", "example.org/q_a=1_b=2"},
        {"https://example.org/../../etc/passwd", "example.org/.._."},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(FileNameFromWebAddress(QLatin1String(c.url)), QLatin1String(c.name)) << c.url;
        H h;
        // Set before InitDestination, since the type supplies the .pdf at the end of the expected
        // path.
        h.SetConvertType(H::htPDF);
        h.List()->Add(QLatin1String(c.url));
        EXPECT_TRUE(h.InitDestination());
        EXPECT_EQ(h.Destination(), dir.path() + u'/' + QLatin1String(c.name) + QStringLiteral(".pdf")) << c.url;
    }
    // A long path keeps 128 characters of it.
    const QString longName = FileNameFromWebAddress(QStringLiteral("https://h/") + QString(300, u'p'));
    // The limit counts the path alone: 300 letters are cut to 128, and "h/" comes on top.
    EXPECT_EQ(longName, QStringLiteral("h/") + QString(128, u'p'));

    // Two sources: the usual rule, whatever they are.
    H two;
    two.List()->Add(QStringLiteral("https://example.org/a.html"));
    two.List()->Add(QStringLiteral("https://example.org/b.html"));
    EXPECT_TRUE(two.InitDestination());
    // With two sources the destination is a folder, not a file name built from either address.
    EXPECT_EQ(two.Destination(), two.StartFolder());
}

TEST_F(HTMPropTest, PrinterChoiceTakesWholeNamesOnly)
{
    H h;
    EXPECT_EQ(h.PrinterName(), QString()); // no printing system
    // "Office Laser 2" stands before "Office Laser" on purpose: a match on the beginning of the
    // name would pick the wrong printer.
    SetPrinters({QStringLiteral("Office Laser 2"), QStringLiteral("Office Laser"), QStringLiteral("Lab")},
                QStringLiteral("Lab"));
    // Nothing has been chosen yet, so the system's current printer is reported.
    EXPECT_EQ(h.PrinterName(), QStringLiteral("Lab"));
    h.SetPrinterName(QStringLiteral("office laser"));
    // The name comes back as the list spells it, not as it was typed.
    EXPECT_EQ(h.PrinterName(), QStringLiteral("Office Laser"));
    // Shared by every options object of the process.
    EXPECT_EQ(H().PrinterName(), QStringLiteral("Office Laser"));
    // Parts of a name, a name with a server in front and an empty name are refused alike, and the
    // earlier choice stays in force after the exception.
    for (const char *name : {"Laser", "office", "\\\\server\\Office Laser", ""}) {
        try {
            h.SetPrinterName(QLatin1String(name));
            ADD_FAILURE() << name;
        } catch (const EInvalidPrinter &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid Printer: ") + QLatin1String(name));
        }
        EXPECT_EQ(h.PrinterName(), QStringLiteral("Office Laser")) << name;
    }
    // Neither the earlier choice nor the current printer is in the new list. That gives the
    // placeholder text, unlike the empty name when there is no printing system at all.
    SetPrinters({QStringLiteral("A")}, QStringLiteral("gone"));
    EXPECT_EQ(h.PrinterName(), QStringLiteral("<no printer selected>"));
    PrinterLookup().SelectedIndex = -1;
    EXPECT_EQ(h.PrinterName(), QStringLiteral("<no printer selected>"));
}

TEST_F(HTMPropTest, SiteCredentialsGoOnlyToThePageOriginOverHttps)
{
    H h;
    h.SetURL(QStringLiteral("https://intranet.example.com/report"));
    h.SetSiteUser(QStringLiteral("me"));
    h.SetSitePass(QStringLiteral("pw"));
    // Scheme, host and port must match the page's. Host case does not count, and :443 equals no
    // port because it is the default for https; 8443 or plain http is another origin. The
    // .evil.net host merely begins with the page's host, so it gets nothing.
    struct TCase
    {
        const char *request;
        bool sent;
    } cases[] = {
        {"https://intranet.example.com/img/a.png", true}, {"https://INTRANET.example.com:443/x", true},
        {"http://intranet.example.com/img/a.png", false}, {"https://intranet.example.com:8443/x", false},
        {"https://tracker.example.net/p.gif", false},     {"https://intranet.example.com.evil.net/", false},
        {"", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(h.MaySendSiteCredentials(QLatin1String(c.request)), c.sent) << c.request;
    // A page loaded over plain http gets no credentials sent, even to its own origin.
    h.SetURL(QStringLiteral("http://intranet.example.com/report"));
    EXPECT_FALSE(h.MaySendSiteCredentials(QStringLiteral("http://intranet.example.com/x")));
    h.SetURL(QStringLiteral("https://intranet.example.com/report"));
    // The password is still set here; a missing user name is enough to send nothing.
    h.SetSiteUser(QString());
    EXPECT_FALSE(h.MaySendSiteCredentials(QStringLiteral("https://intranet.example.com/x")));
}

TEST_F(HTMPropTest, RoundTripThroughASettingsFileKeepsThePasswordOut)
{
    QTemporaryDir dir;
    const QString secret = QStringLiteral("S1te-Secret-4R");
    H h;
    h.SetConvertType(H::htPDF);
    h.SetSiteUser(QStringLiteral("reader"));
    h.SetSitePass(secret);
    h.SetRenderItemsStr(QStringLiteral("shapes"));
    h.SetPDFImageDPI(300);
    h.SetViewOptions(H::htvGoogleEmoji | H::htvFitImages);
    // Leaves out the flags that are on by default, so the load has to switch them off in the other
    // object as well as switch this one on.
    h.SetLoadOptions(H::hotNoBkgnd);
    h.SetEngine(H::hteChrome);
    h.SetTextCodePage(H::hcpUTF8);
    h.SetPageHeader(QStringLiteral("Head"));
    h.SetURL(QStringLiteral("https://example.org/"));
    h.TOC()->SetLineStyle(TPDFTOCProperties::lsSolid);
    h.TOC()->Font()->SetSize(14);
    h.TIFF()->SetCompression(ImageIO::ioTIFF_LZW);
    h.Paper()->SetTopMarginStr(QStringLiteral("1.5"));

    H back;
    const QByteArray file = RoundTripThroughSettings(h, back, dir.filePath(QStringLiteral("settings.xml")));
    // Stops here on an empty file, which would pass the search for the secret without proving
    // anything.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains(secret.toUtf8()));
    EXPECT_EQ(back.SitePass(), QString());
    // SitePass is the one value allowed to differ, so it is taken out of both maps before they are
    // compared.
    auto withoutSecret = SavedValues(h);
    withoutSecret.remove(QStringLiteral("SitePass"));
    auto loaded = SavedValues(back);
    loaded.remove(QStringLiteral("SitePass"));
    EXPECT_EQ(SavedDiff(withoutSecret, loaded), "");
    EXPECT_EQ(back.RenderItemsStr(), QStringLiteral("shapes"));
    EXPECT_EQ(back.TOC()->Font()->Size(), 14);
    EXPECT_FALSE(h.IsCmdKeyVisible(QStringLiteral("SitePass")));

    // A copy between objects keeps the secret.
    H copy;
    // Assign carries more than a settings file does: the output type comes along as well as the
    // password.
    copy.Assign(h);
    EXPECT_EQ(copy.SitePass(), secret);
    EXPECT_EQ(copy.ConvertType(), H::htPDF);
    EXPECT_EQ(SavedDiff(SavedValues(h), SavedValues(copy)), "");
}
