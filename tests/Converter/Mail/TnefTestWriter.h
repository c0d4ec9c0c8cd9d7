/*
 * Builds a TNEF stream by appending to one buffer. The constructor writes the signature and
 * version, then each Attribute call adds one record, so the order of calls is the order in the
 * stream. The static helpers return values only: properties go into Block, and the block's bytes
 * go into Attribute. A finished stream can be wrapped by Message and nested in another writer's
 * block.
 */
#pragma once
// A small writer of TNEF streams for the tests: legacy attributes, MAPI
// property blocks, a recipient table, attachments and embedded messages.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

class TTnefTestWriter
{
public:
    struct TProp
    {
        // The upper 16 bits are the property id, the lower 16 its type: 0x0037001F is id 0x0037 of
        // type 0x001F.
        quint32 Tag = 0;
        QByteArray Value; // fixed-size bytes, or the bytes of a string, binary or object
        bool Named = false;
        bool Multi = false;
    };

    TTnefTestWriter()
    {
        U32(FData, 0x223E9F78);
        U16(FData, 0x0001);
        QByteArray version;
        U32(version, 0x00010000);
        Attribute(1, 0x00089006, version);
    }

    // Refers to the writer's own buffer; copy it if it must outlive the writer.
    const QByteArray &Data() const { return FData; }

    void Attribute(quint8 level, quint32 id, const QByteArray &value)
    {
        FData.append(char(level));
        U32(FData, id);
        U32(FData, quint32(value.size()));
        FData.append(value);
        quint16 sum = 0;
        // The checksum covers the value alone, modulo 65536. The cast keeps high bytes positive:
        // E4 04 00 00 sums to 232, where a signed char would give 65512.
        for (char c : value)
            sum = quint16(sum + quint8(c));
        U16(FData, sum);
    }

    static QByteArray Block(const std::vector<TProp> &props)
    {
        QByteArray b;
        U32(b, quint32(props.size()));
        for (const TProp &p : props) {
            const quint16 type = quint16(p.Tag & 0xFFFF);
            U16(b, quint16(type | (p.Multi ? 0x1000 : 0)));
            U16(b, quint16(p.Tag >> 16));
            if (p.Named) {
                b.append(QByteArray(16, '\x11'));
                U32(b, 0);
                U32(b, 0x8001);
            }
            // These types state a value count and a byte length before their bytes; a single
            // fixed-size value follows its tag directly.
            const bool variable = type == 0x001E || type == 0x001F || type == 0x0102 || type == 0x000D;
            if (variable || p.Multi)
                U32(b, 1);
            if (variable) {
                U32(b, quint32(p.Value.size()));
                b.append(p.Value);
            } else {
                b.append(p.Value);
            }
            // Padding is not part of the stated length. A block with only "IPM.Note" reaches 16 +
            // 9 = 25 bytes and is filled to 28.
            while (b.size() % 4)
                b.append('\0');
        }
        return b;
    }

    static TProp Str8(quint32 tag, const QByteArray &text) { return {tag, text + '\0'}; }
    static TProp Unicode(quint32 tag, const QString &text)
    {
        // Copies the UTF-16 units in the machine's byte order, so the stream is right only on a
        // little-endian host.
        QByteArray b(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return {tag, b + QByteArray(2, '\0')};
    }
    static TProp Int32(quint32 tag, quint32 v)
    {
        QByteArray b;
        U32(b, v);
        return {tag, b};
    }
    static TProp Date(quint32 tag, const QDateTime &utc)
    {
        // Moves the epoch from 1970 to 1601 in milliseconds, then scales to units of 100 ns; the
        // low half is written first.
        const quint64 ft = quint64(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
        QByteArray b;
        U32(b, quint32(ft));
        U32(b, quint32(ft >> 32));
        return {tag, b};
    }
    static TProp Binary(quint32 tag, const QByteArray &bytes) { return {tag, bytes}; }
    // An embedded message: the interface id of a message, then its stream.
    static TProp Message(const QByteArray &tnef)
    {
        return {0x3701000D, QByteArray::fromHex("0703020000000000C000000000000046") + tnef};
    }
    static QByteArray LegacyDate(const QDateTime &utc)
    {
        QByteArray b;
        const QDate d = utc.date();
        const QTime t = utc.time();
        // Qt numbers Sunday 7, and the remainder makes it 0. kSent, a Tuesday, gives 2021, 6, 1,
        // 10, 30, 0, 2.
        for (int v : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), d.dayOfWeek() % 7})
            U16(b, quint16(v));
        return b;
    }
    static QByteArray LegacyFrom(const QByteArray &name, const QByteArray &address)
    {
        QByteArray b;
        U16(b, 4);
        // The length includes the four 16-bit fields: 8 + 12 + 24 = 44 for the sample sender.
        U16(b, quint16(8 + name.size() + 1 + address.size() + 1));
        U16(b, quint16(name.size() + 1));
        U16(b, quint16(address.size() + 1));
        b += name + '\0' + address + '\0';
        return b;
    }

    static void U16(QByteArray &b, quint16 v)
    {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    }
    static void U32(QByteArray &b, quint32 v)
    {
        // Shifting gives little-endian order on any host: 0x223E9F78 becomes 78 9F 3E 22.
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    }

private:
    QByteArray FData;
};
