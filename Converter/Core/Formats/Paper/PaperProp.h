#pragma once
// The paper block of a job's options: a standard size or a custom one,
// orientation, four margins, the unit the paper is shown in, and the fit
// options of the output. The HTML rendering options and the print options
// each own one. (The report layout has a paper class of its own, with page
// titles; it is not this one.)
#include "PaperSizes.h"
#include "cmFormatProp.h"

#include <QPageSize>
#include <QString>
#include <array>
#include <initializer_list>

class TPaperProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TPaperSize {
        papLetter, papLetterSmall, papTabloid, papLedger, papLegal, papStatement, papExecutive, papA3, papA4,
        papA4Small, papA5, papB4, papB5, papFolio, papQuarto, pap10X14, pap11X17, papNote, papEnv10, papEnv11,
        papEnv12, papEnv14, papCSheet, papDSheet, papESheet, papEnvDL, papEnvC5, papEnvC3, papEnvC4, papEnvC6,
        papEnvC65, papEnvB4, papEnvB5, papEnvB6, papEnvItaly, papEnvMonarch, papEnvPersonal, papFanfoldUS,
        papFanfoldStdGerman, papISOB4, papCustom, papA0, papA1, papA2, papArchD, papArchE1, papAnsiD, papAnsiB
    };
    Q_ENUM(TPaperSize)
    // As set members each is the bit of its ordinal.
    enum TPaperOption { ppoFitToPage = 1 << 0, ppoFitToWidth = 1 << 1, ppoAutosize = 1 << 2, ppoAutoRotate = 1 << 3 };
    Q_DECLARE_FLAGS(TPaperOptions, TPaperOption)
    Q_FLAG(TPaperOptions)
    enum TPaperWizardOption { pwoCommentFormats = 1 << 0, pwoAllowSizeInPixels = 1 << 1 };
    Q_DECLARE_FLAGS(TPaperWizardOptions, TPaperWizardOption)
    Q_FLAG(TPaperWizardOptions)
    enum TPaperMargin { pmLeft = 0, pmTop = 1, pmRight = 2, pmBottom = 3 };
    Q_ENUM(TPaperMargin)

    using TPrinterOrientation = Paper::TPrinterOrientation;
    using TPaperUnit = Paper::TPaperUnit;

private:
    Q_PROPERTY(TPaperSize Size READ Size WRITE SetSize)
    Q_PROPERTY(QString CustomSize READ CustomSizeText WRITE SetCustomSizeText)
    Q_PROPERTY(int WindowPaperSize READ WindowPaperSize)
    Q_PROPERTY(QString SizeStr READ SizeStr STORED false)
    Q_PROPERTY(Paper::TPrinterOrientation Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(TPaperOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(Paper::TPaperUnit Units READ Units WRITE SetUnits)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString CustomPaperSizeStr READ CustomPaperSizeStr WRITE SetCustomPaperSizeStr STORED false)
    Q_PROPERTY(bool AutoSizeCmd READ AutoSizeCmd WRITE SetAutoSizeCmd STORED false)
    Q_PROPERTY(bool AutoRotateCmd READ AutoRotateCmd WRITE SetAutoRotateCmd STORED false)
    Q_PROPERTY(bool FitToPageCmd READ FitToPageCmd WRITE SetFitToPageCmd STORED false)
    Q_PROPERTY(bool FitToWidthCmd READ FitToWidthCmd WRITE SetFitToWidthCmd STORED false)
    // Which options the current output supports, and what the wizard's paper
    // page offers; set by the owning options, never saved.
    Q_PROPERTY(TPaperOptions AvailableOptions READ AvailableOptions WRITE SetAvailableOptions STORED false)
    Q_PROPERTY(TPaperWizardOptions WizardOptions READ WizardOptions WRITE SetWizardOptions STORED false)

public:
    struct TPaperDimensions
    {
        double Width = 10;  // inches
        double Height = 10; // inches
    };

    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TPaperProperties(TCustomProperties *AOwner);

    // --- saved properties
    TPaperSize Size() const { return FSize; }
    // Recomputes width and height and drops ppoAutosize.
    void SetSize(TPaperSize Value);
    // The printing system's paper number of the size.
    int WindowPaperSize() const;
    // "A4", "Letter", "10X14", "Custom".
    QString SizeStr() const;
    TPrinterOrientation Orientation() const { return FOrientation; }
    // Options made from a command line lose ppoAutoRotate: an orientation
    // given there is meant as it stands.
    void SetOrientation(TPrinterOrientation Value);
    TPaperOptions Options() const { return FOptions; }
    void SetOptions(TPaperOptions Value) { FOptions = Value; }
    TPaperUnit Units() const { return FUnits; }
    void SetUnits(TPaperUnit Value) { FUnits = Value; }
    // Margins in inches as decimal text in the user's locale. Writing takes
    // "." or "," as the decimal separator, ignores blanks, reads an "m" as
    // millimetres and raises EConvertError for a text that is no number.
    QString TopMarginStr() const { return MarginStr(pmTop); }
    void SetTopMarginStr(const QString &Value) { SetMarginStr(pmTop, Value); }
    QString BottomMarginStr() const { return MarginStr(pmBottom); }
    void SetBottomMarginStr(const QString &Value) { SetMarginStr(pmBottom, Value); }
    QString LeftMarginStr() const { return MarginStr(pmLeft); }
    void SetLeftMarginStr(const QString &Value) { SetMarginStr(pmLeft, Value); }
    QString RightMarginStr() const { return MarginStr(pmRight); }
    void SetRightMarginStr(const QString &Value) { SetMarginStr(pmRight, Value); }
    // The custom size as width "x" height in inches; empty unless the size is
    // papCustom. Writing makes the size custom (see Paper::ReadCustomSizeText
    // for how the unit is told) and drops ppoAutosize.
    QString CustomPaperSizeStr() const;
    void SetCustomPaperSizeStr(const QString &Value);
    // The custom size as it is saved with the paper: width "x" height in
    // inches with "." as the decimal point, in every locale; empty unless
    // the size is papCustom. Writing sets the custom width and height only
    // (the size itself is saved on its own); a text that is not two
    // positive numbers changes nothing.
    QString CustomSizeText() const;
    void SetCustomSizeText(const QString &Value);
    bool AutoSizeCmd() const;
    void SetAutoSizeCmd(bool Value) { SetOption(ppoAutosize, Value); }
    bool AutoRotateCmd() const { return FOptions.testFlag(ppoAutoRotate); }
    // True is taken only when the output supports rotation.
    void SetAutoRotateCmd(bool Value);
    bool FitToPageCmd() const { return FOptions.testFlag(ppoFitToPage); }
    void SetFitToPageCmd(bool Value) { SetOption(ppoFitToPage, Value); }
    bool FitToWidthCmd() const { return FOptions.testFlag(ppoFitToWidth); }
    void SetFitToWidthCmd(bool Value) { SetOption(ppoFitToWidth, Value); }
    TPaperOptions AvailableOptions() const { return FAvailableOptions; }
    void SetAvailableOptions(TPaperOptions Value) { FAvailableOptions = Value; }
    TPaperWizardOptions WizardOptions() const { return FWizardOptions; }
    void SetWizardOptions(TPaperWizardOptions Value) { FWizardOptions = Value; }

    // --- margins
    double GetMargin(TPaperMargin Margin, TPaperUnit Unit) const;
    double GetMarginIdx(TPaperMargin Margin) const { return FMargins[Margin]; }
    void SetMargin(std::initializer_list<TPaperMargin> Margins, double Inches);
    void SetMargin(std::initializer_list<TPaperMargin> Margins, TPaperUnit Unit, double Value);
    void SetMarginIdx(TPaperMargin Margin, double Inches) { FMargins[Margin] = Inches; }

    // --- sizes (in the unit; landscape swaps width and height)
    double Width(TPaperUnit Unit) const;
    double Height(TPaperUnit Unit) const;
    int WidthI(TPaperUnit Unit) const;
    int HeightI(TPaperUnit Unit) const;
    double RealWidth(TPaperUnit Unit) const;
    double RealHeight(TPaperUnit Unit) const;
    // The current width and height in inches after orientation, as last
    // taken from the table (kept while the size is custom).
    double CurrentWidth() const { return FWidth; }
    double CurrentHeight() const { return FHeight; }
    TPaperDimensions CustomPaperSize;
    // The size as Qt's page size (upright or as the table row gives it).
    QPageSize PageSize() const;

    // The first table size that agrees with Height x Width (in the unit)
    // within 0.01 inch; papCustom when none does.
    TPaperSize FindPaperSize(TPaperUnit Unit, double Height, double Width) const;
    // Size := FindPaperSize; a custom size takes Width x Height.
    void SetPaperSize(TPaperUnit Unit, double Height, double Width);
    // As SetPaperSize, and a size that matches only turned sideways is taken
    // in landscape; a direct match is portrait.
    void InitFromPaperSize(TPaperUnit Unit, double Height, double Width);

    // " -ps A4 -po Landscape -lm 0.3 -rm 0.3 -tm 0.3 -bm 0.3" (no "-po"
    // when portrait).
    QString GetCommandLine() const;
    // The paper pages are shown for PDF and DOC output only.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    QString MarginStr(TPaperMargin Margin) const;
    void SetMarginStr(TPaperMargin Margin, const QString &Value);
    void SetOption(TPaperOption Option, bool On) { FOptions.setFlag(Option, On); }
    void UpdateDimensions();
    double BaseWidth() const;
    double BaseHeight() const;

    std::array<double, 4> FMargins{0.3, 0.3, 0.3, 0.3};
    TPaperSize FSize = papA4;
    TPrinterOrientation FOrientation = Paper::poPortrait;
    double FWidth = 0;
    double FHeight = 0;
    TPaperOptions FOptions{ppoFitToPage | ppoAutosize};
    TPaperOptions FAvailableOptions{ppoFitToPage};
    TPaperWizardOptions FWizardOptions;
    TPaperUnit FUnits = Paper::puInches;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPaperProperties::TPaperOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPaperProperties::TPaperWizardOptions)

// Millimetres when the user's locale measures in the metric system, else
// inches.
Paper::TPaperUnit GetLocaleMeasureUnits();
