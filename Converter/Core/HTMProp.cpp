/*
 * Keeps the options for rendering HTML consistent as they change, and answers what the wizard and
 * the job ask about them. The constructor makes the settings blocks, gives them starting values
 * and then selects DOC. The setters for type, engine and combining store their value first and
 * then call UpdateCombineMode, which works out from all three who controls combining. The wizard
 * decisions are computed from the current state on request, so they need no refresh after a
 * change. The selected printer is not held by the object but in a look-up shared by the whole
 * process.
 */
#include "HTMProp.h"
#include "HTMLColors.h"
#include "PrintProp.h"
#include "xFileUtil.h"
#include "xToken.h"

#include <QUrl>

namespace {

// Indexed by the ordinal of THTMLConvertType, so the order must match the enum and a new type
// needs an entry at the same place. htTXT (7) and htTXTW (8) both give "txt", which is why that
// text stands twice.
constexpr const char *Extensions[] = {"doc", "pdf", "xlsx", "jpg", "tiff", "gif", "png", "txt", "txt",
                                      "rtf", "emf", "prn", "svg", "html", "xhtml", "odt", "xps", "eml"};

struct TRenderItemName
{
    THTMLConvertProperties::THTMRenderItemsType Item;
    const char *Name;
};
// Both directions of RenderItemsStr use this table. Its order is the order of the names in the
// written text, and the names end up in saved settings, so renaming one would make older settings
// lose that item.
constexpr TRenderItemName RenderItemNames[] = {{THTMLConvertProperties::ritText, "text"},
                                               {THTMLConvertProperties::ritShape, "shapes"},
                                               {THTMLConvertProperties::ritImages, "images"}};

// Page texts that mean "no text".
QString NoneAsEmpty(const QString &Value)
{
    return MatchWordIn(Value, {QStringLiteral("none"), QStringLiteral("empty"), QStringLiteral("null")}) ? QString()
                                                                                                            : Value;
}

bool SameTextAscii(const QString &A, const QString &B)
{
    return A.size() == B.size() && AsciiLower(A) == AsciiLower(B);
}

// The component library's Direct2D canvas is not available on this
// platform, so its layout always draws through the plain canvas.
constexpr bool ComponentLibraryHasDirect2D = false;

} // namespace

// ---------------------------------------------------------------------------

TPDFTOCProperties::TPDFTOCProperties()
    : FFont(std::make_unique<TFontObject>(QStringLiteral("Calibri"), 11, 0, TFontObject::fsUnderline))
{
}

TPDFTOCProperties::~TPDFTOCProperties() = default;

// ---------------------------------------------------------------------------

THTMLConvertProperties::THTMLConvertProperties()
{
    // Needs only the members that have initialisers, none of the blocks, so it can run before they
    // are made.
    SetEngine(hteInternal);
    FUseOO = true;
    HCLMode = ComponentLibraryHasDirect2D ? hclDX : hclGDI;
    SetPropertyOptions(PropertyOptions() & ~TPropertyOptions(potControlCombine));
    FTOC = std::make_unique<TPDFTOCProperties>();
    SetPDFImageDPI(600);

    FPaper = std::make_unique<TPaperProperties>(this);
    FPaper->SetAvailableOptions(FPaper->AvailableOptions() | TPaperProperties::ppoAutoRotate);
    FPaper->SetOptions(FPaper->Options() | TPaperProperties::ppoAutoRotate);
    FPDF = std::make_unique<TPDFFileProperties>(this);

    const TImageFormatProperties::TImageFormatFeatures pages{TImageFormatProperties::iffOneLongPage
                                                             | TImageFormatProperties::iffBreakByPages};
    FTIFF = std::make_unique<TTIFFileProperties>(this);
    FJPEG = std::make_unique<TJPEGFileProperties>(this);
    FImage = std::make_unique<TImageFormatProperties>(this);
    // The casts give the three pointers one common type, without which the list in the braces
    // could not be deduced. All three blocks start with one picture per page.
    for (TImageFormatProperties *block : {static_cast<TImageFormatProperties *>(FTIFF.get()),
                                          static_cast<TImageFormatProperties *>(FJPEG.get()), FImage.get()}) {
        block->SetImageFeatures(pages);
        block->SetImageOptions(TImageFormatProperties::iffBreakByPages);
    }
    FTIFF->SetMultipage(true);
    FTIFF->SetCompression(ImageIO::ioTIFF_G4FAX);

    FPicture = std::make_unique<TPictureProperties>(this);
    FPicture->SetSizeType(TPictureProperties::pstSize);
    FTitle = std::make_unique<TPageTitle>();

    // Also sets DefaultExt to "doc" and works out the combine option again through
    // UpdateCombineMode.
    SetConvertType(htDOC);
    FWatermark = std::make_unique<TWatermarkProperties>(this);
    FDoc = std::make_unique<TDocFileProperties>();
}

THTMLConvertProperties::~THTMLConvertProperties() = default;

QString THTMLConvertProperties::RenderItemsStr() const
{
    QStringList names;
    for (const TRenderItemName &item : RenderItemNames)
        if (RenderItems.testFlag(item.Item))
            names << QLatin1String(item.Name);
    return names.join(u',');
}

// "[Text, images]" loses its brackets and blanks, becomes "Text,images" and gives ritText |
// ritImages (1 | 4 = 5). Unknown names are skipped, and a name given twice changes nothing because
// the bits are combined with OR.
void THTMLConvertProperties::SetRenderItemsStr(const QString &Value)
{
    RenderItems = {};
    QString text = Value;
    const qsizetype open = text.indexOf(u'[');
    if (open >= 0)
        text = text.mid(open + 1);
    text = text.trimmed();
    // Searched only after the part up to "[" is cut off, so a "]" standing before the "[" does not
    // end the list.
    const qsizetype close = text.indexOf(u']');
    if (close >= 0)
        text.truncate(close);
    text.remove(u' ');
    text.remove(u'\t');
    for (const QString &name : text.split(u','))
        for (const TRenderItemName &item : RenderItemNames)
            if (SameTextAscii(name, QLatin1String(item.Name)))
                RenderItems |= item.Item;
    // The set is never left empty: "charts" matches no name and gives ritText, as an empty text
    // does.
    if (!RenderItems)
        RenderItems = ritText;
}

QString THTMLConvertProperties::BackgroundColor() const
{
    return BkgndType == hbtColor ? ColorToHTMLColor(BkgndColor) : QString();
}

void THTMLConvertProperties::SetBackgroundColor(const QString &Value)
{
    BkgndType = hbtColor;
    BkgndColor = HTMLColorToColor(Value);
}

// BkgndType follows the last writer of the two background setters. A colour written later takes
// over, while the picture name stays stored.
void THTMLConvertProperties::SetBackgroundImage(const QString &Value)
{
    FBkgndImage = Value;
    BkgndType = hbtImage;
}

void THTMLConvertProperties::SetPageHeader(const QString &Value)
{
    FPageHeader = NoneAsEmpty(Value);
}

void THTMLConvertProperties::SetPageFooter(const QString &Value)
{
    FPageFooter = NoneAsEmpty(Value);
}

void THTMLConvertProperties::SetHeaderFileName(const QString &Value)
{
    FHeaderFileName = Value;
    // Clearing the name leaves the engine as it is; the engine used before a file name was set
    // does not come back.
    if (!Value.isEmpty())
        SetEngine(hteInternal);
}

void THTMLConvertProperties::SetFooterFileName(const QString &Value)
{
    FFooterFileName = Value;
    if (!Value.isEmpty())
        SetEngine(hteInternal);
}

void THTMLConvertProperties::SetPDFImageDPI(int Value)
{
    // For example 30 becomes 50 and 2400 becomes 1200, without an error to the caller.
    FPDFImageDPI = std::clamp(Value, 50, 1200);
}

void THTMLConvertProperties::SetConvertType(THTMLConvertType Value)
{
    FConvertType = Value;
    // The value is used as an index without a check, so it must be one of the enumerators, 0 to
    // 17.
    DefaultExt = QLatin1String(Extensions[Value]);
    UpdateCombineMode();
    // Leaving XPS again does not undo this: the PDF block keeps full embedding until someone sets
    // it otherwise.
    if (Value == htXPS && FPDF)
        FPDF->SetFontEmbedding(TPDFFileProperties::feFull);
    if (Value == htEMF)
        HCLMode = hclGDI;
    // Each selection of JPG sets one long page again, replacing the page-by-page start value or an
    // earlier choice. A caller that wants one picture per page must set the image options after
    // the type. When Format() is no picture block the cast gives null and nothing is set.
    if (Value == htJPG)
        if (auto *format = qobject_cast<TImageFormatProperties *>(Format()))
            format->SetImageOptions(TImageFormatProperties::iffOneLongPage);
}

void THTMLConvertProperties::SetEngine(THTMEngine Value)
{
    FEngine = Value;
    UpdateCombineMode();
}

void THTMLConvertProperties::WriteCombineFiles(bool Value)
{
    // The base class has to take the value first, because UpdateCombineMode reads it back through
    // CombineFiles().
    TCustomProperties::WriteCombineFiles(Value);
    UpdateCombineMode();
}

// Depends on CombineFiles(), FEngine and FConvertType, so a setter of any of these has to call it.
// With combining on, the Chrome engine and PDF, potControlCombine is set; changing the type to DOC
// clears it. With combining off it is set whatever the engine and type are.
void THTMLConvertProperties::UpdateCombineMode()
{
    TPropertyOptions options = PropertyOptions();
    if (CombineFiles() && (FEngine == hteInternal || FConvertType == htDOC || FConvertType == htRTF)) {
        options &= ~TPropertyOptions(potControlCombine);
        // Only this branch touches HCLMode; the other one leaves the mode as it was.
        HCLMode = hclGDI;
    } else {
        options |= potControlCombine;
    }
    SetPropertyOptions(options);
}

void THTMLConvertProperties::SetConvertTypeStr(const QString &Value)
{
    if (Value.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0) {
        // The flag is separate from the type, so a type text given later selects its type and
        // leaves the flag set.
        FConvertURL = true;
        return;
    }
    TCustomProperties::SetConvertTypeStr(Value);
}

bool THTMLConvertProperties::InitDestination()
{
    if (List()->Count() == 1 && IsWebAddress(List()->GetPath(0))) {
        // DefaultExt carries no dot, so it is added here. The type must be chosen before this
        // call, since the extension comes from it.
        SetDestination(IncludeTrailingSlash(GetDefaultFolder()) + FileNameFromWebAddress(List()->GetPath(0)) + u'.'
                       + DefaultExt);
        return true;
    }
    TCustomProperties::InitDestination();
    return true;
}

// The special cases come first and return at once; a page that none of them settles is left to the
// base class.
bool THTMLConvertProperties::ShowWizardPage(const QString &Page)
{
    auto is = [&Page](const char *Name) { return Page.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0; };
    if (is("PDFCompression"))
        return false;
    if ((is("Header") || is("Footer")) && FConvertType != htPDF)
        return false;
    if (is("JPEGPages") && FConvertType == htTIFF)
        return true;
    // Tests the start of the name, so every page whose name begins with "Paper" follows the same
    // rule.
    if (Page.startsWith(QLatin1String("Paper"), Qt::CaseInsensitive)) {
        // Picture output has a paper only when it makes one picture per page.
        const TImageFormatProperties *block = nullptr;
        if (FConvertType == htJPG)
            block = FJPEG.get();
        else if (FConvertType == htTIFF)
            block = FTIFF.get();
        else if (FConvertType == htGIF || FConvertType == htPNG)
            block = FImage.get();
        // For types such as PDF or DOC no block was picked, and the base class decides about the
        // paper pages.
        if (block)
            return block->ImageOptions() == TImageFormatProperties::iffBreakByPages;
    }
    return TCustomProperties::ShowWizardPage(Page);
}

void THTMLConvertProperties::LoadProps(IPropertyStore &Store)
{
    TCustomProperties::LoadProps(Store);
    // The picture block hands its resolution to the TIFF and JPEG blocks
    // as it loads, after them; their own saved resolutions are what was
    // saved, so they are read once more.
    for (auto [name, block] : {std::pair<const char *, QObject *>{"TIFF", FTIFF.get()}, {"JPEG", FJPEG.get()}})
        if (Store.EnterKey(QLatin1String(name), false)) {
            // Reads the whole block again, not just the resolution. A store without this key skips
            // the step, and the block keeps the resolution handed over by the picture block.
            LoadNestedObject(*block, Store);
            Store.LeaveKey();
        }
}

bool THTMLConvertProperties::SaveAfterConvert() const
{
    return FTitle->SaveAfterConvert();
}

bool THTMLConvertProperties::FitToPage() const
{
    const auto options = FPaper->Options();
    if (!options.testFlag(TPaperProperties::ppoFitToPage) && !options.testFlag(TPaperProperties::ppoFitToWidth))
        return false;
    // TIFF and PNG count as paged here, JPG and GIF do not. A new type gives false until it is
    // listed.
    switch (FConvertType) {
    case htDOC: case htPDF: case htTIFF: case htPNG: case htRTF: case htPrint: case htODT:
        return true;
    default:
        return false;
    }
}

bool THTMLConvertProperties::IsEmbeddedTTF() const
{
    return Preview() || FConvertType == htXPS;
}

bool THTMLConvertProperties::IsPostProcess() const
{
    return !FHeaderFileName.isEmpty() || !FFooterFileName.isEmpty() || FConvertType == htDOC
           || FConvertType == htRTF || FConvertType == htXPS || FTitle->IsComment();
}

// With an empty or invalid FURL the answer is false, so a user name alone is not enough. The host
// must be equal as a whole: a subdomain of the page's host gets no credentials.
bool THTMLConvertProperties::MaySendSiteCredentials(const QString &RequestUrl) const
{
    if (FSiteUser.isEmpty())
        return false;
    const QUrl page(FURL);
    const QUrl request(RequestUrl);
    auto isHttps = [](const QUrl &u) { return u.isValid() && u.scheme().compare(u"https", Qt::CaseInsensitive) == 0; };
    // port(443) supplies 443 where the address names no port, so an address without a port matches
    // one that spells out 443, while 8443 does not match.
    return isHttps(page) && isHttps(request) && !page.host().isEmpty()
           && page.host().compare(request.host(), Qt::CaseInsensitive) == 0 && page.port(443) == request.port(443);
}

// --- wizard decisions

bool THTMLConvertProperties::IsSelectCombi() const
{
    switch (FConvertType) {
    case htDOC: case htPDF: case htXLS: case htTIFF: case htTXT: case htRTF:
        return List()->Count() > 1;
    default:
        return false;
    }
}

bool THTMLConvertProperties::IsSelectFile() const
{
    return FileCount() == 1 && FConvertType != htTIFF;
}

bool THTMLConvertProperties::IsSelectTIFFile() const
{
    return FileCount() == 1 && FConvertType == htTIFF;
}

// Three sources give the combine choice for PDF but a folder for PNG. An empty list also gives a
// folder, since its count is not 1 and there is nothing to combine.
bool THTMLConvertProperties::IsSelectFolder() const
{
    return List()->Count() != 1 && !IsSelectCombi();
}

bool THTMLConvertProperties::IsShowRender() const
{
    return FConvertType != htDOC && FConvertType != htPDF && FConvertType != htTXT;
}

bool THTMLConvertProperties::IsShowImageFormat() const
{
    return FConvertType == htPDF && RenderItems.testFlag(ritImages);
}

// Builds on IsShowImageFormat, so for PDF the quality depends on the render items too: with "text"
// alone it stays hidden even if the picture format is JPEG.
bool THTMLConvertProperties::IsShowJPEGQuality() const
{
    return FConvertType == htJPG || (IsShowImageFormat() && FOutputImageFormat == ifJPEG);
}

bool THTMLConvertProperties::IsShowBmpPixelFormat() const
{
    return IsShowImageFormat() && FOutputImageFormat == ifBMP;
}

bool THTMLConvertProperties::IsShowBkgnd() const
{
    return FConvertType != htDOC && FConvertType != htTXT && FConvertType != htTXTW;
}

bool THTMLConvertProperties::IsShowTOC() const
{
    return CombineFiles() && FConvertType == htPDF;
}

bool THTMLConvertProperties::wizardShowConvertEngine() const
{
    switch (FConvertType) {
    case htPDF: case htJPG: case htTIFF: case htGIF: case htPNG: case htSVG:
        return true;
    default:
        return false;
    }
}

bool THTMLConvertProperties::wizardShowDocCombineOptions() const
{
    return CombineFiles() && (FConvertType == htDOC || FConvertType == htRTF);
}

// Two conditions must hold: the type is in the list, and Format() really is a picture block.
bool THTMLConvertProperties::wizardShowImagePages() const
{
    if (!qobject_cast<const TImageFormatProperties *>(Format()))
        return false;
    switch (FConvertType) {
    case htJPG: case htTIFF: case htGIF: case htPNG: case htEMF: case htPrint: case htSVG:
        return true;
    default:
        return false;
    }
}

// --- the printer of the process

QString THTMLConvertProperties::PrinterName() const
{
    try {
        const TPrinterLookup &lookup = PrinterLookup();
        const QStringList names = lookup.PrinterNames ? lookup.PrinterNames() : QStringList();
        if (names.isEmpty())
            return QString();
        int index = lookup.SelectedIndex;
        // A negative SelectedIndex means that no printer was picked by name, so the current
        // printer is looked up. indexOf gives -1 if that one is not in the list.
        if (index < 0 && lookup.CurrentPrinter)
            index = int(names.indexOf(lookup.CurrentPrinter()));
        // The index is a position in a list that is fetched anew on each call, so it is checked
        // against the present size: index 2 with two printers gives the placeholder. An empty
        // result, in contrast, means that there are no printers or the list could not be read.
        return index >= 0 && index < names.size() ? names[index] : QStringLiteral("<no printer selected>");
    } catch (...) {
        return QString(); // a look-up: a printer list that cannot be read names no printer
    }
}

void THTMLConvertProperties::SetPrinterName(const QString &Value)
{
    // Taken by reference, so the index set below reaches the shared look-up that PrinterName
    // reads.
    TPrinterLookup &lookup = PrinterLookup();
    const QStringList names = lookup.PrinterNames ? lookup.PrinterNames() : QStringList();
    // Only a whole name selects: a part of a name could pick another
    // user's printer, and a network printer would have to be connected with
    // administrator rights.
    for (int i = 0; i < names.size(); ++i)
        if (SameTextAscii(names[i], Value)) {
            // With two printers of equal name the first in the list is taken.
            lookup.SelectedIndex = i;
            return;
        }
    throw EInvalidPrinter(QStringLiteral("Invalid Printer: ") + Value);
}

// ---------------------------------------------------------------------------

QString FileNameFromWebAddress(const QString &Url)
{
    QString host, path, user, password;
    int port = 0;
    // User and password are split off here and not used further, so credentials inside the address
    // do not get into the file name.
    ParseURL(Url, host, port, path, user, password);
    // Trimmed before the separators are replaced; otherwise "/docs/page.html" would begin with
    // "_". As it is, it becomes "docs_page.html" and, without the extension, "docs_page".
    path = TrimCharSet(path, TCharSet{u'/', u'\\'});
    path.replace(u'\\', u'_').replace(u'/', u'_');
    // Cuts before the extension is removed, so a very long path may already have lost its
    // extension at this point.
    path.truncate(128);
    QStringList parts{host};
    if (!path.isEmpty())
        parts << RemoveFileExt(path, false);
    QStringList valid;
    for (QString part : parts) {
        // Replaces the query characters with "_" before the general clean-up, so the pieces of a
        // query stay apart in the name.
        part.replace(u'?', u'_').replace(u'&', u'_');
        part = MakeValidFileName(part, mvfLimitLength);
        if (!part.isEmpty())
            valid << part;
    }
    // The "/" makes the host a folder, with the page as a file in it. A part left empty was
    // dropped above, so no stray separator appears, and "_" stands in when nothing usable is left.
    return valid.isEmpty() ? QStringLiteral("_") : valid.join(u'/');
}
