#include "rows/MailListRow.h"
#include "message/CleverMailHelper.h"
#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "model/MailFileName.h"
#include "rows/MailListHead.h"
#include "model/MailSource.h"
#include "model/MeetingIntf.h"
#include "outlook/OutlookMsg2.h"
#include "text/TextUnits.h"

#include <QFile>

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

QString MailHeaderLines(const QString &Raw)
{
    // One pass: CR LF, a lone CR and a lone LF each end a line; the line
    // ends after the last text are dropped. The runs between line ends are
    // copied into the text's room directly, which grows when the room
    // guessed is not enough.
    const char16_t *p = QStringView(Raw).utf16(), *const end = p + Raw.size();
    const char16_t *last = end; // after the last character that ends no line
    while (last > p && (last[-1] == u'\r' || last[-1] == u'\n'))
        --last;
    if (last == p)
        return {};
    QString text((last - p) + (last - p) / 16 + 2, Qt::Uninitialized);
    qsizetype used = 0;
    while (p < last) {
        const char16_t *stop = TextUnits::FindLineEnd(p, last, true);
        TextUnits::WriteLine(text, used, p, stop - p);
        if (stop == last)
            break;
        if (*stop == u'\r' && stop + 1 < end && stop[1] == u'\n')
            ++stop;
        p = stop + 1;
    }
    text.resize(used);
    return text;
}

namespace MailListRow {
namespace {

const QStringList &CalendarExtensions()
{
    static const QStringList list{QStringLiteral("ics"), QStringLiteral("ical"), QStringLiteral("ifb"),
                                  QStringLiteral("icalendar")};
    return list;
}

QString Suffix(const QString &fileName)
{
    const QString ext = FileNameExt(fileName);
    return ext.isEmpty() ? QString() : ext.mid(1).toLower();
}

// Read from the start of the file: the card, the first event.
bool IsReadFromStart(const QString &suffix)
{
    return suffix == QLatin1String("vcf") || CalendarExtensions().contains(suffix);
}

bool IsMimeName(const QString &suffix)
{
    return suffix == QLatin1String("eml") || suffix == QLatin1String("msg") || suffix == QLatin1String("emlx")
           || suffix == QLatin1String("mim");
}

// The envelope of a message as the list shows it.
void Envelope(IMailMessage &msg, const TMailRowOptions &options, TMailListRow &row)
{
    row.Subject = msg.Subject();
    if (const auto sender = msg.Sender())
        row.Sender = options.FullAddresses ? MailFullAddress(sender->Name(), sender->EMail())
                                           : AddressDisplayName(sender->Name(), sender->EMail());
    const auto addresses = options.FullAddresses ? &MailFullAddresses : &MailDisplayNames;
    row.To = addresses(msg.Recipients(mrtTo));
    row.CC = addresses(msg.Recipients(mrtCC));
    row.BCC = addresses(msg.Recipients(mrtBCC));
    row.Date = msg.Date(mdClientSubmit);
    if (options.Headers)
        row.Headers = MailHeaderLines(msg.Headers());
    if (options.SenderIP)
        row.SenderIP = msg.SenderIP();
}

} // namespace

bool IsReadableName(const QString &fileName)
{
    static const QStringList readable = TFileMailMsgRequest::ReadableExtensions();
    const QString suffix = Suffix(fileName);
    return !suffix.isEmpty() && readable.contains(suffix);
}

TMailListRow RowOf(const std::shared_ptr<IMailMessage> &msg, const TMailRowOptions &options)
{
    TMailListRow row;
    if (const auto contact = Supports<IContact>(msg)) {
        // What the card shows first: the name and the address.
        const QString name = contact->GetField(cfFullName).toString();
        const QString email = contact->GetField(cfEMail).toString();
        row.Sender = options.FullAddresses ? MailFullAddress(name, email) : AddressDisplayName(name, email);
        row.Subject = name;
        return row;
    }
    const auto attaches = msg->Attaches();
    row.Attachments = attaches && attaches->Count() > 0;
    if (Supports<IFakeMailMessage>(msg)) {
        // A calendar shows its first event: summary, organizer, attendees, start.
        if (const auto event = row.Attachments ? attaches->GetAttach(0)->AsMailMessage() : nullptr) {
            Envelope(*event, options, row);
            if (const auto meeting = Supports<IMeeting>(event))
                row.Date = meeting->AppoitmentStart();
        }
        row.Headers = options.Headers ? MailHeaderLines(msg->Headers()) : QString();
        return row;
    }
    Envelope(*msg, options, row);
    return row;
}

namespace {

// The row of the message a request opens; false when it opens none. A file
// that cannot be read keeps no details.
bool RowOfRequest(const std::shared_ptr<TFileMailMsgRequest> &request, const TMailRowOptions &options,
                  TMailListRow &row)
{
    try {
        const auto msg = request->OpenMessage();
        if (!msg)
            return false;
        row = RowOf(msg, options);
        return true;
    } catch (...) {
        // The list shows the file without details, none made up; its
        // preview tells why it cannot be read.
        return false;
    }
}

} // namespace

bool ReadByListRequest(const QString &fileName, const TMailRowOptions &options, TMailListRow &row)
{
    // Raw 8-bit header fields are read in the charset of the text part,
    // which may begin past what the request reads: the head's walk finds it
    // as every other reading of the file does.
    QString textCharset;
    const bool found = MailListHead::ReadTextCharset(fileName, textCharset) == MailListHead::TResult::Read;
    return RowOfRequest(TFileMailMsgRequest::CreateListRequest(fileName, found ? std::optional(textCharset) : std::nullopt),
                        options, row);
}

bool ReadByRequest(const QString &fileName, const TMailRowOptions &options, TMailListRow &row)
{
    if (FileStatusOf(fileName).Size > WholeParseBytes)
        return ReadByListRequest(fileName, options, row);
    return RowOfRequest(TFileMailMsgRequest::CreateDetailsRequest(fileName), options, row);
}

bool ReadBytes(const QString &fileName, const QByteArray &bytes, const TMailRowOptions &options, TMailListRow &row)
{
    if (IsMimeName(Suffix(fileName)) && MailListHead::ReadBytes(bytes, options, row) == MailListHead::TResult::Read)
        return true;
    if (!IsReadableName(fileName) && FindTnefSignature(bytes.left(1024)) < 0)
        return false;
    return RowOfRequest(TFileMailMsgRequest::CreateDetailsRequest(fileName, bytes), options, row);
}

bool ReadFile(const QString &fileName, const TMailRowOptions &options, TMailListRow &row)
{
    const QString suffix = Suffix(fileName);
    if (IsMimeName(suffix)) {
        if (MailListHead::ReadFile(fileName, options, row) == MailListHead::TResult::Read)
            return true;
        return ReadByRequest(fileName, options, row);
    }
    if (IsReadFromStart(suffix) || !IsReadableName(fileName)) {
        // The start of the file: a card or the first event, or a TNEF
        // stream's signature in a file of any other name.
        QString error;
        const auto file = OpenFileForReading(fileName, &error);
        if (!file)
            return false;
        if (!IsReadFromStart(suffix)) {
            if (FindTnefSignature(file->read(1024)) < 0)
                return false;
            return ReadByRequest(fileName, options, row);
        }
        return ReadBytes(fileName, file->read(HeadBytes), options, row);
    }
    return ReadByRequest(fileName, options, row);
}

} // namespace MailListRow
