#pragma once
// The one quoted-printable decoder of mail data (bodies, attachments, the
// report's parts), read whole or in pieces.
#include <QByteArray>
#include <QtGlobal>

// The value of a hex digit of either case, -1 for any other byte (the
// escapes of quoted-printable and of encoded words).
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted-printable as the MIME library decodes it, with RFC 2045's soft
// line break after blanks: "=" and two hex digits of either case are their
// byte; "=" LF and "=" CR LF are soft line breaks, and so is "=" followed
// by blanks (spaces, tabs) before the line end, which writers and gateways
// leave there (the blanks go first, the "=" then ends the line). Any other
// "=" stays with the byte after it, as the library keeps it; a "=" at the
// very end of the text is dropped, with any blanks after it. Blanks before
// a line end that follow no "=" stay.
class TQuotedPrintableDecoder
{
public:
    // The most bytes Decode writes for size bytes of text, with what it
    // holds from earlier pieces.
    qsizetype MaxDecoded(qsizetype size) const { return size + FBlanks.size() + 4; }
    // Decodes the next piece into out; answers the bytes written.
    qsizetype Decode(const char *in, qsizetype size, char *out);
    // The end of the text: whatever is held is a soft break or dropped.
    void Finish() { FState = 0; FBlanks.clear(); }

private:
    int FState = 0;     // 0 text, 1 after "=", 2 after "=" and a byte, 3 after "=" and blanks, 4 and CR
    char FSave = 0;     // the byte after "=" (state 2)
    QByteArray FBlanks; // the blanks after "=" (states 3 and 4)
};

// The whole of a quoted-printable text, decoded.
QByteArray DecodeQuotedPrintableText(const char *in, qsizetype size);
