#pragma once
// The row a mail list shows for a file: sender, recipients, subject, date,
// the attachment mark and, when asked, the raw header lines and the
// sender's IP address. Read on any thread, with memory bounded whatever the
// file's size:
//  - a MIME file from its head (MailListHead.h: the header block and the part
//    headers up to the first attachment, walked through the whole file in a
//    small buffer), which gives the same row as the whole message parsed,
//    else by that parse (up to WholeParseBytes);
//  - an Outlook item or a TNEF stream (recognised by its signature, whatever
//    its name) by the list request, without attachment data;
//  - a vCard or a calendar from its start: the card's name and address, the
//    first event's start, organizer, attendees and summary, as the preview
//    shows them;
//  - a member of an archive from its bytes, as a file of its name.
#include "model/ContactIntf.h"
#include "model/MailMsgIntf.h"

#include <QByteArray>
#include <QString>

struct TMailListRow
{
    QString Sender;
    QString To;
    QString CC;
    QString BCC;
    QString Subject;
    TDateTime Date = 0; // 0: none
    bool Attachments = false;
    QString Headers;  // with TMailRowOptions::Headers only
    QString SenderIP; // with TMailRowOptions::SenderIP only

    bool operator==(const TMailListRow &other) const = default;
};

struct TMailRowOptions
{
    // Addresses as "Name <address>" (a report keeps them so); else the names
    // a person reads (the list shows and sorts by them).
    bool FullAddresses = false;
    // The raw header lines, each ended by CR LF.
    bool Headers = false;
    // The sending host's address (read only while the list shows it).
    bool SenderIP = false;

    // What a report keeps: full addresses, header lines and sender IP.
    static TMailRowOptions Report() { return {true, true, true}; }
};

// The full form of an address as a report shows it: "Name <address>", or the
// bare address when the name is empty or equals it. A name holding any of
// " ( ) \ gets a backslash before each of them and double quotes round it; a
// name holding a blank is quoted too; a name that already begins or ends
// with a double quote is never quoted again.
QString MailFullAddress(const QString &Name, const QString &EMail);
// The full forms of every address of a list, joined by ", ".
QString MailFullAddresses(const std::shared_ptr<IMailRecipientList> &List);
// What the list shows for the addresses of a list: each display name without
// header quoting (the address when there is none), joined by ", ".
QString MailDisplayNames(const std::shared_ptr<IMailRecipientList> &List);
// A message's header text with every line ended by CR LF.
QString MailHeaderLines(const QString &Raw);

namespace MailListRow {

// Bytes of a vCard or a calendar read for a row: the card and the first
// event lie at the start of the file.
constexpr qint64 HeadBytes = qint64(4) << 20;
// A MIME file whose head does not give its row is parsed whole up to this
// size (without its attachment data); a larger one up to its line 2000, so
// that a row never costs more memory than that, whatever the file's size.
constexpr qint64 WholeParseBytes = qint64(32) << 20;

// The row of a file; false when the file has no mail details (it is no
// mail file, or it cannot be read).
bool ReadFile(const QString &fileName, const TMailRowOptions &options, TMailListRow &row);
// The row of a file whose bytes are held in memory (a member of an archive,
// the start of a card or a calendar): read as a file of these bytes would be.
bool ReadBytes(const QString &fileName, const QByteArray &bytes, const TMailRowOptions &options, TMailListRow &row);
// The row by the mail file request alone, whatever the file: parsed whole
// without attachment data or bodies (the reference the head reading is
// compared with), or, above WholeParseBytes, up to its line 2000.
bool ReadByRequest(const QString &fileName, const TMailRowOptions &options, TMailListRow &row);
// The row by the list request, as ReadByRequest reads a file above
// WholeParseBytes: up to its line 2000, its raw 8-bit header fields read in
// the charset of the text part wherever that lies in the file.
bool ReadByListRequest(const QString &fileName, const TMailRowOptions &options, TMailListRow &row);
// The row of an opened message: its envelope, or the card of a contact, or
// the first event of a calendar.
TMailListRow RowOf(const std::shared_ptr<IMailMessage> &msg, const TMailRowOptions &options);

// Whether a file of this name is one the list reads details of by its name
// alone; any other file gets details when its first bytes are a TNEF stream.
bool IsReadableName(const QString &fileName);

} // namespace MailListRow
