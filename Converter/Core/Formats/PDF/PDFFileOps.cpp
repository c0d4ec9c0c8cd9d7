#include "PDFFileOps.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <cstdio>

namespace {
QMutex &OperationsLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<IPDFFileOperations> &Installed()
{
    static std::shared_ptr<IPDFFileOperations> operations;
    return operations;
}
} // namespace

void SetPDFFileOperations(std::shared_ptr<IPDFFileOperations> Operations)
{
    QMutexLocker locker(&OperationsLock());
    Installed() = std::move(Operations);
}

std::shared_ptr<IPDFFileOperations> PDFFileOperations()
{
    QMutexLocker locker(&OperationsLock());
    return Installed();
}

bool ReplaceFileWith(const QString &Target, const QString &NewFile)
{
    if (std::rename(QFile::encodeName(NewFile).constData(), QFile::encodeName(Target).constData()) == 0)
        return true;
    QFile in(NewFile);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(Target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        if (bytes.isEmpty() || out.write(bytes) != bytes.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit())
        return false;
    in.close();
    QFile::remove(NewFile);
    return true;
}
