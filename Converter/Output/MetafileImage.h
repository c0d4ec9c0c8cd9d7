#pragma once
// The metafile picture format: enhanced metafiles, 16-bit metafiles with or
// without the placeable header and the gzip-compressed forms of both (emz,
// wmz), read into 24-bit pictures of bounded size. The image plug-in makes
// every QImageReader of the program read them once RegisterMetafileFormat()
// has run.
#include "Exceptions.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>

// A compressed metafile that does not inflate.
class EMetafileError : public Exception
{
public:
    using Exception::Exception;
};

namespace Metafile {

// The largest side a metafile is drawn at.
constexpr int MaxImageEMFSize = 8000;
// A compressed metafile inflates to at most this many bytes.
constexpr qint64 MaxInflatedSize = 64 * 1024 * 1024;

// What a read tells about the picture.
struct TMetafileParams
{
    int DpiX = 0;
    int DpiY = 0;
    int Width = 0;
    int Height = 0;
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    // In: the caller wants a quick picture, drawn at its size. Out: the
    // picture was drawn at its size (a large one always is).
    bool GetThumbnail = false;
};

// The 16-bit XOR of the first ten little-endian words of a 22-byte
// placeable header.
quint16 PlaceableChecksum(const char *Header);
// The content test: an enhanced metafile (more than 108 bytes left) or a
// placeable 16-bit one, from the current position, which is kept.
bool TryMetafile(QIODevice &Stream);
// gzip with the deflate method at the current position, which is kept.
bool IsGZipStream(QIODevice &Stream);
// The bytes of a gzip stream inflated, at most MaxInflatedSize of them (the
// data checksum is not checked). Raises EMetafileError when the stream is
// damaged or inflates to more.
QByteArray InflateGZip(const QByteArray &Data);
// Reads the metafile at the current position (inflated first when it is
// compressed) and fills Params. With Preview only Params are filled and a
// null picture is answered. A source that is no metafile answers a null
// picture and zero sizes; a damaged compressed one raises EMetafileError.
// AllocationLimitMB bounds the canvases (0: no bound beyond the largest
// side).
QImage ReadMetafile(QIODevice &Stream, TMetafileParams &Params, bool Preview, int AllocationLimitMB = 0);

} // namespace Metafile

// The handler QImageReader uses for the formats "emf", "wmf", "emz", "wmz".
class TMetafileIOHandler : public QImageIOHandler
{
public:
    // ByName: QImageReader chose the format by a file's name; compressed and
    // header-less metafiles are taken only then.
    explicit TMetafileIOHandler(bool ByName) : FByName(ByName) {}
    bool canRead() const override;
    bool read(QImage *Image) override;
    bool supportsOption(ImageOption Option) const override;
    QVariant option(ImageOption Option) const override;
    void setOption(ImageOption Option, const QVariant &Value) override;

private:
    bool FByName;
};

class TMetafileIOPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "MetafilePlugin.json")
public:
    Capabilities capabilities(QIODevice *Device, const QByteArray &Format) const override;
    QImageIOHandler *create(QIODevice *Device, const QByteArray &Format = QByteArray()) const override;
};

// Makes the plug-in known to every QImageReader of the process. Runs once,
// at start-up; a second call does nothing.
void RegisterMetafileFormat();
