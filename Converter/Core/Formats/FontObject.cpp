/*
 * Keeps a font's size in points and derives the pixel height, the point-sized Qt font and the
 * command text from it. SetHeight and SetCommandText both end in SetSize, which holds the size in
 * range. A colour stays as it was given until ColorToDrawColor resolves it for drawing.
 */
#include "FontObject.h"
#include "HTMLColors.h"
#include "xFileUtil.h"

#include <QColor>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int HeightPixelsPerInch = 96;
} // namespace

TFontObject::TFontObject(const QString &AName, int ASize, TColor AColor, TFontStyles AStyle)
    : FColor(AColor), FName(AName), FStyle(AStyle)
{
    SetSize(ASize);
}

int TFontObject::Height() const
{
    // Rounded to whole pixels: 10 points give 13.33, so -13. SetHeight turns -13 back into 9.75,
    // rounded to 10.
    return -int(std::lround(FSize * double(HeightPixelsPerInch) / 72));
}

void TFontObject::SetHeight(int Value)
{
    // Zero carries no size; passed on, it would be clamped to 1 point.
    if (Value == 0)
        return;
    SetSize(int(std::lround(std::abs(double(Value)) * 72 / HeightPixelsPerInch)));
}

void TFontObject::SetName(const QString &Value)
{
    if (!Value.trimmed().isEmpty())
        FName = Value.trimmed();
}

void TFontObject::SetSize(int Value)
{
    FSize = std::clamp(Value, 1, MaxSize);
}

void TFontObject::Assign(const TFontObject &Source)
{
    FCharset = Source.FCharset;
    FColor = Source.FColor;
    FName = Source.FName;
    FOrientation = Source.FOrientation;
    FPitch = Source.FPitch;
    FSize = Source.FSize;
    FStyle = Source.FStyle;
    FQuality = Source.FQuality;
}

QFont TFontObject::ToQFont(int PixelSize) const
{
    QFont font(FName);
    font.setPixelSize(std::max(1, PixelSize));
    font.setBold(FStyle.testFlag(fsBold));
    font.setItalic(FStyle.testFlag(fsItalic));
    font.setUnderline(FStyle.testFlag(fsUnderline));
    font.setStrikeOut(FStyle.testFlag(fsStrikeOut));
    return font;
}

QFont TFontObject::ToQFontPoints() const
{
    // The pixel size of 1 is only a placeholder: setPointSize replaces it, as a QFont holds either
    // a pixel or a point size.
    QFont font = ToQFont(1);
    font.setPointSize(FSize);
    return font;
}

QColor TFontObject::ToQColor() const
{
    return ColorToDrawColor(FColor);
}

QString TFontObject::CommandText() const
{
    return u'[' + FName + u',' + QString::number(FSize) + u',' + ColorToHTMLColor(FColor) + u']';
}

void TFontObject::SetCommandText(const QString &Value)
{
    // Parts are taken by place, and an empty or absent one changes nothing: "[,14]" sets the size
    // to 14 and keeps name and colour.
    const QStringList words = StripCommandBrackets(Value).split(u',');
    if (!words.isEmpty())
        SetName(words[0]);
    if (words.size() > 1) {
        bool ok = false;
        const int size = words[1].trimmed().toInt(&ok);
        if (ok)
            SetSize(size);
    }
    if (words.size() > 2 && !words[2].trimmed().isEmpty())
        FColor = HTMLColorToColor(words[2].trimmed());
}

QString StripCommandBrackets(const QString &Value)
{
    QString text = Value.trimmed();
    if (!text.startsWith(u'['))
        return text;
    text.remove(0, 1);
    if (text.endsWith(u']'))
        text.chop(1);
    return text;
}

QColor ColorToDrawColor(TColor Color)
{
    const TColor rgb = ColorToRGB(Color);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}
