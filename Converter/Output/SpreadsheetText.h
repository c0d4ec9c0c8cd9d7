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
// The same into Out, whose room is kept from one text to the next (a writer
// that stores thousands of cells converts them all through one buffer
// instead of taking the heap afresh for each): Out's text, NUL-ended.
const char *SpreadsheetText(const QString &text, QByteArray &Out);
