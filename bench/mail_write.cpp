// Converts every .eml and .msg file of a folder to EML files and to HTML
// pages through the converter with the EML and HTML mail tasks, as a job
// does: each message opened with its attachment data, its attachments
// sorted, the output written. Prints, per output, the files written, the
// wall and processor time and files per second.
//
//   bench_mail_write [--eml | --html] IN_FOLDER OUT_FOLDER
//
// A corpus: python3 bench/make_mails.py IN_FOLDER 1000
#include "ProgramHeap.h"
#include "ConvMan.h"
#include "FileList.h"
#include "message/FileMailMsg.h"
#include "tasks/MailEMLTask.h"
#include "tasks/MailHTMLTask.h"
#include "tasks/StartUp.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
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

template <class TTask>
class TBenchConverter : public TCustomConverter
{
public:
    TBenchConverter(TCustomProperties *Props, QString Out, QString Ext)
        : TCustomConverter(Props), FOut(std::move(Out)), FExt(std::move(Ext))
    {
    }
    TTaskClass GetTask() override { return MakeTaskClass<TTask>(QStringLiteral("bench")); }
    void GetDestination(int Index, QString &Dest) override
    {
        Dest = FOut + QStringLiteral("/%1.").arg(Index) + FExt;
    }

private:
    QString FOut, FExt;
};

template <class TTask>
void Run(const char *what, MailOptions::TMailConvertType type, const QString &ext, const QStringList &files,
         const QString &out)
{
    TMailProperties props;
    props.SetConvertType(type);
    props.SetDestination(out + u'/');
    props.SetUseFileNameTemplate(false);
    props.SetcmdAttachInfo(true);
    props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
    for (const QString &file : files) {
        const int i = props.List()->Add(file);
        // Opened on first use, inside the timed run.
        props.List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo{TFileMailMsgRequest::Create(file, true), {}});
    }
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu0 = std::clock();
    TBenchConverter<TTask> converter(&props, out, ext);
    converter.Execute();
    const double secs = t.elapsed() / 1000.0;
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const int written = int(QDir(out).entryList({QStringLiteral("*.") + ext}, QDir::Files).size());
    std::printf("%-5s %5lld messages, %5d files  wall %7.2f s  cpu %7.2f s  %8.1f messages/s\n", what,
                static_cast<long long>(files.size()), written, secs, cpu, secs > 0 ? files.size() / secs : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap(); // as the program starts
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
    RegisterModules();
    const QStringList files = Files(args[0]);
    if (eml) {
        const QString out = args[1] + QStringLiteral("/eml");
        QDir().mkpath(out);
        Run<TMailEMLTask>("EML", MailOptions::mctEML, QStringLiteral("eml"), files, out);
    }
    if (html) {
        const QString out = args[1] + QStringLiteral("/html");
        QDir().mkpath(out);
        Run<TMailHTMLTask>("HTML", MailOptions::mctHTML, QStringLiteral("html"), files, out);
    }
    return 0;
}
