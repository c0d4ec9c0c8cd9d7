#pragma once
// A project data module over a scheme and a report-column catalogue that the
// test writes, for tests of report options, layouts and writers. Only for
// test programs that link the conversion framework.
#include "TestSupport.h"
#include "dmProject.h"
#include "xXML.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>

class TTestProject
{
public:
    // Scheme: the scheme XML's elements; Catalogue: "columns" elements with
    // "column" children.
    TTestProject(const QByteArray &Scheme, const QByteArray &Catalogue)
    {
        RegisterProjectData();
        XMLFolderOverride = FDir.path() + QStringLiteral("/XML");
        WriteTestFile(XMLFolderOverride + QStringLiteral("/Quillmont.xml"), Scheme);
        ProductName = QStringLiteral("Quillmont");
        SchemeName = QStringLiteral("Quillmont");
        SchemeCheckHook = [](TxmlNode *) {};
        ReportColumnsBuilder = [Catalogue](int) {
            TxmlParser parser;
            parser.LoadFromBytes(Catalogue);
            return parser.TakeRoot();
        };
        FData = TProjectData::Create<TProjectData>();
        FData->PrepareReport();
    }
    ~TTestProject()
    {
        FData.reset();
        XMLFolderOverride.clear();
        SchemeName.clear();
        SchemeCheckHook = {};
        ReportColumnsBuilder = {};
    }
    TTestProject(const TTestProject &) = delete;
    TTestProject &operator=(const TTestProject &) = delete;

    TProjectData *Data() const { return FData.get(); }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TProjectData> FData;
};
