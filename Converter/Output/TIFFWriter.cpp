/*
 * Writes pictures as the pages of one TIFF file through libtiff. The constructor opens libtiff
 * over a temporary output, so its reads, writes and seeks arrive at TImpl's static procedures.
 * Each AddPage settles a layout that the format can hold, sets the tags, converts the picture and
 * writes it row by row, then closes the page's directory. Commit must come last and needs at least
 * one page; it closes libtiff before the output takes its final name. A failure in AddPage or
 * Commit discards the output and raises ETIFFWriteError, after which the writer accepts no more
 * pages.
 */
#include "TIFFWriter.h"
#include "FileNameBytes.h"

#include "ConvMan.h"
#include "Formats/Image/TIFFileProp.h"
#include "PDFTempOutput.h"

#include <QFile>
#include <QList>
#include <cstdarg>
#include <tiffio.h>
#include <vector>

using namespace ImageIO;

namespace {

// Both Group 3 forms share one scheme here; AddPage tells them apart with the GROUP3OPTIONS tag.
// Unknown values end up as LZW.
uint16_t LibCompression(TIOTIFFCompression Value)
{
    switch (Value) {
    case ioTIFF_UNCOMPRESSED: return COMPRESSION_NONE;
    case ioTIFF_CCITT1D: return COMPRESSION_CCITTRLE;
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D: return COMPRESSION_CCITTFAX3;
    case ioTIFF_G4FAX: return COMPRESSION_CCITTFAX4;
    case ioTIFF_OLDJPEG: // written as the JPEG of today: nothing writes the old form
    case ioTIFF_JPEG: return COMPRESSION_JPEG;
    case ioTIFF_PACKBITS: return COMPRESSION_PACKBITS;
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE: return COMPRESSION_ADOBE_DEFLATE;
    case ioTIFF_LZW:
    case ioTIFF_UNKNOWN: break;
    }
    return COMPRESSION_LZW;
}

// The sixteen colours of a four-bit palette page.
const QList<QRgb> &Palette16()
{
    // The position in this list is the pixel value stored in the file, and the sixteen entries
    // fill the whole colour map of a four-bit page.
    static const QList<QRgb> table = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                                      0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                                      0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    return table;
}

// The layout a page is written in, after the writer's own corrections.
struct TLayout
{
    uint16_t Compression = COMPRESSION_LZW;
    int Bits = 8;
    int Samples = 3;
    bool Palette = false;
    bool MinIsWhite = false;
    bool YCbCr = false;
};

// The corrections build on each other: compression limits the bits and samples first, then the
// sample count limits the bits, and only the settled values decide between palette, grey and
// colour.
TLayout LayoutOf(const QImage &Page, const TTIFFWriterParams &Params)
{
    TLayout l;
    l.Compression = LibCompression(Params.Compression);
    l.Bits = Params.BitsPerSample;
    l.Samples = Params.SamplesPerPixel;
    // The fax schemes hold only one bit per pixel; JPEG only 8 bits per
    // sample.
    if (IsFaxCompression(Params.Compression)) {
        l.Bits = 1;
        l.Samples = 1;
    }
    // A JPEG page asked for with 4 bits and 1 sample becomes 8-bit grey; with 4 samples it becomes
    // 3-sample colour. At 8 bits the sample count is left alone.
    if (l.Compression == COMPRESSION_JPEG && l.Bits != 8) {
        l.Bits = 8;
        l.Samples = l.Samples == 1 ? 1 : 3;
    }
    if (l.Samples != 1 && l.Samples != 3 && l.Samples != 4)
        l.Samples = 3;
    // One and four bits survive only with a single sample: 3 samples of 4 bits become 3 samples of
    // 8.
    if (l.Samples != 1 || (l.Bits != 1 && l.Bits != 4))
        l.Bits = 8;
    if (l.Samples == 1) {
        // JPEG counts as grey because its lossy samples cannot serve as palette indexes.
        const bool grey = Page.format() == QImage::Format_Grayscale8 || Params.PhotometInterpret == ioTIFF_BLACKISZERO
                          || Params.PhotometInterpret == ioTIFF_WHITEISZERO || l.Compression == COMPRESSION_JPEG;
        // Four bits mean a palette even when a grey interpretation was asked for; eight bits mean
        // one only when nothing points to grey.
        l.Palette = l.Bits == 4 || (l.Bits == 8 && !grey);
        // One-bit pages default to 0 as white, eight-bit grey pages to 0 as black.
        l.MinIsWhite = !l.Palette && Params.PhotometInterpret != ioTIFF_BLACKISZERO
                       && (l.Bits == 1 || Params.PhotometInterpret == ioTIFF_WHITEISZERO);
    }
    l.YCbCr = l.Compression == COMPRESSION_JPEG && l.Samples == 3 && Params.JPEGColorSpace == ioJPEG_YCbCr;
    return l;
}

// Rows of a one-bit page with 1 standing for black (MinIsWhite) or white.
class TMonoRows
{
public:
    TMonoRows(const QImage &Page, bool OneIsBlack)
    {
        FPage = Page;
        DitherToBlackAndWhite(FPage);
        if (FPage.format() != QImage::Format_Mono)
            FPage = FPage.convertToFormat(QImage::Format_Mono);
        const QList<QRgb> table = FPage.colorTable();
        // Looks at the colour behind an index, since a mono picture may have black at either one.
        // An index without a table entry is taken as black when it is 1.
        auto isOne = [&](int index) {
            const bool black = index < table.size() ? qGray(table[index]) < 128 : index == 1;
            return black == OneIsBlack;
        };
        // Each mask says what a source bit of 0 or 1 turns into. With white at 0 and black at 1,
        // OneIsBlack gives 0x00 and 0xFF, which copies the row; the opposite request gives 0xFF
        // and 0x00, which inverts it.
        FZero = isOne(0) ? 0xFF : 0x00;
        FOne = isOne(1) ? 0xFF : 0x00;
        // Whole bytes only, so a width of 10 takes 2; the picture's own lines may be longer
        // because Qt pads them.
        FRow.resize(size_t((FPage.width() + 7) / 8));
    }
    // The returned row lives in FRow and is overwritten by the next call.
    const uint8_t *Row(int y)
    {
        const uchar *line = FPage.constScanLine(y);
        for (size_t i = 0; i < FRow.size(); ++i)
            FRow[i] = uint8_t((line[i] & FOne) | (~line[i] & FZero));
        return FRow.data();
    }

private:
    QImage FPage;
    uint8_t FZero, FOne;
    std::vector<uint8_t> FRow;
};

} // namespace

// Holds what libtiff calls back into. Its address is registered with libtiff as the handle and as
// the error handler's user data, so the object must not move while Tif is open.
class TTIFFFileWriter::TImpl
{
public:
    explicit TImpl(const QString &FileName) : Temp(FileName) {}
    // Runs before Temp is destroyed, which matters because TIFFClose may still write through it.
    ~TImpl() { Close(); }

    void Close()
    {
        if (Tif)
            TIFFClose(Tif);
        // Commit, Discard and the destructor may each get here, so a second call must find nothing
        // to close.
        Tif = nullptr;
    }

    static int OnError(TIFF *, void *User, const char *Module, const char *Fmt, va_list Args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, Fmt, Args);
        auto *self = static_cast<TImpl *>(User);
        // Keeps the first message, as later ones are often only its consequences.
        if (self->Error.isEmpty())
            self->Error = QString::fromLocal8Bit(Module ? Module : "") + QStringLiteral(": ") + QString::fromLocal8Bit(text);
        // A nonzero result tells libtiff that the message is handled, so the process-wide handler
        // is not called as well.
        return 1;
    }
    static int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    // libtiff's file procedures over the output: every write goes through
    // its checks, and libtiff reads and seeks in what it wrote (it links
    // each page to the one before).
    static tmsize_t ReadProc(thandle_t Handle, void *Data, tmsize_t Size)
    {
        return tmsize_t(static_cast<TImpl *>(Handle)->Temp.Read(static_cast<char *>(Data), qint64(Size)));
    }
    static tmsize_t WriteProc(thandle_t Handle, void *Data, tmsize_t Size)
    {
        // The output reports only success or failure, so libtiff sees either the full size or an
        // error, never a short write.
        return static_cast<TImpl *>(Handle)->Temp.Write(static_cast<const char *>(Data), qint64(Size)) ? Size : -1;
    }
    static toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence)
    {
        const qint64 at = static_cast<TImpl *>(Handle)->Temp.Seek(qint64(Offset), Whence);
        return at < 0 ? toff_t(-1) : toff_t(at);
    }
    // Leaves the output open: Temp owns it, and Commit still needs it after TIFFClose.
    static int CloseProc(thandle_t) { return 0; }
    static toff_t SizeProc(thandle_t Handle)
    {
        const qint64 size = static_cast<TImpl *>(Handle)->Temp.Size();
        return size < 0 ? 0 : toff_t(size);
    }
    // Zero means that the file cannot be mapped, which makes libtiff use ReadProc.
    static int MapProc(thandle_t, void **, toff_t *) { return 0; }
    static void UnmapProc(thandle_t, void *, toff_t) {}

    // Why the file failed: the system's reason where a write failed, else
    // libtiff's.
    QString Reason() const { return !Temp.ErrorString().isEmpty() ? Temp.ErrorString() : Error; }

    TPDFTempOutput Temp;
    TIFF *Tif = nullptr;
    QString Error;
};

TTIFFFileWriter::TTIFFFileWriter(const QString &FileName) : FImpl(std::make_unique<TImpl>(FileName)), FFileName(FileName)
{
    if (!FImpl->Temp.Valid())
        throw ETIFFWriteError(ConvTranslate("The picture cannot be written:") + u' ' + FileName + u' '
                              + FImpl->Temp.ErrorString());
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TImpl::OnError, FImpl.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TImpl::OnWarning, FImpl.get());
    // This name only labels the handle inside libtiff; the data goes to Temp through the
    // procedures.
    const QByteArray name = EncodeFileName(FileName);
    FImpl->Tif = TIFFClientOpenExt(name.constData(), "w", FImpl.get(), &TImpl::ReadProc, &TImpl::WriteProc,
                                   &TImpl::SeekProc, &TImpl::CloseProc, &TImpl::SizeProc, &TImpl::MapProc,
                                   &TImpl::UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!FImpl->Tif)
        throw ETIFFWriteError(ConvTranslate("The picture cannot be written:") + u' ' + FileName + u' '
                              + FImpl->Reason());
}

TTIFFFileWriter::~TTIFFFileWriter() = default;

void TTIFFFileWriter::AddPage(const QImage &Page, const TTIFFWriterParams &Params)
{
    TIFF *tif = FImpl->Tif;
    // The reason is read before Discard closes and drops the output. The call always throws, so
    // the code after a check can rely on what was checked.
    const auto fail = [&]() {
        const QString detail = FImpl->Reason();
        Discard();
        throw ETIFFWriteError(ConvTranslate("The picture cannot be written:") + u' ' + FFileName + u' ' + detail);
    };
    if (!tif || Page.isNull())
        fail();
    const TLayout l = LayoutOf(Page, Params);
    const uint32_t width = uint32_t(Page.width());
    const uint32_t height = uint32_t(Page.height());
    // FPages counts finished pages, so the first page gets 0 and only later ones are marked as
    // pages of a set.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FPages > 0 ? FILETYPE_PAGE : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(l.Bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(l.Samples));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Must come before the Group 3 and JPEG tags below, because libtiff knows those only once
    // their codec is chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.Compression);
    if (Params.Compression == ioTIFF_G3FAX2D)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_2DENCODING));
    else if (Params.Compression == ioTIFF_G3FAX1D)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(0));
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (l.Samples == 1)
        photometric = l.Palette ? PHOTOMETRIC_PALETTE : l.MinIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    else if (l.Samples == 4)
        photometric = PHOTOMETRIC_SEPARATED;
    else if (l.YCbCr)
        photometric = PHOTOMETRIC_YCBCR;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (l.Samples == 4)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (l.Compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(Params.JPEGQuality, 1, 100));
        // Lets the rows below stay RGB while libtiff converts them to YCbCr itself.
        if (l.YCbCr)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (Params.DPIX > 0 && Params.DPIY > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(Params.DPIX));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(Params.DPIY));
    }
    // libtiff works the strip size out from the width, bits and samples, so those tags have to be
    // set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    bool ok = true;
    if (l.Bits == 1) {
        TMonoRows rows(Page, l.MinIsWhite);
        for (uint32_t y = 0; ok && y < height; ++y)
            ok = TIFFWriteScanline(tif, const_cast<uint8_t *>(rows.Row(int(y))), y, 0) >= 0;
    } else if (l.Palette) {
        const QImage indexed = l.Bits == 4 ? Page.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither)
                                           : Page.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        const QList<QRgb> table = indexed.colorTable();
        // The colour map must have 16 or 256 entries per channel whatever the picture uses;
        // entries without a colour stay zero.
        std::vector<uint16_t> r(size_t(1) << l.Bits), g(r.size()), b(r.size());
        for (size_t i = 0; i < r.size() && i < size_t(table.size()); ++i) {
            // Multiplying by 257 stretches 8 bits over the 16 of a TIFF colour map: 255 becomes
            // 65535 and 0x80 becomes 0x8080.
            r[i] = uint16_t(qRed(table[qsizetype(i)]) * 257);
            g[i] = uint16_t(qGreen(table[qsizetype(i)]) * 257);
            b[i] = uint16_t(qBlue(table[qsizetype(i)]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        std::vector<uint8_t> row(l.Bits == 4 ? (width + 1) / 2 : width);
        for (uint32_t y = 0; ok && y < height; ++y) {
            const uchar *line = indexed.constScanLine(int(y));
            if (l.Bits == 8) {
                std::copy(line, line + width, row.begin());
            } else {
                // The pixels are ORed in, so values of the previous row must go first. Even
                // columns take the high half of a byte: indexes 3 and 10 make 0x3A.
                std::fill(row.begin(), row.end(), 0);
                for (uint32_t x = 0; x < width; ++x)
                    row[x / 2] |= uint8_t((line[x] & 0x0F) << (x % 2 ? 0 : 4));
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    } else if (l.Samples == 1) {
        const QImage grey = Page.convertToFormat(QImage::Format_Grayscale8);
        std::vector<uint8_t> row(width);
        for (uint32_t y = 0; ok && y < height; ++y) {
            const uchar *line = grey.constScanLine(int(y));
            for (uint32_t x = 0; x < width; ++x)
                row[x] = l.MinIsWhite ? uint8_t(255 - line[x]) : line[x];
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    } else {
        const QImage rgb = Page.convertToFormat(QImage::Format_RGB888);
        std::vector<uint8_t> row(size_t(width) * size_t(l.Samples));
        for (uint32_t y = 0; ok && y < height; ++y) {
            const uchar *line = rgb.constScanLine(int(y));
            if (l.Samples == 3) {
                std::copy(line, line + size_t(width) * 3, row.begin());
            } else {
                for (uint32_t x = 0; x < width; ++x) {
                    // Plain CMYK without a colour profile: the part common to all three inks moves
                    // to black. RGB 200, 100, 50 gives 55, 155, 205, so k is 55 and the pixel is
                    // stored as 0, 100, 150, 55.
                    const int c = 255 - line[3 * x], m = 255 - line[3 * x + 1], yy = 255 - line[3 * x + 2];
                    const int k = std::min({c, m, yy});
                    row[4 * x] = uint8_t(c - k);
                    row[4 * x + 1] = uint8_t(m - k);
                    row[4 * x + 2] = uint8_t(yy - k);
                    row[4 * x + 3] = uint8_t(k);
                }
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    }
    // Writing the directory completes this page and starts an empty one for the next call; the
    // page counts only after that.
    if (!ok || !TIFFWriteDirectory(tif))
        fail();
    ++FPages;
}

void TTIFFFileWriter::Commit()
{
    if (!FImpl->Tif || FPages == 0) {
        Discard();
        throw ETIFFWriteError(ConvTranslate("The picture cannot be written:") + u' ' + FFileName);
    }
    // TIFFClose returns no result, so the flush is done separately to learn whether it worked.
    const bool flushed = TIFFFlush(FImpl->Tif) != 0;
    FImpl->Close();
    // Error also catches what went wrong during Close. It is never cleared, so an error reported
    // while an earlier page was written stops the commit too.
    if (!flushed || !FImpl->Error.isEmpty() || !FImpl->Temp.Commit()) {
        const QString detail = FImpl->Reason();
        Discard();
        throw ETIFFWriteError(ConvTranslate("The picture cannot be written:") + u' ' + FFileName + u' ' + detail);
    }
}

void TTIFFFileWriter::Discard()
{
    // Closing first keeps libtiff from writing to an output already given up, and the null handle
    // makes later AddPage and Commit calls fail.
    FImpl->Close();
    FImpl->Temp.Discard();
}

void WriteTIFFFile(const QString &FileName, const QImage &Page, const TTIFFWriterParams &Params)
{
    // Every step throws on failure, so a normal return means that the file is in place.
    TTIFFFileWriter writer(FileName);
    writer.AddPage(Page, Params);
    writer.Commit();
}
