#include "jobs/ReportFileStoreSource.h"
#include "DataStore.h"
#include "FileEnum.h"
#include "FileFilter.h"
#include "list/FileStore.h"
#include "FilterProp.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "pmReportProp.h"
#include "xFileUtil.h"

#include <cmath>

namespace {

const QString StoreName = QStringLiteral("Report");

// The store as the enumerator's client. Not owning: the store manager owns
// the store, and the enumerator lives only inside Data.
std::shared_ptr<IFileEnumClient> StoreClient(TDataStore *Store)
{
    auto *client = dynamic_cast<IFileEnumClient *>(Store);
    if (!client)
        throw Exception(QStringLiteral("The file store cannot list a folder"));
    return std::shared_ptr<IFileEnumClient>(client, [](IFileEnumClient *) {});
}

// The main window's current filter, when it answers.
std::unique_ptr<TAdvancedFileFilter> RequestFilter()
{
    if (!MessageBus)
        return nullptr;
    const std::unique_ptr<TFilterRequest> request = NewFilterRequest();
    MessageBus->Publish(QStringLiteral("filter.request"), request.get(), false);
    if (!request->Filter)
        return nullptr;
    auto filter = std::make_unique<TAdvancedFileFilter>(QString());
    request->Filter->AssignTo(*filter);
    return filter;
}

} // namespace

TReportFileStoreSource::TReportFileStoreSource(TPMReportProperties *Properties, const QString &Source)
    : TReportSource(Properties, Source)
{
}

TReportFileStoreSource::~TReportFileStoreSource()
{
    if (FStore)
        DataStoreManager().ReleaseStore(FStore);
}

TMemData *TReportFileStoreSource::Data()
{
    // The store manager and the message bus belong to the thread that
    // started the report; the listing and the rows' details are read where
    // Data runs (a worker, in a background report).
    std::unique_ptr<TAdvancedFileFilter> filter;
    OnCallingThread([&] {
        if (!FStore) {
            if (!FileStoreClass)
                throw Exception(QStringLiteral("FileStoreClass not assigned"));
            FStore = DataStoreManager().RequestStore(StoreName, FileStoreClass);
            if (!FStore)
                throw Exception(QStringLiteral("Cannot create the store ") + StoreName);
        }
        FStore->BeginUpdate();
        try {
            FStore->Clear();
            // Only the folder's files are reported.
            if (auto *files = dynamic_cast<TFileStore *>(FStore))
                files->SetAllowFolders(false);
            filter = RequestFilter();
            if (Properties())
                Properties()->InitStore(FStore);
        } catch (...) {
            FStore->EndUpdate(false);
            throw;
        }
    });
    TDataStore *store = FStore;
    try {
        const std::shared_ptr<IFileEnumClient> client = StoreClient(store);
        TFileEnum files(client);
        // The report's rows in the order the list shows the folder at first.
        files.SetFlags(files.GetFlags() | feNameOrder);
        files.SetFilter(filter.get());
        files.EnumFiles(IncludeTrailingSlash(Source()));
    } catch (...) {
        OnCallingThread([store] { store->EndUpdate(false); });
        throw;
    }
    // The rows' details are read below, on this thread: no workers.
    OnCallingThread([store] { store->EndUpdate(false); });

    TMemData *data = store->Data();
    const int count = data->RecordCount();
    for (data->First(); !data->Eof(); data->Next()) {
        bool cancel = false;
        DoProgress(MulDiv(100, data->RecNo(), count), cancel);
        if (cancel)
            return nullptr;
        store->EnsureData();
    }
    data->First();
    return data;
}

void TReportFileStoreSource::DropRows()
{
    // The store has no workers (its update ended without them), and nothing
    // but this report reads the store meanwhile.
    if (FStore) {
        FStore->Data()->Close();
        FStore->Data()->Open();
    }
}

void RegisterReportFileStoreSource()
{
    ReportSourceManager().SetSource(0, [](TPMReportProperties *Properties, const QString &Source) {
        return std::unique_ptr<TReportSource>(std::make_unique<TReportFileStoreSource>(Properties, Source));
    });
}
