/*
 * Turns a page picture into an enhanced metafile that holds one bitmap record. Encode checks the
 * input, flattens the picture onto white, then fills one preallocated byte array at fixed offsets:
 * header, bitmap record, end record. Both Save functions finish encoding before they write, so a
 * rejected picture raises before any output is attempted. Failures are raised as EEMFWriteError.
 */
#include "EMFWriter.h"
#include "OutputFile.h"

#include <QPainter>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

constexpr quint32 EmrHeader = 1;
constexpr quint32 EmrEof = 14;
constexpr quint32 EmrStretchDIBits = 81;
constexpr quint32 EmfSignature = 0x464D4520u; // " EMF"
constexpr quint32 SrcCopy = 0x00CC0020u;
constexpr int HeaderSize = 108;
constexpr int StretchSize = 80; // the record without its bitmap
constexpr int BitmapInfoSize = 40;
constexpr int EofSize = 20;
// One metafile stays well inside what a 32-bit record size can say.
constexpr qint64 MaxBitsSize = 0x70000000;

// Stores little-endian values at absolute byte offsets, whatever the host's byte order. It neither
// grows the array nor checks the offset, so the array must have its full size first.
class TOut
{
public:
    explicit TOut(QByteArray &Bytes) : FBytes(Bytes) {}
    void U32(qsizetype At, quint32 V) { qToLittleEndian<quint32>(V, FBytes.data() + At); }
    void I32(qsizetype At, qint32 V) { U32(At, quint32(V)); }
    void U16(qsizetype At, quint16 V) { qToLittleEndian<quint16>(V, FBytes.data() + At); }

private:
    QByteArray &FBytes;
};

} // namespace

namespace EMFWriter {

QByteArray Encode(const QImage &Page, int Dpi)
{
    if (Page.isNull())
        throw EEMFWriteError(QStringLiteral("There is no page picture to write as a metafile"));
    if (Dpi <= 0)
        Dpi = 96;
    const int w = Page.width();
    const int h = Page.height();
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16. The 64-bit
    // arithmetic keeps the product below from overflowing before the limit is tested.
    const qint64 rowBytes = (qint64(w) * 3 + 3) & ~qint64(3);
    const qint64 bitsSize = rowBytes * h;
    if (bitsSize > MaxBitsSize)
        throw EEMFWriteError(QStringLiteral("The page picture of %1 x %2 pixels is too large for a metafile").arg(w).arg(h));

    // Transparent parts become white, as on paper.
    QImage rgb(w, h, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels of rgb are read.
        QPainter p(&rgb);
        p.drawImage(0, 0, Page);
    }

    const qsizetype recordSize = StretchSize + BitmapInfoSize + qsizetype(bitsSize);
    // A 5 x 2 picture has 32 bytes of pixels, so its record takes 80 + 40 + 32 = 152 bytes and the
    // file 108 + 152 + 20 = 280.
    const qsizetype total = HeaderSize + recordSize + EofSize;
    // The zero fill also supplies the padding at the row ends, which the pixel loop never writes.
    QByteArray bytes(total, '\0');
    TOut out(bytes);

    // The frame in hundredths of a millimetre at the picture's resolution;
    // the reference device: Dpi pixels on every 25.4 millimetres.
    const qint32 frameR = qint32(std::lround(w * 2540.0 / Dpi));
    const qint32 frameB = qint32(std::lround(h * 2540.0 / Dpi));
    out.U32(0, EmrHeader);
    out.U32(4, HeaderSize);
    out.I32(8, 0);
    out.I32(12, 0);
    // Bounds are inclusive, hence the last pixel's index, while the frame above uses the full
    // width.
    out.I32(16, w - 1);
    out.I32(20, h - 1);
    out.I32(24, 0);
    out.I32(28, 0);
    out.I32(32, frameR);
    out.I32(36, frameB);
    out.U32(40, EmfSignature);
    out.U32(44, 0x10000);
    out.U32(48, quint32(total));
    out.U32(52, 3); // records
    out.U16(56, 1); // handles: the table's reserved entry
    out.U16(58, 0);
    out.U32(60, 0); // no description
    out.U32(64, 0);
    out.U32(68, 0); // no palette
    // Ten inches are described instead of one because 254 millimetres is a whole number and 25.4
    // is not.
    out.I32(72, Dpi * 10);
    out.I32(76, Dpi * 10);
    out.I32(80, 254);
    out.I32(84, 254);
    out.U32(88, 0); // no pixel format
    out.U32(92, 0);
    out.U32(96, 0); // no OpenGL
    out.I32(100, 254000);
    out.I32(104, 254000);

    const qsizetype r = HeaderSize;
    out.U32(r + 0, EmrStretchDIBits);
    out.U32(r + 4, quint32(recordSize));
    out.I32(r + 8, 0); // bounds
    out.I32(r + 12, 0);
    out.I32(r + 16, w - 1);
    out.I32(r + 20, h - 1);
    out.I32(r + 24, 0); // destination origin
    out.I32(r + 28, 0);
    out.I32(r + 32, 0); // source rectangle
    out.I32(r + 36, 0);
    out.I32(r + 40, w);
    out.I32(r + 44, h);
    out.U32(r + 48, StretchSize);
    out.U32(r + 52, BitmapInfoSize);
    // The offsets to the bitmap header and pixels count from the start of this record, not of the
    // file.
    out.U32(r + 56, StretchSize + BitmapInfoSize);
    out.U32(r + 60, quint32(bitsSize));
    out.U32(r + 64, 0); // colours are RGB values
    out.U32(r + 68, SrcCopy);
    out.I32(r + 72, w); // destination size
    out.I32(r + 76, h);

    const qsizetype bmi = r + StretchSize;
    out.U32(bmi + 0, BitmapInfoSize);
    out.I32(bmi + 4, w);
    out.I32(bmi + 8, h); // bottom-up rows
    out.U16(bmi + 12, 1);
    out.U16(bmi + 14, 24);
    out.U32(bmi + 16, 0); // uncompressed
    out.U32(bmi + 20, quint32(bitsSize));
    // Pixels per metre: 96 dpi gives 3779.5, rounded to 3780.
    const qint32 dpm = qint32(std::lround(Dpi / 0.0254));
    out.I32(bmi + 24, dpm);
    out.I32(bmi + 28, dpm);

    char *bits = bytes.data() + bmi + BitmapInfoSize;
    // The picture's last row is stored first, and each pixel changes from RGB to BGR order.
    for (int y = 0; y < h; ++y) {
        const uchar *src = rgb.constScanLine(h - 1 - y);
        char *dst = bits + qsizetype(y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            dst[x * 3 + 0] = char(src[x * 3 + 2]);
            dst[x * 3 + 1] = char(src[x * 3 + 1]);
            dst[x * 3 + 2] = char(src[x * 3 + 0]);
        }
    }

    const qsizetype e = r + recordSize;
    out.U32(e + 0, EmrEof);
    out.U32(e + 4, EofSize);
    out.U32(e + 8, 0);
    out.U32(e + 12, 16);
    // The end record repeats its size in its last field.
    out.U32(e + 16, EofSize);
    return bytes;
}

void Save(const QImage &Page, QIODevice &Stream, int Dpi)
{
    const QByteArray bytes = Encode(Page, Dpi);
    // A short write counts as a failure too, and bytes already accepted stay in the stream.
    if (Stream.write(bytes) != bytes.size())
        throw EEMFWriteError(QStringLiteral("The metafile could not be written: ") + Stream.errorString());
}

void Save(const QImage &Page, const QString &FileName, int Dpi)
{
    const QByteArray bytes = Encode(Page, Dpi);
    TOutputFile file(FileName);
    // Commit runs only after a complete Write.
    if (!file.Write(bytes) || !file.Commit())
        throw EEMFWriteError(QStringLiteral("Cannot write file ") + FileName + QStringLiteral(": ") + file.ErrorString());
}

} // namespace EMFWriter
