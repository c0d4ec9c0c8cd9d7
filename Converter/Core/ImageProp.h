/*
 * Groups the options under one owner, TImageConvertProperties, which creates the blocks for
 * combining, black and white, PNG and canvas and holds them through unique_ptr. Q_PROPERTY entries
 * make the options reachable by name, with the blocks exposed as pointers that have no setter.
 * Plain options are stored by inline setters, while those that affect others, such as the type and
 * the combine mode, have their setters in ImageProp.cpp. TCombineProperties points back to its
 * owner so that mode and combine flag can follow each other. The public fields are working values
 * outside the property system.
 */
#pragma once
// The options of a picture conversion: the target format, resizing,
// cropping, colours, orientation, transparency, canvas enlargement, the
// per-format blocks, the names of multi-page outputs and combining. The
// image tasks and the picture preview run over them.
#include "Formats/Image/ImageParams.h"
#include "Formats/Image/JPEGFileProp.h"
#include "Formats/Image/TIFFileProp.h"
#include "Formats/Image/WatermarkProp.h"
#include "Formats/PDF/PDFFileProp.h"
#include "Formats/Paper/PaperProp.h"
#include "cmProp.h"
#include "xTypes.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <memory>

// TCombineProperties stores a pointer to this class before the class is defined. Code that calls
// into the owner therefore has to stay in ImageProp.cpp.
class TImageConvertProperties;

// How several sources become one output.
class TCombineProperties : public QObject
{
    Q_OBJECT
public:
    // byNone is the resting state: WriteCombineFiles(false) returns to it, and the threads page
    // can appear only with it.
    enum TCombineByType { byNone = 0, byOneFile, byFolder, byNamePart, byWords, byBlankPage };
    // Q_ENUM registers the names with the meta-object, so a property of this type can be read and
    // written by name as well as by number. Renaming a value therefore changes its text form too.
    Q_ENUM(TCombineByType)
    enum TDetectBlankMode { dbmFileSize = 0, dbmAnalyse };
    Q_ENUM(TDetectBlankMode)

private:
    // CombineBy comes before NamePartIntervalStr. The interval text is filled only under
    // byNamePart, so writing both back in this order ends in the same mode.
    Q_PROPERTY(TCombineByType CombineBy READ CombineBy WRITE SetCombineBy)
    Q_PROPERTY(TDetectBlankMode DetectBlankMode READ DetectBlankMode WRITE SetDetectBlankMode)
    Q_PROPERTY(int BlankFileSizeLimit READ BlankFileSizeLimit WRITE SetBlankFileSizeLimit)
    Q_PROPERTY(QString NamePartIntervalStr READ NamePartIntervalStr WRITE SetNamePartIntervalStr)
    Q_PROPERTY(QString CompareWords READ CompareWords WRITE SetCompareWords)
    Q_PROPERTY(QString WordDelimiters READ WordDelimiters WRITE SetWordDelimiters)
    Q_PROPERTY(int Pages READ Pages WRITE SetPages)

public:
    // Owner: the options that hold the block (not owned).
    explicit TCombineProperties(TImageConvertProperties *Owner) : FOwner(Owner) {}

    TCombineByType CombineBy() const { return FCombineBy; }
    // byOneFile also switches the owner's combining on.
    void SetCombineBy(TCombineByType Value);
    TDetectBlankMode DetectBlankMode() const { return FDetectBlankMode; }
    // Like the other one-line setters of this block, this one stores the value as it comes and
    // tells the owner nothing. Of all the setters here, only SetCombineBy reaches the owner, and
    // only for byOneFile.
    void SetDetectBlankMode(TDetectBlankMode Value) { FDetectBlankMode = Value; }
    int BlankFileSizeLimit() const { return FBlankFileSizeLimit; }
    void SetBlankFileSizeLimit(int Value) { FBlankFileSizeLimit = Value; }
    // "X,Y" while combining by name part with a part set, else empty.
    QString NamePartIntervalStr() const;
    // Two numbers separated by "," or "-"; both set switch to byNamePart.
    void SetNamePartIntervalStr(const QString &Value);
    QString CompareWords() const { return FCompareWords; }
    void SetCompareWords(const QString &Value) { FCompareWords = Value; }
    QString WordDelimiters() const { return FWordDelimiters; }
    void SetWordDelimiters(const QString &Value) { FWordDelimiters = Value; }
    int Pages() const { return FPages; }
    void SetPages(int Value) { FPages = Value; }
    // Returns the pair whatever the mode is, while NamePartIntervalStr is empty outside
    // byNamePart. It is no property itself; the text form stands in for it.
    QPoint NamePartInterval() const { return FNamePartInterval; }

private:
    // SetCombineBy accepts a null owner and then changes the mode alone. Inside
    // TImageConvertProperties the pointer stays valid, because the owner holds this block and
    // outlives it.
    TImageConvertProperties *FOwner;
    TCombineByType FCombineBy = byNone;
    TDetectBlankMode FDetectBlankMode = dbmFileSize;
    int FBlankFileSizeLimit = 1000;
    // Starts at (0, 0), which NamePartIntervalStr treats as no interval.
    QPoint FNamePartInterval;
    QString FCompareWords;
    QString FWordDelimiters = QStringLiteral(",.; -_");
    int FPages = 0;
};

// How a picture becomes black and white.
class TImageBWMethod : public QObject
{
    Q_OBJECT
public:
    enum TBWAlgorithm { bwFloydSteinberg = 0, bwOrdered, bwThreshold };
    Q_ENUM(TBWAlgorithm)

private:
    Q_PROPERTY(TBWAlgorithm Algorithm READ Algorithm WRITE SetAlgorithm)
    Q_PROPERTY(int Threshold READ Threshold WRITE SetThreshold)

public:
    TBWAlgorithm Algorithm() const { return FAlgorithm; }
    void SetAlgorithm(TBWAlgorithm Value) { FAlgorithm = Value; }
    int Threshold() const { return FThreshold; }
    void SetThreshold(int Value) { FThreshold = Value; }

private:
    // The default is not the enum's zero value, so a block left untouched differs from one
    // explicitly set to 0.
    TBWAlgorithm FAlgorithm = bwOrdered;
    int FThreshold = -2;
};

// Settings for PNG output. It has no pointer to its owner, so a change here triggers nothing
// elsewhere. The same object is reached through PNG at any time and through Image while the target
// is PNG.
class TPngProperties : public QObject
{
    Q_OBJECT
public:
    // The first five values match the filter type numbers 0 to 4 of the PNG format.
    // ioPNG_FILTER_ALL is an extra value and not a filter type of the format, so it cannot be
    // written as one.
    enum TPNGFilter { ioPNG_FILTER_NONE = 0, ioPNG_FILTER_SUB, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_PAETH, ioPNG_FILTER_ALL };
    Q_ENUM(TPNGFilter)

private:
    Q_PROPERTY(int Compression READ Compression WRITE SetCompression)
    Q_PROPERTY(TPNGFilter Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(bool Interlaced READ Interlaced WRITE SetInterlaced)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)

public:
    int Compression() const { return FCompression; }
    void SetCompression(int Value) { FCompression = Value; }
    TPNGFilter Filter() const { return FFilter; }
    void SetFilter(TPNGFilter Value) { FFilter = Value; }
    bool Interlaced() const { return FInterlaced; }
    void SetInterlaced(bool Value) { FInterlaced = Value; }
    // 0 keeps the picture's resolution.
    int DPI() const { return FDPI; }
    // This value has no part in IsTransformed, which asks the TIFF block alone.
    void SetDPI(int Value) { FDPI = Value; }

private:
    int FCompression = 5;
    TPNGFilter FFilter = ioPNG_FILTER_NONE;
    bool FInterlaced = false;
    int FDPI = 0;
};

// A picture placed on a larger canvas.
class TCanvasSize : public QObject
{
    Q_OBJECT
public:
    enum TCanvasFill { cfContentAware = 0, cfColor, cfTransparent };
    Q_ENUM(TCanvasFill)
    enum TCanvasImageAlign {
        // The nine positions run row by row, so value / 3 is the row and value % 3 the column:
        // ciaRight is 5, which is row 1, column 2, counted from 0. Code may rely on this, so keep
        // the order.
        ciaTopLeft = 0, ciaTop, ciaTopRight, ciaLeft, ciaCenter, ciaRight, ciaBottomLeft, ciaBottom, ciaBottomRight
    };
    Q_ENUM(TCanvasImageAlign)
    enum TCanvasResizeMethod { crmAbsolute = 0, crmRelative };
    Q_ENUM(TCanvasResizeMethod)

private:
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(TCanvasFill Fill READ Fill WRITE SetFill)
    Q_PROPERTY(int FillColor READ FillColor WRITE SetFillColor)
    Q_PROPERTY(TCanvasImageAlign ImageAlign READ ImageAlign WRITE SetImageAlign)
    Q_PROPERTY(TCanvasResizeMethod ResizeMethod READ ResizeMethod WRITE SetResizeMethod)
    Q_PROPERTY(QString RelativeSizeCmd READ RelativeSizeCmd WRITE SetRelativeSizeCmd)

public:
    bool Enabled() const { return FEnabled; }
    // Switching the canvas off keeps its sizes, fill and alignment, so switching it on again
    // brings them back.
    void SetEnabled(bool Value) { FEnabled = Value; }
    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    TCanvasFill Fill() const { return FFill; }
    void SetFill(TCanvasFill Value) { FFill = Value; }
    // The property is declared as int, so by name the colour is read and written as a plain
    // number.
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    TCanvasImageAlign ImageAlign() const { return FImageAlign; }
    void SetImageAlign(TCanvasImageAlign Value) { FImageAlign = Value; }
    TCanvasResizeMethod ResizeMethod() const { return FResizeMethod; }
    void SetResizeMethod(TCanvasResizeMethod Value) { FResizeMethod = Value; }
    // The margins added by crmRelative (left, top, right, bottom).
    TRect RelativeSize() const { return FRelativeSize; }
    // The rectangle has no property of its own. It is read and written by name as text, through
    // RelativeSizeCmd.
    void SetRelativeSize(const TRect &Value) { FRelativeSize = Value; }
    QString RelativeSizeCmd() const;
    void SetRelativeSizeCmd(const QString &Value);

private:
    bool FEnabled = false;
    int FWidth = 0;
    int FHeight = 0;
    TCanvasFill FFill = cfColor;
    TColor FFillColor = 0xFFFFFF;
    TCanvasImageAlign FImageAlign = ciaCenter;
    TCanvasResizeMethod FResizeMethod = crmAbsolute;
    TRect FRelativeSize;
};

// Several setters change other options, so the order of calls matters: fill the source list, set
// the type, then set what the type resets (combining, transparency method, template), and call
// InitDestination last. Format settings made before InitDestination can be replaced by those of
// the first source.
class TImageConvertProperties : public TCustomProperties
{
    Q_OBJECT
public:
    // The values index the extension table in ImageProp.cpp, so a new type needs its extension at
    // the same position there. itcadWWMF has to stay last, because TypeExtension uses it as the
    // upper limit and the size check of the table counts up to it.
    enum TImageConvertType {
        itBMP = 0, itJPG, itJPG2000, itICO, itTIF, itGIF, itPNG, itPCX, itWBMP, itPXM, itTGA, itRAW, itPPTX, itWebP,
        itWMF, itSVG, itEPS, itPrint, itTXT, itPDF, itPS, itXPS, itWebOptimize, itimPCD, itimAVS, itimCIN, itimDOT,
        itimDPX, itimFITS, itimHDF, itimMIFF, itimMTV, itimPALM, itimPCL, itimPICT, itimSGI, itimSUN, itimSVG,
        itimVICAR, itimVIFF, itimXBM, itimXCF, itimXPM, itcadDXF, itcadDWG, itcadHPGL, itcadCGM, itcadSWF, itcadPLT,
        itcadWWMF
    };
    Q_ENUM(TImageConvertType)
    enum TImageResizeType { irtNone = 0, irtStretch, irtThumbnail, irtFit };
    Q_ENUM(TImageResizeType)
    enum TImageResizeUnits { iruPixels = 0, iruPercents };
    Q_ENUM(TImageResizeUnits)
    enum TImageColorsType { ictSource = 0, ictBW, ictGrayscale, ict16, ict256, ict64K, ictTrueColor, ict32bit };
    // Two values steer the wizard: ictBW brings up the black and white page for BMP and PCX, and
    // ict32bit takes BMP out of the targets for which wizardShowRemoveTransparency answers yes.
    Q_ENUM(TImageColorsType)
    enum TTiffImageOrientation { tioNone = 0, tioPortrait, tioLandscape, tioFirstPage };
    Q_ENUM(TTiffImageOrientation)
    enum TPDFImageCompression { ioPDF_UNCOMPRESSED = 0, ioPDF_LZW, ioPDF_JPEG, ioPDF_G3FAX1D, ioPDF_G3FAX2D, ioPDF_G4FAX };
    Q_ENUM(TPDFImageCompression)
    enum TImagePXMType { iptPBM = 0, iptPGM, iptPPM };
    // UpdateExtension uses the value as an index into its three extensions, so iptPGM (1) gives
    // "pgm". A new value needs an entry there.
    Q_ENUM(TImagePXMType)
    enum TRawChannelOrder { coRGB = 0, coBGR };
    Q_ENUM(TRawChannelOrder)
    enum TRawPlanes { plInterleaved = 0, plPlanar };
    Q_ENUM(TRawPlanes)
    enum TRawDataFormat { dfBinary = 0, dfTextDecimal, dfTextHex };
    Q_ENUM(TRawDataFormat)
    enum TImageWMFType { iwtWMF = 0, iwtEMF };
    Q_ENUM(TImageWMFType)
    enum TPCLMode { pclMonochrome = 0, pclGrayscale, pclColor };
    Q_ENUM(TPCLMode)
    enum TTransparencyMethod { tpmSourceFile = 0, tpmNoTransparency, tpmColors };
    // tpmSourceFile is the starting value. SetConvertType and SetTransparencyBkgnd can move the
    // method to tpmNoTransparency, and only SetTransparencyMethod moves it away from there.
    Q_ENUM(TTransparencyMethod)
    enum TSourceTransparency { stpAlpha = 0, stpTopLeft, stpBottomLeft, stpTopRight, stpBottomRight };
    Q_ENUM(TSourceTransparency)
    // Orientation values: 1 keeps the picture, 2 to 8 as in EXIF, 11
    // straightens, 255 follows the picture's EXIF data.
    static constexpr int OrientationKeep = 1;
    // EXIF orientations run from 1 to 8, so this value cannot be mistaken for one read from a
    // picture.
    static constexpr int OrientationAuto = 255;

private:
    // ResizeType stands before ResizeText on purpose of order: written in this sequence, the type
    // counts as chosen and the text no longer turns it into irtThumbnail. The blocks have no WRITE
    // part, so their contents are changed through the pointer. CmdTransparencyBkgnd and
    // CmdPagesPerFile are text forms of values held elsewhere and are marked as not stored.
    Q_PROPERTY(TImageConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(QString CropText READ CropText WRITE SetCropText)
    Q_PROPERTY(TImageResizeType ResizeType READ ResizeType WRITE SetResizeType)
    Q_PROPERTY(QString ResizeText READ ResizeText WRITE SetResizeText)
    Q_PROPERTY(TCanvasSize *CanvasSize READ CanvasSize)
    Q_PROPERTY(TImageColorsType Colors READ Colors WRITE SetColors)
    Q_PROPERTY(TImageBWMethod *BWMethod READ BWMethod)
    Q_PROPERTY(int Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(TJPEGFileProperties *JPEG READ JPEG)
    Q_PROPERTY(int J2K_Compression READ J2K_Compression WRITE SetJ2K_Compression)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF)
    Q_PROPERTY(bool TIFF_PaintAnnotations READ TIFF_PaintAnnotations WRITE SetTIFF_PaintAnnotations)
    Q_PROPERTY(TTiffImageOrientation TIFF_PageOrientation READ TIFF_PageOrientation WRITE SetTIFF_PageOrientation)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)
    Q_PROPERTY(TPDFImageCompression PDF_ImageCompression READ PDF_ImageCompression WRITE SetPDF_ImageCompression)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(TWatermarkProperties *Watermark READ Watermark)
    Q_PROPERTY(TCombineProperties *Combine READ Combine)
    Q_PROPERTY(QString ExtractPages READ ExtractPages WRITE SetExtractPages)
    Q_PROPERTY(int CombinePages READ CombinePages WRITE SetCombinePages)
    Q_PROPERTY(QString FileNameTemplate READ FileNameTemplate WRITE SetFileNameTemplate)
    Q_PROPERTY(TImagePXMType PXM_Type READ PXM_Type WRITE SetPXM_Type)
    Q_PROPERTY(int WebP_Quality READ WebP_Quality WRITE SetWebP_Quality)
    Q_PROPERTY(TRawChannelOrder RAW_ChannelOrder READ RAW_ChannelOrder WRITE SetRAW_ChannelOrder)
    Q_PROPERTY(int RAW_HeaderSize READ RAW_HeaderSize WRITE SetRAW_HeaderSize)
    Q_PROPERTY(TRawPlanes RAW_Planes READ RAW_Planes WRITE SetRAW_Planes)
    Q_PROPERTY(int RAW_RowAlign READ RAW_RowAlign WRITE SetRAW_RowAlign)
    Q_PROPERTY(TRawDataFormat RAW_DataFormat READ RAW_DataFormat WRITE SetRAW_DataFormat)
    Q_PROPERTY(TImageWMFType WMFType READ WMFType WRITE SetWMFType)
    Q_PROPERTY(bool WMF_Packed READ WMF_Packed WRITE SetWMF_Packed)
    Q_PROPERTY(TPngProperties *PNG READ PNG)
    // A view onto the PNG block while the target is PNG; saved as "PNG".
    Q_PROPERTY(QObject *Image READ Image STORED false)
    Q_PROPERTY(TPCLMode PCLMode READ PCLMode WRITE SetPCLMode)
    Q_PROPERTY(bool KeepOriginalExtension READ KeepOriginalExtension WRITE SetKeepOriginalExtension)
    Q_PROPERTY(TTransparencyMethod TransparencyMethod READ TransparencyMethod WRITE SetTransparencyMethod)
    Q_PROPERTY(TSourceTransparency SourceFileTransparency READ SourceFileTransparency WRITE SetSourceFileTransparency)
    Q_PROPERTY(int TransparencyBkgnd READ TransparencyBkgnd WRITE SetTransparencyBkgnd)
    Q_PROPERTY(QString CmdExtension READ CmdExtension WRITE SetCmdExtension)
    Q_PROPERTY(QString CmdTransparencyBkgnd READ CmdTransparencyBkgnd WRITE SetCmdTransparencyBkgnd STORED false)
    Q_PROPERTY(QString CmdPagesPerFile READ CmdPagesPerFile WRITE SetCmdPagesPerFile STORED false)
    Q_PROPERTY(bool wizardShowFile READ wizardShowFile)
    Q_PROPERTY(bool wizardShowFolder READ wizardShowFolder)
    Q_PROPERTY(bool wizardShowColors READ wizardShowColors)
    Q_PROPERTY(bool wizardShowBW READ wizardShowBW)
    Q_PROPERTY(bool wizardShowCombine READ wizardShowCombine)
    Q_PROPERTY(bool wizardShowIcoCombine READ wizardShowIcoCombine)
    Q_PROPERTY(bool wizardShowKodakPhotoCD READ wizardShowKodakPhotoCD)
    Q_PROPERTY(bool wizardShowNamePart READ wizardShowNamePart)
    Q_PROPERTY(bool wizardShowNameWords READ wizardShowNameWords)
    Q_PROPERTY(bool wizardShowOneFilePages READ wizardShowOneFilePages)
    Q_PROPERTY(bool wizardShowRemoveTransparency READ wizardShowRemoveTransparency)
    Q_PROPERTY(bool wizardShowResize READ wizardShowResize)
    Q_PROPERTY(bool wizardShowMultiResize READ wizardShowMultiResize)
    Q_PROPERTY(bool wizardShowTiffAnnotation READ wizardShowTiffAnnotation)
    Q_PROPERTY(bool wizardShowTransparency READ wizardShowTransparency)

public:
    TImageConvertProperties();
    // The blocks are freed before the TCustomProperties part, in reverse order of their
    // declaration. The destructor of a block that keeps the owner pointer must not use the owner's
    // other blocks.
    ~TImageConvertProperties() override;

    // --- saved properties
    TImageConvertType ConvertType() const { return FConvertType; }
    // Besides the type this rewrites DefaultExt and the template's ending, and it can change
    // combining, transparency and the opening of the destination. Setting the same type again
    // repeats all of that.
    void SetConvertType(TImageConvertType Value);
    // Write-only: reading gives an empty text.
    QString CropText() const { return QString(); }
    // Four numbers (left, top, right, bottom) separated by "-", "X" or "x".
    void SetCropText(const QString &Value);
    TImageResizeType ResizeType() const { return FResizeType; }
    // Marks the resize type as chosen.
    void SetResizeType(TImageResizeType Value);
    // Plain pixel numbers, even if the size was given in inches. ResizeUnits is not taken into
    // account.
    QString ResizeText() const;
    // "640 x 480" in pixels, or "8.5 x 11" (a "." or "," in it) in inches
    // at 96 pixels per inch, read the same in every locale.
    void SetResizeText(const QString &Value);
    // As with the other blocks, the object keeps ownership. The block is created once in the
    // constructor, so the pointer stays the same for as long as the object lives.
    TCanvasSize *CanvasSize() const { return FCanvasSize.get(); }
    TImageColorsType Colors() const { return FColors; }
    void SetColors(TImageColorsType Value) { FColors = Value; }
    TImageBWMethod *BWMethod() const { return FBWMethod.get(); }
    int Orientation() const { return FOrientation; }
    // Stored without a check, so callers have to keep to the orientation values listed above.
    void SetOrientation(int Value) { FOrientation = Value; }
    TJPEGFileProperties *JPEG() const { return FJPEG.get(); }
    int J2K_Compression() const { return FJ2K_Compression; }
    void SetJ2K_Compression(int Value) { FJ2K_Compression = Value; }
    TTIFFileProperties *TIFF() const { return FTIFF.get(); }
    bool TIFF_PaintAnnotations() const { return FTIFF_PaintAnnotations; }
    void SetTIFF_PaintAnnotations(bool Value) { FTIFF_PaintAnnotations = Value; }
    TTiffImageOrientation TIFF_PageOrientation() const { return FTIFF_PageOrientation; }
    void SetTIFF_PageOrientation(TTiffImageOrientation Value) { FTIFF_PageOrientation = Value; }
    TPDFFileProperties *PDF() const { return FPDF.get(); }
    TPDFImageCompression PDF_ImageCompression() const { return FPDF_ImageCompression; }
    void SetPDF_ImageCompression(TPDFImageCompression Value) { FPDF_ImageCompression = Value; }
    TPaperProperties *Paper() const { return FPaper.get(); }
    TWatermarkProperties *Watermark() const { return FWatermark.get(); }
    TCombineProperties *Combine() const { return FCombine.get(); }
    QString ExtractPages() const { return FExtractPages; }
    void SetExtractPages(const QString &Value) { FExtractPages = Value; }
    int CombinePages() const { return FCombinePages; }
    void SetCombinePages(int Value) { FCombinePages = Value; }
    QString FileNameTemplate() const { return FFileNameTemplate; }
    // Stored as given. The next change of type, or of the WMF or PXM variant in use, replaces the
    // ending with the output extension, while the rest of the text stays.
    void SetFileNameTemplate(const QString &Value) { FFileNameTemplate = Value; }
    TImagePXMType PXM_Type() const { return FPXM_Type; }
    void SetPXM_Type(TImagePXMType Value);
    int WebP_Quality() const { return FWebP_Quality; }
    void SetWebP_Quality(int Value) { FWebP_Quality = Value; }
    TRawChannelOrder RAW_ChannelOrder() const { return FRAW_ChannelOrder; }
    void SetRAW_ChannelOrder(TRawChannelOrder Value) { FRAW_ChannelOrder = Value; }
    int RAW_HeaderSize() const { return FRAW_HeaderSize; }
    void SetRAW_HeaderSize(int Value) { FRAW_HeaderSize = Value; }
    TRawPlanes RAW_Planes() const { return FRAW_Planes; }
    void SetRAW_Planes(TRawPlanes Value) { FRAW_Planes = Value; }
    int RAW_RowAlign() const { return FRAW_RowAlign; }
    void SetRAW_RowAlign(int Value) { FRAW_RowAlign = Value; }
    TRawDataFormat RAW_DataFormat() const { return FRAW_DataFormat; }
    void SetRAW_DataFormat(TRawDataFormat Value) { FRAW_DataFormat = Value; }
    TImageWMFType WMFType() const { return FWMFType; }
    void SetWMFType(TImageWMFType Value);
    bool WMF_Packed() const { return FWMF_Packed; }
    // Exchanges the last letter of the extension for a "z": "wmf" becomes "wmz" and "emf" becomes
    // "emz".
    void SetWMF_Packed(bool Value);
    TPngProperties *PNG() const { return FPNG.get(); }
    // The result depends on the current type and is null for everything but PNG, so callers have
    // to test it and should ask again after the type changes.
    QObject *Image() const { return FConvertType == itPNG ? FPNG.get() : nullptr; }
    TPCLMode PCLMode() const { return FPCLMode; }
    void SetPCLMode(TPCLMode Value) { FPCLMode = Value; }
    bool KeepOriginalExtension() const { return FKeepOriginalExtension; }
    // Matters for JPG and TIFF targets alone: GetFileExtension then returns the source's own
    // ending if it belongs to the same format.
    void SetKeepOriginalExtension(bool Value) { FKeepOriginalExtension = Value; }
    TTransparencyMethod TransparencyMethod() const { return FTransparencyMethod; }
    void SetTransparencyMethod(TTransparencyMethod Value) { FTransparencyMethod = Value; }
    TSourceTransparency SourceFileTransparency() const { return FSourceFileTransparency; }
    void SetSourceFileTransparency(TSourceTransparency Value) { FSourceFileTransparency = Value; }
    TColor TransparencyBkgnd() const { return FTransparencyBkgnd; }
    // A colour the user chooses also switches transparency off; loading
    // saved options (or copying them) keeps the saved method.
    void SetTransparencyBkgnd(TColor Value);
    QString CmdExtension() const { return FCmdExtension; }
    // The constructor puts this property on the list of ignored ones.
    void SetCmdExtension(const QString &Value) { FCmdExtension = Value; }
    QString CmdTransparencyBkgnd() const;
    void SetCmdTransparencyBkgnd(const QString &Value);
    // "X" "x" "Y".
    QString CmdPagesPerFile() const;
    void SetCmdPagesPerFile(const QString &Value);

    // --- page visibility
    bool wizardShowFile() const;
    // File and folder pages exclude each other, and both stay hidden when several files go to a
    // type that can combine. With no files at all only PPTX shows the file page.
    bool wizardShowFolder() const;
    bool wizardShowColors() const;
    bool wizardShowBW() const;
    bool wizardShowCombine() const;
    bool wizardShowIcoCombine() const;
    bool wizardShowKodakPhotoCD() const;
    bool wizardShowNamePart() const;
    bool wizardShowNameWords() const;
    bool wizardShowOneFilePages() const;
    bool wizardShowRemoveTransparency() const;
    bool wizardShowResize() const;
    bool wizardShowMultiResize() const;
    bool wizardShowTiffAnnotation() const;
    bool wizardShowTransparency() const;
    // Both conditions must hold: the base class agrees and no combine mode is set.
    bool WizardShowsThreads() const override;
    bool ShowWizardPage(const QString &Page) override;

    // --- not saved
    TRect Crop; // margins left, top, right, bottom
    // Written by SetResizeText. Setting the field directly skips the automatic change to
    // irtThumbnail, so ResizeType then has to be set as well.
    QSize Resize;
    // SetResizeText does not touch the units, so a caller who wants percents sets them here.
    TImageResizeUnits ResizeUnits = iruPixels;
    QPoint PagesPerFile;
    // The first source's picture parameters (InitDestination).
    TImageParams Params;
    QList<TColor> TransparencyColors;
    bool BackgroundTransparent = true;
    TColor BackgroundColor = 0xFFFFFF;
    TColor ForegroundColor = 0;
    int PostScriptLevel = 2;
    int PCD_ImageIndex = 2;

    // --- operations
    void WriteCombineFiles(bool Value) override;
    void CmdSetDestination(const QString &Value, QString &CmdConvertType) override;
    // Needs the source list and the type in place. If the base class refuses, it returns false
    // before Params is touched.
    bool InitDestination() override;
    // PDF output asks for the delay in every case; for other types the base class decides.
    bool DelayDeleteFiles() const override;
    // The name of page Page of Pages (tile X, Y) of the output of FileName:
    // the template with "##" (zero-padded) or "#" as the page number, "%col"
    // and "%row" as the tile, the output extension, then "[Name]" as the
    // source's name (last, so that "#" or "%col" in a name stay), in the
    // source's folder.
    QString GetNameByTemplate(const QString &FileName, int Page, int Y = 0, int X = 0, int Pages = 0) const;
    // The output extension with its dot.
    QString GetFileExtension(const QString &FileName) const;
    // The first source's size less the crop margins.
    QSize RealImageSize() const;
    // Looks only at whether the user set a resolution in the TIFF block. Cropping, resizing and
    // orientation do not count here.
    bool IsTransformed() const { return FTIFF->IsUserDPI(); }
    // Takes the format settings of the first source's parameters.
    void LoadFromParams();
    // One margin other than 0 is enough.
    bool CropSet() const { return Crop.Left || Crop.Top || Crop.Right || Crop.Bottom; }

    // The output extension of a convert type without dot (empty: none).
    static QString TypeExtension(TImageConvertType Type);

private:
    // Has to run after each change of the type, or of the WMF or PXM options while their type is
    // active. Otherwise DefaultExt and the template keep the old ending.
    void UpdateExtension();
    bool AnyFileHasExt(const QStringList &Exts) const;

    // The constructor derives the first DefaultExt from this default, so the two agree without a
    // call to SetConvertType.
    TImageConvertType FConvertType = itBMP;
    TImageResizeType FResizeType = irtNone;
    // Set by the first SetResizeType and never cleared, so from then on SetResizeText leaves the
    // type alone, even if the choice was irtNone.
    bool FResizeTypeChosen = false;
    std::unique_ptr<TCanvasSize> FCanvasSize;
    TImageColorsType FColors = ictTrueColor;
    std::unique_ptr<TImageBWMethod> FBWMethod;
    int FOrientation = OrientationKeep;
    std::unique_ptr<TJPEGFileProperties> FJPEG;
    // On the same scale as LoadFromParams uses: hundredths of the rate, so 7 stands for 0.07.
    int FJ2K_Compression = 7;
    std::unique_ptr<TTIFFileProperties> FTIFF;
    bool FTIFF_PaintAnnotations = false;
    TTiffImageOrientation FTIFF_PageOrientation = tioNone;
    std::unique_ptr<TPDFFileProperties> FPDF;
    TPDFImageCompression FPDF_ImageCompression = ioPDF_LZW;
    std::unique_ptr<TPaperProperties> FPaper;
    std::unique_ptr<TWatermarkProperties> FWatermark;
    std::unique_ptr<TCombineProperties> FCombine;
    QString FExtractPages;
    int FCombinePages = 1;
    // GetNameByTemplate repeats this text as its fallback for a blank template, so change both
    // together. It ends in "tif" although the first type is BMP; the ending is exchanged when a
    // name is built.
    QString FFileNameTemplate = QStringLiteral("[Name].page##.tif");
    TImagePXMType FPXM_Type = iptPPM;
    int FWebP_Quality = 80;
    TRawChannelOrder FRAW_ChannelOrder = coRGB;
    int FRAW_HeaderSize = 0;
    TRawPlanes FRAW_Planes = plInterleaved;
    int FRAW_RowAlign = 8;
    TRawDataFormat FRAW_DataFormat = dfBinary;
    // With this default, choosing itWMF gives the extension "emf" until SetWMFType, a "wmf"
    // destination or itcadWWMF selects iwtWMF.
    TImageWMFType FWMFType = iwtEMF;
    bool FWMF_Packed = false;
    // Exists for every target type, so PNG settings survive a change to another type and back.
    std::unique_ptr<TPngProperties> FPNG;
    TPCLMode FPCLMode = pclGrayscale;
    bool FKeepOriginalExtension = false;
    TTransparencyMethod FTransparencyMethod = tpmSourceFile;
    TSourceTransparency FSourceFileTransparency = stpAlpha;
    TColor FTransparencyBkgnd = 0;
    QString FCmdExtension;
};
