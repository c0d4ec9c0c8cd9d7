#pragma once
// The HTML report: the spreadsheet as one HTML table, its pictures as PNG
// files in the folder "<report name>_Images" beside the report file.
#include "ExcelOutput.h"

class THTMLOutput : public TExcelOutput
{
protected:
    // Stream must be a file (its name places the pictures' folder), else
    // "Only file stream supported". Every text is HTML-escaped; links point
    // only to files.
    void SaveWorkbook(QIODevice &Stream) override;
    // The browser sizes the table's columns.
    bool ShowsColumnWidths() const override { return false; }
};

// The pictures' folder of an HTML report file: beside it, named after the
// file without its extension, followed by "_Images".
QString HTMLImagesFolder(const QString &ReportFileName);
