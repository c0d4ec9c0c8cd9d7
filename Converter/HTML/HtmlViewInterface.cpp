/*
 * Turns a loaded HTML page into output files. RenderDocumentEx works out paper, margins and zoom,
 * has the browser engine print the page to one PDF in memory, and hands its pages to one of four
 * writers: EMF files, a PDF with live text, a PDF of pictures, or an attached output engine. The
 * writers share the printed pages in Prn, the page count and the list FWritten, through which a
 * failed or canceled run deletes what it has finished. Watermarks are recorded over page pictures,
 * but stamped into the file itself for PDF output.
 */
#include "HtmlViewInterface.h"
#include "FileNameBytes.h"
#include "PDFTextMap.h"

#include "DocEngines.h"
#include "EMFWriter.h"
#include "Formats/Comment/CommentProp.h"
#include "Formats/Image/WatermarkProp.h"
#include "HTMProp.h"
#include "HtmlRenderEngine.h"
#include "PDFInfoProp.h"
#include "PDFLinks.h"
#include "PDFPictures.h"
#include "xPDF7.h"
#include "OutputFile.h"


#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// At 96 pixels per inch these give a sheet of 794 x 1123 pixels.
constexpr double A4WidthInch = 8.27;
constexpr double A4HeightInch = 11.7;

// Draws each page of Overlay (a PDF of as many pages, or fewer) over the
// page of File with the same number; the file is replaced when complete.
void StampPages(const QString &File, const QByteArray &Overlay)
{
    QPDF base;
    base.setSuppressWarnings(true);
    base.processFile(EncodeFileName(File).constData());
    QPDF over;
    over.setSuppressWarnings(true);
    // QPDF reads straight from these bytes without copying them, so Overlay has to outlive the
    // object named over.
    over.processMemoryFile("overlay", Overlay.constData(), size_t(Overlay.size()));
    // A character of the watermark that no font has reads as U+FFFD.
    for (QPDFObjectHandle object : over.getAllObjects())
        if (object.isDictionary() && object.getKey("/ToUnicode").isStream()) {
            QPDFObjectHandle map = object.getKey("/ToUnicode");
            // The stream is decoded first, because the map can only be searched and mended as
            // plain text.
            const std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
            const QByteArray mended = MendMissingGlyphText(
                QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize())));
            // An empty result leaves the map as it was. The new data is not compressed, hence the
            // null filter and null decode parameters.
            if (!mended.isEmpty())
                map.replaceStreamData(mended.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(base).getAllPages();
    std::vector<QPDFPageObjectHelper> stamps = QPDFPageDocumentHelper(over).getAllPages();
    // The shorter list ends the loop, so surplus pages on either side are left alone.
    for (size_t i = 0; i < pages.size() && i < stamps.size(); ++i) {
        QPDFPageObjectHelper &page = pages[i];
        // The stamp belongs to another QPDF object and must be copied into base before a page of
        // base may refer to it.
        QPDFObjectHandle form = base.copyForeignObject(stamps[i].getFormXObjectForPage());
        // Resources may be inherited or shared between pages. Asking for a copy in that case keeps
        // an /XObject dictionary added here off the other pages.
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.hasKey("/XObject"))
            resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        int suffix = 0;
        // The page may already use names starting with /Wm, so a free number is appended; taking a
        // used name would replace one of the page's own drawings.
        const std::string name = resources.getUniqueResourceName("/Wm", suffix);
        resources.getKey("/XObject").replaceKey(name, form);
        // The page's own drawing may leave its coordinates changed (the
        // browser engine's pages end inside a scaled, flipped system): it
        // is closed in a saved state of its own, so the stamp is placed in
        // the page's coordinates.
        const std::string content =
            "\nQ\nq\n" + page.placeFormXObject(form, name, page.getTrimBox().getArrayAsRectangle()) + "\nQ\n";
        // The "q" goes in front of the page's content and is closed by the "Q" that opens the
        // appended part. The two calls belong together: one without the other leaves the saved
        // states unbalanced.
        page.addPageContents(QPDFObjectHandle::newStream(&base, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&base, content), false);
    }
    // QPDF fetches objects from the source file while it writes, so the whole result is built in
    // memory before File is replaced.
    QPDFWriter writer(base);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    TOutputFile out(File);
    if (!out.Write(reinterpret_cast<const char *>(buffer->getBuffer()), qint64(buffer->getSize())) || !out.Commit())
        throw EHtmlViewRenderError(QStringLiteral("Cannot write file ") + File + QStringLiteral(": ") + out.ErrorString());
}

} // namespace

// Works in two passes: the first reads the size of each page, the second draws the watermark into
// a PDF of its own with one page for each size. StampPages then joins the two by page number. The
// file stays untouched when the watermark is not visible.
void StampPDFWatermark(const QString &File, TWatermarkProperties &Watermark, const QString &Name)
{
    if (!Watermark.Visible())
        return;
    // The pages' own sizes in points, as the file has them.
    QList<QSizeF> sizes;
    // The QPDF object lives only in this block, so the file is closed again before StampPages
    // opens and replaces it.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(EncodeFileName(File).constData());
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // StampPages places the stamp into the same trim box, so the overlay page made from
            // this size fits it without being scaled.
            const QPDFObjectHandle::Rectangle box = page.getTrimBox().getArrayAsRectangle();
            sizes << QSizeF(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly));
        }
    } catch (const std::exception &E) {
        throw EHtmlViewRenderError(QStringLiteral("The watermark could not be drawn on ") + File + QStringLiteral(": ")
                                   + QString::fromLocal8Bit(E.what()));
    }
    QByteArray overlay;
    QBuffer buffer(&overlay);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        // Declared after the writer so that it is destroyed first, also when an exception leaves
        // the block.
        QPainter painter;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QPageSize size(sizes[i], QPageSize::Point, QString(), QPageSize::ExactMatch);
            // A layout counts from the next page on, so it is set before begin or newPage starts
            // that page. Without margins the origin is the corner of the paper.
            writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
            // The first page comes with begin; calling newPage for it as well would shift each
            // stamp by one page.
            if (i == 0 ? !painter.begin(&writer) : !writer.newPage())
                throw EHtmlViewRenderError(QStringLiteral("The watermark could not be drawn on ") + File);
            // The page in pixels at 96 per inch, as the picture outputs
            // measure it: margins and font sizes mean the same there.
            const QRect bounds(0, 0, qRound(sizes[i].width() * 96 / 72), qRound(sizes[i].height() * 96 / 72));
            // A page of 612 x 792 points is painted as 816 x 1056 pixels.
            Watermark.PaintTo(painter, bounds, Name);
        }
        painter.end();
    }
    // The overlay's bytes are complete only after painter.end() has finished the PDF.
    StampPages(File, overlay);
}

namespace {

// Web links stay; links of any other kind are dropped.
TPDFLinkTarget KeepWebLinks(const QString &Uri)
{
    // A link that is not kept is answered with the target as it is made here, with neither kind
    // nor address set.
    TPDFLinkTarget target;
    const QUrl url(Uri);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        target.Kind = TPDFLinkKind::URI;
        // Addresses in a PDF are plain ASCII, so other characters go in percent-encoded.
        target.URI = url.toEncoded();
    }
    return target;
}

} // namespace

// ---------------------------------------------------------------------------

TxMetaFilePrinter::TPrinterCaps TxMetaFilePrinter::GetPrinterCapsOf() const
{
    // A printer is never asked: the screen's resolution, and A4 when no
    // paper is set, so that the pages are the same on every machine.
    TPrinterCaps caps;
    // Each side falls back on its own: a set width without a height is combined with the height of
    // A4.
    caps.PaperWidth = PaperWidth > 0 ? PaperWidth : int(std::lround(A4WidthInch * caps.DpiX));
    caps.PaperHeight = PaperHeight > 0 ? PaperHeight : int(std::lround(A4HeightInch * caps.DpiY));
    // The printable area is the whole sheet. Margins are not taken off here; Print gives them to
    // the page layout.
    caps.PageWidth = caps.PaperWidth;
    caps.PageHeight = caps.PaperHeight;
    return caps;
}

// Replaces the pages of an earlier call with those of the page now loaded in View. MaxPages limits
// how many are kept, and a PDF of more than MaxBytes raises before it is opened.
void TxMetaFilePrinter::Print(THtmlRenderEngine &View, const QMarginsF &MarginsMM, double Zoom, int MaxPages,
                              qint64 MaxBytes)
{
    // Emptied before anything can raise, so a failed print does not leave the pages of the last
    // one behind.
    FPages.clear();
    FDocumentPages = 0;
    const TPrinterCaps caps = GetPrinterCapsOf();
    // From pixels to points: 794 pixels at 96 per inch are 595.5 points.
    QSizeF points(caps.PaperWidth * 72.0 / caps.DpiX, caps.PaperHeight * 72.0 / caps.DpiY);
    const bool landscape = points.width() > points.height();
    if (landscape)
        points.transpose(); // the upright size; the orientation turns it
    // ExactMatch keeps the size as given; a looser match could swap it for a standard paper of
    // nearly that size.
    const QPageLayout layout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait, MarginsMM,
                             QPageLayout::Millimeter);
    // The zoom changes the layout of the loaded page, so it has to be set before printing.
    View.SetZoom(Zoom);
    const QByteArray pdf = View.PrintToPdf(layout);
    if (qint64(pdf.size()) > MaxBytes)
        throw EHtmlViewRenderError(QStringLiteral("The document is too large to be written: its pages need more than %1 KB")
                                       .arg(MaxBytes / 1024));
    // Each page holds a share of this document, so it lives as long as any page or copy of a page
    // does.
    auto document = std::make_shared<const THtmlPdfPages>(pdf);
    FDocumentPages = document->PageCount();
    // A limit of 0 or less keeps all pages; a limit of 5 on a document of 3 pages gives 3.
    // FDocumentPages still tells the full number.
    const int count = MaxPages > 0 ? std::min(MaxPages, FDocumentPages) : FDocumentPages;
    FPages.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        FPages.emplace_back(document, i);
}

// ---------------------------------------------------------------------------

TgtHtmlViewInterfaceEx::TgtHtmlViewInterfaceEx(QObject *Owner) : QObject(Owner) {}

TgtHtmlViewInterfaceEx::~TgtHtmlViewInterfaceEx() = default;

// An attached engine's name goes before the object's own. The result names the output files and
// also stands in for an empty URL in watermarks and page titles.
QString TgtHtmlViewInterfaceEx::OutputName() const
{
    if (Engine)
        return Engine->FileName();
    return FileName;
}

QString TgtHtmlViewInterfaceEx::OutputExtension() const
{
    if (Engine)
        return Engine->FileExtension();
    return FileExtension;
}

// Only width, height and orientation are taken from the engine; the other settings stay those of
// this object.
TRenderPageSettings TgtHtmlViewInterfaceEx::OutputPageSettings() const
{
    TRenderPageSettings settings = PageSettings;
    if (Engine) {
        settings.Width = Engine->PageSettings().Width;
        settings.Height = Engine->PageSettings().Height;
        settings.Orientation = Engine->PageSettings().Orientation;
    }
    return settings;
}

// Page counts from 0, so of three pages the first reports 33 percent and the last 100. The writers
// call this before their work and return at once on false; RenderDocumentEx then sees FCanceled
// and removes the files.
bool TgtHtmlViewInterfaceEx::Progress(int Page)
{
    if (FOnProgress) {
        bool cancel = false;
        FOnProgress(this, (Page + 1) * 100 / std::max(1, FPageCount), cancel);
        if (cancel) {
            FCanceled = true;
            return false;
        }
    }
    // The window stays responsive between pages; no user input is taken
    // while the document is being written.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void AddWatermark(TMetaFileEx &Page, TWatermarkProperties &Watermark, const QString &Name)
{
    if (!Watermark.Visible())
        return;
    const QRect bounds(0, 0, Page.Width(), Page.Height());
    // Recorded, not drawn into pixels: the text keeps the size of its font
    // at every resolution the page is written at.
    Page.AddOverlay([&](QPainter &Canvas) { Watermark.PaintTo(Canvas, bounds, Name); });
}

// Gives back a copy with the watermark on it, so the stored page stays without one.
TMetaFileEx TgtHtmlViewInterfaceEx::DrawWatermark(const TMetaFileEx &Page) const
{
    TWatermarkProperties *watermark = FProp ? FProp->Watermark() : nullptr;
    if (!watermark || !watermark->Visible())
        return Page;
    TMetaFileEx copy = Page;
    AddWatermark(copy, *watermark, URL.isEmpty() ? OutputName() : URL);
    return copy;
}

// Draws onto the page itself, so a second call for the same page would draw the titles twice.
// Number counts from 1.
void TgtHtmlViewInterfaceEx::DrawPageTitles(TMetaFileEx &Page, int Number, int Count) const
{
    TPageTitle *title = FProp ? FProp->Title() : nullptr;
    if (!title || !title->IsComment())
        return;
    title->Numeration()->NextPage(Number);
    const TCommentContext context = InitCommentContext(Number, Count, URL.isEmpty() ? OutputName() : URL);
    const QRect bounds(0, 0, Page.Width(), Page.Height());
    // AddOverlay runs the function before it returns, so capturing locals by reference is enough.
    // The 96 matches the resolution the overlay is recorded at.
    Page.AddOverlay([&](QPainter &Canvas) {
        title->Header()->PaintTo(Canvas, 96, true, context, bounds);
        title->Footer()->PaintTo(Canvas, 96, false, context, bounds);
    });
}

// Covers only files entered in FWritten. The list is emptied, so a second call does nothing.
void TgtHtmlViewInterfaceEx::RemoveWritten()
{
    for (const QString &file : std::as_const(FWritten))
        RemoveFilePath(file);
    FWritten.clear();
}

// Returns true when the output is complete and false when the user canceled; failures raise. After
// a cancel, or an exception from printing or writing, the files listed in FWritten are deleted.
bool TgtHtmlViewInterfaceEx::RenderDocumentEx(THtmlRenderEngine &View)
{
    if (!FProp)
        throw EHtmlViewRenderError(QStringLiteral("The renderer has no options"));
    // The results of an earlier run are dropped first, or a cancel now would delete the files that
    // run wrote.
    FCanceled = false;
    FWritten.clear();
    FPageCount = 0;
    ButtonList.clear();
    const TPaperProperties *paper = FProp->Paper();
    const TRenderPageSettings settings = OutputPageSettings();
    if (Engine) {
        Engine->PageSettings().Custom = true;
        Engine->PageSettings().Orientation =
            paper->Orientation() == Paper::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    }
    Prn = std::make_unique<TxMetaFilePrinter>();
    Prn->SetNoPrinter(true);
    Prn->PaperWidth = int(std::lround(settings.Width));
    Prn->PaperHeight = int(std::lround(settings.Height));
    const QMarginsF margins(paper->GetMargin(TPaperProperties::pmLeft, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmTop, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmRight, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmBottom, Paper::puMM));
    double zoom = 1;
    if (paper->Options().testFlag(TPaperProperties::ppoFitToPage)) {
        // Content wider than the page is made smaller; narrower content
        // keeps its size.
        const int available =
            int(std::lround(Prn->GetPrinterCapsOf().PaperWidth - (margins.left() + margins.right()) / 25.4 * 96));
        // With 794 pixels of paper and 10 mm margins left and right, 718 remain. Content 1436 wide
        // gets a zoom of 0.5, content 500 wide keeps 1. Margins that use up the paper also leave
        // the zoom at 1.
        if (available > 0) {
            const int printed = View.Measure(available).width();
            zoom = 1 / std::max(1.0, double(printed) / available);
        }
    }
    try {
        Prn->Print(View, margins, zoom, FProp->MaxPages(), MaxDocumentBytes);
        std::vector<TMetaFileEx> &pages = Prn->Pages();
        FPageCount = int(pages.size());
        // The handler sees all pages before the first one is written.
        if (FOnRenderMetafile)
            for (int i = 0; i < FPageCount; ++i)
                FOnRenderMetafile(this, i, pages[size_t(i)]);
        switch (FProp->ConvertType()) {
        case THTMLConvertProperties::htEMF: SaveEMF(); break;
        case THTMLConvertProperties::htPDF:
            if (FProp->PDF()->Options().testFlag(TPDFFileProperties::poNoSearchable))
                SaveImageOnlyPDF();
            else
                SavePDF();
            break;
        default: SaveThroughEngine(); break;
        }
    } catch (...) {
        // The files go first, then the pages; the bare throw passes the exception on with its own
        // type.
        RemoveWritten();
        Prn.reset();
        throw;
    }
    if (FCanceled)
        RemoveWritten();
    Prn.reset();
    return !FCanceled;
}

// Pages leave in one of three ways: to the FOnSaveFile handler, which replaces writing here; as a
// preview, which writes the first page under the plain output name and ends; or as one numbered
// file for each page.
void TgtHtmlViewInterfaceEx::SaveEMF()
{
    std::vector<TMetaFileEx> &pages = Prn->Pages();
    for (int i = 0; i < FPageCount; ++i) {
        if (!Progress(i))
            return;
        TMetaFileEx &page = pages[size_t(i)];
        DrawPageTitles(page, i + 1, FPageCount);
        if (FOnSaveFile) {
            bool stop = false;
            // Stopping here does not set FCanceled, so the run still counts as complete.
            FOnSaveFile(this, page, i, stop);
            if (stop)
                return;
            continue;
        }
        if (FProp->Preview()) {
            const QString name = OutputName() + u'.' + OutputExtension();
            EMFWriter::Save(page.Render(), name);
            FWritten << name;
            return;
        }
        // For the output name "out" the first page becomes "out.Page1.emf".
        const QString name = OutputName() + QStringLiteral(".Page") + QString::number(i + 1) + QStringLiteral(".emf");
        EMFWriter::Save(page.Render(), name);
        FWritten << name;
    }
}

// Writes the browser engine's PDF bytes rather than drawn pages, so text stays text. Overlays
// recorded on the pages play no part in it, and the watermark is stamped into the finished file.
void TgtHtmlViewInterfaceEx::SavePDF()
{
    std::vector<TMetaFileEx> &pages = Prn->Pages();
    // The file is written in one step, so progress is reported for all pages beforehand and a
    // cancel leaves nothing on disk.
    for (int i = 0; i < FPageCount; ++i)
        if (!Progress(i))
            return;
    const QString dest = OutputName() + u'.' + OutputExtension();
    // There is at least one page, because a PDF without pages already raised when it was opened.
    // The data holds the whole document, also pages beyond MaxPages, so FPageCount is handed on
    // with it.
    const QByteArray &data = pages.front().Document().Data();
    QString error;
    if (!WritePDFWithLinks(data, dest, KeepWebLinks, FPageCount, FProp->PDF()->Version(), error))
        throw EHtmlViewRenderError(QStringLiteral("Cannot write file ") + dest + QStringLiteral(": ") + error);
    // Entered before the steps below, so that a failure in one of them removes the file.
    FWritten << dest;
    StampPDFWatermark(dest, *FProp->Watermark(), URL.isEmpty() ? OutputName() : URL);
    TPDFErrorInfo infoError;
    // Comes after the stamp, which replaces the whole file.
    if (!SetPDFFileInformation(dest, FProp->PDF()->Info(), false, &infoError))
        throw EHtmlViewRenderError(QStringLiteral("Cannot write file ") + dest + QStringLiteral(": ") + infoError.Text());
}

// Goes through a temporary PDF: the engine's pages are written there, stamped, and then turned
// into pictures in the real output file.
void TgtHtmlViewInterfaceEx::SaveImageOnlyPDF()
{
    std::vector<TMetaFileEx> &pages = Prn->Pages();
    for (int i = 0; i < FPageCount; ++i)
        if (!Progress(i))
            return;
    // The folder and the PDF in it are removed when this object goes out of scope, also after an
    // exception.
    QTemporaryDir temp;
    if (!temp.isValid())
        throw EHtmlViewRenderError(QStringLiteral("Cannot create a temporary folder"));
    const QString source = temp.filePath(QStringLiteral("pages.pdf"));
    try {
        // Any failure to write is raised again as the error type of this renderer, with its
        // message kept.
        WriteOutputFile(source, pages.front().Document().Data(), TOutputReplace::NewOnly);
    } catch (const Exception &E) {
        throw EHtmlViewRenderError(E.Message());
    }
    // The watermark goes onto the pages before they become pictures, as it
    // goes onto every other PDF.
    StampPDFWatermark(source, *FProp->Watermark(), URL.isEmpty() ? OutputName() : URL);
    QList<int> numbers;
    // Page numbers start at 1 here, and the list ends at FPageCount, which keeps the page limit.
    for (int i = 1; i <= FPageCount; ++i)
        numbers << i;
    // Pictures at the pages' own size.
    const QString dest = OutputName() + u'.' + OutputExtension();
    TPDFErrorInfo error;
    if (!WritePagePictures(source, QString(), numbers, 96, true, dest, &error))
        throw EHtmlViewRenderError(QStringLiteral("Cannot write file ") + dest + QStringLiteral(": ") + error.Text());
    FWritten << dest;
    TPDFInfoProperties info;
    info.SetProducer(QStringLiteral("Darnavelton"));
    // The document information of the options is not used on this path; only a producer is set.
    if (!SetPDFFileInformation(dest, &info, false, &error))
        throw EHtmlViewRenderError(QStringLiteral("Cannot write file ") + dest + QStringLiteral(": ") + error.Text());
}

// The engine sees BeginDoc, a page, then NewPage and a page for each further one, and EndDoc. A
// cancel or an exception ends in AbortDoc instead; a cancel at the first page calls it without a
// BeginDoc before.
void TgtHtmlViewInterfaceEx::SaveThroughEngine()
{
    if (!Engine)
        throw EHtmlViewRenderError(QStringLiteral("There is no writer for this output type"));
    std::vector<TMetaFileEx> &pages = Prn->Pages();
    try {
        for (int i = 0; i < FPageCount; ++i) {
            if (!Progress(i)) {
                Engine->AbortDoc();
                return;
            }
            if (i == 0)
                Engine->BeginDoc();
            else
                Engine->NewPage();
            const TMetaFileEx page = DrawWatermark(pages[size_t(i)]);
            // The function holds its own copy of the page, so it does not depend on this loop's
            // variable. The engine chooses the size, and the page is drawn at that size, not
            // enlarged from a smaller picture.
            Engine->PlayPage(TEnginePage(page.Size(), [page](const QSize &Size) { return page.Render(Size); }));
        }
        Engine->EndDoc();
    } catch (...) {
        Engine->AbortDoc();
        throw;
    }
    // Reached only after EndDoc succeeded; after an abort the engine's files are not entered, and
    // RemoveWritten does not touch them.
    FWritten << Engine->WrittenFiles();
}
