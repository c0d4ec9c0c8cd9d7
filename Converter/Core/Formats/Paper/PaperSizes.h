#pragma once
// What both paper option classes (the job paper block and the report paper)
// share: the table of standard paper sizes, the units a size or margin is
// shown in, and the readers of the margin and size texts that users type.
//
// Every row of the table is keyed by the printing system's paper number; a
// size that the printing system has no number for gets one of the driver
// range above 256, so that no two rows share a key. Sizes are kept in inches
// as the rows define them (millimetre sizes divided by 25.4); the QPageSize
// of a row is the standard Qt size when that has exactly these dimensions.
#include "Exceptions.h"
#include <QObject>
#include <QPageSize>
#include <QSizeF>
#include <QString>

// A text that is no number where one is needed.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

namespace Paper {
Q_NAMESPACE

enum TPrinterOrientation { poPortrait = 0, poLandscape = 1 };
Q_ENUM_NS(TPrinterOrientation)

enum TPaperUnit { puPixels = 0, puInches = 1, puMM = 2, puPoints = 3 };
Q_ENUM_NS(TPaperUnit)

// Page layout pixels: 96 per inch, whatever the screen, as HTML pages are
// laid out.
inline constexpr double LayoutPixelsPerInch = 96;
inline constexpr double MillimetresPerInch = 25.4;

double InchToUnit(TPaperUnit Unit, double Inches);
double UnitToInch(TPaperUnit Unit, double Value);

struct TPaperSizeInfo
{
    const char *Name;                 // the size's member name without "pap"
    int PaperNumber;                  // the printing system's number; unique
    double Width;                     // inches, as the row defines it
    double Height;                    // inches
    QPageSize::PageSizeId PageSizeId; // QPageSize::Custom: Qt has none of this size
};

// Rows in the order of the job paper's size enumeration; the report paper's
// sizes are the first CustomPaperIndex + 1 of them.
inline constexpr int PaperSizeCount = 48;
inline constexpr int CustomPaperIndex = 40;
// The row of an ordinal; the custom row (210 x 297 mm) for one outside the
// table.
const TPaperSizeInfo &PaperSizeInfo(int Index);
// The first row of a paper number; -1 when no row has it.
int PaperIndexOfNumber(int PaperNumber);
// The page size of a row in the orientation the row gives; the custom row
// takes the given custom size (inches).
QPageSize PageSizeOf(int Index, double CustomWidth, double CustomHeight);

// A row's width and height in inches, swapped in landscape.
QSizeF OrientedSize(int Index, TPrinterOrientation Orientation);

// A number as the user's locale writes it: up to 15 significant digits,
// the locale's decimal separator, no group separators.
QString FormatDecimal(double Value);

// A margin typed by a user, in inches. Blanks are ignored, "." and "," are
// both the decimal separator whatever the locale, and with AllowMillimetres
// an "m" or "M" anywhere marks millimetres. Raises EConvertError for a text
// that is no number.
double ReadMarginText(const QString &Text, bool AllowMillimetres);

// A custom paper size typed by a user: a width, or a width "x" a height.
// Only digits and the separators "." and "," count. A size whose larger side
// exceeds MaxInchesWithoutUnit is millimetres unless the text holds an "i"
// (no paper is that many inches, no usual paper so few millimetres); an "m"
// anywhere also means millimetres. The result is in inches. Raises
// EConvertError for a part that is no number.
inline constexpr double MaxInchesWithoutUnit = 50;
struct TCustomSizeText
{
    double Width = 0;
    double Height = 0;
    bool HasHeight = false;
};
TCustomSizeText ReadCustomSizeText(const QString &Text);
// The text form of a custom size: width "x" height, in inches.
QString FormatCustomSize(double Width, double Height);
} // namespace Paper
