// Office previews as the user meets them: ten documents (four DOCX, three
// XLSX, three PPTX) that LibreOffice itself wrote from text, CSV and a
// presentation made here are shown one after another in the preview host
// (offscreen); for each, the time from handing it over to its pages shown.
// The first is the run's first office preview (LibreOffice's instance starts
// then), the others reuse it; then all ten again (found by their content).
// With --fresh N, N of them are also converted the way each conversion
// used to run: LibreOffice started on its own with a fresh profile,
// alternately with a conversion through the run's instance.
//
//   bench_office_preview [--fresh N]
#include "ProgramHeap.h"
#include "BenchTools.h"
#include "main/GuiStartUp.h"
#include "preview/HostPreviewHandler.h"
#include "tasks/xWordUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchTools::Median;

bool Write(const QString &Path, const QByteArray &Data)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
}

QByteArray Text(int I)
{
    QByteArray text = "Quarterly letter " + QByteArray::number(I) + "\n\n";
    for (int p = 0; p < 20 + 15 * I; ++p)
        text += "Paragraph " + QByteArray::number(p) + ": the figures of this quarter were checked against the "
                "ledger, and the differences are explained in the notes that follow.\n";
    return text;
}

QByteArray Csv(int I)
{
    QByteArray csv = "Item,Region,Units,Price,Total\n";
    for (int r = 0; r < 50 + 100 * I; ++r)
        csv += "Item " + QByteArray::number(r) + ",Region " + QByteArray::number(r % 7) + "," + QByteArray::number(r * 3 % 97)
               + "," + QByteArray::number(1.5 + r % 13) + "," + QByteArray::number((r * 3 % 97) * (1.5 + r % 13)) + "\n";
    return csv;
}

// A presentation in LibreOffice's flat XML format, Slides pages with a title each.
QByteArray Presentation(int I)
{
    QByteArray pages;
    for (int p = 0; p < 3 + 2 * I; ++p)
        pages += "<draw:page draw:name=\"page" + QByteArray::number(p + 1)
                 + "\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box>"
                   "<text:p>Slide " + QByteArray::number(p + 1) + " of deck " + QByteArray::number(I)
                 + "</text:p></draw:text-box></draw:frame></draw:page>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
           "<office:body><office:presentation>" + pages + "</office:presentation></office:body></office:document>";
}

// The way each conversion ran before: LibreOffice on its own, with a fresh
// profile of its own.
double FreshConversion(const QString &Source, const QString &OutDir)
{
    QTemporaryDir profile;
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(FindOfficeProgram(), {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                                  QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                  QStringLiteral("pdf"), QStringLiteral("--outdir"), OutDir, Source});
    p.waitForFinished(300000);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap(); // as the program starts
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    RegisterGuiModules();
    const int fresh = argc > 2 && QByteArray(argv[1]) == "--fresh" ? std::atoi(argv[2]) : 0;
    if (FindOfficeProgram().isEmpty()) {
        std::fprintf(stderr, "LibreOffice (soffice) is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    // LibreOffice writes the documents (through the run's instance, which
    // is then ended, so that the first preview below starts afresh).
    QStringList sources, documents;
    const struct
    {
        const char *Ext, *Filter, *Out;
        int Count;
    } kinds[] = {{"txt", "docx:MS Word 2007 XML", "docx", 4}, {"csv", "xlsx:Calc MS Excel 2007 XML", "xlsx", 3},
                 {"fodp", "pptx:Impress MS PowerPoint 2007 XML", "pptx", 3}};
    QElapsedTimer made;
    made.start();
    for (const auto &kind : kinds) {
        for (int i = 0; i < kind.Count; ++i) {
            const QString base = dir.path() + QStringLiteral("/%1-%2").arg(QLatin1String(kind.Out)).arg(i);
            const QString source = base + u'.' + QLatin1String(kind.Ext);
            const QByteArray data = QByteArray(kind.Ext) == "txt" ? Text(i) : QByteArray(kind.Ext) == "csv" ? Csv(i) : Presentation(i);
            const QString document = base + u'.' + QLatin1String(kind.Out);
            QString error;
            if (!Write(source, data)
                || !OfficeConvertTo(source, document, QString::fromLatin1(kind.Filter), QLatin1String(kind.Out), &error)) {
                std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(document), qPrintable(error));
                return 1;
            }
            documents << document;
        }
    }
    OfficeEndInstance();
    std::printf("10 documents written by LibreOffice in %.1f s\n", made.elapsed() / 1000.0);

    THostPreviewHandler host;
    host.resize(700, 800);
    host.show();
    auto show = [&](const QString &File) {
        QElapsedTimer t;
        t.start();
        if (!host.Load(File))
            return -1.0;
        while (host.Converting() && t.elapsed() < 300000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return host.PDFView() ? t.nsecsElapsed() / 1e6 : -1.0;
    };
    std::vector<double> later, again;
    double first = 0;
    for (int i = 0; i < documents.size(); ++i) {
        const double ms = show(documents[i]);
        if (ms < 0) {
            std::fprintf(stderr, "no preview of %s: %s\n", qPrintable(documents[i]), qPrintable(host.Message()));
            return 1;
        }
        std::printf("  %-10s %7.0f ms\n", qPrintable(QFileInfo(documents[i]).fileName()), ms);
        if (i == 0)
            first = ms;
        else
            later.push_back(ms);
    }
    for (const QString &document : documents)
        again.push_back(show(document));
    std::printf("first office preview of the run  %6.0f ms\n", first);
    std::printf("each later one                   median %6.0f ms, slowest %6.0f ms (%zu)\n", Median(later),
                *std::max_element(later.begin(), later.end()), later.size());
    std::printf("the same ten again (by content)  median %6.1f ms\n", Median(again));
    std::fflush(stdout);

    if (fresh > 0) {
        std::vector<double> own, shared;
        const QString out = dir.path() + QStringLiteral("/fresh");
        QDir().mkpath(out);
        for (int i = 0; i < fresh; ++i) {
            const QString document = documents[(i * 3 + 1) % documents.size()];
            own.push_back(FreshConversion(document, out));
            QElapsedTimer t;
            t.start();
            OfficeConvertTo(document, out + QStringLiteral("/shared.pdf"), QStringLiteral("pdf"), QStringLiteral("pdf"));
            shared.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("paired, %d conversions: fresh profile each time median %.0f ms, the run's instance median %.0f ms "
                    "(ratio %.2f)\n", fresh, Median(own), Median(shared), Median(own) / std::max(1.0, Median(shared)));
    }
    const QString folder = OfficeRunFolder();
    OfficeEndInstance();
    std::printf("run folder removed at the end: %s\n", QFileInfo::exists(folder) ? "no" : "yes");
    return 0;
}
