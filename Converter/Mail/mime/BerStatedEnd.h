#pragma once
// Whether bytes hold the whole of the BER element they begin with (DER is
// BER too): a CMS structure (an S/MIME "smime.p7m", a .p7m file) states its
// own length, in its outer header (definite) or by the end-of-contents
// octets that close each indefinite level. Bytes that stop before that end
// are the start of the structure only: a file cut short inside it, however
// its mail's own structure reads.
//
// The walk is fed the bytes in pieces, as they are decoded, and holds none
// of them. It goes down only into constructed elements of indefinite length
// (every element of definite length is passed over by its length), in a
// loop with a count of the open levels, never by recursion: the depth and
// the number of elements it reads are bounded, and a walk past a bound
// tells nothing.
#include <QtGlobal>

class TBerStatedEnd
{
public:
    enum TResult {
        Reading, // the end is not reached yet: more bytes are needed
        Reached, // the bytes hold the whole element (bytes after it are not looked at)
        Unknown, // no BER structure (or one past the bounds): nothing to tell
    };

    // Feeds the next bytes; answers the result so far. Once it is no longer
    // Reading, further bytes change nothing.
    TResult Feed(const char *data, qsizetype size);
    TResult Result() const { return FResult; }
    // Whether the bytes fed, all there are, stop before the stated end (no
    // bytes at all are no whole structure either).
    bool EndsShort() const { return FResult == Reading; }

    static constexpr int MaxDepth = 64;
    static constexpr qint64 MaxElements = qint64(1) << 24;

private:
    // Takes one byte of a header (tag and length); false when the header
    // is not BER.
    bool HeaderByte(unsigned char c);
    void HeaderDone();

    TResult FResult = Reading;
    qint64 FPos = 0;        // bytes fed
    qint64 FSkipTo = 0;     // the content of a definite element runs to here
    qint64 FElements = 0;
    int FOpen = 0;          // indefinite levels open
    // The header being read.
    int FHeaderBytes = 0;
    unsigned char FTag = 0;
    bool FTagLong = false;  // a tag number in more bytes
    int FTagBytes = 0;
    int FLengthBytes = -1;  // bytes of a long length still to read; -1 before the length byte
    quint64 FLength = 0;
    bool FIndefinite = false;
    bool FInLength = false;
};

// The CMS structure types whose data this walk judges: the content types
// "application/pkcs7-mime" and "application/x-pkcs7-mime" (compared without
// regard to case), or a file name ending in ".p7m".
bool IsCmsMimePart(const QString &contentType, const QString &fileName);
