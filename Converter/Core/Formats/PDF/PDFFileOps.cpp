/*
 * Keeps one process-wide PDF implementation behind a mutex. The getter returns a shared_ptr copy,
 * so a caller in the middle of an operation keeps its object alive even when another
 * implementation is installed meanwhile.
 */
#include "PDFFileOps.h"
#include "OutputFile.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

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
    return MoveFileReplacing(NewFile, Target);
}
