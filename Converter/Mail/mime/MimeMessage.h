#pragma once
// The MIME message object: our own part tree of a mail message, filled either
// by parsing a source with GMime (TMimeMessage::SetSource) or field by field
// by a reader of another format (the MSG and TNEF readers), and read by
// TCleverMailMessage (CleverMailMsg.h), which gives it the IMailMessage face.
//
// Parsing: GMime splits the source, decodes headers (RFC 2047/2231), addresses
// and transfer encodings. The tree's own rules then run here: the kind of each
// part (container, text, attachment, inline image), the text and HTML body
// parts, the charsets of text parts, the attachment names, the date with its
// fallback, and the capture of attachment data through the two events.
//
// How another reader fills it (the order matters):
//   TMimeMessage &m = ...;            // e.g. cleverMsg.MimeMessage()
//   m.BeginUpdate();                  // clears everything
//   m.Build(plainText, htmlText, attachNames, pictureNames);
//   for (auto &part : m.AttachmentParts()) {   // document order
//       part->ContentID = ...;                 // FileName is set by Build
//       part->SetData(bytes);                  // decoded data, if any
//   }
//   m.SetHeaderLines(transportHeaderLines);    // raw header block, or none
//   m.Subject = ...; m.From->SetFullAddress(...);
//   m.ToList->Add(fullAddress); m.CCList->Add(...); m.BCCList->Add(...);
//   m.Date = ...;                              // TDateTime, 0 = none
//   m.EndUpdate();                    // runs the attachment events
// Without header lines, HeaderSource() is composed from the fields.
#include "model/MailMsgIntf.h"
#include "text/MailCharset.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

// One address: display name and address. SetFullAddress re-parses
// "Name <address>" (RFC 5322 address syntax, tolerant).
class TMailAddressItem
{
public:
    QString Name;
    QString Email;

    QString FullAddress() const;
    void SetFullAddress(const QString &fullAddress);
};

// An address list of the message (To, Cc, Bcc). Items are shared so that a
// recipient object keeps its item alive.
class TMailAddressList
{
public:
    int Count() const { return int(FItems.size()); }
    std::shared_ptr<TMailAddressItem> Item(int index) const;
    // Parses fullAddress; a text that names several mailboxes adds them all,
    // a text that parses to none is added as an address of its own.
    void Add(const QString &fullAddress);
    void AddItem(std::shared_ptr<TMailAddressItem> item) { FItems.push_back(std::move(item)); }
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::shared_ptr<TMailAddressItem>> FItems;
};

enum class TMimeBodyKind { Container, Text, Attachment, InlineImage };

class TMimeParsedSource;
class TMailSource;
class TMailFileState;

// The whole content of a part that its reader left where it lies in the
// mail file (a part of a large MIME message, the data of an Outlook item's
// attachment, a TNEF attribute), read anew for every reading.
class IPartContent
{
public:
    virtual ~IPartContent() = default;
    // Bytes of the whole decoded content, from the file's structure (a
    // base64 part's from its encoded length); a size that costs work to
    // learn is learnt here (never on the window's thread). -1 when it cannot
    // be known.
    virtual qint64 Size() = 0;
    // What Size answers when that costs no work; -1 while it is not known.
    virtual qint64 KnownSize() { return Size(); }
    // A device that reads the whole content from its start, from the file
    // as it lies (read-only, open; it may be sequential). Raises EFileError
    // with the reason when the content cannot be read.
    virtual std::unique_ptr<QIODevice> Open() = 0;
};

// One part of the tree.
class TMimeBody
{
public:
    TMimeBodyKind Kind = TMimeBodyKind::Text;
    QString ContentType;        // main value, e.g. "text/plain"
    QString ContentDisposition; // main value, e.g. "attachment"; empty when missing
    QString ContentID;          // the "Content-ID" value as written
    QString CharSet;            // "charset" parameter of Content-Type
    QString FileName;           // the name by the naming rule (may be empty)
    QString TypeName;           // decoded "name" parameter of Content-Type
    qint64 EncodedSize = 0;     // bytes of the part's body as encoded in the source
    // Why the part's content is only its start (its message was read in part
    // and the whole could not be read); empty when it is whole.
    QString CutReason;
    QList<QPair<QString, QString>> Fields; // the part's header fields, decoded
    std::vector<std::shared_ptr<TMimeBody>> Parts; // children of a container

    // Value of the first header field so named (case-insensitive), or "".
    QString FieldValue(const QString &name) const;

    // Decoded lines of a text part. A parsed part decodes them on first use
    // (a mail list never asks for them).
    const QStringList &Lines() const;
    void SetLines(const QStringList &lines);
    // The lines of a text part made from at most maxBytes of its decoded
    // content, without decoding or holding the rest (a preview shows the
    // start of a huge body this way); cut tells whether content was left
    // out. Lines not parsed from a source, and a part no larger than
    // maxBytes, come whole from Lines(). Nothing is kept.
    QStringList LinesStart(qint64 maxBytes, bool *cut = nullptr) const;

    // Decoded data of an attachment part filled by another reader; the
    // capture events hand it on in EndUpdate.
    void SetData(const QByteArray &data) { FData = data; FHasData = true; EncodedSize = data.size(); }
    bool HasData() const { return FHasData; }
    const QByteArray &Data() const { return FData; }
    // The part's decoded data: what another reader set, else decoded from the
    // parsed source now (an enclosed message as its source text).
    QByteArray DecodedData() const;
    // The same written into a device as it is decoded, so that a large part
    // is never held whole. False when the device refuses bytes.
    bool WriteDecodedData(QIODevice &out) const;
    // Bytes of the decoded data, known without holding it: what its
    // content where it lies tells, else counted as the parsed source
    // decodes and then dropped. Counted once.
    qint64 DecodedSize() const;
    // What DecodedSize answers when that costs no work: -1 while it is
    // still to be counted.
    qint64 KnownDecodedSize() const;
    // The part's content where it lies in the mail file: DecodedSize,
    // DecodedData and WriteDecodedData read it from there.
    void SetContent(std::shared_ptr<IPartContent> content) { FContent = std::move(content); }
    const std::shared_ptr<IPartContent> &Content() const { return FContent; }
    // The mail file the part was read from, as it was then; none for a
    // part read from memory or a stream.
    std::shared_ptr<TMailFileState> FileState;

private:
    friend class TMimeMessage;
    friend struct TMimePartBuilder;
    QByteArray FData;
    bool FHasData = false;
    // The parsed source this part was read from and its library object; the
    // source lives as long as any of its parts.
    std::shared_ptr<TMimeParsedSource> FSource;
    void *FObject = nullptr;
    mutable QStringList FLines;
    mutable bool FLinesDone = true;
    mutable qint64 FDataSize = -1; // -1: not known yet
    std::shared_ptr<IPartContent> FContent;
};

class TMimeMessage
{
public:
    // Asked before an attachment part's data is decoded; set wantData to have
    // it decoded and handed to OnDataAdded.
    std::function<void(const std::shared_ptr<TMimeBody> &part, bool &wantData)> OnSaveAttachment;
    // Called with the decoded data of a part whose data was wanted.
    std::function<void(const std::shared_ptr<TMimeBody> &part, const QByteArray &data)> OnDataAdded;

    QString Subject;
    std::shared_ptr<TMailAddressItem> From = std::make_shared<TMailAddressItem>();
    std::shared_ptr<TMailAddressList> ToList = std::make_shared<TMailAddressList>();
    std::shared_ptr<TMailAddressList> CCList = std::make_shared<TMailAddressList>();
    std::shared_ptr<TMailAddressList> BCCList = std::make_shared<TMailAddressList>();
    TDateTime Date = 0; // local time; 0 when the message has no usable date

    TMimeMessage();
    ~TMimeMessage();
    TMimeMessage(const TMimeMessage &) = delete;
    TMimeMessage &operator=(const TMimeMessage &) = delete;

    // Parses a whole message source (8-bit bytes) and raises the events.
    void SetSource(const QByteArray &source);
    // Lines of a source; without whole they are a start of the message's
    // text only (the file goes on past them), whose parts past it are not
    // known: what the lines end inside is read only in part.
    void SetSourceLines(const QList<QByteArray> &lines, bool whole = true);
    // Parses a source read once (a file's bytes); the parser reads them in
    // place, and the parts decode their text and data from them on demand.
    void SetSource(const std::shared_ptr<TMailSource> &source);
    // Fills the message from a part that encloses a message (message/rfc822)
    // of a mail file, read where it lies or whole into memory: its parts are
    // read from there as the enclosing message's are, never copied (a part
    // of a file's start reads the whole file first, and raises EInOutError
    // when it cannot). False for any other part (one another reader filled,
    // one the file ends inside): the part's content is then the message's
    // source.
    bool SetEnclosed(const TMimeBody &part);
    // Bytes of an enclosed message's header block read at most.
    static constexpr qsizetype EnclosedHeaderBytes = qsizetype(1) << 20;
    // The charset the message's text part declares, for a source that holds
    // only the header block of a message whose text part a reader found
    // elsewhere: its raw header fields are read in it (HeaderCharset). Set
    // before SetSource; without it the parse finds the text part itself.
    void SetDeclaredTextCharset(const QString &charset) { FDeclaredTextCharset = charset; }
    // A source that holds only the start of its file (read up to a bound)
    // is completed from the whole file, read where it lies (the file's
    // state, FileState, tells which file: without one, the parts the
    // source cuts carry a CutReason). Eager (the default): the part tree
    // comes from the whole file as the source is parsed, so every part is
    // listed with its whole size and hands out its whole content. Later (a
    // preview, which shows the start at once): the tree is the source's;
    // a part it cuts reads the whole file when its content or size is
    // asked for, and ReadWhole reads the parts past the source.
    void SetWholeLater(bool later) { FWholeLater = later; }
    // Whether parts of the file are still to be read whole (ReadWhole).
    bool WholePending() const;
    // Reads the part tree of the whole file and counts each attachment's
    // size (long: never on the window's thread); once, whoever asks first.
    // False with the reason when the file cannot be read whole.
    bool ReadWhole(QString &error);
    // Why the message is not whole: the file ends inside it (its
    // outermost multipart never closed), or only its start could be read;
    // empty when it is whole, and while the whole file is still to be read
    // (WholePending).
    QString CutReason() const;
    // A reader that fills the message field by field tells that its data
    // ends inside the message (cleared by Clear).
    void SetCutReason(const QString &reason) { FCutReason = reason; }
    // After ReadWhole, on the thread that shows the message: the parts of
    // the file's start that read the whole file take the reasons of the
    // whole ones (the file itself ends inside some of them).
    void AdoptWholeReasons();
    // The attachment parts of the whole file after ReadWhole, in document
    // order: the source's own come first; the source's when there is no
    // whole to read.
    std::vector<std::shared_ptr<TMimeBody>> WholeAttachmentParts() const;
    // Asks for the data of Parts[From..] (OnSaveAttachment, then
    // OnDataAdded for those wanted); a part decodes it only when wanted.
    void RunAttachmentEvents(const std::vector<std::shared_ptr<TMimeBody>> &Parts, size_t From = 0);

    // The mail file the message is read from, as it was then: every part
    // of the tree knows it (set before SetSource, or after a reader filled
    // the tree field by field).
    void SetFileState(std::shared_ptr<TMailFileState> state);
    const std::shared_ptr<TMailFileState> &FileState() const { return FFileState; }

    void Clear();
    void BeginUpdate();
    void EndUpdate();
    // Lays out the parts of a message filled field by field: the text and
    // HTML bodies, one attachment part per name of attachNames and one inline
    // picture part per name of pictureNames (in that order).
    void Build(const QString &plainText, const QString &htmlText,
               const QStringList &attachNames, const QStringList &pictureNames);

    // The raw header block as lines (physical lines, folding kept).
    void SetHeaderLines(const QStringList &lines) { FHeaderLines = lines; }
    const QStringList &HeaderLines() const { return FHeaderLines; }
    // The header block as lines: the raw block, or composed from the fields.
    QStringList HeaderSource() const;
    // Value of the first raw header line so named (case-insensitive),
    // without continuation lines; "" when missing.
    QString RawHeader(const QString &name) const;

    std::shared_ptr<TMimeBody> Root() const { return FRoot; }
    // The first text/plain text part, else the only top-level text part.
    std::shared_ptr<TMimeBody> TextBody() const;
    // The first text/html text part.
    std::shared_ptr<TMimeBody> HtmlBody() const;
    // Attachment and inline-image parts in document order.
    std::vector<std::shared_ptr<TMimeBody>> AttachmentParts() const;
    // Whether the message has a text or HTML body and an attachment or
    // inline-image part with content (no delivery notification, which is
    // never listed) follows every body in document order: a source cut
    // inside that part's content still holds the bodies whole and the
    // part's header.
    bool AttachmentFollowsBodies() const;

    // Limits that keep malformed mail from running away.
    static constexpr int MaxDepth = 64;
    static constexpr int MaxParts = 5000;

private:
    std::shared_ptr<TMimeBody> FRoot;
    QStringList FHeaderLines;
    std::optional<QString> FDeclaredTextCharset;
    std::shared_ptr<TMailFileState> FFileState;
    std::shared_ptr<class TMimeWholeTree> FWhole;
    QString FCutReason;
    bool FWholeLater = false;
    bool FSourceIsStart = false; // the source set is a start of the message's text
    int FUpdateCount = 0;
};

// Address text is bounded before the MIME library parses it: that parser
// descends once per group, and RFC 5322 groups never nest.
namespace MailAddress {
// More ":" characters than this in one address field are blanked.
constexpr int MaxColons = 1000;
// The text of an address list with its groups bounded: a group opened inside
// maxDepth open groups becomes one more item of the list (its members stay
// in the outer group), and every ":" beyond MaxColons becomes a blank, so no
// parser can nest deeper, however it reads quotes and brackets. Characters
// are replaced one for one.
QByteArray BoundGroups(const QByteArray &text, int maxDepth);
// The message source with the groups of its address fields (From, Sender,
// Reply-To, To, Cc, Bcc at the start of any line, with their continuation
// lines) bounded to a few levels and their colons to MaxColons; everything
// else is left as it is.
QByteArray BoundHeaderFields(const QByteArray &source);
// The same on bytes in place; answers whether anything changed.
bool BoundHeaderFieldsInPlace(char *bytes, qsizetype size);
} // namespace MailAddress

