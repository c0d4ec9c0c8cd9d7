#include "MailListHead.h"
#include "CleverMailHelper.h"
#include "CleverMailMsg.h"
#include "FileMailMsg.h"
#include "FileNameBytes.h"
#include "MailFileName.h"
#include "MailSource.h"
#include "MimeParts.h"
#include "xFileUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace MailListHead {
namespace {

// Structures deeper or longer than this are left to the list request (whose
// part tree has limits of its own far beyond these).
constexpr int MaxDepth = 16;
constexpr int MaxParts = 500;
// Bytes read from a file's end to see whether it may end in a property list.
constexpr qsizetype TailProbe = 64;

enum class TScan { NoAttachment, Attachment, NeedMore, Unsure };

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
    QByteArray out;
    out.reserve(raw.size());
    for (char c : raw)
        if (c != '\n')
            out.append(c);
    return out.trimmed();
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

// "type/subtype" followed by nothing or by ";" and parameters. Any other
// form (comments, blanks around the slash, a missing subtype) gives false.
bool ParseType(const QByteArray &value, QByteArray &type, QByteArray &subtype)
{
    if (!IsPlain(value))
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
    return p == end || *p == ';';
}

// The main value of a Content-Disposition: a token followed by nothing or
// by ";" and parameters.
bool ParseDisposition(const QByteArray &value, QByteArray &disposition)
{
    if (!IsPlain(value))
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

bool EqualsCI(const QByteArray &a, const char *b)
{
    return a.compare(QByteArray(b), Qt::CaseInsensitive) == 0;
}

bool IsReadReceipt(const QString &contentType)
{
    return contentType.compare(QLatin1String("message/disposition-notification"), Qt::CaseInsensitive) == 0;
}

// The header block of one part of a multipart.
struct TPartHead
{
    const char *Begin = nullptr;
    const char *End = nullptr; // after the empty line that ends it
    bool HasType = false;
    bool HasDisposition = false;
    QByteArray Type;
    QByteArray Disposition;
};

// Walks the body of a multipart message the way the MIME library's parser
// does (boundary lines, part header blocks, prologue and epilogue) and stops
// at the first part that the list request lists as an attachment.
class TScanner
{
public:
    TScanner(const char *data, qsizetype size, qsizetype pos, bool complete)
        : FData(data), FSize(size), FPos(pos), FComplete(complete)
    {
    }

    TScan Run(const QByteArray &boundary, bool digest)
    {
        Multipart(boundary, digest, 1);
        return FStopped ? FResult : TScan::NoAttachment;
    }

private:
    const char *FData;
    qsizetype FSize;
    qsizetype FPos;
    bool FComplete;
    bool FStopped = false;
    TScan FResult = TScan::NoAttachment;
    int FParts = 0;
    std::vector<QByteArray> FBounds; // "--" and the boundary, outermost first

    void Stop(TScan result)
    {
        if (!FStopped) {
            FStopped = true;
            FResult = result;
        }
    }

    // The end of the bytes: the end of the message, or of what is held.
    TMatch EndOfBytes()
    {
        if (!FComplete)
            Stop(TScan::NeedMore);
        return {};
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
        while (FPos < FSize) {
            const char *line = FData + FPos;
            const char *lf = LineEnd(FPos);
            if (lf - line >= 2 && line[0] == '-' && line[1] == '-') {
                const TMatch m = Check(line, lf - line);
                if (m.Level >= 0)
                    return m;
            }
            // Only a line that begins with "--" can be a boundary.
            const void *next = lf < FData + FSize ? memmem(lf, size_t(FData + FSize - lf), "\n--", 3) : nullptr;
            FPos = next ? static_cast<const char *>(next) + 1 - FData : FSize;
        }
        return EndOfBytes();
    }

    bool SkipLine()
    {
        if (FPos >= FSize) {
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
        head.Begin = FData + FPos;
        QByteArray *current = nullptr; // the field that a folded line continues
        bool any = false;
        for (;;) {
            if (FPos >= FSize) {
                Stop(FComplete ? TScan::Unsure : TScan::NeedMore);
                return false;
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
            const QByteArray value(line + colon + 1, len - colon - 1);
            if (EqualsCI(name, "Content-Type")) {
                if (head.HasType) {
                    Stop(TScan::Unsure);
                    return false;
                }
                head.HasType = true;
                head.Type = value;
                current = &head.Type;
            } else if (EqualsCI(name, "Content-Disposition")) {
                if (head.HasDisposition) {
                    Stop(TScan::Unsure);
                    return false;
                }
                head.HasDisposition = true;
                head.Disposition = value;
                current = &head.Disposition;
            }
        }
        head.End = FData + FPos;
        head.Type = Unfolded(head.Type);
        head.Disposition = Unfolded(head.Disposition);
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
            QByteArray type, subtype;
            if (!head.HasType) {
                // Parts of a digest are messages unless they say otherwise.
                type = digest ? "message" : "text";
                subtype = digest ? "rfc822" : "plain";
            } else if (!ParseType(head.Type, type, subtype)) {
                Stop(TScan::Unsure);
                return {};
            }
            if (EqualsCI(type, "multipart")) {
                if (depth + 1 > MaxDepth) {
                    Stop(TScan::Unsure);
                    return {};
                }
                const QByteArray boundary = MimeTypeParameter(head.Type, "boundary");
                // Without a boundary the whole body is the prologue.
                m = boundary.isEmpty() ? Content() : Multipart(boundary, EqualsCI(subtype, "digest"), depth + 1);
            } else {
                QByteArray disposition;
                if (head.HasDisposition && !ParseDisposition(head.Disposition, disposition)) {
                    Stop(TScan::Unsure);
                    return {};
                }
                const QString contentType = QString::fromLatin1(type + '/' + subtype);
                const TMimeBodyKind kind = MimeLeafKind(contentType, QString::fromLatin1(disposition), true);
                if ((kind == TMimeBodyKind::Attachment || kind == TMimeBodyKind::InlineImage)
                    && !IsReadReceipt(contentType)) {
                    Stop(Listed(head, digest));
                    return {};
                }
                m = Content();
            }
            if (FStopped)
                return m;
        } while (m.Level == level && !m.End);
        return m;
    }

    // The first part the list request lists: the message has attachments,
    // unless the request would read it as an S/MIME message instead (its
    // only attachment named "smime.p7m"), which the library decides.
    TScan Listed(const TPartHead &head, bool digest)
    {
        const QByteArray block = QByteArray::fromRawData(head.Begin, head.End - head.Begin).toLower();
        if (block.contains("smime") || block.contains("pkcs7") || block.contains("p7m"))
            return TScan::Unsure;
        bool plain = !block.contains("=?") && !block.contains('*');
        for (char c : block)
            plain = plain && static_cast<unsigned char>(c) < 0x80;
        if (plain)
            return TScan::Attachment;
        // An encoded name: the part alone, parsed by the library, gives it.
        const QByteArray wrapper = QByteArray("Content-Type: multipart/") + (digest ? "digest" : "mixed")
                                   + "; boundary=\"=_list_head_=\"\n\n--=_list_head_=\n"
                                   + QByteArray(head.Begin, head.End - head.Begin) + "--=_list_head_=--\n";
        TMimeMessage msg;
        msg.SetSource(wrapper);
        const auto parts = msg.AttachmentParts();
        if (parts.size() != 1)
            return TScan::Unsure;
        TCleverMailAttach attach(parts.front(), nullptr, 0);
        return attach.FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0 ? TScan::Unsure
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
    for (qsizetype off = 0; off + 4 <= size && off < 1024; off += 4)
        if (std::memcmp(data + off, "\x78\x9f\x3e\x22", 4) == 0)
            return true;
    return TMailSource::IsUtf16(data, size);
}

TScan Read(const char *data, qsizetype size, bool complete, TMailDetails &row)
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
            return TScan::NeedMore;
        headerEnd = size; // all header
    }

    TMimeMessage msg;
    msg.SetSource(TMailSource::FromBytes(QByteArray::fromRawData(data, headerEnd)));
    RepairSenderFromReturnPath(msg);
    row.From = AddressDisplayName(msg.From->Name, msg.From->Email);
    row.Subject = msg.Subject;
    row.Date = msg.Date;
    row.Failed = false;
    row.Error.clear();

    const auto root = msg.Root();
    TScan scan = TScan::NoAttachment;
    if (root->Kind == TMimeBodyKind::Container) {
        const QByteArray boundary = MimeMultipartBoundary(*root);
        if (!boundary.isEmpty()) {
            const bool digest =
                root->ContentType.compare(QLatin1String("multipart/digest"), Qt::CaseInsensitive) == 0;
            scan = TScanner(data, size, headerEnd, complete).Run(boundary, digest);
        }
    } else if ((root->Kind == TMimeBodyKind::Attachment || root->Kind == TMimeBodyKind::InlineImage)
               && !IsReadReceipt(root->ContentType)) {
        TCleverMailAttach attach(root, nullptr, 0);
        scan = attach.FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0 ? TScan::Unsure
                                                                                               : TScan::Attachment;
    }
    row.HasAttach = scan == TScan::Attachment;
    return scan;
}

// A file descriptor closed when it goes.
struct TFd
{
    int Fd = -1;
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

qsizetype ReadAt(int fd, char *to, qsizetype n, off_t at)
{
    qsizetype got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, size_t(n - got), at + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// Whether the file may end in the property list that the list request
// removes from a file it reads whole: its last line that is not blank
// begins with "</plist>", or the probe cannot tell.
bool MayEndInPropertyList(int fd, qint64 size)
{
    char tail[TailProbe];
    const qsizetype n = qsizetype(qMin<qint64>(size, TailProbe));
    if (ReadAt(fd, tail, n, off_t(size - n)) != n)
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

TResult ReadSource(const QByteArray &source, bool complete, TMailDetails &row)
{
    try {
        const TScan scan = Read(source.constData(), source.size(), complete, row);
        return scan == TScan::Attachment || scan == TScan::NoAttachment ? TResult::Read : TResult::Undecided;
    } catch (...) {
        return TResult::Undecided;
    }
}

TResult ReadFile(const QString &fileName, TMailDetails &row)
{
    if (!IsMimeByName(fileName))
        return TResult::Undecided;
    try {
        TFd file;
        do
            file.Fd = ::open(EncodeFileName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        while (file.Fd < 0 && errno == EINTR);
        struct stat st {};
        if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode))
            return TResult::Undecided;
        const qint64 size = st.st_size;

        // One buffer per thread, kept from row to row.
        thread_local QByteArray buffer;
        const qsizetype want = qsizetype(qMin<qint64>(size, FirstRead));
        if (buffer.size() < want + 1)
            buffer.resize(qMax<qsizetype>(want + 1, FirstRead + 1));
        char *data = buffer.data();
        const qsizetype got = ReadAt(file.Fd, data, want, 0);
        if (got != want || IsOtherFormat(data, got))
            return TResult::Undecided;

        // The source the list request holds ends after line ListMaxLines.
        qsizetype held = got;
        bool cut = false;
        {
            int lines = 0;
            for (qsizetype pos = 0; pos < got;) {
                const void *lf = std::memchr(data + pos, '\n', size_t(got - pos));
                if (!lf)
                    break;
                pos = static_cast<const char *>(lf) - data + 1;
                if (++lines == TFileMailMsgRequest::ListMaxLines) {
                    held = pos;
                    cut = true;
                    break;
                }
            }
        }
        const bool whole = got == size;
        if (cut || whole) {
            // All the list request reads: the same line ends, and the property
            // list removed from a file it reads to the end.
            const bool toTheEnd = cut ? held == size : whole;
            held = TMailSource::NormaliseLineEnds(data, held);
            if (toTheEnd)
                held = TMailSource::AppleTrailerCut(data, held);
            const TScan scan = Read(data, held, true, row);
            if (scan == TScan::Attachment || scan == TScan::NoAttachment)
                return TResult::Read;
            if (scan == TScan::Unsure)
                return TResult::Undecided;
        } else {
            // The lines held whole: the answer may lie within them.
            const void *last = memrchr(data, '\n', size_t(got));
            if (last) {
                held = TMailSource::NormaliseLineEnds(data, static_cast<const char *>(last) - data + 1);
                const TScan scan = Read(data, held, false, row);
                if ((scan == TScan::Attachment || scan == TScan::NoAttachment)
                    && !MayEndInPropertyList(file.Fd, size))
                    return TResult::Read;
                if (scan == TScan::Unsure)
                    return TResult::Undecided;
            }
        }

        // Further than the first read: all the list request reads of the file.
        const auto source = TMailSource::ReadFile(fileName, TFileMailMsgRequest::ListMaxLines,
                                                  TFileMailMsgRequest::ListMaxBytes);
        if (IsOtherFormat(source->Data(), source->Size()))
            return TResult::Undecided;
        source->NormaliseLineEnds();
        if (source->Complete())
            source->RemoveAppleTrailer();
        return ReadSource(source->Bytes(), true, row);
    } catch (...) {
        return TResult::Undecided;
    }
}

} // namespace MailListHead
