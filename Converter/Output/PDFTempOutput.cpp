/*
 * Reserves a hidden temporary name beside the destination, lets the caller fill that file, and
 * renames it over the destination on Commit. FTempName links the steps: while it is set, the
 * destructor removes the file, so an output that was not committed leaves nothing behind.
 * MoveFileReplacing takes the same path when a plain rename fails.
 */
#include "PDFTempOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

TPDFTempOutput::TPDFTempOutput(const QString &Destination) : FDestination(Destination)
{
    const QFileInfo info(Destination);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (file.open()) {
        FTempName = file.fileName();
        file.close();
    }
}

TPDFTempOutput::~TPDFTempOutput()
{
    if (!FTempName.isEmpty())
        QFile::remove(FTempName);
}

QByteArray TPDFTempOutput::NativeName() const
{
    return QFile::encodeName(FTempName);
}

bool TPDFTempOutput::Commit()
{
    // An empty file counts as no output, so the old destination stays.
    if (FTempName.isEmpty() || QFileInfo(FTempName).size() <= 0)
        return false;
    // rename() replaces the destination atomically on POSIX systems, which
    // QFile::rename refuses to do.
    if (std::rename(NativeName().constData(), QFile::encodeName(FDestination).constData()) != 0)
        return false;
    FTempName.clear();
    return true;
}

bool MoveFileReplacing(const QString &Source, const QString &Dest)
{
    if (QFileInfo(Source).absoluteFilePath() == QFileInfo(Dest).absoluteFilePath())
        return QFileInfo::exists(Source);
    if (std::rename(QFile::encodeName(Source).constData(), QFile::encodeName(Dest).constData()) == 0)
        return true;
    // Another file system: copy beside the destination, then rename.
    TPDFTempOutput out(Dest);
    if (!out.Valid())
        return false;
    // QFile::copy refuses to write over an existing file, and the constructor has already created
    // this one.
    QFile::remove(out.TempName());
    if (!QFile::copy(Source, out.TempName()) || !out.Commit())
        return false;
    return QFile::remove(Source);
}
