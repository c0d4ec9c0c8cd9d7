#pragma once
// Writes a page the browser engine has loaded as paged output: the engine
// prints it into pages of the output's page size (TxMetaFilePrinter), the
// job's watermark is drawn onto each page, and the pages are written as
// metafiles (one ".emf" file per page), as a PDF document (searchable, or
// pictures only), or through an attached document engine (TIFF, JPEG, ...).
// One renderer serves one source: the owner sets the options, the output
// name and the engine, calls RenderDocument and frees it.
//
// Its own decisions: a document whose pages would need more than
// MaxDocumentKiB fails with a message instead of being cut; a cancel
// removes every file this rendering wrote; page titles carry each page's
// own number and the page count of the document; nothing depends on a
// printer being installed.
#include "Exceptions.h"
#include "HtmlPages.h"

#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TCommentBlock;
class TCommentProperties;
class THTMLConvertProperties;
class THtmlRenderEngine;
class TgtCustomDocumentEngine;
class TWatermarkProperties;

// Draws Watermark over every page of the PDF file File the way the picture
// outputs draw it: each page measured at 96 pixels per inch from its own
// size in the file, the text at its font's size, at the chosen place and
// margins. Name fills the watermark's file macros. The file is replaced
// when complete; raises EHtmlViewRenderError when it cannot be.
void StampPDFWatermark(const QString &File, TWatermarkProperties &Watermark, const QString &Name);

// Draws Watermark over Page the way the picture outputs carry it: recorded
// at the page's 96 pixels per inch and drawn with the page at whatever
// resolution it is written. Nothing when the watermark is not visible.
// Name fills the watermark's file macros.
void AddWatermark(TMetaFileEx &Page, TWatermarkProperties &Watermark, const QString &Name);

// The rendering failed (the document is too large, a page could not be
// written).
class EHtmlViewRenderError : public Exception
{
public:
    using Exception::Exception;
};

// A link button of a rendered page (none are recorded for the HTML task).
struct TGButton
{
    int Page = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    QString Caption;
    QString Target;
};

// The paper a rendering prints on, in pixels (96 per inch).
struct TRenderPageSettings
{
    double Width = 0;  // 0: A4
    double Height = 0;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
};

// Prints the engine's page into pages of one paper size. It never asks a
// printer for anything: with no paper set the paper is A4 at the screen's
// 96 pixels per inch.
class TxMetaFilePrinter
{
public:
    struct TPrinterCaps
    {
        int DpiX = 96, DpiY = 96;
        int PaperWidth = 0, PaperHeight = 0; // pixels
        int OffsetX = 0, OffsetY = 0;
        int PageWidth = 0, PageHeight = 0; // the printable page: the paper
    };

    // FNoPrinter is set: page metrics never come from a printer.
    void SetNoPrinter(bool Value) { FNoPrinter = Value; }
    bool NoPrinter() const { return FNoPrinter; }
    int PaperWidth = 0; // pixels; 0: A4
    int PaperHeight = 0;
    TPrinterCaps GetPrinterCapsOf() const;

    // Prints the loaded page with the margins (millimetres) and zoom into
    // pages; at most MaxPages of them (0: all). Raises EHtmlViewRenderError
    // when the document would be larger than MaxBytes.
    void Print(THtmlRenderEngine &View, const QMarginsF &MarginsMM, double Zoom, int MaxPages, qint64 MaxBytes);
    // The pages of the last print.
    std::vector<TMetaFileEx> &Pages() { return FPages; }
    // The pages the document has, also those past MaxPages.
    int DocumentPages() const { return FDocumentPages; }

private:
    bool FNoPrinter = true;
    std::vector<TMetaFileEx> FPages;
    int FDocumentPages = 0;
};

class TgtHtmlViewInterfaceEx : public QObject
{
    Q_OBJECT
public:
    // Page: from 0. Cancel ends the writing of metafiles (not an error).
    using TOnSaveMetafile = std::function<void(TgtHtmlViewInterfaceEx *Sender, TMetaFileEx &Page, int Index, bool &Cancel)>;
    using TOnRenderMetafile = std::function<void(TgtHtmlViewInterfaceEx *Sender, int Index, TMetaFileEx &Page)>;
    using THTMLProgressEvent = std::function<void(QObject *Sender, int Percent, bool &Cancel)>;

    // Pages needing more than this many KiB make the document too large.
    static constexpr qint64 MaxDocumentKiB = 525311;
    qint64 MaxDocumentBytes = MaxDocumentKiB * 1024;

    explicit TgtHtmlViewInterfaceEx(QObject *Owner = nullptr);
    ~TgtHtmlViewInterfaceEx() override;

    // The job's options (not owned).
    THTMLConvertProperties *FProp = nullptr;
    // The engine the pages are written through for types other than EMF and
    // PDF (not owned); its output name, extension and page settings then
    // count instead of the renderer's own.
    TgtCustomDocumentEngine *Engine = nullptr;
    // Output name (a path) and extension (without the dot) when no engine is
    // attached.
    QString FileName;
    QString FileExtension;
    TRenderPageSettings PageSettings;
    // The base address of the page.
    QString URL;
    QList<TGButton> ButtonList;

    TOnSaveMetafile FOnSaveFile;
    TOnRenderMetafile FOnRenderMetafile;
    THTMLProgressEvent FOnProgress;

    // Renders View's loaded page. False when the user cancelled: what this
    // rendering wrote is removed again. Raises EHtmlViewRenderError or the
    // writers' errors; what was written is removed then too.
    bool RenderDocument(THtmlRenderEngine &View) { return RenderDocumentEx(View); }
    bool RenderDocumentEx(THtmlRenderEngine &View);

    // Pages of the current rendering.
    int PageCount() const { return FPageCount; }
    // The files the last rendering wrote.
    QStringList WrittenFiles() const { return FWritten; }
    bool Canceled() const { return FCanceled; }

    // The output name and extension and the page size in force.
    QString OutputName() const;
    QString OutputExtension() const;
    TRenderPageSettings OutputPageSettings() const;

    // The page with the job's watermark drawn over it (a copy); the page
    // itself when there is no watermark.
    TMetaFileEx DrawWatermark(const TMetaFileEx &Page) const;
    // Draws the job's header and footer on the page: Number is the page's
    // own number (from 1), Count the document's pages.
    void DrawPageTitles(TMetaFileEx &Page, int Number, int Count) const;

private:
    // False: cancelled.
    bool Progress(int Page);
    void SaveEMF();
    void SavePDF();
    void SaveImageOnlyPDF();
    void SaveThroughEngine();
    void RemoveWritten();

    std::unique_ptr<TxMetaFilePrinter> Prn;
    int FPageCount = 0;
    bool FCanceled = false;
    QStringList FWritten;
};
