// The address fields of a message source bounded before the MIME library
// parses them (MailAddress in MimeMessage.h): that parser descends once per
// group, and RFC 5322 groups never nest.
#include "mime/MimeMessage.h"

#include <QByteArray>
#include <cstring>

namespace {

// Replaces every ":" after the first MaxColons by a blank. Whatever a parser
// takes for quotes, comments or brackets, it cannot nest groups deeper than
// the text has colons.
void CapColons(QByteArray &text, qsizetype from, qsizetype to)
{
    int colons = 0;
    for (qsizetype i = from; i < to; ++i)
        if (text[i] == ':' && ++colons > MailAddress::MaxColons)
            text[i] = ' ';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The levels of groups an address field of a message source keeps.
constexpr int GroupLevelsKept = 8;

// The colons in text, counted up to most.
int CountColons(const char *text, qsizetype size, int most)
{
    int colons = 0;
    for (const char *p = text, *end = text + size; colons < most; ++p, ++colons) {
        p = static_cast<const char *>(std::memchr(p, ':', size_t(end - p)));
        if (!p)
            break;
    }
    return colons;
}

} // namespace

QByteArray MailAddress::BoundGroups(const QByteArray &text, int maxDepth)
{
    // A colon changes only when it opens a group deeper than maxDepth (one
    // more than maxDepth colons before it) or comes after MaxColons: a text
    // with no more colons than the lesser of those (most address lists have
    // none) stays as it is, shared.
    const int unchanged = qMax(0, qMin(maxDepth, MaxColons));
    if (CountColons(text.constData(), text.size(), unchanged + 1) <= unchanged)
        return text;
    QByteArray out = text;
    int depth = 0;   // groups open here
    int comment = 0; // nesting of comments
    bool quoted = false, angle = false, literal = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if ((quoted || comment > 0 || literal) && c == '\\') {
            ++i; // the escaped character is plain text
            continue;
        }
        if (quoted) {
            quoted = c != '"';
        } else if (comment > 0) {
            if (c == '(')
                ++comment;
            else if (c == ')')
                --comment;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (literal) {
            literal = c != ']';
        } else if (angle) {
            // A route inside angle brackets has a ":" of its own.
            angle = c != '>';
        } else if (c == '<') {
            angle = true;
        } else if (c == '[') {
            literal = true;
        } else if (c == ':') {
            // A group opened inside the deepest kept one: its name becomes
            // one more item of the list and its members stay in the outer group.
            if (depth < maxDepth)
                ++depth;
            else
                out[i] = ',';
        } else if (c == ';' && depth > 0) {
            --depth;
        }
    }
    CapColons(out, 0, out.size());
    return out;
}

bool MailAddress::BoundHeaderFieldsInPlace(char *in, qsizetype n)
{
    // The fields that the MIME library parses as address lists while it
    // reads a message header, at any level of the source. A field begins a
    // line (lines end at a CR or an LF) and goes on over the lines after it
    // that begin with a blank or a tab.
    static const char *const names[] = {"from", "sender", "reply-to", "to", "cc", "bcc"};
    auto isContinuation = [in](qsizetype p) { return in[p] == ' ' || in[p] == '\t'; };
    // Lines are looked for by the C library's searches, not byte by byte:
    // every line of a body that holds a colon is passed here.
    auto lineStart = [in](qsizetype p, qsizetype floor) {
        if (p <= floor)
            return p;
        const void *lf = memrchr(in + floor, '\n', size_t(p - floor));
        const qsizetype from = lf ? static_cast<const char *>(lf) - in + 1 : floor;
        const void *cr = memrchr(in + from, '\r', size_t(p - from));
        return cr ? static_cast<const char *>(cr) - in + 1 : from;
    };
    auto lineEnd = [in, n](qsizetype p) {
        const void *lf = std::memchr(in + p, '\n', size_t(n - p));
        const qsizetype to = lf ? static_cast<const char *>(lf) - in : n;
        const void *cr = std::memchr(in + p, '\r', size_t(to - p));
        return cr ? static_cast<const char *>(cr) - in : to;
    };
    // Past the end of the field that begins at p, and past its line end.
    auto fieldEnd = [&](qsizetype p) {
        for (;;) {
            p = lineEnd(p);
            while (p < n && IsLineEnd(in[p]))
                ++p;
            if (p >= n || !isContinuation(p))
                return p;
        }
    };
    // The colon after an address field's name at p, or -1.
    auto nameColon = [&](qsizetype p) -> qsizetype {
        for (const char *name : names) {
            const qsizetype len = qsizetype(qstrlen(name));
            if (n - p <= len || qstrnicmp(in + p, name, size_t(len)) != 0)
                continue;
            qsizetype k = p + len;
            while (k < n && (in[k] == ' ' || in[k] == '\t'))
                ++k;
            return k < n && in[k] == ':' ? k : -1;
        }
        return -1;
    };
    // Only a field with a colon in its value can change, and a field name is
    // followed by a colon on its own line: the walk goes from colon to colon,
    // so that bodies without one (base64 data) are passed in one library call.
    bool changed = false;
    qsizetype pos = 0; // a line start; everything before it is done
    while (pos < n) {
        const void *found = std::memchr(in + pos, ':', size_t(n - pos));
        if (!found)
            break;
        // The first line of the field that holds the colon.
        qsizetype head = lineStart(static_cast<const char *>(found) - in, pos);
        while (head > pos && isContinuation(head)) {
            qsizetype before = head;
            while (before > pos && IsLineEnd(in[before - 1]))
                --before;
            head = lineStart(before, pos);
        }
        const qsizetype colon = isContinuation(head) ? -1 : nameColon(head);
        const qsizetype end = fieldEnd(head);
        // A value with no more colons than the levels kept opens no group
        // beyond them and keeps every colon: it stays as written.
        if (colon >= 0 && CountColons(in + colon + 1, end - colon - 1, GroupLevelsKept + 1) > GroupLevelsKept) {
            // A few levels are kept here: a line of a body that only looks
            // like an address field stays as written unless it nests deeper.
            const QByteArray value = QByteArray::fromRawData(in + colon + 1, end - colon - 1);
            const QByteArray bounded = BoundGroups(value, GroupLevelsKept);
            if (bounded != value) {
                // Characters are replaced one for one.
                std::memcpy(in + colon + 1, bounded.constData(), size_t(bounded.size()));
                changed = true;
            }
        }
        pos = end;
    }
    return changed;
}

QByteArray MailAddress::BoundHeaderFields(const QByteArray &source)
{
    QByteArray out = source;
    if (!BoundHeaderFieldsInPlace(out.data(), out.size()))
        return source;
    return out;
}
