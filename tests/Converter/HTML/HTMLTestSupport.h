#pragma once
// Helpers of the renderer's tests: small pictures and what a written PDF
// holds, read back with qpdf.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QString>
#include <QStringList>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

// An HTML page of N printed pages, each starting with "page n".
inline QByteArray Pages(int N)
{
    QByteArray html = "<html><body>";
    for (int i = 1; i <= N; ++i)
        html += "<p" + QByteArray(i < N ? " style='page-break-after:always'" : "") + ">page " + QByteArray::number(i) + "</p>";
    return html + "</body></html>";
}

// A PNG of one colour.
inline QByteArray TestPng(int W, int H, QColor Color = Qt::red)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The sizes ("8x8") of the pictures placed on the pages of a PDF file, all
// pages together, sorted; the engine's own marks of missing pictures are
// pictures too, so tests look for the sizes of their own.
inline QStringList PDFPictureSizes(const QString &FileName)
{
    QStringList sizes;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    const QByteArray data = file.readAll();
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("test", data.constData(), size_t(data.size()));
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // Form XObjects nest the pictures the engine draws.
        page.forEachImage(true, [&](QPDFObjectHandle &Image, QPDFObjectHandle &, std::string const &) {
            QPDFObjectHandle dict = Image.getDict();
            sizes << QStringLiteral("%1x%2").arg(dict.getKey("/Width").getIntValueAsInt())
                         .arg(dict.getKey("/Height").getIntValueAsInt());
        });
    }
    sizes.sort();
    return sizes;
}

// An entry of the document information; empty when absent.
inline QString PDFInfo(const QString &FileName, const char *Key)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray data = file.readAll();
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("test", data.constData(), size_t(data.size()));
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (!info.isDictionary() || !info.getKey(Key).isString())
        return QString();
    return QString::fromStdString(info.getKey(Key).getUTF8Value());
}

inline QString PdfHeaderVersion(const QString &FileName)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(FileName).constData());
    return QString::fromStdString(pdf.getPDFVersion());
}

// A name entry of the document catalogue ("/UseOutlines"); empty when absent.
inline QString PDFRootName(const QString &FileName, const char *Key)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(FileName).constData());
    QPDFObjectHandle value = pdf.getRoot().getKey(Key);
    return value.isName() ? QString::fromStdString(value.getName()) : QString();
}

// The text of every page of a PDF file, pages joined by a form feed.
inline QString PDFText(const QString &FileName)
{
    QPdfDocument doc;
    if (doc.load(FileName) != QPdfDocument::Error::None)
        return QString();
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i)
        pages << doc.getAllText(i).text();
    return pages.join(u'\f');
}

// Whether the first page of a PDF file, drawn at 397x561, shows red
// anywhere (a style sheet's colour that reached the page).
inline bool FirstPageShowsRed(const QString &FileName)
{
    QPdfDocument doc;
    if (doc.load(FileName) != QPdfDocument::Error::None)
        return false;
    const QImage page = doc.render(0, QSize(397, 561)).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    return false;
}
