#include "MailDetailsStore.h"
#include "CleverMailHelper.h"
#include "FileMailMsg.h"
#include "MailListHead.h"
#include <QThread>

TMailDetailsStore::TMailDetailsStore(const QString &AName) : TDataStore(AName)
{
    // The readers' libraries are set up once, here on the GUI thread, before
    // any worker opens a file.
    InitializeMailModules();
}

TMailDetailsStore::~TMailDetailsStore()
{
    WaitForWorkers();
}

void TMailDetailsStore::CreateFields()
{
    TDataStore::CreateFields();
    FFileName = AddField(QStringLiteral("FileName"), TFieldType::ftWideString, true, 260);
    FFrom = AddField(QStringLiteral("From"), TFieldType::ftWideString, true);
    FSubject = AddField(QStringLiteral("Subject"), TFieldType::ftWideString, true);
    FDate = AddField(QStringLiteral("Date"), TFieldType::ftDateTime, true);
    FHasAttach = AddField(QStringLiteral("HasAttach"), TFieldType::ftBoolean, true);
    FFailed = AddField(QStringLiteral("Failed"), TFieldType::ftBoolean, false);
    FError = AddField(QStringLiteral("Error"), TFieldType::ftWideString, false);
}

void TMailDetailsStore::AddFile(const QString &FileName)
{
    const int order = Data()->RecordCount() + 1;
    Data()->Append();
    FFileName->SetAsString(FileName);
    fieldOrderID()->SetAsInteger(order);
    fieldIsLoaded()->SetAsBoolean(false);
    fieldIsFolder()->SetAsBoolean(false);
    fieldVisible()->SetAsBoolean(true);
    Data()->Post();
}

void TMailDetailsStore::AddRecordID(TFileIDList &List)
{
    if (!fieldIsLoaded()->AsBoolean() && !fieldIsFolder()->AsBoolean())
        List.Add(Data()->RecNo(), FFileName->Value());
}

// Runs on a worker thread: touches no member but reads the file.
std::unique_ptr<TInfoObject> TMailDetailsStore::LoadInfo(const QVariant &ID, int Level)
{
    Q_UNUSED(Level);
    return ReadDetails(ID.toString());
}

std::unique_ptr<TMailDetails> TMailDetailsStore::ReadDetails(const QString &FileName)
{
    // Most MIME files answer from their head; the rest are read as the list
    // request reads them, which gives the same row.
    auto info = std::make_unique<TMailDetails>();
    if (MailListHead::ReadFile(FileName, *info) == MailListHead::TResult::Read)
        return info;
    return ReadDetailsByListRequest(FileName);
}

std::unique_ptr<TMailDetails> TMailDetailsStore::ReadDetailsByListRequest(const QString &FileName)
{
    auto info = std::make_unique<TMailDetails>();
    QString error;
    try {
        // What the list shows and nothing more (no attachment data, a MIME
        // file read up to its line 2000).
        auto msg = TFileMailMsgRequest::CreateListRequest(FileName)->OpenMessage();
        if (!msg)
            throw Exception(QStringLiteral("Cannot read ") + FileName);
        // The list shows the sender's name, or the address when it has none.
        if (auto sender = msg->Sender())
            info->From = AddressDisplayName(sender->Name(), sender->EMail());
        info->Subject = msg->Subject();
        info->Date = msg->Date(mdClientSubmit);
        if (auto attaches = msg->Attaches())
            info->HasAttach = attaches->Count() > 0;
        return info;
    } catch (const Exception &e) {
        error = e.Message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Cannot read ") + FileName;
    }
    // A damaged file is a row of its own, not the end of the list.
    auto failed = std::make_unique<TMailDetails>();
    failed->Failed = true;
    failed->Error = error;
    return failed;
}

int TMailDetailsStore::InfoThreads(int Level) const
{
    Q_UNUSED(Level);
    return qMax(1, QThread::idealThreadCount());
}

void TMailDetailsStore::PostInfoObject(TInfoObject *Info, int Level)
{
    Q_UNUSED(Level);
    const auto *info = static_cast<const TMailDetails *>(Info);
    FFailed->SetAsBoolean(info->Failed);
    if (info->Failed) {
        FError->SetAsString(info->Error);
        return;
    }
    FFrom->SetAsString(info->From);
    FSubject->SetAsString(info->Subject);
    if (info->Date != 0)
        FDate->SetAsFloat(info->Date);
    FHasAttach->SetAsBoolean(info->HasAttach);
}
