// Time from a mouse click on a row of the mail list to the preview's body
// page loaded, for COUNT messages of each kind (default 100), each clicked
// once in a list of its folder beside the mail preview, made here:
//   html   a 50 KB HTML message with three attachments and inline pictures
//   large  a 5 MB message (HTML body and a large attachment)
//   rtf    an Outlook item whose only body is RTF
// Prints the median and the 95th percentile per kind, the part of it spent
// in the click itself (list, reading and page building), and when the body
// page was first painted with content (the engine's own first-contentful-
// paint time, which comes before the load ends: the pictures may still be
// on their way).
// With --trace N the first N clicks of each kind print the engine's steps
// (load started, progress, load finished, first frame drawn, for the body
// and the header page) in ms after the click.
//
//   bench_mail_preview [--trace N] [COUNT]
#include "ProgramHeap.h"
#include "DataStore.h"
#include "list/EMLFileStore.h"
#include "outlook/ExtSMMSG.h"
#include "message/FileMailMsg.h"
#include "main/GuiStartUp.h"
#include "preview/MailWebView.h"
#include "MessageBus.h"
#include "PIDLAPI.h"
#include "Timers.h"
#include "dmProject.h"
#include "preview/frEMLInfo.h"
#include "list/frListBrowse.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QWebEngineView>
#include <QDateTime>
#include <QDir>
#include <QWebEngineScript>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

QByteArray Picture()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

QByteArray HtmlMessage(int I, int BodyBytes, int AttachBytes)
{
    QByteArray html = "<html><body><h2>Message " + QByteArray::number(I) + "</h2>";
    for (int k = 0; k < 3; ++k)
        html += "<img src=\"cid:p" + QByteArray::number(k) + "@bench\">";
    while (html.size() < BodyBytes)
        html += "<p>Lorem ipsum <b>dolor</b> sit amet, <i>consectetur</i> adipiscing elit, sed do eiusmod tempor.</p>\r\n";
    html += "</body></html>";
    QByteArray mail = "From: \"Bench Sender\" <bench@example.org>\r\nTo: reader@example.com\r\nSubject: Bench "
                      + QByteArray::number(I) + "\r\nDate: Tue, 3 Mar 2026 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n--OUT\r\n"
                      "Content-Type: multipart/related; boundary=\"REL\"\r\n\r\n--REL\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
    for (int k = 0; k < 3; ++k)
        mail += "--REL\r\nContent-Type: image/png\r\nContent-ID: <p" + QByteArray::number(k)
                + "@bench>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Picture().toBase64() + "\r\n";
    mail += "--REL--\r\n";
    for (int k = 0; k < 3; ++k) {
        QByteArray data(AttachBytes, char('a' + k));
        mail += "--OUT\r\nContent-Type: application/octet-stream; name=\"file" + QByteArray::number(k)
                + ".bin\"\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray b64 = data.toBase64();
        for (int p = 0; p < b64.size(); p += 76)
            mail += b64.mid(p, 76) + "\r\n";
    }
    return mail + "--OUT--\r\n";
}

QByteArray RtfMessage(int I)
{
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("RTF %1").arg(I));
    msg.SetString(0x0C1A001F, QStringLiteral("Rita Rich"));
    msg.SetString(0x0C1F001F, QStringLiteral("rita@example.org"));
    QByteArray body;
    for (int k = 0; k < 200; ++k)
        body += "Line {\\b " + QByteArray::number(k) + "} of the rich text body\\par\r\n";
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n" + body + "}";
    QByteArray stored(16, '\0');
    qToLittleEndian<quint32>(quint32(rtf.size() + 12), stored.data());
    qToLittleEndian<quint32>(quint32(rtf.size()), stored.data() + 4);
    qToLittleEndian<quint32>(0x414C454D, stored.data() + 8);
    msg.Set(0x10090102, stored + rtf);
    return WriteMsgFile(msg, {});
}

double Percentile(std::vector<double> V, double P)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[std::min(V.size() - 1, size_t(P * double(V.size() - 1) + 0.5))];
}

// Runs a function when the signal it is connected to comes.
class TFrameRelay : public QObject
{
    Q_OBJECT
public:
    TFrameRelay(QObject *Parent, std::function<void()> Do) : QObject(Parent), FDo(std::move(Do)) {}
public slots:
    void Fire() { FDo(); }

private:
    std::function<void()> FDo;
};

// Runs a function on each resize of the widget it watches.
class TResizeWatch : public QObject
{
public:
    TResizeWatch(QObject *Parent, std::function<void(QSize)> Do) : QObject(Parent), FDo(std::move(Do)) {}
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Resize)
            FDo(static_cast<QResizeEvent *>(Event)->size());
        return false;
    }

private:
    std::function<void(QSize)> FDo;
};

// The engine's steps of one click, in ms after it.
struct TTrace
{
    bool On = false;
    bool Verbose = false;
    QElapsedTimer Clock;
    std::vector<std::pair<double, QString>> Steps;
    void Add(const QString &What)
    {
        if (On)
            Steps.emplace_back(Clock.nsecsElapsed() / 1e6, What);
    }
};

// Follows a view's loading and the frames its drawing widget shows (the
// widget is made again when the engine gives the page a new renderer).
void Follow(TTrace &Trace, const char *Name, QWebEngineView *View)
{
    const QString name = QString::fromLatin1(Name);
    QObject::connect(View, &QWebEngineView::loadStarted, [&Trace, name] { Trace.Add(name + QStringLiteral(" load started")); });
    QObject::connect(View, &QWebEngineView::loadProgress,
                     [&Trace, name](int P) { Trace.Add(name + QStringLiteral(" progress %1").arg(P)); });
    QObject::connect(View, &QWebEngineView::loadFinished, [&Trace, name, View](bool Ok) {
        Trace.Add(name + QStringLiteral(" load finished %1 (renderer pid %2)").arg(Ok).arg(View->page()->renderProcessPid()));
    });
    auto hook = std::make_shared<QPointer<QObject>>();
    auto watch = [&Trace, name, View, hook] {
        QObject *proxy = View->focusProxy();
        if (!proxy || *hook == proxy)
            return;
        if (*hook)
            Trace.Add(name + QStringLiteral(" drawing widget made again"));
        else if (Trace.Verbose)
            std::printf("%s view draws with %s\n", qPrintable(name), proxy->metaObject()->className());
        *hook = proxy;
        QObject::connect(proxy, SIGNAL(frameSwapped()), new TFrameRelay(proxy, [&Trace, name] { Trace.Add(name + QStringLiteral(" frame")); }), SLOT(Fire()));
    };
    watch();
    View->installEventFilter(new TResizeWatch(View, [&Trace, name](QSize Size) {
        Trace.Add(name + QStringLiteral(" resized to %1 x %2").arg(Size.width()).arg(Size.height()));
    }));
    QObject::connect(View, &QWebEngineView::loadStarted, watch);
    QObject::connect(View, &QWebEngineView::loadFinished, watch);
}

// The page's own account of its last load (navigation, resource and paint
// timing), placed on the click's time line.
void Timing(TTrace &Trace, const char *Name, QWebEnginePage *Page, qint64 ClickedAt)
{
    bool done = false;
    Page->runJavaScript(
        QStringLiteral("(function(){var o=[];var t=performance.timeOrigin;"
                       "var n=performance.getEntriesByType('navigation')[0];"
                       "if(n)['requestStart','responseStart','responseEnd','domInteractive','domContentLoadedEventEnd',"
                       "'loadEventStart','loadEventEnd'].forEach(function(k){o.push([t+n[k],k]);});"
                       "performance.getEntriesByType('paint').forEach(function(p){o.push([t+p.startTime,p.name]);});"
                       "performance.getEntriesByType('resource').forEach(function(r){o.push([t+r.startTime,'resource start '+r.name.slice(-24)]);"
                       "o.push([t+r.responseEnd,'resource end '+r.name.slice(-24)]);});"
                       "o.push([t,'navigation start']);return o;})()"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant &Result) {
            const bool was = Trace.On;
            Trace.On = true;
            for (const QVariant &entry : Result.toList()) {
                const QVariantList pair = entry.toList();
                if (pair.size() == 2)
                    Trace.Steps.emplace_back(pair[0].toDouble() - double(ClickedAt),
                                             QString::fromLatin1(Name) + QStringLiteral(" engine: ") + pair[1].toString());
            }
            Trace.On = was;
            done = true;
        });
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// CPU time (ms) of this process and of each of its descendants (the
// engine's processes) by command line, from /proc.
std::map<QString, double> CpuByProcess()
{
    std::map<int, std::pair<int, double>> procs; // pid -> (parent, cpu ms)
    std::map<int, QString> names;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            continue;
        procs[pid] = {f[1].toInt(), (f[11].toDouble() + f[12].toDouble()) * tick};
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly)) {
            const QByteArray line = cmd.readAll();
            const int type = line.indexOf("--type=");
            names[pid] = type < 0 ? QStringLiteral("ours") : QString::fromLatin1(line.mid(type + 7, line.indexOf('\0', type) - type - 7));
        }
    }
    std::map<QString, double> cpu;
    const int self = int(getpid());
    for (const auto &[pid, info] : procs) {
        int p = pid;
        while (p > 1 && p != self)
            p = procs.count(p) ? procs[p].first : 0;
        if (p == self)
            cpu[names[pid] + (pid == self ? QString() : QStringLiteral(" %1").arg(pid))] += info.second;
    }
    return cpu;
}

// When the page's current document first painted content, in ms after
// ClickedAt (epoch ms); negative when the engine does not say.
double FirstPaint(QWebEnginePage *Page, qint64 ClickedAt)
{
    double at = -1;
    bool done = false;
    Page->runJavaScript(
        QStringLiteral("(function(){var p=performance.getEntriesByName('first-contentful-paint')[0];"
                       "return p?performance.timeOrigin+p.startTime:-1;})()"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant &Result) {
            const double t = Result.toDouble();
            at = t > 0 ? t - double(ClickedAt) : -1;
            done = true;
        });
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return at;
}

} // namespace

// A left click in the list's viewport, as the window system delivers it.
void Click(QWidget *Viewport, QPoint At)
{
    const QPointF local(At);
    const QPointF global(Viewport->mapToGlobal(At));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport, &release);
}

int main(int argc, char **argv)
{
    SetProgramHeap(); // as the program starts
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterMailWebSchemes();
    QApplication app(argc, argv);
    RegisterGuiModules();
    InitializeMailModules();
    // The bus and the timers of the program, as the frames use them.
    auto bus = std::make_shared<TMessageBus>();
    auto timers = std::make_shared<TTimers>();
    MessageBus = bus;
    Timers = timers;
    FileStoreClass = DataStoreClassOf<TEMLFileStore>();
    int count = 100;
    int traced = 0;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--trace") == 0 && a + 1 < argc)
            traced = std::max(0, std::atoi(argv[++a]));
        else
            count = std::max(1, std::atoi(argv[a]));
    }
    QTemporaryDir dir;
    struct TKind
    {
        const char *Name;
        std::function<QByteArray(int)> Make;
        const char *Ext;
    };
    const TKind kinds[] = {
        {"html (50 KB, 3 attachments, pictures)", [](int i) { return HtmlMessage(i, 50000, 4000); }, "eml"},
        {"large (5 MB)", [](int i) { return HtmlMessage(i, 200000, 1600000); }, "eml"},
        {"rtf (MSG, RTF body only)", [](int i) { return RtfMessage(i); }, "msg"},
    };
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *list = new TListBrowseFrame(&window);
    list->Init(nullptr);
    auto *preview = new TEMLInfoFrame(&window);
    layout->addWidget(list, 2);
    layout->addWidget(preview, 3);
    list->SetOnFileChange([preview](QObject *, const QString &FileName) { preview->FileChanged(FileName); });
    window.resize(1400, 700);
    window.show();
    list->ActiveChanged(true);
    QApplication::processEvents();
    // Wakes the waits below (which sleep until an event comes) to look at
    // their clocks.
    QTimer tick;
    tick.start(50);
    TFileViewTree *view = list->View();
    TTrace trace;
    trace.Verbose = traced > 0;
    Follow(trace, "body", preview->BodyView());
    Follow(trace, "header", preview->HeaderView());
    int folderNo = 0;
    for (const TKind &kind : kinds) {
        const QString folder = dir.path() + QStringLiteral("/%1").arg(folderNo++);
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QString path = folder + QStringLiteral("/%1-%2.%3").arg(QString::fromLatin1(kind.Ext)).arg(i, 4, 10, QLatin1Char('0')).arg(QString::fromLatin1(kind.Ext));
            QFile f(path);
            const QByteArray data = kind.Make(i);
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                return 1;
        }
        list->FolderChanged(PathToPIDL(folder));
        QElapsedTimer settle;
        settle.start();
        while (!list->UpdateFinished() && settle.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The listing previews its first row after the focus delay: let it pass.
        while (settle.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        std::vector<double> ms, clicked, painted;
        const std::map<QString, double> cpuBefore = CpuByProcess();
        for (int row = view->Model()->rowCount() - 1, n = 0; row >= 0 && n < count; --row, ++n) {
            const QModelIndex index = view->Model()->index(row, view->MainColumn());
            view->scrollTo(index);
            QApplication::processEvents();
            const QPoint at = view->visualRect(index).center();
            const int loads = preview->BodyLoads();
            QElapsedTimer t;
            trace.Steps.clear();
            trace.On = n < traced;
            trace.Clock.start();
            const qint64 clickedAt = QDateTime::currentMSecsSinceEpoch();
            t.start();
            Click(view->viewport(), at);
            clicked.push_back(t.nsecsElapsed() / 1e6);
            trace.Add(QStringLiteral("click handled"));
            // Waits as the program's event loop does, without taking a core
            // from the engine's processes.
            while (preview->BodyLoads() == loads && t.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            ms.push_back(t.nsecsElapsed() / 1e6);
            // A page that painted before the load ended says so at once;
            // one that did not paints now, with its pictures.
            QElapsedTimer settlePaint;
            settlePaint.start();
            double paint = FirstPaint(preview->BodyView()->page(), clickedAt);
            while (paint < 0 && settlePaint.elapsed() < 2000) {
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                paint = FirstPaint(preview->BodyView()->page(), clickedAt);
            }
            if (paint >= 0)
                painted.push_back(paint);
            if (trace.On) {
                // What the engine does after the end measured: the header's
                // height and the frames drawn.
                QElapsedTimer after;
                after.start();
                while (after.elapsed() < 1000)
                    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                for (QWebEngineView *v : {static_cast<QWebEngineView *>(preview->BodyView()),
                                          static_cast<QWebEngineView *>(preview->HeaderView())})
                    Timing(trace, v == preview->BodyView() ? "body" : "header", v->page(), clickedAt);
                std::printf("click %d at %lld:\n", n, clickedAt);
                std::stable_sort(trace.Steps.begin(), trace.Steps.end(),
                                 [](const auto &A, const auto &B) { return A.first < B.first; });
                for (const auto &[at, what] : trace.Steps)
                    std::printf("  %8.1f  %s\n", at, qPrintable(what));
                trace.On = false;
            }
        }
        std::printf("%-40s n=%zu  median %.1f ms  p95 %.1f ms  (in the click: median %.1f ms; first paint: median %.1f ms, "
                    "p95 %.1f ms, n=%zu)\n",
                    kind.Name, ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(clicked, 0.5),
                    Percentile(painted, 0.5), Percentile(painted, 0.95), painted.size());
        if (traced > 0) {
            // CPU per click of each process (ours, the renderers, the GPU
            // process, the engine's utility processes).
            for (const auto &[name, ms] : CpuByProcess()) {
                const auto before = cpuBefore.find(name);
                const double used = ms - (before == cpuBefore.end() ? 0 : before->second);
                if (used > 0)
                    std::printf("  CPU per click %-28s %.1f ms\n", qPrintable(name), used / double(count));
            }
        }
        std::fflush(stdout);
    }
    delete list;
    FinalizeDataStoreManager();
    Timers.reset();
    MessageBus.reset();
    return 0;
}

#include "mail_preview.moc"
