#pragma once
// The date format of report columns: the column's "dateformat" setting, or
// the short date followed by the long time ("c").
#include "DataFormat.h"

class TDateTimeDataFormat : public TDataFormat
{
public:
    explicit TDateTimeDataFormat(const TReportColumn *ACol);
    // Empty for no value; a value before 1 January 1900 is a time without a
    // date and shows as "hh:nn:ss".
    void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) override;
    const QString &Format() const { return FFormat; }

private:
    QString FFormat;
};
