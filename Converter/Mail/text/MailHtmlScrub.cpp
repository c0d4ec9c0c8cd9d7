#include "text/MailHtmlScrub.h"
#include "xFileUtil.h"

#include <QRegularExpression>

namespace {

bool IsSpaceMailHtmlScrub(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Elements that go with everything up to their end tag.
bool DropsContent(const QString &name)
{
    return IsOneOf(name, {"script", "iframe"});
}

// Elements whose own tags go; what stands between them stays.
bool DropsTag(const QString &name)
{
    return IsOneOf(name, {"object", "embed", "applet", "param", "frame", "frameset", "noscript"});
}

// Elements whose content a browser reads as text up to their end tag; in
// foreign content (SVG, MathML) the same content is markup. Their content is
// scrubbed as markup too, so that it is inert read either way.
bool IsRawText(const QString &name)
{
    return IsOneOf(name, {"style", "title", "textarea", "xmp", "noembed", "noframes"});
}

// The value as a browser would act on it as an address: references decoded,
// blanks and control characters gone, named references that the decoder
// does not know (such as "&colon;") dropped, lower case.
QString AddressForm(const QString &value)
{
    static const QRegularExpression namedRef(QStringLiteral("&[a-z0-9]+;?"), QRegularExpression::CaseInsensitiveOption);
    QString s = HTMLDecode(value);
    s.remove(namedRef);
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() > 0x20)
            out += c.toLower();
    return out;
}

bool IsScriptAddress(const QString &value)
{
    const QString s = AddressForm(value);
    return s.startsWith(QLatin1String("javascript")) || s.startsWith(QLatin1String("vbscript"))
           || s.startsWith(QLatin1String("livescript")) || s.startsWith(QLatin1String("data:text/html"));
}

bool IsScriptStyle(const QString &value)
{
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    QString s = AddressForm(value);
    s.remove(comment);
    s.remove(u'\\');
    return s.contains(QLatin1String("expression(")) || s.contains(QLatin1String("javascript"))
           || s.contains(QLatin1String("vbscript")) || s.contains(QLatin1String("behavior:"))
           || s.contains(QLatin1String("-moz-binding"));
}

// Attributes whose value a reader fetches (a picture, a style sheet, a
// frame, an object's data, ...). A link's address is not fetched by showing
// the page; it is named apart.
bool IsFetchingAttribute(const QString &name)
{
    return IsOneOf(name, {"src", "href", "xlink:href", "background", "poster", "data", "lowsrc", "dynsrc",
                          "longdesc", "cite", "action", "formaction", "codebase", "classid", "archive", "usemap",
                          "profile", "manifest", "icon"});
}

// An address a reader would fetch from outside the page itself: anything
// but a data address or a jump inside the page ("#name"). Relative ones
// count too: the page may be read from another folder than its own, and
// "../" leads anywhere.
bool IsOutsideAddress(const QString &value)
{
    const QString s = AddressForm(value);
    return !s.isEmpty() && !s.startsWith(QLatin1String("data:")) && !s.startsWith(u'#');
}

// A style sheet that names nothing outside itself: no @import, no url()
// but data ones, no quoted address of another place (image-set()).
QString StyleWithoutReferences(const QString &css)
{
    static const QRegularExpression import(QStringLiteral("@import[^;]*;?"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression url(QStringLiteral("url\\s*\\(\\s*(?![\"']?\\s*data:)[^)]*\\)?"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral("([\"'])\\s*(?:https?:|ftp:|file:|//|\\\\)[^\"']*\\1"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = css;
    s.replace(import, QString());
    s.replace(url, QStringLiteral("none"));
    s.replace(quoted, QStringLiteral("\"\""));
    return s;
}

// A style attribute's value with the references of quotes read as quotes;
// every other reference stays as written.
QString StyleQuotes(const QString &value)
{
    static const QRegularExpression dq(QStringLiteral("&(?:quot|#0*34(?![0-9])|#x0*22(?![0-9a-f]));?"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sq(QStringLiteral("&(?:apos|#0*39(?![0-9])|#x0*27(?![0-9a-f]));?"), QRegularExpression::CaseInsensitiveOption);
    QString s = value;
    s.replace(dq, QStringLiteral("\""));
    s.replace(sq, QStringLiteral("'"));
    return s;
}

class TScrubber
{
public:
    // Offline: references that would fetch something from elsewhere go too.
    TScrubber(const QString &text, bool offline) : T(text), N(int(text.size())), FOffline(offline) {}

    QString Run(int depth)
    {
        Out.reserve(N);
        int i = 0;
        while (i < N) {
            const int lt = int(T.indexOf(u'<', i));
            if (lt < 0) {
                Out += QStringView(T).mid(i);
                break;
            }
            Out += QStringView(T).mid(i, lt - i);
            i = Markup(lt, depth);
        }
        return Out;
    }

private:
    // Handles the markup that starts at the "<" at p; returns the position
    // after it.
    int Markup(int p, int depth)
    {
        const QChar next = p + 1 < N ? T[p + 1] : QChar();
        if (T.mid(p, 4) == QLatin1String("<!--")) {
            // The comment's content is scrubbed as well: browsers differ on
            // where short or odd comments ("<!-->", "--!>") end.
            const int end = int(T.indexOf(QLatin1String("-->"), p + 4));
            const int stop = end < 0 ? N : end;
            Out += QLatin1String("<!--");
            Out += Nested(T.mid(p + 4, stop - p - 4), depth);
            Out += QLatin1String("-->");
            return end < 0 ? N : end + 3;
        }
        if (next == u'!' || next == u'?') {
            const int gt = int(T.indexOf(u'>', p));
            if (gt < 0)
                return N;
            Out += QStringView(T).mid(p, gt + 1 - p);
            return gt + 1;
        }
        const bool endTag = next == u'/';
        const int nameStart = p + (endTag ? 2 : 1);
        if (nameStart >= N || !T[nameStart].isLetter()) {
            if (endTag && nameStart < N && T[nameStart] == u'>')
                return nameStart + 1; // "</>": browsers drop it
            Out += u'<';
            return p + 1;
        }
        int q = nameStart;
        while (q < N && !IsSpaceMailHtmlScrub(T[q]) && T[q] != u'/' && T[q] != u'>')
            ++q;
        const QString rawName = T.mid(nameStart, q - nameStart);
        const QString name = rawName.toLower();

        // Attributes, as a browser splits them.
        struct TAttr
        {
            QString Name;
            QString Value;
            int Start, End;
        };
        std::vector<TAttr> attrs;
        bool selfClose = false;
        for (;;) {
            while (q < N && (IsSpaceMailHtmlScrub(T[q]) || T[q] == u'/')) {
                selfClose = T[q] == u'/';
                ++q;
            }
            if (q >= N)
                return N; // a tag cut off by the end of the text is no tag
            if (T[q] == u'>')
                break;
            selfClose = false;
            const int aStart = q;
            ++q; // a first "=" belongs to the name
            while (q < N && !IsSpaceMailHtmlScrub(T[q]) && T[q] != u'/' && T[q] != u'>' && T[q] != u'=')
                ++q;
            TAttr a{T.mid(aStart, q - aStart).toLower(), QString(), aStart, q};
            int r = q;
            while (r < N && IsSpaceMailHtmlScrub(T[r]))
                ++r;
            if (r < N && T[r] == u'=') {
                ++r;
                while (r < N && IsSpaceMailHtmlScrub(T[r]))
                    ++r;
                if (r >= N)
                    return N;
                if (T[r] == u'"' || T[r] == u'\'') {
                    const int close = int(T.indexOf(T[r], r + 1));
                    if (close < 0)
                        return N;
                    a.Value = T.mid(r + 1, close - r - 1);
                    q = close + 1;
                } else {
                    const int vStart = r;
                    while (r < N && !IsSpaceMailHtmlScrub(T[r]) && T[r] != u'>')
                        ++r;
                    a.Value = T.mid(vStart, r - vStart);
                    q = r;
                }
                a.End = q;
            }
            attrs.push_back(std::move(a));
        }
        const int after = q + 1; // past ">"

        if (endTag) {
            if (!DropsContent(name) && !DropsTag(name)) {
                Out += QLatin1String("</");
                Out += rawName;
                Out += u'>';
            }
            return after;
        }
        if (DropsContent(name))
            return SkipPast(name, after);
        if (DropsTag(name) || (FOffline && IsOneOf(name, {"link", "base"})))
            return after;
        if (name == QLatin1String("meta")) {
            for (const TAttr &a : attrs)
                if (a.Name == QLatin1String("http-equiv")
                    && !AddressForm(a.Value).startsWith(QLatin1String("content-type")))
                    return after;
        }

        Out += u'<';
        Out += rawName;
        const bool link = name == QLatin1String("a") || name == QLatin1String("area");
        for (const TAttr &a : attrs) {
            if (a.Name.startsWith(QLatin1String("on")) || IsScriptAddress(a.Value)
                || (a.Name == QLatin1String("style") && IsScriptStyle(a.Value)))
                continue;
            if (FOffline) {
                if (a.Name.endsWith(QLatin1String("srcset"))
                    || (IsFetchingAttribute(a.Name) && !(link && a.Name == QLatin1String("href"))
                        && IsOutsideAddress(a.Value)))
                    continue;
                if (a.Name == QLatin1String("style")) {
                    // Rewritten as written, references and all (the page's
                    // charset is not known here); a reference that still
                    // spells a fetch once decoded takes the whole style.
                    const QString css = StyleQuotes(a.Value);
                    const QString kept = StyleWithoutReferences(css);
                    const QString decoded = HTMLDecode(kept);
                    if (StyleWithoutReferences(decoded) != decoded)
                        continue;
                    if (kept != css) {
                        Out += QLatin1String(" style=\"");
                        Out += QString(kept).replace(u'"', QLatin1String("&quot;"));
                        Out += u'"';
                        continue;
                    }
                }
            }
            Out += u' ';
            Out += QStringView(T).mid(a.Start, a.End - a.Start);
        }
        if (selfClose)
            Out += u'/';
        Out += u'>';

        if (IsRawText(name)) {
            const int end = EndTagAt(name, after);
            const QString content = Nested(T.mid(after, (end < 0 ? N : end) - after), depth);
            Out += FOffline && name == QLatin1String("style") ? StyleWithoutReferences(content) : content;
            return end < 0 ? N : end;
        }
        return after;
    }

    // The position of the first end tag of name at or after from, -1 when
    // there is none.
    int EndTagAt(const QString &name, int from) const
    {
        const QString pattern = QLatin1String("</") + name;
        int p = from;
        for (;;) {
            p = int(T.indexOf(pattern, p, Qt::CaseInsensitive));
            if (p < 0)
                return -1;
            const int c = p + int(pattern.size());
            if (c >= N || IsSpaceMailHtmlScrub(T[c]) || T[c] == u'/' || T[c] == u'>')
                return p;
            p = c;
        }
    }

    // Past the end tag of name (everything to the end of the text when it
    // has none).
    int SkipPast(const QString &name, int from) const
    {
        const int end = EndTagAt(name, from);
        if (end < 0)
            return N;
        const int gt = int(T.indexOf(u'>', end));
        return gt < 0 ? N : gt + 1;
    }

    QString Nested(const QString &text, int depth) const
    {
        // Raw text inside raw text cannot nest: one level is all there is,
        // the bound only keeps a hostile text from recursing.
        if (depth >= 4) {
            QString s = text;
            return s.replace(u'<', QLatin1String("&lt;"));
        }
        return TScrubber(text, FOffline).Run(depth + 1);
    }

    const QString &T;
    const int N;
    const bool FOffline;
    QString Out;
};

} // namespace

QString ScrubActiveHtml(const QString &Html)
{
    return TScrubber(Html, false).Run(0);
}

QString ScrubRemoteHtml(const QString &Html)
{
    return TScrubber(Html, true).Run(0);
}
