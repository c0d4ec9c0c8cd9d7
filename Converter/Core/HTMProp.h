#pragma once
// The options of the HTML rendering path: how an HTML document (a message
// made into HTML, a web page, an HTML file) is laid out and written as a
// document, pictures, text, a print or HTML again. The options own one
// block of each output format they feed, and a table-of-contents style.
// The mail options own one object of this class.
#include "Exceptions.h"
#include "Formats/Comment/CommentProp.h"
#include "Formats/Doc/DocFileProp.h"
#include "Formats/FontObject.h"
#include "Formats/Image/ImageFormatProp.h"
#include "Formats/Image/JPEGFileProp.h"
#include "Formats/Image/PictureProp.h"
#include "Formats/Image/TIFFileProp.h"
#include "Formats/Image/WatermarkProp.h"
#include "Formats/PDF/PDFFileProp.h"
#include "Formats/Paper/PaperProp.h"
#include "cmProp.h"

#include <QObject>
#include <QString>
#include <memory>

// A printer name that names no printer of the system.
class EInvalidPrinter : public Exception
{
public:
    using Exception::Exception;
};

// The style of the table of contents of a combined PDF.
class TPDFTOCProperties : public QObject
{
    Q_OBJECT
public:
    enum TLineStyle { lsNone = 0, lsDot = 1, lsSolid = 2 };
    Q_ENUM(TLineStyle)

private:
    Q_PROPERTY(TLineStyle LineStyle READ LineStyle WRITE SetLineStyle)
    Q_PROPERTY(int LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(TFontObject *Font READ Font)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

public:
    TPDFTOCProperties();
    ~TPDFTOCProperties() override;

    // The leader line between an entry and its page number.
    TLineStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TLineStyle Value) { FLineStyle = Value; }
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value) { FLineColor = Value; }
    TFontObject *Font() const { return FFont.get(); }
    // A table of contents is made.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }

private:
    TLineStyle FLineStyle = lsDot;
    TColor FLineColor = 0xC0C0C0;
    std::unique_ptr<TFontObject> FFont;
    bool FVisible = false;
};

class THTMLConvertProperties : public TCustomProperties
{
    Q_OBJECT
    // The password of the web site is copied with the options but never
    // written to a settings file, a log or a command line.
    Q_CLASSINFO("Secret", "SitePass")
public:
    enum THTMLConvertType {
        htDOC = 0, htPDF = 1, htXLS = 2, htJPG = 3, htTIFF = 4, htGIF = 5, htPNG = 6, htTXT = 7, htTXTW = 8,
        htRTF = 9, htEMF = 10, htPrint = 11, htSVG = 12, htHTML = 13, htXHTML = 14, htODT = 15, htXPS = 16,
        htEML = 17
    };
    Q_ENUM(THTMLConvertType)
    // hteChrome: the browser engine (QtWebEngine); hteInternal: the own
    // layout; hteHCL: the component library's layout.
    enum THTMEngine { hteChrome = 0, hteInternal = 1, hteHCL = 2 };
    Q_ENUM(THTMEngine)
    enum TPDFEngine { hpeAuto = 0, hpeSynapse = 1, hpeDebenu = 2 };
    Q_ENUM(TPDFEngine)
    enum THCLMode { hclGDI = 0, hclDX = 1 };
    Q_ENUM(THCLMode)
    // As set members each is the bit of its ordinal.
    enum THTMViewType { htvGoogleEmoji = 1 << 0, htvFitImages = 1 << 1 };
    Q_DECLARE_FLAGS(THTMViewOptions, THTMViewType)
    Q_FLAG(THTMViewOptions)
    enum THTMTextCodepage { hcpANSI = 0, hcpUnicode = 1, hcpUTF8 = 2 };
    Q_ENUM(THTMTextCodepage)
    enum THTMXLSMethod { hxmSimpleTable = 0, hxmComplex = 1 };
    Q_ENUM(THTMXLSMethod)
    enum TgtOutputImageFormat { ifBMP = 0, ifJPEG = 1, ifGIF = 2, ifPNG = 3, ifMetafile = 4, ifCCITT3 = 5, ifCCITT4 = 6 };
    Q_ENUM(TgtOutputImageFormat)
    enum TPixelFormat { pfDevice = 0, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
    Q_ENUM(TPixelFormat)
    enum TgtRTFEncodingType { etPositionalAccuracy = 0, etEaseOfEditing = 1 };
    Q_ENUM(TgtRTFEncodingType)
    enum THeaderFooterPrintMode { hfAll = 0, hfNotFirst = 1, hfNotLast = 2, hfFirst = 3, hfLast = 4 };
    Q_ENUM(THeaderFooterPrintMode)
    enum THTMPDFOptionType {
        hpoForms = 1 << 0, hpoGrayscale = 1 << 1, hpoLowQuality = 1 << 2, hpoIntelligentShrinking = 1 << 3,
        hpoEnlargeImages = 1 << 4
    };
    Q_DECLARE_FLAGS(THTMPDFOptions, THTMPDFOptionType)
    Q_FLAG(THTMPDFOptions)
    enum THTMLoadOptionType { hotNoBkgnd = 1 << 0, hotLoadImages = 1 << 1, hotJavascript = 1 << 2, hotStopSlowScript = 1 << 3 };
    Q_DECLARE_FLAGS(THTMLoadOptions, THTMLoadOptionType)
    Q_FLAG(THTMLoadOptions)
    enum THTMBackgroundType { hbtNone = 0, hbtColor = 1, hbtImage = 2 };
    Q_ENUM(THTMBackgroundType)
    enum THTMRenderItemsType { ritText = 1 << 0, ritShape = 1 << 1, ritImages = 1 << 2 };
    Q_DECLARE_FLAGS(THTMRenderItems, THTMRenderItemsType)
    Q_FLAG(THTMRenderItems)

private:
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(bool DisableINet READ DisableINet WRITE SetDisableINet)
    Q_PROPERTY(QString RenderItemsStr READ RenderItemsStr WRITE SetRenderItemsStr)
    Q_PROPERTY(int ConvertMethod READ ConvertMethod WRITE SetConvertMethod)
    Q_PROPERTY(THTMViewOptions ViewOptions READ ViewOptions WRITE SetViewOptions)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF)
    Q_PROPERTY(TJPEGFileProperties *JPEG READ JPEG)
    Q_PROPERTY(TImageFormatProperties *Image READ Image)
    Q_PROPERTY(TPictureProperties *Picture READ Picture)
    Q_PROPERTY(THTMTextCodepage TextCodePage READ TextCodePage WRITE SetTextCodePage)
    Q_PROPERTY(bool TextJustify READ TextJustify WRITE SetTextJustify)
    Q_PROPERTY(THTMXLSMethod XLSConvertMethod READ XLSConvertMethod WRITE SetXLSConvertMethod)
    Q_PROPERTY(QString SiteUser READ SiteUser WRITE SetSiteUser)
    Q_PROPERTY(QString SitePass READ SitePass WRITE SetSitePass)
    Q_PROPERTY(bool UseOO READ UseOO WRITE SetUseOO)
    Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)
    Q_PROPERTY(TgtOutputImageFormat OutputImageFormat READ OutputImageFormat WRITE SetOutputImageFormat)
    Q_PROPERTY(int DPIX READ DPIX WRITE SetDPIX)
    Q_PROPERTY(int DPIY READ DPIY WRITE SetDPIY)
    Q_PROPERTY(TPixelFormat BMP_PixelFormat READ BMP_PixelFormat WRITE SetBMP_PixelFormat)
    Q_PROPERTY(TgtRTFEncodingType DocumentEncodingType READ DocumentEncodingType WRITE SetDocumentEncodingType)
    Q_PROPERTY(QString BackgroundColor READ BackgroundColor WRITE SetBackgroundColor STORED false)
    Q_PROPERTY(bool InternalPrinter READ InternalPrinter WRITE SetInternalPrinter)
    Q_PROPERTY(bool PrintHeader READ PrintHeader WRITE SetPrintHeader)
    Q_PROPERTY(QString PageHeader READ PageHeader WRITE SetPageHeader)
    Q_PROPERTY(QString PageFooter READ PageFooter WRITE SetPageFooter)
    Q_PROPERTY(THeaderFooterPrintMode HeaderFooterPrintMode READ HeaderFooterPrintMode WRITE SetHeaderFooterPrintMode)
    Q_PROPERTY(int HF_FontSize READ HF_FontSize WRITE SetHF_FontSize)
    Q_PROPERTY(QString HF_FontName READ HF_FontName WRITE SetHF_FontName)
    Q_PROPERTY(QString DefFontName READ DefFontName WRITE SetDefFontName)
    Q_PROPERTY(QString HeaderFileName READ HeaderFileName WRITE SetHeaderFileName)
    Q_PROPERTY(QString FooterFileName READ FooterFileName WRITE SetFooterFileName)
    Q_PROPERTY(TDocFileProperties *Doc READ Doc)
    Q_PROPERTY(QString PrinterName READ PrinterName WRITE SetPrinterName STORED false)
    Q_PROPERTY(QString PrinterTray READ PrinterTray WRITE SetPrinterTray STORED false)
    Q_PROPERTY(QString BackgroundImage READ BackgroundImage WRITE SetBackgroundImage STORED false)
    Q_PROPERTY(bool CmdBackgroundOff READ CmdBackgroundOff WRITE SetCmdBackgroundOff STORED false)
    Q_PROPERTY(bool CmdPDFEnlargeImage READ CmdPDFEnlargeImage WRITE SetCmdPDFEnlargeImage STORED false)
    Q_PROPERTY(bool CmdGoogleEmoji READ CmdGoogleEmoji WRITE SetCmdGoogleEmoji STORED false)
    Q_PROPERTY(bool CmdFitImages READ CmdFitImages WRITE SetCmdFitImages STORED false)
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(THTMLConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(THTMEngine Engine READ Engine WRITE SetEngine)
    Q_PROPERTY(TPDFEngine PDFEngine READ PDFEngine WRITE SetPDFEngine)
    Q_PROPERTY(TWatermarkProperties *Watermark READ Watermark)
    Q_PROPERTY(QString OptionFile READ OptionFile WRITE SetOptionFile)
    Q_PROPERTY(bool Bookmarks READ Bookmarks WRITE SetBookmarks)
    Q_PROPERTY(TPageTitle *Title READ Title)
    Q_PROPERTY(bool IsSelectCombi READ IsSelectCombi STORED false)
    Q_PROPERTY(bool IsSelectFile READ IsSelectFile STORED false)
    Q_PROPERTY(bool IsSelectTIFFile READ IsSelectTIFFile STORED false)
    Q_PROPERTY(bool IsSelectFolder READ IsSelectFolder STORED false)
    Q_PROPERTY(bool IsShowRender READ IsShowRender STORED false)
    Q_PROPERTY(bool IsShowImageFormat READ IsShowImageFormat STORED false)
    Q_PROPERTY(bool IsShowJPEGQuality READ IsShowJPEGQuality STORED false)
    Q_PROPERTY(bool IsShowBmpPixelFormat READ IsShowBmpPixelFormat STORED false)
    Q_PROPERTY(bool IsShowBkgnd READ IsShowBkgnd STORED false)
    Q_PROPERTY(bool IsConvertURL READ IsConvertURL STORED false)
    Q_PROPERTY(bool IsShowTOC READ IsShowTOC STORED false)
    Q_PROPERTY(bool wizardShowConvertEngine READ wizardShowConvertEngine STORED false)
    Q_PROPERTY(bool wizardShowDocCombineOptions READ wizardShowDocCombineOptions STORED false)
    Q_PROPERTY(bool wizardShowImagePages READ wizardShowImagePages STORED false)
    Q_PROPERTY(bool wizardShowOptions READ wizardShowOptions STORED false)
    Q_PROPERTY(TPDFTOCProperties *TOC READ TOC)
    Q_PROPERTY(THTMPDFOptions PDFOptions READ PDFOptions WRITE SetPDFOptions)
    Q_PROPERTY(THTMLoadOptions LoadOptions READ LoadOptions WRITE SetLoadOptions)
    Q_PROPERTY(int LoadDelay READ LoadDelay WRITE SetLoadDelay)
    Q_PROPERTY(int PDFImageDPI READ PDFImageDPI WRITE SetPDFImageDPI)
    Q_PROPERTY(int Zoom READ Zoom WRITE SetZoom)

public:
    THTMLConvertProperties();
    ~THTMLConvertProperties() override;

    // --- saved properties
    TPaperProperties *Paper() const { return FPaper.get(); }
    // True: pictures on the internet are not fetched.
    bool DisableINet() const { return FDisableINet; }
    void SetDisableINet(bool Value) { FDisableINet = Value; }
    // RenderItems as "text,shapes,images" (the members held, in that
    // order). Writing reads names separated by ",", blanks ignored, letter
    // case ignored, from after a first "[" up to a "]"; no known name gives
    // text alone.
    QString RenderItemsStr() const;
    void SetRenderItemsStr(const QString &Value);
    int ConvertMethod() const { return FConvertMethod; }
    void SetConvertMethod(int Value) { FConvertMethod = Value; }
    THTMViewOptions ViewOptions() const { return FViewOptions; }
    void SetViewOptions(THTMViewOptions Value) { FViewOptions = Value; }
    TPDFFileProperties *PDF() const { return FPDF.get(); }
    TTIFFileProperties *TIFF() const { return FTIFF.get(); }
    TJPEGFileProperties *JPEG() const { return FJPEG.get(); }
    TImageFormatProperties *Image() const { return FImage.get(); }
    TPictureProperties *Picture() const { return FPicture.get(); }
    THTMTextCodepage TextCodePage() const { return FTextCodePage; }
    void SetTextCodePage(THTMTextCodepage Value) { FTextCodePage = Value; }
    bool TextJustify() const { return FTextJustify; }
    void SetTextJustify(bool Value) { FTextJustify = Value; }
    THTMXLSMethod XLSConvertMethod() const { return FXLSConvertMethod; }
    void SetXLSConvertMethod(THTMXLSMethod Value) { FXLSConvertMethod = Value; }
    // Credentials for the web server of URL; with an empty user none are
    // sent (see MaySendSiteCredentials).
    QString SiteUser() const { return FSiteUser; }
    void SetSiteUser(const QString &Value) { FSiteUser = Value; }
    QString SitePass() const { return FSitePass; }
    void SetSitePass(const QString &Value) { FSitePass = Value; }
    bool UseOO() const { return FUseOO; }
    void SetUseOO(bool Value) { FUseOO = Value; }
    // Milliseconds the HTTP client waits for pages and pictures.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int Value) { FTimeout = Value; }
    TgtOutputImageFormat OutputImageFormat() const { return FOutputImageFormat; }
    void SetOutputImageFormat(TgtOutputImageFormat Value) { FOutputImageFormat = Value; }
    // Resolution of picture output; used only when both are above 0.
    int DPIX() const { return FDPIX; }
    void SetDPIX(int Value) { FDPIX = Value; }
    int DPIY() const { return FDPIY; }
    void SetDPIY(int Value) { FDPIY = Value; }
    TPixelFormat BMP_PixelFormat() const { return FBMPPixelFormat; }
    void SetBMP_PixelFormat(TPixelFormat Value) { FBMPPixelFormat = Value; }
    TgtRTFEncodingType DocumentEncodingType() const { return FDocumentEncodingType; }
    void SetDocumentEncodingType(TgtRTFEncodingType Value) { FDocumentEncodingType = Value; }
    // The background colour as HTML colour text; empty unless the
    // background is a colour. Writing makes it a colour (black for a text
    // that is no colour).
    QString BackgroundColor() const;
    void SetBackgroundColor(const QString &Value);
    bool InternalPrinter() const { return FInternalPrinter; }
    void SetInternalPrinter(bool Value) { FInternalPrinter = Value; }
    bool PrintHeader() const { return FPrintHeader; }
    void SetPrintHeader(bool Value) { FPrintHeader = Value; }
    // Header and footer text of printed pages; "none", "empty" and "null"
    // (letter case ignored) are stored as empty.
    QString PageHeader() const { return FPageHeader; }
    void SetPageHeader(const QString &Value);
    QString PageFooter() const { return FPageFooter; }
    void SetPageFooter(const QString &Value);
    THeaderFooterPrintMode HeaderFooterPrintMode() const { return FHeaderFooterPrintMode; }
    void SetHeaderFooterPrintMode(THeaderFooterPrintMode Value) { FHeaderFooterPrintMode = Value; }
    int HF_FontSize() const { return FHFFontSize; }
    void SetHF_FontSize(int Value) { FHFFontSize = Value; }
    QString HF_FontName() const { return FHFFontName; }
    void SetHF_FontName(const QString &Value) { FHFFontName = Value; }
    QString DefFontName() const { return FDefFontName; }
    void SetDefFontName(const QString &Value) { FDefFontName = Value; }
    // HTML files laid out as page header and footer; only the own layout
    // can, so a file name switches the engine to it.
    QString HeaderFileName() const { return FHeaderFileName; }
    void SetHeaderFileName(const QString &Value);
    QString FooterFileName() const { return FFooterFileName; }
    void SetFooterFileName(const QString &Value);
    TDocFileProperties *Doc() const { return FDoc.get(); }
    // The printer of the process (shared with every other print of it):
    // empty when the system has no printer. Reading never raises.
    QString PrinterName() const;
    // Selects the listed printer of that name (letter case ignored, the
    // whole name). Any other name, network paths included, raises
    // EInvalidPrinter and changes nothing: connecting a printer is the
    // administrator's business.
    void SetPrinterName(const QString &Value);
    QString PrinterTray() const { return FPrinterTray; }
    void SetPrinterTray(const QString &Value) { FPrinterTray = Value; }
    // Writing makes the background this picture, also for an empty text.
    QString BackgroundImage() const { return FBkgndImage; }
    void SetBackgroundImage(const QString &Value);
    bool CmdBackgroundOff() const { return FLoadOptions.testFlag(hotNoBkgnd); }
    void SetCmdBackgroundOff(bool Value) { FLoadOptions.setFlag(hotNoBkgnd, Value); }
    bool CmdPDFEnlargeImage() const { return FPDFOptions.testFlag(hpoEnlargeImages); }
    void SetCmdPDFEnlargeImage(bool Value) { FPDFOptions.setFlag(hpoEnlargeImages, Value); }
    bool CmdGoogleEmoji() const { return FViewOptions.testFlag(htvGoogleEmoji); }
    void SetCmdGoogleEmoji(bool Value) { FViewOptions.setFlag(htvGoogleEmoji, Value); }
    bool CmdFitImages() const { return FViewOptions.testFlag(htvFitImages); }
    void SetCmdFitImages(bool Value) { FViewOptions.setFlag(htvFitImages, Value); }
    QString URL() const { return FURL; }
    void SetURL(const QString &Value) { FURL = Value; }
    THTMLConvertType ConvertType() const { return FConvertType; }
    // Sets the output extension and what the type needs of the blocks.
    void SetConvertType(THTMLConvertType Value);
    THTMEngine Engine() const { return FEngine; }
    void SetEngine(THTMEngine Value);
    TPDFEngine PDFEngine() const { return FPDFEngine; }
    void SetPDFEngine(TPDFEngine Value) { FPDFEngine = Value; }
    TWatermarkProperties *Watermark() const { return FWatermark.get(); }
    QString OptionFile() const { return FOptionFile; }
    void SetOptionFile(const QString &Value) { FOptionFile = Value; }
    bool Bookmarks() const { return FBookmarks; }
    void SetBookmarks(bool Value) { FBookmarks = Value; }
    TPageTitle *Title() const { return FTitle.get(); }
    // --- wizard decisions
    bool IsSelectCombi() const;
    bool IsSelectFile() const;
    bool IsSelectTIFFile() const;
    bool IsSelectFolder() const;
    bool IsShowRender() const;
    bool IsShowImageFormat() const;
    bool IsShowJPEGQuality() const;
    bool IsShowBmpPixelFormat() const;
    bool IsShowBkgnd() const;
    bool IsConvertURL() const { return FConvertURL; }
    bool IsShowTOC() const;
    bool wizardShowConvertEngine() const;
    bool wizardShowDocCombineOptions() const;
    bool wizardShowImagePages() const;
    bool wizardShowOptions() const { return FConvertType != htEML; }
    TPDFTOCProperties *TOC() const { return FTOC.get(); }
    THTMPDFOptions PDFOptions() const { return FPDFOptions; }
    void SetPDFOptions(THTMPDFOptions Value) { FPDFOptions = Value; }
    THTMLoadOptions LoadOptions() const { return FLoadOptions; }
    void SetLoadOptions(THTMLoadOptions Value) { FLoadOptions = Value; }
    // Milliseconds to wait after loading before rendering.
    int LoadDelay() const { return FLoadDelay; }
    void SetLoadDelay(int Value) { FLoadDelay = Value; }
    // Kept within 50 .. 1200.
    int PDFImageDPI() const { return FPDFImageDPI; }
    void SetPDFImageDPI(int Value);
    int Zoom() const { return FZoom; }
    void SetZoom(int Value) { FZoom = Value; }

    // --- public, not saved
    THCLMode HCLMode = hclGDI;
    THTMBackgroundType BkgndType = hbtColor;
    QString BkgndImage() const { return FBkgndImage; }
    TColor BkgndColor = 0xFFFFFF;
    THTMRenderItems RenderItems{ritText | ritImages};
    // The job options that hold these options (the mail options); none at
    // creation. Not owned.
    TCustomProperties *Owner = nullptr;

    // --- operations
    // A single web address as source: the default folder, a name made from
    // the address and the output extension. Else the usual destination.
    bool InitDestination() override;
    // "URL" (letter case ignored) marks the job as converting a web address
    // and keeps the type; any other text selects the type.
    void SetConvertTypeStr(const QString &Value) override;
    void WriteCombineFiles(bool Value) override;
    bool ShowWizardPage(const QString &Page) override;
    bool SaveAfterConvert() const override;
    void LoadProps(IPropertyStore &Store) override;
    // The paper fits the page or its width and the output is paged.
    bool FitToPage() const;
    bool IsEmbeddedTTF() const;
    // The output needs a step after the layout (a header or footer file, a
    // word-processor or XPS output, or page titles).
    bool IsPostProcess() const;
    // Combining is left to the options when the own layout combines, or
    // for word-processor output; the job controls it otherwise.
    void UpdateCombineMode();
    // Whether a request to RequestUrl may carry SiteUser and SitePass: only
    // over HTTPS, and only to the origin (scheme, host, port) of URL, never
    // to the other hosts a page refers to.
    bool MaySendSiteCredentials(const QString &RequestUrl) const;

private:
    THTMLConvertType FConvertType = htDOC;
    THTMEngine FEngine = hteInternal;
    TPDFEngine FPDFEngine = hpeAuto;
    bool FDisableINet = false;
    int FConvertMethod = 0;
    THTMViewOptions FViewOptions;
    THTMTextCodepage FTextCodePage = hcpANSI;
    bool FTextJustify = true;
    THTMXLSMethod FXLSConvertMethod = hxmComplex;
    QString FSiteUser;
    QString FSitePass;
    bool FUseOO = true;
    int FTimeout = 10000;
    TgtOutputImageFormat FOutputImageFormat = ifJPEG;
    int FDPIX = 0;
    int FDPIY = 0;
    TPixelFormat FBMPPixelFormat = pf24bit;
    TgtRTFEncodingType FDocumentEncodingType = etEaseOfEditing;
    bool FInternalPrinter = false;
    bool FPrintHeader = false;
    QString FPageHeader;
    QString FPageFooter;
    THeaderFooterPrintMode FHeaderFooterPrintMode = hfAll;
    int FHFFontSize = 0;
    QString FHFFontName;
    QString FDefFontName;
    QString FHeaderFileName;
    QString FFooterFileName;
    QString FPrinterTray;
    QString FBkgndImage;
    QString FURL;
    QString FOptionFile;
    bool FBookmarks = false;
    THTMPDFOptions FPDFOptions{hpoForms | hpoIntelligentShrinking};
    THTMLoadOptions FLoadOptions{hotLoadImages | hotJavascript | hotStopSlowScript};
    int FLoadDelay = 0;
    int FPDFImageDPI = 600;
    int FZoom = 100;
    bool FConvertURL = false;

    std::unique_ptr<TPDFTOCProperties> FTOC;
    std::unique_ptr<TPaperProperties> FPaper;
    std::unique_ptr<TPDFFileProperties> FPDF;
    std::unique_ptr<TTIFFileProperties> FTIFF;
    std::unique_ptr<TJPEGFileProperties> FJPEG;
    std::unique_ptr<TImageFormatProperties> FImage;
    std::unique_ptr<TPictureProperties> FPicture;
    std::unique_ptr<TPageTitle> FTitle;
    std::unique_ptr<TWatermarkProperties> FWatermark;
    std::unique_ptr<TDocFileProperties> FDoc;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(THTMLConvertProperties::THTMViewOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(THTMLConvertProperties::THTMPDFOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(THTMLConvertProperties::THTMLoadOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(THTMLConvertProperties::THTMRenderItems)

// The file name (without extension) of the output made from a web address:
// the host, then "/" and the path's name without extension (folders joined
// by "_", at most 128 characters of path), each part a valid file name.
QString FileNameFromWebAddress(const QString &Url);
