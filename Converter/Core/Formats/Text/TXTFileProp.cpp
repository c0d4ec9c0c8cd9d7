/*
 * Implements the text font, whose value setters also switch it on, and the text options block that
 * owns it.
 */
#include "TXTFileProp.h"
#include "pmReportProp.h"

#include <algorithm>

void TTextFont::SetName(const QString &Value)
{
    FName = Value;
    FEnabled = true;
}

void TTextFont::SetSize(int Value)
{
    // Out-of-range sizes are clamped, not refused: 0 becomes 1.
    FSize = std::clamp(Value, 1, TFontObject::MaxSize);
    FEnabled = true;
}

void TTextFont::SetCharSpacing(int Value)
{
    FCharSpacing = Value;
    FEnabled = true;
}

QString TTextFont::StyleStr() const
{
    return FontStyleToText(TFontStyles(FStyle.toInt()));
}

void TTextFont::SetStyleStr(const QString &Value)
{
    // The two style flag types are converted through their integer value, so their bits must
    // agree.
    SetStyle(TFontObject::TFontStyles(TextToFontStyle(Value).toInt()));
}

void TTextFont::SetStyle(TFontObject::TFontStyles Value)
{
    FStyle = Value;
    FEnabled = true;
}

TTXTFileProperties::TTXTFileProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FFont(std::make_unique<TTextFont>())
{
}

TTXTFileProperties::~TTXTFileProperties() = default;
