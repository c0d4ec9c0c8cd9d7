/*
 * Turns a dataset's records into CSV text: the layout picks the columns, AppendCSVField escapes
 * each heading and cell into a shared line buffer, and a line writer sends finished lines to the
 * stream. Process and CSVField both go through AppendCSVField, so they escape alike and their
 * callers pass raw text.
 */
#include "CSVOutput.h"
#include "ExcelOutput.h"
#include "MemData.h"
#include "ReportLayout.h"

#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool IsPictureColumn(const QString &Name)
{
    return Name.compare(QLatin1String("fileicon"), Qt::CaseInsensitive) == 0
           || Name.compare(QLatin1String("thumbnail"), Qt::CaseInsensitive) == 0;
}

bool IsPlainNumber(const QString &Text)
{
    // Static, so the pattern is compiled once. One comma or point may stand between digits: "-1,5"
    // and "+7" match, "-.5", "1e5" and "1.234,5" do not.
    static const QRegularExpression number(QStringLiteral(R"(^[-+]?[0-9]+([.,][0-9]+)?$)"));
    return number.match(Text).hasMatch();
}

QString CellText(const TMemField &Field)
{
    // A date-time of 0 is "no date", not 30 December 1899.
    if (Field.DataType() == TFieldType::ftDateTime && !Field.IsNull() && Field.AsFloat() == 0)
        return QString();
    return Field.DisplayText();
}

} // namespace

namespace {

// Whether [begin, end) holds a character that makes a CSV field quoted:
// eight code units are looked at at once (a Body is thousands).
bool NeedsQuotes(const char16_t *begin, const char16_t *end)
{
    const auto special = [](char16_t c) { return c == u',' || c == u'"' || c == u'\n' || c == u'\r'; };
    const char16_t *p = begin;
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi16(','), quote = _mm_set1_epi16('"');
    const __m128i lf = _mm_set1_epi16('\n'), cr = _mm_set1_epi16('\r');
    // p stops at the first unit not yet looked at. Of 19 units the loop takes 16 and leaves 3 to
    // the find_if below, which scans the whole text where SSE2 is absent.
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, quote)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        if (_mm_movemask_epi8(hit) != 0)
            return true;
    }
#endif
    return std::find_if(p, end, special) != end;
}

// Appends Text to Line as one CSV field, in one pass over the text.
void AppendCSVField(QString &Line, const QString &Text)
{
    // Replaced first, so that the tests below see the characters that are really written.
    const QString text = ReportSafeText(Text);
    bool apostrophe = false;
    if (!text.isEmpty()) {
        const QChar first = text.front();
        const bool formula = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
                             || first == u'\r';
        // The pattern runs only after a formula-like first character: "-5" stays as it is, "-5+A1"
        // gets the apostrophe.
        apostrophe = formula && !IsPlainNumber(text);
    }
    const char16_t *begin = QStringView(text).utf16();
    const char16_t *end = begin + text.size();
    const bool quoted = NeedsQuotes(begin, end);
    if (quoted)
        Line += u'"';
    // Goes after the opening quote, as part of the value: =A,1 becomes "'=A,1". Before the quote
    // it would break the quoting.
    if (apostrophe)
        Line += u'\'';
    if (!quoted) {
        Line += text;
        return;
    }
    // Each quote doubled: the text up to and with it, then the quote again.
    for (const char16_t *from = begin; from != end;) {
        // For a"b the first round adds a" and one more quote, the second finds none and adds b.
        const qsizetype at = QStringView(from, end).indexOf(u'"');
        const char16_t *quote = at < 0 ? end : from + at;
        if (quote == end) {
            Line += QStringView(from, end);
            break;
        }
        Line += QStringView(from, quote + 1);
        Line += u'"';
        from = quote + 1;
    }
    Line += u'"';
}

} // namespace

QString CSVField(const QString &Text)
{
    QString field;
    AppendCSVField(field, Text);
    return field;
}

void TCSVOutput::Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style)
{
    Q_UNUSED(Style);
    const TReportLayout *layout = ReportLayoutOf(Report);
    if (!layout)
        throw Exception(QStringLiteral("The report has no layout"));
    QList<const TReportColumn *> columns;
    QList<const TMemField *> fields;
    for (const auto &column : *layout) {
        if (IsPictureColumn(column->Name))
            continue;
        // Both lists grow together, so the headings and the cells keep the same order and count.
        columns << column.get();
        fields << Qr.FieldByName(column->Name);
    }

    // One line's text is made in a buffer kept from line to line.
    TReportLineWriter out(Stream, QByteArrayLiteral("\xEF\xBB\xBF"));
    QString line;
    const auto endLine = [&] {
        out.AddLine(line);
        // Empties the line but keeps its memory, which clear() would give back.
        line.truncate(0);
    };
    for (const TReportColumn *column : columns) {
        if (column != columns.front())
            line += u',';
        // A column without a caption is headed by its name.
        AppendCSVField(line, column->Caption.isEmpty() ? column->Name : column->Caption);
    }
    endLine();
    // Moves Qr's own cursor and leaves it at the end; the field pointers fetched above serve every
    // record.
    for (Qr.First(); !Qr.Eof(); Qr.Next()) {
        CheckCancel();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                line += u',';
            AppendCSVField(line, CellText(*fields[i]));
        }
        endLine();
    }
    out.Flush();
}
