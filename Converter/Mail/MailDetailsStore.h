#pragma once
// TMailDetailsStore: a record store of mail files whose detail worker opens
// each file through the mail file request and writes what a mail list shows:
// the sender's name (or address), subject, date and whether the message has
// attachments. A file that cannot be read is marked failed ("Failed" true,
// "Error" the reason) and the worker goes on with the next one.
//
// Rows are added between BeginUpdate and EndUpdate with AddFile; the file
// name is the row's id.
#include "DataStore.h"
#include "xDateFormat.h"

// The details of one row.
struct TMailDetails : TInfoObject
{
    QString From;
    QString Subject;
    TDateTime Date = 0;
    bool HasAttach = false;
    bool Failed = false;
    QString Error;
};

class TMailDetailsStore : public TDataStore
{
public:
    // What LoadInfo reads of a file, on any thread: the list request's
    // answers, or a failed row with the reason. A MIME file is read from its
    // head where that gives the same row (MailListHead.h).
    static std::unique_ptr<TMailDetails> ReadDetails(const QString &FileName);
    // The same read by the list request alone, whatever the file.
    static std::unique_ptr<TMailDetails> ReadDetailsByListRequest(const QString &FileName);

    explicit TMailDetailsStore(const QString &AName);
    ~TMailDetailsStore() override;

    // Appends a row for a mail file; its details come from the workers.
    void AddFile(const QString &FileName);

    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &ID, int Level) override;
    // Every core reads files; each thread keeps its own readers.
    int InfoThreads(int Level) const override;
    void PostInfoObject(TInfoObject *Info, int Level) override;

protected:
    void CreateFields() override;
    QString GetMainField() const override { return QStringLiteral("FileName"); }
    QString GetIDField() const override { return QStringLiteral("FileName"); }
    void AddRecordID(TFileIDList &List) override;

private:
    TMemField *FFileName = nullptr;
    TMemField *FFrom = nullptr;
    TMemField *FSubject = nullptr;
    TMemField *FDate = nullptr;
    TMemField *FHasAttach = nullptr;
    TMemField *FFailed = nullptr;
    TMemField *FError = nullptr;
};
