/*
 * Gives the writer tests what a report writer takes: options with a column layout, and a table of
 * rows to print. TWriterFixture sets up a project over the catalogue, builds the options and fills
 * the layout; its table comes ready with rows. The link between layout, catalogue and table is the
 * column name alone, so a new column needs the same name in each. The fixture also clears the
 * global ReportLayoutClass when it goes, so fixtures should not overlap in time.
 */
#pragma once
// The report-column catalogue and working table of the report writer tests:
// a folder row and three mail rows, one of them hostile (a formula, markup
// and control characters where a mail puts its subject and name).
#include "MemData.h"
#include "ProjectFixture.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "pmReportProp.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <memory>

// Types here need not match the table's field types: Flagged is boolean here but an integer field
// there. The table's own fields, such as id, path and level, have no entry.
inline const QByteArray WriterCatalogue =
    "<columns>"
    "<column name=\"FileName\" type=\"uvarchar\" caption=\"File\"/>"
    "<column name=\"FileIcon\" type=\"image\"/>"
    "<column name=\"Subject\" type=\"uvarchar\" caption=\"Subject\"/>"
    "<column name=\"Date\" type=\"datetime\" caption=\"Date\"/>"
    "<column name=\"Size\" type=\"int\" caption=\"Size\"/>"
    "<column name=\"HasAttach\" type=\"boolean\" caption=\"Attachments\"/>"
    "<column name=\"Flagged\" type=\"boolean\" caption=\"Flagged\"/>"
    "<column name=\"Thumbnail\" type=\"image\" width=\"40\" caption=\"Picture\"/>"
    "</columns>";

// A spreadsheet reads a cell text that starts with "=" as a formula. The CSV test of the report
// task expects an apostrophe in front of it.
inline const QString HostileSubject = QStringLiteral("=cmd|' /C calc'!A0");

// A small picture as PNG bytes.
inline QByteArray TestPng(int Width, int Height, Qt::GlobalColor Color)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file name whose extension could tell it.
    image.save(&buffer, "PNG");
    return png;
}

// Record 1 is the folder, 2 is one.eml, 3 the hostile mail and 4 two.eml. Tests address rows by
// these numbers and count output lines, so adding or reordering rows breaks them.
class TReportTestTable
{
public:
    TReportTestTable()
    {
        for (const char *name : {"id", "owner_id", "line", "level", "is_folder"})
            Data.AddField(QLatin1String(name), TFieldType::ftInteger);
        Data.AddField(QStringLiteral("name"), TFieldType::ftWideString, 255);
        Data.AddField(QStringLiteral("path"), TFieldType::ftWideString, 255);
        Data.AddField(QStringLiteral("FileName"), TFieldType::ftWideString, 260);
        // Holds the picture as PNG bytes, as TestPng returns them.
        Data.AddField(QStringLiteral("FileIcon"), TFieldType::ftVariant);
        Data.AddField(QStringLiteral("Subject"), TFieldType::ftWideString);
        Data.AddField(QStringLiteral("Date"), TFieldType::ftDateTime);
        Data.AddField(QStringLiteral("Size"), TFieldType::ftLargeint);
        Data.AddField(QStringLiteral("HasAttach"), TFieldType::ftBoolean);
        Data.AddField(QStringLiteral("Flagged"), TFieldType::ftInteger);
        Data.AddField(QStringLiteral("Thumbnail"), TFieldType::ftVariant);
        // The field list is complete before the table opens, and rows are added only after that.
        Data.Open();
        Add({{"is_folder", 1}, {"name", QStringLiteral("mail")}, {"FileName", QStringLiteral("/mail")}});
        Add({{"is_folder", 0},
             {"name", QStringLiteral("one.eml")},
             {"path", QStringLiteral("/mail/")},
             {"FileName", QStringLiteral("/mail/one.eml")},
             {"FileIcon", TestPng(16, 16, Qt::blue)},
             {"Subject", QStringLiteral("Quarterly figures")},
             {"Date", 45413.5},
             {"Size", QVariant::fromValue<qlonglong>(1234567)},
             {"HasAttach", true},
             {"Flagged", 2}});
        // The space and "#" in the path matter for links, where a bare "#" would start a fragment.
        // Date, size and attachment flag are set to zero or false here, which differs from leaving
        // them out.
        Add({{"is_folder", 0},
             {"name", QStringLiteral("<script>alert(1)</script>.eml")},
             {"path", QStringLiteral("/mail/a b#/")},
             {"FileName", QStringLiteral("/mail/a b#/<script>alert(1)</script>.eml")},
             {"FileIcon", TestPng(16, 16, Qt::green)},
             {"Subject", HostileSubject},
             {"Date", 0.0},
             {"Size", QVariant::fromValue<qlonglong>(0)},
             {"HasAttach", false},
             {"Flagged", -1}});
        // The subject has a line break and an escape character inside it; path and HasAttach are
        // left unset.
        Add({{"is_folder", 0},
             {"name", QStringLiteral("two.eml")},
             {"FileName", QStringLiteral("/mail/two.eml")},
             {"FileIcon", TestPng(16, 16, Qt::red)},
             {"Subject", QStringLiteral("Two\r\nlines \x1b[31mred")},
             {"Date", 45414.25},
             {"Size", QVariant::fromValue<qlonglong>(42)},
             {"Flagged", 0}});
    }

    // Appends one record and posts it. Fields that are not named are not set, so a test can give
    // just the columns it is about.
    void Add(std::initializer_list<std::pair<const char *, QVariant>> Values)
    {
        Data.Append();
        for (const auto &[name, value] : Values)
            Data.FieldByName(QLatin1String(name))->SetValue(value);
        Data.Post();
    }

    TMemData Data;
};

// Report options over the writer catalogue with the given layout columns.
class TWriterFixture
{
public:
    // FProject is built before this body runs, so the catalogue is in place when the options are
    // created.
    explicit TWriterFixture(const QStringList &Columns) : FProject("<converters/>", WriterCatalogue)
    {
        RegisterReportModules();
        Report = std::make_unique<TPMReportProperties>();
        // Drops whatever columns the layout starts with, leaving just the requested ones.
        Layout()->Clear();
        for (const QString &name : Columns)
            Layout()->Add(name);
    }
    ~TWriterFixture()
    {
        // Members are destroyed in reverse order, so FProject would go before Report; the options
        // are freed here while the project still exists.
        Report.reset();
        ReportLayoutClass = {};
    }
    TReportLayout *Layout() const { return ReportLayoutOf(*Report); }
    // Sets one cell of the table's record RecNo.
    void SetCell(int RecNo, const QString &Field, const QString &Text)
    {
        // Records count from 1: SetCell(2, "Subject", ...) replaces "Quarterly figures". The table
        // is left positioned on this record.
        Table.Data.SetRecNo(RecNo);
        Table.Data.Edit();
        Table.Data.FieldByName(Field)->SetAsString(Text);
        Table.Data.Post();
    }

    std::unique_ptr<TPMReportProperties> Report;
    TReportTestTable Table;

private:
    TTestProject FProject;
};
