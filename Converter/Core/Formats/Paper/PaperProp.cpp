/*
 * Holds the paper size, orientation and margins of a job, and converts between paper names,
 * measured sizes and option text. Lengths are stored in inches; units are converted only on the
 * way in and out. A standard size takes its sides from the paper table, a custom one from
 * CustomPaperSize, and both are held unrotated, with Width and Height applying the orientation.
 * Setting a size also switches automatic sizing off.
 */
#include "PaperProp.h"
#include "cmProp.h"

#include <QLocale>
#include <cmath>

using namespace Paper;

namespace {
// Two sizes agree when both sides differ by no more than this (inches).
constexpr double SizeTolerance = 0.01;

bool Agrees(double a, double b)
{
    // The extra 1e-9 absorbs floating-point rounding, so two sides exactly 0.01 inch apart still
    // agree.
    return std::abs(a - b) <= SizeTolerance + 1e-9;
}
} // namespace

TPaperProperties::TPaperProperties(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner)
{
    UpdateDimensions();
}

void TPaperProperties::SetSize(TPaperSize Value)
{
    // A value outside the enum range is ignored, and the size and automatic sizing stay as they
    // were.
    if (Value < papLetter || Value > papAnsiB)
        return;
    FSize = Value;
    FOptions.setFlag(ppoAutosize, false);
    UpdateDimensions();
}

int TPaperProperties::WindowPaperSize() const
{
    return PaperSizeInfo(FSize).PaperNumber;
}

QString TPaperProperties::SizeStr() const
{
    return QString::fromLatin1(PaperSizeInfo(FSize).Name);
}

void TPaperProperties::SetOrientation(TPrinterOrientation Value)
{
    // An orientation set while the owner reports CreatedCmd overrides automatic rotation. Without
    // an owner the option is left alone.
    if (Owner() && Owner()->CreatedCmd())
        FOptions.setFlag(ppoAutoRotate, false);
    // Anything other than landscape is stored as portrait, so the later tests need to check for
    // landscape only.
    FOrientation = Value == poLandscape ? poLandscape : poPortrait;
    UpdateDimensions();
}

void TPaperProperties::UpdateDimensions()
{
    // A custom size has no table entry to read; its sides stay in CustomPaperSize.
    if (FSize == papCustom)
        return;
    const QSizeF size = OrientedSize(FSize, FOrientation);
    FWidth = size.width();
    FHeight = size.height();
}

QString TPaperProperties::MarginStr(TPaperMargin Margin) const
{
    return FormatDecimal(FMargins[Margin]);
}

void TPaperProperties::SetMarginStr(TPaperMargin Margin, const QString &Value)
{
    FMargins[Margin] = ReadMarginText(Value, true);
}

QString TPaperProperties::CustomPaperSizeStr() const
{
    if (FSize != papCustom)
        return QString();
    return FormatCustomSize(CustomPaperSize.Width, CustomPaperSize.Height);
}

void TPaperProperties::SetCustomPaperSizeStr(const QString &Value)
{
    // Read first: a text that is no size changes nothing.
    const TCustomSizeText size = ReadCustomSizeText(Value);
    FOptions.setFlag(ppoAutosize, false);
    FSize = papCustom;
    CustomPaperSize.Width = size.Width;
    // A text that gives only a width keeps the previous custom height.
    if (size.HasHeight)
        CustomPaperSize.Height = size.Height;
}

QString TPaperProperties::CustomSizeText() const
{
    if (FSize != papCustom)
        return QString();
    return QString::number(CustomPaperSize.Width, 'g', 15) + u'x' + QString::number(CustomPaperSize.Height, 'g', 15);
}

void TPaperProperties::SetCustomSizeText(const QString &Value)
{
    // Only a small "x" separates the sides: "8.5x11" gives two parts, while "8.5X11" gives one and
    // is ignored.
    const QStringList parts = Value.trimmed().split(u'x');
    if (parts.size() != 2)
        return;
    bool widthOk = false;
    bool heightOk = false;
    const double width = parts[0].trimmed().toDouble(&widthOk);
    const double height = parts[1].trimmed().toDouble(&heightOk);
    if (!widthOk || !heightOk || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return;
    CustomPaperSize.Width = width;
    CustomPaperSize.Height = height;
}

bool TPaperProperties::AutoSizeCmd() const
{
    return FOptions.testFlag(ppoAutosize) && FAvailableOptions.testFlag(ppoAutosize);
}

void TPaperProperties::SetAutoRotateCmd(bool Value)
{
    // Switching off works in any case; switching on is silently ignored unless the option is
    // available.
    if (!Value)
        FOptions.setFlag(ppoAutoRotate, false);
    else if (FAvailableOptions.testFlag(ppoAutoRotate))
        FOptions.setFlag(ppoAutoRotate, true);
}

double TPaperProperties::GetMargin(TPaperMargin Margin, TPaperUnit Unit) const
{
    return InchToUnit(Unit, FMargins[Margin]);
}

void TPaperProperties::SetMargin(std::initializer_list<TPaperMargin> Margins, double Inches)
{
    for (TPaperMargin m : Margins)
        FMargins[m] = Inches;
}

void TPaperProperties::SetMargin(std::initializer_list<TPaperMargin> Margins, TPaperUnit Unit, double Value)
{
    SetMargin(Margins, UnitToInch(Unit, Value));
}

double TPaperProperties::BaseWidth() const
{
    return FSize == papCustom ? CustomPaperSize.Width : PaperSizeInfo(FSize).Width;
}

double TPaperProperties::BaseHeight() const
{
    return FSize == papCustom ? CustomPaperSize.Height : PaperSizeInfo(FSize).Height;
}

double TPaperProperties::Width(TPaperUnit Unit) const
{
    // A landscape page swaps the stored sides: a custom size of 5 by 7 inches has width 7 and
    // height 5.
    return InchToUnit(Unit, FOrientation == poLandscape ? BaseHeight() : BaseWidth());
}

double TPaperProperties::Height(TPaperUnit Unit) const
{
    return InchToUnit(Unit, FOrientation == poLandscape ? BaseWidth() : BaseHeight());
}

int TPaperProperties::WidthI(TPaperUnit Unit) const
{
    // Rounds to the nearest whole unit, halves away from zero, so 8.5 becomes 9.
    return int(std::lround(Width(Unit)));
}

int TPaperProperties::HeightI(TPaperUnit Unit) const
{
    return int(std::lround(Height(Unit)));
}

double TPaperProperties::RealWidth(TPaperUnit Unit) const
{
    // The result is not limited at zero: margins of 5 and 4 inches on a width of 8.5 give -0.5.
    return Width(Unit) - GetMargin(pmLeft, Unit) - GetMargin(pmRight, Unit);
}

double TPaperProperties::RealHeight(TPaperUnit Unit) const
{
    return Height(Unit) - GetMargin(pmTop, Unit) - GetMargin(pmBottom, Unit);
}

QPageSize TPaperProperties::PageSize() const
{
    // Passes the unrotated size; the orientation is not part of the result.
    return PageSizeOf(FSize, CustomPaperSize.Width, CustomPaperSize.Height);
}

TPaperProperties::TPaperSize TPaperProperties::FindPaperSize(TPaperUnit Unit, double Height, double Width) const
{
    // Height comes before Width in the parameters, here and in the two methods below. The sides
    // are compared in table orientation only, and the first matching entry wins.
    const double w = UnitToInch(Unit, Width);
    const double h = UnitToInch(Unit, Height);
    for (int i = 0; i < PaperSizeCount; ++i) {
        const TPaperSizeInfo &info = PaperSizeInfo(i);
        if (Agrees(info.Width, w) && Agrees(info.Height, h))
            return TPaperSize(i);
    }
    return papCustom;
}

void TPaperProperties::SetPaperSize(TPaperUnit Unit, double Height, double Width)
{
    // SetSize comes first because it settles FSize; the measured sides are stored only when no
    // table entry matched.
    SetSize(FindPaperSize(Unit, Height, Width));
    if (FSize == papCustom) {
        CustomPaperSize.Width = UnitToInch(Unit, Width);
        CustomPaperSize.Height = UnitToInch(Unit, Height);
    }
}

void TPaperProperties::InitFromPaperSize(TPaperUnit Unit, double Height, double Width)
{
    TPaperSize size = FindPaperSize(Unit, Height, Width);
    if (size != papCustom) {
        SetSize(size);
        SetOrientation(poPortrait);
        return;
    }
    // Second try with the sides swapped: a page 11 wide and 8.5 high misses Letter above, matches
    // it here and is stored as Letter in landscape.
    size = FindPaperSize(Unit, Width, Height);
    if (size != papCustom) {
        SetSize(size);
        SetOrientation(poLandscape);
        return;
    }
    SetSize(papCustom);
    CustomPaperSize.Width = UnitToInch(Unit, Width);
    CustomPaperSize.Height = UnitToInch(Unit, Height);
}

QString TPaperProperties::GetCommandLine() const
{
    // Each piece starts with a space, so the text can be appended to a command line. Portrait is
    // left out as the default case, while the four margins are written every time.
    QString line = QStringLiteral(" -ps ") + SizeStr();
    if (FOrientation == poLandscape)
        line += QStringLiteral(" -po Landscape");
    line += QStringLiteral(" -lm ") + LeftMarginStr();
    line += QStringLiteral(" -rm ") + RightMarginStr();
    line += QStringLiteral(" -tm ") + TopMarginStr();
    line += QStringLiteral(" -bm ") + BottomMarginStr();
    return line;
}

bool TPaperProperties::ShowWizardPage(const QString &, TCustomProperties *Properties)
{
    if (!Properties)
        return false;
    // The page name plays no part; the paper pages are shown for PDF and DOC output alike.
    const QString type = QString::fromLatin1(Properties->ReadConvertTypeCmd());
    return type.compare(u"PDF", Qt::CaseInsensitive) == 0 || type.compare(u"DOC", Qt::CaseInsensitive) == 0;
}

TPaperUnit GetLocaleMeasureUnits()
{
    // Both imperial systems of QLocale, US and UK, give inches.
    return QLocale().measurementSystem() == QLocale::MetricSystem ? puMM : puInches;
}
