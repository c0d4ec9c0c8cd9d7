#include "list/frFileBrowse.h"

#include "FileNameBytes.h"
#include "ParallelRanges.h"
#include "framework/Analytics.h"
#include "FileEnum.h"
#include "FileFilter.h"
#include "framework/GuiClock.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

// One more reference to a store for the length of a scope, so that the
// store outlives a listing even when its frame goes during the listing.
class TStoreHold
{
public:
    explicit TStoreHold(TDataStore *Store) : FStore(Store)
    {
        DataStoreManager().RequestStore(Store->Name(), TDataStoreClass());
    }
    ~TStoreHold() { DataStoreManager().ReleaseStore(FStore); }
    TStoreHold(const TStoreHold &) = delete;
    TStoreHold &operator=(const TStoreHold &) = delete;

private:
    TDataStore *FStore;
};

// Ends the store's update when the scope ends, also by an exception or an
// early return: the rows found so far go to the workers.
class TStoreUpdate
{
public:
    explicit TStoreUpdate(TDataStore *Store) : FStore(Store) { FStore->BeginUpdate(); }
    ~TStoreUpdate()
    {
        try {
            FStore->EndUpdate(true);
        } catch (const std::exception &e) {
            qWarning("%s", e.what());
        }
    }
    TStoreUpdate(const TStoreUpdate &) = delete;
    TStoreUpdate &operator=(const TStoreUpdate &) = delete;

private:
    TDataStore *FStore;
};

} // namespace

// ---------------------------------------------------------------------------

QStringList TFileDropTarget::DroppedItems(const QMimeData *Data)
{
    QStringList items;
    if (!Data || !Data->hasUrls())
        return items;
    // The bytes of the names, also of those that are no UTF-8.
    items = LocalFilesOfMimeData(Data);
    if (items.isEmpty())
        return items;
    items.prepend(items.first().left(qMax<qsizetype>(1, items.first().lastIndexOf(u'/'))));
    return items;
}

bool TFileDropTarget::Accepts(const QMimeData *Data) const
{
    return !DroppedItems(Data).isEmpty();
}

bool TFileDropTarget::Drop(const QMimeData *Data, Qt::DropAction Action, Qt::KeyboardModifiers Keys)
{
    const QStringList items = DroppedItems(Data);
    if (items.isEmpty() || !FOnDrop)
        return false;
    FOnDrop(items, Action, Keys);
    return true;
}

// ---------------------------------------------------------------------------

TFileBrowseFrame::TFileBrowseFrame(QWidget *Parent) : TBrowseFrame(Parent)
{
    if (!FileStoreClass)
        throw Exception(QStringLiteral("FileStoreClass not assigned"));
    TDataStore *store = DataStoreManager().RequestStore(QStringLiteral("files"), FileStoreClass);
    FStore = dynamic_cast<TFileStore *>(store);
    if (!FStore) {
        DataStoreManager().ReleaseStore(store);
        throw Exception(QStringLiteral("The store \"files\" is no file store"));
    }
    FFilter = std::make_unique<TAdvancedFileFilter>(QString());
    FDropTarget = new TFileDropTarget(this);
    if (MessageBus) {
        MessageBus->Subscribe(QStringLiteral("store.request"), TMessageBusClientEvent(this, &TFileBrowseFrame::OnStoreRequest));
        MessageBus->Subscribe(QStringLiteral("browse.refresh"), TMessageBusClientEvent(this, &TFileBrowseFrame::OnBrowseRefresh));
    }
}

TFileBrowseFrame::~TFileBrowseFrame()
{
    DelGuiTimer(WaitTimerName());
    if (MessageBus)
        MessageBus->Unsubscribe(this);
    DataStoreManager().ReleaseStore(FStore);
}

QString TFileBrowseFrame::WaitTimerName() const
{
    return QStringLiteral("WaitFolderChange_%1").arg(reinterpret_cast<quintptr>(this));
}

void TFileBrowseFrame::OnStoreRequest(IMessageBusEx *, const QString &, const QVariant &Data)
{
    if (auto cell = VariantToOutputValue(Data))
        cell->SetValue(QVariant::fromValue<TDataStore *>(FStore));
}

void TFileBrowseFrame::OnBrowseRefresh(IMessageBusEx *, const QString &, const QVariant &)
{
    if (Active())
        Populate(false);
}

void TFileBrowseFrame::ActiveChanged(bool AActive)
{
    TBrowseFrame::ActiveChanged(AActive);
    if (AActive)
        AfterPopulate();
}

void TFileBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    TBrowseFrame::FilterChanged(Filter);
    if (Filter)
        Filter->AssignTo(*FFilter);
    if (Active())
        Populate(false);
}

void TFileBrowseFrame::Init(TxmlNode *Node)
{
    TBrowseFrame::Init(Node);
    const bool order = Options().testFlag(boOrder);
    TMemField *orderField = FStore->fieldOrderID();
    orderField->Visible = order;
    TDataStore::SetFieldShown(orderField, order);
}

int TFileBrowseFrame::FileCount()
{
    return FStore->Data()->RecordCount();
}

void TFileBrowseFrame::FolderChanged(const TItemIDList &PIDL)
{
    if (InProcess()) {
        // A listing runs: the newest request waits for its end.
        FWaitPIDL = PIDL;
        FWaiting = true;
        if (SamePIDL(PIDL, FCurrentPIDL)) {
            // The folder asked for is the one being listed.
            DelGuiTimer(WaitTimerName());
            FWaiting = false;
            FWaitPIDL.clear();
        } else {
            AddGuiTimer(WaitFolderInterval, WaitTimerName(), TAllTimersEvent(this, &TFileBrowseFrame::OnWaitFolderTimer),
                        toReset);
        }
        return;
    }
    DelGuiTimer(WaitTimerName());
    FWaiting = false;
    FWaitPIDL.clear();
    const bool same = SamePIDL(PIDL, FCurrentPIDL);
    FCurrentPIDL = PIDL;
    Populate(!same);
}

void TFileBrowseFrame::OnWaitFolderTimer(QObject *, int)
{
    if (!FWaiting)
        return;
    const TItemIDList wanted = FWaitPIDL;
    FolderChanged(wanted);
}

void TFileBrowseFrame::PrepareEnum(IFileEnum &) {}

void TFileBrowseFrame::Populate(bool NewFolder)
{
    QPointer<TFileBrowseFrame> self(this);
    TBrowseProcess busy(this);
    TFileStore *store = FStore;
    // The store and the enumerator must outlive the frame when it goes
    // during the listing: the hold is made first and released last.
    TStoreHold hold(store);
    store->CancelEnum();
    const QString focused = NewFolder ? QString() : FocusedFile();
    const QStringList successors = focused.isEmpty() ? QStringList() : FocusSuccessors();
    FListingNewFolder = false;
    {
        TStoreUpdate update(store);
        store->Clear();
        auto enumerator = std::make_shared<TFileEnum>(store->AsEnumClient());
        enumerator->SetFlags(enumerator->GetFlags() | feProcessZip | feZipAsFolders);
        // The extension masks and the advanced conditions apply together,
        // whatever the mask: with "*" the filter accepts every extension and
        // still tests the conditions.
        if (FStoreFiltered)
            enumerator->SetFilter(FFilter.get());
        PrepareEnum(*enumerator);
        enumerator->EnumItem(GetPIDLPath(FCurrentPIDL));
        if (!self || !ProcessMessagesIfDue(ListingPumpPeriod))
            return; // the frame went while the listing pumped events
        // A large folder's numbering (tens of milliseconds at 100,000 files)
        // takes the window's events between its steps.
        const bool large = store->Data()->RecordCount() >= ParallelRanges::MinCount;
        if (!store->EnumComplete(large ? std::function<bool()>([this] { return PumpMessages(); }) : nullptr))
            return; // the frame went while the numbering pumped events
        if (!ProcessMessagesIfDue(ListingPumpPeriod))
            return;
        FListingNewFolder = NewFolder;
        AfterPopulate();
        if (!self)
            return;
        FListingNewFolder = false;
        // Nothing listed, nothing previewed: the mail of the folder shown
        // before is not this folder's.
        if (store->Data()->RecordCount() == 0)
            FocusFile(QString(), true);
        // The view's load and the start of the details are pieces of their
        // own at the end of a large listing, whenever the load ended: its
        // rows' layout (tens of milliseconds at 100,000 rows) comes in this
        // pump, not after the start of the details. Not for a folder listed
        // again: its load focuses the first row until the file focused
        // before is found again below, and that passing focus must not be
        // previewed.
        if (NewFolder && !PumpMessages())
            return;
    }
    if (self && !NewFolder)
        LocateAfterRelist(focused, successors);
    if (self)
        emit ListingFinished();
}

void TFileBrowseFrame::LocateAfterRelist(const QString &Focused, const QStringList &Successors)
{
    // A file still there (or one shown without a row) keeps the focus.
    if (Focused.isEmpty() || HasShownRow(Focused) || PathExists(Focused)) {
        Locate(Focused);
        return;
    }
    for (const QString &file : Successors) {
        if (!HasShownRow(file))
            continue;
        Locate(file);
        // The row may have had the focus already (the view keeps a row
        // focused while it loads): the preview follows it all the same.
        if (FocusedFile() != file)
            FocusFile(file);
        return;
    }
    FocusFile(QString(), true);
}

void TFileBrowseFrame::AfterPopulate()
{
    if (TAnalytics *statistics = Analytics())
        statistics->sendEvent(QStringLiteral("main"), QStringLiteral("browse"), FileCount());
    const QString folder = GetPIDLPath(FCurrentPIDL);
    if (!folder.isEmpty())
        RequestFolderChecks(IncludeTrailingSlash(folder));
}

TItemIDList TFileBrowseFrame::CurrentFilePIDL() const
{
    if (FStore->Data()->RecNo() == 0 || FStore->fieldPIDL()->IsNull())
        return {};
    return CopyPIDL(FStore->fieldPIDL()->Value().toByteArray());
}
