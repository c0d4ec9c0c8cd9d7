// Splits a generated PDF of N pages (default 2,000) into parts of at most a
// given size, the way a PDF job with a split size does, and prints the time
// it took, the parts written and their sizes. Every page has its own text
// and a share of a font and a picture used by all pages, so parts share
// objects as real documents do.
//
//   bench_pdf_split [PAGES] [PARTS]   (PARTS: the parts the limit aims at, default 2)
#include "xPDF7.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

void MakePdf(const QString &File, int Pages)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::string pixels(64 * 64 * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = char((i * 7) % 251);
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pixels);
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/Font").replaceKey("/F1", font);
    resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/XObject").replaceKey("/Im1", image);
    QPDFPageDocumentHelper helper(pdf);
    for (int page = 1; page <= Pages; ++page) {
        std::string content = "q 64 0 0 64 400 700 cm /Im1 Do Q BT /F1 12 Tf 72 760 Td ";
        for (int line = 0; line < 40; ++line)
            content += "(Page " + std::to_string(page) + " line " + std::to_string(line)
                       + " of the generated document) Tj 0 -16 Td ";
        content += "ET";
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        dict.replaceKey("/Resources", resources);
        dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
    }
    // The writer keeps the name, not a copy of it.
    const QByteArray name = QFile::encodeName(File);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int parts = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    MakePdf(source, pages);
    const qint64 size = QFileInfo(source).size();
    const qint64 limit = size / parts + size / 20;
    QStringList names;
    TPDFErrorInfo error;
    QElapsedTimer timer;
    timer.start();
    const bool ok = SplitPDFBySizeEx(source, dir.filePath(QStringLiteral("out.pdf")), limit, names, &error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "split failed: %s\n", qPrintable(error.Text() + u' ' + error.Detail));
        return 1;
    }
    std::printf("pages %d, source %lld bytes, limit %lld bytes\n", pages, qlonglong(size), qlonglong(limit));
    std::printf("split in %.3f s into %lld parts:", seconds, qlonglong(names.size()));
    for (const QString &name : names)
        std::printf(" %s (%lld)", qPrintable(QFileInfo(name).fileName()), qlonglong(QFileInfo(name).size()));
    std::printf("\n");
    return 0;
}
