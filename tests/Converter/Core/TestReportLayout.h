#pragma once
// A report layout for the tests of the report options: it keeps the names
// of its columns, takes only names of the current project's catalogue, and
// writes them as "column" children of a "layout" element.
#include "ReportProp.h"
#include "dmProject.h"
#include "xXML.h"

#include <QStringList>

class TTestReportLayout : public TCustomReportLayout
{
public:
    int Count() const override { return int(Columns.size()); }
    TReportColumn *Add(const QString &ColName) override
    {
        const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;
        if (!catalogue || !catalogue->Find(ColName))
            return nullptr;
        Columns << ColName;
        FLast.Name = ColName;
        return &FLast;
    }
    void Clear() override { Columns.clear(); }
    TReportViewProperties ViewProperties() const override { return View; }
    void SetViewProperties(TReportViewProperties Value) override { View = Value; }
    void SetPaperFitAndAutosize() override { FitAndAutosize = true; }
    void SaveToNode(TxmlNode *Root) const override
    {
        TxmlNode *layout = Root->Add(QStringLiteral("layout"));
        for (const QString &name : Columns)
            layout->Add(QStringLiteral("column"))->SetValues(QStringLiteral("name"), name);
    }
    void LoadFromNode(TxmlNode *Root) override
    {
        Clear();
        if (const TxmlNode *layout = Root->FindNode(QStringLiteral("layout")))
            for (const TxmlNode *column : layout->Children())
                Add(column->GetValues(QStringLiteral("name")));
    }

    QStringList Columns;
    TReportViewProperties View;
    bool FitAndAutosize = false;

private:
    TReportColumn FLast;
};

inline void RegisterTestReportLayout()
{
    ReportLayoutClass = [] { return std::unique_ptr<TCustomReportLayout>(std::make_unique<TTestReportLayout>()); };
}
