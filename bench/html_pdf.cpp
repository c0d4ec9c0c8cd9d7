// Renders generated message pages to PDF through the mail output route, the
// way a mail job with PDF output does: one route task, one renderer and one
// browser engine for every message; the page text comes from the lines
// event, the pictures from the picture event. Each page is about 50 KB of
// HTML (a header table, paragraphs, a table, links) with three pictures.
// Prints the time per message (median, mean, slowest), pages written and
// the peak memory of the process together with the engine's processes.
//
//   bench_html_pdf [N] [OUT_FOLDER]
#include "HTMProp.h"
#include "HtmlRenderEngine.h"
#include "RouteTask.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The seed picks the starting hue and each band of 8 rows adds 8 to it: seed 1 gives 37, 45, 53
// and so on, wrapping at 360. The same arguments give the same picture in each run.
QByteArray Picture(int W, int H, int Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < H; y += 8)
        p.fillRect(0, y, W, 8, QColor::fromHsv((Seed * 37 + y) % 360, 160, 220));
    // The painter lets go of the image before it is encoded, so the PNG holds the finished
    // drawing.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The text depends on N alone, so runs can be compared. The length is tested before a paragraph is
// added, so a page ends somewhat above 48000 characters.
QString Page(int N)
{
    QString html = QStringLiteral("<html><head><meta charset='utf-8'><style>body{font-family:sans-serif;font-size:10pt}"
                                  "table.h td{padding:2px 6px}</style></head><body>"
                                  "<table class='h'><tr><td>From:</td><td>Ann Smith &lt;ann@example.com&gt;</td></tr>"
                                  "<tr><td>To:</td><td>Bob &lt;bob@example.com&gt;</td></tr>"
                                  "<tr><td>Subject:</td><td>Report %1 \u00E4\u00F6\u00FC</td></tr></table><hr>"
                                  "<p><img src='cid:logo%1' width=200 height=60></p>").arg(N);
    int paragraph = 0;
    while (html.size() < 48000) {
        html += QStringLiteral("<p>Paragraph %1 of message %2: the quarterly figures are in the table below; "
                               "see <a href='https://example.com/r/%1'>the report</a> for the details and the "
                               "notes of the meeting. Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>")
                    .arg(++paragraph).arg(N);
        // Paragraph 25 brings chart1, paragraph 50 chart0, then they alternate; with the logo that
        // makes three different pictures, the charts being shown repeatedly.
        if (paragraph % 25 == 0) {
            html += QStringLiteral("<table border=1>");
            for (int r = 0; r < 6; ++r)
                html += QStringLiteral("<tr><td>Row %1</td><td>%2</td><td>%3</td></tr>").arg(r).arg(r * N).arg(r + N);
            html += QStringLiteral("</table><p><img src='cid:chart%1'></p>").arg(paragraph % 2);
        }
    }
    return html + QStringLiteral("</body></html>");
}

// Resident memory in KB of this process and its children (the engine's).
long TreeRssKB()
{
    long total = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : procs) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        // A process may end between the listing and this open, and some folders in /proc are not
        // processes; both are passed over. The "self" link is not counted twice, because its name
        // is not the number compared below.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype pp = text.indexOf("PPid:");
        // The 5 is the length of "PPid:"; a line "PPid:", tab, "1234" yields "1234".
        const QByteArray parent = pp < 0 ? QByteArray() : text.mid(pp + 5, text.indexOf('\n', pp) - pp - 5).trimmed();
        // The engine's zygote spawns the renderers: two levels down.
        bool ours = pid == self || parent == self.toLatin1();
        if (!ours && !parent.isEmpty()) {
            QFile up(QStringLiteral("/proc/") + QString::fromLatin1(parent) + QStringLiteral("/status"));
            if (up.open(QIODevice::ReadOnly)) {
                const QByteArray t = up.readAll();
                const qsizetype q = t.indexOf("PPid:");
                ours = q >= 0 && t.mid(q + 5, t.indexOf('\n', q) - q - 5).trimmed() == self.toLatin1();
            }
        }
        if (!ours)
            continue;
        // The value is in kB, and an ended process not yet reaped has no such line. Pages shared
        // between processes are counted once for each of them, so the sum can exceed the memory
        // really in use.
        const qsizetype at = text.indexOf("VmRSS:");
        if (at >= 0)
            total += text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLong();
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    // These variables are set before QApplication exists, since it picks its platform plugin while
    // being constructed. A value from the caller's environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // As the program does: the engine refuses its sandbox to the root user.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterHtmlRenderScheme();
    QApplication app(argc, argv);
    // At least one message is converted, even for 0 or text that is no number, so the median and
    // mean below never meet an empty list.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    QTemporaryDir temp;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(out);

    // The pictures are encoded before any clock starts, so making them is not part of the measured
    // times. Keys carry the "cid:" prefix just as the src attributes do.
    QHash<QString, QByteArray> pictures;
    for (int i = 0; i < count; ++i)
        pictures.insert(QStringLiteral("cid:logo%1").arg(i), Picture(200, 60, i));
    pictures.insert(QStringLiteral("cid:chart0"), Picture(480, 240, 1));
    pictures.insert(QStringLiteral("cid:chart1"), Picture(480, 240, 2));

    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    props.SetDisableINet(true);
    TMailHCLTask route(&props);
    // The path serves only as a name: "/virtual/m7.eml" has the base name "m7", which without its
    // first letter gives Page(7).
    route.SetOnGetStrings([](const QString &Name, QStringList &Lines) {
        Lines = {Page(QFileInfo(Name).baseName().mid(1).toInt())};
        return true;
    });
    route.SetOnGetImage([&](QObject *, const QString &Src, QByteArray &Data) {
        Data = pictures.value(Src);
        return !Data.isEmpty();
    });

    // The timer fires only when this thread's event loop turns, so the loop below also samples
    // once after each conversion.
    long peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, TreeRssKB()); });
    sampler.start(50);

    QList<double> times;
    double first = 0;
    int pages = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        const QString dest = out + QStringLiteral("/m%1.pdf").arg(i);
        QElapsedTimer t;
        t.start();
        route.Convert(QStringLiteral("/virtual/m%1.eml").arg(i), dest, nullptr);
        times << t.nsecsElapsed() / 1e6;
        // Kept apart now, because sorting the times later loses their order.
        if (i == 0)
            first = times.last();
        pages += qobject_cast<ThclHTMTask *>(route.GetTask(QString()))->PageCount();
        peak = std::max(peak, TreeRssKB());
    }
    // This also covers the page counting and memory sampling between conversions, so it is more
    // than the sum of the single times.
    const double wall = total.elapsed();
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("messages %d, pages %d, page HTML %lld bytes\n", count, pages, qlonglong(Page(1).toUtf8().size()));
    // For an even count this takes the upper of the two middle values: of 100 times, index 50. The
    // first message stays in all three figures.
    std::printf("per message: median %.0f ms, mean %.0f ms, slowest %.0f ms (first %.0f ms incl. engine start)\n",
                times[times.size() / 2], sum / times.size(), times.last(), first);
    std::printf("total %.1f s; peak memory with the engine's processes %.0f MB\n", wall / 1000, peak / 1024.0);
    return 0;
}
