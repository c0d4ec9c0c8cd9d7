#include "mime/MimeMessageEnd.h"
#include "mime/MimeMessage.h"

#include <QByteArrayView>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

GMimeStream *ContentStream(GMimeObject *obj)
{
    GMimeDataWrapper *content = GMIME_IS_PART(obj) ? g_mime_part_get_content(GMIME_PART(obj)) : nullptr;
    return content ? g_mime_data_wrapper_get_stream(content) : nullptr;
}

// Whether the source holds, after a leaf's content that ends at end, the
// whole line that ended it: the line end before the boundary and the
// boundary line's own. A boundary line is short (a boundary has at most 70
// characters); blanks may follow it.
bool LineAfterEnds(qint64 end, qint64 size, const MimeMessageEnd::TReadAt &read)
{
    if (end < 0 || end >= size)
        return false;
    char buffer[1024];
    const qsizetype n = read(end, buffer, qsizetype(qMin<qint64>(sizeof buffer, size - end)));
    if (n <= 0)
        return false;
    int lineEnds = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (buffer[i] == '\n' && ++lineEnds == 2)
            return true;
    // A line longer than this is no boundary line: something follows it.
    return end + n < size;
}

// Whether an enclosed message's header block ended within the source: a
// blank line follows its last field. A source that ends in that header may
// have cut a field, or the name of the next one, short (a Content-Type cut
// before its boundary parameter reads as a multipart that never opened; a
// name cut before its colon is dropped as no field): the message read from
// it is not the one the whole file holds. The source's own last line end
// (added where a file has none) does not end the block.
bool InnerHeaderEnded(GMimeMessage *inner, qint64 size, const MimeMessageEnd::TReadAt &read)
{
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(inner));
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    if (count <= 0)
        return true;
    qint64 pos = g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, count - 1));
    if (pos < 0)
        return true;
    // States: inside a line; just past a line end; past a line end and a CR.
    enum { InLine, LineEnded, LineEndedCr } state = InLine;
    char buffer[4096];
    while (pos < size) {
        const qsizetype n = read(pos, buffer, qsizetype(qMin<qint64>(sizeof buffer, size - pos)));
        if (n <= 0)
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n' && state != InLine)
                return true;
            state = c == '\n' ? LineEnded : c == '\r' && state == LineEnded ? LineEndedCr : InLine;
        }
        pos += n;
    }
    return false;
}

bool EndsInsideAt(GMimeObject *obj, qint64 size, const MimeMessageEnd::TReadAt &read, int depth)
{
    if (!obj || depth > TMimeMessage::MaxDepth)
        return true;
    if (GMIME_IS_PART(obj)) {
        GMimeStream *s = ContentStream(obj);
        if (!s)
            return false;
        return !LineAfterEnds(s->bound_end < 0 ? size : qint64(s->bound_end), size, read);
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        GMimeObject *body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
        // An enclosed message without a body was cut before its body began.
        return !body || !InnerHeaderEnded(inner, size, read) || EndsInsideAt(body, size, read, depth + 1);
    }
    if (GMIME_IS_MULTIPART(obj)) {
        // The parser notes a multipart whose closing boundary it never
        // found: the source ended inside it, within its last part or
        // between its parts.
        return !GMIME_MULTIPART(obj)->write_end_boundary;
    }
    return false;
}

// Whether the encoded text of a part that runs to the end of its source
// stopped where no writer stops: inside a base64 group (its last line holds
// a number of alphabet characters that no group ends at, and no "=") or
// inside a quoted-printable escape ("=" with less than two characters
// after it, or a soft break that nothing follows). Every base64 line a
// writer writes holds whole groups, the last one too.
bool EncodingStopped(GMimeObject *obj, qint64 size, const MimeMessageEnd::TReadAt &read)
{
    GMimeStream *s = ContentStream(obj);
    if (!s)
        return false;
    const qint64 end = s->bound_end < 0 ? size : qMin<qint64>(s->bound_end, size);
    const qint64 from = qMax<qint64>(s->bound_start, end - 1024);
    if (end <= from)
        return false;
    char buffer[1024];
    qsizetype n = read(from, buffer, qsizetype(end - from));
    // The source ends its last line as every other (a line end is added
    // where the file had none): the last line is the one before it.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        --n;
    if (n <= 0)
        return false;
    qsizetype lineStart = n;
    while (lineStart > 0 && buffer[lineStart - 1] != '\n')
        --lineStart;
    const QByteArrayView line(buffer + lineStart, n - lineStart);
    switch (g_mime_part_get_content_encoding(GMIME_PART(obj))) {
    case GMIME_CONTENT_ENCODING_BASE64: {
        if (line.contains('='))
            return false;
        int alphabet = 0;
        for (const char c : line)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
                ++alphabet;
        return alphabet % 4 != 0;
    }
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        return line.endsWith('=') || (line.size() >= 2 && line[line.size() - 2] == '=');
    default:
        return false;
    }
}

} // namespace

namespace MimeMessageEnd {

bool EndsInside(_GMimeObject *obj, qint64 size, const TReadAt &read)
{
    return EndsInsideAt(obj, size, read, 0);
}

bool StructureEnded(_GMimeObject *body, qint64 size, const TReadAt &read, bool oneEnds)
{
    // An enclosed message (a mail that is one attached message, and the
    // messages it encloses in turn) ended when its header did and then its
    // own structure: the body of the innermost one decides as a message's
    // body does. Walked in a loop: the depth is the source's to choose.
    for (int depth = 0; body && GMIME_IS_MESSAGE_PART(body); ++depth) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(body));
        if (depth >= TMimeMessage::MaxDepth || !inner || !InnerHeaderEnded(inner, size, read))
            return false;
        body = g_mime_message_get_mime_part(inner);
        // An enclosed message without a body was cut before its body began.
        if (!body)
            return false;
    }
    if (!body)
        return oneEnds;
    if (GMIME_IS_MULTIPART(body))
        return !EndsInside(body, size, read);
    return oneEnds && !(GMIME_IS_PART(body) && EncodingStopped(body, size, read));
}

bool HeaderEnded(_GMimeObject *obj, qint64 size)
{
    if (!obj || !GMIME_IS_PART(obj))
        return true;
    GMimeStream *s = ContentStream(obj);
    return s && s->bound_start < size;
}

} // namespace MimeMessageEnd
