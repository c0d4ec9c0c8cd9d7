#pragma once
// Colour values to and from the text that option files and command lines
// carry: "#RRGGBB" (the "#" optional) or one of the 140 HTML colour names.
// Colour values are blue-green-red (red in the low byte).
#include "xTypes.h"

#include <QString>

// The colour of Text: six hexadecimal digits after an optional "#" (anything
// after the sixth digit is ignored), else a colour name (letter case
// ignored). False, with Color untouched, when the text is neither.
bool TryHTMLColorToColor(const QString &Text, TColor &Color);
// As TryHTMLColorToColor; a text that is no colour gives black (0) and a
// logged warning naming it, so a typing error is never silently black.
TColor HTMLColorToColor(const QString &Text);
// The name of the first table entry with the colour's low 24 bits (so a
// system colour is written from its low bytes), else "#RRGGBB" in upper-case
// hexadecimal.
QString ColorToHTMLColor(TColor Color);

// The table in its order: name and colour value.
struct THTMLColorName
{
    const char *Name;
    TColor Color;
};
int HTMLColorNameCount();
const THTMLColorName &HTMLColorNameAt(int Index);
