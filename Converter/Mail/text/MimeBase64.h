#pragma once
// The one base64 decoder of mail data (bodies, attachments, probes), and the
// size count that agrees with it byte for byte.
//
// The text is read as groups of four alphabet characters, three bytes each;
// every other byte (line ends, blanks, stray bytes) is skipped. A "=" ends
// the group it cuts: two characters held give one byte, three give two, one
// gives none; the next alphabet character begins a new group, so that text
// made of pieces encoded each on its own and joined ("QQ==QkI=") decodes to
// the pieces' bytes joined, as GNU base64 decodes it. A "=" that cuts no
// group (the second of "==", a stray one) is skipped. The text's end ends
// a group left open the same way a "=" would.
#include <QtGlobal>

class TBase64Decoder
{
public:
    // The most bytes Decode can write for size bytes of text, with what it
    // holds from earlier pieces; Finish writes at most two.
    static constexpr qsizetype MaxDecoded(qsizetype size) { return size - size / 4 + 3; }

    // Decodes the next piece of the text into out; answers the bytes
    // written. A group may run from one piece into the next.
    qsizetype Decode(const char *in, qsizetype size, char *out);
    // The end of the text: the bytes of a group left open, into out.
    qsizetype Finish(char *out);

private:
    quint32 FBits = 0; // the characters' values of the open group
    int FHeld = 0;     // how many
};

// The bytes TBase64Decoder makes of base64 text, counted from its characters
// without decoding them. Count takes the text's pieces in turn; Append takes
// the count of the text that follows, made apart (a piece counted once when
// it was read, joined with others later without reading it again).
class TBase64Count
{
public:
    void Count(const char *data, qsizetype size);
    void Append(const TBase64Count &next);
    qint64 Decoded() const;

private:
    qint64 FDecoded = 0;  // of the text before the last "="
    qint64 FAlphabet = 0; // alphabet characters since
    qint64 FFirst = 0;    // alphabet characters before the first "="
    bool FPadded = false; // whether there was a "="
};
