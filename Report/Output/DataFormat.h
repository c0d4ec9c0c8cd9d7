#pragma once
// Display formats of report columns: a column whose catalogue entry names a
// format ("dateformat", "filesize") can get a format object that makes the
// text of its field (hooked in as the field's OnGetText). The formats are
// registered by name at start-up.
#include "MemData.h"
#include "ReportColumns.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class TDataFormat
{
public:
    // ACol: the layout column served, not owned; it must outlive the format.
    explicit TDataFormat(const TReportColumn *ACol) : FCol(ACol) {}
    virtual ~TDataFormat() = default;
    // The signature of a field's OnGetText.
    virtual void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) = 0;
    const TReportColumn *Col() const { return FCol; }

private:
    const TReportColumn *FCol;
};

using TDataFormatClass = std::function<std::unique_ptr<TDataFormat>(const TReportColumn *ACol)>;

class TDataFormatManager
{
public:
    // Names compare without regard to letter case.
    void RegisterFormat(const QString &Format, TDataFormatClass DataClass);
    // A new format object for the format the catalogue names for the
    // column; none when there is no catalogue entry or the format is not
    // registered.
    std::unique_ptr<TDataFormat> GetFormat(const TReportColumn *ACol) const;

private:
    QHash<QString, TDataFormatClass> FFormats;
};

TDataFormatManager &DataFormatManager();
// Registers "dateformat" and "filesize".
void RegisterDataFormats();
