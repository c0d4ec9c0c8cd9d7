#pragma once
// A text or picture watermark of paged output: where it stands on the page,
// its margins, angle and transparency, and the painter that draws it on any
// page canvas (a picture, a PDF or SVG page, a recorded picture).
#include "Formats/FontObject.h"
#include "cmFormatProp.h"

#include <QRect>
#include <QString>
#include <array>
#include <memory>

class QPainter;

class TWatermarkProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TWatermarkHorizontalPosition { whpLeft = 0, whpCenter = 1, whpRight = 2 };
    Q_ENUM(TWatermarkHorizontalPosition)
    enum TWatermarkVerticalPosition { wvpTop = 0, wvpCenter = 1, wvpBottom = 2 };
    Q_ENUM(TWatermarkVerticalPosition)

private:
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Range READ Range WRITE SetRange)
    Q_PROPERTY(int Rotate READ Rotate WRITE SetRotate)
    Q_PROPERTY(QString ImageFile READ ImageFile WRITE SetImageFile)
    Q_PROPERTY(int Transparency READ Transparency WRITE SetTransparency)
    Q_PROPERTY(TFontObject *Font READ Font)
    Q_PROPERTY(TWatermarkHorizontalPosition HorizPos READ HorizPos WRITE SetHorizPos)
    Q_PROPERTY(TWatermarkVerticalPosition VertPos READ VertPos WRITE SetVertPos)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString FontCmd READ FontCmd WRITE SetFontCmd STORED false)
    Q_PROPERTY(QString MarginsCmd READ MarginsCmd WRITE SetMarginsCmd STORED false)

public:
    // Margin indexes.
    enum { wmLeft = 0, wmTop = 1, wmRight = 2, wmBottom = 3 };

    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TWatermarkProperties(TCustomProperties *AOwner);
    ~TWatermarkProperties() override;

    // The text with macros: "[file name]", "[file caption]", "[date]" and
    // "[current date]" (with a date-time pattern as format, else the short
    // date).
    QString Text() const { return FText; }
    void SetText(const QString &Value) { FText = Value; }
    // Kept and saved; nothing reads it.
    QString Range() const { return FRange; }
    void SetRange(const QString &Value) { FRange = Value; }
    // Degrees counter-clockwise, kept within 0 .. 359.
    int Rotate() const { return FRotate; }
    void SetRotate(int Value);
    // A picture drawn instead of the text when set.
    QString ImageFile() const { return FImageFile; }
    void SetImageFile(const QString &Value) { FImageFile = Value; }
    // Percent, kept within 0 .. 100: 0 is opaque.
    int Transparency() const { return FTransparency; }
    void SetTransparency(int Value);
    TFontObject *Font() const { return FFont.get(); }
    TWatermarkHorizontalPosition HorizPos() const { return FHorizPos; }
    void SetHorizPos(TWatermarkHorizontalPosition Value) { FHorizPos = Value; }
    TWatermarkVerticalPosition VertPos() const { return FVertPos; }
    void SetVertPos(TWatermarkVerticalPosition Value) { FVertPos = Value; }
    // Switched on, and there is something to draw (IsWatermarked).
    bool Visible() const { return FVisible && IsWatermarked(); }
    void SetVisible(bool Value) { FVisible = Value; }
    // Margins in the canvas's pixels, as whole numbers; writing a text that
    // is no whole number keeps the margin.
    QString TopMarginStr() const { return MarginStr(wmTop); }
    void SetTopMarginStr(const QString &Value) { SetMarginStr(wmTop, Value); }
    QString BottomMarginStr() const { return MarginStr(wmBottom); }
    void SetBottomMarginStr(const QString &Value) { SetMarginStr(wmBottom, Value); }
    QString LeftMarginStr() const { return MarginStr(wmLeft); }
    void SetLeftMarginStr(const QString &Value) { SetMarginStr(wmLeft, Value); }
    QString RightMarginStr() const { return MarginStr(wmRight); }
    void SetRightMarginStr(const QString &Value) { SetMarginStr(wmRight, Value); }
    // "[" name "," size "," colour "]" (TFontObject::CommandText).
    QString FontCmd() const { return FFont->CommandText(); }
    void SetFontCmd(const QString &Value) { FFont->SetCommandText(Value); }
    // "[" left "," top "," right "," bottom "]". Writing takes the items in
    // that order, separated by commas or blanks; an item that is no whole
    // number keeps its margin.
    QString MarginsCmd() const;
    void SetMarginsCmd(const QString &Value);

    // A text that is not blank, or a picture file that exists; the on switch
    // is not asked.
    bool IsWatermarked() const;
    // The text with its macros filled for the document FileName.
    QString Caption(const QString &FileName) const;
    int GetMarginIdx(int Index) const;
    void SetMarginIdx(int Index, int Value);

    // Draws the watermark over Bounds when Visible. Pixel canvases (pictures)
    // get the text as filled outlines scaled to the page; other canvases
    // (PDF, SVG, recorded pictures) get it as text at the font's own size.
    void PaintTo(QPainter &Canvas, const QRect &Bounds, const QString &FileName);

    // Shown for PDF, TIFF and JPEG output.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

    // Where the metafile text path places the text's origin inside an area
    // of AreaWidth x AreaHeight, for a text of TextWidth x TextHeight.
    QPoint TextOrigin(int AreaWidth, int AreaHeight, int TextWidth, int TextHeight) const;
    // The outline size for an area: the font size scaled to the page.
    int OutlineFontSize(int AreaWidth, int AreaHeight) const;

private:
    QString MarginStr(int Index) const;
    void SetMarginStr(int Index, const QString &Value);
    QRect MarginArea(const QRect &Bounds) const;
    int Alpha() const;
    void PaintPicture(QPainter &Canvas, const QRect &Bounds);
    void PaintOutlines(QPainter &Canvas, const QRect &Area, const QString &Text);
    void PaintText(QPainter &Canvas, const QRect &Area, const QString &Text);

    QString FText;
    QString FRange;
    int FRotate = 0;
    QString FImageFile;
    int FTransparency = 0;
    std::unique_ptr<TFontObject> FFont;
    TWatermarkHorizontalPosition FHorizPos = whpLeft;
    TWatermarkVerticalPosition FVertPos = wvpTop;
    bool FVisible = true;
    std::array<int, 4> FMargins{10, 10, 10, 10}; // left, top, right, bottom
};
