#pragma once
// What the tests of the folder listing share: a file store whose details
// are the first line of each file (optionally held back until a test lets
// them go), the process-wide file-store class set to it for a test, and
// files made with a chosen modification time.
#include "DataStore.h"
#include "list/FileStore.h"
#include "TestSupport.h"
#include "xDateFormat.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <atomic>
#include <ostream>
#include <condition_variable>
#include <mutex>

// Texts in the failure messages as text.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

// The details of one file: its first line.
struct TTestFileInfo : TInfoObject
{
    QString Subject;
};

// Workers wait while the gate is closed (a test opens it when it wants the
// details to arrive).
class TTestGate
{
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = false;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FOpen = true;
        }
        FCv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FCv.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FOpen = true;
};

inline TTestGate &TestGate()
{
    static TTestGate gate;
    return gate;
}

// A file store with one detail column, "Subject": the file's first line.
class TTestFileStore : public TFileStore
{
public:
    using TFileStore::TFileStore;
    static inline std::atomic<int> Loads{0};
    // Milliseconds each file of a listing takes (a slow disk).
    static inline std::atomic<int> AllowFileDelay{0};
    // Milliseconds the next file alone takes (a long read of the folder's
    // entries before its first file).
    static inline std::atomic<int> NextFileDelay{0};

    bool AllowFile(const QString &FileName) override
    {
        if (const int once = NextFileDelay.exchange(0))
            QThread::msleep(once);
        if (const int delay = AllowFileDelay.load())
            QThread::msleep(delay);
        return TFileStore::AllowFile(FileName);
    }

    void PostInfoObject(TInfoObject *Info, int) override
    {
        FfieldSubject->SetAsString(static_cast<TTestFileInfo *>(Info)->Subject);
    }

protected:
    void CreateFields() override
    {
        TFileStore::CreateFields();
        FfieldSubject = AddField(QStringLiteral("Subject"), TFieldType::ftWideString, true, 255);
    }
    std::unique_ptr<TInfoObject> GetInfoObject(const QString &FileName, int) override
    {
        TestGate().Wait();
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        auto info = std::make_unique<TTestFileInfo>();
        info->Subject = QString::fromUtf8(file.readLine()).trimmed();
        ++Loads;
        return info;
    }

private:
    TMemField *FfieldSubject = nullptr;
};

// The file-store class of the program set to TTestFileStore for a scope.
class TTestFileStoreClass
{
public:
    TTestFileStoreClass() : FSaved(FileStoreClass)
    {
        FileStoreClass = DataStoreClassOf<TTestFileStore>();
        TestGate().Open();
    }
    ~TTestFileStoreClass()
    {
        TestGate().Open();
        FileStoreClass = FSaved;
    }

private:
    TDataStoreClass FSaved;
};

// Writes a file (its folder made) with the given first line, modified
// AgeDays days ago.
inline QString MakeTestFile(const QString &Path, const QByteArray &Text = "x", double AgeDays = 100)
{
    const QString path = WriteTestFile(Path, Text + "\n");
    if (path.isEmpty())
        return path;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        const QDateTime when = QDateTime::currentDateTime().addMSecs(qint64(-AgeDays * 86400000.0));
        file.setFileTime(when, QFileDevice::FileModificationTime);
    }
    return path;
}
