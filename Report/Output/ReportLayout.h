#pragma once
// The layout of a report: the catalogue columns chosen for it in their
// order, each with its caption, width and optional settings, the sort
// order, the view flags, the number of text columns per PDF page and the
// report paper. The layout saves its columns into, and loads them from, an
// XML element "layout"; its other values are saved properties.
#include "ReportColumns.h"
#include "ReportPaper.h"
#include "ReportProp.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

// The settings of one layout column by name (letter case ignored): "height"
// (an integer: the picture height of an image column, in pixels) and
// "dateformat" (a date format text) are the ones the writers read.
class TReportColumnSettings
{
public:
    void Clear() { FValues.clear(); }
    int Count() const { return int(FValues.size()); }
    // A null variant when there is none.
    QVariant GetValue(const QString &Name) const;
    QString GetStr(const QString &Name) const;
    void SetValue(const QString &Name, const QVariant &Value);

    // One "options" child per value with "name", "type" (the variant type
    // code: 3 integer, 5 floating point, 8 text, 11 Boolean, 20 64-bit
    // integer) and "value"; earlier "options" children are removed first.
    void SaveToNode(TxmlNode *Root) const;
    // Replaces the values with the "options" children of Root. A child whose
    // type is unknown or whose value does not read as that type is skipped.
    void LoadFromNode(const TxmlNode *Root);

private:
    QList<std::pair<QString, QVariant>> FValues; // in the order first set
};

class TReportLayout : public TCustomReportLayout
{
    Q_OBJECT
    Q_PROPERTY(int PageColumns READ PageColumns WRITE SetPageColumns)
    Q_PROPERTY(TReportViewProperties ViewProperties READ ViewProperties WRITE SetViewProperties)
    Q_PROPERTY(ReportPaper::TPaperProperties *Paper READ Paper)

public:
    enum TReportSortDirection { rsdAsc, rsdDesc };
    Q_ENUM(TReportSortDirection)
    struct TReportOrderBy
    {
        QString FieldName;
        TReportSortDirection Direction = rsdAsc;
    };

    TReportLayout();
    ~TReportLayout() override;

    int PageColumns() const { return FPageColumns; }
    void SetPageColumns(int Value) { FPageColumns = Value; }
    TReportViewProperties ViewProperties() const override { return FViewProperties; }
    void SetViewProperties(TReportViewProperties Value) override { FViewProperties = Value; }
    ReportPaper::TPaperProperties *Paper() const { return FPaper.get(); }
    void SetPaperFitAndAutosize() override;

    int Count() const override { return int(FColumns.size()); }
    // Raises the list index error outside 0 .. Count - 1.
    TReportColumn *GetColumn(int Index) const;
    // The first column of that name (letter case ignored), or none.
    TReportColumn *Find(const QString &ColName) const;
    // Appends the catalogue column of that name with its width and caption
    // (a name already in the layout is added again); none when the current
    // project's catalogue has no such column.
    TReportColumn *Add(const QString &ColName) override;
    void Clear() override { FColumns.clear(); }
    void Delete(const QString &ColName);
    // Moves the first column of that name one place up or down; raises the
    // list index error for the first column up or the last one down.
    void Move(const QString &ColName, bool bUp);

    // 1080 divided by the tallest row: 24, or a picture column's "height"
    // setting + 8.
    int RecordsPerPage() const;
    // The column's width, 64 when it has none.
    static int ColWidth(const TReportColumn &Col);
    int SummaryWidth() const;

    // The columns with the sort order, as the child "layout" of Root (an
    // earlier one is replaced).
    void SaveToNode(TxmlNode *Root) const override;
    // Reads the child "layout" of Root: columns the catalogue does not know
    // are dropped; then "FileName" is added when missing, and "LineNo",
    // "FileIcon" and "FileName" lead, in that order, as far as they exist.
    void LoadFromNode(TxmlNode *Root) override;

    QString Where; // a row condition; unused
    QStringList MandatoryFields{QStringLiteral("filename")};
    TReportOrderBy OrderBy;

    auto begin() const { return FColumns.begin(); }
    auto end() const { return FColumns.end(); }

private:
    int IndexOf(const QString &ColName) const;
    void EnsureLeadingColumns();

    std::vector<std::unique_ptr<TReportColumn>> FColumns;
    int FPageColumns = 0;
    TReportViewProperties FViewProperties;
    std::unique_ptr<ReportPaper::TPaperProperties> FPaper;
};

// The layout of report options made by this layer.
inline TReportLayout *ReportLayoutOf(const TReportProperties &Report)
{
    return qobject_cast<TReportLayout *>(Report.Layout());
}
