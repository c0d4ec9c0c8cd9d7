#pragma once
// The spreadsheet report: one sheet built from the working table (a heading
// row, one row per record, file icons and thumbnails as pictures, links to
// the files) and saved as an Excel workbook. The text and HTML reports save
// the same sheet in their forms.
#include "ReportOutput.h"
#include "ReportSheet.h"

#include <QSize>
#include <memory>

class TReportLayout;

class TExcelOutput : public TReportOutput
{
public:
    TExcelOutput();
    ~TExcelOutput() override;
    // Builds the sheet and saves it. Raises when a layout column has no
    // field in Qr or the output cannot be written.
    void Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style) override;

protected:
    // Writes the built sheet (XLS) into Stream as an xlsx workbook.
    virtual void SaveWorkbook(QIODevice &Stream);
    // Whether SaveWorkbook shows the sheet's column widths: when it does
    // not, the columns are not sized to their texts (every cell measured in
    // its font).
    virtual bool ShowsColumnWidths() const { return true; }
    // The sheet of the current Process.
    TReportSheet &XLS() const { return *FXLS; }
    const TReportLayout *Layout() const { return FLayout; }
    const TReportProperties *Report() const { return FReport; }

private:
    void BuildSheet(TMemData &Qr);

    QSize FDefCellSize{63, 17}; // the cell of a file icon, pixels
    std::unique_ptr<TReportSheet> FXLS;
    TReportLayout *FLayout = nullptr;      // the report's, during Process
    TReportProperties *FReport = nullptr;  // during Process
};

// The file URL of a path ("/" or "\" separated; "\\server\share" and
// "//server/share" are network paths).
QString ReportFileUrl(const QString &Path);
// Text from outside made safe to show: control characters (but line breaks
// and tabs) become U+FFFD.
QString ReportSafeText(const QString &Text);
// Whether ReportSafeText replaces this code unit.
constexpr bool IsReportUnsafeChar(char16_t U)
{
    return (U < 0x20 && U != u'\n' && U != u'\r' && U != u'\t') || (U >= 0x7F && U <= 0x9F);
}
