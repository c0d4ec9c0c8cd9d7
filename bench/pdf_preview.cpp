// Opens a PDF of 200 pages of text (made here with QPdfWriter) and shows
// its first page in the PDF preview, then renders every page at 96 dots per
// inch through the PDF layer. Prints the time to the first page shown and
// the time per further page (targets: under 300 ms and under 50 ms).
//
//   bench_pdf_preview [PAGES]
#include "preview/frPDFView.h"
#include "xPDF7.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

bool MakeTextPdf(const QString &File, int Pages)
{
    QPdfWriter writer(File);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    painter.setFont(font);
    for (int page = 1; page <= Pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(56, 50), QStringLiteral("Message %1 of %2").arg(page).arg(Pages));
        for (int line = 0; line < 55; ++line)
            painter.drawText(QPointF(56, 80 + line * 13),
                             QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog, "
                                            "then writes a reply to all recipients of the thread.")
                                 .arg(line + 1));
        painter.setPen(QPen(Qt::darkBlue, 1.5));
        painter.drawRect(QRectF(50, 40, 495, 770));
        painter.setPen(Qt::black);
    }
    return painter.end();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("messages.pdf"));
    if (!MakeTextPdf(file, pages)) {
        std::fprintf(stderr, "cannot write the test document\n");
        return 1;
    }
    std::printf("document: %d pages, %.1f MB\n", pages, QFileInfo(file).size() / 1048576.0);

    // The preview: open, render page 1, lay out and paint it.
    TPDFViewFrame frame;
    frame.resize(600, 800);
    frame.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    frame.FileChanged(file);
    frame.View()->viewport()->grab();
    const double firstMs = clock.nsecsElapsed() / 1e6;
    std::printf("first page shown in the PDF preview: %.1f ms (target under 300 ms)\n", firstMs);

    // Every page at 96 dots per inch.
    TxPDF pdf;
    clock.restart();
    if (pdf.LoadFromFile(file) != 1) {
        std::fprintf(stderr, "cannot open the test document: %s\n", qPrintable(pdf.LastErrorStr()));
        return 1;
    }
    const double openMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    pdf.RenderPage(1, 96);
    const double pageOneMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    double slowest = 0;
    for (int page = 2; page <= pdf.PageCount(); ++page) {
        QElapsedTimer one;
        one.start();
        if (pdf.RenderPage(page, 96).isNull()) {
            std::fprintf(stderr, "page %d cannot be rendered\n", page);
            return 1;
        }
        slowest = std::max(slowest, one.nsecsElapsed() / 1e6);
    }
    const double restMs = clock.nsecsElapsed() / 1e6;
    std::printf("open: %.1f ms, page 1: %.1f ms\n", openMs, pageOneMs);
    std::printf("further pages: %.2f ms per page on average, %.1f ms the slowest (target under 50 ms)\n",
                restMs / std::max(1, pdf.PageCount() - 1), slowest);
    return 0;
}
