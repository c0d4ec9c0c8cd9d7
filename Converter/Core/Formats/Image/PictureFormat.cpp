#include "PictureFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>
#include <mutex>

namespace {

// Asking the readers what some bytes are makes the TGA reader, which has
// no signature to go by, warn on the console about every file that is no
// TGA picture ("QTgaHandler::canRead(): ..."). A question is no reading:
// while this thread asks, that warning is dropped; every other message,
// and every message of other threads, goes on as before.
thread_local int ProbeDepth = 0;
QtMessageHandler OuterHandler = nullptr;

void ProbeMessageHandler(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (ProbeDepth > 0 && Type == QtWarningMsg && Message.startsWith(QLatin1String("QTgaHandler::canRead()")))
        return;
    if (OuterHandler) {
        OuterHandler(Type, Context, Message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
    std::fflush(stderr);
}

class TQuietProbe
{
public:
    TQuietProbe()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { OuterHandler = qInstallMessageHandler(&ProbeMessageHandler); });
        ++ProbeDepth;
    }
    ~TQuietProbe() { --ProbeDepth; }
    TQuietProbe(const TQuietProbe &) = delete;
    TQuietProbe &operator=(const TQuietProbe &) = delete;
};

quint32 PictureLe(const QByteArray &Data, int At, int Bytes)
{
    quint32 v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(Data.at(At + i));
    return v;
}

// The kinds whose first bytes say what they are.
QByteArray PictureSignature(const QByteArray &Head, qint64 Size)
{
    if (Head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (Head.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (Head.startsWith("GIF87a") || Head.startsWith("GIF89a"))
        return "gif";
    // Classic TIFF and BigTIFF.
    if (Head.startsWith(QByteArray("II*\0", 4)) || Head.startsWith(QByteArray("MM\0*", 4))
        || Head.startsWith(QByteArray("II+\0", 4)) || Head.startsWith(QByteArray("MM\0+", 4)))
        return "tiff";
    if (Head.size() >= 12 && Head.startsWith("RIFF") && Head.mid(8, 4) == "WEBP")
        return "webp";
    if (Head.startsWith("\x8AMNG\r\n\x1A\n"))
        return "mng";
    if (Head.startsWith("icns"))
        return "icns";
    // A bitmap file header: "BM", the file size, two reserved words, and an
    // info header of a known size.
    if (Head.size() >= 18 && Head.startsWith("BM")) {
        const quint32 info = PictureLe(Head, 14, 4);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return "bmp";
    }
    if (Head.size() >= 44 && PictureLe(Head, 0, 4) == 1 && Head.mid(40, 4) == " EMF")
        return "emf";
    if (Head.startsWith("\xD7\xCD\xC6\x9A"))
        return "wmf";
    if (Head.size() >= 3 && Head[0] == 'P' && Head[1] >= '1' && Head[1] <= '6'
        && (Head[2] == ' ' || Head[2] == '\n' || Head[2] == '\r' || Head[2] == '\t' || Head[2] == '#')) {
        static const char *const kinds[] = {"pbm", "pgm", "ppm", "pbm", "pgm", "ppm"};
        return kinds[Head[1] - '1'];
    }
    if (Head.startsWith("/* XPM */"))
        return "xpm";
    if (IsIconDirectory(Head, Size))
        return PictureLe(Head, 2, 2) == 1 ? "ico" : "cur";
    return {};
}

// The kinds PictureSignature knows by their first bytes: data without the
// signature is none of them, whatever the name or a lenient reader says.
bool HasSignature(const QByteArray &Format)
{
    static const QByteArrayList kinds = {"jpeg", "png", "gif", "tiff", "webp", "mng", "icns", "bmp", "emf", "wmf",
                                         "pbm",  "pgm", "ppm", "xpm",  "ico",  "cur"};
    return kinds.contains(Format);
}

// Whether the reader of Format takes the data.
bool ReaderTakes(QIODevice &Device, const QByteArray &Format)
{
    if (Format.isEmpty() || !QImageReader::supportedImageFormats().contains(Format))
        return false;
    const qint64 pos = Device.pos();
    const TQuietProbe quiet;
    QImageReader reader(&Device, Format);
    reader.setDecideFormatFromContent(false);
    const bool ok = reader.canRead();
    Device.seek(pos);
    return ok;
}

} // namespace

bool IsIconDirectory(const QByteArray &Head, qint64 Size)
{
    if (Head.size() < 22 || PictureLe(Head, 0, 2) != 0)
        return false;
    const quint32 type = PictureLe(Head, 2, 2);
    const quint32 count = PictureLe(Head, 4, 2);
    if ((type != 1 && type != 2) || count == 0)
        return false;
    // The first entry: its reserved byte, then its picture's bytes and where
    // they start, after the directory and inside the data.
    const quint32 bytes = PictureLe(Head, 14, 4);
    const quint32 offset = PictureLe(Head, 18, 4);
    return quint8(Head.at(9)) == 0 && bytes >= 20 && offset >= 6 + 16 * count && qint64(offset) + bytes <= Size;
}

QByteArray PictureFormat(QIODevice &Device, const QString &Suffix)
{
    if (!Device.isOpen() && !Device.open(QIODevice::ReadOnly))
        return {};
    const qint64 pos = Device.pos();
    const QByteArray head = Device.peek(64);
    const qint64 size = Device.isSequential() ? head.size() : Device.size() - pos;
    QByteArray format = PictureSignature(head, size);
    if (!format.isEmpty())
        return QImageReader::supportedImageFormats().contains(format) ? format : QByteArray();
    // No signature: the name's kind, when its reader takes the data.
    QByteArray byName = Suffix.toLower().toLatin1();
    if (byName == "jpg")
        byName = "jpeg";
    if (byName == "tif")
        byName = "tiff";
    if (!HasSignature(byName) && ReaderTakes(Device, byName))
        return byName;
    // Else what the readers recognise, of the kinds without a signature (a
    // bitmap or an icon was ruled out above).
    {
        const TQuietProbe quiet;
        format = QImageReader::imageFormat(&Device);
    }
    Device.seek(pos);
    if (format == "jpg")
        format = "jpeg";
    if (format == "tif")
        format = "tiff";
    if (HasSignature(format))
        format.clear();
    if (format.isEmpty() && ReaderTakes(Device, "tga"))
        format = "tga";
    return format;
}

QByteArray PictureFormatOfFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PictureFormat(file, QFileInfo(FileName).suffix());
}
