#include "tasks/xWordUtils.h"
#include "FileNameBytes.h"
#include "text/MailHtmlScrub.h"
#include "OutputFile.h"
#include "OutputPackage.h"
#include "RunFolders.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/types.h>
#include <unistd.h>
#endif
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QCryptographicHash>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Pictures put inside a page handed to LibreOffice: each and all together.
constexpr qint64 kMaxInlinePicture = 20 * 1024 * 1024;
constexpr qint64 kMaxInlinePictures = 100 * 1024 * 1024;

void SetErrorWordUtils(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The settings a fresh profile starts with: no macro runs, whatever the
// document asks, and linked pictures and other content are not fetched from
// outside the document.
const char kProfileSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"DisableMacrosExecution\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"BlockUntrustedRefererLinks\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

bool WriteProfileSettings(const QString &Profile)
{
    if (!QDir().mkpath(Profile + QStringLiteral("/user")))
        return false;
    QFile file(Profile + QStringLiteral("/user/registrymodifications.xcu"));
    return file.open(QIODevice::WriteOnly) && file.write(kProfileSettings) == qint64(sizeof kProfileSettings - 1);
}

QString OfficeCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Halvenport/Quillmont");
}

// The LibreOffice instance of the program's run. Starting LibreOffice takes
// seconds (much more with a fresh profile), so the first conversion starts
// one instance with its own profile, holding an empty document open so that
// it does not end after a conversion, and every conversion then runs
// LibreOffice's own command line, which hands the request to that instance
// and returns once the output is written. Everything of it lives in one
// folder of the user's cache folder, removed when the program ends (and
// found and removed by the next run when the program died); a shell beside
// it ends the instance when the program is gone.
class TOfficeInstance
{
public:
    static TOfficeInstance &Get()
    {
        static TOfficeInstance instance;
        return instance;
    }
    ~TOfficeInstance() { Stop(); }

    // The profile URL that reaches the running instance (started when none
    // runs), or empty when it cannot be started.
    QString Ensure(const QString &Program)
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (Running())
            return FProfileUrl;
        StopServerLocked();
        // A fresh profile for each start: one left by an instance that
        // ended is not trusted.
        QDir(FFolder + QStringLiteral("/profile")).removeRecursively();
        if (!Prepare())
            return {};
        const QString docLock = FFolder + QStringLiteral("/.~lock.keep.txt#");
        RemoveFilePath(docLock); // left by an instance that was killed
        FPid = StartServer(Program);
        if (FPid <= 0)
            return {};
        // Up once it has opened its document (LibreOffice then holds the
        // document's lock file) and answers its pipe. Before that, a new
        // profile makes it restart once, and a request sent in between
        // would start a second LibreOffice on the same profile.
        for (int waited = 0; waited < 90000; waited += 50) {
            if (!Running())
                break;
            if (PathExists(FPipe) && PathExists(docLock))
                return FProfileUrl;
            QThread::msleep(50);
        }
        StopServerLocked();
        return {};
    }
    // The folder for one conversion's files and the temporary folder of
    // LibreOffice's processes; inside the instance's folder.
    QString Folder()
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FFolder.isEmpty())
            Prepare();
        return FFolder;
    }
    // Ends the instance (a conversion stuck in it, or the program's end)
    // and removes its folder.
    void Stop()
    {
        std::lock_guard<std::mutex> lock(FLock);
        StopLocked();
    }

private:
    bool Running()
    {
        if (FPid <= 0)
            return false;
        int status = 0;
        return waitpid(FPid, &status, WNOHANG) == 0;
    }


    // Creates the run's folder with a fresh profile; folders of runs that
    // are gone are removed first.
    bool Prepare()
    {
        if (!FFolder.isEmpty() && PathExists(FFolder + QStringLiteral("/profile/user")))
            return true;
        const QString root = OfficeCacheRoot();
        FFolder = root + QStringLiteral("/office-%1").arg(getpid());
        RemoveDeadOfficeFolders(FFolder);
        const QString profile = FFolder + QStringLiteral("/profile");
        QDir(profile).removeRecursively();
        if (!WriteProfileSettings(profile) || !QDir().mkpath(FFolder + QStringLiteral("/tmp"))) {
            FFolder.clear();
            return false;
        }
        // Held while the run lives: a later run removes the folder once
        // nobody holds it.
        if (FLockFd < 0)
            FLockFd = LockRunFolder(FFolder);
        QFile keep(FFolder + QStringLiteral("/keep.txt"));
        if (!keep.open(QIODevice::WriteOnly))
            return false;
        FProfileUrl = QUrl::fromLocalFile(profile).toString();
        FPipe = PipeOf(FProfileUrl);
        return true;
    }

    // LibreOffice's pipe for a profile: named by the MD5 of the profile URL
    // (UTF-16), each byte in hexadecimal without padding, in /tmp.
    static QString PipeOf(const QString &ProfileUrl)
    {
        const QByteArray utf16(reinterpret_cast<const char *>(ProfileUrl.utf16()), ProfileUrl.size() * 2);
        QString hex;
        for (const char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
            hex += QString::number(uchar(byte), 16);
        return QStringLiteral("/tmp/OSL_PIPE_%1_SingleOfficeIPC_%2").arg(getuid()).arg(hex);
    }

    pid_t StartServer(const QString &Program)
    {
        RemoveFilePath(FPipe); // left by an instance that was killed
        const QByteArray script = "PATH=\"$PATH:/usr/bin:/bin\"; \"$0\" \"$@\" & s=$!; while kill -0 " + QByteArray::number(getpid())
                                  + " 2>/dev/null && kill -0 $s 2>/dev/null; do sleep 1; done; kill -TERM 0";
        QList<QByteArray> args{"sh", "-c", script, EncodeFileName(Program),
                               ("-env:UserInstallation=" + FProfileUrl).toUtf8(), "--headless", "--invisible",
                               "--norestore", "--nolockcheck", "--nologo", EncodeFileName(FFolder + QStringLiteral("/keep.txt"))};
        std::vector<char *> argv;
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The child's environment is made here: between fork and exec only
        // calls that allocate nothing are safe.
        QList<QByteArray> env{"TMPDIR=" + EncodeFileName(FFolder + QStringLiteral("/tmp"))};
        for (char **e = environ; *e; ++e)
            if (qstrncmp(*e, "TMPDIR=", 7) != 0)
                env << QByteArray(*e);
        std::vector<char *> envp;
        for (QByteArray &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execve("/bin/sh", argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    void StopLocked()
    {
        StopServerLocked();
        if (!FFolder.isEmpty())
            QDir(FFolder).removeRecursively();
        UnlockRunFolder(FLockFd);
        FFolder.clear();
        FProfileUrl.clear();
        FPipe.clear();
    }

    // Ends the instance and removes its pipe; its folder stays.
    void StopServerLocked()
    {
        if (FPid > 0) {
            kill(-FPid, SIGTERM);
            int status = 0;
            bool ended = false;
            for (int waited = 0; waited < 5000 && !ended; waited += 20) {
                ended = waitpid(FPid, &status, WNOHANG) != 0;
                if (!ended)
                    usleep(20000);
            }
            kill(-FPid, SIGKILL);
            if (!ended)
                waitpid(FPid, &status, 0);
            FPid = -1;
        }
        if (!FPipe.isEmpty())
            RemoveFilePath(FPipe);
    }

    std::mutex FLock;
    int FLockFd = -1;
    pid_t FPid = -1;
    QString FFolder;
    QString FProfileUrl;
    QString FPipe;
};

// LibreOffice keeps a web page's pictures as links, which its Word and RTF
// writers drop: the copy it reads has each picture beside the page (inside
// the page's folder, nothing above it) put inside the page as data.
QByteArray WithPicturesInside(const QByteArray &Page, const QString &Source)
{
    const QDir folder(QFileInfo(Source).absolutePath());
    const QString root = folder.canonicalPath();
    static const QRegularExpression img(QStringLiteral(
        "(<img\\b[^>]*?\\bsrc\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(Page); // bytes kept one for one
    QString out;
    qsizetype last = 0;
    qint64 total = 0;
    for (auto it = img.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString ref = m.captured(2) + m.captured(3) + m.captured(4);
        const QUrl url(QString::fromUtf8(ref.toLatin1()).trimmed());
        if (!url.isRelative() || url.path().isEmpty() || url.path().startsWith(u'/'))
            continue;
        const QString file = CanonicalFilePath(folder.absoluteFilePath(url.path()));
        if (file.isEmpty() || !file.startsWith(root + u'/') || !IsFilePath(file))
            continue;
        QFile in(file);
        if (in.size() > kMaxInlinePicture || total + in.size() > kMaxInlinePictures || !in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = in.readAll();
        total += data.size();
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QByteArray format = QImageReader::imageFormat(&buffer);
        if (format.isEmpty())
            continue;
        if (format == "jpg")
            format = "jpeg";
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += m.captured(1) + QStringLiteral("\"data:image/") + QString::fromLatin1(format)
               + QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64()) + u'"';
        last = m.capturedEnd();
    }
    if (last == 0)
        return Page;
    out += QStringView(text).sliced(last);
    return out.toLatin1();
}

// The copy LibreOffice reads, written through the output routine: a copy
// cut short by a full disk is never converted.
bool CopyInput(const QString &Source, const QString &Input, QString &Error)
{
    const QString ext = QFileInfo(Source).suffix().toLower();
    TOutputFile out(Input, TOutputReplace::NewOnly);
    if (ext != QLatin1String("htm") && ext != QLatin1String("html") && ext != QLatin1String("xhtml")
        && ext != QLatin1String("shtml")) {
        if (out.Valid() && out.WriteFileContents(Source) && out.Commit())
            return true;
        Error = out.ErrorString();
        return false;
    }
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly)) {
        Error = in.errorString();
        return false;
    }
    const QByteArray page = OfficeInputPage(in.readAll(), Source, false);
    if (in.error() != QFileDevice::NoError) {
        Error = in.errorString();
        return false;
    }
    if (out.Write(page) && out.Commit())
        return true;
    Error = out.ErrorString();
    return false;
}

} // namespace

int RemoveDeadOfficeFolders(const QString &Keep)
{
    // Folders of a version without locks: their run's number tells
    // whether it lives.
    const auto pidGone = [](const QString &Name) {
        bool number = false;
        const long pid = Name.mid(7).toLong(&number);
        return number && pid > 0 && pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    };
    return RemoveAbandonedRunFolders(OfficeCacheRoot(), QStringLiteral("office-*"), Keep, pidGone);
}

QByteArray OfficeInputPage(const QByteArray &Page, const QString &Source, bool NoRemote)
{
    const QByteArray page = WithPicturesInside(Page, Source);
    if (!NoRemote)
        return page;
    // Markup is ASCII in every 8-bit charset and in UTF-8: the bytes are
    // kept one for one.
    return ScrubRemoteHtml(QString::fromLatin1(page)).toLatin1();
}

QString OfficeRunFolder()
{
    return TOfficeInstance::Get().Folder();
}

void OfficeEndInstance()
{
    TOfficeInstance::Get().Stop();
}

QString FindOfficeProgram()
{
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool WordConvertFile(const QString &source, const QString &dest, QString *error)
{
    const QString ext = QFileInfo(dest).suffix().toLower();
    if (ext == QLatin1String("xhtml")) {
        SetErrorWordUtils(error, QStringLiteral("Cannot convert to XHTML"));
        return false;
    }
    return OfficeConvertFile(source, dest, ext == QLatin1String("docx"), error);
}

bool OfficeConvertFile(const QString &source, const QString &dest, bool docx, QString *error)
{
    return docx ? OfficeConvertTo(source, dest, QStringLiteral("docx:MS Word 2007 XML"), QStringLiteral("docx"), error)
                : OfficeConvertTo(source, dest, QStringLiteral("doc:MS Word 97"), QStringLiteral("doc"), error);
}

bool OfficeConvertTo(const QString &source, const QString &dest, const QString &filter, const QString &outExt,
                     QString *error, const std::atomic_bool *cancel, int timeLimitMs)
{
    return OfficeConvertFiles({source}, {dest}, filter, outExt, error, cancel, timeLimitMs).value(0);
}

QList<bool> OfficeConvertFiles(const QStringList &sources, const QStringList &dests, const QString &filter,
                               const QString &outExt, QString *error, const std::atomic_bool *cancel, int timeLimitMs)
{
    QList<bool> done(sources.size(), false);
    if (sources.isEmpty() || dests.size() != sources.size())
        return done;
    const auto cancelled = [&] {
        if (!cancel || !cancel->load())
            return false;
        SetErrorWordUtils(error, QStringLiteral("The conversion of \"%1\" was cancelled").arg(sources.first()));
        return true;
    };
    if (cancelled())
        return done;
    const QString program = FindOfficeProgram();
    if (program.isEmpty()) {
        SetErrorWordUtils(error, QStringLiteral("LibreOffice (soffice) is not installed; cannot convert \"%1\"").arg(sources.first()));
        return done;
    }
    // Without the run's instance (it cannot start), LibreOffice runs on its
    // own with a fresh profile in the work folder.
    TOfficeInstance &instance = TOfficeInstance::Get();
    QString profileUrl = instance.Ensure(program);
    const bool shared = !profileUrl.isEmpty();
    const QString folder = instance.Folder();
    QTemporaryDir work(folder + QStringLiteral("/work-XXXXXX"));
    if (folder.isEmpty() || !work.isValid()) {
        SetErrorWordUtils(error, QStringLiteral("Cannot create a temporary folder"));
        return done;
    }
    const QString outDir = work.path() + QStringLiteral("/out");
    QDir().mkpath(outDir);
    if (!shared) {
        const QString profile = work.path() + QStringLiteral("/profile");
        if (!WriteProfileSettings(profile)) {
            SetErrorWordUtils(error, QStringLiteral("Cannot prepare the LibreOffice profile"));
            return done;
        }
        profileUrl = QUrl::fromLocalFile(profile).toString();
    }
    // Each source goes under a plain name of our own, so the output names are known.
    QStringList inputs;
    QList<int> indexes;
    QString firstError;
    for (int i = 0; i < sources.size(); ++i) {
        const QString input = work.path() + QStringLiteral("/input%1.").arg(i) + QFileInfo(sources[i]).suffix().toLower();
        QString copyError;
        if (!CopyInput(sources[i], input, copyError)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("Cannot copy \"%1\" for its conversion: %2").arg(sources[i], copyError);
            continue;
        }
        inputs << input;
        indexes << i;
    }
    if (inputs.isEmpty()) {
        SetErrorWordUtils(error, firstError);
        return done;
    }
    QProcess process;
    process.setProgram(program);
    // A group of its own, so that a cancel ends the command and its helpers.
    process.setChildProcessModifier([] { setsid(); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), folder + QStringLiteral("/tmp"));
    process.setProcessEnvironment(environment);
    process.setArguments(QStringList{QStringLiteral("-env:UserInstallation=") + profileUrl,
                                     QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                     QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"), filter,
                                     QStringLiteral("--outdir"), outDir}
                         + inputs);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(30000)) {
        SetErrorWordUtils(error, QStringLiteral("Cannot start LibreOffice: %1").arg(process.errorString()));
        return done;
    }
    // Waits in short steps, so that a cancel is heard at once.
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        const bool stop = cancel && cancel->load();
        if (stop || clock.elapsed() > timeLimitMs) {
            kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
            // A conversion past its time may hold the instance: the next one starts afresh.
            if (!stop && shared)
                instance.Stop();
            SetErrorWordUtils(error, stop ? QStringLiteral("The conversion of \"%1\" was cancelled").arg(sources.first())
                                   : QStringLiteral("LibreOffice did not finish converting \"%1\" in time").arg(sources.first()));
            return done;
        }
    }
    // The run's instance converts a small file within one step of the wait:
    // a cancel that came meanwhile still leaves the destinations alone.
    if (cancelled())
        return done;
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    for (int k = 0; k < indexes.size(); ++k) {
        const int i = indexes[k];
        const QString produced = outDir + QStringLiteral("/input%1.").arg(i) + outExt;
        if (!PathExists(produced)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("LibreOffice could not convert \"%1\": %2").arg(sources[i], output);
            continue;
        }
        // LibreOffice does not tell when its disk filled up: what it wrote
        // counts only when it is whole to its end.
        QString incomplete;
        if (!DocumentFileComplete(produced, outExt, incomplete)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("LibreOffice could not convert \"%1\": %2").arg(sources[i], incomplete);
            continue;
        }
        // The old file stays until the new one is complete in its place.
        QString reason;
        if (!MoveFileReplacing(produced, dests[i], &reason)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("Cannot write \"%1\": %2").arg(dests[i], reason);
            continue;
        }
        done[i] = PathExists(dests[i]);
    }
    if (!firstError.isEmpty())
        SetErrorWordUtils(error, firstError);
    return done;
}
