#pragma once
// The pages of a laid-out HTML document as pictures. The browser engine
// prints a page into a PDF document; each of its pages is kept as a page
// picture (TMetaFileEx) that is drawn only when it is written, at the
// resolution of the output, with whatever was drawn over it (watermark,
// header and footer) recorded at 96 pixels per inch and scaled with it.
#include "Exceptions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPicture>
#include <QSize>
#include <functional>
#include <memory>

class QPainter;
class QPdfDocument;

// The size Size takes at Dpi (96 or 0: as it is), made to fit into the
// largest page picture (MaxEnginePageSide a side) with its proportions (no
// side below 1).
QSize PagePictureSize(const QSize &Size, int Dpi);

// A PDF document in memory, opened for drawing its pages.
class THtmlPdfPages
{
public:
    // Raises Exception when the bytes are no PDF document.
    explicit THtmlPdfPages(const QByteArray &Pdf);
    ~THtmlPdfPages();
    THtmlPdfPages(const THtmlPdfPages &) = delete;
    THtmlPdfPages &operator=(const THtmlPdfPages &) = delete;

    int PageCount() const;
    // Page (from 0) in pixels at 96 per inch.
    QSize PageSize(int Page) const;
    // Page drawn onto white at Size pixels; a null picture when it cannot be
    // drawn.
    QImage Render(int Page, const QSize &Size) const;
    const QByteArray &Data() const { return FData; }

private:
    QByteArray FData;
    QBuffer FBuffer;
    std::unique_ptr<QPdfDocument> FDocument;
};

// One page of a rendering with what was drawn over it.
class TMetaFileEx
{
public:
    TMetaFileEx(std::shared_ptr<const THtmlPdfPages> Document, int Page);

    // Pixels at 96 per inch.
    QSize Size() const { return FSize; }
    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    int Page() const { return FPage; }
    const THtmlPdfPages &Document() const { return *FDocument; }
    // Draws over the page, in its pixels at 96 per inch, on top of what was
    // drawn before.
    void AddOverlay(const std::function<void(QPainter &Canvas)> &Paint);
    bool HasOverlay() const { return !FOverlay.isNull(); }
    // The page with its overlay drawn at Target pixels (the page's own size
    // when empty). Raises Exception when the page cannot be drawn.
    QImage Render(const QSize &Target = QSize()) const;

private:
    std::shared_ptr<const THtmlPdfPages> FDocument;
    int FPage;
    QSize FSize;
    QPicture FOverlay;
};
