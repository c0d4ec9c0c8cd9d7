/*
 * Loads text, line by line, into a list of byte strings and can cut a property list off its end.
 * LoadFromFile opens the file and hands it to LoadFromStream, which peeks at two bytes and then
 * either decodes the whole text as UTF-16 or lets TAnsiTextReader deliver raw lines from its block
 * buffer. Line ends are not stored, and a failed open or read throws EFileReadError.
 */
#include "MailStringList.h"
#include "MimeMessage.h"
#include "CharsetConv.h"

#include <QFile>
#include "FileNameBytes.h"
#include <QStringDecoder>

TAnsiTextReader::TAnsiTextReader(QIODevice &stream)
    : FStream(stream), FSrcStreamSize(stream.size())
{
    FStreamBuffer.resize(8192);
}

bool TAnsiTextReader::Fill()
{
    if (FLastReadFlag)
        return false;
    // A read error is told from the normal end by position: nothing read while bytes remain
    // throws, nothing read at the end just leaves the buffer empty.
    const qint64 n = FStream.read(FStreamBuffer.data(), FStreamBuffer.size());
    if (n <= 0 && FStream.pos() < FSrcStreamSize)
        throw EFileReadError(QStringLiteral("Cannot read stream"));
    FStreamIndex = 0;
    FStreamSize = int32_t(qMax<qint64>(n, 0));
    // A block shorter than the buffer counts as the last one, so the stream is not read again.
    if (FStreamSize < FStreamBuffer.size())
        FLastReadFlag = true;
    return FStreamSize > 0;
}

QByteArray TAnsiTextReader::ReadLine(bool *terminated)
{
    QByteArray line;
    if (terminated)
        *terminated = false;
    for (;;) {
        if (FStreamIndex >= FStreamSize && !Fill())
            return line;
        const char *data = FStreamBuffer.constData();
        int32_t i = FStreamIndex;
        while (i < FStreamSize && data[i] != '\n')
            ++i;
        line.append(data + FStreamIndex, i - FStreamIndex);
        if (i < FStreamSize) {
            FStreamIndex = i + 1;
            // The test is on the collected line, not the buffer, so a CR that ended the previous
            // block is also removed when its LF opens the next.
            if (line.endsWith('\r'))
                line.chop(1);
            if (terminated)
                *terminated = true;
            return line;
        }
        FStreamIndex = FStreamSize;
    }
}

QString TMailStringList::Get(int index) const
{
    return AnsiToString(FList.at(index));
}

void TMailStringList::LoadFromStream(QIODevice &stream, int maxLines)
{
    // A maxLines of 0 or less means no limit. Lines already in the list count too.
    auto full = [&] { return maxLines >= 1 && FList.size() >= maxLines; };
    const qint64 pos = stream.pos();
    const QByteArray head = stream.peek(2);
    // Two-byte text is known by its byte-order mark, or by a zero second byte, as in "F" stored as
    // 46 00.
    const bool utf16 = head.size() == 2 && stream.size() - pos > 2
                       && (head[1] == '\0' || head == QByteArray("\xFE\xFF", 2) || head == QByteArray("\xFF\xFE", 2));
    qint64 total = 0;
    if (utf16) {
        // The whole text is decoded once; its lines are kept as UTF-8, which
        // loses nothing (the 8-bit code page would).
        QByteArray bytes;
        while (bytes.size() < MaxSourceBytes) {
            const QByteArray chunk = stream.read(qMin<qint64>(1 << 20, MaxSourceBytes - bytes.size()));
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        QStringDecoder decoder(head == QByteArray("\xFE\xFF", 2) ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                               QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (!text.isEmpty() && text[0] == QChar(0xFEFF))
            text.remove(0, 1);
        qsizetype start = 0;
        while (start <= text.size() && !full()) {
            qsizetype nl = text.indexOf(u'\n', start);
            if (nl < 0) {
                // Text that ends in a line end adds no empty line: for "a\n" start is 2, equal to
                // the size, and the list already holds "a". Empty text still gives one empty line.
                if (start < text.size() || FList.isEmpty())
                    FList.append(text.mid(start).toUtf8());
                break;
            }
            qsizetype end = nl;
            if (end > start && text[end - 1] == u'\r')
                --end;
            FList.append(text.mid(start, end - start).toUtf8());
            start = nl + 1;
        }
    } else {
        TAnsiTextReader reader(stream);
        do {
            if (full())
                break;
            bool terminated = false;
            QByteArray line = reader.ReadLine(&terminated);
            total += line.size() + 1;
            // A line end at the very end adds no empty line; an empty stream
            // is one empty line.
            if (!terminated && line.isEmpty() && !FList.isEmpty())
                break;
            FList.append(line);
            if (!terminated)
                break;
        } while (!reader.Eof() && total < MaxSourceBytes);
    }
    FList.squeeze();
}

std::shared_ptr<QFile> OpenForReading(const QString &fileName)
{
    QString error;
    std::shared_ptr<QFile> file = OpenFileForReading(fileName, &error);
    if (!file)
        throw EFileReadError(QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayFileName(fileName), error));
    return file;
}

void TMailStringList::LoadFromFile(const QString &fileName, int maxLines)
{
    // The temporary pointer keeps the file open until LoadFromStream has returned.
    LoadFromStream(*OpenForReading(fileName), maxLines);
}

void TMailStringList::RemoveAppleTrailer()
{
    int last = Count() - 1;
    while (last >= 0 && FList[last].trimmed().isEmpty())
        --last;
    if (last < 0 || !FList[last].toLower().startsWith("</plist>"))
        return;
    for (int p = last; p >= 0; --p) {
        if (FList[p].toLower().startsWith("<plist ")) {
            if (p >= 2)
                FList.erase(FList.begin() + (p - 2), FList.end());
            return;
        }
    }
}
