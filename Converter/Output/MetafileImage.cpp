#include "MetafileImage.h"

#include "ImageResample.h"
#include "MetafilePlayer.h"

#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <QtPlugin>
#include <cmath>
#include <zlib.h>

// Made by moc for the plug-in class (a static plug-in of the program).
extern const QStaticPlugin qt_static_plugin_TMetafileIOPlugin();

namespace Metafile {

quint16 PlaceableChecksum(const char *Header)
{
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(Header + i * 2);
    return sum;
}

bool TryMetafile(QIODevice &Stream)
{
    // peek() leaves the position as it was for every test, the placeable
    // one included: the caller reads from where it started.
    const QByteArray head = Stream.peek(109);
    if (head.size() > 108) {
        if (qFromLittleEndian<quint32>(head.constData()) == 1
            && qFromLittleEndian<quint32>(head.constData() + 40) == 0x464D4520u)
            return true;
    }
    if (head.size() < 22)
        return false;
    return qFromLittleEndian<quint32>(head.constData()) == 0x9AC6CDD7u
           && qFromLittleEndian<quint16>(head.constData() + 20) == PlaceableChecksum(head.constData());
}

bool IsGZipStream(QIODevice &Stream)
{
    const QByteArray head = Stream.peek(10);
    return head.size() == 10 && uchar(head[0]) == 0x1F && uchar(head[1]) == 0x8B && uchar(head[2]) == 0x08;
}

QByteArray InflateGZip(const QByteArray &Data)
{
    // The header is read here and the body inflated raw, so that the data
    // checksum of the trailer is not checked (a wrong one is no error).
    const auto *d = reinterpret_cast<const uchar *>(Data.constData());
    const qsizetype n = Data.size();
    if (n < 10 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 0x08)
        throw EMetafileError(QStringLiteral("The compressed metafile is damaged."));
    const uchar flags = d[3];
    qsizetype pos = 10;
    if (flags & 4) { // extra field
        if (pos + 2 > n)
            throw EMetafileError(QStringLiteral("The compressed metafile is damaged."));
        pos += 2 + qFromLittleEndian<quint16>(d + pos);
    }
    for (uchar zeroEnded : {uchar(8), uchar(16)}) // name, comment
        if (flags & zeroEnded) {
            while (pos < n && d[pos] != 0)
                ++pos;
            ++pos;
        }
    if (flags & 2) // header checksum
        pos += 2;
    if (pos > n)
        throw EMetafileError(QStringLiteral("The compressed metafile is damaged."));

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw EMetafileError(QStringLiteral("The compressed metafile cannot be read."));
    z.next_in = const_cast<Bytef *>(d + pos);
    z.avail_in = uInt(n - pos);
    QByteArray out;
    char block[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(block);
        z.avail_out = sizeof block;
        rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype got = qsizetype(sizeof block - z.avail_out);
        if (out.size() + got > MaxInflatedSize) {
            inflateEnd(&z);
            throw EMetafileError(QStringLiteral("The compressed metafile is too large."));
        }
        out.append(block, got);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break; // the input ends before the compressed data does
        if (rc == Z_BUF_ERROR && got > 0)
            rc = Z_OK;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw EMetafileError(QStringLiteral("The compressed metafile is damaged."));
    return out;
}

namespace {

// The side lengths a picture of Width by Height is drawn at: never above
// MaxImageEMFSize, proportions kept, never enlarged.
QSize TargetSize(int Width, int Height)
{
    if (Width <= MaxImageEMFSize && Height <= MaxImageEMFSize)
        return QSize(Width, Height);
    const double ratio = std::min(double(MaxImageEMFSize) / Width, double(MaxImageEMFSize) / Height);
    return QSize(std::clamp(int(std::lround(Width * ratio)), 1, MaxImageEMFSize),
                 std::clamp(int(std::lround(Height * ratio)), 1, MaxImageEMFSize));
}

bool WithinLimit(QSize Size, int LimitMB)
{
    return LimitMB <= 0 || qint64(Size.width()) * Size.height() * 4 <= qint64(LimitMB) * 1024 * 1024;
}

QImage RenderMetafile(const TMetafilePicture &Picture, int Width, int Height, bool &Direct, int LimitMB)
{
    const QSize target = TargetSize(Width, Height);
    if (target.width() > MaxImageEMFSize / 2 || target.height() > MaxImageEMFSize / 2)
        Direct = true;
    QSize canvasSize = target;
    // Small pictures are drawn at four times their size and shrunk, for
    // smooth edges, where that canvas fits the caller's memory limit.
    if (!Direct && target.width() * 4 <= MaxImageEMFSize && target.height() * 4 <= MaxImageEMFSize
        && WithinLimit(target * 4, LimitMB))
        canvasSize = target * 4;
    if (!WithinLimit(canvasSize, LimitMB))
        return QImage();
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        Picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(canvasSize)));
    }
    // Unpainted and transparent areas come out white.
    QImage flat(canvasSize, QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, canvas);
    }
    canvas = QImage();
    if (Direct)
        return flat.convertToFormat(QImage::Format_RGB888);
    return ResampleLanczos3(flat, target).convertToFormat(QImage::Format_RGB888);
}

} // namespace

QImage ReadMetafile(QIODevice &Stream, TMetafileParams &Params, bool Preview, int AllocationLimitMB)
{
    Params.DpiX = Params.DpiY = Params.Width = Params.Height = 0;
    // Read in blocks: a read of the whole cap at once would reserve it.
    QByteArray data;
    while (data.size() <= MaxInflatedSize) {
        const QByteArray block = Stream.read(64 * 1024);
        if (block.isEmpty())
            break;
        data += block;
    }
    if (data.size() > MaxInflatedSize)
        return QImage();
    if (data.size() >= 10 && uchar(data[0]) == 0x1F && uchar(data[1]) == 0x8B && uchar(data[2]) == 0x08)
        data = InflateGZip(data);
    TMetafilePicture picture;
    if (!picture.Load(data))
        return QImage();
    Params.DpiX = int(std::lround(picture.DpiX()));
    Params.DpiY = int(std::lround(picture.DpiY()));
    Params.Width = picture.Size().width();
    Params.Height = picture.Size().height();
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = 3;
    if (Preview)
        return QImage();
    bool direct = Params.GetThumbnail;
    QImage result = RenderMetafile(picture, Params.Width, Params.Height, direct, AllocationLimitMB);
    Params.GetThumbnail = direct;
    return result;
}

} // namespace Metafile

bool TMetafileIOHandler::canRead() const
{
    QIODevice *d = device();
    if (!d)
        return false;
    if (Metafile::TryMetafile(*d))
        return true;
    if (!FByName)
        return false;
    if (Metafile::IsGZipStream(*d))
        return true;
    // A 16-bit metafile without the placeable header: its own header.
    const QByteArray head = d->peek(4);
    return head.size() == 4 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0;
}

bool TMetafileIOHandler::read(QImage *Image)
{
    if (!canRead())
        return false;
    try {
        Metafile::TMetafileParams params;
        const QImage image = Metafile::ReadMetafile(*device(), params, false, QImageReader::allocationLimit());
        if (image.isNull())
            return false;
        *Image = image;
        return true;
    } catch (const EMetafileError &) {
        return false;
    }
}

bool TMetafileIOHandler::supportsOption(ImageOption Option) const
{
    return Option == Size;
}

QVariant TMetafileIOHandler::option(ImageOption Option) const
{
    if (Option != Size || !device() || !canRead())
        return QVariant();
    // The size is read ahead and the position put back.
    QIODevice *d = device();
    const qint64 start = d->pos();
    Metafile::TMetafileParams params;
    try {
        Metafile::ReadMetafile(*d, params, true);
    } catch (const EMetafileError &) {
        params = Metafile::TMetafileParams();
    }
    d->seek(start);
    return params.Width > 0 ? QVariant(QSize(params.Width, params.Height)) : QVariant();
}

void TMetafileIOHandler::setOption(ImageOption, const QVariant &) {}

QImageIOPlugin::Capabilities TMetafileIOPlugin::capabilities(QIODevice *Device, const QByteArray &Format) const
{
    const QByteArray f = Format.toLower();
    if (f == "emf" || f == "wmf" || f == "emz" || f == "wmz")
        return CanRead;
    if (!Format.isEmpty() || !Device || !Device->isOpen() || !Device->isReadable())
        return {};
    return Metafile::TryMetafile(*Device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler *TMetafileIOPlugin::create(QIODevice *Device, const QByteArray &Format) const
{
    auto *handler = new TMetafileIOHandler(!Format.isEmpty()); // QImageReader owns it
    handler->setDevice(Device);
    handler->setFormat(Format.isEmpty() ? QByteArray("emf") : Format.toLower());
    return handler;
}

void RegisterMetafileFormat()
{
    static int registered = 0;
    if (registered++ > 0)
        return;
    qRegisterStaticPluginFunction(qt_static_plugin_TMetafileIOPlugin());
}
