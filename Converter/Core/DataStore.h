#pragma once
// Record stores: named in-memory tables, one row per listed item, shared by
// the windows that show them and the reports that read them. Filling a store
// is cheap; the expensive details of each row are loaded afterwards by
// background workers (one per detail level) and written into the rows on the
// GUI thread in batches while the list is already shown.
//
// Subjects published on the project's message bus, each prefixed with the
// store's name:
//   ".file.add"           integer: the first record number added by an update
//   ".file.update"        TDataStoreUpdateRec*: a row got details (bus frees it)
//   ".file.update.finish" Null: a level's worker finished its list
#include "FileInfoLst.h"
#include "MemData.h"
#include "xHash.h"
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class QTimer;

class TFileInfoTask;
class TWorkerEnd;
class QObject;

// The data of ".file.update".
struct TDataStoreUpdateRec
{
    int32_t RecNo;
    int32_t Level;
};

// The parameters a worker is started with (name and level; subclasses add
// their own in InitInfoTask).
struct TFileInfoTaskParams
{
    QString Name;
    int Level = 0;
    QVariantMap Params;
};

class TDataStore
{
public:
    // Time a worker gathers results before it sends them (milliseconds).
    static constexpr int BatchInterval = 300;
    // Longest time the GUI thread writes rows before it takes other events
    // (milliseconds).
    static constexpr int ApplySlice = 20;
    // Longest time the GUI thread gathers the rows to load in one turn when
    // an update ends (milliseconds).
    static constexpr int CollectSlice = 10;

    explicit TDataStore(const QString &AName);
    // A store over a table made elsewhere: it is neither created, opened nor
    // freed here, and its fields are looked up rather than created.
    explicit TDataStore(TMemData *AData);
    // Stores live on the heap (MakeStore, the store manager) and are deleted
    // with delete: deleting one stops and joins its workers before any
    // destructor runs, so a worker never calls into a subclass whose part is
    // already gone, and subclasses need not stop the workers themselves.
    virtual ~TDataStore();
    static void operator delete(TDataStore *Store, std::destroying_delete_t);
    TDataStore(const TDataStore &) = delete;
    TDataStore &operator=(const TDataStore &) = delete;

    // Second step of construction, run by the store manager and by MakeStore:
    // creates the fields, opens the table, looks the common fields up and
    // sets one detail level. Runs once.
    void Construct();

    TMemData *Data() const { return FData; }
    const QString &Name() const { return FName; }
    int UpdateCount() const { return FUpdateCount; }
    int InfoLevels() const { return FInfoLevels; }

    TMemField *fieldOwnerID() const { return FfieldOwnerID; }
    TMemField *fieldIsLoaded() const { return FfieldIsLoaded; }
    TMemField *fieldIsOwner() const { return FfieldIsOwner; }
    TMemField *fieldOwner() const { return FfieldOwner; }
    TMemField *fieldVisible() const { return FfieldVisible; }
    TMemField *fieldOrderID() const { return FfieldOrderID; }
    TMemField *fieldIsFolder() const { return FfieldIsFolder; }

    QString MainField() const { return GetMainField(); }
    QString GroupField() const { return GetGroupField(); }
    QString IDField() const { return GetIDField(); }

    void SetInfoLevels(int N);
    TMemField *AddField(const QString &FieldName, TFieldType FieldType, bool Shown, int Size = 0);
    static bool IsFieldShown(const TMemField *Field) { return Field->DesignInfo == 0; }
    static void SetFieldShown(TMemField *Field, bool Shown) { Field->DesignInfo = Shown ? 0 : 1; }

    void BeginUpdate();
    void EndUpdate(bool bFindInfo);
    // Tells every worker to stop and drops whatever they still send, without
    // waiting: a worker checks its stop flag between rows, and one still busy
    // in a slow read ends on its own and is joined later. The next worker of
    // its level begins only after it has ended. WaitTime is not used.
    void StopUpdate(int WaitTime = 0);
    // Stops the workers and waits for every one of them to end.
    void WaitForWorkers();
    // True while a worker of the current update still has rows to load.
    bool IsUpdating() const;
    // Drops every row.
    virtual void Clear();
    // Loads the level-0 details of the current row on this thread when the
    // row has none yet.
    void EnsureData();
    void ValidateInfo();
    void Locate(int RecNo);
    // Copies the current row into the current row of another table, field by
    // field of the same name ("RecId" excepted).
    void CopyRecord(TMemData *DataSet);
    // Removes a row. Waits (at most a few seconds) for running workers first,
    // since removing a row renumbers the rows after it; whatever is still
    // loading then is stopped and the rows keep no details.
    void Delete(int RecNo);

    void AddRef() { ++FRefCount; }
    // True when the count has dropped to 0.
    bool Release() { return --FRefCount <= 0; }

    // Called on a worker thread (and, from EnsureData, on the GUI thread):
    // loads the details of level Level of the row whose id is ID. Must be
    // safe to run while the GUI thread reads and writes the table.
    virtual std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) = 0;
    // Writes a details object into the current row (which is in edit state).
    virtual void PostInfoObject(TInfoObject *Info, int Level) = 0;
    virtual QObject *GetCustomData() { return nullptr; }
    // Lets a store adapt job options (a job properties object).
    virtual void AdjustProperties(QObject *Properties) { Q_UNUSED(Properties); }
    virtual bool CanCheckRecord() { return true; }

    // Workers on a GUI thread hand their batches back through this object.
    // Tests may use it to wait for a store's batches.
    QObject *InfoTaskDispatch() const { return FInfoTaskDispatch.get(); }

    // How many threads a level's worker has load its rows at once (each row
    // is loaded on one thread; the results still reach the GUI thread in the
    // order of the rows and in the same timed batches). 1: the worker loads
    // them itself, one after the other.
    virtual int InfoThreads(int Level) const
    {
        Q_UNUSED(Level);
        return 1;
    }

protected:
    virtual void InitInfoTask(TFileInfoTaskParams &Task, int Level);
    // On every thread that loads rows of the level (the worker, and each of
    // its loaders) when it starts / ends.
    virtual void InitInfo(int Level) { Q_UNUSED(Level); }
    virtual void FinalizeInfo(int Level) { Q_UNUSED(Level); }
    virtual void CreateFields();
    virtual QString GetGroupField() const { return {}; }
    virtual QString GetMainField() const = 0;
    virtual QString GetIDField() const = 0;
    // When the outermost update ends, before the workers start.
    virtual void DoEndUpdate() {}
    // Appends row RecNo's record number and id when it needs details. Runs
    // for every new row when a listing ends, with the window waiting, so it
    // reads cells by row (TMemData::Cell), not through the cursor.
    virtual void AddRecordID(TFileIDList &List, int RecNo) = 0;
    // With the row in edit state, before PostInfoObject.
    virtual void BeforePostInfo() {}
    // Deletes the current row in subclasses.
    virtual void DoDelete() {}

    // The parameters of the worker of Level running on the calling thread
    // (for InitInfo, LoadInfo and FinalizeInfo of subclasses that put their
    // own into InitInfoTask): that worker's own copy. None on any other
    // thread.
    const TFileInfoTaskParams *TaskParams(int Level) const;

private:
    friend class TFileInfoTask;
    void HandleResults(uint64_t Generation, int Level, const std::shared_ptr<TFileInfoList> &List);
    void HandleFinished(uint64_t Generation);
    // Writes the rows of the batches received, in their order, for at most
    // ApplySlice ms; the rest follows after the window's other events and
    // timers. A worker's end is told after its last row.
    void ApplyPending();
    void ApplyRow(TFileInfoRec &Rec, int Level);
    // Gathers the ids of the rows an update added, for at most CollectSlice
    // ms a turn (a large listing's are tens of milliseconds), then starts
    // the workers with them.
    void CollectIDs();
    void StartInfoTasks(std::unique_ptr<TFileIDList> IDs);
    void ReapRetired(bool Wait);
    // Unsubscribes from the bus and ends every worker; runs once more in the
    // destructor, where it finds nothing left to do.
    void ShutDown();
    void PublishAdd(int RecNo);
    void PublishUpdate(int RecNo, int Level);
    void PublishFinish();

    bool FAlienData = false;
    std::unique_ptr<TMemData> FOwnData;
    TMemData *FData = nullptr; // FOwnData, or the table given from outside
    QString FName;
    int FUpdateCount = 0;
    int FLastRecNo = 0;
    TMemField *FfieldOwnerID = nullptr;
    TMemField *FfieldIsLoaded = nullptr;
    TMemField *FfieldIsOwner = nullptr;
    TMemField *FfieldOwner = nullptr;
    TMemField *FfieldVisible = nullptr;
    TMemField *FfieldOrderID = nullptr;
    TMemField *FfieldIsFolder = nullptr;
    int FInfoLevels = 0;
    std::unique_ptr<QObject> FInfoTaskDispatch;
    QTimer *FApplyTimer = nullptr; // owned by FInfoTaskDispatch: writes the rows received
    std::vector<std::shared_ptr<TFileInfoTask>> FFileInfoTask;
    std::vector<std::shared_ptr<TFileInfoTask>> FRetired; // stopped, not yet ended
    // Per level: the end of the last worker started for it, which the next
    // one waits for.
    std::vector<std::shared_ptr<TWorkerEnd>> FLevelEnd;
    int FRefCount = 0;
    bool FConstructed = false;
    // Raised by every stop; a batch of an older generation is dropped.
    uint64_t FGeneration = 0;
    int FRunning = 0; // workers of this generation that have not finished
    // The batches and workers' ends received and not yet written (an end
    // has no list).
    struct TPendingBatch
    {
        uint64_t Generation = 0;
        int Level = 0;
        std::shared_ptr<TFileInfoList> List;
        int Next = 0; // the first row not written yet
    };
    std::deque<TPendingBatch> FPendingBatches;
    int FApplying = 0; // ApplyPending runs (a subscriber may process events inside it)
    // The ids being gathered, counted in FRunning as a worker would be: a
    // stop drops them.
    struct TCollecting
    {
        std::unique_ptr<TFileIDList> List;
        int Next = 0; // the next row to look at
    };
    std::unique_ptr<TCollecting> FCollecting;
    QTimer *FCollectTimer = nullptr; // owned by FInfoTaskDispatch
    QString FUpdateSubject;
};

template <class T, class... A>
std::unique_ptr<T> MakeStore(A &&...Args)
{
    auto store = std::make_unique<T>(std::forward<A>(Args)...);
    store->Construct();
    return store;
}

// Makes a store of some class by name (the class references of the stores).
using TDataStoreClass = std::function<std::unique_ptr<TDataStore>(const QString &AName)>;

template <class T>
TDataStoreClass DataStoreClassOf()
{
    return [](const QString &AName) { return std::unique_ptr<TDataStore>(MakeStore<T>(AName)); };
}

// The process-wide file-store class: the class of the stores that list files
// (browse windows, the report source, the report columns). The user
// interface sets it; unset means there is no file store.
extern TDataStoreClass FileStoreClass;

// The process-wide registry of stores by name (letter case ignored). Used on
// the GUI thread only.
class TDataStoreManager
{
public:
    TDataStoreManager();
    ~TDataStoreManager();
    // The store of that name, made with StoreClass when there is none yet
    // (an existing store is returned whatever its class), with one more
    // reference.
    TDataStore *RequestStore(const QString &Key, const TDataStoreClass &StoreClass);
    // Drops one reference; the last one frees the store.
    void ReleaseStore(TDataStore *Store);
    int Count() const { return FStore.Count(); }

private:
    TWideStringObjectHash<TDataStore> FStore; // owns the stores
};

TDataStoreManager &DataStoreManager();

// A store in a variant (the answer of "store.request"), as whole pointer.
Q_DECLARE_METATYPE(TDataStore *)
// Frees every store still held (at shut-down, after the windows are gone).
void FinalizeDataStoreManager();
