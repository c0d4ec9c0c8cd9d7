#include "list/EMLFileStore.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "message/FileMailMsg.h"
#include "model/MailBodyText.h"
#include "model/MailMsgIntf.h"
#include "rows/MailReportRow.h"
#include "outlook/OutlookMsg2.h"
#include "xFileUtil.h"

#include <QFileInfo>
#include <QThread>

namespace {

// What a worker read of one message.
struct TEMLMailDetails : TInfoObject
{
    TMailListRow Row;
    QString Body; // report stores
};

bool IsReportName(const QString &Name)
{
    return Name.compare(QLatin1String("report"), Qt::CaseInsensitive) == 0;
}

// A member of a ZIP archive, read for its row: a card or a calendar from
// its start, any other whole up to the archive limit (a MIME message larger
// than that by its start). Empty when it cannot be read.
QByteArray ArchiveMemberBytes(const QString &Item)
{
    const QString ext = QFileInfo(Item).suffix().toLower();
    static const QStringList cards = {QStringLiteral("vcf"), QStringLiteral("ics"), QStringLiteral("ical"),
                                      QStringLiteral("ifb"), QStringLiteral("icalendar")};
    static const QStringList mime = {QStringLiteral("eml"), QStringLiteral("emlx"), QStringLiteral("mim")};
    const bool fromStart = cards.contains(ext) || mime.contains(ext);
    const qint64 limit = cards.contains(ext) ? MailListRow::HeadBytes : TEMLFileStore::ArchiveItemMaxBytes;
    TArchiveMemberReader reader;
    QString error;
    if (!reader.Open(Item, TArchiveItemLimits::MaxMemberSize, error))
        return {};
    // Large members are read one at a time (as large files are).
    std::unique_lock<std::mutex> large = LockLargeListItem(reader.DeclaredSize() < 0 ? limit : reader.DeclaredSize());
    QByteArray data;
    char block[64 * 1024];
    while (data.size() < limit) {
        const qint64 n = reader.Read(block, qMin<qint64>(sizeof block, limit - data.size()), error);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        data.append(block, qsizetype(n));
        // Anything but a mail file by its name shows its kind in its first bytes.
        if (!MailListRow::IsReadableName(Item) && data.size() >= 1024 && FindTnefSignature(data.left(1024)) < 0)
            return {};
    }
    // An item larger than the limit that is not read from its start alone
    // would be read wrong: it gets no row.
    if (!fromStart && data.size() >= limit && reader.Read(block, 1, error) > 0)
        return {};
    return data;
}

// A report's row and Body (the text the preview's Text tab shows, cut at
// MaxBodyChars) from one read of the file or of a member's bytes. False
// when it has no mail details.
bool ReadReportRow(const QString &FileName, const QByteArray *Bytes, const TMailRowOptions &Options,
                   TEMLMailDetails &Info)
{
    return MailReportRow::Read(FileName, Bytes, Options, TEMLFileStore::MaxBodyChars, Info.Row, Info.Body);
}

} // namespace

TEMLFileStore::TEMLFileStore(const QString &AName) : TFileStore(AName)
{
    FIsReport = IsReportName(AName);
    // The readers' libraries are set up here on the GUI thread, before any
    // worker opens a file.
    InitializeMailModules();
}

TEMLFileStore::~TEMLFileStore()
{
    // The workers call GetInfoObject of this class: they end before it goes.
    WaitForWorkers();
}

void TEMLFileStore::CreateFields()
{
    TFileStore::CreateFields();
    const auto add = [this](const char *Name, TFieldType Type, bool Shown, int Size, const char *Label) {
        TMemField *field = AddField(QString::fromLatin1(Name), Type, Shown, Size);
        if (Label)
            field->SetDisplayLabel(QString::fromLatin1(Label));
        return field;
    };
    FfieldSubject = add("Subject", TFieldType::ftWideString, true, 255, nullptr);
    FfieldSender = add("Sender", TFieldType::ftWideString, true, 255, nullptr);
    FfieldRecipient = add("RecipientTo", TFieldType::ftWideString, true, 255, "To");
    FfieldCC = add("RecipientCC", TFieldType::ftWideString, true, 255, "CC");
    FfieldBCC = add("RecipientBCC", TFieldType::ftWideString, true, 255, "BCC");
    FfieldDate = add("Date", TFieldType::ftDateTime, true, 0, nullptr);
    FfieldAttachments = add("Attachments", TFieldType::ftBoolean, true, 0, nullptr);
    // The raw headers keep their whole text and every character: a report
    // prints them as the message has them.
    FfieldHeaders = add("Headers", TFieldType::ftMemo, false, 0, nullptr);
    FfieldHeaders->Visible = false;
    FfieldSenderIP = add("SenderIP", TFieldType::ftString, true, 50, "Sender IP");
    FfieldSenderIP->Visible = false;
    if (FIsReport) {
        fieldFilePath()->Visible = true;
        SetFieldShown(fieldFilePath(), true);
        // The text is read with the row's other details, once: a report
        // reads each cell more than once.
        FfieldBody = add("Body", TFieldType::ftMemo, true, 0, nullptr);
    }
    FResolveSenderIP = FfieldSenderIP->Visible;
}

QStringList TEMLFileStore::ColumnOrder() const
{
    QStringList order{FIsReport ? QStringLiteral("FilePath") : QStringLiteral("FileName"), QStringLiteral("Date"),
                      QStringLiteral("Sender"), QStringLiteral("RecipientTo"), QStringLiteral("Subject")};
    if (FIsReport)
        order.insert(1, QStringLiteral("FileName"));
    const TMemData *data = Data();
    for (int i = 0; i < data->FieldCount(); ++i) {
        const TMemField *field = data->Fields(i);
        if (IsFieldShown(field) && !order.contains(field->FieldName()))
            order << field->FieldName();
    }
    return order;
}

void TEMLFileStore::DoEndUpdate()
{
    TFileStore::DoEndUpdate();
    FResolveSenderIP = FfieldSenderIP->Visible;
}

// Worker thread: reads the file only; the one state of the window it looks
// at is the Sender IP column's visibility, taken before the workers began.
std::unique_ptr<TInfoObject> TEMLFileStore::GetInfoObject(const QString &FileName, int Level)
{
    Q_UNUSED(Level);
    // The list shows (and sorts by) the names a person reads; a report keeps
    // the full addresses and the raw headers.
    TMailRowOptions options = FIsReport ? TMailRowOptions::Report() : TMailRowOptions();
    options.SenderIP = FResolveSenderIP;
    auto info = std::make_unique<TEMLMailDetails>();
    // The name by its own bytes: Qt's file classes would look at another file
    // when it holds bytes that are no UTF-8.
    if (IsFilePath(FileName)) {
        if (FIsReport ? !ReadReportRow(FileName, nullptr, options, *info)
                      : !MailListRow::ReadFile(FileName, options, info->Row))
            return nullptr;
    } else if (IsArchiveItemPath(FileName)) {
        const QByteArray bytes = ArchiveMemberBytes(FileName);
        if (bytes.isEmpty()
            || (FIsReport ? !ReadReportRow(FileName, &bytes, options, *info)
                          : !MailListRow::ReadBytes(FileName, bytes, options, info->Row)))
            return nullptr;
    } else {
        return nullptr;
    }
    return info;
}

int TEMLFileStore::InfoThreads(int Level) const
{
    Q_UNUSED(Level);
    return FInfoThreads > 0 ? FInfoThreads : qMax(1, QThread::idealThreadCount());
}

void TEMLFileStore::PostInfoObject(TInfoObject *Info, int Level)
{
    Q_UNUSED(Level);
    const auto *info = dynamic_cast<const TEMLMailDetails *>(Info);
    if (!info)
        return;
    const TMailListRow &row = info->Row;
    FfieldSubject->SetAsString(row.Subject);
    FfieldSender->SetAsString(row.Sender);
    FfieldRecipient->SetAsString(row.To);
    FfieldCC->SetAsString(row.CC);
    FfieldBCC->SetAsString(row.BCC);
    if (row.Date != 0)
        FfieldDate->SetAsFloat(row.Date);
    else
        FfieldDate->Clear();
    FfieldAttachments->SetAsBoolean(row.Attachments);
    if (FIsReport) {
        FfieldHeaders->SetAsString(row.Headers);
        FfieldBody->SetAsString(info->Body);
    }
    FfieldSenderIP->SetAsString(row.SenderIP);
}

QString TEMLFileStore::BodyText() const
{
    return FfieldBody ? FfieldBody->AsString() : QString();
}

void RegisterEMLFileStore()
{
    FileStoreClass = DataStoreClassOf<TEMLFileStore>();
}
