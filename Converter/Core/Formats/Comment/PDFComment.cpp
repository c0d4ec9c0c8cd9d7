/*
 * Reads the header and footer pictures once, when the object is made, and later places them on
 * pages in points. ImageRect takes size, position and margins from the title at each call, so a
 * change to those shows on the next page, while a changed file name does not. PaintImages skips a
 * picture whose rectangle is empty.
 */
#include "PDFComment.h"
#include "CommentProp.h"

#include <QImageReader>
#include <QPainter>

using namespace PageComment;

namespace {
// Header and footer pictures larger than this are not decoded.
constexpr int MaxPictureSide = 20000;

QImage ReadPicture(const TCommentImage &image)
{
    if (!image.IsImage())
        return QImage();
    QImageReader reader(image.FileName());
    // The size is asked for before decoding, so an oversized picture is turned down without being
    // read; the null image then means no picture.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPictureSide || size.height() > MaxPictureSide))
        return QImage();
    return reader.read();
}
} // namespace

TPDFComment::TPDFComment(TPageTitle *Title) : FTitle(Title)
{
    if (!FTitle)
        return;
    FHeaderImage = ReadPicture(*FTitle->Header()->Image());
    FFooterImage = ReadPicture(*FTitle->Footer()->Image());
}

QRectF TPDFComment::ImageRect(bool Header, const QSizeF &PageSize) const
{
    const QImage &picture = Header ? FHeaderImage : FFooterImage;
    if (!FTitle || picture.isNull())
        return QRectF();
    const TCommentImage &image = *(Header ? FTitle->Header() : FTitle->Footer())->Image();
    // With cx 0 a picture 192 pixels wide becomes 192 * 72 / 96 = 144 points, the same as cx 2.
    // Width and height are decided separately, so setting one does not scale the other.
    const double width = image.Size.cx > 0 ? image.Size.cx * 72 : picture.width() * 72.0 / 96;
    const double height = image.Size.cy > 0 ? image.Size.cy * 72 : picture.height() * 72.0 / 96;
    const double top = Header ? image.Margins.Y * 72 : PageSize.height() - image.Margins.Y * 72 - height;
    double left = image.Margins.X * 72;
    if (image.Position() == cpCenter)
        left = (PageSize.width() - width) / 2;
    else if (image.Position() == cpRight)
        left = PageSize.width() - width - image.Margins.X * 72;
    return QRectF(left, top, width, height);
}

void TPDFComment::PaintImages(QPainter &Page, const QSizeF &PageSize) const
{
    for (bool header : {true, false}) {
        const QRectF rect = ImageRect(header, PageSize);
        if (!rect.isEmpty())
            Page.drawImage(rect, header ? FHeaderImage : FFooterImage);
    }
}
