#pragma once
// The PDF report: the banded report of the layout (TFRXData) printed into a
// PDF document with the document information Title and Subject "Report",
// Author, Creator and Producer the maker's name.
#include "ReportOutput.h"

class TPDFOutput : public TReportOutput
{
public:
    // Raises when a layout column has no field in Qr, the style file cannot
    // be read or the document cannot be written whole.
    void Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style) override;
};
