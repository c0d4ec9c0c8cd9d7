#include "model/MailStringList.h"
#include "text/MailCharset.h"
#include "text/CharsetConv.h"

#include <QFile>
#include "FileNameBytes.h"
#include "FileReadStop.h"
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
    if (FileReadsStopped())
        throw EFileReadError(QStringLiteral("Reading stopped"));
    const qint64 n = FStream.read(FStreamBuffer.data(), FStreamBuffer.size());
    if (n <= 0 && FStream.pos() < FSrcStreamSize)
        throw EFileReadError(QStringLiteral("Cannot read stream"));
    FStreamIndex = 0;
    FStreamSize = int32_t(qMax<qint64>(n, 0));
    if (FStreamSize < FStreamBuffer.size())
        FLastReadFlag = true;
    return FStreamSize > 0;
}

QByteArray TAnsiTextReader::ReadLine(bool *terminated, qint64 maxBytes)
{
    QByteArray line;
    if (terminated)
        *terminated = false;
    for (;;) {
        if (line.size() >= maxBytes || (FStreamIndex >= FStreamSize && !Fill()))
            return line;
        const char *data = FStreamBuffer.constData();
        const qint64 room = maxBytes - line.size();
        const int32_t stop = room >= FStreamSize - FStreamIndex ? FStreamSize : FStreamIndex + int32_t(room);
        int32_t i = FStreamIndex;
        while (i < stop && data[i] != '\n')
            ++i;
        line.append(data + FStreamIndex, i - FStreamIndex);
        if (i == stop && i < FStreamSize) {
            FStreamIndex = i;
            return line;
        }
        if (i < FStreamSize) {
            FStreamIndex = i + 1;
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
    auto full = [&] { return maxLines >= 1 && FList.size() >= maxLines; };
    const qint64 pos = stream.pos();
    const QByteArray head = stream.peek(2);
    const bool utf16 = head.size() == 2 && stream.size() - pos > 2
                       && (head[1] == '\0' || head == QByteArray("\xFE\xFF", 2) || head == QByteArray("\xFF\xFE", 2));
    qint64 total = 0;
    if (utf16) {
        // Decoded piece by piece, each line kept as UTF-8, which loses
        // nothing (the 8-bit code page would): never the whole text at
        // once, so a file of one endless line costs its UTF-8 once.
        QStringDecoder decoder(head == QByteArray("\xFE\xFF", 2) ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        QByteArray line;
        QString held; // a high surrogate whose pair is in the next piece
        bool first = true;
        while (!full() && total < MaxSourceBytes) {
            if (FileReadsStopped())
                throw EFileReadError(QStringLiteral("Reading stopped"));
            const QByteArray chunk = stream.read(qMin<qint64>(1 << 20, MaxSourceBytes - total));
            if (chunk.isEmpty())
                break;
            total += chunk.size();
            QString text = held + decoder.decode(chunk);
            held.clear();
            if (!text.isEmpty() && text.back().isHighSurrogate()) {
                held = text.back();
                text.chop(1);
            }
            if (first && !text.isEmpty()) {
                first = false;
                if (text[0] == QChar(0xFEFF))
                    text.remove(0, 1);
            }
            qsizetype start = 0;
            for (qsizetype nl = text.indexOf(u'\n'); nl >= 0 && !full(); nl = text.indexOf(u'\n', start)) {
                line += QStringView(text).mid(start, nl - start).toUtf8();
                if (line.endsWith('\r'))
                    line.chop(1);
                FList.append(line);
                line.clear();
                start = nl + 1;
            }
            if (!full())
                line += QStringView(text).mid(start).toUtf8();
        }
        line += held.toUtf8();
        // A CR that ends the text is the last line's end, its LF cut off.
        const bool endsInCr = line.endsWith('\r');
        if (endsInCr)
            line.chop(1);
        // A line end at the very end adds no empty line; no text is one
        // empty line.
        if (!full() && (endsInCr || !line.isEmpty() || FList.isEmpty()))
            FList.append(line);
    } else {
        TAnsiTextReader reader(stream);
        do {
            if (full())
                break;
            bool terminated = false;
            QByteArray line = reader.ReadLine(&terminated, MaxSourceBytes - total);
            total += line.size() + 1;
            // A CR that ends the stream is the last line's end, its LF cut
            // off (a download cut short).
            if (!terminated && reader.Eof() && line.endsWith('\r')) {
                line.chop(1);
                terminated = true;
            }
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
