#pragma once
// A mail file read once: one buffer that the format probe, the MSG reader and
// the MIME parser all read in place, so that no reader opens the file again
// or copies its bytes.
//
// The buffer is the MIME parser's own kind of byte array, so the parser takes
// it without a copy; the bytes stay where they are as long as any part parsed
// from them (or any QByteArray view of Bytes()) is in use.
#include "model/MailStringList.h"
#include <QByteArray>
#include <QString>
#include <memory>

struct _GByteArray;
class QIODevice;
class TMailFileState;

class TMailSource
{
public:
    // A whole source is cut here (as the line reader cuts it), so that one
    // huge file cannot exhaust memory.
    static constexpr qint64 MaxBytes = TMailStringList::MaxSourceBytes;

    ~TMailSource();
    TMailSource(const TMailSource &) = delete;
    TMailSource &operator=(const TMailSource &) = delete;

    // Opens the file (others may read, not write) and reads it: everything,
    // or, with maxLines of 1 or more, up to the end of line maxLines (the
    // rest stays unread until ReadRest), and never more than maxBytes.
    // EFileReadError when the file cannot be opened or read.
    // With keepState, the state of the file as it was opened is kept
    // (FileState), for what hands the message's data out later; with
    // proveRead too, the reads prove its bytes as they go (the preview's:
    // TMailFileState::ProveAsItIsRead).
    static std::shared_ptr<TMailSource> ReadFile(const QString &fileName, int maxLines = -1,
                                                 qint64 maxBytes = MaxBytes, bool keepState = false,
                                                 bool proveRead = false);
    // The state of the file read, when ReadFile was asked to keep it.
    const std::shared_ptr<TMailFileState> &FileState() const { return FFileState; }
    // The state kept, else one taken now over the handle that reads the
    // file (so it is the file read); none for bytes, or once the file was
    // read whole and its handle closed.
    std::shared_ptr<TMailFileState> TakeFileState();
    // The same over bytes held in memory (a file's bytes read elsewhere):
    // cut as ReadFile cuts a file of these bytes.
    static std::shared_ptr<TMailSource> ReadBytes(const QByteArray &bytes, int maxLines = -1,
                                                  qint64 maxBytes = MaxBytes);
    // A source holding a copy of bytes.
    static std::shared_ptr<TMailSource> FromBytes(const QByteArray &bytes);

    const char *Data() const;
    char *MutableData();
    qsizetype Size() const;
    // The bytes as a QByteArray that shares them (no copy); valid while the
    // source lives and is not changed.
    QByteArray Bytes() const;
    // Whether the whole file (or all bytes given) is held.
    bool Complete() const { return FComplete; }
    // Keeps the first size bytes and reads no more: the source is then
    // complete, as one cut at MaxBytes is.
    void CutAt(qsizetype size);
    // Reads what ReadFile left unread, up to maxBytes in all (never more
    // than MaxBytes); the source is then complete unless maxBytes, below
    // MaxBytes, left bytes unread.
    void ReadRest(qint64 maxBytes = MaxBytes);
    // A source cut by ReadFile read again from its start, as ReadFile reads
    // (maxLines, maxBytes), on the file handle this one still holds: one
    // open for both (this source gives up its handle). A complete source
    // answers a copy of its bytes.
    std::shared_ptr<TMailSource> Again(int maxLines = -1, qint64 maxBytes = MaxBytes);

    // The line ends the 8-bit line reader gives (TMailStringList): every line
    // ends with one LF, a CR before it is dropped (a lone CR stays), the last
    // line gets an LF when it has none (a CR that ends the bytes is that
    // line's end: its LF was cut off), and no bytes give one empty line.
    // Done in place, in one pass.
    void NormaliseLineEnds();
    // Removes the property list that an EMLX file carries after its message
    // (with the two lines before it), as TMailStringList::RemoveAppleTrailer.
    void RemoveAppleTrailer();
    // Whether the bytes are UTF-16 text by the line reader's rule (second
    // byte 0, or a UTF-16 byte-order mark, and more than two bytes).
    bool IsUtf16() const;

    // The same three on bytes held elsewhere. NormaliseLineEnds needs room
    // for one byte more than size and answers the new size; AppleTrailerCut
    // answers the size the bytes keep (size when there is no trailer).
    static qsizetype NormaliseLineEnds(char *data, qsizetype size);
    // The same from bytes into another buffer (room for size + 1 bytes),
    // leaving the bytes as they are.
    static qsizetype NormaliseLineEnds(const char *from, qsizetype size, char *to);
    static qsizetype AppleTrailerCut(const char *data, qsizetype size);
    static bool IsUtf16(const char *data, qsizetype size);
    // The LF bytes in [data, data + size).
    static qsizetype CountLineEnds(const char *data, qsizetype size);

    // For the MIME parser: the byte array the bytes live in.
    _GByteArray *ByteArray() const { return FArray; }

private:
    TMailSource();
    // Room for n bytes without a new allocation.
    void Reserve(qint64 n);
    // Appends up to n bytes of the file; answers how many were read.
    qint64 ReadMore(qint64 n);
    // A start (bytes read up to a bound, the file going on) whose last line
    // has not ended where the bound fell reads on until that line shows
    // what it is: a line that begins as a boundary line does to its line
    // end (a boundary-like line cut short, or followed by a lone CR and more
    // text in the file, is no boundary), and a line whose last byte is a CR
    // to the byte after it (an LF ends the line there; anything else does
    // not). At most LineEndLookBack bytes more. False when the file ended
    // meanwhile (the source holds it whole).
    bool ReadOnToLineEnd();
    static constexpr qint64 LineEndLookBack = 1024;
    // Reads the open file or bytes from where they stand into the empty
    // buffer, as ReadFile describes.
    void Read(int maxLines, qint64 maxBytes);

    _GByteArray *FArray = nullptr;

    std::unique_ptr<QIODevice> FFile; // open until the whole file is read
    std::shared_ptr<TMailFileState> FFileState;
    QString FFileName;
    bool FComplete = true;
};

// TMailSource::NormaliseLineEnds from bytes into a buffer apart, the bytes
// given in pieces: each piece is made LF as soon as it is read, while it is
// still in the processor's cache, and the result is the same as that of the
// pieces together (a CR that ends one piece is kept until the next shows
// whether LF follows it).
class TLineEndsWriter
{
public:
    // Writes at to, which has room for the bytes of every piece and one more.
    explicit TLineEndsWriter(char *to) : FTo(to) {}
    void Append(const char *from, qsizetype size);
    // After the last piece: answers the size written.
    qsizetype Finish();
    // The bytes written so far (a CR that ended the last piece waits for
    // the next one).
    qsizetype Written() const { return FWritten; }

private:
    char *FTo;
    qsizetype FWritten = 0;
    bool FPendingCr = false;
};
