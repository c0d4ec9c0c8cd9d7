#pragma once
// The paper of a report: size, orientation, fit options, a custom size,
// four margins and seven page-title slots (three at the top, one under
// them, three at the bottom) whose texts may hold macros. A class of its own,
// apart from the job paper block of the same name: it has fewer sizes and
// options, page titles, and keeps its width and height per orientation.
#include "Formats/Paper/PaperSizes.h"
#include "cmProp.h"

#include <QPageSize>
#include <QString>
#include <array>
#include <initializer_list>

namespace ReportPaper {

class TPaperProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TPaperSize {
        papLetter, papLetterSmall, papTabloid, papLedger, papLegal, papStatement, papExecutive, papA3, papA4,
        papA4Small, papA5, papB4, papB5, papFolio, papQuarto, pap10X14, pap11X17, papNote, papEnv10, papEnv11,
        papEnv12, papEnv14, papCSheet, papDSheet, papESheet, papEnvDL, papEnvC5, papEnvC3, papEnvC4, papEnvC6,
        papEnvC65, papEnvB4, papEnvB5, papEnvB6, papEnvItaly, papEnvMonarch, papEnvPersonal, papFanfoldUS,
        papFanfoldStdGerman, papISOB4, papCustom
    };
    Q_ENUM(TPaperSize)
    // As set members each is the bit of its ordinal.
    enum TPaperOption { ppoFitToPage = 1 << 0, ppoAutosize = 1 << 1 };
    Q_DECLARE_FLAGS(TPaperOptions, TPaperOption)
    Q_FLAG(TPaperOptions)
    enum TPaperMargin { pmLeft = 0, pmTop = 1, pmRight = 2, pmBottom = 3 };
    Q_ENUM(TPaperMargin)
    enum TPaperColontitul {
        pcTopLeft, pcTopCenter, pcTopRight, pcTopBottom, pcBottomLeft, pcBottomCenter, pcBottomRight
    };
    Q_ENUM(TPaperColontitul)

    using TPrinterOrientation = Paper::TPrinterOrientation;
    using TPaperUnit = Paper::TPaperUnit;

private:
    Q_PROPERTY(TPaperSize Size READ Size WRITE SetSize)
    Q_PROPERTY(Paper::TPrinterOrientation Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(TPaperOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString CustomPaperSizeStr READ CustomPaperSizeStr WRITE SetCustomPaperSizeStr)

public:
    struct TPaperDimensions
    {
        double Width = 10;  // inches
        double Height = 10; // inches
    };
    // The product credit line of the top right title slot.
    static const QString CreditLine;

    TPaperProperties();

    TPaperSize Size() const { return FSize; }
    void SetSize(TPaperSize Value);
    TPrinterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation Value);
    TPaperOptions Options() const { return FOptions; }
    void SetOptions(TPaperOptions Value) { FOptions = Value; }
    // Margins in inches as decimal text. Writing ignores blanks and the
    // locale's group separator, takes "." or "," as the decimal separator
    // and raises EConvertError for a text that is no number.
    QString TopMarginStr() const { return MarginStr(pmTop); }
    void SetTopMarginStr(const QString &Value) { SetMarginStr(pmTop, Value); }
    QString BottomMarginStr() const { return MarginStr(pmBottom); }
    void SetBottomMarginStr(const QString &Value) { SetMarginStr(pmBottom, Value); }
    QString LeftMarginStr() const { return MarginStr(pmLeft); }
    void SetLeftMarginStr(const QString &Value) { SetMarginStr(pmLeft, Value); }
    QString RightMarginStr() const { return MarginStr(pmRight); }
    void SetRightMarginStr(const QString &Value) { SetMarginStr(pmRight, Value); }
    // Width "x" height in inches for a custom size, else empty. Writing a
    // width "x" a height makes the size custom; a width alone sets only the
    // custom width. How the unit is told: Paper::ReadCustomSizeText.
    QString CustomPaperSizeStr() const;
    void SetCustomPaperSizeStr(const QString &Value);

    double GetMarginIdx(TPaperMargin Margin) const { return FMargins[Margin]; }
    void SetMarginIdx(TPaperMargin Margin, double Inches) { FMargins[Margin] = Inches; }
    double GetMargin(TPaperMargin Margin, TPaperUnit Units) const;
    void SetMargin(std::initializer_list<TPaperMargin> Margins, double Inches);
    // The unit margins are shown in.
    TPaperUnit MarginUnits() const { return FMarginUnits; }
    void SetMarginUnits(TPaperUnit Value) { FMarginUnits = Value; }

    // The size's width and height in the unit, upright whatever the
    // orientation (the custom size for papCustom).
    double Width(TPaperUnit Units) const;
    double Height(TPaperUnit Units) const;
    // The page's width and height in inches after orientation, as last
    // taken from the table (kept while the size is custom).
    double CurrentWidth() const { return FWidth; }
    double CurrentHeight() const { return FHeight; }
    TPaperDimensions CustomPaperSize;
    // The printing system's paper number of the size.
    int PaperNumber() const;
    QPageSize PageSize() const;

    void SetColontitul(TPaperColontitul Idx, const QString &Value);
    // The slot's text; the credit line in the top right slot comes
    // underlined and followed by two blanks.
    QString GetColontitul(TPaperColontitul Idx) const;

    // The page titles as attributes of a "colontitul" child, one per slot
    // named after it without "pc" (an earlier child is replaced).
    void SaveToNode(TxmlNode *Root) const override;
    // Slots whose attribute is missing keep their texts.
    void LoadFromNode(TxmlNode *Root) override;

private:
    QString MarginStr(TPaperMargin Margin) const;
    void SetMarginStr(TPaperMargin Margin, const QString &Value);
    void UpdateDimensions();

    std::array<double, 4> FMargins{0.5, 0.5, 0.5, 0.5};
    TPaperSize FSize = papA4;
    TPrinterOrientation FOrientation = Paper::poPortrait;
    double FWidth = 0;
    double FHeight = 0;
    TPaperOptions FOptions{ppoFitToPage};
    TPaperUnit FMarginUnits = Paper::puInches;
    std::array<QString, 7> FColontitul;
};

// The values of the page-title macros.
struct TPageTitleValues
{
    QString Folder;     // "[folder]"
    QString ReportName; // "[report_name]"
    int Page = 0;       // "[page]"
    int Pages = 0;      // "[pages]"
    QString Date;       // "[date]"
};
// A slot text with its macros replaced, letter case ignored, in one pass
// (a value that holds a macro's name stays as it is). With HtmlValues the
// values are HTML-escaped, for slots whose text is shown as markup; the
// slot's own text, markup included, is left as it is.
QString ExpandPageTitle(const QString &Text, const TPageTitleValues &Values, bool HtmlValues);

} // namespace ReportPaper

Q_DECLARE_OPERATORS_FOR_FLAGS(ReportPaper::TPaperProperties::TPaperOptions)
