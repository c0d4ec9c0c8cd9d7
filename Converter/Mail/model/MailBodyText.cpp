/*
 * Turns a mail's HTML into the plain text a reader would see, and picks the text or message that
 * stands for a mail when it is shown. HtmlBodyText goes through the page once from left to right:
 * characters and decoded references go to an output object, comments and hidden elements are
 * jumped over, and the remaining tags become line breaks, tabs or nothing. The output object only
 * notes breaks and collapsible blanks and writes them when the next character comes, so those
 * pending at the page's start or end never reach the result.
 */
#include "model/MailBodyText.h"
#include "model/MailMsgIntf.h"
#include "model/MeetingIntf.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace {

// Narrower than QChar::isSpace on purpose: that one also accepts U+00A0, and a no-break space
// typed straight into the page would then shrink away with the ordinary blanks.
bool IsHtmlSpaceMailBodyText(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// Letters of other scripts must not count here, since this test decides whether a "<" starts a tag
// or is plain text.
bool IsAsciiLetterMailBodyText(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The named character references a mail's HTML uses: the markup characters,
// Latin-1 (160 to 255, in code order) and the punctuation of word
// processors.
const QHash<QString, char32_t> &NamedReferencesMailBodyText()
{
    // Built once, at the first call, and only read afterwards. Keys keep their case because it
    // carries meaning: "Dagger" and "dagger" are different characters.
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> map;
        static const char *const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        // The position in the list is the code, so a name added, dropped or moved shifts all that
        // follow: "copy" is at index 9 and gives 169, "eacute" at 73 gives 233.
        for (size_t i = 0; i < std::size(latin1); ++i)
            map.insert(QLatin1String(latin1[i]), char32_t(160 + i));
        static const std::pair<const char *, char32_t> others[] = {
            {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
            {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},
            {"lrm", 0x200E},    {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},
            {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},
            {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030},
            {"prime", 0x2032},  {"Prime", 0x2033},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
            {"trade", 0x2122},  {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},
            {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"larr", 0x2190},
            {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},   {"harr", 0x2194},   {"minus", 0x2212},
            {"le", 0x2264},     {"ge", 0x2265},     {"ne", 0x2260},     {"infin", 0x221E},  {"check", 0x2713},
        };
        for (const auto &[name, code] : others)
            map.insert(QLatin1String(name), code);
        return map;
    }();
    return names;
}

// Elements whose content a reader never sees.
bool HidesContentMailBodyText(QStringView name)
{
    // Names are compared as they stand, so the caller must pass them in lower case; the same holds
    // for the block elements below.
    static const std::array<QLatin1String, 6> hidden{QLatin1String("script"), QLatin1String("style"),
                                                     QLatin1String("title"),  QLatin1String("template"),
                                                     QLatin1String("head"),   QLatin1String("noembed")};
    return std::any_of(hidden.begin(), hidden.end(), [name](QLatin1String h) { return name == h; });
}

// Elements that begin and end a line of their own.
bool IsBlockMailBodyText(QStringView name)
{
    static const std::array<QLatin1String, 33> blocks{
        QLatin1String("p"),          QLatin1String("div"),      QLatin1String("tr"),      QLatin1String("li"),
        QLatin1String("ul"),         QLatin1String("ol"),       QLatin1String("dl"),      QLatin1String("dt"),
        QLatin1String("dd"),         QLatin1String("table"),    QLatin1String("tbody"),   QLatin1String("thead"),
        QLatin1String("tfoot"),      QLatin1String("caption"),  QLatin1String("blockquote"), QLatin1String("pre"),
        QLatin1String("hr"),         QLatin1String("h1"),       QLatin1String("h2"),      QLatin1String("h3"),
        QLatin1String("h4"),         QLatin1String("h5"),       QLatin1String("h6"),      QLatin1String("address"),
        QLatin1String("center"),     QLatin1String("section"),  QLatin1String("article"), QLatin1String("header"),
        QLatin1String("footer"),     QLatin1String("nav"),      QLatin1String("aside"),   QLatin1String("figure"),
        QLatin1String("body")};
    return std::any_of(blocks.begin(), blocks.end(), [name](QLatin1String b) { return name == b; });
}

// The text as a reader sees it, made one character at a time: runs of white
// space shrink to one blank (except in preformatted text), blanks at the
// ends of lines go, line breaks wait until text follows them.
class TTextOutMailBodyText
{
public:
    explicit TTextOutMailBodyText(qsizetype Reserve) { FText.reserve(Reserve); }

    void Char(QChar c)
    {
        // Only noted here: whether the run becomes a blank, or gives way to a break or tab, is
        // known when the next visible character arrives.
        if (FPre == 0 && IsHtmlSpaceMailBodyText(c)) {
            FSpace = true;
            return;
        }
        if (FPre > 0 && (c == u'\r' || c == u'\n')) {
            // A CR LF pair is one break.
            if (!(c == u'\n' && FLastCR))
                ++FBreaks;
            FLastCR = c == u'\r';
            return;
        }
        FLastCR = false;
        Flush();
        FText += c;
    }
    void Text(const QString &s)
    {
        for (const QChar c : s)
            Char(c);
    }
    // A character that keeps its place even among blanks (a no-break space).
    void Keep(QChar c)
    {
        // Skips the white space test of Char, so "a&nbsp;&nbsp;b" keeps two blanks where two typed
        // blanks would shrink to one.
        Flush();
        FText += c;
    }
    // The end of a line: at least one break before what follows.
    void Block() { FBreaks = std::max(FBreaks, 1); }
    // A line break element: one break more.
    void LineBreak() { ++FBreaks; }
    // Cells of a table row are kept apart by a tab.
    void Cell() { FTab = true; }
    // Counts nesting, so the end of an inner preformatted element does not end the outer one. A
    // stray end tag stays at 0 instead of going negative, which would make the next opening tag
    // ineffective.
    void Pre(bool Open) { FPre = std::max(0, FPre + (Open ? 1 : -1)); }

    // Moves the text out, so call it once, at the end; breaks and blanks still pending are dropped
    // with the object.
    QString Take() { return std::move(FText); }

private:
    // Writes what is pending before a visible character, the strongest first: breaks win over a
    // tab, and a tab over a blank. So the first cell of a row gets no tab after the row's break,
    // while the second gives "a\tb".
    void Flush()
    {
        // Nothing has been written yet, so leading breaks, blanks and tabs are forgotten rather
        // than put before the first character.
        if (FText.isEmpty()) {
            FBreaks = 0;
            FSpace = FTab = false;
            return;
        }
        if (FBreaks > 0) {
            // Blanks already written, from preformatted text or no-break references, would
            // otherwise be left at the end of the line.
            while (FText.endsWith(u' ') || FText.endsWith(u'\t'))
                FText.chop(1);
            // At most one empty line in a row.
            for (int i = 0; i < std::min(FBreaks, 2); ++i)
                FText += QLatin1String("\r\n");
        } else if (FTab) {
            FText += u'\t';
        } else if (FSpace && !FText.endsWith(u'\n') && !FText.endsWith(u' ')) {
            FText += u' ';
        }
        FBreaks = 0;
        FSpace = FTab = false;
    }

    QString FText;
    // Breaks owed before the next character. For "a</p><br><p>b" the count goes 1, 2 and stays 2,
    // so one empty line parts a and b; "a</p><p>b" stays at 1.
    int FBreaks = 0;
    bool FSpace = false;
    bool FTab = false;
    bool FLastCR = false;
    int FPre = 0;
};

// The end of the tag that starts at From (its "<"): the index of its ">",
// or the end of the text. A quoted attribute value may hold ">".
qsizetype TagEndMailBodyText(const QString &Html, qsizetype From)
{
    const qsizetype n = Html.size();
    qsizetype i = From + 1;
    while (i < n) {
        const QChar c = Html.at(i);
        if (c == u'>')
            return i;
        // A quote opens a value only after "=", so a lone apostrophe elsewhere in the tag does no
        // harm. In <a title="x>y"> the scan jumps from the opening quote past the closing one and
        // answers the last ">".
        if (c == u'=') {
            ++i;
            while (i < n && IsHtmlSpaceMailBodyText(Html.at(i)))
                ++i;
            if (i < n && (Html.at(i) == u'"' || Html.at(i) == u'\'')) {
                const qsizetype close = Html.indexOf(Html.at(i), i + 1);
                if (close < 0)
                    return n;
                i = close + 1;
            }
            continue;
        }
        ++i;
    }
    return n;
}

// The character reference at From (its "&"): the characters it stands for
// and its length; none (0) when it is no reference.
qsizetype ReferenceMailBodyText(const QString &Html, qsizetype From, QString &Out)
{
    const qsizetype n = Html.size();
    qsizetype i = From + 1;
    if (i < n && Html.at(i) == u'#') {
        ++i;
        const bool hex = i < n && (Html.at(i) == u'x' || Html.at(i) == u'X');
        if (hex)
            ++i;
        char32_t code = 0;
        const qsizetype digits = i;
        // Eight digits at most keep the code within 32 bits: FFFFFFFF in hexadecimal just fits,
        // and the range check below then turns it into a replacement character.
        while (i < n && i - digits < 8) {
            const QChar c = Html.at(i);
            int d = -1;
            if (c >= u'0' && c <= u'9')
                d = c.unicode() - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                d = c.unicode() - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                d = c.unicode() - u'A' + 10;
            if (d < 0)
                break;
            code = code * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        // "&#" or "&#x" with no digit after it is no reference; the caller then writes the "&" as
        // text.
        if (i == digits)
            return 0;
        if (i < n && Html.at(i) == u';')
            ++i;
        // Nothing a reader could see stands for a replacement character.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        // A code above FFFF becomes two QChars, which is why the result is a string and not one
        // character.
        Out = QString::fromUcs4(&code, 1);
        return i - From;
    }
    // Reads at most eight characters, enough for the longest name in the table, so a bare "&"
    // before a long word costs little.
    while (i < n && i - From <= 8 && (IsAsciiLetterMailBodyText(Html.at(i)) || (i > From + 1 && Html.at(i).isDigit())))
        ++i;
    const QString name = Html.mid(From + 1, i - From - 1);
    const auto found = NamedReferencesMailBodyText().constFind(name);
    if (found == NamedReferencesMailBodyText().constEnd())
        return 0;
    const bool semicolon = i < n && Html.at(i) == u';';
    // Without its ";" only the oldest names count, as browsers read them.
    if (!semicolon && *found > 255)
        return 0;
    const char32_t code = *found;
    Out = QString::fromUcs4(&code, 1);
    // The length counts the "&" and the ";" if there is one: 5 for "&amp;".
    return i - From + (semicolon ? 1 : 0);
}

} // namespace

QString HtmlBodyText(const QString &Html)
{
    TTextOutMailBodyText out(Html.size() / 2);
    const qsizetype n = Html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Html.at(i);
        if (c == u'&') {
            QString chars;
            if (const qsizetype length = ReferenceMailBodyText(Html, i, chars)) {
                // The reference becomes an ordinary blank that does not collapse; passed through
                // Text, a plain blank would be merged with its neighbours.
                if (chars == QChar(0xA0))
                    out.Keep(u' ');
                else
                    out.Text(chars);
                i += length;
                continue;
            }
            out.Char(c);
            ++i;
            continue;
        }
        if (c != u'<') {
            out.Char(c);
            ++i;
            continue;
        }
        // Comments (the conditional ones of word processors too) and
        // declarations.
        if (QStringView(Html).mid(i, 4) == QLatin1String("<!--")) {
            // The search starts after the opening mark; a comment that is never closed hides the
            // rest of the page.
            const qsizetype end = Html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (Html.at(i + 1) == u'!' || Html.at(i + 1) == u'?')) {
            const qsizetype end = Html.indexOf(u'>', i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && Html.at(i + 1) == u'/';
        const qsizetype nameAt = i + (closing ? 2 : 1);
        if (nameAt >= n || !IsAsciiLetterMailBodyText(Html.at(nameAt))) {
            // A "<" that starts no tag is text.
            out.Char(c);
            ++i;
            continue;
        }
        qsizetype nameEnd = nameAt;
        // The colon belongs to the name, so a prefixed tag such as "o:p" stays one unknown name
        // and is not cut short to something in the lists.
        while (nameEnd < n && (Html.at(nameEnd).isLetterOrNumber() || Html.at(nameEnd) == u':' || Html.at(nameEnd) == u'-'))
            ++nameEnd;
        const QString name = Html.mid(nameAt, nameEnd - nameAt).toLower();
        // TagEndMailBodyText skips the character it is given, so passing the name's last one
        // starts the scan right after the name.
        const qsizetype end = TagEndMailBodyText(Html, nameEnd - 1);
        i = end < n ? end + 1 : n;
        if (!closing && HidesContentMailBodyText(name)) {
            // Everything up to the element's end tag is hidden.
            const qsizetype close = Html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            if (close < 0) {
                // A head that is never closed ends where the body begins.
                const qsizetype body = name == u"head" ? Html.indexOf(QLatin1String("<body"), i, Qt::CaseInsensitive) : -1;
                // Stops at the "<" of the body tag, not after it, so the next round reads that tag
                // like any other.
                i = body < 0 ? n : body;
                continue;
            }
            const qsizetype closeEnd = TagEndMailBodyText(Html, close);
            i = closeEnd < n ? closeEnd + 1 : n;
            continue;
        }
        // Tags not named here leave no trace: "<b>a</b>b" gives "ab", with no blank put between.
        if (name == u"br") {
            out.LineBreak();
        } else if (name == u"td" || name == u"th") {
            if (!closing)
                out.Cell();
        } else if (IsBlockMailBodyText(name)) {
            // Both the start and the end tag ask for a break, and since Block raises the count to
            // 1 at least instead of adding, the pair side by side still gives one.
            out.Block();
            if (name == u"pre")
                out.Pre(!closing);
        }
    }
    return out.Take();
}

QString MailBodyText(IMailMessage &Msg)
{
    // The HTML body is asked for only when the plain one is empty.
    const QString text = Msg.Body(mbtText);
    return text.isEmpty() ? MailBodyText(text, Msg.Body(mbtHTML)) : text;
}

QString MailBodyText(const QString &Text, const QString &Html)
{
    if (!Text.isEmpty() || Html.isEmpty())
        return Text;
    return HtmlBodyText(Html);
}

std::shared_ptr<IMailMessage> MailShownMessage(const std::shared_ptr<IMailMessage> &Msg)
{
    if (!Msg || !Supports<IFakeMailMessage>(Msg))
        return Msg;
    // The inner message takes the place of the outer one only when it is the sole attachment and
    // is a meeting; in other cases, a null Msg included, the caller gets back what it passed.
    const auto attaches = Msg->Attaches();
    const auto event = attaches && attaches->Count() == 1 && attaches->GetAttach(0)
                           ? attaches->GetAttach(0)->AsMailMessage()
                           : nullptr;
    return event && Supports<IMeeting>(event) ? event : Msg;
}
