#pragma once
// The lines of a mail source, read without a UTF-16 copy of every line: an
// 8-bit line reader over a buffer, or the encoding-aware reader for UTF-16
// files.
#include "Exceptions.h"
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <limits>
#include <memory>

// A stream that delivers no bytes before its end.
class EFileReadError : public Exception
{
public:
    using Exception::Exception;
};

// The file opened for reading; EFileReadError (with the reason) when it cannot be.
std::shared_ptr<QFile> OpenForReading(const QString &fileName);

// Reads 8-bit lines: a line ends at LF or CR LF (both dropped); a lone CR
// stays in the line.
class TAnsiTextReader
{
public:
    explicit TAnsiTextReader(QIODevice &stream);
    bool Eof() const { return FLastReadFlag && FStreamIndex >= FStreamSize; }
    // The next line; terminated tells whether a line end was read. A line
    // longer than maxBytes is cut there (unterminated; the rest is read as
    // the next line).
    QByteArray ReadLine(bool *terminated = nullptr, qint64 maxBytes = std::numeric_limits<qint64>::max());

private:
    bool Fill();

    QIODevice &FStream;
    QByteArray FStreamBuffer;
    int32_t FStreamIndex = 0;
    int32_t FStreamSize = 0;
    qint64 FSrcStreamSize = 0;
    bool FLastReadFlag = false;
};

class TMailStringList
{
public:
    // Sources above this size are cut here, so that one huge file cannot
    // exhaust memory.
    static constexpr qint64 MaxSourceBytes = qint64(512) << 20;

    int Count() const { return int(FList.size()); }
    // The line as read (8-bit bytes; UTF-16 sources are held as UTF-8).
    const QByteArray &Line(int index) const { return FList.at(index); }
    const QList<QByteArray> &Lines() const { return FList; }
    QString Get(int index) const;
    void Clear() { FList.clear(); }
    void Delete(int index) { FList.removeAt(index); }
    void Insert(int index, const QByteArray &line) { FList.insert(index, line); }
    void Add(const QByteArray &line) { FList.append(line); }

    // Loads lines, stopping once maxLines are held (below 1: no limit) and
    // after MaxSourceBytes of the stream, also within a line (a file
    // without line breaks is one line).
    void LoadFromStream(QIODevice &stream, int maxLines = -1);
    void LoadFromFile(const QString &fileName, int maxLines = -1);

    // Removes the property list that an EMLX file carries after its message.
    void RemoveAppleTrailer();

private:
    QList<QByteArray> FList;
};
