#include "DocEngines.h"
#include "FileNameBytes.h"

#include "ConvMan.h"
#include "OutputFile.h"
#include "cmTaskController.h"
#include "Formats/Image/TIFFileProp.h"
#include "TIFFWriter.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <cmath>
#include <numeric>
#include <cstdlib>
#include <libexif/exif-data.h>

using namespace ImageIO;

namespace {

// Words of text taken from one PDF page at most; a hostile page ends there.
constexpr int kMaxTextItems = 20000;
// Pages narrower than this many layout pixels are drawn at the engine's DPI.
constexpr int kFixDPIWidth = 1200;

// The text of a PDF page as the items a page's drawing would give: runs of
// words on one line with no gap wider than a space between them, each at
// the place its characters take, so that table cells and columns stay
// apart. The runs of one line share its top.
QList<TEngineTextItem> PdfTextItems(QPdfDocument &Doc, int Index)
{
    struct TRun
    {
        QString Text;
        QRectF Box; // points
        bool Space = true; // a space before it in the text
    };
    // Whether the rectangles run along one line with no gap wider than a
    // space between them.
    auto together = [](const QRectF &A, const QRectF &B) {
        const double h = std::max(A.height(), B.height());
        const double gap = B.left() - A.right();
        return std::abs(B.center().y() - A.center().y()) <= h / 2 && gap > -h / 2 && gap <= 0.8 * h;
    };
    QList<TRun> words;
    const QString all = Doc.getAllText(Index).text();
    auto box = [&Doc, Index](qsizetype Start, qsizetype Length) {
        return Doc.getSelectionAtIndex(Index, int(Start), int(Length));
    };
    qsizetype i = 0;
    while (i < all.size() && words.size() < kMaxTextItems) {
        while (i < all.size() && all[i].isSpace())
            ++i;
        qsizetype end = i;
        while (end < all.size() && !all[end].isSpace())
            ++end;
        if (end == i)
            break;
        const QPdfSelection sel = box(i, end - i);
        const QList<QPolygonF> parts = sel.isValid() ? sel.bounds() : QList<QPolygonF>();
        bool oneWord = true;
        for (qsizetype k = 1; k < parts.size() && oneWord; ++k)
            oneWord = together(parts[k - 1].boundingRect(), parts[k].boundingRect());
        if (oneWord) {
            if (!sel.boundingRectangle().isEmpty())
                words.append({all.mid(i, end - i), sel.boundingRectangle()});
        } else {
            // Characters that stand apart with no space between: each its own.
            for (qsizetype k = i; k < end && words.size() < kMaxTextItems; ++k) {
                const QRectF r = box(k, 1).boundingRectangle();
                if (!r.isEmpty())
                    words.append({all.mid(k, 1), r, k == i});
            }
        }
        i = end;
    }
    // Neighbouring words on one line with a space-wide gap form a run.
    QList<TRun> runs;
    for (const TRun &w : std::as_const(words)) {
        if (!runs.isEmpty()) {
            TRun &last = runs.last();
            if (together(last.Box, w.Box)) {
                last.Text += w.Space ? u' ' + w.Text : w.Text;
                last.Box = last.Box.united(w.Box);
                continue;
            }
        }
        runs.append(w);
    }
    // Runs whose middles are within half a line of each other share a line.
    QList<qsizetype> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&runs](qsizetype A, qsizetype B) { return runs[A].Box.center().y() < runs[B].Box.center().y(); });
    QList<double> tops(runs.size());
    for (qsizetype k = 0; k < order.size();) {
        const TRun &first = runs[order[k]];
        qsizetype e = k;
        double top = first.Box.top();
        while (e < order.size() && runs[order[e]].Box.center().y() - first.Box.center().y()
                                       <= std::max(first.Box.height(), runs[order[e]].Box.height()) / 2) {
            top = std::min(top, runs[order[e]].Box.top());
            ++e;
        }
        for (qsizetype m = k; m < e; ++m)
            tops[order[m]] = top;
        k = e;
    }
    QList<TEngineTextItem> items;
    for (qsizetype k = 0; k < runs.size(); ++k)
        items.append({runs[k].Text, QPointF(runs[k].Box.left(), tops[k]) * 96 / 72,
                      std::max(1.0, std::round(runs[k].Box.height() * 2) / 2), {}});
    return items;
}

QImage OnWhite(const QImage &Picture)
{
    QImage flat(Picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, Picture);
    return flat;
}

// The resolution a picture of Pixels has over a page of Layout pixels at
// 96 per inch.
int PixelDPI(int Pixels, double Layout)
{
    return Layout > 0 ? std::max(1, int(std::lround(Pixels * 96.0 / Layout))) : 96;
}

// Name with Ext (no dot) unless it already ends in it.
QString WithExtension(const QString &Name, const QString &Ext)
{
    if (Ext.isEmpty() || GetFileExtLower(Name) == Ext.toLower())
        return Name;
    return Name + u'.' + Ext;
}

// An APP1 block saying the resolution in dots per inch, for a JPEG file.
QByteArray ExifResolution(int Dpi)
{
    ExifData *data = exif_data_new();
    if (!data)
        return QByteArray();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    const auto add = [&](ExifTag Tag) -> ExifEntry * {
        ExifEntry *entry = exif_entry_new();
        if (!entry)
            return nullptr;
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, Tag);
        exif_entry_unref(entry); // the content holds it now
        return entry;
    };
    for (ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION})
        if (ExifEntry *entry = add(tag); entry && entry->data)
            exif_set_rational(entry->data, EXIF_BYTE_ORDER_INTEL, ExifRational{ExifLong(Dpi), 1});
    if (ExifEntry *entry = add(EXIF_TAG_RESOLUTION_UNIT); entry && entry->data)
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, 2); // inches
    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    exif_data_unref(data);
    QByteArray block;
    if (bytes && size > 0 && size + 2 <= 0xFFFF) {
        block.append(char(0xFF)).append(char(0xE1));
        block.append(char((size + 2) >> 8)).append(char((size + 2) & 0xFF));
        block.append(reinterpret_cast<const char *>(bytes), qsizetype(size));
    }
    std::free(bytes);
    return block;
}

// Puts an APP1 block into a JPEG stream after its start (and its JFIF
// block, which must come first).
QByteArray InsertApp1(const QByteArray &Jpeg, const QByteArray &Block)
{
    if (Block.isEmpty() || Jpeg.size() < 4 || uchar(Jpeg[0]) != 0xFF || uchar(Jpeg[1]) != 0xD8)
        return Jpeg;
    qsizetype at = 2;
    if (Jpeg.size() >= 6 && uchar(Jpeg[2]) == 0xFF && uchar(Jpeg[3]) == 0xE0)
        at = 4 + ((uchar(Jpeg[4]) << 8) | uchar(Jpeg[5]));
    if (at > Jpeg.size())
        return Jpeg;
    return Jpeg.left(at) + Block + Jpeg.mid(at);
}

} // namespace

// ---------------------------------------------------------------------------

TEnginePage::TEnginePage(const QSize &Size, TRender Render, TTextItems Text)
    : FSize(Size), FRender(std::move(Render)), FText(std::move(Text))
{
}

TEnginePage TEnginePage::FromImage(const QImage &Picture, const QSize &LayoutSize)
{
    if (Picture.isNull())
        return TEnginePage();
    return TEnginePage(LayoutSize.isEmpty() ? Picture.size() : LayoutSize, [Picture](const QSize &Size) {
        if (Size == Picture.size())
            return Picture;
        return Picture.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
}

TEnginePage TEnginePage::FromPdf(std::shared_ptr<TxPDF> Pdf, int Page)
{
    if (!Pdf)
        return TEnginePage();
    const QSizeF points = Pdf->PageSize(Page);
    if (points.isEmpty())
        return TEnginePage();
    const QSize layout(std::max(1, int(std::lround(points.width() * 96 / 72))),
                       std::max(1, int(std::lround(points.height() * 96 / 72))));
    auto render = [Pdf, Page](const QSize &Size) { return Pdf->RenderPageToSize(Page, Size); };
    auto text = [Pdf, Page]() {
        QPdfDocument *doc = Pdf->Document();
        return doc ? PdfTextItems(*doc, Page - 1) : QList<TEngineTextItem>();
    };
    return TEnginePage(layout, std::move(render), std::move(text));
}

QImage TEnginePage::Render(const QSize &Size) const
{
    if (IsNull() || Size.isEmpty())
        return QImage();
    QImage picture = FRender(Size);
    if (picture.isNull())
        return picture;
    if (picture.size() != Size)
        picture = picture.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.hasAlphaChannel() || picture.format() != QImage::Format_RGB32)
        picture = OnWhite(picture);
    return picture;
}

QSize EnginePictureSize(const QSizeF &Size)
{
    double w = std::max(1.0, std::round(Size.width()));
    double h = std::max(1.0, std::round(Size.height()));
    if (w > MaxEnginePageSide || h > MaxEnginePageSide) {
        const double f = std::min(MaxEnginePageSide / w, MaxEnginePageSide / h);
        w = std::clamp(std::round(w * f), 1.0, double(MaxEnginePageSide));
        h = std::clamp(std::round(h * f), 1.0, double(MaxEnginePageSide));
    }
    return QSize(int(w), int(h));
}

// ---------------------------------------------------------------------------

TgtCustomDocumentEngine::TgtCustomDocumentEngine() = default;

TgtCustomDocumentEngine::~TgtCustomDocumentEngine()
{
    // Derived parts are gone here; only the files are left to remove.
    if (FBegun && !FFinished)
        for (const QString &file : std::as_const(FWrittenFiles))
            RemoveFilePath(file);
}

void TgtCustomDocumentEngine::SetFileExtension(const QString &Value)
{
    FFileExtension = Value.startsWith(u'.') ? Value.mid(1) : Value;
}

void TgtCustomDocumentEngine::BeginDoc()
{
    if (FBegun && !FFinished)
        AbortDoc();
    FBegun = true;
    FFinished = false;
    FPageOpen = false;
    FPageNumber = 0;
    FPage = TEnginePage();
    FKept.clear();
    FWrittenFiles.clear();
    Start();
}

void TgtCustomDocumentEngine::NewPage()
{
    if (!FBegun || FFinished)
        throw EDocEngineError(QStringLiteral("The document has not been begun."));
    try {
        ClosePage();
    } catch (...) {
        AbortDoc();
        throw;
    }
    ++FPageNumber;
    FPage = TEnginePage();
    FPageOpen = true;
}

void TgtCustomDocumentEngine::PlayPage(const TEnginePage &Page)
{
    if (!FPageOpen)
        NewPage();
    FPage = Page;
}

void TgtCustomDocumentEngine::ClosePage()
{
    if (!FPageOpen)
        return;
    FPageOpen = false;
    if (FPage.IsNull()) {
        // A page nothing was played on is a blank page of the paper.
        QImage blank(EnginePictureSize(QSizeF(FPageSettings.Width, FPageSettings.Height)), QImage::Format_RGB32);
        blank.fill(Qt::white);
        FPage = TEnginePage::FromImage(blank);
    }
    EndPage();
}

void TgtCustomDocumentEngine::EndPage()
{
    if (FProcessAfterEachPage)
        ProcessMetafile(FPage);
    else
        FKept.append(FPage);
}

void TgtCustomDocumentEngine::Finish()
{
    const QList<TEnginePage> kept = std::exchange(FKept, {});
    const int last = FPageNumber;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        FPageNumber = int(i) + 1 + (last - int(kept.size()));
        ProcessMetafile(kept[i]);
    }
    FPageNumber = last;
}

void TgtCustomDocumentEngine::EndDoc()
{
    if (!FBegun || FFinished)
        throw EDocEngineError(QStringLiteral("The document has not been begun."));
    try {
        DoEndDoc();
    } catch (...) {
        AbortDoc();
        throw;
    }
    MarkFinished();
}

void TgtCustomDocumentEngine::BaseEndDoc()
{
    ClosePage();
    Finish();
    MarkFinished();
}

void TgtCustomDocumentEngine::MarkFinished()
{
    FFinished = true;
    FPageOpen = false;
    FKept.clear();
}

void TgtCustomDocumentEngine::AbortDoc()
{
    Abandon();
    for (const QString &file : std::as_const(FWrittenFiles))
        RemoveFilePath(file);
    FWrittenFiles.clear();
    FKept.clear();
    FPage = TEnginePage();
    FPageOpen = false;
    FBegun = false;
    FFinished = false;
}

void TgtCustomDocumentEngine::AddWrittenFile(const QString &Name)
{
    if (!FWrittenFiles.contains(Name))
        FWrittenFiles.append(Name);
}

// ---------------------------------------------------------------------------

TgtTIFFEngine::TgtTIFFEngine()
{
    SetMultiPage(true);
    SetFileExtension(QStringLiteral("tif"));
}

TgtTIFFEngine::~TgtTIFFEngine()
{
    Abandon();
}

void TgtTIFFEngine::Start()
{
    FPageCounter = 0;
    FIO.reset();
    if (MultiPage())
        PrepareTIFFFileName();
}

void TgtTIFFEngine::PrepareTIFFFileName()
{
    if (MultiPage()) {
        FFileName = FileName();
    } else {
        // Each page once: "Name Page2" (the engine's extension comes after).
        QString base = FileName();
        if (!FileExtension().isEmpty() && GetFileExtLower(base) == FileExtension().toLower())
            base = RemoveFileExt(base, true);
        FFileName = base + QStringLiteral(" Page") + QString::number(CurrentPageNumber());
    }
    if (OnFileName)
        OnFileName(FFileName, CurrentPageNumber());
}

QString TgtTIFFEngine::OutputFileName() const
{
    return WithExtension(FFileName, FileExtension());
}

void TgtTIFFEngine::EndPage()
{
    // Every page is written as it ends; none is kept for the end.
    PlayMetafile(CurrentPage());
}

void TgtTIFFEngine::PlayMetafile(const TEnginePage &Page)
{
    if (Page.IsNull())
        throw EDocEngineError(ConvTranslate("The page cannot be drawn."));
    const QSizeF layout = Page.Size();
    QSizeF size = layout;
    if (layout.width() < kFixDPIWidth && FDPI > 0 && FFixDPI)
        size *= FDPI / 96.0;
    size = QSizeF(size.width() * ScaleX, size.height() * ScaleY);
    const QSize pixels = EnginePictureSize(size);
    QImage picture = Page.Render(pixels);
    if (picture.isNull())
        throw EDocEngineError(ConvTranslate("The page cannot be drawn."));
    if (GrayScale())
        MakeGrey24(picture);

    TTIFFWriterParams params;
    params.Compression = FTIFFCompressionType;
    params.JPEGColorSpace = FJPEGColorSpace;
    // The resolution the pixels have: the page keeps its size in inches.
    params.DPIX = PixelDPI(pixels.width(), layout.width());
    params.DPIY = PixelDPI(pixels.height(), layout.height());
    if (IsFaxCompression(params.Compression)) {
        DitherToBlackAndWhite(picture);
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        params.PhotometInterpret = ioTIFF_WHITEISZERO;
    } else {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
    }

    if (!MultiPage())
        PrepareTIFFFileName();
    const QString file = OutputFileName();
    if (MultiPage()) {
        if (!FIO)
            FIO = std::make_unique<TTIFFFileWriter>(file);
        FIO->AddPage(picture, params);
    } else {
        WriteTIFFFile(file, picture, params);
        AddWrittenFile(file);
    }
    ++FPageCounter;
}

void TgtTIFFEngine::DoEndDoc()
{
    if (FDoEndDoc)
        BaseEndDoc();
    else
        CloseLastPage();
    if (FIO) {
        FIO->Commit();
        AddWrittenFile(FIO->FileName());
        FIO.reset();
    }
}

void TgtTIFFEngine::Abandon()
{
    if (FIO)
        FIO->Discard();
    FIO.reset();
    FPageCounter = 0;
}

// ---------------------------------------------------------------------------

TgtJPEGEngine::TgtJPEGEngine()
{
    SetFileExtension(QStringLiteral("jpg"));
}

void TgtJPEGEngine::PlayMetafile(const TEnginePage &Page)
{
    if (Page.IsNull())
        throw EDocEngineError(ConvTranslate("The page cannot be drawn."));
    const int number = CurrentPageNumber();
    // "-p002": a page file never takes the name of another message's
    // output ("msg1" page 12 against the message "msg12").
    QString name = number <= 1 ? FileName()
                               : RemoveFileExt(FileName(), true) + QStringLiteral("-p%1").arg(number, 3, 10, QChar(u'0'));
    const QSizeF layout = Page.Size();
    QSizeF size = layout;
    if (FDPI > 0)
        size *= FDPI / 96.0;
    const QSize pixels = EnginePictureSize(size);
    QImage picture = Page.Render(pixels);
    if (picture.isNull())
        throw EDocEngineError(ConvTranslate("The page cannot be drawn."));
    if (GrayScale())
        picture = picture.convertToFormat(QImage::Format_Grayscale8);
    // The resolution the pixels have, for the JFIF and the EXIF blocks.
    const int dpi = PixelDPI(pixels.width(), layout.width());
    picture.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    picture.setDotsPerMeterY(int(std::lround(PixelDPI(pixels.height(), layout.height()) / 0.0254)));
    if (OnFileName)
        OnFileName(name, number);
    QString file = WithExtension(name, FileExtension().isEmpty() ? QStringLiteral("jpg") : FileExtension());
    // The first page is the job's output, checked against its overwrite
    // rule; the further pages never replace a file, nor another output of
    // the run: a taken name gets the next free "(n)".
    const bool further = number > 1;
    if (further && TOutputRun::InUse(file))
        file = NextNumberedName(file);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(FQuality, 1, 100));
    if (!writer.write(picture))
        throw EDocEngineError(ConvTranslate("The picture cannot be written:") + u' ' + file + u' '
                              + writer.errorString());
    jpeg = InsertApp1(jpeg, ExifResolution(dpi));
    TOutputFile out(file, further ? TOutputReplace::NewOnly : TOutputReplace::Replace);
    if (!out.Write(jpeg) || !out.Commit())
        throw EDocEngineError(ConvTranslate("The picture cannot be written:") + u' ' + file + u' ' + out.ErrorString());
    AddWrittenFile(file);
}
