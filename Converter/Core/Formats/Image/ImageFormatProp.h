#pragma once
// How a rendered document becomes pictures: one long picture, one picture
// per page, or a mosaic on a canvas of its own; the base of the TIFF and
// JPEG blocks.
#include "cmFormatProp.h"
#include "xTypes.h"

#include <QObject>
#include <initializer_list>
#include <memory>

// The canvas of mosaic pictures.
class TImageMosaicProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Background READ Background WRITE SetBackground)
public:
    int Width() const { return FWidth; }
    // Sizes below 1 pixel keep the size.
    void SetWidth(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    TColor Background() const { return FBackground; }
    void SetBackground(TColor Value) { FBackground = Value; }

private:
    int FWidth = 1920;
    int FHeight = 1080;
    TColor FBackground = 0xFFFFFF;
};

class TImageFormatProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    // As set members each is the bit of its ordinal; a single way is saved by
    // its member name.
    enum TImageFormatFeatureType { iffOneLongPage = 1 << 0, iffBreakByPages = 1 << 1, iffMosaic = 1 << 2 };
    Q_ENUM(TImageFormatFeatureType)
    Q_DECLARE_FLAGS(TImageFormatFeatures, TImageFormatFeatureType)
    Q_FLAG(TImageFormatFeatures)

private:
    Q_PROPERTY(TImageFormatFeatureType ImageOptions READ ImageOptions WRITE SetImageOptions)
    Q_PROPERTY(int OnePageWidth READ OnePageWidth WRITE SetOnePageWidth)
    Q_PROPERTY(TImageMosaicProperties *Mosaic READ Mosaic)
    Q_PROPERTY(bool CmdBreakByPages READ CmdBreakByPages WRITE SetCmdBreakByPages STORED false)
    Q_PROPERTY(bool CmdMakeOneFile READ CmdMakeOneFile WRITE SetCmdMakeOneFile STORED false)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TImageFormatProperties(TCustomProperties *AOwner);
    ~TImageFormatProperties() override;

    TImageFormatFeatureType ImageOptions() const { return FImageOptions; }
    // Takes only a way that ImageFeatures holds.
    void SetImageOptions(TImageFormatFeatureType Value);
    int OnePageWidth() const { return FOnePageWidth; }
    void SetOnePageWidth(int Value) { FOnePageWidth = Value; }
    TImageMosaicProperties *Mosaic() const { return FMosaic.get(); }
    // One picture per page, where the output can break by pages.
    bool CmdBreakByPages() const;
    void SetCmdBreakByPages(bool Value);
    bool CmdMakeOneFile() const { return !CmdBreakByPages(); }
    void SetCmdMakeOneFile(bool Value) { SetCmdBreakByPages(!Value); }

    // The ways the current output supports; the owning options widen it.
    TImageFormatFeatures ImageFeatures() const { return FImageFeatures; }
    void SetImageFeatures(TImageFormatFeatures Value) { FImageFeatures = Value; }

    // Shown for JPEG and TIFF output; the page "ImagePages" only where the
    // output can break by pages.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

protected:
    // The job converts to one of these types (letter case ignored).
    static bool ConvertsTo(const TCustomProperties *Properties, std::initializer_list<const char *> Types);

private:
    TImageFormatFeatureType FImageOptions = iffOneLongPage;
    int FOnePageWidth;
    std::unique_ptr<TImageMosaicProperties> FMosaic;
    TImageFormatFeatures FImageFeatures{iffOneLongPage};
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TImageFormatProperties::TImageFormatFeatures)

// The width of the primary screen in pixels; 1920 without a screen (tests
// and tools run without one).
int PrimaryScreenWidth();
