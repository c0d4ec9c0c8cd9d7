/*
 * Builds the report column catalogue in one pass over the XML, then answers lookups by name or
 * position. The constructor looks up each name with Find before adding it, so repeated names end
 * up in one definition, and nothing here adds to the list afterwards. The enumerator walks the
 * same list by index.
 */
#include "ReportColumns.h"

bool TReportColumns::TColumnsEnumerator::MoveNext()
{
    // Stops the index at Count, so further calls after the end keep returning false. With two
    // entries FIndex goes from -1 to 0, 1 and 2, then stays at 2.
    if (FIndex >= FList->Count())
        return false;
    ++FIndex;
    return FIndex < FList->Count();
}

TReportColumnDefinition *TReportColumns::TColumnsEnumerator::GetCurrent() const
{
    return FIndex >= 0 && FIndex < FList->Count() ? FList->Definitions(FIndex) : nullptr;
}

TReportColumns::TReportColumns(const IXMLNodePtr &Root) : FColumns(true)
{
    if (!Root)
        return;
    for (int i = 0; i < Root->Count(); ++i) {
        const IXMLNodePtr columns = Root->GetNode(i);
        if (!columns->IsName(QStringLiteral("columns")))
            continue;
        for (int j = 0; j < columns->Count(); ++j) {
            const IXMLNodePtr column = columns->GetNode(j);
            if (!column->IsName(QStringLiteral("column")))
                continue;
            const QString name = column->GetValues(QStringLiteral("name"));
            // A name met again only records the element: the first one's
            // attributes make the definition.
            if (TReportColumnDefinition *known = Find(name)) {
                known->Nodes.push_back(column);
                continue;
            }
            auto def = std::make_unique<TReportColumnDefinition>();
            def->Nodes.push_back(column);
            def->Column.Name = name;
            def->Column.Caption = column->GetValues(QStringLiteral("caption"));
            if (def->Column.Caption.isEmpty())
                def->Column.Caption = name;
            def->Column.Width = column->GetValueInt(QStringLiteral("width"));
            // A width that reads as 0 becomes 64 pixels.
            if (def->Column.Width == 0)
                def->Column.Width = 64;
            def->FieldType = column->GetValues(QStringLiteral("type"));
            def->Format = column->GetValues(QStringLiteral("format"));
            def->CanSummary = column->GetValueBool(QStringLiteral("summary"));
            // The list takes ownership here, so pointers returned by Find stay valid while the
            // catalogue lives.
            FColumns.Add(name, def.release());
        }
    }
}

TReportColumns::~TReportColumns() = default;

TReportColumnDefinition *TReportColumns::Find(const QString &ColName) const
{
    return FColumns.Get(ColName);
}
