#include "DataStore.h"
#include "MessageBus.h"
#include "dmProject.h"
#include "pmReportSource.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The real bus, recording what the stores publish before it delivers.
class TRecordingBus : public TMessageBus
{
public:
    using TMessageBus::Publish;
    struct TEvent
    {
        QString Subject;
        QVariant Data;
        int RecNo = 0;
        int Level = 0;
        qint64 At = 0;
    };
    std::vector<TEvent> Events;
    QElapsedTimer Clock;

    TRecordingBus() { Clock.start(); }
    void Publish(const QString &Subject, const QVariant &Data) override
    {
        Events.push_back(TEvent{Subject, Data, 0, 0, Clock.elapsed()});
        TMessageBus::Publish(Subject, Data);
    }
    void Publish(const QString &Subject, void *Data, bool bFreeData) override
    {
        auto *rec = static_cast<TDataStoreUpdateRec *>(Data);
        Events.push_back(TEvent{Subject, QVariant(), rec->RecNo, rec->Level, Clock.elapsed()});
        TMessageBus::Publish(Subject, Data, bFreeData); // frees the record
    }

    int CountOf(const QString &Subject) const
    {
        int n = 0;
        for (const TEvent &e : Events)
            n += e.Subject == Subject;
        return n;
    }
};

// A latch a test opens to let blocked workers go on.
struct TGate
{
    std::mutex Lock;
    std::condition_variable Cv;
    bool Open = true;
    void Close()
    {
        std::lock_guard<std::mutex> g(Lock);
        Open = false;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            Open = true;
        }
        Cv.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> g(Lock);
        Cv.wait(g, [this] { return Open; });
    }
};

struct TTextInfo : TInfoObject
{
    QString Text;
    explicit TTextInfo(QString t) : Text(std::move(t)) {}
};

// A store of named rows whose details are "detail of <name>/<level>".
class TTestStore : public TDataStore
{
public:
    explicit TTestStore(const QString &AName) : TDataStore(AName) {}
    ~TTestStore() override
    {
        if (Destroyed)
            *Destroyed = true;
    }

    int DelayMs = 0;
    int CollectDelayUs = 0; // time taken to look at each row when an update ends
    int Collected = 0;      // rows looked at so far
    TGate *Gate = nullptr;
    int FailLevel = -1;
    bool *Destroyed = nullptr;
    std::atomic<int> Loads{0};
    std::mutex NamesLock;
    QStringList ThreadNames;

    void AddRow(const QString &name, bool folder = false)
    {
        Data()->Append();
        Data()->FieldByName(QStringLiteral("FileName"))->SetAsString(name);
        fieldIsLoaded()->SetAsBoolean(false);
        fieldIsFolder()->SetAsBoolean(folder);
        Data()->Post();
    }
    QString Detail(int recNo, int level = 0) const
    {
        return Data()->Cell(recNo, Data()->FieldByName(level == 0 ? "Detail" : "Detail2")->Index()).toString();
    }
    bool Loaded(int recNo) const { return Data()->Cell(recNo, fieldIsLoaded()->Index()).toBool(); }

    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) override
    {
        if (Gate)
            Gate->Pass();
        if (DelayMs)
            QThread::msleep(static_cast<unsigned long>(DelayMs));
        ++Loads;
        const QString name = ID.toString();
        if (Level == FailLevel || name.startsWith(QLatin1String("bad")))
            throw Exception(QStringLiteral("cannot read ") + name);
        return std::make_unique<TTextInfo>(QStringLiteral("detail of %1/%2").arg(name).arg(Level));
    }
    void PostInfoObject(TInfoObject *Info, int Level) override
    {
        Data()->FieldByName(Level == 0 ? "Detail" : "Detail2")->SetAsString(static_cast<TTextInfo *>(Info)->Text);
    }

protected:
    void CreateFields() override
    {
        TDataStore::CreateFields();
        AddField(QStringLiteral("FileName"), TFieldType::ftWideString, true, 260);
        AddField(QStringLiteral("Detail"), TFieldType::ftWideString, true);
        AddField(QStringLiteral("Detail2"), TFieldType::ftWideString, true);
    }
    void InitInfo(int) override
    {
        std::lock_guard<std::mutex> g(NamesLock);
        ThreadNames << QThread::currentThread()->objectName();
    }
    QString GetMainField() const override { return QStringLiteral("FileName"); }
    QString GetIDField() const override { return QStringLiteral("FileName"); }
    void AddRecordID(TFileIDList &List, int RecNo) override
    {
        ++Collected;
        if (CollectDelayUs)
            std::this_thread::sleep_for(std::chrono::microseconds(CollectDelayUs));
        if (!Data()->Cell(RecNo, fieldIsFolder()->Index()).toBool())
            List.Add(RecNo, Data()->Cell(RecNo, Data()->FieldByName(QStringLiteral("FileName"))->Index()));
    }
};

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class DataStoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<TRecordingBus> Bus = std::make_shared<TRecordingBus>();
    void SetUp() override { MessageBus = Bus; }
    void TearDown() override { MessageBus.reset(); }

    void Fill(TTestStore &s, const QStringList &names, bool findInfo)
    {
        s.BeginUpdate();
        for (const QString &n : names)
            s.AddRow(n);
        s.EndUpdate(findInfo);
    }
};

} // namespace

TEST(MemDataTest, RowsFieldsAndStates)
{
    TMemData d;
    TMemField *n = d.AddField("Name", TFieldType::ftWideString, 4);
    TMemField *i = d.AddField("Num", TFieldType::ftInteger);
    TMemField *b = d.AddField("Flag", TFieldType::ftBoolean);
    TMemField *t = d.AddField("When", TFieldType::ftDateTime);
    EXPECT_THROW(d.AddField("name", TFieldType::ftInteger), EDatabaseError);
    EXPECT_THROW(d.Append(), EDatabaseError); // closed
    d.Open();
    EXPECT_EQ(d.RecNo(), 0);
    EXPECT_TRUE(d.Eof());
    EXPECT_THROW(n->SetAsString("x"), EDatabaseError); // browse state

    for (int k = 1; k <= 3; ++k) {
        d.Append();
        n->SetAsString(QStringLiteral("row-%1").arg(k));
        i->SetAsInteger(k * 10);
        if (k != 2)
            b->SetAsBoolean(k == 3);
        d.Post();
        EXPECT_EQ(d.RecNo(), k);
    }
    t->DataSet()->SetRecNo(1);
    EXPECT_EQ(n->AsString(), "row-"); // size 4 truncates
    EXPECT_EQ(d.RecIdField()->AsInteger(), 1);
    EXPECT_TRUE(d.CellIsNull(2, b->Index()));
    EXPECT_EQ(d.Cell(3, b->Index()), QVariant(true));
    EXPECT_EQ(d.Cell(3, i->Index()), QVariant(30));
    EXPECT_FALSE(d.Cell(9, i->Index()).isValid());

    // An edit is seen in its buffer, dropped by Cancel, written by Post.
    d.SetRecNo(2);
    d.Edit();
    i->SetAsInteger(99);
    EXPECT_EQ(i->AsInteger(), 99);
    d.Cancel();
    EXPECT_EQ(i->AsInteger(), 20);
    d.Edit();
    t->SetValue(QDateTime(QDate(1899, 12, 31), QTime(12, 0)));
    EXPECT_THROW(d.RecIdField()->SetAsInteger(5), EDatabaseError);
    d.Next(); // moving posts the edit
    EXPECT_DOUBLE_EQ(d.Cell(2, t->Index()).toDouble(), 1.5);

    // Walking and deleting.
    int seen = 0;
    for (d.First(); !d.Eof(); d.Next())
        ++seen;
    EXPECT_EQ(seen, 3);
    d.SetRecNo(2);
    d.Delete();
    EXPECT_EQ(d.RecordCount(), 2);
    EXPECT_EQ(n->AsString(), "row-");
    EXPECT_EQ(d.Cell(2, d.RecIdField()->Index()), QVariant(3));
    // Cells written without the cursor: converted and sized as the field says.
    d.SetCell(2, i->Index(), QStringLiteral("7"));
    d.SetCell(1, n->Index(), QStringLiteral("longer"));
    d.SetCell(3, i->Index(), 1); // no such row
    EXPECT_EQ(d.Cell(2, i->Index()), QVariant(7));
    EXPECT_EQ(d.Cell(1, n->Index()), QVariant(QStringLiteral("long")));
    d.SetRecNo(1);
    d.Edit();
    EXPECT_THROW(d.SetCell(1, i->Index(), 1), EDatabaseError);
    d.Cancel();
    // A field added to a table with rows starts null in every row.
    TMemField *late = d.AddField("Late", TFieldType::ftLargeint);
    EXPECT_TRUE(d.CellIsNull(1, late->Index()));
    d.Close();
    d.Open();
    EXPECT_TRUE(d.IsEmpty());
}

// A row copied from another table equals one appended, set value by value
// and posted: typed cells as they are, texts cut to a shorter field, values
// converted between types, nulls kept.
TEST(MemDataTest, AppendCopyIsAppendSetValueAndPost)
{
    TMemData source;
    const TFieldType types[] = {TFieldType::ftInteger, TFieldType::ftBoolean, TFieldType::ftLargeint,
                                TFieldType::ftFloat,   TFieldType::ftDateTime, TFieldType::ftString,
                                TFieldType::ftWideString, TFieldType::ftMemo, TFieldType::ftVariant};
    for (TFieldType type : types)
        source.AddField(QStringLiteral("F%1").arg(int(type)), type, type == TFieldType::ftString ? 10 : 0);
    source.AddField(QStringLiteral("Number"), TFieldType::ftInteger);
    source.Open();
    const QVariant values[] = {7, true, QVariant::fromValue<qlonglong>(1LL << 40), 2.5, 45000.25,
                               QStringLiteral("ten chars!"), QStringLiteral("a wide string longer than six"),
                               QStringLiteral("memo\r\ntext"), QVariant(QStringLiteral("any"))};
    for (int row = 0; row < 3; ++row) {
        source.Append();
        for (int i = 0; i < int(std::size(values)); ++i)
            if (row != 1 || i % 2 == 0) // the second row has null cells
                source.Fields(i + 1)->SetValue(values[i]);
        source.Fields(10)->SetValue(row * 100);
        source.Post();
    }
    // Every type into its own type (the wide string into a shorter field),
    // and the number into a text and a float field.
    const auto makeTarget = [&source](TMemData &target) {
        for (int i = 1; i < source.FieldCount(); ++i) {
            const TMemField *f = source.Fields(i);
            target.AddField(f->FieldName(), f->DataType(), f->DataType() == TFieldType::ftWideString ? 6 : f->Size());
        }
        target.AddField(QStringLiteral("NumberText"), TFieldType::ftWideString, 2);
        target.AddField(QStringLiteral("NumberFloat"), TFieldType::ftFloat);
        target.Open();
    };
    std::vector<std::pair<int, int>> copies;
    for (int i = 1; i < source.FieldCount(); ++i)
        copies.emplace_back(i, i);
    copies.emplace_back(10, 11);
    copies.emplace_back(10, 12);
    TMemData posted, copied;
    makeTarget(posted);
    makeTarget(copied);
    for (int r = 1; r <= source.RecordCount(); ++r) {
        source.SetRecNo(r);
        posted.Append();
        for (const auto &[from, to] : copies)
            if (!source.Fields(from)->IsNull())
                posted.Fields(to)->SetValue(source.Fields(from)->Value());
        posted.Post();
        copied.AppendCopy(source, r, copies);
        EXPECT_EQ(copied.RecNo(), r);
    }
    ASSERT_EQ(copied.RecordCount(), posted.RecordCount());
    for (int r = 1; r <= posted.RecordCount(); ++r)
        for (int i = 0; i < posted.FieldCount(); ++i) {
            EXPECT_EQ(copied.CellIsNull(r, i), posted.CellIsNull(r, i)) << r << " " << i;
            EXPECT_EQ(copied.Cell(r, i), posted.Cell(r, i)) << r << " " << i;
        }
    EXPECT_EQ(copied.Cell(1, 7), QVariant(QStringLiteral("a wide")));
    EXPECT_EQ(copied.Cell(3, 11), QVariant(QStringLiteral("20")));
    EXPECT_THROW(copied.AppendCopy(source, 4, copies), EDatabaseError);
}

TEST_F(DataStoreTest, CommonFieldsAreHiddenAndFound)
{
    auto s = MakeStore<TTestStore>("files");
    const char *names[] = {"OrderID", "IsLoaded", "Owner", "OwnerID", "Visible", "IsFolder", "IsOwner", "RecId"};
    for (const char *name : names) {
        TMemField *f = s->Data()->FieldByName(name);
        EXPECT_FALSE(TDataStore::IsFieldShown(f)) << name;
    }
    EXPECT_EQ(s->fieldOrderID()->DisplayLabel(), "Order");
    EXPECT_EQ(s->fieldOwner()->Size(), 255);
    EXPECT_TRUE(TDataStore::IsFieldShown(s->Data()->FieldByName("FileName")));
    EXPECT_EQ(s->fieldIsOwner(), s->Data()->FieldByName("IsOwner"));
    EXPECT_EQ(s->MainField(), "FileName");
}

TEST_F(DataStoreTest, UpdateWithoutDetailsPublishesOnlyAdd)
{
    auto s = MakeStore<TTestStore>("files");
    Fill(*s, {"a", "b"}, false);
    ASSERT_EQ(Bus->Events.size(), 1u);
    EXPECT_EQ(Bus->Events[0].Subject, "files.file.add");
    EXPECT_EQ(Bus->Events[0].Data, QVariant(1));
    EXPECT_FALSE(s->Data()->ControlsDisabled());
    EXPECT_FALSE(s->IsUpdating());
    Pump(50);
    EXPECT_EQ(s->Loads.load(), 0);

    // An update that adds nothing but asks for details finishes at once and
    // names the next record number.
    s->BeginUpdate();
    s->BeginUpdate();
    s->EndUpdate(true);
    EXPECT_EQ(Bus->Events.size(), 1u); // still nested
    s->EndUpdate(true);
    ASSERT_EQ(Bus->Events.size(), 3u);
    EXPECT_EQ(Bus->Events[1].Subject, "files.file.update.finish");
    EXPECT_EQ(Bus->Events[2].Subject, "files.file.add");
    EXPECT_EQ(Bus->Events[2].Data, QVariant(3));
}

// A large listing's rows are gathered over several turns of the window: the
// workers start with every row once, and a stop in between drops them all.
TEST_F(DataStoreTest, RowsToLoadAreGatheredInTurnsAndAStopDropsThem)
{
    auto s = MakeStore<TTestStore>("files");
    QStringList names;
    for (int i = 0; i < 3000; ++i)
        names << QStringLiteral("mail-%1").arg(i);
    s->CollectDelayUs = 30;
    Fill(*s, names, true);
    // The window got its turn before every row was looked at.
    EXPECT_GT(s->Collected, 0);
    EXPECT_LT(s->Collected, 3000);
    EXPECT_TRUE(s->IsUpdating());
    EXPECT_EQ(Bus->Events.back().Subject, "files.file.add");
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("files.file.update.finish") == 1; }));
    EXPECT_EQ(s->Loads.load(), 3000);
    EXPECT_EQ(s->Detail(1), "detail of mail-0/0");
    EXPECT_EQ(s->Detail(3000), "detail of mail-2999/0");
    EXPECT_FALSE(s->IsUpdating());

    s->Collected = 0;
    Fill(*s, names, true);
    ASSERT_LT(s->Collected, 3000);
    s->StopUpdate();
    EXPECT_FALSE(s->IsUpdating());
    const int collected = s->Collected;
    Pump(300);
    EXPECT_EQ(s->Collected, collected); // no more turns
    EXPECT_EQ(s->Loads.load(), 3000);
    EXPECT_EQ(Bus->CountOf("files.file.update.finish"), 1);
    EXPECT_FALSE(s->Loaded(3001));
}

TEST_F(DataStoreTest, WorkersWriteDetailsAndPublishPerRow)
{
    auto s = MakeStore<TTestStore>("files");
    s->BeginUpdate();
    s->AddRow("a");
    s->AddRow("sub", true);
    s->AddRow("bad-one");
    s->AddRow("c");
    s->EndUpdate(true);
    EXPECT_EQ(Bus->Events.back().Subject, "files.file.add");
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("files.file.update.finish") == 1; }));
    EXPECT_EQ(s->Detail(1), "detail of a/0");
    EXPECT_TRUE(s->Loaded(1));
    EXPECT_FALSE(s->Loaded(2)); // a folder asks for nothing
    EXPECT_FALSE(s->Loaded(3)); // a row that fails keeps no details
    EXPECT_TRUE(s->Detail(3).isEmpty());
    EXPECT_EQ(s->Detail(4), "detail of c/0");
    std::vector<int> updated;
    for (const auto &e : Bus->Events)
        if (e.Subject == "files.file.update")
            updated.push_back(e.RecNo * 10 + e.Level);
    EXPECT_EQ(updated, (std::vector<int>{10, 40}));
    EXPECT_FALSE(s->IsUpdating());

    // A second update sends only its own rows to the workers.
    const int before = s->Loads.load();
    Fill(*s, {"d"}, true);
    EXPECT_EQ(Bus->Events.back().Data, QVariant(5));
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("files.file.update.finish") == 2; }));
    EXPECT_EQ(s->Loads.load() - before, 1);
    EXPECT_EQ(s->Detail(5), "detail of d/0");
}

TEST_F(DataStoreTest, DetailsArriveInTimedBatches)
{
    auto s = MakeStore<TTestStore>("files");
    s->DelayMs = 60;
    QStringList names;
    for (int i = 0; i < 14; ++i)
        names << QStringLiteral("m%1").arg(i);
    QElapsedTimer t;
    t.start();
    Fill(*s, names, true);
    qint64 firstRow = -1;
    ASSERT_TRUE(WaitUntil([&] {
        if (firstRow < 0 && s->Loaded(1))
            firstRow = t.elapsed();
        return Bus->CountOf("files.file.update.finish") == 1;
    }));
    const qint64 total = t.elapsed();
    // 14 rows of 60 ms: the first batch goes after ~300 ms, long before the
    // list is done, and the rows land in more than one batch.
    EXPECT_GE(firstRow, 250);
    EXPECT_LT(firstRow, total - 200);
    std::vector<qint64> times;
    for (const auto &e : Bus->Events)
        if (e.Subject == "files.file.update")
            times.push_back(e.At);
    ASSERT_EQ(times.size(), 14u);
    EXPECT_GT(times.back() - times.front(), 200);
}

// A store whose rows are loaded by several threads; the early rows are the
// slow ones, so the loads finish out of order.
class TPoolStore : public TTestStore
{
public:
    using TTestStore::TTestStore;
    int Threads = 4;
    std::mutex SeenLock;
    std::set<std::thread::id> LoadThreads, InitThreads;
    std::atomic<int> WithoutParams{0};

    int InfoThreads(int) const override { return Threads; }
    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) override
    {
        {
            std::lock_guard<std::mutex> g(SeenLock);
            LoadThreads.insert(std::this_thread::get_id());
        }
        if (!TaskParams(Level))
            ++WithoutParams;
        const int index = ID.toString().mid(1).toInt();
        QThread::msleep(static_cast<unsigned long>(index < 8 ? 200 - index * 20 : 20));
        return TTestStore::LoadInfo(ID, Level);
    }

protected:
    void InitInfo(int Level) override
    {
        TTestStore::InitInfo(Level);
        std::lock_guard<std::mutex> g(SeenLock);
        InitThreads.insert(std::this_thread::get_id());
    }
};

TEST_F(DataStoreTest, SeveralLoadersKeepTheOrderAndBatchesOfTheRows)
{
    auto s = MakeStore<TPoolStore>("pool");
    QStringList names;
    for (int i = 0; i < 120; ++i)
        names << (i == 50 ? QStringLiteral("bad50") : QStringLiteral("m%1").arg(i));
    Fill(*s, names, true);
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("pool.file.update.finish") == 1; }));
    EXPECT_EQ(s->Loads.load(), 120); // every row once
    std::vector<int> rows;
    std::set<qint64> batches;
    for (const auto &e : Bus->Events) {
        if (e.Subject == "pool.file.update") {
            rows.push_back(e.RecNo);
            batches.insert(e.At / 100);
        }
    }
    std::vector<int> expected;
    for (int r = 1; r <= 120; ++r)
        if (r != 51) // the row that fails keeps no details
            expected.push_back(r);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(s->Detail(120), "detail of m119/0");
    EXPECT_GT(batches.size(), 1u); // ~0.8 s of loading in timed batches
    EXPECT_GT(s->LoadThreads.size(), 1u);
    EXPECT_EQ(s->WithoutParams.load(), 0);
    for (const auto &id : s->LoadThreads)
        EXPECT_TRUE(s->InitThreads.count(id)) << "a loader began without InitInfo";

    // A stop while the loaders are busy: nothing more arrives.
    s->Threads = 3;
    Fill(*s, names, true);
    Pump(150);
    s->Clear();
    const size_t events = Bus->Events.size();
    Pump(400);
    EXPECT_EQ(Bus->Events.size(), events);
}

TEST_F(DataStoreTest, TwoLevelsRunTwoWorkersAndOnlyLevelZeroMarksLoaded)
{
    auto s = MakeStore<TTestStore>("mails");
    s->SetInfoLevels(2);
    s->FailLevel = 0;
    Fill(*s, {"x", "y"}, true);
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("mails.file.update.finish") == 2; }));
    EXPECT_EQ(s->ThreadNames, (QStringList{"mails_FileInfo", "mails_FileInfo"}));
    EXPECT_EQ(s->Detail(2, 1), "detail of y/1");
    EXPECT_FALSE(s->Loaded(1));
    EXPECT_FALSE(s->Loaded(2));
    for (const auto &e : Bus->Events) {
        if (e.Subject == "mails.file.update") {
            EXPECT_EQ(e.Level, 1);
        }
    }
}

TEST_F(DataStoreTest, ClearDropsWhatABusyWorkerStillHas)
{
    auto s = MakeStore<TTestStore>("files");
    TGate gate;
    gate.Close();
    s->Gate = &gate;
    Fill(*s, {"old1", "old2"}, true);
    ASSERT_TRUE(s->IsUpdating());
    s->Clear();
    EXPECT_EQ(s->Data()->RecordCount(), 0);
    s->Gate = nullptr;
    Fill(*s, {"new1", "new2"}, true);
    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("files.file.update.finish") == 1; }));
    Pump(100);
    EXPECT_EQ(s->Detail(1), "detail of new1/0");
    EXPECT_EQ(s->Detail(2), "detail of new2/0");
    EXPECT_EQ(Bus->CountOf("files.file.update"), 2);
}

TEST_F(DataStoreTest, ABatchQueuedBeforeANewUpdateIsDropped)
{
    auto s = MakeStore<TTestStore>("files");
    Fill(*s, {"old1", "old2"}, true);
    // Let the worker send its batch without delivering it.
    // (no events pumped: the batch stays queued)
    QElapsedTimer t;
    t.start();
    while (s->Loads.load() < 2 && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_EQ(s->Loads.load(), 2);
    QThread::msleep(100);
    s->Clear();
    Fill(*s, {"new1"}, false);
    Pump(200);
    EXPECT_FALSE(s->Loaded(1));
    EXPECT_TRUE(s->Detail(1).isEmpty());
    EXPECT_EQ(Bus->CountOf("files.file.update"), 0);
    EXPECT_EQ(Bus->CountOf("files.file.update.finish"), 0);
}

TEST_F(DataStoreTest, StoppingDoesNotHangOnABlockedRead)
{
    auto s = MakeStore<TTestStore>("files");
    TGate gate;
    gate.Close();
    s->Gate = &gate;
    Fill(*s, {"hung"}, true);
    QElapsedTimer t;
    t.start();
    s->StopUpdate(100);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(s->IsUpdating());
    gate.Release();
    s->WaitForWorkers();
    Pump(50);
    EXPECT_FALSE(s->Loaded(1));
}

namespace {

// Keeps what the workers of a store do, in order: "init <update>",
// "load <row> <update>" (the update whose parameters the worker read) and
// "final <update>", and how many were between init and final at once.
class TOrderedStore : public TTestStore
{
public:
    using TTestStore::TTestStore;
    std::mutex EventsLock;
    QStringList Events;
    std::atomic<int> Active{0};
    std::atomic<int> MostActive{0};
    int Update = 0; // counted by the test, handed to the workers

    QStringList Seen()
    {
        std::lock_guard<std::mutex> g(EventsLock);
        return Events;
    }
    const TFileInfoTaskParams *ParamsOnThisThread() const { return TaskParams(0); }
    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) override
    {
        const TFileInfoTaskParams *params = TaskParams(Level);
        Note(QStringLiteral("load %1 %2").arg(ID.toString()).arg(params ? params->Params.value("Update").toInt() : -1));
        return TTestStore::LoadInfo(ID, Level);
    }

protected:
    void InitInfoTask(TFileInfoTaskParams &Task, int Level) override
    {
        TTestStore::InitInfoTask(Task, Level);
        Task.Params.insert(QStringLiteral("Update"), Update);
    }
    void InitInfo(int Level) override
    {
        MostActive = std::max(MostActive.load(), ++Active);
        Note(QStringLiteral("init %1").arg(TaskParams(Level)->Params.value("Update").toInt()));
    }
    void FinalizeInfo(int Level) override
    {
        Note(QStringLiteral("final %1").arg(TaskParams(Level)->Params.value("Update").toInt()));
        --Active;
    }

private:
    void Note(const QString &Event)
    {
        std::lock_guard<std::mutex> g(EventsLock);
        Events << Event;
    }
};

} // namespace

TEST_F(DataStoreTest, ANewUpdateNeitherWaitsForNorOverlapsABusyWorker)
{
    auto s = MakeStore<TOrderedStore>("files");
    TGate gate;
    gate.Close();
    s->Gate = &gate;
    s->Update = 1;
    Fill(*s, {"old"}, true);
    ASSERT_TRUE(WaitUntil([&] { return s->Seen().contains("load old 1"); }));

    // The first worker hangs in its read: the next update returns at once,
    // and its worker waits for the first one to end before it begins.
    QElapsedTimer t;
    t.start();
    s->Update = 2;
    Fill(*s, {"new"}, true);
    EXPECT_LT(t.elapsed(), 500);
    Pump(100);
    EXPECT_EQ(s->Seen().join(" | ").toStdString(), "init 1 | load old 1");
    EXPECT_FALSE(s->Loaded(1));

    s->Gate = nullptr;
    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return Bus->CountOf("files.file.update.finish") == 1; }));
    s->WaitForWorkers();
    // Each worker read the parameters of its own update.
    EXPECT_EQ(s->Seen().join(" | ").toStdString(), "init 1 | load old 1 | final 1 | init 2 | load new 2 | final 2");
    EXPECT_EQ(s->MostActive.load(), 1);
    EXPECT_FALSE(s->Loaded(1)); // the stopped worker's result was dropped
    EXPECT_EQ(s->Detail(2), "detail of new/0");
    EXPECT_EQ(s->ParamsOnThisThread(), nullptr); // only a worker sees parameters
}

namespace {

// Refills the store (a new listing) when the first row of a batch arrives.
struct TRefiller
{
    TTestStore *Store = nullptr;
    int Calls = 0;
    void OnUpdate(IMessageBusEx *, const QString &, void *)
    {
        if (++Calls > 1)
            return;
        Store->Clear();
        Store->BeginUpdate();
        for (const char *n : {"x", "y", "z"})
            Store->AddRow(QLatin1String(n));
        Store->EndUpdate(false);
    }
};

} // namespace

TEST_F(DataStoreTest, ABatchStopsWhenASubscriberStartsANewListing)
{
    auto s = MakeStore<TTestStore>("files");
    auto refiller = std::make_shared<TRefiller>();
    refiller->Store = s.get();
    Bus->Subscribe(QStringLiteral("files.file.update"), TMessageBusClientDataEvent(refiller, &TRefiller::OnUpdate));
    Fill(*s, {"a", "b", "c"}, true);
    // One batch of three rows; the first one's subscriber lists x, y, z.
    ASSERT_TRUE(WaitUntil([&] { return refiller->Calls > 0; }));
    Pump(100);
    EXPECT_EQ(refiller->Calls, 1);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_FALSE(s->Loaded(row)) << row;
        EXPECT_TRUE(s->Detail(row).isEmpty()) << row;
    }
}

namespace {

// A store whose detail reads use a member of its own and that does not stop
// its workers itself.
class TMemberStore : public TTestStore
{
public:
    explicit TMemberStore(const QString &AName, std::atomic<bool> &Gone, QStringList &Seen)
        : TTestStore(AName), FGone(Gone), FSeen(Seen)
    {
    }
    ~TMemberStore() override { FGone = true; }

    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) override
    {
        QThread::msleep(200); // still reading when the store is deleted
        FSeen << (FGone ? QStringLiteral("read after the store's own part was gone") : FPrefix + ID.toString());
        return TTestStore::LoadInfo(ID, Level);
    }

private:
    QString FPrefix = QStringLiteral("read ");
    std::atomic<bool> &FGone;
    QStringList &FSeen; // written by the one worker, read after it ended
};

} // namespace

TEST_F(DataStoreTest, DeletingAStoreStopsItsWorkersFirst)
{
    std::atomic<bool> gone{false};
    QStringList seen;
    {
        auto s = MakeStore<TMemberStore>("files", gone, seen);
        Fill(*s, {"a"}, true);
        QThread::msleep(50);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(seen.join(" | ").toStdString(), "read a");

    // The same through the registry, which frees a store at its last release.
    gone = false;
    seen.clear();
    TDataStoreManager manager;
    TDataStore *s = manager.RequestStore("mails", [&](const QString &name) {
        return std::unique_ptr<TDataStore>(std::make_unique<TMemberStore>(name, gone, seen));
    });
    Fill(*static_cast<TTestStore *>(s), {"b"}, true);
    QThread::msleep(50);
    manager.ReleaseStore(s);
    EXPECT_TRUE(gone);
    EXPECT_EQ(seen.join(" | ").toStdString(), "read b");
}

TEST_F(DataStoreTest, EnsureDataLoadsTheCurrentRowHere)
{
    auto s = MakeStore<TTestStore>("files");
    Fill(*s, {"a", "bad"}, false);
    s->Locate(1);
    s->EnsureData();
    EXPECT_TRUE(s->Loaded(1));
    EXPECT_EQ(s->Detail(1), "detail of a/0");
    s->Locate(2);
    EXPECT_THROW(s->EnsureData(), Exception);
    EXPECT_EQ(s->Data()->State(), dsBrowse);
    EXPECT_FALSE(s->Loaded(2));

    TMemData other;
    other.AddField("FileName", TFieldType::ftWideString);
    other.AddField("Detail", TFieldType::ftWideString);
    other.Open();
    other.Append();
    s->Locate(1);
    s->CopyRecord(&other);
    other.Post();
    EXPECT_EQ(other.FieldByName("Detail")->AsString(), "detail of a/0");
    EXPECT_EQ(other.RecIdField()->AsInteger(), 1);
}

TEST_F(DataStoreTest, ManagerSharesStoresByNameAndCountsReferences)
{
    TDataStoreManager manager;
    bool destroyed = false;
    int made = 0;
    TDataStoreClass cls = [&](const QString &name) {
        ++made;
        auto s = std::make_unique<TTestStore>(name);
        s->Destroyed = &destroyed;
        return std::unique_ptr<TDataStore>(std::move(s));
    };
    TDataStore *a = manager.RequestStore("Files", cls);
    TDataStore *b = manager.RequestStore("FILES", cls);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(a->Name(), "Files");
    EXPECT_NE(a->Data()->FindField("OrderID"), nullptr); // constructed
    manager.ReleaseStore(a);
    EXPECT_FALSE(destroyed);
    manager.ReleaseStore(b);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager.Count(), 0);
    manager.ReleaseStore(nullptr);
}

TEST(ReportSourceManagerTest, ClassesByMode)
{
    TReportSourceManager m;
    EXPECT_FALSE(m.GetSource(0));
    m.SetSource(2, [](TPMReportProperties *, const QString &) { return std::unique_ptr<TReportSource>(); });
    EXPECT_FALSE(m.GetSource(1));
    EXPECT_TRUE(m.GetSource(2));
    EXPECT_FALSE(m.GetSource(-1));
}

namespace {

// A store whose rows take a while to write on the GUI thread.
class TSlowPostStore : public TTestStore
{
public:
    using TTestStore::TTestStore;
    void PostInfoObject(TInfoObject *Info, int Level) override
    {
        QThread::usleep(200);
        TTestStore::PostInfoObject(Info, Level);
    }
};

// Processes events on every row it hears of, as a list window does.
struct TPumpingSubscriber
{
    void OnUpdate(IMessageBusEx *, const QString &, void *) { QCoreApplication::processEvents(); }
};

} // namespace

// A large batch is written in slices with the window's events between them,
// and the end of the details is told after their last row, also when a
// subscriber processes events inside a row.
TEST_F(DataStoreTest, LargeBatchesAreWrittenInSlicesAndEndAfterTheirLastRow)
{
    auto s = MakeStore<TSlowPostStore>("files");
    auto pumping = std::make_shared<TPumpingSubscriber>();
    Bus->Subscribe(QStringLiteral("files.file.update"), TMessageBusClientDataEvent(pumping, &TPumpingSubscriber::OnUpdate));
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names << QStringLiteral("m%1").arg(i);
    int rowsWhenFired = -1;
    bool armed = false;
    Fill(*s, names, true);
    // An event posted when the first row is written runs before the last one.
    ASSERT_TRUE(WaitUntil([&] {
        if (!armed && Bus->CountOf("files.file.update") > 0) {
            armed = true;
            QTimer::singleShot(0, [&] { rowsWhenFired = Bus->CountOf("files.file.update"); });
        }
        return Bus->CountOf("files.file.update.finish") == 1;
    }, 60000));
    EXPECT_EQ(Bus->CountOf("files.file.update"), 2000);
    EXPECT_GT(rowsWhenFired, 0);
    EXPECT_LT(rowsWhenFired, 2000);
    EXPECT_EQ(Bus->Events.back().Subject, "files.file.update.finish");
    EXPECT_FALSE(s->IsUpdating());
}

// The rows are written after the window's timers that fell due (its
// clocks, its repaints on a timer): results written as they arrived, and
// slices that followed one another, kept every timer waiting behind them.
TEST_F(DataStoreTest, TimersDueWhenResultsArriveRunBeforeTheirRowsAreWritten)
{
    auto s = MakeStore<TSlowPostStore>("files");
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names << QStringLiteral("m%1").arg(i);
    // Run as the program runs, in its event loop.
    QEventLoop loop;
    int rowsWhenDue = -1;
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, [&] { rowsWhenDue = Bus->CountOf("files.file.update"); });
    std::vector<int> rowsAtTicks;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        rowsAtTicks.push_back(Bus->CountOf("files.file.update"));
        if (Bus->CountOf("files.file.update.finish") == 1)
            loop.quit();
    });
    Fill(*s, names, true);
    due.start(0);
    // The worker's results arrive while the window is busy.
    QThread::msleep(500);
    tick.start();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(Bus->CountOf("files.file.update.finish"), 1);
    ASSERT_EQ(Bus->CountOf("files.file.update"), 2000);
    EXPECT_EQ(rowsWhenDue, 0);
    // And between the slices.
    const auto between = std::count_if(rowsAtTicks.begin(), rowsAtTicks.end(), [](int Rows) { return Rows > 0 && Rows < 2000; });
    EXPECT_GE(between, 3) << rowsAtTicks.size() << " ticks";
}
