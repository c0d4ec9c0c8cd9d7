#pragma once
// Small enhanced and 16-bit metafiles made record by record, for the tests
// of the metafile reader.
#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <initializer_list>

class TMetafileBytes
{
public:
    TMetafileBytes &U32(quint32 v) { return Raw(&v, 4); }
    TMetafileBytes &I32(qint32 v) { return U32(quint32(v)); }
    TMetafileBytes &U16(quint16 v) { return Raw(&v, 2); }
    TMetafileBytes &I16(qint16 v) { return U16(quint16(v)); }
    QByteArray Bytes;

private:
    template <class T>
    TMetafileBytes &Raw(const T *v, int n)
    {
        char buf[4];
        if (n == 4)
            qToLittleEndian<quint32>(quint32(*reinterpret_cast<const quint32 *>(v)), buf);
        else
            qToLittleEndian<quint16>(quint16(*reinterpret_cast<const quint16 *>(v)), buf);
        Bytes.append(buf, n);
        return *this;
    }
};

// An enhanced metafile of Width by Height pixels at 254 pixels per inch
// (device 1000 pixels on 100 millimetres, so a pixel is 0.1 millimetre).
class TEmfWriter
{
public:
    TEmfWriter(int Width, int Height) : FWidth(Width), FHeight(Height) {}
    // A record of that type with 32-bit parameters.
    TEmfWriter &Record(quint32 Type, std::initializer_list<qint32> Params)
    {
        TMetafileBytes r;
        r.U32(Type).U32(quint32(8 + 4 * Params.size()));
        for (qint32 p : Params)
            r.I32(p);
        FRecords.append(r.Bytes);
        ++FCount;
        return *this;
    }
    // A whole record as written elsewhere.
    TEmfWriter &Raw(const QByteArray &Record)
    {
        FRecords.append(Record);
        ++FCount;
        return *this;
    }
    TEmfWriter &Rectangle(int L, int T, int R, int B) { return Record(43, {L, T, R, B}); }
    TEmfWriter &SolidBrush(quint32 Index, quint32 ColorRef) { return Record(39, {qint32(Index), 0, qint32(ColorRef), 0}); }
    TEmfWriter &Select(quint32 Index) { return Record(37, {qint32(Index)}); }
    QByteArray Bytes() const
    {
        TMetafileBytes h;
        const int frameR = FWidth * 10, frameB = FHeight * 10; // hundredths of a millimetre
        h.U32(1).U32(108).I32(0).I32(0).I32(FWidth - 1).I32(FHeight - 1);
        h.I32(0).I32(0).I32(frameR).I32(frameB);
        h.U32(0x464D4520u).U32(0x10000).U32(0).U32(quint32(FCount + 2)).U16(1).U16(0);
        h.U32(0).U32(0).U32(0).I32(1000).I32(1000).I32(100).I32(100);
        h.U32(0).U32(0).U32(0).I32(100000).I32(100000); // pixel format, OpenGL, micrometres
        QByteArray out = h.Bytes;
        for (const QByteArray &r : FRecords)
            out += r;
        TMetafileBytes eof;
        eof.U32(14).U32(20).U32(0).U32(0).U32(20);
        out += eof.Bytes;
        // The header's byte count.
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 48);
        return out;
    }

private:
    int FWidth, FHeight;
    int FCount = 0;
    QList<QByteArray> FRecords;
};

// A 16-bit metafile, with the placeable header when a box is given: Box
// units, Inch units per inch.
class TWmfWriter
{
public:
    TWmfWriter &Record(quint16 Func, std::initializer_list<qint16> Params)
    {
        TMetafileBytes r;
        r.U32(quint32(3 + Params.size())).U16(Func);
        for (qint16 p : Params)
            r.I16(p);
        FRecords.append(r.Bytes);
        return *this;
    }
    QByteArray Bytes(bool Placeable, qint16 Right = 0, qint16 Bottom = 0, quint16 Inch = 96) const
    {
        QByteArray out;
        if (Placeable) {
            TMetafileBytes p;
            p.U32(0x9AC6CDD7u).U16(0).I16(0).I16(0).I16(Right).I16(Bottom).U16(Inch).U32(0);
            quint16 sum = 0;
            for (int i = 0; i < 10; ++i)
                sum ^= qFromLittleEndian<quint16>(p.Bytes.constData() + i * 2);
            p.U16(sum);
            out = p.Bytes;
        }
        QByteArray body;
        for (const QByteArray &r : FRecords)
            body += r;
        body += TMetafileBytes().U32(3).U16(0).Bytes;
        TMetafileBytes h;
        h.U16(1).U16(9).U16(0x300).U32(quint32((18 + body.size()) / 2)).U16(4).U32(16).U16(0);
        return out + h.Bytes + body;
    }

private:
    QList<QByteArray> FRecords;
};
