#pragma once

#include <QByteArray>
#include <QCryptographicHash>

// Attachment data for the tests of parts read where they lie.
namespace PayloadTest {

// Bytes that every offset tells apart: a cut or a shifted copy never
// matches them.
inline QByteArray Payload(qint64 size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Base64 in lines of 76 characters, as mail programs write it.
inline QByteArray Base64Lines(const QByteArray &data, const QByteArray &eol = QByteArrayLiteral("\r\n"))
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * eol.size() + eol.size());
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + eol;
    return out;
}

inline QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace PayloadTest
