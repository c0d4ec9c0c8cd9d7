#pragma once
// One page drawn as the PDF report draws its pages: a PDF writer of 300
// dots per inch on an A4 page without margins, its painter scaled to the
// report's units of 96 per inch. Draw paints the page; the document's bytes
// are answered.
#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <functional>

inline QByteArray ReportPdfPage(const std::function<void(QPainter &, QPdfWriter &)> &Draw)
{
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        painter.scale(300 / 96.0, 300 / 96.0);
        Draw(painter, writer);
    }
    return pdf;
}
