#include "rows/MailListHead.h"
#include "message/CleverMailHelper.h"
#include "message/CleverMailMsg.h"
#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "model/MailFileName.h"
#include "model/MailSource.h"
#include "text/MimeBase64.h"
#include "message/MimeMailMsg.h"
#include "mime/MimeParts.h"
#include "model/MimeTypes.h"
#include "outlook/OutlookMsg2.h"
#include "xFileUtil.h"
#include "mime/xMailDate.h"

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QHash>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace MailListHead {
namespace {

// Structures deeper or longer than this are left to the list request (whose
// part tree has limits of its own far beyond these).
constexpr int MaxDepth = 16;
constexpr int MaxParts = 500;
// Bytes read from a file's end to see whether it may end in a property list:
// enough for its last line (a line of base64 data is 78 bytes).
constexpr qsizetype TailProbe = 512;

enum class TScan { NoAttachment, Attachment, NeedMore, Unsure, Enough };

// What a line that begins with "--" is: the innermost open boundary it
// matches (-1: none) and whether it closes that multipart.
struct TMatch
{
    int Level = -1;
    bool End = false;
};

bool IsLwsp(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// The value of a header field as the library reads it: folds joined, blanks
// around it gone.
QByteArray Unfolded(const QByteArray &raw)
{
    // Written through a pointer: a header's bytes pass here one by one.
    QByteArray out(raw.size(), Qt::Uninitialized);
    char *o = out.data();
    for (const char c : raw)
        if (c != '\n')
            *o++ = c;
    out.truncate(o - out.constData());
    return std::move(out).trimmed();
}

// A value only some of whose forms this reader parses exactly as the
// library does: 8-bit bytes, control characters and encoded words are left
// to the library.
bool IsPlain(const QByteArray &value)
{
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x7F || (u < 0x20 && c != '\t'))
            return false;
    }
    return !value.contains("=?");
}

// No control characters but tabs, which the library may read otherwise.
bool HasNoControls(const QByteArray &value)
{
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x7F || (u < 0x20 && c != '\t'))
            return false;
    }
    return true;
}

// "type/subtype" followed by nothing or by ";" and parameters. Any other
// form (comments, blanks around the slash, a missing subtype) gives false.
// A multipart's parameters, which give its boundary, must be plain too; the
// parameters of any other part (a name in 8-bit bytes or encoded words)
// do not change its type.
bool ParseType(const QByteArray &value, QByteArray &type, QByteArray &subtype)
{
    if (!HasNoControls(value))
        return false;
    const char *p = value.constData(), *end = p + value.size();
    const char *t = p;
    while (p < end && IsTokenChar(*p))
        ++p;
    if (p == t || p == end || *p != '/')
        return false;
    type = QByteArray(t, p - t);
    const char *s = ++p;
    while (p < end && IsTokenChar(*p))
        ++p;
    if (p == s)
        return false;
    subtype = QByteArray(s, p - s);
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p != end && *p != ';')
        return false;
    return type.compare("multipart", Qt::CaseInsensitive) != 0 || IsPlain(value);
}

// The main value of a Content-Disposition: a token followed by nothing or
// by ";" and parameters (written in any way).
bool ParseDisposition(const QByteArray &value, QByteArray &disposition)
{
    if (!HasNoControls(value))
        return false;
    const char *p = value.constData(), *end = p + value.size();
    while (p < end && IsTokenChar(*p))
        ++p;
    if (p == value.constData())
        return false;
    disposition = QByteArray(value.constData(), p - value.constData());
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p == end || *p == ';';
}

// Compared in place: a header line of every part passes here.
bool EqualsCI(const QByteArray &a, const char *b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// Reads on when the scanner has walked all the bytes it holds: drops the
// bytes before keepFrom (Dropped says how many; positions move back by as
// much) and appends what follows, always whole lines, the last one at the
// end of the message. Data, Size and Complete describe the bytes held then.
// False when nothing more came.
struct TBytes
{
    const char *Data = nullptr;
    qsizetype Size = 0;
    bool Complete = true;
    qsizetype Dropped = 0;
};
using TRefill = std::function<bool(qsizetype keepFrom, TBytes &bytes)>;

// The header block of one part of a multipart, by its offsets in the bytes held.
struct TPartHead
{
    qsizetype Begin = 0;
    qsizetype End = 0; // after the empty line that ends it
    bool HasType = false;
    bool HasDisposition = false;
    QByteArray Type;
    QByteArray Disposition;
    // The transfer encoding, read for a walk of every part only.
    bool HasEncoding = false;
    bool EncodingTwice = false;
    QByteArray Encoding;
};

// The charsets of the text parts met, as the message parse picks the one
// in which a multipart's raw 8-bit header fields are read: the first
// text/plain text part's, else the first text/html text part's.
struct TTextParts
{
    bool Plain = false, Html = false;
    QByteArray PlainCharset, HtmlCharset;

    QString Charset() const { return QString::fromUtf8(Plain ? PlainCharset : HtmlCharset); }
};

} // namespace

bool KeptNameAnswer(QByteArrayView block, char question, const std::function<bool()> &answer)
{
    // Printable ASCII without encoded words or extended parameters: no
    // charset (and so no setting) takes part in reading the name.
    bool plain = !block.contains("=?") && !block.contains('*');
    for (const char c : block) {
        const auto u = static_cast<unsigned char>(c);
        plain = plain && ((u >= 0x20 && u < 0x7F) || c == '\t' || c == '\r' || c == '\n');
    }
    if (!plain)
        return answer();
    thread_local QHash<QByteArray, bool> known;
    QByteArray key;
    key.reserve(block.size() + 1);
    key.append(question).append(block);
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    const bool value = answer();
    // A few blocks repeat; a folder of others does not grow the table.
    if (known.size() >= 64)
        known.clear();
    known.insert(key, value);
    return value;
}

bool MayBeSMimePart(QByteArrayView headBlock, bool digest)
{
    const QByteArray block = headBlock.toByteArray().toLower();
    // Only a part that may be named "smime.p7m" (by its name, or by its
    // type's extension after a name without one) needs its name.
    const bool mayBeSMime = block.contains("smime") || block.contains("pkcs7") || block.contains("p7m");
    // Encoded words, extended parameters, quoted pairs and 8-bit bytes
    // give a name only the library's reading tells.
    bool plain = !block.contains("=?") && !block.contains('*') && !block.contains('\\');
    for (char c : block)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain && !mayBeSMime)
        return false;
    // The part alone, parsed by the library, gives its name.
    return KeptNameAnswer(headBlock, digest ? 'd' : 'm', [headBlock, digest] {
        const QByteArray wrapper = QByteArray("Content-Type: multipart/") + (digest ? "digest" : "mixed")
                                   + "; boundary=\"=_list_head_=\"\n\n--=_list_head_=\n" + headBlock.toByteArray()
                                   + "--=_list_head_=--\n";
        TMimeMessage msg;
        msg.SetSource(wrapper);
        const auto parts = msg.AttachmentParts();
        if (parts.size() != 1)
            return true;
        TCleverMailAttach attach(parts.front(), nullptr, 0);
        return attach.FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0;
    });
}

namespace {

// Walks the body of a multipart message the way the MIME library's parser
// does (boundary lines, part header blocks, prologue and epilogue) and stops
// at the first part that the list request lists as an attachment; or, given
// a visitor, walks a whole message held complete and shows it every part.
class TScanner
{
public:
    TScanner(const char *data, qsizetype size, qsizetype pos, bool complete, TRefill refill = {})
        : FData(data), FSize(size), FPos(pos), FComplete(complete), FRefill(std::move(refill))
    {
    }

    // Given Text, the walk also finds the text parts whose charset reads
    // the message's raw header fields: it goes on past the first attachment
    // until it has met a text/plain text part.
    TScan Run(const QByteArray &boundary, bool digest, TTextParts *text = nullptr)
    {
        FText = text;
        Multipart(boundary, digest, 1);
        if (FStopped)
            return FResult;
        return FListed ? *FListed : TScan::NoAttachment;
    }

    // The message from its header block at the position given: every part
    // in document order to Visit; Unsure when a part is not split here as
    // the library splits it or Visit refuses one. Given Check, each leaf's
    // header block is shown to it before its content is read, and the walk
    // ends there when Check answers Enough.
    TScan Walk(const TPartVisitor &visit, const THeadCheck *check = nullptr)
    {
        FVisit = &visit;
        FCheck = check;
        TPartHead head;
        if (!ReadHead(head))
            return TScan::Unsure;
        Part(head, false, false, 0);
        return FStopped ? FResult : TScan::NoAttachment;
    }

    // The bytes walked: up to where the walk ended.
    qsizetype Walked() const { return FPos; }

private:
    const char *FData;
    qsizetype FSize;
    qsizetype FPos;
    bool FComplete;
    TRefill FRefill;
    bool FStopped = false;
    TScan FResult = TScan::NoAttachment;
    int FParts = 0;
    std::vector<QByteArray> FBounds; // "--" and the boundary, outermost first
    const TPartVisitor *FVisit = nullptr;
    const THeadCheck *FCheck = nullptr;
    TTextParts *FText = nullptr;
    std::optional<TScan> FListed; // the answer of an attachment met before the text

    void Stop(TScan result)
    {
        if (!FStopped) {
            FStopped = true;
            FResult = result;
        }
    }

    // Reads on past the bytes held, keeping those from keepFrom on; answers
    // how many bytes before them were dropped, or -1 when nothing came.
    qsizetype More(qsizetype keepFrom)
    {
        if (FComplete || !FRefill)
            return -1;
        // A part header block (or line) that does not end is no mail's (a
        // walk of a whole message reads on to its end, as when it is held).
        if (!FVisit && FSize - keepFrom > TFileMailMsgRequest::ListMaxBytes) {
            Stop(TScan::Unsure);
            return -1;
        }
        TBytes bytes{FData, FSize, FComplete, 0};
        const bool more = FRefill(keepFrom, bytes);
        FData = bytes.Data;
        FSize = bytes.Size;
        FComplete = bytes.Complete;
        FPos -= bytes.Dropped;
        return more ? bytes.Dropped : -1;
    }

    // The end of the bytes: the end of the message, or of what is held.
    TMatch EndOfBytes()
    {
        if (!FComplete)
            Stop(TScan::NeedMore);
        return {};
    }

    // The start of the first line after the line end at lf that begins
    // with "--"; null when there is none. A dash is found a block at a time
    // (base64 data has none, text few), then looked at.
    static const char *NextDashLine(const char *lf, const char *end)
    {
        for (const char *p = lf + 1; p < end;) {
            const auto *dash = static_cast<const char *>(std::memchr(p, '-', size_t(end - p)));
            if (!dash || dash + 1 >= end)
                return nullptr;
            if (dash[1] == '-' && dash[-1] == '\n')
                return dash;
            p = dash + 1;
        }
        return nullptr;
    }

    const char *LineEnd(qsizetype pos) const
    {
        const void *lf = std::memchr(FData + pos, '\n', size_t(FSize - pos));
        return lf ? static_cast<const char *>(lf) : FData + FSize;
    }

    static bool IsBoundary(const char *line, qsizetype len, const QByteArray &marker, bool end)
    {
        const qsizetype n = marker.size() + (end ? 2 : 0);
        if (len < n || std::memcmp(line, marker.constData(), size_t(marker.size())) != 0)
            return false;
        if (end && (line[n - 2] != '-' || line[n - 1] != '-'))
            return false;
        // Linear white space may follow the boundary.
        for (qsizetype i = n; i < len; ++i)
            if (!IsLwsp(line[i]))
                return false;
        return true;
    }

    TMatch Check(const char *line, qsizetype len) const
    {
        if (len > 0 && line[len - 1] == '\r')
            --len;
        for (int k = int(FBounds.size()) - 1; k >= 0; --k) {
            if (IsBoundary(line, len, FBounds[size_t(k)], true))
                return {k, true};
            if (IsBoundary(line, len, FBounds[size_t(k)], false))
                return {k, false};
        }
        return {};
    }

    // Content up to the next line that is an open boundary, which stays
    // unread; Level -1 at the end of the bytes.
    TMatch Content()
    {
        do {
            while (FPos < FSize) {
                const char *line = FData + FPos;
                const char *lf = LineEnd(FPos);
                if (lf - line >= 2 && line[0] == '-' && line[1] == '-') {
                    const TMatch m = Check(line, lf - line);
                    if (m.Level >= 0)
                        return m;
                }
                // Only a line that begins with "--" can be a boundary.
                const char *next = lf < FData + FSize ? NextDashLine(lf, FData + FSize) : nullptr;
                FPos = next ? next - FData : FSize;
            }
        } while (!FStopped && More(FPos) >= 0);
        return EndOfBytes();
    }

    bool SkipLine()
    {
        if (FPos >= FSize && (FStopped || More(FPos) < 0 || FPos >= FSize)) {
            EndOfBytes();
            return false;
        }
        FPos = qMin<qsizetype>(LineEnd(FPos) + 1 - FData, FSize);
        return true;
    }

    // A part's header block, up to and with the empty line that ends it.
    // Anything but well-formed fields (or a Content-Type or disposition
    // given twice) is left to the library.
    bool ReadHead(TPartHead &head)
    {
        head.Begin = FPos;
        QByteArray *current = nullptr; // the field that a folded line continues
        bool any = false;
        for (;;) {
            if (FPos >= FSize) {
                // The block goes on past the bytes held: read on and read it again.
                const qsizetype dropped = FStopped ? -1 : More(head.Begin);
                if (dropped < 0) {
                    Stop(FComplete ? TScan::Unsure : TScan::NeedMore);
                    return false;
                }
                FPos = head.Begin - dropped;
                head = TPartHead();
                head.Begin = FPos;
                current = nullptr;
                any = false;
                continue;
            }
            const char *line = FData + FPos;
            const char *lf = LineEnd(FPos);
            const qsizetype len = lf - line;
            FPos = qMin<qsizetype>(lf + 1 - FData, FSize);
            if (len == 0)
                break;
            if (std::memchr(line, 0, size_t(len))) {
                Stop(TScan::Unsure);
                return false;
            }
            if (line[0] == ' ' || line[0] == '\t') {
                if (!any) {
                    Stop(TScan::Unsure);
                    return false;
                }
                if (current) {
                    current->append('\n');
                    current->append(line, len);
                }
                continue;
            }
            // The field name: no blanks inside it (only before the colon)
            // and no control characters.
            qsizetype colon = 0;
            bool blank = false;
            for (; colon < len && line[colon] != ':'; ++colon) {
                const auto c = static_cast<unsigned char>(line[colon]);
                if (c == ' ' || c == '\t') {
                    blank = true;
                } else if (blank || c < 0x20 || c == 0x7F) {
                    Stop(TScan::Unsure);
                    return false;
                }
            }
            qsizetype nameEnd = colon;
            while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t'))
                --nameEnd;
            if (colon == len || nameEnd == 0) {
                Stop(TScan::Unsure);
                return false;
            }
            any = true;
            current = nullptr;
            const QByteArray name = QByteArray::fromRawData(line, nameEnd);
            // The value is copied only for the fields kept (a message's own
            // header block has dozens of others).
            const auto value = [line, colon, len] { return QByteArray(line + colon + 1, len - colon - 1); };
            if (EqualsCI(name, "Content-Type")) {
                if (head.HasType) {
                    Stop(TScan::Unsure);
                    return false;
                }
                head.HasType = true;
                head.Type = value();
                current = &head.Type;
            } else if (EqualsCI(name, "Content-Disposition")) {
                if (head.HasDisposition) {
                    Stop(TScan::Unsure);
                    return false;
                }
                head.HasDisposition = true;
                head.Disposition = value();
                current = &head.Disposition;
            } else if (FVisit && EqualsCI(name, "Content-Transfer-Encoding")) {
                head.EncodingTwice = head.HasEncoding;
                head.HasEncoding = true;
                head.Encoding = value();
                current = &head.Encoding;
            }
        }
        head.End = FPos;
        head.Type = Unfolded(head.Type);
        head.Disposition = Unfolded(head.Disposition);
        head.Encoding = Unfolded(head.Encoding);
        return true;
    }

    TMatch Multipart(const QByteArray &boundary, bool digest, int depth)
    {
        FBounds.push_back("--" + boundary);
        const int level = int(FBounds.size()) - 1;
        TMatch m = Content(); // the prologue
        if (!FStopped && m.Level == level && !m.End)
            m = Subparts(level, digest, depth);
        if (FStopped)
            return m;
        FBounds.pop_back();
        if (m.Level == level && m.End) {
            // What follows the outermost multipart is not read.
            if (level == 0)
                return m;
            SkipLine();
            if (FStopped)
                return m;
            return Content(); // the epilogue
        }
        // The end of the bytes, or a boundary of a multipart around this one.
        return m;
    }

    TMatch Subparts(int level, bool digest, int depth)
    {
        TMatch m;
        do {
            if (!SkipLine()) // the boundary line
                return {};
            TPartHead head;
            if (!ReadHead(head))
                return {};
            if (++FParts > MaxParts) {
                Stop(TScan::Unsure);
                return {};
            }
            m = Part(head, digest, true, depth);
            if (FStopped)
                return m;
        } while (m.Level == level && !m.End);
        return m;
    }

    // One part after its header block: a multipart's parts, or a leaf's
    // content, up to the boundary line after it (left unread).
    TMatch Part(const TPartHead &head, bool digest, bool insideMultipart, int depth)
    {
        QByteArray type, subtype;
        if (!head.HasType) {
            // Parts of a digest are messages unless they say otherwise.
            type = digest ? "message" : "text";
            subtype = digest ? "rfc822" : "plain";
        } else if (!ParseType(head.Type, type, subtype)) {
            Stop(TScan::Unsure);
            return {};
        }
        TBodyPart part;
        part.Depth = depth;
        part.InDigest = digest;
        part.TypeValue = head.Type;
        part.Head = QByteArrayView(FData + head.Begin, head.End - head.Begin);
        if (EqualsCI(type, "multipart")) {
            if (depth + 1 > MaxDepth) {
                Stop(TScan::Unsure);
                return {};
            }
            const QByteArray boundary = MimeTypeParameter(head.Type, "boundary");
            if (FVisit) {
                part.ContentType = QString::fromLatin1(type + '/' + subtype);
                part.Kind = TMimeBodyKind::Container;
                // A multipart without a boundary has no parts: a walk leaves it to the library.
                if (boundary.isEmpty() || !(*FVisit)(part)) {
                    Stop(TScan::Unsure);
                    return {};
                }
            }
            // Without a boundary the whole body is the prologue.
            return boundary.isEmpty() ? Content() : Multipart(boundary, EqualsCI(subtype, "digest"), depth + 1);
        }
        QByteArray disposition;
        if (head.HasDisposition && !ParseDisposition(head.Disposition, disposition)) {
            Stop(TScan::Unsure);
            return {};
        }
        const QString contentType = QString::fromLatin1(type + '/' + subtype);
        const TMimeBodyKind kind = MimeLeafKind(contentType, QString::fromLatin1(disposition), insideMultipart);
        if (!FVisit) {
            if ((kind == TMimeBodyKind::Attachment || kind == TMimeBodyKind::InlineImage)
                && !IsDeliveryNotificationType(contentType)) {
                const TScan listed = Listed(head, digest);
                if (!FText || FText->Plain || listed != TScan::Attachment) {
                    Stop(listed);
                    return {};
                }
                if (!FListed)
                    FListed = listed;
            } else if (FText && kind == TMimeBodyKind::Text) {
                MeetText(type, subtype, head.Type);
                if (FText->Plain && FListed) {
                    Stop(*FListed);
                    return {};
                }
            }
            return Content();
        }
        part.Kind = kind;
        part.ContentType = contentType;
        part.Disposition = QString::fromLatin1(disposition);
        part.Encoding = head.HasEncoding ? head.Encoding : QByteArray();
        if (FCheck && !head.EncodingTwice) {
            switch ((*FCheck)(part)) {
            case THeadAnswer::Enough:
                Stop(TScan::Enough);
                return {};
            case THeadAnswer::Refuse:
                Stop(TScan::Unsure);
                return {};
            case THeadAnswer::ReadOn:
                break;
            }
        }
        const qsizetype begin = FPos;
        const TMatch m = Content();
        if (FStopped || head.EncodingTwice) {
            Stop(TScan::Unsure);
            return m;
        }
        // The line end before a boundary belongs to the boundary (with its CR
        // when the boundary line ends in one, as the library reads it).
        qsizetype end = FPos;
        if (m.Level >= 0 && end > begin) {
            const char *lf = LineEnd(FPos);
            end -= lf > FData + FPos && lf[-1] == '\r' ? 2 : 1;
            end = qMax(begin, end);
        }
        part.Content = QByteArrayView(FData + begin, end - begin);
        if (!(*FVisit)(part))
            Stop(TScan::Unsure);
        return m;
    }

    void MeetText(const QByteArray &type, const QByteArray &subtype, const QByteArray &typeValue)
    {
        if (!EqualsCI(type, "text"))
            return;
        const bool plain = EqualsCI(subtype, "plain");
        if (plain ? FText->Plain : (FText->Html || !EqualsCI(subtype, "html")))
            return;
        (plain ? FText->Plain : FText->Html) = true;
        (plain ? FText->PlainCharset : FText->HtmlCharset) = MimeTypeParameter(typeValue, "charset");
    }

    // The first part the list request lists: the message has attachments,
    // unless the request would read it as an S/MIME message instead (its
    // only attachment named "smime.p7m"), which the library decides.
    TScan Listed(const TPartHead &head, bool digest)
    {
        return MayBeSMimePart(QByteArrayView(FData + head.Begin, head.End - head.Begin), digest) ? TScan::Unsure
                                                                                                : TScan::Attachment;
    }
};

bool IsMimeByName(const QString &fileName)
{
    const QString ext = FileNameExt(fileName).toLower();
    return ext.isEmpty() || ext == QLatin1String(".eml") || ext == QLatin1String(".msg")
           || ext == QLatin1String(".emlx") || ext == QLatin1String(".mim");
}

// Bytes that another reader takes: an OLE compound file, a TNEF stream
// (its signature within the first 1024 bytes, at a multiple of four), UTF-16
// text.
bool IsOtherFormat(const char *data, qsizetype size)
{
    if (size >= 8 && std::memcmp(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0)
        return true;
    if (FindTnefSignature(QByteArray::fromRawData(data, size)) >= 0)
        return true;
    return TMailSource::IsUtf16(data, size);
}

// What the top-level header block says of the message's body.
struct THead
{
    bool Parsed = false;     // the header block was read (its end was held)
    qsizetype End = 0;       // after the empty line that ends it
    bool Container = false;  // a multipart
    QByteArray Boundary;     // its boundary; empty: the whole body is prologue
    bool Digest = false;
    TScan Leaf = TScan::NoAttachment; // the answer of a message that is no multipart
    bool SMime = false; // the message is a lone "smime.p7m": its data gives the answer
    bool Base64 = false; // and its data is in base64
    // Raw 8-bit header fields of a multipart: they are read in the charset
    // of a text part further on, so the envelope is read after the walk.
    bool Undecided = false;
};

// The recipients of a list as the message's recipient list gives them
// (addresses that are X.500 names split into their common names).
QString Recipients(TMailAddressList &list, const TMailRowOptions &options)
{
    SplitDistinguishedNames(list);
    QStringList parts;
    for (int i = 0; i < list.Count(); ++i) {
        const auto item = list.Item(i);
        parts << (options.FullAddresses ? MailFullAddress(item->Name, item->Email)
                                        : AddressDisplayName(item->Name, item->Email));
    }
    return parts.join(QLatin1String(", "));
}

// The envelope of the row as the message answers it. Source is the
// message's header text (its lines joined, or the block as read: the line
// ends come out the same), Lines its header lines.
void FillEnvelope(const TMailAddressItem &sender, TMailAddressList *lists, const QString &source,
                  const QStringList &lines, const TMailRowOptions &options, TMailListRow &row)
{
    row.Sender = options.FullAddresses ? MailFullAddress(sender.Name, sender.Email)
                                       : AddressDisplayName(sender.Name, sender.Email);
    row.To = Recipients(lists[0], options);
    row.CC = Recipients(lists[1], options);
    row.BCC = Recipients(lists[2], options);
    row.Headers = options.Headers ? MailHeaderLines(source) : QString();
    row.SenderIP = options.SenderIP ? HeaderSenderIP(lines) : QString();
}

// One field of the header block: where its value begins (after the colon)
// and ends (after its last line end, folds included).
struct TField
{
    const char *Begin = nullptr;
    const char *End = nullptr;

    bool Found() const { return Begin != nullptr; }
    QByteArray Raw() const { return QByteArray(Begin, End - Begin); }
};

// The header block read without the MIME library, for the usual block: every
// line a field ("Name: value", the name of printable ASCII without blanks)
// or the fold of one, no CR or NUL byte, one Content-Type and one
// Content-Disposition at most, a plain type. The values are then decoded by
// the reader's own routines (MimeParts.h), so they come out as the library's
// raw values decoded by the message parse. Whatever else answers false and
// goes to the library. The top-level part's kind follows MimeLeafKind, and a
// message that is a lone attachment is left to the library too (its name
// decides whether it is an S/MIME message) unless envelopeOnly says that only
// the envelope is read. ContainerOnly reads no envelope of a multipart: only
// what its walk needs.
bool ReadHeadFast(const char *data, qsizetype start, qsizetype end, const TMailRowOptions &options, TMailListRow &row,
                  THead &head, bool envelopeOnly, const std::optional<QString> &textCharset, bool containerOnly)
{
    const char *p = data + start, *const stop = data + end;
    if (std::memchr(p, '\r', size_t(stop - p)) || std::memchr(p, 0, size_t(stop - p)))
        return false;
    TField subject, from, date, received, type, disposition;
    // The fields read; Once: a second one sends the block to the library.
    struct TKnownField
    {
        QLatin1String Name;
        TField *Field;
        bool Once;
    };
    const TKnownField fields[] = {{QLatin1String("From"), &from, false},
                                  {QLatin1String("Date"), &date, false},
                                  {QLatin1String("Subject"), &subject, false},
                                  {QLatin1String("Received"), &received, false},
                                  {QLatin1String("Content-Type"), &type, true},
                                  {QLatin1String("Content-Disposition"), &disposition, true}};
    // Every To, Cc and Bcc field, in their order: the kind (0, 1, 2) and the value.
    std::vector<std::pair<int, TField>> recipients;
    TField *current = nullptr; // the field whose folds follow
    bool repeated = false;
    while (p < stop) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(stop - p)));
        const char *next = lf ? lf + 1 : stop;
        if (p == lf)
            break; // the empty line
        if (*p == ' ' || *p == '\t') {
            if (p == data + start)
                return false; // a fold of nothing
            if (current)
                current->End = next;
            p = next;
            continue;
        }
        const char *q = p;
        while (q < next && *q != ':') {
            const auto c = static_cast<unsigned char>(*q);
            if (c <= 0x20 || c >= 0x7F)
                return false;
            ++q;
        }
        if (q == p || q == next)
            return false;
        const QLatin1String name(p, q - p);
        current = nullptr;
        static const QLatin1String recipientFields[] = {QLatin1String("To"), QLatin1String("Cc"), QLatin1String("Bcc")};
        for (int kind = 0; kind < 3; ++kind) {
            if (name.size() == recipientFields[kind].size()
                && name.compare(recipientFields[kind], Qt::CaseInsensitive) == 0) {
                recipients.push_back({kind, TField{q + 1, next}});
                current = &recipients.back().second;
            }
        }
        for (const TKnownField &known : fields) {
            if (name.size() != known.Name.size() || name.compare(known.Name, Qt::CaseInsensitive) != 0)
                continue;
            if (known.Field->Found()) {
                repeated = repeated || known.Once;
            } else {
                known.Field->Begin = q + 1;
                known.Field->End = next;
                current = known.Field;
            }
            break;
        }
        p = next;
    }
    if (repeated)
        return false;

    // The message's kind, before anything is decoded.
    QByteArray typeValue, mediaType, subtype, dispositionValue;
    if (type.Found()) {
        typeValue = Unfolded(type.Raw());
        if (!ParseType(typeValue, mediaType, subtype))
            return false;
    } else {
        mediaType = "text";
        subtype = "plain";
    }
    if (EqualsCI(mediaType, "multipart")) {
        head.Container = true;
        head.Boundary = MimeTypeParameter(typeValue, "boundary");
        head.Digest = EqualsCI(subtype, "digest");
        if (containerOnly)
            return true;
    } else {
        if (disposition.Found() && !ParseDisposition(Unfolded(disposition.Raw()), dispositionValue))
            return false;
        const QString contentType = QString::fromLatin1(mediaType + '/' + subtype);
        const TMimeBodyKind kind = MimeLeafKind(contentType, QString::fromLatin1(dispositionValue), false);
        // The envelope alone needs no name of the lone attachment.
        if (kind != TMimeBodyKind::Text && !IsDeliveryNotificationType(contentType) && !envelopeOnly)
            return false;
    }

    // Raw 8-bit fields are all read in the charset of the message's text
    // part: of this part when the message is one, as the parse finds it.
    const QByteArrayView headerBlock(data + start, end - start);
    QString declared;
    if (textCharset)
        declared = *textCharset;
    else if (!head.Container && MailCharset::HasRawHeaderBytes(headerBlock)
             && MimeLeafKind(QString::fromLatin1(mediaType + '/' + subtype), QString::fromLatin1(dispositionValue), false)
                    == TMimeBodyKind::Text)
        declared = MimeTypeCharset(typeValue);
    const MailCharset::THeaderCharsetScope headerCharset(MailCharset::HeaderCharset(headerBlock, declared));

    // The sender as the reader takes it: the address fields' groups are
    // bounded before the parse, the first mailbox is the sender.
    QByteArray fromRaw;
    if (from.Found()) {
        fromRaw = from.Raw();
        const QByteArray bounded = MailAddress::BoundGroups(fromRaw, 8);
        if (bounded != fromRaw)
            return false;
    }
    const TMailAddressItem sender = MimeSenderOf(fromRaw);
    // The return path stands in for a sender without name and address, or
    // with an address that is none; that is left to the library.
    if ((sender.Name.isEmpty() || sender.Email.isEmpty())
        && (sender.Email.isEmpty() || sender.Email.contains(u'<') || !sender.Email.contains(u'@')))
        return false;

    // The recipients as the reader reads them, their groups bounded alike.
    TMailAddressList lists[3];
    for (const auto &[kind, field] : recipients) {
        const QByteArray raw = field.Raw();
        if (MailAddress::BoundGroups(raw, 8) != raw)
            return false;
        MimeAddRecipients(raw, lists[kind]);
    }
    // The block's text goes to the header text as it is: split into lines
    // and joined again it would give the same line ends.
    QString block;
    QStringList lines;
    if (options.Headers || options.SenderIP) {
        block = MimeHeaderBlockText(QByteArray::fromRawData(data + start, end - start));
        if (block.isEmpty())
            return false; // the message composes a header text of its own
        if (options.SenderIP)
            lines = MimeSplitLines(block);
    }
    FillEnvelope(sender, lists, block, lines, options, row);
    row.Subject = subject.Found() ? MailCharset::DecodeHeader(subject.Raw()) : QString();
    // The "Date" field, else the date part of the first "Received" field.
    TDateTime when = 0, offset = 0;
    if (date.Found()) {
        TryParseMailDate(MailCharset::DecodeHeader(date.Raw()), when, offset);
    } else if (received.Found()) {
        const QString text = MailCharset::DecodeHeader(received.Raw());
        const qsizetype semi = text.lastIndexOf(u';');
        if (semi >= 0)
            TryParseMailDate(text.mid(semi + 1, 1000).trimmed(), when, offset);
    }
    row.Date = when;
    return true;
}

// The header block read by the library's message parse, for every block.
void ReadHeadByLibrary(const char *data, qsizetype end, const TMailRowOptions &options, TMailListRow &row,
                       THead &head, const std::optional<QString> &textCharset)
{
    TMimeMessage msg;
    if (textCharset)
        msg.SetDeclaredTextCharset(*textCharset);
    msg.SetSource(TMailSource::FromBytes(QByteArray::fromRawData(data, end)));
    RepairSenderFromReturnPath(msg);
    TMailAddressList lists[3] = {*msg.ToList, *msg.CCList, *msg.BCCList};
    FillEnvelope(*msg.From, lists, options.Headers ? JoinBodyLines(msg.HeaderSource()) : QString(),
                 msg.HeaderLines(), options, row);
    row.Subject = msg.Subject;
    row.Date = msg.Date;

    const auto root = msg.Root();
    if (root->Kind == TMimeBodyKind::Container) {
        head.Container = true;
        head.Boundary = MimeMultipartBoundary(*root);
        head.Digest = root->ContentType.compare(QLatin1String("multipart/digest"), Qt::CaseInsensitive) == 0;
    } else if ((root->Kind == TMimeBodyKind::Attachment || root->Kind == TMimeBodyKind::InlineImage)
               && !IsDeliveryNotificationType(root->ContentType)) {
        TCleverMailAttach attach(root, nullptr, 0);
        head.SMime = attach.FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0;
        head.Base64 = msg.RawHeader(QStringLiteral("Content-Transfer-Encoding")).compare(QLatin1String("base64"),
                                                                                       Qt::CaseInsensitive) == 0;
        head.Leaf = TScan::Attachment;
    }
}

// Whether base64 text begins a CMS structure the S/MIME reader may find a
// message in (data or signed data), or no CMS structure it can tell: any
// other (enveloped, encrypted, digested...) is kept as the file it came as.
bool IsSignedOrPlainCms(const char *text, qsizetype size)
{
    char decoded[TBase64Decoder::MaxDecoded(60)];
    const size_t n = size_t(TBase64Decoder().Decode(text, qMin<qsizetype>(size, 60), decoded));
    const auto *der = reinterpret_cast<const unsigned char *>(decoded);
    // SEQUENCE, its length (short, long or indefinite), then the OID
    // 1.2.840.113549.1.7.x of the content type.
    static const unsigned char pkcs7[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
    if (n < 2 || der[0] != 0x30)
        return true;
    const size_t at = der[1] < 0x80 ? 2 : der[1] == 0x80 ? 2 : size_t(2 + (der[1] & 0x7F));
    if (n < at + sizeof pkcs7 + 1 || std::memcmp(der + at, pkcs7, sizeof pkcs7) != 0)
        return true;
    const unsigned char type = der[at + sizeof pkcs7];
    return type == 1 || type == 2;
}

// A message whose lone part is S/MIME data is read as the S/MIME message
// its data makes: the data, decoded as the list request decodes it from the
// source it holds, lists attachments or not.
TScan SMimeLeaf(const std::shared_ptr<TMailSource> &source)
{
    TMimeMessage msg;
    msg.SetSource(source);
    const auto root = msg.Root();
    if (root->Kind != TMimeBodyKind::Attachment && root->Kind != TMimeBodyKind::InlineImage)
        return TScan::Unsure;
    // Data the file ends inside (or a file that ends inside the header) is
    // not read as the whole S/MIME message: the part stays the attachment
    // it came as, as the message's reader keeps it.
    if (!msg.CutReason().isEmpty() || !root->CutReason.isEmpty())
        return TScan::Attachment;
    return SMimePayloadListsParts(root->DecodedData()) ? TScan::Attachment : TScan::NoAttachment;
}

// Reads the row from the bytes held. Head keeps what the header block gave
// between calls on more bytes of the same source (the bytes it was read from
// must stay as they were).
// Reads the envelope of the row from the header block; false when the block
// goes on past the bytes held.
bool ReadHeader(const char *data, qsizetype size, bool complete, const TMailRowOptions &options, TMailListRow &row,
                THead &head, bool envelopeOnly = false, const std::optional<QString> &textCharset = std::nullopt)
{
    {
        // The header block ends at the first empty line.
        const qsizetype start = MimeSourceStart(data, size);
        qsizetype headerEnd = -1;
        for (qsizetype pos = start; pos < size;) {
            const void *found = std::memchr(data + pos, '\n', size_t(size - pos));
            const qsizetype lf = found ? static_cast<const char *>(found) - data : size;
            if (lf == pos) {
                headerEnd = pos + 1;
                break;
            }
            pos = lf + 1;
        }
        if (headerEnd < 0) {
            if (!complete)
                return false;
            headerEnd = size; // all header
        }
        head = THead();
        row = TMailListRow();
        // The raw fields of a multipart wait for its text part's charset
        // (its envelope is read once that is known).
        const bool undecided = !textCharset && MailCharset::HasRawHeaderBytes(QByteArrayView(data + start, headerEnd - start));
        if (!ReadHeadFast(data, start, headerEnd, options, row, head, envelopeOnly, textCharset, undecided)) {
            head = THead();
            row = TMailListRow();
            ReadHeadByLibrary(data, headerEnd, options, row, head, textCharset);
        }
        head.Undecided = undecided && head.Container;
        head.Parsed = true;
        head.End = headerEnd;
    }
    return true;
}

TScan Read(const char *data, qsizetype size, bool complete, const TMailRowOptions &options, TMailListRow &row,
           THead &head, const TRefill &refill = {})
{
    if (!head.Parsed && !ReadHeader(data, size, complete, options, row, head))
        return TScan::NeedMore;
    if (head.Undecided) {
        // The walk finds the text part whose charset reads the header's raw
        // fields; the block is kept, as the walk may drop the bytes it passed.
        const QByteArray block(data, head.End);
        TTextParts text;
        // Without a boundary the whole body is the prologue: no parts.
        const TScan scan = head.Boundary.isEmpty()
                               ? TScan::NoAttachment
                               : TScanner(data, size, head.End, complete, refill).Run(head.Boundary, head.Digest, &text);
        if (scan != TScan::Attachment && scan != TScan::NoAttachment)
            return scan;
        THead read;
        ReadHeader(block.constData(), block.size(), true, options, row, read, false, text.Charset());
        row.Attachments = scan == TScan::Attachment;
        return scan;
    }

    if (head.SMime) {
        const TScan scan = complete ? SMimeLeaf(TMailSource::FromBytes(QByteArray::fromRawData(data, size)))
                                    : TScan::NeedMore;
        row.Attachments = scan == TScan::Attachment;
        return scan;
    }
    TScan scan = head.Leaf;
    if (head.Container && !head.Boundary.isEmpty())
        scan = TScanner(data, size, head.End, complete, refill).Run(head.Boundary, head.Digest);
    row.Attachments = scan == TScan::Attachment;
    return scan;
}

// The bytes of a file read on as the scanner walks them, with the line ends
// the message parse gives (every line ends with LF, a CR before it dropped),
// whole lines only until the end of the file. Bytes the scanner has passed
// are dropped, so a file of any size is walked in a buffer of a few reads.
class TFileLines
{
public:
    TFileLines(const TFileReadHandle &file, QByteArray &buffer) : FFile(file), FSize(file.Size()), FBuffer(buffer) {}

    const char *Data() const { return FBuffer.constData(); }
    qsizetype Held() const { return FHeld; }
    // The bytes of a line not read to its end.
    qsizetype Pending() const { return FTail; }
    bool Complete() const { return FOffset >= FSize && FTail == 0; }
    // The raw bytes read first, before their line ends are changed.
    QByteArray First() const { return FFirst; }

    // Reads up to n more bytes of the file. False when it cannot.
    bool Read(qsizetype n)
    {
        n = qsizetype(qMin<qint64>(n, FSize - FOffset));
        const qsizetype room = FHeld + FTail + n + 1; // one more for a last line end
        if (FBuffer.size() < room)
            FBuffer.resize(qMax(room, qMin<qsizetype>(2 * FBuffer.size(), GrowLimit + 1)));
        char *data = FBuffer.data();
        char *fresh = data + FHeld + FTail;
        if (FFile.ReadAt(fresh, n, FOffset) != n)
            return false;
        if (FOffset == 0)
            FFirst = QByteArray(fresh, qMin<qsizetype>(n, 1024));
        FOffset += n;
        // The new whole lines get the parse's line ends; at the end of the
        // file the last line too.
        const qsizetype end = FHeld + FTail + n;
        qsizetype lineEnd = end;
        if (FOffset < FSize) {
            const void *last = memrchr(data + FHeld, '\n', size_t(end - FHeld));
            lineEnd = last ? static_cast<const char *>(last) - data + 1 : FHeld;
        }
        const qsizetype rest = end - lineEnd;
        if (lineEnd > FHeld || (FOffset >= FSize && FHeld == 0)) {
            const qsizetype made = TMailSource::NormaliseLineEnds(data + FHeld, lineEnd - FHeld);
            if (rest > 0)
                std::memmove(data + FHeld + made, data + lineEnd, size_t(rest));
            FHeld += made;
        }
        FTail = rest;
        return true;
    }

    // Drops the first count bytes held.
    void Drop(qsizetype count)
    {
        if (count <= 0)
            return;
        std::memmove(FBuffer.data(), FBuffer.constData() + count, size_t(FHeld + FTail - count));
        FHeld -= count;
    }

    // Reads on in steps four times as large (up to GrowLimit).
    qsizetype NextStep()
    {
        FStep = qMin<qsizetype>(FStep * 4, GrowLimit);
        return FStep;
    }

private:
    const TFileReadHandle &FFile;
    qint64 FSize;
    QByteArray &FBuffer;
    qsizetype FHeld = 0; // whole lines with the parse's line ends
    qsizetype FTail = 0; // then the raw bytes of a line not read to its end
    qint64 FOffset = 0;  // bytes of the file read
    qsizetype FStep = FirstRead;
    QByteArray FFirst;
};

// The scanner reads on through the rest of the file as it walks it,
// holding only what it has not passed yet.
TRefill FileRefill(TFileLines &lines)
{
    return [&lines](qsizetype keepFrom, TBytes &bytes) {
        lines.Drop(keepFrom);
        bytes.Dropped = keepFrom;
        const qsizetype before = lines.Held();
        // On to the end of a line (a line longer than a source is no mail's).
        bool read = true;
        while (read && lines.Held() == before && !lines.Complete() && lines.Pending() <= TFileMailMsgRequest::ListMaxBytes)
            read = lines.Read(lines.NextStep());
        bytes.Data = lines.Data();
        bytes.Size = lines.Held();
        bytes.Complete = lines.Complete();
        return lines.Held() > before;
    };
}

// Whether the file may end in the property list that the list request
// removes from a file it reads whole: its last line that is not blank
// begins with "</plist>", or the probe cannot tell.
bool MayEndInPropertyList(const TFileReadHandle &file, qint64 size)
{
    char tail[TailProbe];
    const qsizetype n = qsizetype(qMin<qint64>(size, TailProbe));
    if (file.ReadAt(tail, n, size - n) != n)
        return true;
    qsizetype end = n;
    while (end > 0 && std::strchr(" \t\n\v\f\r", tail[end - 1]) && tail[end - 1] != 0)
        --end;
    qsizetype start = end;
    while (start > 0 && tail[start - 1] != '\n')
        --start;
    if (start == 0 && n < size)
        return true; // the line begins before the probe
    return end - start >= 8 && qstrnicmp(tail + start, "</plist>", 8) == 0;
}

} // namespace

bool IsOtherFormatStart(const char *data, qsizetype size)
{
    return IsOtherFormat(data, size);
}

bool MayEndInPropertyList(const TFileReadHandle &file)
{
    return MayEndInPropertyList(file, file.Size());
}

TResult WalkPartsReadOn(const char *data, qsizetype size, bool complete, const TReadOn &readOn,
                        const TPartVisitor &visit, const THeadCheck &check, qsizetype &walked)
{
    try {
        const TRefill refill = [&readOn](qsizetype, TBytes &bytes) {
            // Nothing is dropped: the bytes keep their address as they grow.
            bytes.Dropped = 0;
            return readOn && readOn(bytes.Size, bytes.Complete);
        };
        const qsizetype start = MimeSourceStart(data, size);
        TScanner scanner(data, size, start, complete, refill);
        const TScan scan = scanner.Walk(visit, check ? &check : nullptr);
        walked = scanner.Walked();
        return scan == TScan::NoAttachment || scan == TScan::Enough ? TResult::Read : TResult::Undecided;
    } catch (...) {
        // Undecided hands the file to the message's full reading, which
        // tells why it cannot be read.
        return TResult::Undecided;
    }
}

TResult WalkParts(QByteArrayView source, const TPartVisitor &visit)
{
    qsizetype walked = 0;
    return WalkPartsReadOn(source.data(), source.size(), true, {}, visit, {}, walked);
}

TResult ReadSource(const QByteArray &source, bool complete, const TMailRowOptions &options, TMailListRow &row)
{
    try {
        THead head;
        const TScan scan = Read(source.constData(), source.size(), complete, options, row, head);
        return scan == TScan::Attachment || scan == TScan::NoAttachment ? TResult::Read : TResult::Undecided;
    } catch (...) {
        // Undecided hands the file to the message's full reading, which
        // tells why it cannot be read.
        return TResult::Undecided;
    }
}

TResult ReadEnvelope(QByteArrayView source, const TMailRowOptions &options, TMailListRow &row,
                     const QString &textCharset)
{
    try {
        THead head;
        ReadHeader(source.data(), source.size(), true, options, row, head, true, textCharset);
        return TResult::Read;
    } catch (...) {
        // Undecided hands the file to the message's full reading, which
        // tells why it cannot be read.
        return TResult::Undecided;
    }
}

TResult ReadBytes(const QByteArray &bytes, const TMailRowOptions &options, TMailListRow &row)
{
    try {
        // What the message parse holds of a file of these bytes.
        const auto source = TMailSource::ReadBytes(bytes);
        if (IsOtherFormat(source->Data(), source->Size()))
            return TResult::Undecided;
        source->NormaliseLineEnds();
        if (source->Complete())
            source->RemoveAppleTrailer();
        return ReadSource(source->Bytes(), true, options, row);
    } catch (...) {
        // Undecided hands the file to the message's full reading, which
        // tells why it cannot be read.
        return TResult::Undecided;
    }
}

TResult ReadFile(const QString &fileName, const TMailRowOptions &options, TMailListRow &row)
{
    if (!IsMimeByName(fileName))
        return TResult::Undecided;
    try {
        const TFileReadHandle file(fileName);
        if (!file.IsOpen())
            return TResult::Undecided;
        const qint64 size = file.Size();

        // One buffer per thread, kept from row to row unless a far answer
        // made it large.
        thread_local QByteArray buffer;
        struct TShrink
        {
            ~TShrink()
            {
                if (buffer.size() > KeptBuffer)
                    buffer = QByteArray();
            }
        } shrink;

        TFileLines lines(file, buffer);
        if (!lines.Read(FirstRead) || IsOtherFormat(lines.First().constData(), lines.First().size()))
            return TResult::Undecided;
        // A file held whole loses the property list the message parse
        // removes; a larger one that may end in one is left to the parse.
        qsizetype held = lines.Held();
        if (lines.Complete())
            held = TMailSource::AppleTrailerCut(lines.Data(), held);
        else if (MayEndInPropertyList(file, size))
            return TResult::Undecided;

        const TRefill refill = FileRefill(lines);
        THead head;
        TScan scan = TScan::NeedMore;
        for (;;) {
            scan = Read(lines.Data(), held, lines.Complete(), options, row, head, refill);
            if (scan != TScan::NeedMore || (head.Parsed && !head.SMime))
                break;
            if (head.Parsed) {
                // An S/MIME message alone. Data that is not signed (an
                // encrypted message) is kept as the attachment it came as:
                // its first bytes tell.
                if (head.Base64 && !IsSignedOrPlainCms(lines.Data() + head.End, held - head.End)) {
                    row.Attachments = true;
                    scan = TScan::Attachment;
                    break;
                }
                // Else its whole data, read as the message parse reads it
                // (one large file at a time).
                if (size > MailListRow::WholeParseBytes)
                    return TResult::Undecided;
                const std::unique_lock<std::mutex> large = LockLargeListItem(size);
                const auto source = TMailSource::ReadFile(fileName);
                source->NormaliseLineEnds();
                if (source->Complete())
                    source->RemoveAppleTrailer();
                scan = SMimeLeaf(source);
                row.Attachments = scan == TScan::Attachment;
                break;
            }
            // A header block that does not end is no mail's.
            if (lines.Complete() || lines.Held() > TFileMailMsgRequest::ListMaxBytes || !lines.Read(lines.NextStep()))
                return TResult::Undecided;
            held = lines.Held();
        }
        return scan == TScan::Attachment || scan == TScan::NoAttachment ? TResult::Read : TResult::Undecided;
    } catch (...) {
        // Undecided hands the file to the message's full reading, which
        // tells why it cannot be read.
        return TResult::Undecided;
    }
}

TResult ReadTextCharset(const QString &fileName, QString &charset)
{
    if (!IsMimeByName(fileName))
        return TResult::Undecided;
    try {
        const TFileReadHandle file(fileName);
        if (!file.IsOpen())
            return TResult::Undecided;
        // Its own buffer: this walk runs only where the row's did not answer.
        QByteArray buffer;
        TFileLines lines(file, buffer);
        if (!lines.Read(FirstRead) || IsOtherFormat(lines.First().constData(), lines.First().size()))
            return TResult::Undecided;
        THead head;
        TMailListRow row;
        while (!ReadHeader(lines.Data(), lines.Held(), lines.Complete(), TMailRowOptions(), row, head, true)) {
            // A header block that does not end is no mail's.
            if (lines.Complete() || lines.Held() > TFileMailMsgRequest::ListMaxBytes || !lines.Read(lines.NextStep()))
                return TResult::Undecided;
        }
        if (!head.Undecided)
            return TResult::Undecided;
        TTextParts text;
        // Without a boundary the whole body is the prologue: no parts.
        const TScan scan = head.Boundary.isEmpty()
                               ? TScan::NoAttachment
                               : TScanner(lines.Data(), lines.Held(), head.End, lines.Complete(), FileRefill(lines))
                                     .Run(head.Boundary, head.Digest, &text);
        if (scan != TScan::Attachment && scan != TScan::NoAttachment)
            return TResult::Undecided;
        charset = text.Charset();
        return TResult::Read;
    } catch (...) {
        // The list request reads the file as it can, and tells why not.
        return TResult::Undecided;
    }
}

} // namespace MailListHead
