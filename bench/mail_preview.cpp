// Time from a file handed to the mail preview (what the list does once its
// 500 ms focus delay has passed) to the body page's load finished, for 100
// messages of each kind, made here:
//   html   a 50 KB HTML message with three attachments and inline pictures
//   large  a 5 MB message (HTML body and a large attachment)
//   rtf    an Outlook item whose only body is RTF
// Prints the median and the 95th percentile per kind.
//
//   bench_mail_preview [COUNT]
#include "ExtSMMSG.h"
#include "FileMailMsg.h"
#include "GuiStartUp.h"
#include "MailWebView.h"
#include "frEMLInfo.h"

#include <QApplication>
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

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterMailWebSchemes();
    QApplication app(argc, argv);
    RegisterGuiModules();
    InitializeMailModules();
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
    TEMLInfoFrame frame;
    frame.resize(900, 700);
    frame.show();
    QApplication::processEvents();
    for (const TKind &kind : kinds) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.path() + QStringLiteral("/%1-%2.%3").arg(QString::fromLatin1(kind.Ext)).arg(i).arg(QString::fromLatin1(kind.Ext));
            QFile f(path);
            const QByteArray data = kind.Make(i);
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                return 1;
            files << path;
        }
        std::vector<double> ms, opened;
        for (const QString &file : files) {
            const int loads = frame.BodyLoads();
            QElapsedTimer t;
            t.start();
            frame.FileChanged(file);
            opened.push_back(t.nsecsElapsed() / 1e6);
            while (frame.BodyLoads() == loads && t.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%-40s n=%d  median %.1f ms  p95 %.1f ms  (reading and page building: median %.1f ms)\n",
                    kind.Name, count, Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(opened, 0.5));
        std::fflush(stdout);
    }
    return 0;
}
