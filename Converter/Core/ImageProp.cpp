/*
 * Keeps the settings of a picture conversion consistent with each other: picking a target type
 * settles the output extension, the ending of the name template, combining and transparency.
 * SetConvertType is the centre, and the WMF and PXM setters share its step UpdateExtension. Once
 * the source list is filled, InitDestination reads the first source and LoadFromParams copies its
 * format settings into the TIFF, JPEG and JPEG 2000 options. GetNameByTemplate and
 * GetFileExtension build output names from the stored extension, and the wizard predicates work
 * out from the type, the files and the combine mode which pages apply.
 */
#include "ImageProp.h"

#include "ConvMan.h"
#include "HTMLColors.h"
#include "xFileUtil.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>

namespace {

// Indexed by TImageConvertType, so itTIF (4) gives "tiff". For itWMF and itPXM the entry is only a
// first value of DefaultExt, since UpdateExtension replaces it according to FWMFType, FWMF_Packed
// or FPXM_Type.
const char *const TypeExtensions[] = {
    "bmp", "jpg", "j2k", "ico", "tiff", "gif", "png", "pcx", "wbmp", "ppm", "tga", "raw", "pptx", "webp", "wmf",
    "svg", "eps", "", "txt", "pdf", "ps", "xps", "", "pcd", "avs", "cin", "dot", "dpx", "fits", "hdf", "miff",
    "mtv", "palm", "pcl", "pict", "sgi", "sun", "svg", "vicar", "viff", "xbm", "xcf", "xpm", "dxf", "dwg", "hpgl",
    "cgm", "swf", "plt", "wmf"};
// This checks the number of entries, not their order, so two swapped extensions would still
// compile.
static_assert(sizeof TypeExtensions / sizeof TypeExtensions[0] == TImageConvertProperties::itcadWWMF + 1);

// A whole number, or Default when the text is none.
int ToInt(const QString &Text, int Default)
{
    bool ok = false;
    // toInt takes the whole text or fails, so "12px" gives Default and not 12, and so does a
    // number too large for an int.
    const int value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

} // namespace

// ---------------------------------------------------------------------------

void TCombineProperties::SetCombineBy(TCombineByType Value)
{
    FCombineBy = Value;
    // The owner's flag itself, not its setter (which would set CombineBy).
    if (Value == byOneFile && FOwner)
        FOwner->TCustomProperties::WriteCombineFiles(true);
}

QString TCombineProperties::NamePartIntervalStr() const
{
    if (FCombineBy == byNamePart && (FNamePartInterval.x() != 0 || FNamePartInterval.y() != 0))
        return QStringLiteral("%1,%2").arg(FNamePartInterval.x()).arg(FNamePartInterval.y());
    return QString();
}

// "2-5" gives the point (2, 5) and switches to byNamePart; "3" gives (3, 0) and leaves the mode as
// it is. A minus sign counts as a separator, so numbers below zero cannot be entered.
void TCombineProperties::SetNamePartIntervalStr(const QString &Value)
{
    const QStringList parts = Value.split(QRegularExpression(QStringLiteral("[,-]")));
    FNamePartInterval = QPoint(ToInt(parts.value(0), 0), ToInt(parts.value(1), 0));
    if (FNamePartInterval.x() != 0 && FNamePartInterval.y() != 0)
        SetCombineBy(byNamePart);
}

QString TCanvasSize::RelativeSizeCmd() const
{
    return RectToStr(FRelativeSize);
}

void TCanvasSize::SetRelativeSizeCmd(const QString &Value)
{
    FRelativeSize = StrToRect(Value);
}

// ---------------------------------------------------------------------------

TImageConvertProperties::TImageConvertProperties()
{
    SetIgnoreProps(IgnoreProps() + QStringLiteral("effectsdescription;cmdextension;"));
    FCanvasSize = std::make_unique<TCanvasSize>();
    FBWMethod = std::make_unique<TImageBWMethod>();
    FPNG = std::make_unique<TPngProperties>();
    // The blocks that receive this are created while the constructor still runs, so their
    // constructors may store the pointer but must not use blocks created further down.
    FCombine = std::make_unique<TCombineProperties>(this);
    FJPEG = std::make_unique<TJPEGFileProperties>(this);
    FTIFF = std::make_unique<TTIFFileProperties>(this);
    FTIFF->wizardShowColors = false;
    FTIFF->SetImageFeatures(TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages);
    FPDF = std::make_unique<TPDFFileProperties>(this);
    FPaper = std::make_unique<TPaperProperties>(this);
    FPaper->SetAvailableOptions(TPaperProperties::ppoFitToPage | TPaperProperties::ppoAutosize);
    FWatermark = std::make_unique<TWatermarkProperties>(this);
    // The first type without its side effects: the template and the
    // transparency keep their own defaults.
    DefaultExt = TypeExtension(FConvertType);
}

TImageConvertProperties::~TImageConvertProperties() = default;

// A number outside the enum's range gives an empty text and never reaches the table.
QString TImageConvertProperties::TypeExtension(TImageConvertType Type)
{
    return Type >= itBMP && Type <= itcadWWMF ? QLatin1String(TypeExtensions[Type]) : QString();
}

// Brings DefaultExt and the template's ending in line with the current type. WMF and PXM build the
// extension anew from their own options each time, so clearing FWMF_Packed turns "wmz" back into
// "wmf". Other types keep the DefaultExt they find, which is why SetConvertType assigns it first.
void TImageConvertProperties::UpdateExtension()
{
    if (FConvertType == itWMF) {
        DefaultExt = FWMFType == iwtWMF ? QStringLiteral("wmf") : QStringLiteral("emf");
        if (FWMF_Packed)
            DefaultExt[2] = u'z';
    } else if (FConvertType == itPXM) {
        static const char *const pxm[] = {"pbm", "pgm", "ppm"};
        DefaultExt = QLatin1String(pxm[FPXM_Type]);
    }
    // An output without an extension of its own leaves the template alone.
    if (!DefaultExt.isEmpty())
        FFileNameTemplate = RemoveFileExt(FFileNameTemplate, true) + u'.' + DefaultExt;
}

void TImageConvertProperties::SetConvertType(TImageConvertType Value)
{
    // itcadWWMF is folded into itWMF, so ConvertType never returns it. FWMFType has to change
    // before UpdateExtension runs, as its default would give "emf".
    if (Value == itcadWWMF) {
        Value = itWMF;
        FWMFType = iwtWMF;
    }
    FConvertType = Value;
    DefaultExt = TypeExtension(Value);
    if (Value == itWebOptimize && List()->Count() > 0)
        DefaultExt = GetFileExtLower(List()->GetFile(0));
    if (Value == itPrint)
        SetOpenDestination(false);
    UpdateExtension();

    // PPTX switches combining on. TIFF and PDF keep the present choice unless there is exactly one
    // source, and the other types switch it off. With itPDF and three files an earlier byWords
    // survives; with one file it falls back to byNone.
    const bool tifOrPdf = Value == itTIF || Value == itPDF;
    if (Value == itPPTX)
        WriteCombineFiles(true);
    else if (!tifOrPdf || List()->Count() == 1)
        WriteCombineFiles(false);
    // SetCombineBy(byNone) does not touch the owner's flag, so PPTX leaves here with the flag on
    // and CombineBy at byNone.
    if (!tifOrPdf)
        FCombine->SetCombineBy(TCombineProperties::byNone);
    // A later call with another type does not put the method back, so TransparencyMethod has to be
    // set after the type.
    if (Value == itBMP || Value == itJPG || Value == itJPG2000 || Value == itTIF || Value == itPCX)
        FTransparencyMethod = tpmNoTransparency;
}

// For a type other than itWMF the value is only stored: UpdateExtension would merely rewrite the
// ending of the template. SetConvertType picks the value up when itWMF is chosen.
void TImageConvertProperties::SetWMFType(TImageWMFType Value)
{
    FWMFType = Value;
    if (FConvertType == itWMF)
        UpdateExtension();
}

void TImageConvertProperties::SetWMF_Packed(bool Value)
{
    FWMF_Packed = Value;
    if (FConvertType == itWMF)
        UpdateExtension();
}

void TImageConvertProperties::SetPXM_Type(TImagePXMType Value)
{
    FPXM_Type = Value;
    if (FConvertType == itPXM)
        UpdateExtension();
}

// "10-20-30-40" sets left 10, top 20, right 30 and bottom 40. Missing or unreadable parts become
// 0, so "10x20" crops the left and top edges alone.
void TImageConvertProperties::SetCropText(const QString &Value)
{
    const QStringList parts = Value.split(QRegularExpression(QStringLiteral("[-Xx]")));
    Crop = TRect{ToInt(parts.value(0), 0), ToInt(parts.value(1), 0), ToInt(parts.value(2), 0), ToInt(parts.value(3), 0)};
}

void TImageConvertProperties::SetResizeType(TImageResizeType Value)
{
    FResizeType = Value;
    FResizeTypeChosen = true;
}

QString TImageConvertProperties::ResizeText() const
{
    if (Resize.width() == 0 && Resize.height() == 0)
        return QString();
    // The text is in pixels whichever way the size came in: after "8.5 x 11" it reads "816 x
    // 1056".
    return QStringLiteral("%1 x %2").arg(Resize.width()).arg(Resize.height());
}

void TImageConvertProperties::SetResizeText(const QString &Value)
{
    static const QRegularExpression separators(QStringLiteral("[ x]+"));
    QString text = Value.trimmed();
    // One mark anywhere turns the whole text into inches, so in "8 x 10.5" the 8 is inches too and
    // becomes 768 pixels.
    const bool inches = text.contains(u'i') || text.contains(u',') || text.contains(u'.');
    if (inches) {
        if (text.startsWith(u'i'))
            text.remove(0, 1);
        if (text.endsWith(u'i'))
            text.chop(1);
        // Either mark is the decimal point, whatever the user's locale says.
        text.replace(u',', u'.');
    }
    const QStringList words = text.split(separators, Qt::SkipEmptyParts);
    auto size = [&](int Index) {
        if (!inches)
            return ToInt(words.value(Index), 0);
        bool ok = false;
        const double value = words.value(Index).toDouble(&ok);
        return ok && std::isfinite(value) && std::abs(value) < 1e6 ? int(std::lround(value * 96)) : 0;
    };
    Resize = QSize(size(0), size(1));
    // The switch needs a width: "0 x 480" stores the height but leaves the resize type as it was.
    if (Resize.width() > 0 && !FResizeTypeChosen)
        FResizeType = irtThumbnail;
}

void TImageConvertProperties::SetTransparencyBkgnd(TColor Value)
{
    FTransparencyBkgnd = Value;
    // TransparencyMethod is declared ahead of TransparencyBkgnd, so without this test a load in
    // that order would overwrite the method it had just restored.
    if (!Loading())
        FTransparencyMethod = tpmNoTransparency;
}

QString TImageConvertProperties::CmdTransparencyBkgnd() const
{
    return ColorToHTMLColor(FTransparencyBkgnd);
}

void TImageConvertProperties::SetCmdTransparencyBkgnd(const QString &Value)
{
    SetTransparencyBkgnd(HTMLColorToColor(Value));
}

QString TImageConvertProperties::CmdPagesPerFile() const
{
    return QStringLiteral("%1x%2").arg(PagesPerFile.x()).arg(PagesPerFile.y());
}

// "2x3" gives (2, 3), "4" gives (4, 0) and an empty text gives (1, 0). Only a small "x" separates
// the numbers.
void TImageConvertProperties::SetCmdPagesPerFile(const QString &Value)
{
    const qsizetype x = Value.indexOf(u'x');
    const QString first = x < 0 ? Value : Value.left(x);
    const QString second = x < 0 ? QString() : Value.mid(x + 1);
    PagesPerFile = QPoint(ToInt(first, 1), ToInt(second, 0));
}

// ---------------------------------------------------------------------------
// Combining, destinations and names

void TImageConvertProperties::WriteCombineFiles(bool Value)
{
    // Keeps the flag and the combine mode in step: off forces byNone, while on picks byOneFile
    // only if no mode was set, so byWords survives. SetCombineBy answers byOneFile with the base
    // version of this method, so this override is not entered a second time.
    TCustomProperties::WriteCombineFiles(Value);
    if (!Value)
        FCombine->SetCombineBy(TCombineProperties::byNone);
    else if (FCombine->CombineBy() == TCombineProperties::byNone)
        FCombine->SetCombineBy(TCombineProperties::byOneFile);
}

void TImageConvertProperties::CmdSetDestination(const QString &Value, QString &CmdConvertType)
{
    TCustomProperties::CmdSetDestination(Value, CmdConvertType);
    // FWMFType starts as iwtEMF, so a destination ending in "wmf" has to select the other format
    // explicitly. This comes after the base call, so that SetWMFType sees the type as that call
    // leaves it.
    if (GetFileExtLower(Value) == u"wmf")
        SetWMFType(iwtWMF);
}

bool TImageConvertProperties::InitDestination()
{
    const int count = List()->Count();
    // The list may have changed since SetConvertType took the extension from its first file.
    if (FConvertType == itWebOptimize && count > 0)
        DefaultExt = GetFileExtLower(List()->GetFile(0));
    if (!TCustomProperties::InitDestination())
        return false;
    if (count > 0) {
        TImageParams params;
        // If the first source cannot be read, Params and the format settings keep their earlier
        // values and the call still succeeds.
        if (ReadImageParams(List()->GetPath(0), params)) {
            Params = params;
            LoadFromParams();
        }
    }
    // Several pictures in one presentation take the name of the source folder: with a base path
    // ending in "Photos" the file becomes "Photos.pptx" in the folder already chosen.
    if (FConvertType == itPPTX && count > 1) {
        QString folder = ExtractNameAnySlash(ExcludeTrailingSlash(List()->BasePath()));
        if (folder.isEmpty())
            folder = ConvTranslate("Images");
        SetDestination(ExtractPathAnySlash(Destination()) + folder + u'.' + DefaultExt);
    }
    return true;
}

bool TImageConvertProperties::DelayDeleteFiles() const
{
    return TCustomProperties::DelayDeleteFiles() || FConvertType == itPDF;
}

// The tile's row, Y, comes before its column, X, in the arguments. A blank template falls back to
// the built-in one.
QString TImageConvertProperties::GetNameByTemplate(const QString &FileName, int Page, int Y, int X, int Pages) const
{
    QString name = FFileNameTemplate.trimmed().isEmpty() ? QStringLiteral("[Name].page##.tif") : FFileNameTemplate;
    // Two or more "#" ask for padding and are then folded into one mark, so "####" does not print
    // the number several times. The width is the number of digits in Pages: page 3 of 12 gives
    // "03", page 3 of 9 gives "3", and the default Pages of 0 adds no zeros.
    const bool padded = name.contains(QLatin1String("##"));
    while (name.contains(QLatin1String("##")))
        name.replace(QLatin1String("##"), QLatin1String("#"));
    QString number = QString::number(Page);
    if (padded)
        number = number.rightJustified(QString::number(Pages).size(), u'0');
    name.replace(u'#', number);
    if (!DefaultExt.isEmpty())
        name = RemoveFileExt(name, true) + u'.' + DefaultExt;
    auto twoDigits = [](int V) { return V >= 0 && V < 10 ? QStringLiteral("0%1").arg(V) : QString::number(V); };
    name.replace(QLatin1String("%col"), twoDigits(X), Qt::CaseInsensitive);
    name.replace(QLatin1String("%row"), twoDigits(Y), Qt::CaseInsensitive);
    // The source's name and folder go in last, as they are.
    name.replace(QLatin1String("[name]"), RemoveFileExt(ExtractNameAnySlash(FileName), false), Qt::CaseInsensitive);
    return ExtractPathAnySlash(FileName) + name;
}

QString TImageConvertProperties::GetFileExtension(const QString &FileName) const
{
    if (FKeepOriginalExtension) {
        const QString ext = GetFileExtLower(FileName);
        // The ending is cut from the name itself and not taken from ext, so "photo.JPE" keeps its
        // capitals and gives ".JPE".
        const QString original = u'.' + ExtractNameAnySlash(FileName).section(u'.', -1);
        if (FConvertType == itJPG && (ext == u"jpg" || ext == u"jpeg" || ext == u"jpe"))
            return original;
        if (FConvertType == itTIF
            && (ext == u"tif" || ext == u"tiff" || ext == u"fax" || ext == u"g3n" || ext == u"g3f"))
            return original;
    }
    return u'.' + DefaultExt;
}

QSize TImageConvertProperties::RealImageSize() const
{
    if (!CropSet())
        return QSize(Params.Width, Params.Height);
    // Crop holds margins, not corners: a 1000 x 800 picture with margins 10, 20, 30, 40 leaves 960
    // x 740.
    return QSize(Params.Width - Crop.Left - Crop.Right, Params.Height - Crop.Top - Crop.Bottom);
}

void TImageConvertProperties::LoadFromParams()
{
    using namespace ImageIO;
    const QString format = Params.Format;
    if (format == u"tiff") {
        // Old-style JPEG is turned into the current JPEG compression for the output; other modes
        // pass through unchanged.
        FTIFF->SetCompression(Params.TIFFCompression == ioTIFF_OLDJPEG ? ioTIFF_JPEG : Params.TIFFCompression);
        FTIFF->SetJPEGColorSpace(Params.JPEGColorSpace);
        FTIFF->SetPhotometInterpret(Params.TIFFPhotometInterpret);
        if (Params.TIFFCompression == ioTIFF_JPEG || Params.TIFFCompression == ioTIFF_OLDJPEG)
            FJPEG->SetColorSpace(Params.JPEGColorSpace);
    } else if (format == u"jpeg") {
        // A quality of 0 leaves both quality and smoothing at their earlier values.
        if (Params.JPEGQuality > 0) {
            FJPEG->SetQuality(Params.JPEGQuality);
            FJPEG->SetSmoothing(Params.JPEGSmoothing);
        }
        FJPEG->SetColorSpace(Params.JPEGColorSpace);
        FTIFF->SetCompression(ioTIFF_JPEG);
        FTIFF->SetJPEGColorSpace(Params.JPEGColorSpace);
    } else if (format == u"jp2" || format == u"j2k") {
        FTIFF->SetCompression(ioTIFF_JPEG);
        // The option holds the rate in hundredths, so 0.07 becomes 7.
        if (Params.J2KRate > 0)
            FJ2K_Compression = int(std::lround(Params.J2KRate * 100));
    }
    // This runs for every source format, also for those without a branch above.
    if (Params.DpiX > 0)
        FTIFF->InitDPI(Params.DpiX);
}

// ---------------------------------------------------------------------------
// Page visibility

bool TImageConvertProperties::AnyFileHasExt(const QStringList &Exts) const
{
    for (int i = 0; i < List()->Count(); ++i)
        if (Exts.contains(GetFileExtLower(List()->GetFile(i))))
            return true;
    return false;
}

bool TImageConvertProperties::wizardShowColors() const
{
    return FConvertType == itBMP || FConvertType == itPCX;
}

bool TImageConvertProperties::wizardShowBW() const
{
    return (wizardShowColors() && FColors == ictBW) || (FConvertType == itimPCL && FPCLMode == pclMonochrome);
}

bool TImageConvertProperties::wizardShowCombine() const
{
    return (FConvertType == itICO || FConvertType == itTIF || FConvertType == itPDF) && FileCount() > 1;
}

bool TImageConvertProperties::wizardShowIcoCombine() const
{
    return FConvertType == itICO && FileCount() > 1;
}

bool TImageConvertProperties::wizardShowFile() const
{
    return FileCount() == 1 || FConvertType == itPPTX;
}

bool TImageConvertProperties::wizardShowFolder() const
{
    // Three files to PNG show the folder page. Three files to TIFF show the combine page instead,
    // and PPTX shows the file page because it writes one file.
    return FileCount() >= 2 && !wizardShowCombine() && !wizardShowIcoCombine() && !wizardShowFile();
}

bool TImageConvertProperties::wizardShowKodakPhotoCD() const
{
    return AnyFileHasExt({QStringLiteral("pcd")});
}

bool TImageConvertProperties::wizardShowNamePart() const
{
    return FileCount() > 1 && (wizardShowCombine() || wizardShowIcoCombine())
           && FCombine->CombineBy() == TCombineProperties::byNamePart;
}

bool TImageConvertProperties::wizardShowNameWords() const
{
    return FileCount() > 1 && wizardShowCombine() && FCombine->CombineBy() == TCombineProperties::byWords;
}

bool TImageConvertProperties::wizardShowOneFilePages() const
{
    return wizardShowCombine() && FConvertType != itICO && FCombine->CombineBy() == TCombineProperties::byOneFile;
}

bool TImageConvertProperties::wizardShowRemoveTransparency() const
{
    static const QStringList transparent = QStringLiteral("ico;cur;gif;png;mng;tga;targa;vda;icb;vst;win;wmf;emf")
                                               .split(u';');
    bool source = AnyFileHasExt(transparent);
    // Only the first source is opened, and only if it is a TIFF, as reading it costs more than
    // comparing names. More than 24 bits per pixel, or 32 for CMYK, counts as transparency: a
    // 32-bit RGB picture qualifies, a 32-bit CMYK one does not.
    if (!source && FileCount() > 0) {
        const QString ext = GetFileExtLower(List()->GetFile(0));
        TImageParams params;
        if ((ext == u"tif" || ext == u"tiff") && ReadImageParams(List()->GetPath(0), params))
            source = params.BitsPerPixel() > (params.CMYK ? 32 : 24);
    }
    const bool target = FConvertType == itJPG || FConvertType == itJPG2000 || FConvertType == itTIF
                        || FConvertType == itPCX || (FConvertType == itBMP && FColors != ict32bit);
    return source && target;
}

bool TImageConvertProperties::wizardShowResize() const
{
    return FileCount() == 1 && FConvertType != itICO;
}

bool TImageConvertProperties::wizardShowMultiResize() const
{
    return FileCount() >= 2 && FConvertType != itICO;
}

bool TImageConvertProperties::wizardShowTiffAnnotation() const
{
    return AnyFileHasExt(QStringLiteral("tif;tiff;fax;g3n;g3f").split(u';'));
}

bool TImageConvertProperties::wizardShowTransparency() const
{
    return FConvertType == itICO || FConvertType == itGIF || FConvertType == itPNG || FConvertType == itTGA;
}

bool TImageConvertProperties::WizardShowsThreads() const
{
    return TCustomProperties::WizardShowsThreads() && FCombine->CombineBy() == TCombineProperties::byNone;
}

// The tests here can only hide a page; the base class decides about the rest. "Paper" and
// "Watermark" match as beginnings of the name, while "PDFCompression" has to match in full.
bool TImageConvertProperties::ShowWizardPage(const QString &Page)
{
    if (Page.compare(u"PDFCompression", Qt::CaseInsensitive) == 0)
        return false;
    if (Page.startsWith(u"Paper", Qt::CaseInsensitive) && FConvertType != itPDF && FConvertType != itPS)
        return false;
    if (Page.startsWith(u"Watermark", Qt::CaseInsensitive) && FConvertType == itWebOptimize)
        return false;
    return TCustomProperties::ShowWizardPage(Page);
}
