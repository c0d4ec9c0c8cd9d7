/*
 * Turns chosen pages of one PDF into pictures and builds a second PDF from them. WritePagePictures
 * checks the request, renders page after page through TxPDF, packs each picture's rows and paints
 * it over a new PoDoFo page, all in memory. Only after the source is closed do the finished bytes
 * go to the temporary output, whose commit is the last step.
 */
#include "PDFPictures.h"

#include "PDFTempOutput.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <cmath>
#include <cstring>
#include <sstream>
#include <podofo/podofo.h>

namespace {

// The rows of an RGB picture without the padding QImage puts after each.
QByteArray PackedRGB(const QImage &Picture)
{
    const QImage rgb = Picture.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = rgb.width() * 3;
    QByteArray bytes;
    bytes.resize(qsizetype(rowBytes) * rgb.height());
    // QImage aligns scan lines to 4 bytes: a picture 5 pixels wide has 15 bytes of colour in a
    // 16-byte line, so one copy of the whole buffer would skew the rows.
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(bytes.data() + qsizetype(y) * rowBytes, rgb.constScanLine(y), size_t(rowBytes));
    return bytes;
}

} // namespace

void QuietPoDoFo()
{
    static const bool quiet = [] {
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
        return true;
    }();
    (void)quiet;
}

bool WritePagePictures(const QString &SourceFile, const QString &Password, const QList<int> &Pages, double Dpi,
                       bool RoundSize, const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    QuietPoDoFo();
    TxPDF source;
    if (source.LoadFromFile(SourceFile, Password) != 1) {
        error.Set(source.LastError(), source.LastErrorDetail());
        return false;
    }
    if (Pages.isEmpty()) {
        error.Set(pePageRange, QStringLiteral("No page to write"));
        return false;
    }
    // The whole list is checked before the output is opened, so a bad number in last place still
    // stops the call before a page is rendered.
    for (int page : Pages)
        if (page < 1 || page > source.PageCount()) {
            error.Set(pePageRange, QStringLiteral("Page %1 is not in the document").arg(page));
            return false;
        }
    TPDFTempOutput out(DestFile);
    if (!out.Valid()) {
        error.Set(peOpenOutput, out.ErrorString());
        return false;
    }
    std::string bytes;
    try {
        PoDoFo::PdfMemDocument doc;
        for (int page : Pages) {
            QSizeF size = source.PageSize(page);
            // 595.28 x 841.89 becomes 595 x 842; a side under half a point becomes 0 and is
            // refused by the isEmpty test below.
            if (RoundSize)
                size = QSizeF(std::round(size.width()), std::round(size.height()));
            const QImage picture = source.RenderPage(page, Dpi);
            if (picture.isNull() || size.isEmpty()) {
                error.Set(peDamaged, QStringLiteral("Page %1 cannot be rendered").arg(page));
                return false;
            }
            const QByteArray pixels = PackedRGB(picture);
            PoDoFo::PdfPage *target = doc.CreatePage(PoDoFo::PdfRect(0, 0, size.width(), size.height()));
            PoDoFo::PdfImage image(&doc);
            image.SetImageColorSpace(PoDoFo::ePdfColorSpace_DeviceRGB);
            PoDoFo::PdfMemoryInputStream stream(pixels.constData(), pixels.size());
            image.SetImageData(unsigned(picture.width()), unsigned(picture.height()), 8, &stream);
            PoDoFo::PdfPainter painter;
            painter.SetPage(target);
            // The factors are points per pixel, one for each axis: a picture 1190 pixels wide on a
            // page of 595 points gets 0.5. Separate factors keep the page covered when rounding
            // has changed its proportions.
            painter.DrawImage(0, 0, &image, size.width() / picture.width(), size.height() / picture.height());
            painter.FinishPage();
        }
        std::ostringstream stream;
        PoDoFo::PdfOutputDevice device(&stream);
        doc.Write(&device);
        bytes = stream.str();
    } catch (const PoDoFo::PdfError &e) {
        error.Set(peOpenOutput, QString::fromLatin1(PoDoFo::PdfError::ErrorMessage(e.GetError())));
        return false;
    }
    // The source is read no more: its file may now be replaced.
    source.Close();
    if (!out.Write(bytes.data(), qint64(bytes.size())) || !out.Commit()) {
        error.Set(peOpenOutput, out.ErrorString());
        return false;
    }
    return true;
}
