#pragma once
// The catalogue of the columns a report can show: one entry per column of the
// report data, read from a catalogue XML ("columns" elements holding
// "column" elements). The project data builds one catalogue per report mode
// and keeps it for the run; a report layout can only take its columns from
// here.
#include "xHash.h"
#include "xXMLIntf.h"

#include <QString>
#include <memory>
#include <vector>

// Per-column settings of a report layout ("height", "dateformat", ...). The
// report layout module defines the class; a catalogue entry never has any.
class TReportColumnSettings;

// One column: the field of the report data it shows, its width in pixels
// and its heading.
struct TReportColumn
{
    std::shared_ptr<TReportColumnSettings> FSettings; // none: no settings
    QString Name;
    int Width = 0;
    QString Caption;
};

// One catalogue entry.
struct TReportColumnDefinition
{
    TReportColumn Column;
    QString FieldType; // "varchar", "uvarchar", "int", "boolean", "float", "datetime", "memo", "image"
    QString Format;    // "dateformat", "filesize" or empty
    bool CanSummary = false;
    std::vector<IXMLNodePtr> Nodes; // every element that named this column, in document order
};

class TReportColumns
{
public:
    // Walks the definitions in catalogue order; starts before the first.
    class TColumnsEnumerator
    {
    public:
        explicit TColumnsEnumerator(const TReportColumns *List) : FList(List) {}
        bool MoveNext();
        TReportColumnDefinition *GetCurrent() const;

    private:
        const TReportColumns *FList;
        int FIndex = -1;
    };

    // Reads the catalogue below Root (none gives an empty catalogue). The
    // nodes are kept, not owned: the tree must outlive the catalogue.
    explicit TReportColumns(const IXMLNodePtr &Root);
    ~TReportColumns();
    TReportColumns(const TReportColumns &) = delete;
    TReportColumns &operator=(const TReportColumns &) = delete;

    // The definition of a column (letter case ignored), none when unknown.
    TReportColumnDefinition *Find(const QString &ColName) const;
    TColumnsEnumerator GetEnumerator() const { return TColumnsEnumerator(this); }
    int Count() const { return FColumns.Count(); }
    TReportColumnDefinition *Definitions(int Index) const { return FColumns.GetObject(Index); }

private:
    TStringObjectHash<TReportColumnDefinition> FColumns; // owns the definitions
};
