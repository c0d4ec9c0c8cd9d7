/*
 * Turns a web page archive (MHT) into one UTF-8 HTML text that carries its pictures and style
 * sheets inline. TMHTHelper::Expand parses the message, sorts its leaf parts into pictures and
 * texts, and builds a table that maps each address a reference may use to its replacement.
 * FindMatches locates references by scanning the HTML or CSS, and ReplaceInStream rebuilds the
 * text around them. The order matters: the base addresses must be known before entries are added,
 * and pictures must be in the table before the style sheets are rewritten and added themselves.
 * Offsets are byte positions in the source throughout, so matching works on copies of equal
 * length.
 */
#include "MHTFile.h"

#include "text/BodyCharset.h"
#include "mime/MimeMessage.h"
#include "model/MimeTypes.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact and a text keeps its
// length.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only the source side is lowered, so the text in what must be given in lower case. A prefix that
// would run past end does not match, even if more bytes follow in the array.
bool StartsWithCI(const QByteArray &s, qint64 at, qint64 end, const char *what)
{
    for (qint64 i = 0; what[i]; ++i)
        if (at + i >= end || LowerAscii(s[at + i]) != what[i])
            return false;
    return true;
}

// Either slash matches the other; letters match without regard to case
// when asked.
QByteArray NormalizeForMatch(const QByteArray &s, bool ignoreCase)
{
    // Every change is one byte for one byte: an offset found in the normalised copy is used
    // unchanged on the source.
    QByteArray n = s;
    for (char &c : n) {
        if (c == '\\')
            c = '/';
        else if (ignoreCase)
            c = LowerAscii(c);
    }
    return n;
}

// A resource value of the source: an attribute value or a CSS address.
struct TRefRange
{
    // Start and End are byte offsets with End exclusive. They span the value without its quotes,
    // but with any blanks inside them.
    qint64 Start = 0;
    qint64 End = 0;
    // Stays -1 for an address that belongs to no tag, such as one in a style element or a separate
    // sheet; OutPos then answers -1 as well.
    qint64 TagStart = -1;
    qint64 TagEnd = -1;
    QByteArray TagName;
};

// url() and @import addresses of the CSS text in [Begin, End).
void ScanCSS(const QByteArray &s, qint64 begin, qint64 end, const TRefRange &tag, QList<TRefRange> &out)
{
    // Each hit copies the caller's tag data, so an address from a style attribute still knows its
    // element. Empty addresses are dropped here.
    auto add = [&](qint64 vs, qint64 ve) {
        if (ve > vs) {
            TRefRange r = tag;
            r.Start = vs;
            r.End = ve;
            out.append(r);
        }
    };
    qint64 i = begin;
    while (i < end) {
        const char c = s[i];
        if (c == '/' && i + 1 < end && s[i + 1] == '*') {
            // An unclosed comment, or one closing only after the range, swallows the rest of the
            // range.
            const qint64 j = s.indexOf("*/", i + 2);
            i = (j < 0 || j >= end) ? end : j + 2;
        } else if ((c == 'u' || c == 'U') && StartsWithCI(s, i, end, "url(")) {
            qint64 j = i + 4;
            while (j < end && IsSpace(s[j]))
                ++j;
            char quote = 0;
            if (j < end && (s[j] == '"' || s[j] == '\''))
                quote = s[j++];
            const qint64 vs = j;
            // A quoted address runs to its own quote and may hold blanks or brackets; an unquoted
            // one stops at a blank or ")".
            while (j < end && (quote ? s[j] != quote : (s[j] != ')' && !IsSpace(s[j]))))
                ++j;
            add(vs, j);
            i = j + 1;
        } else if (c == '@' && StartsWithCI(s, i, end, "@import")) {
            qint64 j = i + 7;
            while (j < end && IsSpace(s[j]))
                ++j;
            if (j < end && (s[j] == '"' || s[j] == '\'')) {
                const char quote = s[j++];
                const qint64 vs = j;
                while (j < end && s[j] != quote)
                    ++j;
                add(vs, j);
                ++j;
            }
            i = j; // an url() form is taken by the branch above
        } else if (c == '"' || c == '\'') {
            // Ordinary strings are stepped over whole, so "url(" inside one is not taken for an
            // address. A backslash skips the next byte too, which keeps an escaped quote from
            // ending the string.
            qint64 j = i + 1;
            while (j < end && s[j] != c)
                j += (s[j] == '\\') ? 2 : 1;
            i = j + 1;
        } else {
            ++i;
        }
    }
}

bool IsResourceAttribute(const QByteArray &name)
{
    static const std::set<QByteArray> names{"src",   "href",   "background", "data",
                                            "poster", "lowsrc", "dynsrc",     "xlink:href"};
    return names.count(name) > 0;
}

// The resource values of an HTML text in document order: values of
// resource attributes, the url()s of style attributes and style elements.
// Comments, scripts and the page's text are passed over.
QList<TRefRange> ScanHTML(const QByteArray &s)
{
    QList<TRefRange> out;
    const qint64 n = s.size();
    qint64 i = 0;
    while (i < n) {
        i = s.indexOf('<', i);
        if (i < 0)
            break;
        if (StartsWithCI(s, i, n, "<!--")) {
            const qint64 j = s.indexOf("-->", i + 4);
            i = j < 0 ? n : j + 3;
            continue;
        }
        qint64 j = i + 1;
        const bool closing = j < n && s[j] == '/';
        if (closing)
            ++j;
        // A "<" not followed by a letter, or by "/" and a letter, opens no tag here: in "a < b"
        // only that one byte is passed.
        if (j >= n || !((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) {
            ++i;
            continue;
        }
        const qint64 nameStart = j;
        while (j < n && !IsSpace(s[j]) && s[j] != '>' && s[j] != '/')
            ++j;
        TRefRange tag;
        tag.TagStart = i;
        tag.TagName = s.mid(nameStart, j - nameStart).toLower();
        struct TAttr
        {
            QByteArray Name;
            qint64 Start, End;
        };
        QList<TAttr> attrs;
        // Attributes are collected first and judged afterwards, because every range copies the
        // tag's end, which is known only after this loop.
        while (j < n && s[j] != '>') {
            if (IsSpace(s[j]) || s[j] == '/') {
                ++j;
                continue;
            }
            const qint64 as = j;
            while (j < n && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/')
                ++j;
            const QByteArray attrName = s.mid(as, j - as).toLower();
            qint64 k = j;
            while (k < n && IsSpace(s[k]))
                ++k;
            if (k < n && s[k] == '=') {
                j = k + 1;
                while (j < n && IsSpace(s[j]))
                    ++j;
                qint64 vs = j, ve = j;
                if (j < n && (s[j] == '"' || s[j] == '\'')) {
                    const char quote = s[j];
                    vs = ++j;
                    while (j < n && s[j] != quote)
                        ++j;
                    ve = j;
                    if (j < n)
                        ++j;
                } else {
                    // A "/" belongs to an unquoted value: href=a/b.css gives "a/b.css". Only a
                    // blank or ">" ends it.
                    while (j < n && !IsSpace(s[j]) && s[j] != '>')
                        ++j;
                    ve = j;
                }
                attrs.append({attrName, vs, ve});
            }
            if (j == as)
                ++j;
        }
        tag.TagEnd = j < n ? j + 1 : n;
        for (const TAttr &a : std::as_const(attrs)) {
            if (IsResourceAttribute(a.Name) && a.End > a.Start) {
                TRefRange r = tag;
                r.Start = a.Start;
                r.End = a.End;
                out.append(r);
            } else if (a.Name == "style") {
                ScanCSS(s, a.Start, a.End, tag, out);
            }
        }
        i = tag.TagEnd;
        // The content of these elements is not markup, so tags written in a script or a textarea
        // yield no values. Without a closing tag the content runs to the end of the text.
        if (!closing && (tag.TagName == "style" || tag.TagName == "script" || tag.TagName == "textarea")) {
            qint64 close = i;
            const QByteArray closeTag = "</" + tag.TagName;
            while (close < n && !StartsWithCI(s, close, n, closeTag.constData())) {
                close = s.indexOf('<', close + 1);
                if (close < 0)
                    close = n;
            }
            // The addresses get an empty tag, so no replacement made inside a style element can
            // reach back and cut away its opening tag.
            if (tag.TagName == "style")
                ScanCSS(s, i, close, TRefRange{}, out);
            // Resumes on the closing tag itself, which the next turn reads like any other tag.
            i = close;
        }
    }
    return out;
}

// The find entries by their normalised text (the first of equal ones).
class TFindTable
{
public:
    // Entries are stored under their index in the find list, the same index that selects the kind
    // and the replacement. Empty entries are left out, as they would match everywhere.
    TFindTable(const QList<QByteArray> &find, bool ignoreCase)
    {
        // Descending order makes the first hit in LongestAt the longest one, and the front element
        // the maximum length.
        std::set<int, std::greater<int>> lengths;
        for (int i = 0; i < find.size(); ++i) {
            if (find[i].isEmpty())
                continue;
            const QByteArray key = NormalizeForMatch(find[i], ignoreCase);
            if (!FMap.contains(key)) {
                FMap.insert(key, i);
                lengths.insert(int(key.size()));
            }
        }
        FLengths.assign(lengths.begin(), lengths.end());
    }
    bool IsEmpty() const { return FMap.isEmpty(); }
    int MaxLength() const { return FLengths.empty() ? 0 : FLengths.front(); }
    int Lookup(const QByteArray &norm, qint64 at, qint64 len) const
    {
        // The key is a view into the text without a copy, valid because it lives only for this
        // lookup. The caller must keep at + len within norm.
        return FMap.value(QByteArray::fromRawData(norm.constData() + at, len), -1);
    }
    // The longest entry at At (ending by End), -1 when none.
    int LongestAt(const QByteArray &norm, qint64 at, qint64 end, qint64 &len) const
    {
        for (int l : FLengths)
            if (at + l <= end) {
                const int index = Lookup(norm, at, l);
                if (index >= 0) {
                    len = l;
                    return index;
                }
            }
        return -1;
    }

private:
    QHash<QByteArray, int> FMap;
    std::vector<int> FLengths;
};

// Start and Length cover the text that matched, while Range covers the whole value around it,
// which may be longer.
struct TMatch
{
    qint64 Start = 0;
    qint64 Length = 0;
    int Index = 0;
    TRefRange Range;
};

// Longer values are no addresses a page part could have.
constexpr qint64 kMaxValueLength = 64 * 1024;

// One match in a resource value: the entry that begins the value or follows
// a "/" in it, and ends the value or stops before "?" or "#"; the leftmost,
// then the longest. Values that are data addresses already are passed over.
bool MatchInValue(const QByteArray &norm, const TRefRange &r, const TFindTable &table, TMatch &m)
{
    // Blanks are trimmed for the comparison only; r keeps its full extent, so a replacement of the
    // whole value removes them too.
    qint64 vs = r.Start, ve = r.End;
    while (vs < ve && IsSpace(norm[vs]))
        ++vs;
    while (ve > vs && IsSpace(norm[ve - 1]))
        --ve;
    if (ve <= vs || StartsWithCI(norm, vs, ve, "data:") || ve - vs > kMaxValueLength)
        return false;
    // The value's end, and where its query or fragment begins.
    QList<qint64> ends{ve};
    for (char mark : {'?', '#'}) {
        const qint64 k = norm.indexOf(mark, vs);
        if (k >= 0 && k < ve)
            ends.append(k);
    }
    const qint64 maxLength = table.MaxLength();
    // For "img/pic.gif?x=1" and the entry "pic.gif", the start at "img" finds nothing. The start
    // after "/" fails up to the value's end, "pic.gif?x=1", then matches up to the "?".
    for (qint64 start = vs; start < ve; ++start) {
        if (start != vs && norm[start - 1] != '/')
            continue;
        for (qint64 end : std::as_const(ends)) {
            // Skips ends before the start and stretches longer than any entry, which spares
            // hashing long values.
            if (end <= start || end - start > maxLength)
                continue;
            const int index = table.Lookup(norm, start, end - start);
            if (index >= 0) {
                m = TMatch{start, end - start, index, r};
                return true;
            }
        }
    }
    return false;
}

// A regular expression takes precedence over the find list and the scope, and its matches all
// carry index 0. In every mode matches come out in ascending order of position, which
// ReplaceInStream relies on. Within HTML or CSS each value gives at most one match.
QList<TMatch> FindMatches(const QByteArray &source, const QList<QByteArray> &find, const TReplaceParams &params)
{
    QList<TMatch> matches;
    if (!params.RegExp.isEmpty()) {
        const QRegularExpression re(params.RegExp, params.IgnoreCase ? QRegularExpression::CaseInsensitiveOption
                                                                     : QRegularExpression::NoPatternOption);
        // Bytes as Latin-1 characters: positions stay byte positions.
        const QString subject = QString::fromLatin1(source);
        auto it = re.globalMatch(subject);
        while (it.hasNext()) {
            const auto match = it.next();
            // An empty match covers no text to replace.
            if (match.capturedLength() == 0)
                continue;
            TRefRange r;
            r.Start = match.capturedStart();
            r.End = match.capturedEnd();
            matches.append(TMatch{r.Start, r.End - r.Start, 0, r});
        }
        return matches;
    }
    const TFindTable table(find, params.IgnoreCase);
    if (table.IsEmpty())
        return matches;
    const QByteArray norm = NormalizeForMatch(source, params.IgnoreCase);
    if (params.Scope == TReplaceScope::Anywhere) {
        const qint64 n = norm.size();
        for (qint64 at = 0; at < n;) {
            qint64 len = 0;
            const int index = table.LongestAt(norm, at, n, len);
            if (index < 0) {
                ++at;
                continue;
            }
            TRefRange r;
            r.Start = at;
            r.End = at + len;
            matches.append(TMatch{at, len, index, r});
            at += len;
        }
        return matches;
    }
    QList<TRefRange> ranges;
    if (params.Scope == TReplaceScope::HTML)
        ranges = ScanHTML(source);
    else
        ScanCSS(source, 0, source.size(), TRefRange{}, ranges);
    for (const TRefRange &r : std::as_const(ranges)) {
        TMatch m;
        if (MatchInValue(norm, r, table, m))
            matches.append(m);
    }
    return matches;
}

bool StartsWithDataAddress(const QByteArray &s, const char *prefix)
{
    return StartsWithCI(s, 0, s.size(), prefix);
}

QString ContentLocationOf(const TMimeBody &part)
{
    return part.FieldValue(QStringLiteral("Content-Location")).trimmed();
}

// Gives the id in the form a page refers to it: "<img1@x>" becomes "cid:img1@x". Without an id the
// result is empty, and AddReplacement ignores an empty key.
QString ContentIdOf(const TMimeBody &part)
{
    QString id = part.ContentID.trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2).trimmed();
    return id.isEmpty() ? QString() : QStringLiteral("cid:") + id;
}

QString DecodePartText(const TMimeBody &part, const QByteArray &bytes)
{
    return MailCharset::DecodeBody(bytes, part.CharSet,
                                   part.ContentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0
                                       ? MailCharset::TBodyKind::Html
                                       : MailCharset::TBodyKind::Text);
}

// The leaf parts in document order, within the tree's depth and count bounds.
QList<std::shared_ptr<TMimeBody>> LeafParts(const std::shared_ptr<TMimeBody> &root)
{
    QList<std::shared_ptr<TMimeBody>> leaves;
    std::vector<std::pair<std::shared_ptr<TMimeBody>, int>> stack{{root, 0}};
    int visited = 0;
    // An explicit stack takes the place of recursion, so deep nesting cannot exhaust the call
    // stack. Containers count toward MaxParts too, and what lies below MaxDepth is left out.
    while (!stack.empty() && visited < TMimeMessage::MaxParts) {
        auto [part, depth] = stack.back();
        stack.pop_back();
        if (!part)
            continue;
        ++visited;
        if (part->Kind == TMimeBodyKind::Container) {
            // Children are pushed last to first, so that they are popped in document order.
            if (depth < TMimeMessage::MaxDepth)
                for (auto it = part->Parts.rbegin(); it != part->Parts.rend(); ++it)
                    stack.push_back({*it, depth + 1});
        } else {
            leaves.append(part);
        }
    }
    return leaves;
}

} // namespace

// Translates a source position into one in the output. The source from CopiedFrom to ByteStart has
// just been copied to the output's end, so distances from the end agree: with ByteStart 50 and an
// output of 100 bytes, Pos 40 lies at 90. This holds only until the output or ByteStart is
// changed, and text already replaced gives -1.
qint64 TReplaceInfo::OutPos(qint64 Pos) const
{
    if (!OutStream || Pos < CopiedFrom || Pos > ByteStart)
        return -1;
    return OutStream->size() - (ByteStart - Pos);
}

// Builds the result in a separate buffer: source text up to a match, its replacement, then on from
// where the replaced part ends. With a ReplaceProc the callback decides that resume point and may
// cut the output back; without one, a data address replaces the whole value in HTML and CSS.
void ReplaceInStream(const QByteArray &Source, QByteArray &Dest, const QList<QByteArray> &Find,
                     const TReplaceParams &Params, const QList<QByteArray> &Kinds,
                     const QList<QByteArray> &Replacements)
{
    const QList<TMatch> matches = FindMatches(Source, Find, Params);
    QByteArray out;
    out.reserve(Source.size());
    qint64 copied = 0;
    for (const TMatch &m : matches) {
        if (m.Start < copied)
            continue; // swallowed by an earlier replacement
        out.append(Source.constData() + copied, m.Start - copied);
        TReplaceInfo info(&Source, &out, Kinds.value(m.Index), m.Start, m.Length);
        info.ValueStart = m.Range.Start;
        info.ValueEnd = m.Range.End;
        info.TagStart = m.Range.TagStart;
        info.TagEnd = m.Range.TagEnd;
        info.TagName = m.Range.TagName;
        info.CopiedFrom = copied;
        QByteArray replacement = Replacements.value(m.Index);
        qint64 resume = m.Start + m.Length;
        if (Params.ReplaceProc) {
            Params.ReplaceProc(info, replacement);
            // The callback must move ByteStart past what it replaced. If it stays put, the matched
            // text is copied again after the replacement, which is how a reference is left as it
            // was.
            resume = info.ByteStart;
        } else if (Params.Scope != TReplaceScope::Anywhere && StartsWithDataAddress(replacement, "data:")) {
            // A data address stands for the whole value, whatever path led to it.
            const qint64 valueOut = info.OutPos(m.Range.Start);
            if (valueOut >= 0) {
                out.truncate(valueOut);
                resume = m.Range.End;
            }
        }
        // An unquoted value such as src=pic.gif gets quotes added around the data address; one
        // already opened by a quote does not.
        if (StartsWithDataAddress(replacement, "data:image") && (out.isEmpty() || (out.back() != '"' && out.back() != '\'')))
            replacement = '"' + replacement + '"';
        out.append(replacement);
        // The copy position can neither fall back before the match nor pass the source's end,
        // whatever the callback set.
        copied = std::clamp<qint64>(resume, m.Start, Source.size());
    }
    out.append(Source.constData() + copied, Source.size() - copied);
    Dest = out;
}

TMHTHelper::TMHTHelper(QIODevice *MHT, QStringList *TempFiles, bool EnlargeImages)
    : FMHT(MHT), FTempFiles(TempFiles), FEnlargeImages(EnlargeImages)
{
}

TMHTHelper::~TMHTHelper() = default;

// Files a part under pictures or texts, or leaves it out. A picture is known by its declared type
// or by its bytes, so one labelled with a general type is still found.
void TMHTHelper::MHTPartAdded(const std::shared_ptr<TMimeBody> &Part)
{
    const QByteArray data = Part->DecodedData();
    // The limit counts decoded bytes of all held parts together. A part that does not fit is
    // passed over, but a smaller one after it may still be taken.
    if (FHeldBytes + data.size() > MaxPartBytes)
        return; // stays a reference
    QByteArray probe = data;
    QBuffer buffer(&probe);
    buffer.open(QIODevice::ReadOnly);
    const int kind = DetectImageType(buffer);
    QString type = Part->ContentType;
    const bool imageType = type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
    const QString location = ContentLocationOf(*Part);
    if (imageType || kind != 0) {
        const QString id = ContentIdOf(*Part);
        // With neither a location nor an id there is no address by which the page could name the
        // picture.
        if (location.isEmpty() && id.isEmpty())
            return;
        if (!imageType)
            type = ImageTypeMime(kind);
        FImage.append(TBody{Part, location, id, type, data});
        FHeldBytes += data.size();
    } else if ((Part->Kind == TMimeBodyKind::Text || type.startsWith(QLatin1String("text/"), Qt::CaseInsensitive))
               && !location.isEmpty() && type.compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0) {
        FText.append(TBody{Part, location, QString(), type, data});
        FHeldBytes += data.size();
    }
}

void TMHTHelper::AddReplacement(const QString &Key, const QByteArray &Replacement, const QByteArray &Kind)
{
    if (Key.isEmpty())
        return;
    auto add = [&](const QString &find) {
        FFind.append(find.toUtf8());
        FReplace.append(Replacement);
        FKind.append(Kind);
    };
    add(Key);
    if (FFolderBase.isEmpty() || !Key.startsWith(FFolderBase, Qt::CaseInsensitive))
        return;
    const QString rest = Key.mid(FFolderBase.size());
    // Five characters or fewer, as in "/a.js", are too short to serve as entries; such a part is
    // found by its full address only.
    if (rest.size() <= 5)
        return;
    add(rest);
    add(rest.mid(1));
    // FHostBase is a beginning of FFolderBase, so the key is known to start with it too. When both
    // are equal these forms would repeat the two above.
    if (!FHostBase.isEmpty() && FHostBase.compare(FFolderBase, Qt::CaseInsensitive) != 0) {
        const QString fromHost = Key.mid(FHostBase.size());
        add(fromHost);
        add(fromHost.mid(1));
    }
}

void TMHTHelper::PictureToPNG(TBody &Body)
{
    QImage image;
    if (!image.loadFromData(Body.Stream) || image.width() <= 0 || image.height() <= 0)
        return; // not readable: bytes and type stay
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is written to a buffer of its own, so a failure leaves the body untouched. Bytes
    // and type change together, since the data address is labelled with that type.
    if (!image.save(&buffer, "PNG"))
        return;
    Body.Stream = png;
    Body.ContentType = QStringLiteral("image/png");
    ++Counter;
}

void TMHTHelper::StyleOrPictureReplace(TReplaceInfo &Info, QByteArray &NewPattern)
{
    QByteArray &out = *Info.OutStream;
    if (Info.Context.compare("text/css", Qt::CaseInsensitive) == 0) {
        // A link element naming the style sheet becomes a style element
        // holding it; a sheet named anywhere else stays a reference.
        const qint64 tagOut = Info.OutPos(Info.TagStart);
        if (Info.TagName == "link" && Info.TagStart >= 0 && tagOut >= 0) {
            out.truncate(tagOut);
            out.append("<style type=\"text/css\">\r\n");
            out.append(NewPattern);
            out.append("</style>");
            // Resuming behind the tag drops the rest of the link element; further matches inside
            // it are then skipped as already replaced.
            Info.ByteStart = Info.TagEnd;
        }
        // For a link the sheet is in the output already, so nothing more may be appended.
        // Elsewhere the empty text and the unmoved ByteStart leave the reference as it stands.
        NewPattern.clear();
        return;
    }
    if (Info.Context.compare("image", Qt::CaseInsensitive) == 0) {
        // The whole value gives way, not just the match: in "img/pic.gif?x=1" matched at
        // "pic.gif", both the folder and the query would spoil a data address.
        const qint64 valueOut = Info.OutPos(Info.ValueStart);
        if (valueOut >= 0) {
            out.truncate(valueOut);
            Info.ByteStart = Info.ValueEnd;
            return;
        }
    }
    Info.ByteStart += Info.ByteLength;
}

// Starts from cleared lists, so a second call does not inherit entries. The output stays empty
// when the message has no page, and EMHTError is raised for a source that is too large or a style
// sheet that is empty.
void TMHTHelper::Expand(QByteArray &OutStream)
{
    OutStream.clear();
    FImage.clear();
    FText.clear();
    FFind.clear();
    FReplace.clear();
    FKind.clear();
    FHeldBytes = 0;

    // Read in steps: a device of unknown size never makes one huge buffer.
    QByteArray source;
    // The loop goes on while the size equals the limit, so a source of exactly that size is told
    // apart from a longer one. At most one step is read beyond it.
    while (FMHT && source.size() <= MaxSourceSize) {
        const QByteArray chunk = FMHT->read(1024 * 1024);
        if (chunk.isEmpty())
            break;
        source += chunk;
    }
    if (source.size() > MaxSourceSize)
        throw EMHTError(QStringLiteral("The MHT page is larger than %1 MB").arg(MaxSourceSize / (1024 * 1024)));
    TMimeMessage message;
    message.SetSource(source);
    const QList<std::shared_ptr<TMimeBody>> leaves = LeafParts(message.Root());
    for (const auto &part : leaves)
        MHTPartAdded(part);

    const std::shared_ptr<TMimeBody> html = message.HtmlBody();
    const std::shared_ptr<TMimeBody> text = html ? nullptr : message.TextBody();
    const std::shared_ptr<TMimeBody> page = html ? html : text;

    // The bases a page may write its references against.
    QString location = leaves.isEmpty() ? QString() : ContentLocationOf(*leaves.front());
    // The first leaf's location is preferred as the base; the page's own counts only when that one
    // is missing.
    if (location.isEmpty() && page)
        location = ContentLocationOf(*page);
    const qsizetype slash = std::max(location.lastIndexOf(QLatin1Char('/')), location.lastIndexOf(QLatin1Char('\\')));
    FFolderBase = slash >= 0 ? location.left(slash) : QString();
    FHostBase.clear();
    const qsizetype scheme = FFolderBase.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        const qsizetype hostEnd = FFolderBase.indexOf(QLatin1Char('/'), scheme + 3);
        FHostBase = hostEnd < 0 ? FFolderBase : FFolderBase.left(hostEnd);
        if (FHostBase.size() <= scheme + 3)
            FHostBase.clear(); // no host
    }

    for (TBody &body : FImage) {
        // GIF pictures are always re-encoded, other types only when FEnlargeImages is set.
        if (FEnlargeImages || body.ContentType.compare(QLatin1String("image/gif"), Qt::CaseInsensitive) == 0)
            PictureToPNG(body);
        const QByteArray data = "data:" + body.ContentType.toLatin1() + ";base64," + body.Stream.toBase64();
        // Location and id both lead to the same data, since a page may refer to a picture either
        // way.
        AddReplacement(body.ContentLocation, data, "image");
        AddReplacement(body.ContentID, data, "image");
    }

    // Style sheets get their pictures inline too.
    auto isStyleSheet = [](const TBody &body) { return body.ContentType.contains(QLatin1String("css"), Qt::CaseInsensitive); };
    // At this point the table holds pictures only, so a sheet is never placed into another sheet.
    // No callback is set, so ReplaceInStream itself swaps whole values for data addresses.
    if (!FFind.isEmpty()) {
        TReplaceParams params;
        params.Scope = TReplaceScope::CSS;
        for (TBody &body : FText)
            if (isStyleSheet(body)) {
                QByteArray replaced;
                ReplaceInStream(body.Stream, replaced, FFind, params, FKind, FReplace);
                body.Stream = replaced;
            }
    }
    for (const TBody &body : std::as_const(FText)) {
        if (!isStyleSheet(body))
            continue;
        if (body.Stream.isEmpty())
            throw EMHTError(QStringLiteral("Invalid stream size for ") + body.ContentLocation);
        // The sheet was rewritten in its own charset; it is decoded here and stored as UTF-8, the
        // encoding of the page it will be placed in. Its content type becomes the kind the
        // callback checks.
        AddReplacement(body.ContentLocation, DecodePartText(*body.Body, body.Stream).toUtf8(), body.ContentType.toLatin1());
    }

    if (!page)
        return;
    const QByteArray bytes = page->DecodedData();
    QString pageText = DecodePartText(*page, bytes);
    // A leading byte order mark would otherwise end up as a character at the start of the output.
    if (pageText.startsWith(QChar(0xFEFF)))
        pageText.remove(0, 1);
    const QByteArray utf8 = pageText.toUtf8();
    // A plain text page is passed on as it is, because it has no markup to hold references.
    if (!html || FFind.isEmpty()) {
        OutStream = utf8;
        return;
    }
    TReplaceParams params;
    params.Scope = TReplaceScope::HTML;
    params.ReplaceProc = [this](TReplaceInfo &Info, QByteArray &NewPattern) { StyleOrPictureReplace(Info, NewPattern); };
    ReplaceInStream(utf8, OutStream, FFind, params, FKind, FReplace);
}

void ExpandMHTStream(QIODevice &Source, QByteArray &Out, bool Enlarge)
{
    TMHTHelper helper(&Source, nullptr, Enlarge);
    helper.Expand(Out);
}

void ExpandMHTStream(const QByteArray &Source, QByteArray &Out, bool Enlarge)
{
    // QBuffer needs an array it may change, which the constant Source is not. The copy shares its
    // data until one side is written to.
    QByteArray copy = Source;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    ExpandMHTStream(buffer, Out, Enlarge);
}
