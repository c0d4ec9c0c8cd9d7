#pragma once
// The text report: the spreadsheet's used range as fixed-width UTF-8 text,
// one line per sheet row (more for texts of several lines, at most
// ReportMaxCellLines), columns separated by at least one blank.
#include "ExcelOutput.h"

class TTextOutput : public TExcelOutput
{
public:
    // Widest column: texts beyond it continue on the next line.
    static constexpr int MaxColumnWidth = 200;

protected:
    // The first column is as wide as its longest text (at least 3) + 1;
    // every other column as wide as its longest text (at most
    // MaxColumnWidth) + 1. Control characters show as U+FFFD, tabs as
    // blanks; lines end in CR LF.
    void SaveWorkbook(QIODevice &Stream) override;
    // The text sizes its columns in characters.
    bool ShowsColumnWidths() const override { return false; }
};
