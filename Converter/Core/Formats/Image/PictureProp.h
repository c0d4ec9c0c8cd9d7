#pragma once
// The size of picture output: given in pixels, or following from a
// resolution.
#include "cmFormatProp.h"

class TPictureProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TPictureSizeType { pstDPI = 0, pstSize = 1 };
    Q_ENUM(TPictureSizeType)

private:
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool StoreSize READ StoreSize WRITE SetStoreSize)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)
    Q_PROPERTY(TPictureSizeType SizeType READ SizeType WRITE SetSizeType)
    Q_PROPERTY(QString SizeCmd READ SizeCmd WRITE SetSizeCmd STORED false)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TPictureProperties(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}

    // Pixels; 0 while no size was given.
    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    bool StoreSize() const { return FStoreSize; }
    void SetStoreSize(bool Value) { FStoreSize = Value; }
    int DPI() const { return FDPI; }
    // Also hands the resolution to the owner's TIFF and JPEG blocks, where it
    // has them, so that pictures of every kind share it.
    void SetDPI(int Value);
    TPictureSizeType SizeType() const { return FSizeType; }
    void SetSizeType(TPictureSizeType Value) { FSizeType = Value; }
    // Width "x" height when the size is given in pixels, else empty. Writing
    // reads one number for both sides or width "x" height (a part that is
    // missing or no number keeps its side) and makes the size given in
    // pixels, also for an empty text.
    QString SizeCmd() const;
    void SetSizeCmd(const QString &Value);

    // DPI := Resolution; width and height := Resolution x inches, rounded.
    void InitSize(int Resolution, double HeightInches, double WidthInches);

    // Shown only as the page "PictureSize" of picture output.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    int FWidth = 0;
    int FHeight = 0;
    bool FStoreSize = false;
    int FDPI = 96;
    TPictureSizeType FSizeType = pstDPI;
};
