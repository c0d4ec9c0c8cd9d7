/*
 * Moves a page's body look to another element by scanning the HTML as text, with no parsed tree.
 * TakeBodyLook works in two passes over the caller's string: it first cuts the look out of the
 * first body tag, with BodyTagEnd and TakeTagLook, then renames the selectors inside each closed
 * style element. The helpers turn old attributes and style declarations into CSS text, which is
 * joined with ";" as the answer. Whatever is not taken is copied back as it stood, except a style
 * attribute that loses some declarations, which is written anew.
 */
#include "text/MailBodyLook.h"

#include "xXML.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A colour of an attribute as CSS: a name or a "#" number, nothing else.
QString LookColor(const QString &Value)
{
    // Other characters are dropped, not refused: "#FF 00 00" gives "#FF0000", and no ";" or ":"
    // can end the declaration the colour is put in. Over 32 characters the result is empty, which
    // TakeTagLook reads as no colour.
    QString c;
    for (const QChar ch : Value.trimmed())
        if (ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'#'))
            c += ch;
    return c.size() <= 32 ? c : QString();
}

// An address as a CSS string in single quotes.
QString LookCssQuoted(const QString &Address)
{
    QString out = QStringLiteral("'");
    for (const QChar ch : Address) {
        // A quote or backslash in the address would otherwise end or change the CSS string: it's
        // becomes 'it\'s'. Line breaks are left out, since a CSS string cannot hold a raw one.
        if (ch == u'\'' || ch == u'\\')
            out += u'\\';
        if (ch == u'\r' || ch == u'\n')
            continue;
        out += ch;
    }
    return out + u'\'';
}

// Every url() of a CSS value with its address in single quotes.
QString QuoteLookUrls(const QString &Value)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^)'\"\\s]*))\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = url.globalMatch(Value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString address;
        // Of the three forms (double-quoted, single-quoted, bare) one takes part in a match; the
        // others have start -1. An empty url() matches the bare form and becomes url('').
        for (int group = 1; group <= 3; ++group)
            if (m.capturedStart(group) >= 0)
                address = m.captured(group).trimmed();
        out += QStringView(Value).mid(from, m.capturedStart() - from);
        out += QStringLiteral("url(") + LookCssQuoted(address) + u')';
        from = m.capturedEnd();
    }
    out += QStringView(Value).mid(from);
    return out;
}

// The declarations of a style attribute, split at the ";" outside quotes
// and parentheses (a data address holds one).
QStringList SplitLookDeclarations(const QString &Style)
{
    QStringList out;
    QString current;
    QChar quote;
    int depth = 0;
    for (const QChar ch : Style) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u'(') {
            ++depth;
        } else if (ch == u')') {
            // Held at zero so that a stray ")" does not keep later ";" from splitting.
            depth = std::max(0, depth - 1);
        } else if (ch == u';' && depth == 0) {
            out << current;
            current.clear();
            continue;
        }
        current += ch;
    }
    // The last piece is added even when empty ("color:red;" gives two pieces); TakeTagLook skips
    // blank ones. An unclosed quote or parenthesis leaves the rest as one piece.
    out << current;
    return out;
}

// Expects a lower-case name. The prefix takes in background-image and the like, while "color" must
// match whole, so border-color stays on the tag.
bool IsLookProperty(const QString &Name)
{
    return Name.startsWith(QLatin1String("background")) || Name == QLatin1String("color");
}

// The end of a tag that starts at Start (its ">" outside quotes), or -1.
qsizetype BodyTagEnd(const QString &Html, qsizetype Start)
{
    QChar quote;
    for (qsizetype i = Start; i < Html.size(); ++i) {
        const QChar ch = Html[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u'>') {
            return i;
        }
    }
    // No end was found, as when a quote is left open; TakeBodyLook then leaves the tag alone.
    return -1;
}

// The body tag rewritten without its look; Look receives it.
QString TakeTagLook(const QString &Tag, QStringList &Look)
{
    static const QRegularExpression attribute(
        QStringLiteral("([^\\s=/>\"']+)(?:\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+))?"));
    QStringList fromAttributes, fromStyle;
    QString rest;
    qsizetype from = 0;
    // After "<body"; the attributes up to the closing ">".
    const qsizetype start = 5;
    for (auto it = attribute.globalMatch(Tag, start); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        QString value = m.captured(2);
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')))
            value = value.mid(1, value.size() - 2);
        value = DecodeXMLEntities(value);
        // Stays true for a look attribute whose value is unusable: it leaves the tag without
        // adding a declaration.
        bool taken = true;
        if (name == QLatin1String("bgcolor")) {
            if (const QString c = LookColor(value); !c.isEmpty())
                fromAttributes << QStringLiteral("background-color:") + c;
        } else if (name == QLatin1String("text")) {
            if (const QString c = LookColor(value); !c.isEmpty())
                fromAttributes << QStringLiteral("color:") + c;
        } else if (name == QLatin1String("background")) {
            if (!value.trimmed().isEmpty())
                fromAttributes << QStringLiteral("background-image:url(") + LookCssQuoted(value.trimmed()) + u')';
        } else if (name == QLatin1String("style")) {
            QStringList kept;
            for (const QString &declaration : SplitLookDeclarations(value)) {
                const qsizetype colon = declaration.indexOf(u':');
                const QString property = colon < 0 ? QString() : declaration.left(colon).trimmed().toLower();
                if (IsLookProperty(property))
                    fromStyle << property + u':' + QuoteLookUrls(declaration.mid(colon + 1).trimmed());
                else if (!declaration.trimmed().isEmpty())
                    kept << declaration.trimmed();
            }
            // With style="margin:0;color:red" the tag keeps style="margin:0" and the look gets
            // color:red; with nothing kept, the whole attribute goes.
            taken = kept.isEmpty();
            if (!taken) {
                // The rest of the style stays on the tag, quoted for it.
                rest += QStringView(Tag).mid(from, m.capturedStart() - from);
                rest += QStringLiteral("style=\"") + kept.join(u';').toHtmlEscaped() + u'"';
                from = m.capturedEnd();
                continue;
            }
        } else {
            // Nothing is copied here: as "from" does not move, the next copy carries this
            // attribute along.
            taken = false;
        }
        if (taken) {
            // The attribute goes with the blanks before it.
            qsizetype end = m.capturedStart();
            while (end > from && Tag[end - 1].isSpace())
                --end;
            rest += QStringView(Tag).mid(from, end - from);
            from = m.capturedEnd();
        }
    }
    rest += QStringView(Tag).mid(from);
    // A style attribute outweighs the old attributes.
    Look << fromAttributes << fromStyle;
    return rest;
}

// A style sheet whose rules for "body" apply to Container.
QString RenameBodySelectors(const QString &Css, const QString &Container)
{
    // The look-around spares .body, #body, tbody and body-text, while body.dark is renamed.
    static const QRegularExpression body(QStringLiteral("(?<![\\w.#:-])body(?![\\w-])"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype segment = 0; // where the current selector begins
    QChar quote;
    for (qsizetype i = 0; i < Css.size(); ++i) {
        const QChar ch = Css[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == u'/' && i + 1 < Css.size() && Css[i + 1] == u'*') {
            const qsizetype end = Css.indexOf(QLatin1String("*/"), i + 2);
            // Set to the comment's last character, as the loop steps on; an unclosed comment ends
            // the scan. Braces and semicolons inside comments thus bound no segment.
            i = end < 0 ? Css.size() - 1 : end + 1;
            continue;
        }
        if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u'{') {
            QString selector = Css.mid(segment, i - segment);
            out += selector.replace(body, Container);
            // The next segment starts at the brace itself, so a rule nested in an @media block
            // gets its selector renamed too. Text ending in ";" or "}" is copied unchanged: with
            // Container "#m", "body{color:red}" becomes "#m{color:red}".
            segment = i;
        } else if (ch == u'}' || ch == u';') {
            out += QStringView(Css).mid(segment, i + 1 - segment);
            segment = i + 1;
        }
    }
    out += QStringView(Css).mid(segment);
    return out;
}

} // namespace

QString TakeBodyLook(QString &Html, const QString &Container)
{
    QStringList look;
    static const QRegularExpression bodyTag(QStringLiteral("<body(?=[\\s>/])"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = bodyTag.match(Html);
    if (m.hasMatch()) {
        const qsizetype end = BodyTagEnd(Html, m.capturedStart());
        if (end > 0) {
            // Taken without its ">", which stays in Html behind the replacement.
            const QString tag = Html.mid(m.capturedStart(), end - m.capturedStart());
            Html.replace(m.capturedStart(), tag.size(), TakeTagLook(tag, look));
        }
    }
    static const QRegularExpression sheet(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // Built apart from Html, so that the match positions stay valid when Container and "body"
    // differ in length.
    QString out;
    qsizetype from = 0;
    for (auto it = sheet.globalMatch(Html); it.hasNext();) {
        const QRegularExpressionMatch s = it.next();
        out += QStringView(Html).mid(from, s.capturedStart(2) - from);
        out += RenameBodySelectors(s.captured(2), Container);
        from = s.capturedEnd(2);
    }
    if (from > 0) {
        out += QStringView(Html).mid(from);
        Html = out;
    }
    return look.join(u';');
}
