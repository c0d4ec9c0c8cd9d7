/*
 * Holds the paper table and turns its rows, and the size and margin texts people type, into inches
 * and Qt page sizes. PageSizeOf and OrientedSize reach a row through PaperSizeInfo, while
 * PaperIndexOfNumber searches the rows by key. The text readers reduce their input to a number
 * with a dot, let ParseCleaned convert or refuse it, and then bring the result to inches.
 * FormatDecimal and FormatCustomSize lead back to text.
 */
#include "PaperSizes.h"
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace Paper {

namespace {

constexpr double mm(double v)
{
    return v / MillimetresPerInch;
}

// Numbers above 256 are the driver range of the printing system: given to
// the sizes it has no number of its own for, so that every key is distinct.
constexpr int CustomPaperNumber = 256;

// Callers index this by position, so a row inserted or moved shifts the ordinals after it and can
// leave CustomPaperIndex on another row. Dimensions are not unique: Letter, LetterSmall and Note
// are all 8.5 x 11.
const TPaperSizeInfo PaperSizes[PaperSizeCount] = {
    {"Letter", 1, 8.5, 11, QPageSize::Letter},
    {"LetterSmall", 2, 8.5, 11, QPageSize::LetterSmall},
    {"Tabloid", 3, 11, 17, QPageSize::Tabloid},
    {"Ledger", 4, 17, 11, QPageSize::Ledger},
    {"Legal", 5, 8.5, 14, QPageSize::Legal},
    {"Statement", 6, 5.5, 8.5, QPageSize::Statement},
    {"Executive", 7, 7.25, 10.5, QPageSize::ExecutiveStandard},
    {"A3", 8, mm(297), mm(420), QPageSize::A3},
    {"A4", 9, mm(210), mm(297), QPageSize::A4},
    {"A4Small", 10, mm(210), mm(297), QPageSize::A4Small},
    {"A5", 11, mm(148), mm(210), QPageSize::A5},
    {"B4", 12, mm(250), mm(353), QPageSize::B4},
    {"B5", 13, mm(176), mm(250), QPageSize::B5},
    {"Folio", 14, 8.5, 13, QPageSize::FanFoldGermanLegal},
    {"Quarto", 15, mm(215), mm(275), QPageSize::Custom},
    {"10X14", 16, 10, 14, QPageSize::Imperial10x14},
    {"11X17", 17, 11, 17, QPageSize::Tabloid},
    {"Note", 18, 8.5, 11, QPageSize::Note},
    {"Env10", 20, 4.125, 9.5, QPageSize::Comm10E},
    {"Env11", 21, 4.5, 10.375, QPageSize::Envelope11},
    {"Env12", 22, 4.75, 11, QPageSize::Envelope12},
    {"Env14", 23, 5, 11.5, QPageSize::Envelope14},
    {"CSheet", 24, 17, 22, QPageSize::AnsiC},
    {"DSheet", 25, 22, 34, QPageSize::AnsiD},
    {"ESheet", 26, 34, 44, QPageSize::AnsiE},
    {"EnvDL", 27, mm(110), mm(220), QPageSize::EnvelopeDL},
    {"EnvC5", 28, mm(162), mm(229), QPageSize::EnvelopeC5},
    {"EnvC3", 29, mm(324), mm(458), QPageSize::EnvelopeC3},
    {"EnvC4", 30, mm(229), mm(324), QPageSize::EnvelopeC4},
    {"EnvC6", 31, mm(114), mm(162), QPageSize::EnvelopeC6},
    {"EnvC65", 32, mm(114), mm(229), QPageSize::EnvelopeC65},
    {"EnvB4", 33, mm(250), mm(353), QPageSize::EnvelopeB4},
    {"EnvB5", 34, mm(176), mm(250), QPageSize::EnvelopeB5},
    {"EnvB6", 35, mm(176), mm(125), QPageSize::EnvelopeB6},
    {"EnvItaly", 36, mm(110), mm(230), QPageSize::EnvelopeItalian},
    {"EnvMonarch", 37, 3.875, 7.5, QPageSize::EnvelopeMonarch},
    {"EnvPersonal", 38, 3.625, 6.5, QPageSize::EnvelopePersonal},
    {"FanfoldUS", 39, 14.875, 11, QPageSize::FanFoldUS},
    {"FanfoldStdGerman", 40, 8.5, 12, QPageSize::FanFoldGerman},
    {"ISOB4", 42, mm(250), mm(353), QPageSize::B4},
    {"Custom", CustomPaperNumber, mm(210), mm(297), QPageSize::Custom},
    // The ISO sizes: inches rounded to a tenth would not recognise a real
    // A0, A1 or A2 page within the 0.01 inch of FindPaperSize.
    {"A0", 257, mm(841), mm(1189), QPageSize::A0},
    {"A1", 258, mm(594), mm(841), QPageSize::A1},
    {"A2", 66, mm(420), mm(594), QPageSize::A2},
    // The next four are listed wider than high; Qt's sizes of these names
    // are upright, so the rows keep their own dimensions.
    {"ArchD", 259, 36, 24, QPageSize::Custom},
    {"ArchE1", 260, 42, 30, QPageSize::Custom},
    {"AnsiD", 261, 34, 22, QPageSize::Custom},
    {"AnsiB", 262, 17, 11, QPageSize::AnsiB},
};

EConvertError NotANumber(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

// Digits with "." as the decimal separator to a number; raises for
// anything else (an empty text, two separators, no digit).
double ParseCleaned(const QString &cleaned, const QString &original)
{
    bool ok = false;
    // The C locale reads a dot as the decimal point whatever the user's locale is. Callers have
    // already turned commas into dots, so "1,234.5" arrives as "1.234.5" and is refused.
    const double v = QLocale::c().toDouble(cleaned, &ok);
    // Margin texts keep most letters, so "inf" or "nan" can get this far and would convert without
    // an error.
    if (!ok || !std::isfinite(v))
        throw NotANumber(original);
    return v;
}

// Drops everything but digits and separators, so "8.5in" gives 8.5. A part without digits, such as
// the left of "x11", raises, and the message quotes the whole typed text.
double ReadSizePart(const QString &part, const QString &original)
{
    QString cleaned;
    for (const QChar c : part) {
        if (c >= u'0' && c <= u'9')
            cleaned += c;
        else if (c == u'.' || c == u',')
            cleaned += u'.';
    }
    return ParseCleaned(cleaned, original);
}

} // namespace

double InchToUnit(TPaperUnit Unit, double Inches)
{
    switch (Unit) {
    case puPixels:
        return Inches * LayoutPixelsPerInch;
    case puMM:
        return Inches * MillimetresPerInch;
    case puPoints:
        return Inches * 72;
    case puInches:
        break;
    }
    return Inches;
}

double UnitToInch(TPaperUnit Unit, double Value)
{
    switch (Unit) {
    case puPixels:
        return Value / LayoutPixelsPerInch;
    case puMM:
        return Value / MillimetresPerInch;
    case puPoints:
        return Value / 72;
    case puInches:
        break;
    }
    return Value;
}

const TPaperSizeInfo &PaperSizeInfo(int Index)
{
    if (Index < 0 || Index >= PaperSizeCount)
        return PaperSizes[CustomPaperIndex];
    return PaperSizes[Index];
}

int PaperIndexOfNumber(int PaperNumber)
{
    // The keys have gaps, so a number is no offset: 20 belongs to row 18 and 66 to row 43.
    for (int i = 0; i < PaperSizeCount; ++i)
        if (PaperSizes[i].PaperNumber == PaperNumber)
            return i;
    return -1;
}

QPageSize PageSizeOf(int Index, double CustomWidth, double CustomHeight)
{
    const TPaperSizeInfo &info = PaperSizeInfo(Index);
    if (info.PageSizeId != QPageSize::Custom)
        return QPageSize(info.PageSizeId);
    // Only the exact custom ordinal takes the given size; one outside the table gets the custom
    // row with that row's own dimensions.
    const bool custom = Index == CustomPaperIndex;
    const QSizeF size = custom ? QSizeF(CustomWidth, CustomHeight) : QSizeF(info.Width, info.Height);
    return QPageSize(size, QPageSize::Inch, custom ? QString() : QString::fromLatin1(info.Name),
                     QPageSize::ExactMatch);
}

QSizeF OrientedSize(int Index, TPrinterOrientation Orientation)
{
    const TPaperSizeInfo &info = PaperSizeInfo(Index);
    // Landscape swaps whatever the row holds and does not force the longer side to be the width:
    // Ledger, 17 x 11 in its row, becomes 11 x 17.
    return Orientation == poLandscape ? QSizeF(info.Height, info.Width) : QSizeF(info.Width, info.Height);
}

QString FormatCustomSize(double Width, double Height)
{
    return FormatDecimal(Width) + u'x' + FormatDecimal(Height);
}

QString FormatDecimal(double Value)
{
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 is written as 0.3.
    QString text = QString::number(Value, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != u".")
        text.replace(u'.', point);
    return text;
}

double ReadMarginText(const QString &Text, bool AllowMillimetres)
{
    QString cleaned;
    bool millimetres = false;
    for (const QChar c : Text) {
        if (c.isSpace())
            continue;
        if (c == u'.' || c == u',') {
            cleaned += u'.';
        } else if (AllowMillimetres && (c == u'm' || c == u'M')) {
            // The letter is not copied, so "10 mm" is parsed as 10 and returned as 10 / 25.4,
            // about 0.394 inch.
            millimetres = true;
        } else {
            // Dots, commas and blanks were handled above, so this drops the remaining kind of
            // group separator, such as an apostrophe. Other characters stay, so that a stray
            // letter makes the parse fail.
            const QString group = QLocale().groupSeparator();
            if (group != u"." && group != u"," && QString(c) == group)
                continue;
            cleaned += c;
        }
    }
    const double v = ParseCleaned(cleaned, Text);
    return millimetres ? v / MillimetresPerInch : v;
}

TCustomSizeText ReadCustomSizeText(const QString &Text)
{
    TCustomSizeText size;
    const qsizetype x = Text.indexOf(u'x');
    if (x < 0) {
        size.Width = ReadSizePart(Text, Text);
    } else {
        size.Width = ReadSizePart(Text.left(x), Text);
        size.Height = ReadSizePart(Text.mid(x + 1), Text);
        size.HasHeight = true;
    }
    // The larger side settles the unit for both: "210x40" is millimetres throughout, while 50
    // itself still counts as inches. An "i" keeps "60x40in" in inches, but an "m" wins over it.
    const bool tooLargeForInches = std::max(size.Width, size.Height) > MaxInchesWithoutUnit;
    const bool millimetres = (tooLargeForInches && !Text.contains(u'i')) || Text.contains(u'm');
    if (millimetres) {
        size.Width /= MillimetresPerInch;
        size.Height /= MillimetresPerInch;
    }
    return size;
}

} // namespace Paper
