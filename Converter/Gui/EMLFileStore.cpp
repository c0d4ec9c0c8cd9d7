#include "EMLFileStore.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "CleverMailHelper.h"
#include "FileMailMsg.h"
#include "MailBodyText.h"
#include "MailMsgIntf.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// What a worker read of one message.
struct TEMLMailDetails : TInfoObject
{
    QString Subject;
    QString Sender;
    QString To;
    QString CC;
    QString BCC;
    TDateTime Date = 0;
    bool Attachments = false;
    QString Headers;
    QString SenderIP;
    QString Body; // report stores
};

// A message inside a ZIP archive, read from memory: the whole member when
// it is not large, else its start, which holds the header the list shows
// (attachments further on are not seen then). Only names the MIME and MSG
// readers take by content; none when the member cannot be read.
std::shared_ptr<IMailMessage> OpenArchiveItemMessage(const QString &Item)
{
    const QString ext = QFileInfo(Item).suffix().toLower();
    static const QStringList byContent = {QStringLiteral("eml"), QStringLiteral("msg"), QStringLiteral("emlx"),
                                          QStringLiteral("mim")};
    if (!byContent.contains(ext))
        return nullptr;
    TArchiveMemberReader reader;
    QString error;
    if (!reader.Open(Item, TEMLFileStore::ArchiveItemMaxBytes, error)) {
        if (!reader.Open(Item, TArchiveItemLimits::MaxMemberSize, error))
            return nullptr;
    }
    const qint64 limit =
        reader.DeclaredSize() >= 0 && reader.DeclaredSize() <= TEMLFileStore::ArchiveItemMaxBytes
            ? TEMLFileStore::ArchiveItemMaxBytes
            : TFileMailMsgRequest::ListMaxBytes;
    QByteArray data;
    char block[64 * 1024];
    while (data.size() < limit) {
        const qint64 n = reader.Read(block, qMin<qint64>(sizeof block, limit - data.size()), error);
        if (n < 0)
            return nullptr;
        if (n == 0)
            break;
        data.append(block, qsizetype(n));
    }
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return TFileMailMsgRequest::Create(std::shared_ptr<QIODevice>(buffer))->OpenMessage();
}

bool IsReportName(const QString &Name)
{
    return Name.compare(QLatin1String("report"), Qt::CaseInsensitive) == 0;
}

// The raw header block with every line ended by CR LF.
QString HeaderLines(const QString &Raw)
{
    QString text = Raw;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    while (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    text.replace(u'\n', QLatin1String("\r\n"));
    return text + QLatin1String("\r\n");
}

} // namespace

QString MailFullAddress(const QString &Name, const QString &EMail)
{
    if (Name.isEmpty() || Name == EMail)
        return EMail;
    QString name = Name;
    const bool quoted = name.startsWith(u'"') || name.endsWith(u'"');
    if (!quoted) {
        static const QString special = QStringLiteral("\"()\\");
        bool hasSpecial = false;
        for (const QChar c : std::as_const(Name))
            hasSpecial = hasSpecial || special.contains(c);
        if (hasSpecial) {
            QString escaped;
            escaped.reserve(name.size() + 8);
            for (const QChar c : std::as_const(name)) {
                if (special.contains(c))
                    escaped += u'\\';
                escaped += c;
            }
            name = u'"' + escaped + u'"';
        } else if (name.contains(u' ')) {
            name = u'"' + name + u'"';
        }
    }
    if (EMail.isEmpty())
        return name;
    return name + QStringLiteral(" <") + EMail + u'>';
}

namespace {

// Every recipient of the list as Text makes it, joined by ", ".
QString JoinRecipients(const std::shared_ptr<IMailRecipientList> &List,
                       QString (*Text)(const QString &Name, const QString &EMail))
{
    if (!List)
        return {};
    QStringList parts;
    const int count = List->Count();
    for (int i = 0; i < count; ++i)
        if (const auto r = List->GetRecipient(i))
            parts << Text(r->Name(), r->EMail());
    return parts.join(QLatin1String(", "));
}

} // namespace

QString MailFullAddresses(const std::shared_ptr<IMailRecipientList> &List)
{
    return JoinRecipients(List, &MailFullAddress);
}

QString MailDisplayNames(const std::shared_ptr<IMailRecipientList> &List)
{
    return JoinRecipients(List, &AddressDisplayName);
}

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
    // The name by its own bytes: Qt's file classes would look at another file
    // when it holds bytes that are no UTF-8.
    const bool inArchive = !IsFilePath(FileName) && IsArchiveItemPath(FileName);
    if (!inArchive && !IsFilePath(FileName))
        return nullptr;
    // Every type the readers open (TNEF files, calendars, S/MIME files...).
    static const QStringList readable = TFileMailMsgRequest::ReadableExtensions();
    if (!readable.contains(QFileInfo(FileName).suffix().toLower()))
        return nullptr;
    try {
        // No attachment data: the flag needs only the message structure.
        // The list reads no body; a report reads it with the rest, and a
        // large mail only up to its first attachment.
        const auto msg = inArchive  ? OpenArchiveItemMessage(FileName)
                         : FIsReport ? TFileMailMsgRequest::CreateReportRequest(FileName)->OpenMessage()
                                     : TFileMailMsgRequest::CreateDetailsRequest(FileName)->OpenMessage();
        if (!msg)
            return nullptr;
        auto info = std::make_unique<TEMLMailDetails>();
        info->Subject = msg->Subject();
        // The sender is completed from Return-Path by the reader.
        // The list shows (and sorts by) the names a person reads; a report
        // keeps the full addresses.
        const auto addresses = FIsReport ? &MailFullAddresses : &MailDisplayNames;
        if (const auto sender = msg->Sender())
            info->Sender = FIsReport ? MailFullAddress(sender->Name(), sender->EMail())
                                     : AddressDisplayName(sender->Name(), sender->EMail());
        info->To = addresses(msg->Recipients(mrtTo));
        info->CC = addresses(msg->Recipients(mrtCC));
        info->BCC = addresses(msg->Recipients(mrtBCC));
        info->Date = msg->Date(mdClientSubmit);
        if (const auto attaches = msg->Attaches())
            info->Attachments = attaches->Count() > 0;
        if (FIsReport) {
            info->Headers = HeaderLines(msg->Headers());
            // The text the preview shows for the file.
            if (const auto shown = MailShownMessage(msg)) {
                info->Body = MailBodyText(*shown);
                if (info->Body.size() > MaxBodyChars) {
                    // Not between the halves of a character.
                    info->Body.truncate(MaxBodyChars);
                    if (info->Body.back().isHighSurrogate())
                        info->Body.chop(1);
                }
            }
        }
        if (FResolveSenderIP)
            info->SenderIP = msg->SenderIP();
        return info;
    } catch (...) {
        // A file that cannot be read keeps its file columns; the next goes on.
        return nullptr;
    }
}

void TEMLFileStore::PostInfoObject(TInfoObject *Info, int Level)
{
    Q_UNUSED(Level);
    const auto *info = dynamic_cast<const TEMLMailDetails *>(Info);
    if (!info)
        return;
    FfieldSubject->SetAsString(info->Subject);
    FfieldSender->SetAsString(info->Sender);
    FfieldRecipient->SetAsString(info->To);
    FfieldCC->SetAsString(info->CC);
    FfieldBCC->SetAsString(info->BCC);
    if (info->Date != 0)
        FfieldDate->SetAsFloat(info->Date);
    else
        FfieldDate->Clear();
    FfieldAttachments->SetAsBoolean(info->Attachments);
    if (FIsReport) {
        FfieldHeaders->SetAsString(info->Headers);
        FfieldBody->SetAsString(info->Body);
    }
    FfieldSenderIP->SetAsString(info->SenderIP);
}

QString TEMLFileStore::BodyText() const
{
    return FfieldBody ? FfieldBody->AsString() : QString();
}

void RegisterEMLFileStore()
{
    FileStoreClass = DataStoreClassOf<TEMLFileStore>();
}
