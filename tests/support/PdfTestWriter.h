#pragma once
// PDF files made by the tests: pages of given sizes, each filled with a
// colour and carrying a line of text, written with QPdfWriter; outlines,
// page rotation and links added with qpdf (PdfTestSupport, which keeps
// qpdf's headers out of the test files). Only for test programs that link
// QtGui and PdfTestSupport.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>

struct TTestPdfPage
{
    QSizeF Points{200, 200};
    QColor Fill = Qt::white;
    QString Text;
    // A square of random pixels this many pixels wide, which no compression
    // shrinks: it makes the page large.
    int Noise = 0;
};

// Writes the pages to Path; false when it cannot.
inline bool MakeTestPdf(const QString &Path, const QList<TTestPdfPage> &Pages)
{
    QPdfWriter writer(Path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (qsizetype i = 0; i < Pages.size(); ++i) {
        const TTestPdfPage &page = Pages[i];
        writer.setPageSize(QPageSize(page.Points, QPageSize::Point));
        if (i == 0) {
            if (!painter.begin(&writer))
                return false;
        } else if (!writer.newPage()) {
            return false;
        }
        painter.fillRect(QRectF(QPointF(0, 0), page.Points), page.Fill);
        if (!page.Text.isEmpty()) {
            QFont font = painter.font();
            font.setPointSizeF(12);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(10, 30), page.Text);
        }
        if (page.Noise > 0) {
            QImage noise(page.Noise, page.Noise, QImage::Format_RGB32);
            quint32 seed = 2166136261u + quint32(i);
            for (int y = 0; y < noise.height(); ++y)
                for (int x = 0; x < noise.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    noise.setPixel(x, y, seed >> 8);
                }
            painter.drawImage(QRectF(0, 40, page.Points.width(), page.Points.height() - 40), noise);
        }
    }
    return painter.end();
}

// N pages of Points, each with the text "Page n" and its own colour.
inline bool MakeNumberedPdf(const QString &Path, int N, QSizeF Points = QSizeF(200, 200))
{
    QList<TTestPdfPage> pages;
    for (int i = 1; i <= N; ++i)
        pages.append({Points, QColor::fromHsv((i * 47) % 360, 160, 230), QStringLiteral("Page %1").arg(i)});
    return MakeTestPdf(Path, pages);
}

// Rewrites Path with qpdf: Rotations gives pages (from 1) their /Rotate;
// Outlines, when not empty, become top-level outlines, each (title, page).
bool EditTestPdf(const QString &Path, const QList<QPair<int, int>> &Rotations,
                 const QList<QPair<QString, int>> &Outlines = {});

// A link annotation added by AddTestLinks: on page From (from 1), a jump to
// page To (0: a destination that names no page), through the named
// destination Name when it is set, or a web link to Uri when that is set.
struct TTestPdfLink
{
    int From = 1;
    int To = 0;
    QByteArray Name;
    QByteArray Uri;
};

// Rewrites Path with qpdf: the links added, and the PDF version set when
// Version is given ("1.6").
bool AddTestLinks(const QString &Path, const QList<TTestPdfLink> &Links, const QByteArray &Version = {});
