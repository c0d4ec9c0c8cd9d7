/*
 * Parses a name pattern once and expands it as often as needed. The constructor cuts the pattern
 * into literal pieces and macros through EndPiece, keeping them in order in FTemplate while FMacro
 * owns the macros. The owner then sets each macro's Value, with the Get overloads turning a
 * number, text or date into the form the macro asks for; they return the text and store nothing.
 * Value() joins the pieces and, for file names, replaces reserved characters before
 * ConfineRelativePath treats the segments.
 */
#include "TemplateEngine.h"

#include "Exceptions.h"
#include "xHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// The leading integer of a text as the classic conversion reads it, or the
// fallback when the text is not a whole number.
int StrToIntDef(const QString &s, int fallback)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Copy(s, index, count) with 1-based index, forgiving out-of-range values.
QString Copy(const QString &s, qsizetype index, qsizetype count)
{
    // An index below 1 is moved to 1 without shortening the count: Copy("abcdef", 0, 3) gives
    // "abc".
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

} // namespace

bool TMacro::IsName(const QString &AName) const
{
    // EndPiece keeps the typed case of a name that has no format, so case must be ignored here for
    // "[Mail]" to answer to "mail".
    return QString::compare(Name, AName, Qt::CaseInsensitive) == 0;
}

QString TMacro::Source() const
{
    QString s = u'[' + Name;
    if (!Format.isEmpty())
        s += u':' + Format;
    return s + u']';
}

QString TMacro::Get(int AValue) const
{
    // The width comes from a user's pattern: a name part is never longer.
    return IntToStrZero(AValue, std::clamp(StrToIntDef(Format, 0), 0, MaxMacroWidth));
}

QString TMacro::Get(const QString &AValue) const
{
    // The forms are tried in a fixed order, and the first that fits wins: a range, a count, "*c",
    // then one or two delimiters.
    if (Format.isEmpty())
        return AValue;
    const qsizetype dash = Format.indexOf(u'-');
    if (dash >= 0) {
        // "3-5" on "abcdefg" copies 3 characters from the third, "cde". A missing start means 1
        // and a missing end the text's length; a reversed range gives a count of zero or less and
        // so an empty text. The subtraction is widened because the bounds come from the pattern
        // and could overflow an int.
        const int from = StrToIntDef(Format.left(dash), 1);
        const int to = StrToIntDef(Format.mid(dash + 1), static_cast<int>(AValue.size()));
        return Copy(AValue, from, static_cast<qsizetype>(to) - from + 1);
    }
    const int n = StrToIntDef(Format, 0);
    if (n > 0)
        return AValue.left(n);
    // "*@" turns "joe@host" into "joe"; a text without the character stays whole.
    if (Format.size() >= 2 && Format[0] == u'*') {
        const qsizetype at = AValue.indexOf(Format[1]);
        return at < 0 ? AValue : AValue.left(at);
    }
    // Text between two delimiters: "()" on "Re (draft) x" gives "draft". A single character serves
    // as both ends. Without the opening one the result is empty; without the closing one it runs
    // to the end.
    if (Format.size() <= 2) {
        const QChar x = Format[0];
        const QChar y = Format.size() == 2 ? Format[1] : x;
        const qsizetype start = AValue.indexOf(x);
        if (start < 0)
            return QString();
        QString out;
        for (qsizetype i = start + 1; i < AValue.size() && AValue[i] != y; ++i)
            if (AValue[i] != x)
                out += AValue[i];
        return out;
    }
    return AValue;
}

QString TMacro::Get(TDateTime AValue) const
{
    if (!Format.isEmpty())
        return FormatDateTime(Format, AValue);
    // The whole part counts days: 0.75 truncates to 0 and takes the time pattern, 45000.75 the
    // short date.
    if (std::trunc(AValue) != 0)
        return FormatDateTime(FormatSettings().ShortDateFormat, AValue);
    return FormatDateTime(QStringLiteral("hhnnss"), AValue);
}

TTemplate::TTemplate(const QString &Template, TTemplateOptions Options, const QString &Delimiters)
    : FOptions(Options)
{
    if (Delimiters.size() != 3)
        throw Exception(QStringLiteral("Template delimiters must be three characters"));
    // EndPiece reads these members, so they must be set before the scan starts.
    FOpen = Delimiters[0];
    FClose = Delimiters[1];
    FormatDivider = Delimiters[2];
    QString piece;
    bool inside = false;
    for (QChar c : Template) {
        // An open character inside a macro and a close character outside one are plain text:
        // "[a[b]" is a single macro named "a[b".
        if (!inside && c == FOpen) {
            EndPiece(piece, false);
            inside = true;
        } else if (inside && c == FClose) {
            EndPiece(piece, true);
            inside = false;
        } else
            piece += c;
    }
    // A macro still open at the end counts as a macro, so "[mail" behaves like "[mail]".
    EndPiece(piece, inside);
}

TTemplate::~TTemplate() = default;

void TTemplate::EndPiece(QString &piece, bool inside)
{
    // "[]" therefore yields no macro and leaves nothing in the result.
    if (piece.isEmpty())
        return;
    if (!inside) {
        FTemplate.push_back({piece, nullptr});
    } else {
        auto macro = std::make_unique<TMacro>();
        // Only the first divider splits, so "[date:hh:nn]" keeps "hh:nn" as its format.
        const qsizetype div = piece.indexOf(FormatDivider);
        if (div >= 0) {
            macro->Name = piece.left(div).trimmed().toLower();
            macro->Format = piece.mid(div + 1).trimmed();
        } else
            macro->Name = piece.trimmed();
        // The piece borrows the pointer, which must be taken before the move empties the
        // unique_ptr. The macro itself stays put when FMacro grows.
        FTemplate.push_back({FOpen + macro->Name + FClose, macro.get()});
        FMacro.push_back(std::move(macro));
    }
    piece.clear();
}

TMacro *TTemplate::GetMacro(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FMacro[static_cast<std::size_t>(Index)].get();
}

void TTemplate::ClearValues()
{
    // Values survive an expansion; without this, a macro that the owner leaves unset would repeat
    // the previous text.
    for (auto &m : FMacro)
        m->Value.clear();
}

QString TTemplate::Value() const
{
    QString out;
    for (const TPiece &p : FTemplate)
        out += p.Macro ? p.Macro->Value : p.Text;
    if (!(FOptions & toFileName))
        return out;
    const bool folders = FOptions.testFlag(toAllowFolders);
    // With folders allowed "a/b:c" becomes "a/b_c", otherwise "a_b_c". Separators that came in
    // with a value are kept too.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if ((u == u'/' || u == u'\\') && folders)
            continue;
        if (u < 32 || u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>'
            || u == u'?' || u == u'\\' || u == u'|')
            c = u'_';
    }
    // A name pattern fills in values from outside (subjects, attachment
    // names): the result must name something inside the destination.
    return ConfineRelativePath(out);
}

QString ConfineRelativePath(const QString &Path)
{
    QString out;
    qsizetype i = 0;
    while (i < Path.size() && (Path[i] == u'/' || Path[i] == u'\\'))
        ++i;
    // Running up to and including the size handles the last segment, even an empty one. Only whole
    // segments are replaced and separators stay as written: "/../a\.\b" becomes "__/a\_\b", while
    // "..a" is unchanged.
    while (i <= Path.size()) {
        qsizetype j = i;
        while (j < Path.size() && Path[j] != u'/' && Path[j] != u'\\')
            ++j;
        const QString segment = Path.mid(i, j - i);
        if (segment == u"." || segment == u"..")
            out += QString(segment.size(), u'_');
        else
            out += segment;
        if (j < Path.size())
            out += Path[j];
        i = j + 1;
    }
    return out;
}
