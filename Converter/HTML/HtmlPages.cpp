/*
 * Opens a laid-out PDF from memory and draws single pages of it as opaque pictures on demand. The
 * page objects share one document and hold only a page number, a size and a recorded overlay, so
 * copying one is cheap. Pixels come into being in Render, where the PDF page is drawn first and
 * the overlay is played back over it.
 */
#include "HtmlPages.h"

#include "DocEngines.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <algorithm>
#include <cmath>

// An 800 x 600 picture at 300 dpi becomes 2500 x 1875 before EnginePictureSize fits it. The
// products are 64-bit so that large sides do not overflow.
QSize PagePictureSize(const QSize &Size, int Dpi)
{
    qint64 w = std::max(1, Size.width());
    qint64 h = std::max(1, Size.height());
    if (Dpi > 0) {
        w = w * Dpi / 96;
        h = h * Dpi / 96;
    }
    return EnginePictureSize(QSizeF(double(w), double(h)));
}

THtmlPdfPages::THtmlPdfPages(const QByteArray &Pdf) : FData(Pdf), FDocument(std::make_unique<QPdfDocument>())
{
    // The document goes on reading from the buffer after load, so the bytes and the buffer are
    // members.
    FBuffer.setData(FData);
    FBuffer.open(QIODevice::ReadOnly);
    FDocument->load(&FBuffer);
    if (FDocument->status() != QPdfDocument::Status::Ready || FDocument->pageCount() <= 0)
        throw Exception(QStringLiteral("The laid-out pages cannot be read"));
}

THtmlPdfPages::~THtmlPdfPages()
{
    FDocument->close();
}

int THtmlPdfPages::PageCount() const
{
    return FDocument->pageCount();
}

QSize THtmlPdfPages::PageSize(int Page) const
{
    const QSizeF points = FDocument->pagePointSize(Page);
    // Points are 72 to the inch: 595 x 842 becomes 793 x 1123.
    return QSize(std::max(1, int(std::lround(points.width() * 96 / 72))),
                 std::max(1, int(std::lround(points.height() * 96 / 72))));
}

QImage THtmlPdfPages::Render(int Page, const QSize &Size) const
{
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    const QImage drawn = FDocument->render(Page, Size, options);
    if (drawn.isNull())
        return drawn;
    // The engine leaves the paper transparent where nothing is drawn.
    QImage page(drawn.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.drawImage(0, 0, drawn);
    return page;
}

TMetaFileEx::TMetaFileEx(std::shared_ptr<const THtmlPdfPages> Document, int Page)
    : FDocument(std::move(Document)), FPage(Page), FSize(FDocument->PageSize(Page))
{
}

void TMetaFileEx::AddOverlay(const std::function<void(QPainter &Canvas)> &Paint)
{
    // A picture cannot be played into itself while it is recorded, so the old overlay is replayed
    // into a new one first.
    QPicture next;
    QPainter p(&next);
    if (HasOverlay())
        p.drawPicture(0, 0, FOverlay);
    Paint(p);
    p.end();
    FOverlay = next;
}

QImage TMetaFileEx::Render(const QSize &Target) const
{
    const QSize size = Target.isEmpty() ? FSize : Target;
    QImage page = FDocument->Render(FPage, size);
    if (page.isNull())
        throw Exception(QStringLiteral("Page %1 of the laid-out document cannot be drawn").arg(FPage + 1));
    if (HasOverlay()) {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The overlay was recorded in FSize pixels; a target twice as wide doubles its x scale.
        p.scale(double(size.width()) / FSize.width(), double(size.height()) / FSize.height());
        p.drawPicture(0, 0, FOverlay);
    }
    return page;
}
