#pragma once
// The CSV report: one heading line of the layout's captions, then one line
// per record, comma-separated as RFC 4180 writes it (UTF-8 with a byte-order
// mark, so that spreadsheets take the encoding; lines end in CR LF).
#include "ReportOutput.h"

class TCSVOutput : public TReportOutput
{
public:
    // The columns are the layout's, in layout order, except "fileicon" and
    // "thumbnail" (pictures). A date whose value is 0 is written empty.
    // Style is not used. Raises when a column has no field in Qr or Stream
    // cannot take the whole report.
    void Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style) override;
};

// One CSV field: quoted when it holds a comma, a quote or a line break,
// quotes doubled. A text a spreadsheet would take as a formula (a leading
// "=", "+", "-", "@", tab or carriage return) gets a leading apostrophe,
// unless it is a plain number.
QString CSVField(const QString &Text);
