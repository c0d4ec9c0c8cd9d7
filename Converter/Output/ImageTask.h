#pragma once
// Picture conversion, one file per call: the picture is loaded through
// QImageReader (every format the program reads, metafiles included), turned
// as the image options ask (cropping, orientation, resizing, transparency,
// canvas, watermark) and written to a file or to the caller's stream. The
// picture preview runs TImageTaskPNG on its worker to make PNG thumbnails.
#include "ConvMan.h"
#include "Formats/Image/ImageParams.h"
#include "ImageProp.h"

#include <QIODevice>
#include <QImage>
#include <memory>

// Reads the pages of a multi-page source for a task; the task owns it.
class TImageTaskHelper
{
public:
    virtual ~TImageTaskHelper() = default;
    virtual void SetPage(int) {}
    virtual int GetPage() const { return 1; }
    virtual int PageCount() const { return 1; }
    // A name of the current page; empty names pages by number.
    virtual QString PageName() const { return QString(); }
    virtual void ClearImage() {}
    // True when the helper has read the current page into Bitmap itself.
    virtual bool ReadImage(const QString &FileName, QImage &Bitmap, TImageParams &Params,
                           TImageConvertProperties &Properties) = 0;
};

class TImageTask : public TCustomTask
{
    Q_OBJECT
public:
    // Properties: the job's image options (raises EConvertMethod for other
    // options).
    explicit TImageTask(TCustomProperties *Properties);
    TImageConvertProperties &ImageProperties() const { return *FImageProperties; }

private:
    TImageConvertProperties *FImageProperties; // the job's, not owned
};

class TImageEnTask : public TImageTask
{
    Q_OBJECT
public:
    using TImageTask::TImageTask;

    // A result other than crOK writes nothing. A source that gives no
    // picture fails (the controller's answer to "Cannot load image:").
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;

    TImageTaskHelper *ImageHelper() const { return FImageHelper.get(); }
    void SetImageHelper(std::unique_ptr<TImageTaskHelper> Value) { FImageHelper = std::move(Value); }
    // With a stream set the result goes there, in the format of the
    // destination's extension, and no file is written. The stream stays the
    // caller's.
    QIODevice *OutputStream() const { return FOutputStream; }
    void SetOutputStream(QIODevice *Value) { FOutputStream = Value; }

    // The largest enlarged canvas, in megabytes. (Decoding keeps to the
    // process's QImageReader::allocationLimit().)
    static constexpr int MaxCanvasMB = 512;

    // The transformations, in order; nothing for an empty picture.
    virtual void ProcessBitmap(QImage &Bitmap, TImageParams &Params);
    // Raises when the picture cannot be written.
    virtual void SaveBitmap(const QImage &Bitmap, const QString &FileName);
    virtual void PrepareDestination(const QString &FileName);

private:
    TConvertResult LoadSource(const QString &Source, QImage &Bitmap, TImageParams &Params);
    QString PageOutputName(const QString &Dest) const;

    std::unique_ptr<TImageTaskHelper> FImageHelper;
    QIODevice *FOutputStream = nullptr; // the caller's
    int FCurrentPercent = 0;
};

// Always 24-bit RGB output (a 1-bit picture stays 1-bit); the preview's
// thumbnails.
class TImageTaskPNG : public TImageEnTask
{
    Q_OBJECT
public:
    using TImageEnTask::TImageEnTask;
    void ProcessBitmap(QImage &Bitmap, TImageParams &Params) override;
};
