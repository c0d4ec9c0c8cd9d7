#pragma once
// The font files that PDF pages of our own are drawn with, found through
// fontconfig: the family the options name when it has the glyphs of the
// text, else the closest family that has them. Only TrueType files, which
// the PDF painter embeds. Safe to call from any thread.
#include <QString>

// The TrueType file for Text in Family (or fontconfig's substitute for the
// family); the file of the family itself when no installed font has every
// character of Text; empty when no TrueType font is installed.
QString FindPDFFontFile(const QString &Family, const QString &Text = QString());

