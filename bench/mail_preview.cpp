// Time from a mouse click on a row of the mail list to the preview's body
// page loaded, for COUNT messages of each kind (default 100), each clicked
// once in a list of its folder beside the mail preview, made here:
//   html   a 50 KB HTML message with three attachments and inline pictures
//   large  a 5 MB message (HTML body and a large attachment)
//   rtf    an Outlook item whose only body is RTF
// Prints the median and the 95th percentile per kind, and the part of it
// spent in the click itself (list, reading and page building).
//
//   bench_mail_preview [COUNT]
#include "DataStore.h"
#include "EMLFileStore.h"
#include "ExtSMMSG.h"
#include "FileMailMsg.h"
#include "GuiStartUp.h"
#include "MailWebView.h"
#include "MessageBus.h"
#include "PIDLAPI.h"
#include "Timers.h"
#include "dmProject.h"
#include "frEMLInfo.h"
#include "frListBrowse.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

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
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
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
    TFileViewTree *view = list->View();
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
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The listing previews its first row after the focus delay: let it pass.
        while (settle.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::vector<double> ms, clicked;
        for (int row = view->Model()->rowCount() - 1, n = 0; row >= 0 && n < count; --row, ++n) {
            const QModelIndex index = view->Model()->index(row, view->MainColumn());
            view->scrollTo(index);
            QApplication::processEvents();
            const QPoint at = view->visualRect(index).center();
            const int loads = preview->BodyLoads();
            QElapsedTimer t;
            t.start();
            Click(view->viewport(), at);
            clicked.push_back(t.nsecsElapsed() / 1e6);
            while (preview->BodyLoads() == loads && t.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%-40s n=%zu  median %.1f ms  p95 %.1f ms  (in the click: median %.1f ms)\n", kind.Name, ms.size(),
                    Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(clicked, 0.5));
        std::fflush(stdout);
    }
    delete list;
    FinalizeDataStoreManager();
    Timers.reset();
    MessageBus.reset();
    return 0;
}
