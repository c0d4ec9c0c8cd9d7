/*
 * Keeps JPEG quality and smoothing in range and notes that they were set.
 */
#include "JPEGFileProp.h"

#include <algorithm>

TJPEGFileProperties::TJPEGFileProperties(TCustomProperties *AOwner) : TImageFormatProperties(AOwner)
{
    // Both setters also raise FQualitySet, so a new block starts with it true.
    SetQuality(80);
    SetSmoothing(0);
}

void TJPEGFileProperties::SetQuality(int Value)
{
    FQuality = std::clamp(Value, 1, 100);
    FQualitySet = true;
}

void TJPEGFileProperties::SetSmoothing(int Value)
{
    FSmoothing = std::clamp(Value, 0, 100);
    FQualitySet = true;
}
