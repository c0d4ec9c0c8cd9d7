#pragma once
// PDF files made by the tests: pages of given sizes, each filled with a
// colour and carrying a line of text, written with QPdfWriter; outlines and
// page rotation added with qpdf. Only for test programs that link QtGui and
// the PDF layer.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>
#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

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
inline bool EditTestPdf(const QString &Path, const QList<QPair<int, int>> &Rotations,
                        const QList<QPair<QString, int>> &Outlines = {})
{
    const QByteArray native = QFile::encodeName(Path);
    const QByteArray temp = native + ".edit";
    try {
        QPDF pdf;
        pdf.processFile(native.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (const auto &[page, degrees] : Rotations)
            pages[size_t(page - 1)].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
        if (!Outlines.isEmpty()) {
            QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
            std::vector<QPDFObjectHandle> items;
            for (const auto &[title, page] : Outlines) {
                QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.toStdString()));
                item.replaceKey("/Parent", root);
                QPDFObjectHandle dest = QPDFObjectHandle::newArray();
                dest.appendItem(pages[size_t(page - 1)].getObjectHandle());
                dest.appendItem(QPDFObjectHandle::newName("/Fit"));
                item.replaceKey("/Dest", dest);
                items.push_back(item);
            }
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0)
                    items[i].replaceKey("/Prev", items[i - 1]);
                if (i + 1 < items.size())
                    items[i].replaceKey("/Next", items[i + 1]);
            }
            root.replaceKey("/First", items.front());
            root.replaceKey("/Last", items.back());
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
            pdf.getRoot().replaceKey("/Outlines", root);
        }
        QPDFWriter writer(pdf, temp.constData());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    return std::rename(temp.constData(), native.constData()) == 0;
}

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
inline bool AddTestLinks(const QString &Path, const QList<TTestPdfLink> &Links, const QByteArray &Version = {})
{
    const QByteArray native = QFile::encodeName(Path);
    const QByteArray temp = native + ".links";
    try {
        QPDF pdf;
        pdf.processFile(native.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        for (const TTestPdfLink &link : Links) {
            QPDFObjectHandle annot = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 0] >>"));
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(link.To > 0 ? pages[size_t(link.To - 1)].getObjectHandle() : QPDFObjectHandle::newNull());
            dest.appendItem(QPDFObjectHandle::newName("/Fit"));
            if (!link.Uri.isEmpty()) {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
                action.replaceKey("/URI", QPDFObjectHandle::newString(link.Uri.toStdString()));
                annot.replaceKey("/A", action);
            } else if (!link.Name.isEmpty()) {
                names.replaceKey("/" + link.Name.toStdString(), dest);
                annot.replaceKey("/Dest", QPDFObjectHandle::newName("/" + link.Name.toStdString()));
            } else {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
                action.replaceKey("/D", dest);
                annot.replaceKey("/A", action);
            }
            QPDFObjectHandle page = pages[size_t(link.From - 1)].getObjectHandle();
            if (!page.getKey("/Annots").isArray())
                page.replaceKey("/Annots", QPDFObjectHandle::newArray());
            page.getKey("/Annots").appendItem(annot);
        }
        if (!names.getKeys().empty())
            pdf.getRoot().replaceKey("/Dests", names);
        QPDFWriter writer(pdf, temp.constData());
        if (!Version.isEmpty())
            writer.forcePDFVersion(Version.toStdString());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    return std::rename(temp.constData(), native.constData()) == 0;
}
