/*
 * Turns an HTML document that was laid out as PDF data into TIFF or metafile files. For pictures,
 * SaveFile runs SavePages, which lays the document out once and then, page by page, draws it, lets
 * PrepareImage set up the writer and SaveImage store it; FinishImages closes the run on success,
 * cancel and failure alike. The metafile tasks save each page directly, without a bitmap between.
 * Both ways keep a list of the files written, so that a cancel or an exception can remove them,
 * and add names that differ from the requested one to the destinations.
 */
#include "hclHTMImageTask.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include "ConvMan.h"
#include "EMFWriter.h"
#include "Formats/Image/TIFFileProp.h"
#include "HTMProp.h"
#include "HtmlViewInterface.h"
#include "PDFLinks.h"
#include "TIFFWriter.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <cmath>

namespace {

// The name is made absolute first, so that a bare file name has a folder part too. A folder that
// cannot be made ends the conversion here, before any page is drawn.
void EnsureFolder(const QString &FileName)
{
    const QString folder = ExtractPathAnySlash(AbsoluteFilePath(FileName));
    if (!ForceFolders(folder))
        throw Exception(QStringLiteral("Cannot create folder ") + folder);
}

} // namespace

ThclHTMLImageTask::ThclHTMLImageTask(TCustomProperties *Properties) : ThclHTMTask(Properties) {}

ThclHTMLImageTask::~ThclHTMLImageTask() = default;

QImage ThclHTMLImageTask::RenderPage(int Page)
{
    // The parsed document is kept from page to page and built anew when FPagedPdf holds another
    // buffer. Comparing addresses is enough because QByteArray copies share their data, and it
    // spares a comparison of all bytes for every page.
    if (!FPages || FPages->Data().constData() != FPagedPdf.constData())
        FPages = std::make_shared<const THtmlPdfPages>(FPagedPdf);
    TMetaFileEx page(FPages, Page);
    // PrepareImage works out the resolution from this size, so a page has to be drawn before its
    // picture is prepared.
    FPageSize = page.Size();
    // The picture outputs carry the job's watermark on every page.
    AddWatermark(page, *HTMLProperties()->Watermark(), FWatermarkName);
    return page.Render(PagePictureSize(page.Size(), GetDPI()));
}

// Prints the document on a sheet cut to its own measure. Of the job's paper only the width and the
// margins matter; its height has no influence on the length of the result.
void ThclHTMLImageTask::PrepareOneLongPage()
{
    Properties()->AddLog(liDebug, QString(), QStringLiteral("ThclHTMLImageTask.PrepareOneLongPage begin"));
    auto *props = HTMLProperties();
    const TPaperProperties *paper = props->Paper();
    // The document is laid out as wide as the paper's printable width: a
    // page without a set width would otherwise take its narrowest layout.
    const int printable = int(PageLayout(false).paintRect(QPageLayout::Inch).width() * 96);
    QSize content = Engine().Measure(std::max(1, printable));
    const int onePageWidth = props->Image()->OnePageWidth();
    // Zero or less means no limit. A document that is wider is laid out again at the limit;
    // content that cannot shrink may still measure more, and the sheet then follows that measure.
    if (onePageWidth > 0 && content.width() > onePageWidth)
        content = Engine().Measure(onePageWidth);
    const QMarginsF margins(paper->GetMargin(TPaperProperties::pmLeft, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmTop, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmRight, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmBottom, Paper::puMM));
    // The page is the document with the paper's margins around it; a pixel
    // more each way keeps rounding from starting a second page.
    const double widthMM = (std::max(1, content.width()) + 1) * 25.4 / 96 + margins.left() + margins.right();
    // For a document 1500 pixels high with margins of 10 mm, 1501 * 25.4 / 96 gives 397.1 mm, and
    // the sheet becomes 417.1 mm high.
    const double heightMM = (std::max(1, content.height()) + 1) * 25.4 / 96 + margins.top() + margins.bottom();
    // ExactMatch keeps Qt from replacing the size by a standard paper size close to it.
    const QPageLayout layout(QPageSize(QSizeF(widthMM, heightMM), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, margins, QPageLayout::Millimeter);
    ResetPageData();
    Engine().SetZoom(1);
    FPagedPdf = Engine().PrintToPdf(layout);
    FPageCount = PDFDataPageCount(FPagedPdf);
    if (FPageCount <= 0)
        throw EHtmlRenderError(QStringLiteral("The HTML page was printed into an unreadable document"));
}

// The result is that of the last page handled: the first page that does not return crOK ends the
// loop.
TConvertResult ThclHTMLImageTask::SavePages(const QString &FileName)
{
    auto *props = HTMLProperties();
    const bool byPages = props->Image()->ImageOptions() == TImageFormatProperties::iffBreakByPages;
    if (byPages)
        PreparePages();
    else
        PrepareOneLongPage();
    // The long layout counts as one page whatever FPageCount says, so just its first page is
    // drawn.
    const int pages = byPages ? FPageCount : 1;
    TConvertResult result = crSkip;
    for (int i = 0; i < pages; ++i) {
        bool cancel = false;
        // Reports the share done before this page: 0, 33 and 66 for three pages. A cancel is
        // noticed here, between pages, not while one is being drawn.
        DoProgress(i * 100 / pages, cancel);
        if (cancel)
            return crCancel;
        QImage bitmap = RenderPage(i);
        // Fresh parameters for each page, so that nothing set for one page carries over to the
        // next.
        ImageIO::TTIFFWriterParams io;
        PrepareImage(io, bitmap);
        result = SaveImage(io, bitmap, i, FileName);
        if (result != crOK)
            break;
    }
    return result;
}

TConvertResult ThclHTMLImageTask::SaveFile(const QString &FileName)
{
    Properties()->AddLog(liDebug, FileName, QStringLiteral("ThclHTMLImageTask.SaveFile begin"));
    FWrittenFiles.clear();
    // Set before SavePages, because RenderPage hands it to the watermark.
    FWatermarkName = FileName;
    EnsureFolder(FileName);
    TConvertResult result = crSkip;
    auto dropWritten = [this] {
        for (const QString &file : std::as_const(FWrittenFiles))
            RemoveFilePath(file);
        FWrittenFiles.clear();
    };
    try {
        result = SavePages(FileName);
        // Inside the try block, since completing the file can fail as well; the handler below then
        // calls FinishImages a second time, which overrides must tolerate.
        FinishImages(result != crCancel);
    } catch (...) {
        // The unfinished writer is dropped first, then the page files that were already complete.
        FinishImages(false);
        dropWritten();
        FPages.reset();
        throw;
    }
    FPages.reset();
    if (result == crCancel) {
        // Half a document is no output.
        dropWritten();
        MarkCanceled();
        return result;
    }
    // A single file under the requested name needs no entry here. Page files do: two pages of
    // "a.tif" add both of their numbered names, each once.
    if (FWrittenFiles.size() > 1 || (FWrittenFiles.size() == 1 && FWrittenFiles.front() != FileName))
        for (const QString &file : std::as_const(FWrittenFiles))
            if (!Destinations().contains(file))
                Destinations().append(file);
    return result;
}

// ---------------------------------------------------------------------------

ThclHTMTIFFTask::ThclHTMTIFFTask(TCustomProperties *Properties) : ThclHTMLImageTask(Properties) {}

ThclHTMTIFFTask::~ThclHTMTIFFTask() = default;

int ThclHTMTIFFTask::GetDPI()
{
    return HTMLProperties()->TIFF()->DPI();
}

void ThclHTMTIFFTask::PrepareImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap)
{
    if (Bitmap.hasAlphaChannel()) {
        // Onto white, as on paper.
        QImage opaque(Bitmap.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before the page is drawn over it.
        opaque.fill(Qt::white);
        QPainter p(&opaque);
        p.drawImage(0, 0, Bitmap);
        p.end();
        Bitmap = opaque;
    }
    // Read before PrepareIO gets the bitmap, so that the resolution below rests on the size as
    // drawn.
    const QSize pixels = Bitmap.size();
    HTMLProperties()->TIFF()->PrepareIO(IO, Bitmap);
    if (GetDPI() > 0 && !FPageSize.isEmpty()) {
        // The resolution that matches the pixels: a page made smaller to fit
        // the size limit has fewer pixels per inch than asked for.
        IO.DPIX = std::max(1, int(std::lround(pixels.width() * 96.0 / FPageSize.width())));
        // A page 1123 pixels high at 96 per inch that was drawn 2339 high gives 2339 * 96 / 1123 =
        // 199.95, stored as 200. The lower bound keeps a tiny picture from getting a resolution of
        // 0.
        IO.DPIY = std::max(1, int(std::lround(pixels.height() * 96.0 / FPageSize.height())));
    }
}

TConvertResult ThclHTMTIFFTask::SaveImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap, int Page,
                                          const QString &FileName)
{
    Properties()->AddLog(liDebug, FileName, QStringLiteral("ThclHTMTIFFTask.SaveImage begin"));
    if (!HTMLProperties()->TIFF()->Multipage()) {
        // Pages count from 0 here, but from 1 in file names.
        const QString name = GetPageFileName(FileName, Page + 1);
        WriteTIFFFile(name, Bitmap, IO);
        AddWritten(name);
        return crOK;
    }
    // Page 0 starts a new file and replaces any writer still held; later pages are appended to the
    // same one.
    if (Page == 0 || !FMultipage)
        FMultipage = std::make_unique<TTIFFFileWriter>(FileName);
    FMultipage->AddPage(Bitmap, IO);
    return crOK;
}

// Without a multi-page writer there is nothing to complete: the page files were recorded as they
// were written.
void ThclHTMTIFFTask::FinishImages(bool Keep)
{
    if (!FMultipage)
        return;
    // Taken out of the member first: should Commit raise, the second call from SaveFile finds no
    // writer and returns at once.
    std::unique_ptr<TTIFFFileWriter> writer = std::move(FMultipage);
    if (!Keep) {
        writer->Discard();
        return;
    }
    writer->Commit();
    AddWritten(writer->FileName());
}

// ---------------------------------------------------------------------------

ThclHTMLEMFTask::ThclHTMLEMFTask(TCustomProperties *Properties) : ThclHTMTask(Properties) {}

// "a.EMF" stays as it is and "mail.html" becomes "mail.html.emf"; the ending is added after the
// page number, not in place of the old one.
QString ThclHTMLEMFTask::GetEMFFileName(const QString &FileName, int Page) const
{
    const QString name = GetPageFileName(FileName, Page);
    if (QFileInfo(name).suffix().compare(QLatin1String("emf"), Qt::CaseInsensitive) == 0)
        return name;
    return name + QStringLiteral(".emf");
}

// Needs the layout that PreparePages leaves in FPagedPdf and FPageCount.
TConvertResult ThclHTMLEMFTask::SavePageFiles(const QString &FileName)
{
    EnsureFolder(FileName);
    // Parsed once and shared by all pages.
    auto document = std::make_shared<const THtmlPdfPages>(FPagedPdf);
    QStringList written;
    try {
        for (int i = 0; i < FPageCount; ++i) {
            bool cancel = false;
            DoProgress(i * 100 / FPageCount, cancel);
            if (cancel) {
                for (const QString &file : std::as_const(written))
                    RemoveFilePath(file);
                MarkCanceled();
                return crCancel;
            }
            const QString name = GetEMFFileName(FileName, i + 1);
            EMFWriter::Save(TMetaFileEx(document, i).Render(), name);
            written << name;
        }
    } catch (...) {
        // Every page or none.
        for (const QString &file : std::as_const(written))
            RemoveFilePath(file);
        throw;
    }
    if (written.size() > 1 || (written.size() == 1 && written.front() != FileName))
        for (const QString &file : std::as_const(written))
            if (!Destinations().contains(file))
                Destinations().append(file);
    return crOK;
}

TConvertResult ThclHTMLEMFTask::SaveFile(const QString &FileName)
{
    Properties()->AddLog(liDebug, FileName, QStringLiteral("ThclHTMLEMFTask.SaveFile begin"));
    PreparePages();
    // With a handler set no page files are written; the first page goes to its stream and the
    // handler's object stays its own.
    if (FOnSaveStream) {
        QIODevice *stream = nullptr;
        FOnSaveStream(this, stream);
        if (stream) {
            auto document = std::make_shared<const THtmlPdfPages>(FPagedPdf);
            EMFWriter::Save(TMetaFileEx(document, 0).Render(), *stream);
        }
        return crOK;
    }
    return SavePageFiles(FileName);
}

// Does not ask the stream event, unlike the inherited method, so a mail body with several pages
// keeps them all.
TConvertResult TMailEMFTask::SaveFile(const QString &FileName)
{
    Properties()->AddLog(liDebug, FileName, QStringLiteral("TMailEMFTask.SaveFile begin"));
    PreparePages();
    if (FPageCount <= 0)
        return crSkip;
    return SavePageFiles(FileName);
}

// ---------------------------------------------------------------------------

void RegisterHTMLImageTasks()
{
    ConverterManager().SetTask(1000 + THTMLConvertProperties::htTIFF,
                               MakeTaskClass<ThclHTMTIFFTask>(QStringLiteral("ThclHTMTIFFTask")));
    ConverterManager().SetTask(1000 + THTMLConvertProperties::htEMF,
                               MakeTaskClass<ThclHTMLEMFTask>(QStringLiteral("ThclHTMLEMFTask")));
}
