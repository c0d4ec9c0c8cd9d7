#pragma once
// The whole of a mail file for a message whose source was read only in part
// (a preview's head of a large file): what the part tree needs to list every
// part of the message with its whole size and to hand each part out whole,
// at any size, read where it lies in the user's file.
//
// The bytes the parser reads are the bytes a source would hold (line ends
// as TMailSource gives them, the same guards on header text, from the
// message's first header line on, without an EMLX file's trailer), made
// piece by piece from the file as they are asked for: nothing of the file
// is copied, and no more than a piece or two is held. A piece ends where a
// header field ends, so the guards see whole fields; a piece read again is
// made again the same way, so every position means the same byte however
// often and in whatever order it is read.
#include "mime/MimePlacedPart.h"
#include "text/MimeBase64.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

struct _GMimeStream;
class TMailFileState;

namespace MimeWholeSource {

class TPieces : public IEncodedBytes
{
public:
    explicit TPieces(std::shared_ptr<TMailFileState> file);

    // Up to n made bytes from position pos (positions count from the file's
    // first byte, as made); 0 at the end, -1 when the file cannot be read
    // (Error() says why: what happened to the file since it was shown).
    qsizetype Read(qint64 pos, char *to, qsizetype n) override;
    QString Error() const override;
    std::shared_ptr<TMailFileState> File() const override { return FFile; }
    bool InMemory() const override { return false; }
    // From the count each piece took of its bytes when it was made: only
    // the pieces the text begins and ends inside are read again.
    qint64 Base64Decoded(qint64 start, qint64 end) override;
    // Where the message's first header line begins (after an EMLX byte
    // count and a byte-order mark); -1 when the file cannot be read.
    qint64 MessageStart();
    // Bytes made of the whole file, read to its end when not known yet;
    // -1 when it cannot be read.
    qint64 Length();

    // Bytes read from the file at a time; a field longer than this is read
    // whole up to four times as much.
    static constexpr qint64 PieceBytes = qint64(4) << 20;

private:
    struct TPiece
    {
        qint64 Raw = 0, RawSize = 0; // where in the file, how many bytes
        qint64 Made = 0, MadeSize = 0; // where in the made bytes, how many
        TBase64Count Base64; // of the made bytes, as base64 text
    };
    // Reads the next piece of the file and makes it (the cache holds it).
    bool Extend();
    // Makes the piece's bytes into the cache.
    bool Load(size_t index);
    // Makes raw bytes of piece index as a source would: answers their size.
    qsizetype Make(QByteArray &bytes, qsizetype size, bool last, bool first);
    // A UTF-16 file's piece as the line reader makes it: UTF-8, its lines
    // ended by LF alone (a CR before an LF dropped), the byte-order mark
    // of the first dropped, the last line ended.
    QByteArray MakeUtf16(const QByteArray &bytes, qsizetype size, bool last, bool first) const;
    // Where a UTF-16 piece may be cut so that every header field stays in
    // one piece: after an LF unit that no continuation line follows.
    qsizetype Utf16FieldBoundary(const QByteArray &buf) const;
    // The code unit at byte offset at (even) of buf.
    char16_t Unit(const QByteArray &buf, qsizetype at) const;
    bool Fail(const QString &why);

    mutable std::mutex FMutex;
    std::shared_ptr<TMailFileState> FFile;
    std::vector<TPiece> FPieces;
    qint64 FRawEnd = 0;   // file bytes made into pieces
    qint64 FMadeEnd = 0;  // made bytes of those pieces
    bool FAtEnd = false;  // the whole file is in pieces
    qint64 FStart = -1;   // the message's start
    int FUtf16 = -1;      // -1 not known yet, 0 8-bit, 1 UTF-16LE, 2 UTF-16BE
    size_t FCached = size_t(-1);
    QByteArray FCache;
    QString FError;
};

// A stream over made bytes of the pieces, from the message's start to the
// end (the caller owns the reference); null with Error set when the file
// cannot be read. Substreams share the pieces.
_GMimeStream *Open(const std::shared_ptr<TPieces> &pieces, QString &error);

// The pieces a stream made by Open (or any substream of it) reads, with
// its bounds; false for any other stream.
bool PiecesOf(_GMimeStream *stream, std::shared_ptr<TPieces> &pieces, qint64 &start, qint64 &end);

} // namespace MimeWholeSource
