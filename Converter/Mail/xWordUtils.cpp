/*
 * Converts documents by running LibreOffice headless as a child process. WordConvertFile and
 * OfficeConvertFile choose the output filter, OfficeConvertTo wraps a single file as a list of
 * one, and OfficeConvertFiles does the work. A run copies the sources into a temporary folder
 * under numbered names, starts the program once for the whole batch, waits under a time limit and
 * moves the numbered results to their destinations. The profile, the output and the program's own
 * temporary files share that folder, which goes away when the function returns. Failures come back
 * as false entries, with a message in the optional error string.
 */
#include "xWordUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/types.h>
#include <unistd.h>
#endif
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

void SetError(QString *error, const QString &text)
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

// LibreOffice reads these settings from the user folder of its profile at start, so they must be
// on disk before the process runs. A failed or short write returns false and the caller gives up
// rather than run with the settings cut off.
bool WriteProfileSettings(const QString &Profile)
{
    if (!QDir().mkpath(Profile + QStringLiteral("/user")))
        return false;
    QFile file(Profile + QStringLiteral("/user/registrymodifications.xcu"));
    // sizeof counts the terminating zero of the text, which write() does not send, hence the minus
    // one.
    return file.open(QIODevice::WriteOnly) && file.write(kProfileSettings) == qint64(sizeof kProfileSettings - 1);
}

} // namespace

QString FindOfficeProgram()
{
    // Tried in order, so soffice wins when both names are on the path.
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
        SetError(error, QStringLiteral("Cannot convert to XHTML"));
        return false;
    }
    // Any extension but docx gives the binary Word format: a destination called "a.rtf" receives
    // .doc content.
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
    // The batch answers with one entry per source, so the first entry is the whole answer here.
    return OfficeConvertFiles({source}, {dest}, filter, outExt, error, cancel, timeLimitMs).value(0);
}

// Returns one flag per source, in the order of the sources. One bad file does not stop the others,
// and the error text holds only the first failure. It can therefore be set while some entries are
// true: callers should judge each file by its flag.
QList<bool> OfficeConvertFiles(const QStringList &sources, const QStringList &dests, const QString &filter,
                               const QString &outExt, QString *error, const std::atomic_bool *cancel, int timeLimitMs)
{
    QList<bool> done(sources.size(), false);
    // Lists of different lengths cannot be paired, so every entry stays false and no error text is
    // set.
    if (sources.isEmpty() || dests.size() != sources.size())
        return done;
    const QString program = FindOfficeProgram();
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("LibreOffice (soffice) is not installed; cannot convert \"%1\"").arg(sources.first()));
        return done;
    }
    // Declared before the process, so that it is destroyed after it: the folder is removed once
    // the process object is gone.
    QTemporaryDir work;
    if (!work.isValid()) {
        SetError(error, QStringLiteral("Cannot create a temporary folder"));
        return done;
    }
    const QString profile = work.path() + QStringLiteral("/profile");
    const QString outDir = work.path() + QStringLiteral("/out");
    QDir().mkpath(outDir);
    if (!WriteProfileSettings(profile)) {
        SetError(error, QStringLiteral("Cannot prepare the LibreOffice profile"));
        return done;
    }
    // Each source goes under a plain name of our own, so the output names are known.
    QStringList inputs;
    // Maps the inputs that could be copied back to their sources. If source 1 of 0, 1 and 2 cannot
    // be read, this holds 0 and 2, and the results to look for are input0 and input2.
    QList<int> indexes;
    QString firstError;
    for (int i = 0; i < sources.size(); ++i) {
        // The number keeps sources of the same name from different folders apart, and the suffix
        // is kept as a hint to the format: "Report.final.RTF" as the second source becomes
        // "input1.rtf".
        const QString input = work.path() + QStringLiteral("/input%1.").arg(i) + QFileInfo(sources[i]).suffix().toLower();
        if (!QFile::copy(sources[i], input)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("Cannot read \"%1\"").arg(sources[i]);
            continue;
        }
        inputs << input;
        indexes << i;
    }
    if (inputs.isEmpty()) {
        SetError(error, firstError);
        return done;
    }
    QProcess process;
    process.setProgram(program);
    // A profile of its own keeps the run apart from a LibreOffice the user has open; with a shared
    // profile the request could be handed to that instance. The option takes a file URL, not a
    // plain path.
    process.setArguments(QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                                     QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                     QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"), filter,
                                     QStringLiteral("--outdir"), outDir}
                         + inputs);
    // Errors and normal output arrive as one text, which is quoted below when a result is missing.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The office program's own temporary files go into our folder too, so
    // that they go with it, also when the conversion is cancelled.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable only names the folder, so the folder has to be made first.
    QDir().mkpath(work.path() + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("TMPDIR"), work.path() + QStringLiteral("/tmp"));
    process.setProcessEnvironment(environment);
#ifdef Q_OS_UNIX
    // Its own process group: the launcher starts the office program as a
    // child, which a kill of the launcher alone would leave running (and
    // writing its profile into the temporary folder after it was removed).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    // Stays 0 until the process has started. The kills below test for that, because a process id
    // of 0 would signal the caller's own group.
    qint64 group = 0;
    const auto killGroup = [&process, &group] {
#ifdef Q_OS_UNIX
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
#endif
        // Covers platforms without process groups. The wait gives the process up to five seconds
        // to end before its folder is removed.
        process.kill();
        process.waitForFinished(5000);
    };
    process.start();
    if (!process.waitForStarted(30000)) {
        SetError(error, QStringLiteral("Cannot start LibreOffice: %1").arg(process.errorString()));
        return done;
    }
    // setpgid(0, 0) made the child the leader of a group numbered like its own process id, so this
    // id also names the group.
    group = process.processId();
    // Waits in short steps, so that a cancel is heard at once.
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(100)) {
        // waitForFinished also returns false when the process has already ended, so the state
        // tells that case from a step that merely ran out.
        if (process.state() == QProcess::NotRunning)
            break;
        const bool cancelled = cancel && cancel->load();
        // The limit counts from the start of the process and covers the whole batch, not each
        // file. Results already produced are dropped too, since nothing is moved to a destination
        // before the loop ends.
        if (cancelled || clock.elapsed() > timeLimitMs) {
            killGroup();
            // What the office program left behind goes with the folder.
            work.remove();
            SetError(error, cancelled ? QStringLiteral("The conversion of \"%1\" was cancelled").arg(sources.first())
                                      : QStringLiteral("LibreOffice did not finish converting \"%1\" in time").arg(sources.first()));
            return done;
        }
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
#ifdef Q_OS_UNIX
    // Nothing of the group outlives the conversion.
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
#endif
    // Success is judged file by file from what lies in the output folder, not from the exit code.
    // For source 2 and the extension docx the file looked for is out/input2.docx.
    for (int k = 0; k < indexes.size(); ++k) {
        const int i = indexes[k];
        const QString produced = outDir + QStringLiteral("/input%1.").arg(i) + outExt;
        if (!QFileInfo::exists(produced)) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("LibreOffice could not convert \"%1\": %2").arg(sources[i], output);
            continue;
        }
        // QFile's rename and copy both refuse to overwrite, so an old destination has to go first.
        if (QFileInfo::exists(dests[i]))
            QFile::remove(dests[i]);
        if (!QFile::rename(produced, dests[i]) && !QFile::copy(produced, dests[i])) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("Cannot write \"%1\"").arg(dests[i]);
            continue;
        }
        done[i] = QFileInfo::exists(dests[i]);
    }
    if (!firstError.isEmpty())
        SetError(error, firstError);
    return done;
}
