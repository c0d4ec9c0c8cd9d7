#pragma once
// Emoji in an HTML text replaced by small inline pictures. The pictures are
// drawn from the colour-emoji font of the system (Noto Color Emoji) on first
// use and kept for the process; only code points the font has are replaced.
// The forms found: the character itself in UTF-8, a decimal or hexadecimal
// character reference (";" optional), and the two references of a UTF-16
// surrogate pair.
#include <QByteArray>
#include <QHash>

class THTMLGoogleEmo
{
public:
    // Replaces the emoji of Html (bytes of the page) and answers the new
    // bytes. Bmp: pictures as BMP on white instead of PNG. The raw UTF-8
    // form is looked for only when the page is UTF-8 (Utf8).
    static QByteArray SetEmoIcons(const QByteArray &Html, bool Bmp, bool Utf8 = true);
    // The code point a key of the table stands for; 0 when none.
    static uint CodePointOfKey(const QByteArray &Key);
    // Whether the font has a picture for the code point (and it is in one
    // of the ranges taken).
    static bool HasEmoji(uint CodePoint);
    // The PNG picture of a code point; empty when the font has none.
    static QByteArray EmojiPicture(uint CodePoint);

private:
    explicit THTMLGoogleEmo(bool Bmp) : FBmp(Bmp) {}
    QByteArray Markup(uint CodePoint);

    QHash<uint, QByteArray> FImages; // code point to finished markup
    bool FBmp;
};
