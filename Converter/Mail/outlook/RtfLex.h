#pragma once
// What every reader of RTF in the program reads alike: control words,
// control symbols, and 8-bit text that waits for its code page. The RTF
// reader and the reader of HTML carried in RTF both go through these, so a
// text reads the same whichever of them reads it.
#include <QByteArray>
#include <QString>
#include <QStringView>

struct TRtfControlWord
{
    QStringView Word; // the letters, without the backslash
    bool HasParam = false;
    int Param = 0;
};

// Reads the control word whose backslash is at text[at] (a letter follows
// it): up to 32 ASCII letters, a number with an optional minus sign, and
// the one blank that ends it. Returns the position after it.
qsizetype ReadRtfControlWord(const QString &text, qsizetype at, TRtfControlWord &word);

// The character a control symbol (a backslash and the one character after
// it) stands for in text; 0 when it stands for none. The escaped "\", "{"
// and "}" are text of the document's code page: they go to TRtfPendingText.
char16_t RtfSymbolChar(QChar symbol);

// The character a control word names (\emdash, \bullet, \lquote...); 0 for
// every other word.
char16_t RtfWordChar(QStringView word);

// 8-bit text waiting for its code page: escaped bytes (\'hh) and plain
// characters of the RTF alike, so that a double-byte character whose second
// byte is written as a plain character (\'83e, \'95\\) is decoded whole.
class TRtfPendingText
{
public:
    // Takes a plain character of the RTF as its byte; false when it stands
    // for no byte (the caller writes what is pending and then it).
    bool AddChar(QChar c);
    void AddByte(char b) { FBytes.append(b); }
    bool IsEmpty() const { return FBytes.isEmpty(); }
    // The text in the code page (the program's 8-bit code page for 0);
    // nothing is pending afterwards.
    QString Take(int codePage);

private:
    QByteArray FBytes;
};
