#include "rows/MailReportRow.h"
#include "text/BodyCharset.h"
#include "message/CleverMailMsg.h"
#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "model/MailBodyText.h"
#include "model/MailFileName.h"
#include "rows/MailListHead.h"
#include "model/MailSource.h"
#include "message/MimeMailMsg.h"
#include "mime/MimeParts.h"
#include "model/MimeTypes.h"
#include "outlook/OutlookMsg2.h"
#include "xFileUtil.h"

#include <cstring>

namespace MailReportRow {
namespace {

void CutBody(QString &body, qsizetype maxChars)
{
    if (body.size() > maxChars) {
        // Not between the halves of a character.
        body.truncate(maxChars);
        if (!body.isEmpty() && body.back().isHighSurrogate())
            body.chop(1);
    }
    // A report keeps every row's Body: without the room a cut body or its
    // making left (a fifth of the Bodies' memory in a folder of mails).
    body.squeeze();
}

// The long texts of a row kept without spare room, as the Body.
void SqueezeRow(TMailListRow &row)
{
    for (QString *text : {&row.Headers, &row.To, &row.CC, &row.BCC})
        text->squeeze();
}

bool IsWalkedName(const QString &fileName)
{
    const QString ext = FileNameExt(fileName).toLower();
    return ext == QLatin1String(".eml") || ext == QLatin1String(".msg") || ext == QLatin1String(".emlx")
           || ext == QLatin1String(".mim");
}

bool StartsWithCI(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool EqualsCI(const QString &s, const char *text)
{
    return s.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

bool ContainsCI(QByteArrayView bytes, const char *text)
{
    const qsizetype n = qsizetype(std::strlen(text));
    for (qsizetype i = 0; i + n <= bytes.size(); ++i)
        if (qstrnicmp(bytes.data() + i, text, size_t(n)) == 0)
            return true;
    return false;
}

// The charset a part declares, as the library reads it.
QString Charset(const MailListHead::TBodyPart &part)
{
    return part.TypeValue.isEmpty() ? QString() : MimeTypeCharset(part.TypeValue);
}

// An HTML part's lines as the message gives them; false when its transfer
// encoding is left to the library.
bool HtmlPartLines(const MailListHead::TBodyPart &part, QStringList &lines)
{
    QByteArray decoded;
    if (!MimeTransferDecode(part.Content, part.Encoding, decoded))
        return false;
    lines = MimeTextPartLines(decoded, Charset(part), true);
    return true;
}

// A text part's text as the message's Body gives it.
bool PartText(const MailListHead::TBodyPart &part, QString &text)
{
    QByteArray decoded;
    if (!MimeTransferDecode(part.Content, part.Encoding, decoded))
        return false;
    text = MimeTextPartText(decoded, Charset(part));
    return true;
}

// What the walk found of the parts the Text tab reads.
struct TParts
{
    int TopParts = 0;            // parts of the message's own multipart
    bool RootLeaf = false;       // the message is one part
    MailListHead::TBodyPart Text;  // the first text/plain part
    MailListHead::TBodyPart Html;  // the first text/html part
    MailListHead::TBodyPart First; // the message's body, or its multipart's first part
    bool HasText = false, HasHtml = false, FirstIsLeaf = false;
    bool HtmlAttachment = false; // an attached HTML page
    bool Attachments = false;    // a part the message lists as an attachment
    bool Lone = false;           // the message is one attachment (First)
    const char *Why = nullptr;   // why a part was left to the parse
    QString TextValue;           // the text of Text, decoded when it was met
    bool TextDecoded = false;
};

// A message part is parsed on with the boundaries around it: one that
// holds a multipart of its own is left to the library.
bool HoldsMultipart(const MailListHead::TBodyPart &part)
{
    return StartsWithCI(part.ContentType, "message/") && ContainsCI(part.Content, "multipart");
}

bool Visit(const MailListHead::TBodyPart &part, TParts &found)
{
    if (part.Depth == 1 && ++found.TopParts == 1) {
        found.First = part;
        found.FirstIsLeaf = part.Kind != TMimeBodyKind::Container;
    }
    if (part.Kind == TMimeBodyKind::Container)
        return true;
    if (part.Depth == 0) {
        // A message that is one attachment may be S/MIME data (read below)
        // or an HTML page.
        if (part.Kind != TMimeBodyKind::Text) {
            found.Lone = true;
            found.First = part;
            return true;
        }
        found.RootLeaf = true;
        found.First = part;
    }
    if (part.Kind == TMimeBodyKind::Text) {
        if (!found.HasText && EqualsCI(part.ContentType, "text/plain")) {
            found.HasText = true;
            found.Text = part;
            // Decoded at once: a text that is not empty is the Body, and the
            // walk may end at the first attachment after it.
            if (!PartText(part, found.TextValue)) {
                found.Why = "a transfer encoding left to the library";
                return false;
            }
            found.TextDecoded = true;
        } else if (!found.HasHtml && EqualsCI(part.ContentType, "text/html")) {
            found.HasHtml = true;
            found.Html = part;
        }
        return true;
    }
    if (MailListHead::MayBeSMimePart(part.Head, part.InDigest)) {
        found.Why = "a part that may be smime.p7m";
        return false;
    }
    // Delivery notifications are never listed.
    found.Attachments = found.Attachments || !IsDeliveryNotificationType(part.ContentType);
    found.HtmlAttachment = found.HtmlAttachment || EqualsCI(part.ContentType, "text/html");
    if (HoldsMultipart(part)) {
        found.Why = "a message part holding a multipart";
        return false;
    }
    return true;
}

// Whether the walk can end at a leaf before its content is read. Once the
// message's text body is a text that is not empty, the Body is that text
// whatever follows, and the first part after it that the message lists
// settles the attachment mark: unless it may be "smime.p7m", which would
// make its data the message (left to the parse, as Visit leaves it), or is
// a message part, whose content Visit looks into.
MailListHead::THeadAnswer Settles(const MailListHead::TBodyPart &part, TParts &found)
{
    using MailListHead::THeadAnswer;
    if (part.Depth == 0 || part.Kind == TMimeBodyKind::Text || !found.TextDecoded || found.TextValue.isEmpty()
        || StartsWithCI(part.ContentType, "message/"))
        return THeadAnswer::ReadOn;
    if (MailListHead::MayBeSMimePart(part.Head, part.InDigest)) {
        found.Why = "a part that may be smime.p7m";
        return THeadAnswer::Refuse;
    }
    found.Attachments = true;
    return THeadAnswer::Enough;
}

// Room for size bytes in a buffer whose bytes are not kept: a larger one
// is made fresh (a reallocation would copy the old bytes) with room to spare,
// never more than a buffer is kept with when the size fits in that.
void Reserve(QByteArray &buffer, qsizetype size)
{
    if (buffer.size() >= size)
        return;
    buffer = QByteArray();
    const qsizetype room = qMax(size + size / 2, qsizetype(64 * 1024));
    buffer = QByteArray(size <= KeptBuffer ? qMin(room, KeptBuffer) : room, Qt::Uninitialized);
}

// The buffers of a reading thread, kept from row to row unless a file made
// one larger than KeptBuffer: the file's bytes, the source walked, a
// message's S/MIME data decoded, the content of signed S/MIME data and that
// content walked. A buffer made afresh for each large file is memory the
// system maps and clears each time; a report reads its rows on one thread
// (which ends with the report), so what is kept is the room of the largest
// file read, at most KeptBuffer a buffer.
struct TBuffers
{
    QByteArray Raw;
    QByteArray Work;
    QByteArray Decoded;
    QByteArray Payload;
    QByteArray Signed;
};

TBuffers &Buffers()
{
    thread_local TBuffers buffers;
    return buffers;
}

// The bytes as the message's parse holds them, from size bytes at data whose
// line ends are made LF already: a file's trailer cut, with cutTrailer.
// False when the parse would change them before it reads (it bounds address
// groups and relabels unsafe encoded words in place): such a source is left
// to it.
bool SourceAsParsed(char *data, qsizetype size, bool cutTrailer, QByteArrayView &source)
{
    if (cutTrailer)
        size = TMailSource::AppleTrailerCut(data, size);
    const qsizetype start = MimeSourceStart(data, size);
    if (MailAddress::BoundHeaderFieldsInPlace(data + start, size - start)
        || MailCharset::GuardEncodedWordsInPlace(data + start, size - start))
        return false;
    source = QByteArrayView(data, size);
    return true;
}

// The same from n bytes at in, their line ends made LF in work.
bool SourceAsParsed(const char *in, qsizetype n, bool cutTrailer, QByteArray &work, QByteArrayView &source)
{
    Reserve(work, n + 1);
    return SourceAsParsed(work.data(), TMailSource::NormaliseLineEnds(in, n, work.data()), cutTrailer, source);
}

// Gives up a buffer a large file made large, once nothing reads it.
struct TShrinkBuffers
{
    ~TShrinkBuffers()
    {
        TBuffers &kept = Buffers();
        for (QByteArray *buffer : {&kept.Raw, &kept.Work, &kept.Decoded, &kept.Payload, &kept.Signed})
            if (buffer->capacity() > KeptBuffer)
                *buffer = QByteArray();
    }
};

// The fields of a header block whose names begin with "Content-", with
// their folds, in their order: all a part's name and type are read from.
QByteArray ContentFields(QByteArrayView head)
{
    QByteArray out;
    bool keep = false;
    for (qsizetype pos = 0; pos < head.size();) {
        const char *lf = static_cast<const char *>(std::memchr(head.data() + pos, '\n', size_t(head.size() - pos)));
        const qsizetype next = lf ? lf - head.data() + 1 : head.size();
        const char c = head[pos];
        if (c != ' ' && c != '\t')
            keep = next - pos > 8 && qstrnicmp(head.data() + pos, "content-", 8) == 0;
        if (keep)
            out.append(head.data() + pos, next - pos);
        pos = next;
    }
    return out;
}

// Whether the message's attachment list names its lone part "smime.p7m",
// which makes the request read the message as the S/MIME message its data
// holds: the part's content fields read alone by the library, as a part of
// a multipart (an application part is an attachment of the same name at the
// top of a message and inside a multipart).
bool IsSMimeLone(const MailListHead::TBodyPart &part)
{
    if (!StartsWithCI(part.ContentType, "application/"))
        return false;
    const QByteArray fields = ContentFields(part.Head);
    return MailListHead::KeptNameAnswer(fields, 'l', [&fields] {
        const QByteArray wrapper = "Content-Type: multipart/mixed; boundary=\"=_report_row_=\"\n\n--=_report_row_=\n"
                                   + fields + "\n--=_report_row_=--\n";
        TMimeMessage msg;
        msg.SetSource(wrapper);
        const auto parts = msg.AttachmentParts();
        return parts.size() == 1
               && TCleverMailAttach(parts.front(), nullptr, 0).FileName().compare(QLatin1String("smime.p7m"),
                                                                                  Qt::CaseInsensitive) == 0;
    });
}

// What the walk of signed content found of the parts the S/MIME message
// lists: every leaf, in document order.
struct TSignedParts
{
    MailListHead::TBodyPart Text; // the first text/plain leaf
    MailListHead::TBodyPart Html; // the first text/html leaf
    bool HasText = false, HasHtml = false;
    bool Listed = false; // a leaf with a disposition
    const char *Why = nullptr;
};

bool VisitSigned(const MailListHead::TBodyPart &part, TSignedParts &found)
{
    if (part.Kind == TMimeBodyKind::Container)
        return true;
    // The message lists a leaf with a content id too, by the id's decoded
    // value: left to the parse.
    if (ContainsCI(part.Head, "content-id")) {
        found.Why = "a part of signed content with a content id";
        return false;
    }
    if (HoldsMultipart(part)) {
        found.Why = "a message part holding a multipart";
        return false;
    }
    found.Listed = found.Listed || !part.Disposition.isEmpty();
    // The message's text and HTML bodies are its first leaves of those
    // types; one that is an attachment gives its bytes as they are.
    MailListHead::TBodyPart *body = nullptr;
    if (!found.HasText && EqualsCI(part.ContentType, "text/plain")) {
        found.HasText = true;
        body = &found.Text;
    } else if (!found.HasHtml && EqualsCI(part.ContentType, "text/html")) {
        found.HasHtml = true;
        body = &found.Html;
    }
    if (!body)
        return true;
    if (part.Kind != TMimeBodyKind::Text) {
        found.Why = "a text body of signed content that is an attachment";
        return false;
    }
    *body = part;
    return true;
}

// A text part of signed content as the S/MIME message keeps it: its lines
// joined with CR LF, the last without one.
bool SignedPartText(const MailListHead::TBodyPart &part, bool html, QString &text)
{
    if (html) {
        QStringList lines;
        if (!HtmlPartLines(part, lines))
            return false;
        text = lines.join(QLatin1String("\r\n"));
        return true;
    }
    if (!PartText(part, text))
        return false;
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return true;
}

// The Body and attachment mark of the message made of the content of signed
// (or plain) S/MIME data, walked as its parse splits it.
const char *SignedContentBody(const QByteArray &content, QString &body, bool &attachments)
{
    // The content is parsed as it is; the walk reads it with line ends made
    // LF, which the parse drops from the text it gives.
    QByteArrayView source;
    if (!SourceAsParsed(content.constData(), content.size(), false, Buffers().Signed, source))
        return "signed content the parse changes";
    TSignedParts found;
    if (MailListHead::WalkParts(source, [&found](const MailListHead::TBodyPart &part) {
            return VisitSigned(part, found);
        }) != MailListHead::TResult::Read)
        return found.Why ? found.Why : "signed content the walk does not split";
    QString text, html;
    if (found.HasText && !SignedPartText(found.Text, false, text))
        return "a transfer encoding left to the library";
    if (text.isEmpty() && found.HasHtml && !SignedPartText(found.Html, true, html))
        return "a transfer encoding left to the library";
    body = MailBodyText(text, html);
    attachments = found.Listed;
    return nullptr;
}

// The Body and attachment mark of a message that is one attachment, when it
// is S/MIME data: as the S/MIME message the request makes of it.
const char *LoneBody(const MailListHead::TBodyPart &part, QString &body, bool &attachments)
{
    if (!IsSMimeLone(part))
        return "a message that is one attachment";
    QByteArray &data = Buffers().Decoded;
    if (!MimeTransferDecode(part.Content, part.Encoding, data))
        return "a transfer encoding left to the library";
    // The CMS structure is decoded once; nothing is verified or decrypted.
    const TSMimePayload payload = UnwrapSMimePayload(data, &Buffers().Payload);
    if (payload.Kind == TSMimePayload::Encrypted) {
        // What the message says of a payload no key opens, and the data kept
        // as the file it came as.
        body = EncryptedMessageText();
        attachments = true;
        return nullptr;
    }
    if (payload.Content.isEmpty())
        return "S/MIME data without content";
    if (!IsMimeEntity(payload.Content)) {
        // A signed document (or no CMS at all) stays the file it came as.
        body.clear();
        attachments = true;
        return nullptr;
    }
    return SignedContentBody(payload.Content, body, attachments);
}

// The Text tab's text of a message from the parts a walk found, with the
// message's rules for its text and HTML bodies; null when the walk answers,
// else why it does not.
const char *BodyOfParts(TParts &found, QString &body, bool &attachments)
{
    if (found.Lone)
        return LoneBody(found.First, body, attachments);
    attachments = found.Attachments;
    // The text body: the first text/plain part, else a lone text part of
    // another kind that is no HTML.
    if (!found.HasText && (found.RootLeaf || (found.TopParts == 1 && found.FirstIsLeaf))
        && found.First.Kind == TMimeBodyKind::Text && !EqualsCI(found.First.ContentType, "text/html")) {
        found.HasText = true;
        found.Text = found.First;
    }
    QString text;
    if (found.TextDecoded)
        text = std::move(found.TextValue);
    else if (found.HasText && !PartText(found.Text, text))
        return "a transfer encoding left to the library";
    if (!text.isEmpty() || (!found.HasHtml && found.HasText)) {
        body = text;
        return nullptr;
    }
    if (!found.HasHtml) {
        // An attached HTML page stands in for the body of a message without one.
        if (found.HtmlAttachment)
            return "an attached HTML page";
        body.clear();
        return nullptr;
    }
    QStringList lines;
    if (!HtmlPartLines(found.Html, lines))
        return "a transfer encoding left to the library";
    body = MailBodyText(QString(), JoinBodyLines(EscapedHtmlLines(lines)));
    return nullptr;
}

// Bytes of a file read at a time: each piece has its line ends made while
// it is still in the processor's cache, not after the whole file.
constexpr qsizetype ReadPiece = 256 * 1024;

// Bytes of a file read first. A mail's header block and its text usually
// lie in the first few KB; most of a large mail is its attachments, which
// the walk need not read once the text before them settles the Body.
constexpr qsizetype FirstPiece = 32 * 1024;

// A file read a piece at a time into one buffer, its line ends made LF into
// another as each piece comes. Both have room for the whole file from the
// start, so the bytes read keep their address as more is read.
class TFileReading
{
public:
    TFileReading(const TFileReadHandle &file, QByteArray &raw, QByteArray &work)
        : FFile(file), FWant(qsizetype(file.Size())), FRaw(Room(raw, FWant + 1)), FWork(Room(work, FWant + 1)),
          FLines(FWork)
    {
    }

    // The next piece: FirstPiece bytes first, then steps four times as
    // large up to ReadPiece.
    bool ReadNext()
    {
        const qsizetype step = FStep;
        FStep = qMin(FStep * 4, ReadPiece);
        return Read(step);
    }

    bool ReadAll()
    {
        while (!FComplete)
            if (!ReadNext())
                return false;
        return true;
    }

    // Reads on until more whole lines are held or the file is read whole;
    // false when nothing more came.
    bool ReadOn()
    {
        const qsizetype before = FHeld;
        while (FHeld == before && !FComplete)
            if (!ReadNext())
                return false;
        return FHeld > before;
    }

    bool Complete() const { return FComplete; }
    // The bytes of the file read.
    qsizetype RawSize() const { return FRead; }
    // The bytes with LF line ends that end a line (all of them once the file
    // is read whole, the last line given a line end).
    qsizetype Held() const { return FHeld; }

private:
    // Reads up to n more bytes; false when the file cannot be read or is no
    // longer the size it had when it was opened.
    bool Read(qsizetype n)
    {
        if (FComplete)
            return true;
        if (FFailed)
            return false;
        const qsizetype left = FWant - FRead;
        if (left == 0) {
            // An empty file is looked at past its end as well.
            char probe;
            FFailed = FFile.ReadAt(&probe, 1, 0) != 0;
            return !FFailed && End();
        }
        // The last piece asks for one byte more: the read that ends short
        // there shows the end of the file, without a read of its own (one
        // system call a file). A byte past the size the file had when it was
        // opened means it grew meanwhile: it is left to the parse, which
        // reads it on.
        const qsizetype got = FFile.ReadSome(FRaw + FRead, left <= n ? left + 1 : n, FRead);
        if (got <= 0 || got > left) {
            FFailed = true;
            return false;
        }
        FLines.Append(FRaw + FRead, got);
        FRead += got;
        if (FRead == FWant)
            return End();
        // Whole lines only, until the end.
        const qsizetype written = FLines.Written();
        if (const void *lf = memrchr(FWork + FHeld, '\n', size_t(written - FHeld)))
            FHeld = static_cast<const char *>(lf) - FWork + 1;
        return true;
    }

    const TFileReadHandle &FFile;
    qsizetype FWant;
    char *FRaw;
    char *FWork;
    TLineEndsWriter FLines;
    qsizetype FRead = 0;
    qsizetype FHeld = 0;
    qsizetype FStep = FirstPiece;
    bool FComplete = false;
    bool FFailed = false;

    static char *Room(QByteArray &buffer, qsizetype size)
    {
        Reserve(buffer, size);
        return buffer.data();
    }

    bool End()
    {
        FComplete = true;
        FHeld = FLines.Finish();
        return true;
    }
};

// The row of a source whose parts a walk found: its envelope, and the Body
// and attachment mark of the parts.
const char *RowOfParts(QByteArrayView source, TParts &found, const TMailRowOptions &options, qsizetype maxBodyChars,
                       TMailListRow &row, QString &body)
{
    // Raw 8-bit header fields are read in the charset the message's parse
    // reads them in: the first text/plain part's, else the message's own
    // when it is one text part, else the first text/html part's (a lone
    // text part of another kind in a multipart is the body, but its charset
    // is not the header's). Found before the Body takes a lone text part.
    const QString textCharset = found.HasText ? Charset(found.Text)
                              : found.RootLeaf ? Charset(found.First)
                              : found.HasHtml  ? Charset(found.Html)
                                               : QString();
    bool attachments = false;
    if (const char *why = BodyOfParts(found, body, attachments))
        return why;
    if (MailListHead::ReadEnvelope(source, options, row, textCharset) != MailListHead::TResult::Read)
        return "a header block the walk does not read";
    row.Attachments = attachments;
    CutBody(body, maxBodyChars);
    SqueezeRow(row);
    return nullptr;
}

// The row and Body of a source held whole (line ends made LF).
const char *ReadSource(QByteArrayView source, const TMailRowOptions &options, qsizetype maxBodyChars,
                       TMailListRow &row, QString &body)
{
    TParts found;
    if (MailListHead::WalkParts(source, [&found](const MailListHead::TBodyPart &part) { return Visit(part, found); })
        != MailListHead::TResult::Read)
        return found.Why ? found.Why : "a structure the walk does not split";
    return RowOfParts(source, found, options, maxBodyChars, row, body);
}

// The row and Body of a file whose first bytes are read, by a walk that
// reads on only as far as it must.
const char *ReadFileOn(TFileReading &reading, char *work, const TMailRowOptions &options, qsizetype maxBodyChars,
                       TMailListRow &row, QString &body)
{
    TParts found;
    const MailListHead::TReadOn readOn = [&reading](qsizetype &size, bool &complete) {
        const bool more = reading.ReadOn();
        size = reading.Held();
        complete = reading.Complete();
        return more;
    };
    qsizetype walked = 0;
    if (MailListHead::WalkPartsReadOn(
            work, reading.Held(), false, readOn,
            [&found](const MailListHead::TBodyPart &part) { return Visit(part, found); },
            [&found](const MailListHead::TBodyPart &part) { return Settles(part, found); }, walked)
        != MailListHead::TResult::Read)
        return found.Why ? found.Why : "a structure the walk does not split";
    // What the parse would change after the bytes walked changes no part
    // walked; a file that may end in a property list was read whole.
    QByteArrayView source;
    if (!SourceAsParsed(work, walked, false, source))
        return "a source the parse changes";
    return RowOfParts(source, found, options, maxBodyChars, row, body);
}

// The row and Body by the walk; null when it answers, else why it does not.
// Read gets the file's bytes as read (kept in a buffer of the thread until
// the next call) when they were read whole, so that the parse need not read
// the file again.
const char *ReadByWalk(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options,
                       qsizetype maxBodyChars, TMailListRow &row, QString &body, QByteArray &read)
{
    if (!IsWalkedName(fileName))
        return "a name the walk does not read";
    QByteArray &work = Buffers().Work;
    QByteArrayView source;
    if (bytes) {
        if (bytes->size() > WalkMaxBytes)
            return "a large file";
        if (MailListHead::IsOtherFormatStart(bytes->constData(), qMin<qsizetype>(bytes->size(), 1024)))
            return "another reader's format";
        if (!SourceAsParsed(bytes->constData(), bytes->size(), true, work, source))
            return "a source the parse changes";
        return ReadSource(source, options, maxBodyChars, row, body);
    }
    const TFileReadHandle file(fileName);
    if (!file.IsOpen() || file.Size() > WalkMaxBytes)
        return "a large or unreadable file";
    QByteArray &raw = Buffers().Raw;
    TFileReading reading(file, raw, work);
    // A file that may end in the property list the parse removes is read
    // whole (the cut needs its end).
    if (!reading.ReadNext()
        || (!reading.Complete() && MailListHead::MayEndInPropertyList(file) && !reading.ReadAll()))
        return "a large or unreadable file";
    const auto readWhole = [&]() {
        if (reading.ReadAll())
            read = QByteArray::fromRawData(raw.constData(), reading.RawSize());
    };
    if (MailListHead::IsOtherFormatStart(raw.constData(), qMin<qsizetype>(reading.RawSize(), 1024))) {
        readWhole();
        return "another reader's format";
    }
    if (reading.Complete()) {
        readWhole();
        if (!SourceAsParsed(work.data(), reading.Held(), true, source))
            return "a source the parse changes";
        return ReadSource(source, options, maxBodyChars, row, body);
    }
    const char *why = ReadFileOn(reading, work.data(), options, maxBodyChars, row, body);
    // The parse reads the bytes read, the rest of the file read on.
    if (why)
        readWhole();
    return why;
}

} // namespace

bool ReadByParse(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options,
                 qsizetype maxBodyChars, TMailListRow &row, QString &body)
{
    try {
        row = TMailListRow();
        body.clear();
        if (!MailListRow::IsReadableName(fileName)) {
            QByteArray start;
            if (bytes) {
                start = bytes->left(1024);
            } else {
                QString error;
                const auto file = OpenFileForReading(fileName, &error);
                if (!file)
                    return false;
                start = file->read(1024);
            }
            if (FindTnefSignature(start) < 0)
                return false;
        }
        const auto msg = (bytes ? TFileMailMsgRequest::CreateReportRequest(fileName, *bytes)
                                : TFileMailMsgRequest::CreateReportRequest(fileName))
                             ->OpenMessage();
        if (!msg)
            return false;
        row = MailListRow::RowOf(msg, options);
        if (const auto shown = MailShownMessage(msg)) {
            body = MailBodyText(*shown);
            CutBody(body, maxBodyChars);
        }
        SqueezeRow(row);
        return true;
    } catch (const std::exception &e) {
        // A mail that cannot be read keeps its file columns and says why in
        // its Body, so that the report never shows it as a mail without
        // text; the next goes on.
        row = TMailListRow();
        body = QStringLiteral("The file could not be read: ") + QString::fromUtf8(e.what());
        CutBody(body, maxBodyChars);
        return true;
    }
}

bool Read(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options, qsizetype maxBodyChars,
          TMailListRow &row, QString &body, TPath *path, const char **why)
{
    // The bytes read stay until the parse below is done with them.
    const TShrinkBuffers shrink;
    QByteArray read;
    const char *reason = nullptr;
    try {
        reason = ReadByWalk(fileName, bytes, options, maxBodyChars, row, body, read);
        if (!reason) {
            if (path)
                *path = TPath::Walk;
            if (why)
                *why = nullptr;
            return true;
        }
    } catch (...) {
        // The parse reads it, or tells why it cannot.
        reason = "an error of the walk";
    }
    if (path)
        *path = TPath::Parse;
    if (why)
        *why = reason;
    // The bytes read already, read as the file they came from: each mail
    // file is read once.
    return ReadByParse(fileName, bytes ? bytes : read.isNull() ? nullptr : &read, options, maxBodyChars, row, body);
}

} // namespace MailReportRow
