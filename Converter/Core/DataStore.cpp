#include "DataStore.h"
#include "dmProject.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif
#include <vector>

// ------------------------------------------------------------ TFileInfoTask

namespace {

// The worker running on this thread: its store and its own parameters.
struct TWorkerContext
{
    const TDataStore *Store = nullptr;
    const TFileInfoTaskParams *Params = nullptr;
};
thread_local TWorkerContext CurrentWorker;

// A thread that loads rows yields to the window's thread whenever that one
// wakes: its work is a batch, the window's is not.
void YieldToTheWindow()
{
#ifdef Q_OS_LINUX
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

} // namespace

// Signalled once a worker has ended, its FinalizeInfo included.
class TWorkerEnd
{
public:
    void Signal()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FEnded = true;
        }
        FCv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FCv.wait(lock, [this] { return FEnded; });
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FEnded = false;
};

// One detail worker: a thread that loads the details of the rows it is sent
// and hands them to the GUI thread in batches. Every batch carries the
// generation of the update that started the worker; the store drops batches
// of an older generation, so nothing a stopped worker still sends can land
// on rows that a newer update or a clear has reused.
//
// A worker begins only after the previous worker of its level has ended
// (it waits for that on its own thread), so the InitInfo ... FinalizeInfo
// spans of one level never overlap, while the GUI thread never waits for a
// worker that hangs in a slow read.
class TFileInfoTask
{
public:
    TFileInfoTask(TDataStore *AStore, TFileInfoTaskParams AParams, uint64_t AGeneration,
                  std::shared_ptr<TWorkerEnd> AAfter)
        : FStore(AStore), FParams(std::move(AParams)), FGeneration(AGeneration),
          FDispatch(AStore->FInfoTaskDispatch.get()), FAfter(std::move(AAfter))
    {
    }

    ~TFileInfoTask() { Join(); }

    // Signalled when this worker has ended.
    std::shared_ptr<TWorkerEnd> End() const { return FEnd; }

    void Start()
    {
        FThread.reset(QThread::create([this] { Run(); }));
        FThread->setObjectName(FParams.Name);
        FThread->start();
    }

    // Hands over a list of rows to load (message 1 of the worker).
    void Send(std::unique_ptr<TFileIDList> List)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FQueue.push_back(std::move(List));
        }
        FWake.notify_one();
    }

    // Set under the worker's lock, so that a worker about to wait cannot
    // miss it.
    void Terminate()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FTerminated.store(true);
        }
        FWake.notify_all();
    }

    bool Finished() const { return !FThread || FThread->isFinished(); }
    void Join()
    {
        if (FThread) {
            Terminate();
            FThread->wait();
        }
    }

private:
    void Run()
    {
        if (FAfter) {
            FAfter->Wait();
            FAfter.reset();
        }
        if (!FTerminated.load()) {
            YieldToTheWindow();
            CurrentWorker = TWorkerContext{FStore, &FParams};
            const int level = FParams.Level;
            try {
                FStore->InitInfo(level);
            } catch (...) {
                // Nothing may leave a worker thread. A store whose
                // preparation failed fails its rows in LoadInfo, each of
                // which then keeps no details, as any row that fails.
            }
            for (;;) {
                std::unique_ptr<TFileIDList> list;
                {
                    std::unique_lock<std::mutex> lock(FLock);
                    FWake.wait(lock, [this] { return FTerminated.load() || !FQueue.empty(); });
                    if (FTerminated.load())
                        break;
                    list = std::move(FQueue.front());
                    FQueue.pop_front();
                }
                Process(*list, level);
            }
            try {
                FStore->FinalizeInfo(level);
            } catch (...) {
                // Every row was handed on already: only the store's own
                // clean-up failed, and nothing may leave a worker thread.
            }
            CurrentWorker = TWorkerContext();
        }
        FEnd->Signal();
    }

    // The details of one row: none when it fails.
    std::unique_ptr<TInfoObject> Load(const TFileIDRec &Rec, int Level)
    {
        try {
            return FStore->LoadInfo(Rec.ID, Level);
        } catch (...) {
            // A row that fails keeps no details: the list shows the file
            // without them (no details are made up), the preview tells why
            // when it is focused, and a report reads its rows itself
            // (EnsureData), where a failure is raised.
            return nullptr;
        }
    }

    void Process(const TFileIDList &List, int Level)
    {
        const int threads = qMin(FStore->InfoThreads(Level), List.Count());
        if (threads > 1) {
            ProcessOnThreads(List, Level, threads);
            return;
        }
        auto results = std::make_shared<TFileInfoList>();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < List.Count() && !FTerminated.load(); ++i) {
            const TFileIDRec &rec = List.GetID(i);
            std::unique_ptr<TInfoObject> info = Load(rec, Level);
            if (info)
                results->Add(rec.RecNo, std::move(info));
            if (clock.elapsed() > TDataStore::BatchInterval && results->Count() > 0) {
                SendResults(std::move(results), Level);
                results = std::make_shared<TFileInfoList>();
                clock.restart();
            }
        }
        if (FTerminated.load())
            return; // unsent results go with the list
        SendResults(std::move(results), Level);
        SendFinished();
    }

    // The rows are loaded by `threads` loaders at once, each row on one
    // loader; this worker hands the results on in the order of the list, in
    // batches as the single loop would (whenever more than the batch interval
    // has passed and something is gathered), and the rest at the end.
    void ProcessOnThreads(const TFileIDList &List, int Level, int threads)
    {
        const int count = List.Count();
        std::vector<std::unique_ptr<TInfoObject>> loaded(static_cast<size_t>(count));
        std::vector<char> done(static_cast<size_t>(count), 0);
        std::mutex lock;
        std::condition_variable progress;
        std::atomic<int> next{0};
        int sent = 0; // rows handed on; guarded by `lock`
        auto loader = [&] {
            YieldToTheWindow();
            CurrentWorker = TWorkerContext{FStore, &FParams};
            try {
                FStore->InitInfo(Level);
            } catch (...) {
                // As for a single worker: the rows fail one by one.
            }
            for (int i = next++; i < count && !FTerminated.load(); i = next++) {
                std::unique_ptr<TInfoObject> info = Load(List.GetID(i), Level);
                bool awaited = false;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    loaded[static_cast<size_t>(i)] = std::move(info);
                    done[static_cast<size_t>(i)] = 1;
                    awaited = i == sent;
                }
                // Only the row the worker waits for wakes it (it then takes
                // every finished row after it): no wake-up per row.
                if (awaited)
                    progress.notify_one();
            }
            try {
                FStore->FinalizeInfo(Level);
            } catch (...) {
                // As for a single worker: the rows are loaded already.
            }
            CurrentWorker = TWorkerContext();
        };
        std::vector<std::thread> loaders;
        for (int t = 0; t < threads; ++t)
            loaders.emplace_back(loader);

        auto results = std::make_shared<TFileInfoList>();
        QElapsedTimer clock;
        clock.start();
        bool finished = count == 0;
        while (!finished && !FTerminated.load()) {
            {
                std::unique_lock<std::mutex> guard(lock);
                // Wakes for the next row in order, and at least every 50 ms
                // to see a stop or the end of a batch interval.
                progress.wait_for(guard, std::chrono::milliseconds(50),
                                  [&] { return done[static_cast<size_t>(sent)] != 0 || FTerminated.load(); });
                for (; sent < count && done[static_cast<size_t>(sent)]; ++sent)
                    if (auto &info = loaded[static_cast<size_t>(sent)])
                        results->Add(List.GetID(sent).RecNo, std::move(info));
                finished = sent >= count;
            }
            if (clock.elapsed() > TDataStore::BatchInterval && results->Count() > 0) {
                SendResults(std::move(results), Level);
                results = std::make_shared<TFileInfoList>();
                clock.restart();
            }
        }
        for (auto &t : loaders)
            t.join();
        if (FTerminated.load())
            return; // unsent results go with the list
        SendResults(std::move(results), Level);
        SendFinished();
    }

    void SendResults(std::shared_ptr<TFileInfoList> List, int Level)
    {
        TDataStore *store = FStore;
        const uint64_t generation = FGeneration;
        QMetaObject::invokeMethod(
            FDispatch, [store, generation, Level, List] { store->HandleResults(generation, Level, List); },
            Qt::QueuedConnection);
    }

    void SendFinished()
    {
        TDataStore *store = FStore;
        const uint64_t generation = FGeneration;
        QMetaObject::invokeMethod(
            FDispatch, [store, generation] { store->HandleFinished(generation); }, Qt::QueuedConnection);
    }

    TDataStore *FStore;           // outlives the worker: the store joins it before it goes
    const TFileInfoTaskParams FParams; // this worker's own copy, read on its thread only
    const uint64_t FGeneration;
    QObject *FDispatch;           // the store's, on the GUI thread; lives as long as the store
    std::shared_ptr<TWorkerEnd> FAfter; // the end of the level's previous worker, or none
    std::shared_ptr<TWorkerEnd> FEnd = std::make_shared<TWorkerEnd>();
    std::unique_ptr<QThread> FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::unique_ptr<TFileIDList>> FQueue;
    std::atomic<bool> FTerminated{false};
};

// --------------------------------------------------------------- TDataStore

TDataStore::TDataStore(const QString &AName) : FName(AName) {}

TDataStore::TDataStore(TMemData *AData) : FAlienData(true), FData(AData) {}

TDataStore::~TDataStore()
{
    // Already done when the store was deleted; a store that was not (one made
    // on the stack) is shut down here.
    ShutDown();
    FInfoTaskDispatch.reset();
}

void TDataStore::operator delete(TDataStore *Store, std::destroying_delete_t)
{
    // The workers call into the subclass (LoadInfo, FinalizeInfo): they end
    // while the whole object still exists, before any destructor runs.
    Store->ShutDown();
    void *whole = dynamic_cast<void *>(Store);
    Store->~TDataStore();
    ::operator delete(whole);
}

void TDataStore::ShutDown()
{
    if (auto bus = MessageBus)
        bus->Unsubscribe(this);
    WaitForWorkers();
}

void TDataStore::Construct()
{
    if (FConstructed)
        return;
    FConstructed = true;
    if (!FAlienData) {
        FOwnData = std::make_unique<TMemData>();
        FData = FOwnData.get();
    }
    CreateFields();
    if (!FAlienData)
        FData->Open();
    FfieldOwnerID = FData->FindField(QStringLiteral("OwnerID"));
    FfieldIsLoaded = FData->FindField(QStringLiteral("IsLoaded"));
    FfieldIsOwner = FData->FindField(QStringLiteral("IsOwner"));
    FfieldOwner = FData->FindField(QStringLiteral("Owner"));
    FfieldVisible = FData->FindField(QStringLiteral("Visible"));
    FfieldOrderID = FData->FindField(QStringLiteral("OrderID"));
    FfieldIsFolder = FData->FindField(QStringLiteral("IsFolder"));
    if (TMemField *recId = FData->FindField(QStringLiteral("RecId")))
        SetFieldShown(recId, false), recId->Visible = false;
    FInfoTaskDispatch = std::make_unique<QObject>();
    // The rows are written from a zero timer, a slice at a time: after each
    // slice the window's posted events, input and timers that fell due come
    // first. Slices posted one after the other would keep every timer of
    // the window waiting while the workers' results keep coming.
    FApplyTimer = new QTimer(FInfoTaskDispatch.get());
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(0);
    QObject::connect(FApplyTimer, &QTimer::timeout, FInfoTaskDispatch.get(), [this] { ApplyPending(); });
    FCollectTimer = new QTimer(FInfoTaskDispatch.get());
    FCollectTimer->setSingleShot(true);
    FCollectTimer->setInterval(0);
    QObject::connect(FCollectTimer, &QTimer::timeout, FInfoTaskDispatch.get(), [this] { CollectIDs(); });
    SetInfoLevels(1);
}

void TDataStore::SetInfoLevels(int N)
{
    StopUpdate();
    FInfoLevels = qMax(0, N);
    FFileInfoTask.assign(static_cast<size_t>(FInfoLevels), nullptr);
    if (FLevelEnd.size() < FFileInfoTask.size())
        FLevelEnd.resize(FFileInfoTask.size());
}

TMemField *TDataStore::AddField(const QString &FieldName, TFieldType FieldType, bool Shown, int Size)
{
    TMemField *field = FData->FindField(FieldName);
    if (FAlienData && field)
        return field;
    if (!field)
        field = FData->AddField(FieldName, FieldType, Size);
    field->Visible = Shown;
    SetFieldShown(field, Shown);
    return field;
}

void TDataStore::CreateFields()
{
    AddField(QStringLiteral("OrderID"), TFieldType::ftInteger, false)->SetDisplayLabel(QStringLiteral("Order"));
    AddField(QStringLiteral("IsLoaded"), TFieldType::ftBoolean, false);
    AddField(QStringLiteral("Owner"), TFieldType::ftWideString, false, 255);
    AddField(QStringLiteral("OwnerID"), TFieldType::ftInteger, false);
    AddField(QStringLiteral("Visible"), TFieldType::ftBoolean, false);
    AddField(QStringLiteral("IsFolder"), TFieldType::ftBoolean, false);
    AddField(QStringLiteral("IsOwner"), TFieldType::ftBoolean, false);
}

void TDataStore::InitInfoTask(TFileInfoTaskParams &Task, int Level)
{
    Task.Level = Level;
    Task.Params.insert(QStringLiteral("Level"), Level);
}

const TFileInfoTaskParams *TDataStore::TaskParams(int Level) const
{
    const TWorkerContext &worker = CurrentWorker;
    if (worker.Store != this || !worker.Params || worker.Params->Level != Level)
        return nullptr;
    return worker.Params;
}

void TDataStore::BeginUpdate()
{
    if (FUpdateCount == 0) {
        FData->Last();
        FLastRecNo = FData->RecNo();
        FData->BeginLoading();
        FData->DisableControls();
    }
    ++FUpdateCount;
}

void TDataStore::EndUpdate(bool bFindInfo)
{
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    StopUpdate();
    FData->EndLoading();
    DoEndUpdate();
    if (FLastRecNo > 0)
        FData->SetRecNo(FLastRecNo);

    if (bFindInfo) {
        FCollecting = std::make_unique<TCollecting>();
        FCollecting->List = std::make_unique<TFileIDList>();
        FCollecting->List->Reserve(qMax(0, FData->RecordCount() - FLastRecNo));
        FCollecting->Next = FLastRecNo + 1;
        ++FRunning;
    }
    FData->EnableControls();
    if (bFindInfo)
        CollectIDs();
    PublishAdd(FLastRecNo + 1);
}

void TDataStore::CollectIDs()
{
    if (!FCollecting)
        return; // stopped meanwhile
    QElapsedTimer slice;
    slice.start();
    TCollecting &c = *FCollecting;
    const int count = FData->RecordCount();
    while (c.Next <= count) {
        AddRecordID(*c.List, c.Next++);
        if ((c.Next & 1023) == 0 && c.Next <= count && slice.elapsed() >= CollectSlice) {
            FCollectTimer->start();
            return;
        }
    }
    std::unique_ptr<TFileIDList> ids = std::move(c.List);
    FCollecting.reset();
    if (FRunning > 0)
        --FRunning;
    StartInfoTasks(std::move(ids));
}

void TDataStore::StartInfoTasks(std::unique_ptr<TFileIDList> IDs)
{
    if (IDs->Count() == 0) {
        PublishFinish();
        return;
    }
    for (int level = 0; level < FInfoLevels; ++level) {
        // The last level takes the list itself: a copy of 100,000 ids is
        // time the window waits for.
        std::unique_ptr<TFileIDList> copy;
        if (level + 1 < FInfoLevels) {
            copy = std::make_unique<TFileIDList>();
            copy->Assign(*IDs);
        } else {
            copy = std::move(IDs);
        }
        TFileInfoTaskParams params;
        params.Name = FName + QStringLiteral("_FileInfo");
        InitInfoTask(params, level);
        auto &after = FLevelEnd[static_cast<size_t>(level)];
        auto task = std::make_shared<TFileInfoTask>(this, std::move(params), FGeneration, after);
        after = task->End();
        FFileInfoTask[static_cast<size_t>(level)] = task;
        ++FRunning;
        task->Start();
        task->Send(std::move(copy));
    }
}

void TDataStore::StopUpdate(int WaitTime)
{
    Q_UNUSED(WaitTime); // the GUI thread does not wait for a worker
    ++FGeneration;      // whatever the running workers still send is dropped
    FRunning = 0;
    FCollecting.reset();
    FPendingBatches.clear();
    for (auto &task : FFileInfoTask) {
        if (!task)
            continue;
        task->Terminate();
        FRetired.push_back(std::move(task));
        task.reset();
    }
    ReapRetired(false);
}

void TDataStore::ReapRetired(bool Wait)
{
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        if (Wait || (*it)->Finished())
            it = FRetired.erase(it); // joins
        else
            ++it;
    }
}

void TDataStore::WaitForWorkers()
{
    StopUpdate();
    ReapRetired(true);
}

bool TDataStore::IsUpdating() const
{
    return FRunning > 0;
}

void TDataStore::Clear()
{
    StopUpdate();
    if (FAlienData) {
        while (!FData->IsEmpty()) {
            FData->Last();
            FData->Delete();
        }
    } else {
        FData->Close();
        FData->Open();
    }
    FLastRecNo = 0;
}

void TDataStore::HandleResults(uint64_t Generation, int Level, const std::shared_ptr<TFileInfoList> &List)
{
    if (Generation != FGeneration)
        return;
    FPendingBatches.push_back(TPendingBatch{Generation, Level, List, 0});
    FApplyTimer->start();
}

void TDataStore::HandleFinished(uint64_t Generation)
{
    ReapRetired(false);
    if (Generation != FGeneration)
        return;
    // Told after the rows of the batches that came before it.
    FPendingBatches.push_back(TPendingBatch{Generation, 0, nullptr, 0});
    FApplyTimer->start();
}

void TDataStore::ApplyPending()
{
    // A subscriber of ".file.update" may process events while a row is
    // written: what arrives meanwhile waits in the queue for this loop.
    if (FApplying > 0)
        return;
    ++FApplying;
    struct TDone
    {
        int &Applying;
        ~TDone() { --Applying; }
    } done{FApplying};
    QElapsedTimer slice;
    slice.start();
    const int saved = FData->RecNo();
    auto restore = [&] {
        if (saved > 0 && saved <= FData->RecordCount())
            FData->SetRecNo(saved);
    };
    while (!FPendingBatches.empty()) {
        TPendingBatch batch = std::move(FPendingBatches.front());
        FPendingBatches.pop_front();
        if (batch.Generation != FGeneration)
            continue;
        if (!batch.List) {
            // The worker's end, after its last row.
            if (FRunning > 0)
                --FRunning;
            try {
                PublishFinish();
            } catch (const std::exception &) {
                // A notice to the windows that show the store: their own
                // work, which must not stop the store's next batches.
            }
            continue;
        }
        while (batch.Next < batch.List->Count()) {
            ApplyRow(batch.List->GetInfo(batch.Next++), batch.Level);
            // A subscriber may have begun a new listing: the rest of the
            // batch belongs to rows that are gone.
            if (batch.Generation != FGeneration)
                break;
            // The window gets its events between slices of a large batch.
            if (slice.elapsed() >= ApplySlice && batch.Next < batch.List->Count()) {
                FPendingBatches.push_front(std::move(batch));
                restore();
                FApplyTimer->start();
                return;
            }
        }
    }
    restore();
}

void TDataStore::ApplyRow(TFileInfoRec &Rec, int Level)
{
    if (Rec.RecNo < 1 || Rec.RecNo > FData->RecordCount())
        return;
    try {
        FData->SetRecNo(Rec.RecNo);
        FData->Edit();
        BeforePostInfo();
        PostInfoObject(Rec.Info.get(), Level);
        if (Level == 0 && FfieldIsLoaded)
            FfieldIsLoaded->SetAsBoolean(true);
        FData->Post();
    } catch (const std::exception &) {
        FData->Cancel(); // the row keeps what it had
        return;
    }
    Rec.Info.reset();
    try {
        PublishUpdate(Rec.RecNo, Level);
    } catch (const std::exception &) {
        // As for the finish notice: the row holds its details whatever a
        // window does with the notice.
    }
}

void TDataStore::EnsureData()
{
    if (!FfieldIsLoaded || FData->RecNo() == 0 || FfieldIsLoaded->AsBoolean())
        return;
    TMemField *idField = FData->FindField(IDField());
    const QVariant id = idField ? idField->Value() : QVariant();
    std::unique_ptr<TInfoObject> info = LoadInfo(id, 0);
    FData->Edit();
    try {
        if (FfieldIsOwner)
            FfieldIsOwner->SetAsBoolean(false);
        BeforePostInfo();
        if (info)
            PostInfoObject(info.get(), 0);
        FfieldIsLoaded->SetAsBoolean(true);
        FData->Post();
    } catch (...) {
        FData->Cancel();
        throw;
    }
}

void TDataStore::ValidateInfo()
{
    if (!FfieldIsLoaded || FData->RecNo() == 0 || FfieldIsLoaded->AsBoolean())
        return;
    TMemField *idField = FData->FindField(IDField());
    if (!idField || idField->IsNull())
        return;
    const int saved = FData->RecNo();
    std::unique_ptr<TInfoObject> info = LoadInfo(idField->Value(), 0);
    if (info) {
        FData->Edit();
        try {
            PostInfoObject(info.get(), 0);
            FfieldIsLoaded->SetAsBoolean(true);
            FData->Post();
        } catch (...) {
            FData->Cancel();
            throw;
        }
    }
    FData->SetRecNo(saved);
}

void TDataStore::Locate(int RecNo)
{
    FData->SetRecNo(RecNo);
}

void TDataStore::CopyRecord(TMemData *DataSet)
{
    for (int i = 0; i < FData->FieldCount(); ++i) {
        const TMemField *source = FData->Fields(i);
        if (source->FieldName().compare(QLatin1String("RecId"), Qt::CaseInsensitive) == 0)
            continue;
        if (TMemField *target = DataSet->FindField(source->FieldName()))
            target->SetValue(source->Value());
    }
}

void TDataStore::Delete(int RecNo)
{
    QElapsedTimer clock;
    clock.start();
    while (IsUpdating() && clock.elapsed() < 5000) {
        FData->Last();
        if (FfieldIsLoaded && FfieldIsLoaded->AsBoolean())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (IsUpdating())
        StopUpdate();
    Locate(RecNo);
    DoDelete();
}

// The stores publish on the project data module's bus, and on nothing
// before a project data module exists.
void TDataStore::PublishAdd(int RecNo)
{
    if (auto bus = MessageBus)
        bus->Publish(FName + QStringLiteral(".file.add"), QVariant(RecNo));
}

void TDataStore::PublishUpdate(int RecNo, int Level)
{
    if (auto bus = MessageBus) {
        if (FUpdateSubject.isEmpty())
            FUpdateSubject = FName + QStringLiteral(".file.update");
        // A plain memory block: the bus frees it after delivery.
        auto *rec = static_cast<TDataStoreUpdateRec *>(std::malloc(sizeof(TDataStoreUpdateRec)));
        if (!rec)
            return;
        rec->RecNo = RecNo;
        rec->Level = Level;
        bus->Publish(FUpdateSubject, rec, true);
    }
}

void TDataStore::PublishFinish()
{
    if (auto bus = MessageBus)
        bus->Publish(FName + QStringLiteral(".file.update.finish"));
}

// -------------------------------------------------------- TDataStoreManager

TDataStoreClass FileStoreClass;

TDataStoreManager::TDataStoreManager() : FStore(true) {}

TDataStoreManager::~TDataStoreManager()
{
    for (int i = 0; i < FStore.Count(); ++i)
        if (TDataStore *store = FStore.GetObject(i))
            store->WaitForWorkers();
}

TDataStore *TDataStoreManager::RequestStore(const QString &Key, const TDataStoreClass &StoreClass)
{
    TDataStore *store = FStore.Get(Key);
    if (!store) {
        if (!StoreClass)
            return nullptr;
        std::unique_ptr<TDataStore> made = StoreClass(Key);
        if (!made)
            return nullptr;
        made->Construct();
        store = made.get();
        FStore.Add(Key, std::move(made));
    }
    store->AddRef();
    return store;
}

void TDataStoreManager::ReleaseStore(TDataStore *Store)
{
    if (!Store || !Store->Release())
        return;
    for (int i = 0; i < FStore.Count(); ++i) {
        if (FStore.GetObject(i) == Store) {
            FStore.Delete(FStore.GetKey(i)); // deleting stops its workers first
            return;
        }
    }
}

namespace {
std::unique_ptr<TDataStoreManager> &ManagerInstance()
{
    static std::unique_ptr<TDataStoreManager> instance;
    return instance;
}
}

TDataStoreManager &DataStoreManager()
{
    auto &instance = ManagerInstance();
    if (!instance)
        instance = std::make_unique<TDataStoreManager>();
    return *instance;
}

void FinalizeDataStoreManager()
{
    ManagerInstance().reset();
}
