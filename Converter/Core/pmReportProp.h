#pragma once
// The options of a report run: the report type (text, Excel, CSV, PDF,
// HTML) with its destination, the layout saved under the key "Layout", and
// the default layout taken from the scheme or the column catalogue; and
// font styles as text. (Window placements in the settings are the user
// interface's: Converter/Gui/framework/FormPlacement.)
#include "ReportProp.h"

#include <QFlags>
#include <QString>

class TDataStore;

class TPMReportProperties : public TReportProperties
{
    Q_OBJECT
    // Saved as "ReportType" by name, not by this property.
    Q_PROPERTY(int ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(bool ShowPaperOptions READ ShowPaperOptions)

public:
    enum { ctText = 100, ctExcel = 101, ctCSV = 102, ctPDF = 103, ctHTML = 104 };

    // Prepares the project's report catalogue, takes the PDF type and fills
    // the default layout.
    TPMReportProperties();

    int ConvertType() const { return FConvertType; }
    // 100 to 104: also sets the extension of the type and makes the
    // destination "Report" with it in the folder of the current
    // destination (else the default folder). Other values change nothing.
    void SetConvertType(int Value);
    bool ShowPaperOptions() const { return FConvertType == ctPDF; }

    // Clears the open key, then saves the options, the report type and, in
    // the key "Layout", the layout's columns.
    void SaveToIni(IPropertyStore &Ini) const override;
    // Loads the options, the report type and the layout's columns (the
    // default layout when they leave it empty); then the paper fits and
    // sizes itself, file rows show full names and the destination is not
    // opened afterwards.
    void LoadFromIni(IPropertyStore &Ini) override;
    // Copies the options, the report type and the layout's columns.
    void Assign(const TCustomProperties &Source) override;
    using TCustomProperties::LoadFromIni;
    using TCustomProperties::SaveToIni;

    bool CanStart() const override { return !Destination().trimmed().isEmpty(); }
    // Lets a subclass prepare the record store the report reads.
    virtual void InitStore(TDataStore *Store) { Q_UNUSED(Store); }
    // Fills an empty layout: from the scheme's "report" element's "layout"
    // when it has one, else with every catalogue column in catalogue order.
    void FillDefaultLayout();

    // A report source for mode 0 and the report layout are registered, and
    // the project can build its column catalogue.
    static bool CheckReportCorrect();

    // "text", "excel", "csv", "pdf", "html"; the extensions "txt", "xlsx",
    // "csv", "pdf", "html".
    static QString ReportTypeName(int ConvertType);
    static QString ReportTypeExt(int ConvertType);

private:
    void ApplyRunDefaults();

    int FConvertType = ctPDF;
};

// Font styles as the report styles keep them: "B", "I", "U", "S".
enum TFontStyle { fsBold = 1 << 0, fsItalic = 1 << 1, fsUnderline = 1 << 2, fsStrikeOut = 1 << 3 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)
QString FontStyleToText(TFontStyles Style);
// Any order and letter case.
TFontStyles TextToFontStyle(const QString &Text);
