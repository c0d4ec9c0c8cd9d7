/*
 * Keeps the one combine routine of the process and passes each CombinePDFFiles call on to it; the
 * two Init functions fill the parameters of such a call. The routine is shared between threads, so
 * it is read and replaced only under RoutineLock. It has to be installed before the first combine.
 */
#include "PDFCombineParams.h"

#include "cmProp.h"

#include <QMutex>

namespace {

QMutex &RoutineLock()
{
    static QMutex lock;
    return lock;
}

// Built on first use, so installing works even during static initialisation. Callers must hold
// RoutineLock.
TCombinePDFFilesRoutine &InstalledRoutine()
{
    static TCombinePDFFilesRoutine routine;
    return routine;
}

} // namespace

TPDFCombineInstuctions::TPDFCombineInstuctions()
    : FBookmarks(std::make_unique<TPDFBookmarkProperties>()), FContent(std::make_unique<TPDFContentProperties>())
{
}

TPDFCombineInstuctions::~TPDFCombineInstuctions() = default;

void InitPDFCombineDefaults(TPDFCombineParams &Params)
{
    // Unlike InitPDFCombineParams, this resets every field, ReportToGUI included.
    Params = TPDFCombineParams();
    Params.FileBookmarks = TPDFBookmarkProperties::fbtPDFBookmarks | TPDFBookmarkProperties::fbtNoFileName;
}

void InitPDFCombineParams(TPDFCombineParams &Params, bool Append, const std::optional<QStringList> &FileList,
                          TPDFBookmarkProperties::TFileBookmarks FileBookmarks,
                          const std::optional<QStringList> &DisplayNames)
{
    Params.Append = Append;
    Params.FileList = FileList;
    Params.FileBookmarks = FileBookmarks;
    Params.DisplayNames = DisplayNames;
    Params.OnFileError = nullptr;
    Params.OnReport = nullptr;
    Params.OnBeforeSave = nullptr;
}

void SetCombinePDFFilesRoutine(TCombinePDFFilesRoutine Routine)
{
    QMutexLocker locker(&RoutineLock());
    InstalledRoutine() = std::move(Routine);
}

TConvertResult CombinePDFFiles(TCustomTask &Task, const QString &Destination, const TPDFCombineParams &Params)
{
    // A copy is called after the lock is released: a long merge blocks no other thread, and the
    // routine may itself call CombinePDFFiles without deadlocking on the non-recursive mutex.
    TCombinePDFFilesRoutine routine;
    {
        QMutexLocker locker(&RoutineLock());
        routine = InstalledRoutine();
    }
    if (!routine) {
        Task.Properties()->AddLog(liError, Destination,
                                  ConvTranslate("Cannot combine the files: there is no combine routine for ")
                                      + QStringLiteral("PDF"));
        return crSkip;
    }
    return routine(Task, Destination, Params);
}
