#include "mime/BerStatedEnd.h"

#include <QString>

#include <limits>

bool TBerStatedEnd::HeaderByte(unsigned char c)
{
    ++FHeaderBytes;
    if (FHeaderBytes == 1) {
        FTag = c;
        FTagLong = (c & 0x1F) == 0x1F;
        FTagBytes = 0;
        FLengthBytes = -1;
        FLength = 0;
        FIndefinite = false;
        FInLength = !FTagLong;
        return true;
    }
    if (!FInLength) {
        // A tag number in further bytes, the last without its top bit; no
        // type of these structures needs more than four.
        if (++FTagBytes > 4)
            return false;
        if (!(c & 0x80))
            FInLength = true;
        return true;
    }
    if (FLengthBytes < 0) {
        if (c < 0x80) {
            FLength = c;
            FLengthBytes = 0;
        } else if (c == 0x80) {
            // Only a constructed element may leave its length open.
            if (!(FTag & 0x20))
                return false;
            FIndefinite = true;
            FLengthBytes = 0;
        } else {
            FLengthBytes = c & 0x7F;
            if (FLengthBytes > 8)
                return false;
        }
        return true;
    }
    FLength = (FLength << 8) | c;
    --FLengthBytes;
    return true;
}

void TBerStatedEnd::HeaderDone()
{
    FHeaderBytes = 0;
    if (++FElements > MaxElements) {
        FResult = Unknown;
        return;
    }
    const bool endOfContents = FTag == 0 && !FTagLong && !FIndefinite && FLength == 0;
    if (endOfContents) {
        // Closes the innermost open level; the whole element once none is.
        if (FOpen == 0) {
            FResult = Unknown;
            return;
        }
        if (--FOpen == 0)
            FResult = Reached;
        return;
    }
    if (FIndefinite) {
        if (++FOpen > MaxDepth)
            FResult = Unknown;
        return;
    }
    if (FLength > quint64(std::numeric_limits<qint64>::max() - FPos)) {
        FResult = Unknown;
        return;
    }
    FSkipTo = FPos + qint64(FLength);
    // The outer element of definite length: its end is the end.
    if (FOpen == 0 && FSkipTo == FPos)
        FResult = Reached;
}

TBerStatedEnd::TResult TBerStatedEnd::Feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    while (FResult == Reading && i < size) {
        if (FPos < FSkipTo) {
            const qint64 step = qMin<qint64>(FSkipTo - FPos, size - i);
            FPos += step;
            i += qsizetype(step);
            // The outer element of definite length ended with its content.
            if (FPos == FSkipTo && FOpen == 0)
                FResult = Reached;
            continue;
        }
        const auto c = static_cast<unsigned char>(data[i++]);
        ++FPos;
        // A CMS structure is a SEQUENCE: other bytes are no such structure.
        if (FPos == 1 && c != 0x30) {
            FResult = Unknown;
            break;
        }
        if (!HeaderByte(c)) {
            FResult = Unknown;
            break;
        }
        if (FInLength && FLengthBytes == 0)
            HeaderDone();
    }
    return FResult;
}

bool IsCmsMimePart(const QString &contentType, const QString &fileName)
{
    return contentType.compare(QLatin1String("application/pkcs7-mime"), Qt::CaseInsensitive) == 0
           || contentType.compare(QLatin1String("application/x-pkcs7-mime"), Qt::CaseInsensitive) == 0
           || fileName.endsWith(QLatin1String(".p7m"), Qt::CaseInsensitive);
}
