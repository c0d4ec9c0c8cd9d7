/*
 * Turns a column's date field into text: the constructor settles the format once, and FieldGetText
 * applies it to the field's current value.
 */
#include "dfDate.h"
#include "ReportLayout.h"
#include "xDateFormat.h"

#include <QDateTime>

namespace {
// 1 January 1900 in days since 30 December 1899.
constexpr TDateTime FirstOf1900 = 2;
} // namespace

TDateTimeDataFormat::TDateTimeDataFormat(const TReportColumn *ACol) : TDataFormat(ACol)
{
    if (ACol && ACol->FSettings)
        FFormat = ACol->FSettings->GetStr(QStringLiteral("dateformat"));
    if (FFormat.isEmpty())
        FFormat = QStringLiteral("c");
}

void TDateTimeDataFormat::FieldGetText(const TMemField &Sender, QString &Text, bool)
{
    const QVariant v = Sender.Value();
    if (v.isNull() || !v.isValid()) {
        Text.clear();
        return;
    }
    // A QDateTime is converted to a day count; other types are read as one already.
    const TDateTime value = v.metaType().id() == QMetaType::QDateTime ? DateTimeFromQDateTime(v.toDateTime())
                                                                      : v.toDouble();
    // For example, 0.75 is below 2 and shows as 18:00:00, whatever FFormat holds.
    Text = FormatDateTime(value < FirstOf1900 ? QStringLiteral("hh:nn:ss") : FFormat, value);
}
