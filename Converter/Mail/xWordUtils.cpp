#include "xWordUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr int kTimeLimitMs = 120 * 1000;

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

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
        SetError(error, QStringLiteral("Cannot convert to XHTML"));
        return false;
    }
    return OfficeConvertFile(source, dest, ext == QLatin1String("docx"), error);
}

bool OfficeConvertFile(const QString &source, const QString &dest, bool docx, QString *error)
{
    const QString program = FindOfficeProgram();
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("LibreOffice (soffice) is not installed; cannot convert \"%1\"").arg(source));
        return false;
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        SetError(error, QStringLiteral("Cannot create a temporary folder"));
        return false;
    }
    const QString profile = work.path() + QStringLiteral("/profile");
    const QString outDir = work.path() + QStringLiteral("/out");
    QDir().mkpath(outDir);
    // The source goes under a plain name of our own, so the output name is known.
    const QString input = work.path() + QStringLiteral("/input.") + QFileInfo(source).suffix().toLower();
    if (!QFile::copy(source, input)) {
        SetError(error, QStringLiteral("Cannot read \"%1\"").arg(source));
        return false;
    }
    const QString filter = docx ? QStringLiteral("docx:MS Word 2007 XML") : QStringLiteral("doc:MS Word 97");
    const QString outExt = docx ? QStringLiteral("docx") : QStringLiteral("doc");
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"), filter,
                          QStringLiteral("--outdir"), outDir, input});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(30000)) {
        SetError(error, QStringLiteral("Cannot start LibreOffice: %1").arg(process.errorString()));
        return false;
    }
    if (!process.waitForFinished(kTimeLimitMs)) {
        process.kill();
        process.waitForFinished(5000);
        SetError(error, QStringLiteral("LibreOffice did not finish converting \"%1\" in time").arg(source));
        return false;
    }
    const QString produced = outDir + QStringLiteral("/input.") + outExt;
    if (!QFileInfo::exists(produced)) {
        SetError(error, QStringLiteral("LibreOffice could not convert \"%1\": %2")
                            .arg(source, QString::fromLocal8Bit(process.readAll()).trimmed()));
        return false;
    }
    if (QFileInfo::exists(dest))
        QFile::remove(dest);
    if (!QFile::rename(produced, dest) && !QFile::copy(produced, dest)) {
        SetError(error, QStringLiteral("Cannot write \"%1\"").arg(dest));
        return false;
    }
    return QFileInfo::exists(dest);
}
