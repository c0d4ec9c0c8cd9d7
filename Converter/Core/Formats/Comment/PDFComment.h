#pragma once
// Places the header and footer pictures of a title on the pages of a PDF
// document. Page units are points (72 per inch) with the origin at the top
// left corner, as a painter on a PDF page has them.
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;
class TPageTitle;
class TCommentProperties;

class TPDFComment
{
public:
    // Reads the header and the footer picture where each is usable. Title
    // is not owned and must outlive this object.
    explicit TPDFComment(TPageTitle *Title);

    // Where the header's (or the footer's) picture goes on a page of
    // PageSize points; empty when it has no picture. A picture size of 0
    // is the picture's own size at 96 pixels per inch; margins are inches
    // from the top (header) or bottom (footer) edge and from the side the
    // picture stands on.
    QRectF ImageRect(bool Header, const QSizeF &PageSize) const;
    // Draws both pictures on the current page.
    void PaintImages(QPainter &Page, const QSizeF &PageSize) const;

    const QImage &HeaderImage() const { return FHeaderImage; }
    const QImage &FooterImage() const { return FFooterImage; }

private:
    TPageTitle *FTitle; // not owned
    QImage FHeaderImage;
    QImage FFooterImage;
};
