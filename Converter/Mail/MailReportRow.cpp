#include "MailReportRow.h"
#include "BodyCharset.h"
#include "CleverMailMsg.h"
#include "FileMailMsg.h"
#include "FileNameBytes.h"
#include "MailBodyText.h"
#include "MailFileName.h"
#include "MailListHead.h"
#include "MailSource.h"
#include "MimeParts.h"
#include "OutlookMsg2.h"
#include "xFileUtil.h"

#include <cstring>

namespace MailReportRow {
namespace {

void CutBody(QString &body, qsizetype maxChars)
{
    if (body.size() <= maxChars)
        return;
    // Not between the halves of a character.
    body.truncate(maxChars);
    if (!body.isEmpty() && body.back().isHighSurrogate())
        body.chop(1);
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
};

bool Visit(const MailListHead::TBodyPart &part, TParts &found)
{
    if (part.Depth == 1 && ++found.TopParts == 1) {
        found.First = part;
        found.FirstIsLeaf = part.Kind != TMimeBodyKind::Container;
    }
    if (part.Kind == TMimeBodyKind::Container)
        return true;
    if (part.Depth == 0) {
        // A message that is one attachment may be S/MIME data or an HTML page.
        if (part.Kind != TMimeBodyKind::Text)
            return false;
        found.RootLeaf = true;
        found.First = part;
    }
    if (part.Kind == TMimeBodyKind::Text) {
        if (!found.HasText && EqualsCI(part.ContentType, "text/plain")) {
            found.HasText = true;
            found.Text = part;
        } else if (!found.HasHtml && EqualsCI(part.ContentType, "text/html")) {
            found.HasHtml = true;
            found.Html = part;
        }
        return true;
    }
    if (MailListHead::MayBeSMimePart(part.Head, part.InDigest))
        return false;
    // Delivery notifications are never listed.
    found.Attachments = found.Attachments || !EqualsCI(part.ContentType, "message/disposition-notification");
    found.HtmlAttachment = found.HtmlAttachment || EqualsCI(part.ContentType, "text/html");
    // A message part is parsed on with the boundaries around it: one that
    // holds a multipart of its own is left to the library.
    return !StartsWithCI(part.ContentType, "message/") || !ContainsCI(part.Content, "multipart");
}

// The charset a part declares, as the library reads it.
QString Charset(const MailListHead::TBodyPart &part)
{
    return part.TypeValue.isEmpty() ? QString() : QString::fromLatin1(MimeTypeParameter(part.TypeValue, "charset"));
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

// The Text tab's text of a message source held whole, with the message's
// rules for its text and HTML bodies; false when the walk does not answer.
bool BodyOf(QByteArrayView source, QString &body, bool &attachments)
{
    TParts found;
    if (MailListHead::WalkParts(source, [&found](const MailListHead::TBodyPart &part) { return Visit(part, found); })
        != MailListHead::TResult::Read)
        return false;
    attachments = found.Attachments;
    // The text body: the first text/plain part, else a lone text part of
    // another kind that is no HTML.
    if (!found.HasText && (found.RootLeaf || (found.TopParts == 1 && found.FirstIsLeaf))
        && found.First.Kind == TMimeBodyKind::Text && !EqualsCI(found.First.ContentType, "text/html")) {
        found.HasText = true;
        found.Text = found.First;
    }
    QString text;
    if (found.HasText && !PartText(found.Text, text))
        return false;
    if (!text.isEmpty() || (!found.HasHtml && found.HasText)) {
        body = text;
        return true;
    }
    if (!found.HasHtml) {
        // An attached HTML page stands in for the body of a message without one.
        if (found.HtmlAttachment)
            return false;
        body.clear();
        return true;
    }
    QStringList lines;
    if (!HtmlPartLines(found.Html, lines))
        return false;
    body = MailBodyText(QString(), JoinBodyLines(EscapedHtmlLines(lines)));
    return true;
}

// Room for size bytes in a buffer whose bytes are not kept: a larger one
// is made fresh (a reallocation would copy the old bytes) with room to spare.
void Reserve(QByteArray &buffer, qsizetype size)
{
    if (buffer.size() >= size)
        return;
    buffer = QByteArray();
    buffer = QByteArray(qMax(size + size / 2, qsizetype(64 * 1024)), Qt::Uninitialized);
}

// The whole file into buffer (with room for one byte more); false when it
// cannot be read or is larger than WalkMaxBytes.
bool ReadWhole(const QString &fileName, QByteArray &buffer, qsizetype &size)
{
    const TFileReadHandle file(fileName);
    if (!file.IsOpen() || file.Size() > WalkMaxBytes)
        return false;
    const qsizetype want = qsizetype(file.Size());
    Reserve(buffer, want + 1);
    size = file.ReadAt(buffer.data(), want, 0);
    // A file that grew meanwhile is left to the parse, which reads it on.
    char probe;
    return size == want && file.ReadAt(&probe, 1, want) == 0;
}

// Two buffers per reading thread, kept from row to row unless a large file
// made them large: the file's bytes and the source walked.
struct TBuffers
{
    QByteArray Raw;
    QByteArray Work;
};

TBuffers &Buffers()
{
    thread_local TBuffers buffers;
    return buffers;
}

// Gives up a buffer a large file made large, once nothing reads it.
struct TShrinkBuffers
{
    ~TShrinkBuffers()
    {
        for (QByteArray *buffer : {&Buffers().Raw, &Buffers().Work})
            if (buffer->size() > KeptBuffer)
                *buffer = QByteArray();
    }
};

// The row and Body by the walk; false when it does not answer. Read gets
// the file's bytes as read (kept in a buffer of the thread until the next
// call) when they were read whole, so that the parse need not read the
// file again.
bool ReadByWalk(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options,
                qsizetype maxBodyChars, TMailListRow &row, QString &body, QByteArray &read)
{
    if (!IsWalkedName(fileName))
        return false;
    QByteArray &raw = Buffers().Raw;
    QByteArray &work = Buffers().Work;
    const char *bytesRead = nullptr;
    qsizetype size = 0;
    if (bytes) {
        if (bytes->size() > WalkMaxBytes)
            return false;
        bytesRead = bytes->constData();
        size = bytes->size();
    } else {
        if (!ReadWhole(fileName, raw, size))
            return false;
        bytesRead = raw.constData();
        read = QByteArray::fromRawData(bytesRead, size);
    }
    if (MailListHead::IsOtherFormatStart(bytesRead, qMin<qsizetype>(size, 1024)))
        return false;
    // The source as the message's parse holds it.
    Reserve(work, size + 1);
    char *data = work.data();
    size = TMailSource::NormaliseLineEnds(bytesRead, size, data);
    size = TMailSource::AppleTrailerCut(data, size);
    const qsizetype start = MimeSourceStart(data, size);
    // The parse bounds address groups and relabels unsafe encoded words in
    // place before it reads: a source it would change is left to it.
    if (MailAddress::BoundHeaderFieldsInPlace(data + start, size - start)
        || MailCharset::GuardEncodedWordsInPlace(data + start, size - start))
        return false;
    const QByteArray source = QByteArray::fromRawData(data, size);
    bool attachments = false;
    if (!BodyOf(source, body, attachments))
        return false;
    if (MailListHead::ReadEnvelope(source, options, row) != MailListHead::TResult::Read)
        return false;
    row.Attachments = attachments;
    CutBody(body, maxBodyChars);
    return true;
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
        return true;
    } catch (...) {
        // A file that cannot be read keeps its file columns; the next goes on.
        return false;
    }
}

bool Read(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options, qsizetype maxBodyChars,
          TMailListRow &row, QString &body, TPath *path)
{
    // The bytes read stay until the parse below is done with them.
    const TShrinkBuffers shrink;
    QByteArray read;
    try {
        if (ReadByWalk(fileName, bytes, options, maxBodyChars, row, body, read)) {
            if (path)
                *path = TPath::Walk;
            return true;
        }
    } catch (...) {
        // The parse reads it, or tells why it cannot.
    }
    if (path)
        *path = TPath::Parse;
    // The bytes read already, read as the file they came from: each mail
    // file is read once.
    return ReadByParse(fileName, bytes ? bytes : read.isNull() ? nullptr : &read, options, maxBodyChars, row, body);
}

} // namespace MailReportRow
