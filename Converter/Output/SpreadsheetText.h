#pragma once
// Text as an xlsx workbook stores it in a cell (shared by the spreadsheet
// report and the spreadsheet document engine).
#include <QByteArray>
#include <QString>

// The most characters a cell holds (code points, escapes included).
constexpr int MaxCellText = 32767;

// A text as the spreadsheet stores it, UTF-8. "_x" + four hex digits + "_"
// is the format's escape of a character, so such a run of the text itself
// is stored with its "_" escaped ("_x005F_"). A text longer than
// MaxCellText is cut and ends in an ellipsis.
QByteArray SpreadsheetText(const QString &text);
