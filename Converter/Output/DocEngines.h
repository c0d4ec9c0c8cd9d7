#pragma once
// Document engines: writers that take a rendered document page by page and
// make output files of it. The renderer begins a document, starts a page,
// plays the page onto it and ends the document:
//
//     engine.SetFileName(...);           // output name, extension apart
//     engine.BeginDoc();
//     for each page: engine.NewPage(); engine.PlayPage(page);
//     engine.EndDoc();                   // or AbortDoc() on cancel
//
// A page (TEnginePage) knows its size in layout pixels (96 per inch) and
// draws itself at any size: a page of a PDF is rasterised by QtPdf at the
// size the engine asks for, so pictures are sharp at every resolution.
//
// Engines here: TgtTIFFEngine (one multi-page TIFF, or one TIFF per page),
// TgtJPEGEngine (one JPEG per page). The spreadsheet engine lives in
// ExcelEngine.h.
//
// Files appear whole or not at all. A document that is abandoned (AbortDoc,
// or the engine destroyed before EndDoc) removes every file it wrote. Errors
// raise EDocEngineError (or ETIFFWriteError, one of its kind of Exception)
// with a message for the user; the renderer then calls AbortDoc.
#include "Exceptions.h"
#include "Formats/Image/ImageIOTypes.h"

#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TxPDF;
class TTIFFFileWriter;

class EDocEngineError : public Exception
{
public:
    using Exception::Exception;
};

// The largest side of a page picture, in pixels; larger pages are scaled
// down to fit, keeping their proportions.
constexpr int MaxEnginePageSide = 10000;

// A piece of text on a page (for engines that write text, not pictures).
struct TEngineTextItem
{
    QString Text;
    QPointF Pos;          // top left, layout pixels
    double FontSize = 10; // points
    QString FontName;
};

// A picture placed on a page.
struct TEngineBitmap
{
    QImage Bitmap;
    QPoint Pos; // layout pixels
};

// One page handed to an engine.
class TEnginePage
{
public:
    using TRender = std::function<QImage(const QSize &Size)>;
    using TTextItems = std::function<QList<TEngineTextItem>()>;

    TEnginePage() = default;
    // Size: layout pixels (96 per inch); Render draws the page at a size.
    TEnginePage(const QSize &Size, TRender Render, TTextItems Text = {});
    // A picture as a page: its layout size is LayoutSize, or the picture's
    // own size when that is empty; other sizes are scaled smoothly.
    static TEnginePage FromImage(const QImage &Picture, const QSize &LayoutSize = QSize());
    // Page Page (from 1) of an open PDF document: its layout size is its
    // size in points × 96 / 72; rasterised by QtPdf at each size asked for;
    // its text items are the document's lines of text. The document is
    // shared with the caller and must stay open while the page is used.
    static TEnginePage FromPdf(std::shared_ptr<TxPDF> Pdf, int Page);

    bool IsNull() const { return !FRender || FSize.isEmpty(); }
    QSize Size() const { return FSize; }
    // The page at Size, opaque on white, 32 bits per pixel; null when it
    // cannot be drawn (or Size is empty).
    QImage Render(const QSize &Size) const;
    QList<TEngineTextItem> TextItems() const { return FText ? FText() : QList<TEngineTextItem>(); }

    // Pictures and shapes (drawn figures as bitmaps) of the page, for the
    // spreadsheet engine; a rendered page has none apart from its text.
    QList<TEngineBitmap> Pictures;
    QList<TEngineBitmap> Shapes;

private:
    QSize FSize;
    TRender FRender;
    TTextItems FText;
};

// Page settings as the renderer sets them; sizes in pixels (96 per inch).
struct TEnginePageSettings
{
    bool Custom = true; // the paper is Width by Height (not a named size)
    double Width = 794; // A4
    double Height = 1123;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
};

// The base of the document engines.
class TgtCustomDocumentEngine
{
public:
    // May change the name of the file written for page Page (from 1).
    using TFileNameEvent = std::function<void(QString &FileName, int Page)>;

    TgtCustomDocumentEngine();
    // A document begun and not ended is abandoned: its files are removed.
    virtual ~TgtCustomDocumentEngine();
    TgtCustomDocumentEngine(const TgtCustomDocumentEngine &) = delete;
    TgtCustomDocumentEngine &operator=(const TgtCustomDocumentEngine &) = delete;

    // The output name (a path; its extension may be left off).
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    // Without the dot ("tif").
    QString FileExtension() const { return FFileExtension; }
    void SetFileExtension(const QString &Value);
    TEnginePageSettings &PageSettings() { return FPageSettings; }
    const TEnginePageSettings &PageSettings() const { return FPageSettings; }
    // All pages in one file (where the format allows it).
    bool MultiPage() const { return FMultiPage; }
    void SetMultiPage(bool Value) { FMultiPage = Value; }
    bool GrayScale() const { return FGrayScale; }
    void SetGrayScale(bool Value) { FGrayScale = Value; }
    // Pages are written as each ends; otherwise all at the end.
    bool ProcessAfterEachPage() const { return FProcessAfterEachPage; }
    void SetProcessAfterEachPage(bool Value) { FProcessAfterEachPage = Value; }
    TFileNameEvent OnFileName;

    void BeginDoc();
    // Ends the page before (if any) and starts the next one.
    void NewPage();
    // The page's content; a page begun by NewPage (the first page is begun
    // by the first play when NewPage was not called).
    void PlayPage(const TEnginePage &Page);
    // Ends the last page and finishes the files; they are in place then.
    void EndDoc();
    // Abandons the document: every file it wrote is removed, nothing is
    // left half written. Safe to call at any time, also after a failure.
    void AbortDoc();

    bool DocBegun() const { return FBegun; }
    bool Finished() const { return FFinished; }
    // The page being made, from 1 (0 before the first).
    int CurrentPageNumber() const { return FPageNumber; }
    // The files written by the document so far (in place only after EndDoc
    // for engines that gather pages into one file).
    QStringList WrittenFiles() const { return FWrittenFiles; }

protected:
    virtual void Start() {}
    // The page ended: written now (ProcessAfterEachPage) or kept for Finish.
    // Each page is written once, whichever way.
    virtual void EndPage();
    // Writes the pages kept for the end.
    virtual void Finish();
    virtual void ProcessMetafile(const TEnginePage &Page) { PlayMetafile(Page); }
    // Writes one page; raises on failure.
    virtual void PlayMetafile(const TEnginePage &Page) = 0;
    // Drops the per-document state of the engine; called by AbortDoc.
    virtual void Abandon() {}
    // Marks the document ended without running Finish.
    void MarkFinished();
    // EndDoc's own steps: the last page ended, Finish run, marked finished.
    void BaseEndDoc();
    virtual void DoEndDoc() { BaseEndDoc(); }
    // Ends the page being made (written or kept as EndPage does).
    void CloseLastPage() { ClosePage(); }

    const TEnginePage &CurrentPage() const { return FPage; }
    void AddWrittenFile(const QString &Name);

private:
    void ClosePage();

    QString FFileName;
    QString FFileExtension;
    TEnginePageSettings FPageSettings;
    bool FMultiPage = false;
    bool FGrayScale = false;
    bool FProcessAfterEachPage = false;
    bool FBegun = false;
    bool FFinished = false;
    bool FPageOpen = false;
    int FPageNumber = 0;
    TEnginePage FPage;
    QList<TEnginePage> FKept;
    QStringList FWrittenFiles;
};

// The pixel size of a page picture of Size (rounded, at least 1 pixel a
// side), fitted into MaxEnginePageSide by MaxEnginePageSide keeping its
// proportions.
QSize EnginePictureSize(const QSizeF &Size);

// One multi-page TIFF of the whole document, or one TIFF per page.
class TgtTIFFEngine : public TgtCustomDocumentEngine
{
public:
    TgtTIFFEngine();
    ~TgtTIFFEngine() override;

    ImageIO::TIOTIFFCompression TIFFCompressionType() const { return FTIFFCompressionType; }
    void SetTIFFCompressionType(ImageIO::TIOTIFFCompression Value) { FTIFFCompressionType = Value; }
    ImageIO::TIOJPEGColorspace JPEGColorSpace() const { return FJPEGColorSpace; }
    void SetJPEGColorSpace(ImageIO::TIOJPEGColorspace Value) { FJPEGColorSpace = Value; }
    // Dots per inch for pages narrower than 1200 layout pixels: they are
    // drawn at DPI / 96 of their layout size (with FixDPI set).
    int DPI() const { return FDPI; }
    void SetDPI(int Value) { FDPI = Value; }
    // The horizontal and vertical resolutions asked for (0: DPI). The
    // resolution written always describes the picture's own pixels (its
    // pixels over its size in inches), which is these values when the scale
    // factors make the pixels so.
    int DPIX() const { return FDPIX; }
    int DPIY() const { return FDPIY; }
    void SetDPIX(int Value) { FDPIX = Value; }
    void SetDPIY(int Value) { FDPIY = Value; }
    bool FixDPI() const { return FFixDPI; }
    void SetFixDPI(bool Value) { FFixDPI = Value; }
    // Whether EndDoc runs the base's finishing step; off, the document is
    // only closed (its last page is written either way, and no page twice).
    bool DoEndDocFlag() const { return FDoEndDoc; }
    void SetDoEndDoc(bool Value) { FDoEndDoc = Value; }
    // Factors on the picture size (after the DPI scaling).
    double ScaleX = 1.0;
    double ScaleY = 1.0;

    // The file being written (the multi-page file, or the current page's).
    QString CurrentFileName() const { return FFileName; }
    int PagesWritten() const { return FPageCounter; }

protected:
    void Start() override;
    void EndPage() override;
    void PlayMetafile(const TEnginePage &Page) override;
    void DoEndDoc() override;
    void Abandon() override;

private:
    void PrepareTIFFFileName();
    QString OutputFileName() const;

    ImageIO::TIOTIFFCompression FTIFFCompressionType = ImageIO::ioTIFF_LZW;
    ImageIO::TIOJPEGColorspace FJPEGColorSpace = ImageIO::ioJPEG_YCbCr;
    QString FFileName;
    int FDPI = 300;
    int FDPIX = 0;
    int FDPIY = 0;
    bool FFixDPI = true;
    bool FDoEndDoc = true;
    int FPageCounter = 0;
    std::unique_ptr<TTIFFFileWriter> FIO; // the multi-page file being written
};

// One JPEG file per page.
class TgtJPEGEngine : public TgtCustomDocumentEngine
{
public:
    TgtJPEGEngine();
    int DPI() const { return FDPI; }
    // 0: pages at their layout size.
    void SetDPI(int Value) { FDPI = Value; }
    int Quality() const { return FQuality; }
    void SetQuality(int Value) { FQuality = Value; }

protected:
    void PlayMetafile(const TEnginePage &Page) override;

private:
    int FQuality = 100;
    int FDPI = 300;
};
