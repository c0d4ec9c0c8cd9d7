// Writes every .eml and .msg file of a folder again as an EML file and as
// the HTML page of the message, the way the EML and HTML mail outputs do:
// each message opened with its attachment data, written, the file closed.
// Prints, per output, the files, the wall and processor time and files per
// second.
//
//   bench_mail_write [--eml | --html] IN_FOLDER OUT_FOLDER
//
// A corpus: python3 bench/make_mails.py IN_FOLDER 1000
#include "FileMailMsg.h"
#include "MailAttachRef.h"
#include "MailEMLInfo.h"
#include "MailMsgHTML.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <ctime>

namespace {

QStringList Files(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.eml"), QStringLiteral("*.msg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

bool ShownInline(const std::shared_ptr<IMailMessage> &msg, const std::shared_ptr<IMailAttach> &attach)
{
    static const QRegularExpression src(QStringLiteral("src\\s*=\\s*[\"']?([^\"' >]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto it = src.globalMatch(msg->Body(mbtHTML));
    while (it.hasNext())
        if (IsAttachReferencedBy(it.next().captured(1), *attach))
            return true;
    return false;
}

double Cpu()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

void Run(const char *what, const QStringList &files, const QString &out,
         const std::function<void(const std::shared_ptr<IMailMessage> &, const QString &)> &write)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = Cpu();
    int n = 0, failed = 0;
    for (const QString &file : files) {
        try {
            auto msg = TFileMailMsgRequest::Create(file, true);
            if (!msg->OpenMessage()) {
                ++failed;
                continue;
            }
            write(msg, out + QStringLiteral("/%1").arg(n));
            ++n;
        } catch (const std::exception &e) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
        }
    }
    const double secs = t.elapsed() / 1000.0;
    std::printf("%-5s %5d files (%d failed)  wall %7.2f s  cpu %7.2f s  %8.1f files/s\n", what, n, failed, secs,
                Cpu() - cpu0, secs > 0 ? n / secs : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool eml = true, html = true;
    if (!args.isEmpty() && args.first() == QLatin1String("--eml")) {
        html = false;
        args.removeFirst();
    } else if (!args.isEmpty() && args.first() == QLatin1String("--html")) {
        eml = false;
        args.removeFirst();
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_mail_write [--eml | --html] IN_FOLDER OUT_FOLDER\n");
        return 2;
    }
    InitializeMailModules();
    const QStringList files = Files(args[0]);
    QDir().mkpath(args[1]);
    if (eml)
        Run("EML", files, args[1], [](const std::shared_ptr<IMailMessage> &msg, const QString &dest) {
            QFile f(dest + QStringLiteral(".eml"));
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write");
            TMailInfo(msg, ShownInline).SaveToStream(f);
        });
    if (html) {
        TMailProperties options;
        options.SetConvertType(MailOptions::mctHTML);
        options.SetcmdAttachInfo(true);
        Run("HTML", files, args[1], [&options](const std::shared_ptr<IMailMessage> &msg, const QString &dest) {
            TMailPageParts parts;
            parts.Attaches = msg->Attaches();
            TMailMsgHTML page(msg, parts, options);
            page.Start();
            page.CreateHeader();
            page.CreateBody();
            page.EmbedImages();
            QString text;
            page.Finish(text);
            QFile f(dest + QStringLiteral(".html"));
            if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
                throw std::runtime_error("cannot write");
        });
    }
    return 0;
}
