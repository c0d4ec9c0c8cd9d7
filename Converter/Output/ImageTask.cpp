/*
 * Converts one source picture into one output file per page, or into a stream. Convert loads the
 * picture through the helper or Qt's readers, passes it through ProcessBitmap and hands it to
 * SaveBitmap, then repeats this for the further pages the helper reports. ProcessBitmap works in a
 * fixed order: crop, orientation, size, transparency, canvas, watermark; each step sees the result
 * of the one before. The PNG task adds its pixel format and resolution after these steps. The
 * picture parameters travel alongside the bitmap and are updated with it.
 */
#include "ImageTask.h"
#include "FileNameBytes.h"
#include "Formats/Image/PictureFormat.h"

#include "ImageDetails.h"
#include "ImageResample.h"
#include "xFileUtil.h"
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace {

QColor ToQColor(TColor Value)
{
    return QColor(ColorRed(Value), ColorGreen(Value), ColorBlue(Value));
}

bool IsMono(const QImage &Image)
{
    return Image.format() == QImage::Format_Mono || Image.format() == QImage::Format_MonoLSB;
}

// The picture format QImageWriter knows by that extension.
QByteArray WriterFormat(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName);
    if (ext == u"jpg" || ext == u"jpe" || ext == u"jpeg")
        return "jpeg";
    // The extension "fax" is written as TIFF too.
    if (ext == u"tif" || ext == u"fax")
        return "tiff";
    return ext.toLatin1();
}

// Bitmap drawn onto a colour, without alpha.
QImage Flatten(const QImage &Bitmap, const QColor &Background)
{
    // A new image starts with a default resolution, so the source's is copied over. The painter's
    // default mode then blends by alpha: half-transparent black on white gives a middle grey.
    QImage flat(Bitmap.size(), QImage::Format_RGB32);
    flat.setDotsPerMeterX(Bitmap.dotsPerMeterX());
    flat.setDotsPerMeterY(Bitmap.dotsPerMeterY());
    flat.fill(Background);
    QPainter painter(&flat);
    painter.drawImage(0, 0, Bitmap);
    return flat;
}

// Apart from stretching, the smaller of the two ratios is used, so the picture fits inside Target
// with its proportions kept. 4000 x 3000 into 800 x 800 has the ratios 0.2 and 0.267 and gives 800
// x 600. Source must not have an empty side.
QSize TargetSize(TImageConvertProperties::TImageResizeType Type, QSize Source, QSize Target)
{
    if (Type == TImageConvertProperties::irtStretch)
        return Target;
    const double scale = std::min(double(Target.width()) / Source.width(), double(Target.height()) / Source.height());
    if (Type == TImageConvertProperties::irtThumbnail && scale >= 1)
        return Source; // a smaller picture stays as it is
    // A very narrow picture would round to nothing: 5000 x 2 into 100 x 100 gives a height of
    // 0.04, which is raised to 1.
    return QSize(std::max(1, int(std::lround(Source.width() * scale))),
                 std::max(1, int(std::lround(Source.height() * scale))));
}

} // namespace

// qobject_cast gives null for options of another class. The exception ensures that a constructed
// task has picture options.
TImageTask::TImageTask(TCustomProperties *Properties)
    : TCustomTask(Properties), FImageProperties(qobject_cast<TImageConvertProperties *>(Properties))
{
    if (!FImageProperties)
        throw EConvertMethod(QStringLiteral("The picture conversion needs picture options."));
}

// ---------------------------------------------------------------------------

TConvertResult TImageEnTask::LoadSource(const QString &Source, QImage &Bitmap, TImageParams &Params)
{
    // The helper has the first try; when there is none or it does not read the picture, Qt's
    // readers take over below.
    TImageConvertProperties &props = ImageProperties();
    if (FImageHelper && FImageHelper->ReadImage(Source, Bitmap, Params, props))
        return crOK;
    // Opened only to learn whether it can be, so that the message carries the system's own error
    // text. The readers below open the file again by name.
    QFile file(Source);
    if (!file.open(QIODevice::ReadOnly))
        return ShowMessage(file.errorString() + u'\r' + ConvTranslate("Continue?"), 1);
    file.close();
    // The result is not needed: on failure Params stays as it was, and the format and resolution
    // are filled in further down from what the reader delivers.
    ReadPictureParams(Source, Params);

    // The reader the content calls for, else the name's; a picture under
    // another kind's name is still read.
    const QByteArray format = PictureFormatOfFile(Source);
    // With an empty format QImageReader finds out the kind by itself.
    QImageReader reader(Source, format);
    reader.setAutoTransform(false); // the options decide about the orientation
    const QString ext = GetFileExtLower(Source);
    if (format == "ico" || format == "icns") {
        // The icon with the most colours, among those the widest.
        QImage best;
        // Depth decides before width: a 32-bit icon of 48 pixels beats an 8-bit one of 256. Among
        // equals the first stays. At most 256 entries are looked at.
        for (int i = 0; i < std::min(reader.imageCount(), 256); ++i) {
            if (!reader.jumpToImage(i))
                break;
            const QImage icon = reader.read();
            if (!icon.isNull()
                && (best.isNull() || icon.depth() > best.depth()
                    || (icon.depth() == best.depth() && icon.width() > best.width())))
                best = icon;
        }
        Bitmap = best;
    } else {
        Bitmap = reader.read();
    }
    // An SVG that no installed reader can handle is skipped without a message, so this test has to
    // come before the general one.
    if (ext == u"svg" && Bitmap.isNull() && !reader.canRead())
        return crSkip;
    if (Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0)
        return ShowMessage(ConvTranslate("Cannot load image:") + QStringLiteral("\r\n") + Source, 1);
    if (Params.Format.isEmpty())
        Params.Format = QString::fromLatin1(reader.format()).toLower();
    // Qt keeps the resolution per metre: 11811 * 0.0254 rounds to 300 dpi. A resolution found in
    // the file's parameters takes precedence.
    if (Params.DpiX <= 0 && Bitmap.dotsPerMeterX() > 0)
        Params.DpiX = int(std::lround(Bitmap.dotsPerMeterX() * 0.0254));
    if (Params.DpiY <= 0 && Bitmap.dotsPerMeterY() > 0)
        Params.DpiY = int(std::lround(Bitmap.dotsPerMeterY() * 0.0254));
    return crOK;
}

// Changes Bitmap in place and keeps Params in step with it. A null or empty bitmap is returned
// untouched, so callers have to test for it themselves.
void TImageEnTask::ProcessBitmap(QImage &Bitmap, TImageParams &Params)
{
    if (Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0)
        return;
    TImageConvertProperties &props = ImageProperties();
    // Noted before any step runs, since resampling returns a 32-bit picture and the original depth
    // could no longer be told.
    const bool mono = IsMono(Bitmap);

    // Cropping, unless the margins leave nothing.
    if (props.CropSet()) {
        // Right and Bottom are margins, not coordinates: a width of 1000 with Left 100 and Right
        // 50 leaves 850. The margins refer to the picture as stored, before it is turned.
        const TRect &c = props.Crop;
        const QRect rect(c.Left, c.Top, Bitmap.width() - c.Left - c.Right, Bitmap.height() - c.Top - c.Bottom);
        if (rect.width() >= 1 && rect.height() >= 1 && c.Left >= 0 && c.Top >= 0)
            Bitmap = Bitmap.copy(rect);
    }

    // Orientation: the EXIF one first (unless kept as loaded), then the
    // chosen one.
    const int orientation = props.Orientation();
    if (orientation != TImageConvertProperties::OrientationKeep) {
        // The orientations 5 to 8 exchange width and height, so the two resolutions change places
        // as well.
        auto apply = [&](int Value) {
            Bitmap = ApplyOrientation(Bitmap, Value);
            if (Value >= 5 && Value <= 8)
                std::swap(Params.DpiX, Params.DpiY);
        };
        // 0 (none) and 1 (upright) need no turning.
        if (Params.ExifOrientation > 1)
            apply(Params.ExifOrientation);
        if (orientation != TImageConvertProperties::OrientationAuto)
            apply(orientation);
        // The pixels now stand as they should, and the value 1 keeps the EXIF turn from being
        // applied again with the same Params.
        Params.ExifOrientation = 1;
    }

    // Resizing with the Lanczos filter; a 1-bit picture stays 1-bit.
    const QSize target = props.Resize;
    // Both target sides must be positive; with only one given, the size stays.
    if (props.ResizeType() != TImageConvertProperties::irtNone && target.width() > 0 && target.height() > 0
        && target != Bitmap.size()) {
        const QSize size = TargetSize(props.ResizeType(), Bitmap.size(), target);
        if (size != Bitmap.size()) {
            // ResampleLanczos3 builds a new image without the source's resolution, so it is saved
            // here and put back afterwards.
            const int dpmX = Bitmap.dotsPerMeterX(), dpmY = Bitmap.dotsPerMeterY();
            Bitmap = ResampleLanczos3(Bitmap, size);
            // ThresholdDither gives each pixel the nearer of the two colours instead of scattering
            // dots, which keeps text and lines solid.
            if (mono)
                Bitmap = Bitmap.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
            Bitmap.setDotsPerMeterX(dpmX);
            Bitmap.setDotsPerMeterY(dpmY);
        }
    }

    // Transparency.
    switch (props.TransparencyMethod()) {
    case TImageConvertProperties::tpmSourceFile: {
        // The picture's own alpha channel is kept as it is.
        if (props.SourceFileTransparency() == TImageConvertProperties::stpAlpha)
            break;
        // Picks the corner whose colour becomes transparent; without a right or bottom choice it
        // is the top left one. The corner is that of the picture as cropped, turned and resized so
        // far.
        const int x = (props.SourceFileTransparency() == TImageConvertProperties::stpTopRight
                       || props.SourceFileTransparency() == TImageConvertProperties::stpBottomRight)
                          ? Bitmap.width() - 1 : 0;
        const int y = (props.SourceFileTransparency() == TImageConvertProperties::stpBottomLeft
                       || props.SourceFileTransparency() == TImageConvertProperties::stpBottomRight)
                          ? Bitmap.height() - 1 : 0;
        const QRgb key = Bitmap.pixel(x, y);
        // Lossy sources smear the key colour a little.
        const int tolerance = (Params.Format == u"tiff" || Params.Format == u"jpeg") ? 8 : 0;
        // In ARGB32 the colours are not multiplied by alpha, so clearing the top byte makes a
        // pixel transparent and leaves its colour. With tolerance 8 and the key 250, 250, 250, a
        // pixel of 245, 252, 255 matches, while one with a channel at 240 does not.
        Bitmap = Bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < Bitmap.height(); ++row) {
            QRgb *line = reinterpret_cast<QRgb *>(Bitmap.scanLine(row));
            for (int col = 0; col < Bitmap.width(); ++col)
                if (std::abs(qRed(line[col]) - qRed(key)) <= tolerance
                    && std::abs(qGreen(line[col]) - qGreen(key)) <= tolerance
                    && std::abs(qBlue(line[col]) - qBlue(key)) <= tolerance)
                    line[col] &= 0x00FFFFFFu;
        }
        break;
    }
    case TImageConvertProperties::tpmNoTransparency:
        // Pictures without alpha pass unchanged and so keep their format, 1-bit ones included.
        if (Bitmap.hasAlphaChannel())
            Bitmap = Flatten(Bitmap, ToQColor(props.TransparencyBkgnd()));
        break;
    case TImageConvertProperties::tpmColors: {
        if (props.TransparencyColors.isEmpty())
            break;
        // Unlike the corner colour above, listed colours must match exactly in all three channels.
        Bitmap = Bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < Bitmap.height(); ++row) {
            QRgb *line = reinterpret_cast<QRgb *>(Bitmap.scanLine(row));
            for (int col = 0; col < Bitmap.width(); ++col)
                for (TColor c : props.TransparencyColors)
                    if (qRed(line[col]) == ColorRed(c) && qGreen(line[col]) == ColorGreen(c)
                        && qBlue(line[col]) == ColorBlue(c))
                        line[col] &= 0x00FFFFFFu;
        }
        break;
    }
    }

    // Canvas enlargement.
    const TCanvasSize &canvas = *props.CanvasSize();
    if (canvas.Enabled() && props.ConvertType() != TImageConvertProperties::itICO) {
        QSize size = Bitmap.size();
        QPoint at;
        // If either canvas side is not positive, size stays that of the picture and the canvas is
        // left out below.
        if (canvas.ResizeMethod() == TCanvasSize::crmAbsolute) {
            if (canvas.Width() > 0 && canvas.Height() > 0)
                size = QSize(canvas.Width(), canvas.Height());
            // The alignment value counts through a 3 x 3 grid row by row. Value 5 is column 2, row
            // 1: a 600 x 600 picture on a 1000 x 800 canvas lands at 400, 100. On a smaller canvas
            // the offsets turn negative and the picture is cut.
            const int col = int(canvas.ImageAlign()) % 3, row = int(canvas.ImageAlign()) / 3;
            at = QPoint((size.width() - Bitmap.width()) * col / 2, (size.height() - Bitmap.height()) * row / 2);
        } else {
            // Negative margins count as 0, so this method can only enlarge.
            const TRect m = canvas.RelativeSize();
            size = QSize(Bitmap.width() + std::max(0, m.Left) + std::max(0, m.Right),
                         Bitmap.height() + std::max(0, m.Top) + std::max(0, m.Bottom));
            at = QPoint(std::max(0, m.Left), std::max(0, m.Top));
        }
        // At 4 bytes a pixel, one megabyte holds 256 * 1024 pixels. A canvas above the limit is
        // skipped and the picture goes on without it. The 64-bit product cannot overflow for int
        // sides.
        if (size != Bitmap.size() && qint64(size.width()) * size.height() <= qint64(MaxCanvasMB) * 256 * 1024) {
            const bool transparent = canvas.Fill() == TCanvasSize::cfTransparent;
            QImage larger(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            larger.setDotsPerMeterX(Bitmap.dotsPerMeterX());
            larger.setDotsPerMeterY(Bitmap.dotsPerMeterY());
            larger.fill(transparent ? QColor(Qt::transparent)
                        : canvas.Fill() == TCanvasSize::cfColor ? ToQColor(canvas.FillColor())
                                                                : QColor(Qt::white));
            QPainter painter(&larger);
            // Source mode replaces the canvas pixels instead of blending with them, so on a
            // transparent canvas the picture's own alpha arrives unchanged.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(at, Bitmap);
            // QImage makes a deep copy of an image that is still being painted on, so the painter
            // ends before the assignment.
            painter.end();
            Bitmap = larger;
        }
    }

    // Watermark over the whole picture.
    TWatermarkProperties &watermark = *props.Watermark();
    if (watermark.Visible()) {
        // QPainter cannot draw on indexed images, and a 1-bit picture could not hold the
        // watermark's colours. A marked picture therefore leaves this step in one of the 32-bit
        // formats.
        if (Bitmap.depth() < 24)
            Bitmap = Bitmap.convertToFormat(QImage::Format_RGB32);
        else if (Bitmap.format() != QImage::Format_RGB32 && Bitmap.format() != QImage::Format_ARGB32
                 && Bitmap.format() != QImage::Format_ARGB32_Premultiplied)
            Bitmap = Bitmap.convertToFormat(Bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        QPainter painter(&Bitmap);
        watermark.PaintTo(painter, Bitmap.rect(), Destination());
    }

    // Params reports the final size, canvas included.
    Params.Width = Bitmap.width();
    Params.Height = Bitmap.height();
}

// Writes to the output stream when one is set, else to FileName, whose extension chooses the
// format in both cases. Failure is reported by exception, so a normal return means that the
// picture was written.
void TImageEnTask::SaveBitmap(const QImage &Bitmap, const QString &FileName)
{
    const QByteArray format = WriterFormat(FileName);
    // Shared by both ways of writing. Without a chosen JPEG quality the writer's default applies.
    auto configure = [&](QImageWriter &Writer) {
        if (format == "jpeg" && ImageProperties().JPEG()->QualitySet())
            Writer.setQuality(ImageProperties().JPEG()->Quality());
    };
    if (FOutputStream) {
        QImageWriter writer(FOutputStream, format);
        configure(writer);
        if (!writer.write(Bitmap))
            throw Exception(ConvTranslate("The picture cannot be written:") + u' ' + writer.errorString());
        return;
    }
    // The picture replaces the file only once it is written whole.
    TOutputFile file(FileName);
    if (!file.Valid())
        throw Exception(file.ErrorString() + u' ' + FileName);
    QImageWriter writer(&file.Device(), format);
    configure(writer);
    // Commit runs only after a successful write. The file's own error is preferred in the message,
    // with the writer's as the substitute when the file reports none.
    if (!writer.write(Bitmap) || !file.Commit())
        throw Exception(ConvTranslate("The picture cannot be written:") + u' ' + FileName + u' '
                        + (file.ErrorString().isEmpty() ? writer.errorString() : file.ErrorString()));
}

// A stream needs no folder, and a name without a path refers to the current one.
void TImageEnTask::PrepareDestination(const QString &FileName)
{
    const QString folder = ExtractPathAnySlash(FileName);
    if (!FOutputStream && !folder.isEmpty())
        ForceFolders(folder);
}

QString TImageEnTask::PageOutputName(const QString &Dest) const
{
    if (!FImageHelper || FImageHelper->PageCount() < 2)
        return Dest;
    const QString ext = GetFileExtLower(Dest);
    const QString page = FImageHelper->PageName().isEmpty() ? QStringLiteral("Page%1").arg(FImageHelper->GetPage())
                                                             : FImageHelper->PageName();
    return RemoveFileExt(Dest, true) + u'.' + page + u'.' + ext;
}

TConvertResult TImageEnTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *)
{
    PrepareDestination(Dest);
    FCurrentPercent = 0;
    QImage bitmap;
    TImageParams params;
    const TConvertResult loaded = LoadSource(Source, bitmap, params);
    if (loaded != crOK) {
        // Each return from this method clears the helper's image first.
        if (FImageHelper)
            FImageHelper->ClearImage();
        return loaded;
    }
    bool cancel = false;
    DoProgress(50, cancel);
    ProcessBitmap(bitmap, params);
    FCurrentPercent += 100;
    // A picture that came to nothing fails the file: no empty output is
    // reported as done.
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) {
        if (FImageHelper)
            FImageHelper->ClearImage();
        return ShowMessage(ConvTranslate("Cannot load image:") + QStringLiteral("\r\n") + Source, 1);
    }
    QString output = PageOutputName(Dest);
    SaveBitmap(bitmap, output);
    // Recorded after saving, so a picture whose writing threw is not listed as an output.
    Destinations().append(output);

    if (FImageHelper && FImageHelper->PageCount() >= 2) {
        int last = FImageHelper->PageCount();
        // The first page counts towards the limit: with a limit of 3, the loop handles pages 2 and
        // 3. A limit of 0 means all pages.
        if (ImageProperties().MaxPages() > 0)
            last = std::min(last, ImageProperties().MaxPages());
        for (int page = 2; page <= last; ++page) {
            // ReadImage takes no page number, so the page is chosen beforehand.
            FImageHelper->SetPage(page);
            QImage pageBitmap;
            // Each further page starts from the first page's parameters as ProcessBitmap left
            // them.
            TImageParams pageParams = params;
            // A page that cannot be read is left out, and the remaining ones still follow.
            if (!FImageHelper->ReadImage(Source, pageBitmap, pageParams, ImageProperties()))
                continue;
            ProcessBitmap(pageBitmap, pageParams);
            if (pageBitmap.isNull())
                continue;
            output = PageOutputName(Dest);
            SaveBitmap(pageBitmap, output);
            Destinations().append(output);
            // The pages share the second half of the progress: with 5 pages, page 2 reports 70 and
            // page 5 reports 100.
            DoProgress(50 + 50 * page / last, cancel);
            if (cancel)
                break;
        }
    }
    if (FImageHelper)
        FImageHelper->ClearImage();
    DoProgress(100, cancel);
    return crOK;
}

// ---------------------------------------------------------------------------

void TImageTaskPNG::ProcessBitmap(QImage &Bitmap, TImageParams &Params)
{
    // The common steps come first because they can change the pixel format, which is settled only
    // afterwards.
    TImageEnTask::ProcessBitmap(Bitmap, Params);
    if (Bitmap.isNull())
        return;
    // Tested on the processed picture: a 1-bit one stays 1-bit unless a step such as the watermark
    // has turned it into 32-bit.
    if (!IsMono(Bitmap)) {
        // 24-bit RGB: what is transparent shows on white.
        if (Bitmap.hasAlphaChannel())
            Bitmap = Flatten(Bitmap, Qt::white);
        Bitmap = Bitmap.convertToFormat(QImage::Format_RGB888);
    }
    // 0 keeps the resolution the picture has. Otherwise dots per inch become dots per metre: 300 /
    // 0.0254 rounds to 11811.
    const int dpi = ImageProperties().PNG()->DPI();
    if (dpi > 0) {
        Bitmap.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        Bitmap.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
}
