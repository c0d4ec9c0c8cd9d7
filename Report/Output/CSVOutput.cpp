#include "CSVOutput.h"
#include "ExcelOutput.h"
#include "MemData.h"
#include "ReportLayout.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

bool IsPictureColumn(const QString &Name)
{
    return Name.compare(QLatin1String("fileicon"), Qt::CaseInsensitive) == 0
           || Name.compare(QLatin1String("thumbnail"), Qt::CaseInsensitive) == 0;
}

bool IsPlainNumber(const QString &Text)
{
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

QString CSVField(const QString &Text)
{
    QString text = ReportSafeText(Text);
    if (!text.isEmpty()) {
        const QChar first = text.front();
        const bool formula = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
                             || first == u'\r';
        if (formula && !IsPlainNumber(text))
            text.prepend(u'\'');
    }
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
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
        columns << column.get();
        fields << Qr.FieldByName(column->Name);
    }

    const auto writeLine = [&Stream](const QStringList &cells) {
        WriteReportBytes(Stream, cells.join(u',').toUtf8() + "\r\n");
    };
    WriteReportBytes(Stream, QByteArrayLiteral("\xEF\xBB\xBF"));
    QStringList cells;
    for (const TReportColumn *column : columns)
        cells << CSVField(column->Caption.isEmpty() ? column->Name : column->Caption);
    writeLine(cells);
    for (Qr.First(); !Qr.Eof(); Qr.Next()) {
        CheckCancel();
        cells.clear();
        for (const TMemField *field : fields)
            cells << CSVField(CellText(*field));
        writeLine(cells);
    }
}
