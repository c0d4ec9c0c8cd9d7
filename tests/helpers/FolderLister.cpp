// Lists a folder into the program's file store as the main window lists it,
// waits for every row's details and prints what the rows got and the peak
// memory of the process:
//
//   FolderLister FOLDER
//   rows N details D subjects S1|S2|... peak KB
//
// The file store's memory test runs it on its own, so that the peak is the
// listing's.
#include "list/EMLFileStore.h"
#include "FileEnum.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: FolderLister FOLDER\n");
        return 2;
    }
    auto store = MakeStore<TEMLFileStore>(QStringLiteral("files"));
    store->BeginUpdate();
    {
        TFileEnum listing(store->AsEnumClient());
        listing.EnumFiles(IncludeTrailingSlash(QString::fromLocal8Bit(argv[1])));
        store->EnumComplete();
    }
    store->EndUpdate(true);
    while (store->IsUpdating())
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    TMemData *data = store->Data();
    int details = 0;
    QStringList subjects;
    for (int r = 1; r <= data->RecordCount(); ++r) {
        details += data->Cell(r, store->fieldIsLoaded()->Index()).toBool();
        subjects << data->Cell(r, store->fieldSubject()->Index()).toString();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows %d details %d subjects %s peak %ld\n", data->RecordCount(), details,
                qPrintable(subjects.join(u'|')), usage.ru_maxrss);
    return 0;
}
