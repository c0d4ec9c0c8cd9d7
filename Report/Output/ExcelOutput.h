#pragma once
// The spreadsheet report: one sheet built from the working table (a heading
// row, one row per record, file icons and thumbnails as pictures, links to
// the files) and saved as an Excel workbook. The text and HTML reports save
// the same sheet in their forms.
#include "ReportOutput.h"
#include "ReportSheet.h"

#include <QSize>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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
#ifdef __SSE2__
// The same of eight code units at once: the lanes of V that
// ReportSafeText replaces are all ones.
inline __m128i ReportUnsafeLanes(__m128i V)
{
    const __m128i zero = _mm_setzero_si128();
    // Unsigned "at most" as a saturating subtraction that leaves 0.
    const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(V, _mm_set1_epi16(0x1F)), zero);
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, _mm_set1_epi16('\t')),
                                                    _mm_cmpeq_epi16(V, _mm_set1_epi16('\n'))),
                                       _mm_cmpeq_epi16(V, _mm_set1_epi16('\r')));
    const __m128i c1 = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(V, _mm_set1_epi16(0x7F)), _mm_set1_epi16(0x9F - 0x7F)), zero);
    return _mm_or_si128(_mm_andnot_si128(blank, control), c1);
}
#endif
