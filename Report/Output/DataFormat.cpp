/*
 * Keeps a table from format names to factory functions and uses it to make the format object of a
 * report column, whose format name comes from the current project's catalogue. RegisterDataFormats
 * fills the one shared manager and has to run before GetFormat can find a format.
 */
#include "DataFormat.h"
#include "dfDate.h"
#include "dfFileSize.h"
#include "dmProject.h"

void TDataFormatManager::RegisterFormat(const QString &Format, TDataFormatClass DataClass)
{
    // Lower-case keys match the lower-case lookup in GetFormat; a name registered again replaces
    // its earlier factory.
    FFormats.insert(Format.toLower(), std::move(DataClass));
}

std::unique_ptr<TDataFormat> TDataFormatManager::GetFormat(const TReportColumn *ACol) const
{
    if (!ACol || !CurrentProjectData)
        return nullptr;
    const TReportColumns *catalogue = CurrentProjectData->GetReportColumns();
    const TReportColumnDefinition *def = catalogue ? catalogue->Find(ACol->Name) : nullptr;
    if (!def)
        return nullptr;
    const auto it = FFormats.constFind(def->Format.toLower());
    // An empty std::function counts as not registered, since calling it would throw.
    if (it == FFormats.constEnd() || !*it)
        return nullptr;
    return (*it)(ACol);
}

TDataFormatManager &DataFormatManager()
{
    static TDataFormatManager manager;
    return manager;
}

void RegisterDataFormats()
{
    DataFormatManager().RegisterFormat(QStringLiteral("dateformat"), [](const TReportColumn *ACol) {
        return std::unique_ptr<TDataFormat>(std::make_unique<TDateTimeDataFormat>(ACol));
    });
    DataFormatManager().RegisterFormat(QStringLiteral("filesize"), [](const TReportColumn *ACol) {
        return std::unique_ptr<TDataFormat>(std::make_unique<TFileSizeDataFormat>(ACol));
    });
}
