#pragma once
// The base of the borderless information windows: a white card with a soft
// shadow, a title line, dotted separators, an optional logo and content
// that the subclass paints. Where a compositing manager runs, the window is
// transparent around the card, so the shadow shows the desktop behind, and
// it can be dragged anywhere; elsewhere it is an opaque borderless window
// showing the same picture on the window colour. Esc closes it with the
// modal result ResultClose.
#include "framework/GlowButton.h"
#include "framework/WindowDrag.h"
#include "framework/cmDialog.h"

#include <QFlags>
#include <QImage>
#include <QPointer>
#include <functional>

enum TInfoFeatureType { iftCloseWindow = 0x1, iftWithoutCellar = 0x2, iftWithoutLogo = 0x4 };
Q_DECLARE_FLAGS(TInfoFeatures, TInfoFeatureType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInfoFeatures)

class TCustomInfoMessageDialog : public TCommonDialog
{
    Q_OBJECT
public:
    // The modal result of Esc, the cross and "Close".
    static constexpr int ResultClose = 8;
    enum TTextAlign { taLeft = 0, taRight = 1, taCenter = 2 };

    explicit TCustomInfoMessageDialog(QWidget *Parent = nullptr);

    bool Transparent() const { return FTransparent; }
    TInfoFeatures Features() const { return FFeatures; }
    // The composed window picture (card, shadow, texts), made once.
    const QImage &Background() const { return FBackground; }

    // A button on the window: bounds, face colour, picture, font size in
    // points (0: 14 for buttons higher than 24 pixels, else 12), corner
    // radius (0: half of the height less 2), click, caption.
    TGlowButton *AddButton(const QRect &Bounds, const QColor &Face, const QIcon &Picture, int FontSize, int Radius,
                           const std::function<void()> &OnClick, const QString &Caption);
    // The automatic font size of a button of that height, in points, and
    // whether such a size is drawn bold.
    static int AutoButtonFontSize(int Height) { return Height > 24 ? 14 : 12; }
    static bool ButtonFontBold(int Size) { return Size >= 10; }
    // Text painted on the card: R the content rectangle, offsets from its
    // top (Top) and left (Left), Color with alpha, Size in points.
    void DrawText(QPainter &Canvas, const QRect &R, bool Bold, TTextAlign Align, const QString &Text, int Top, int Left,
                  const QColor &Color, int Size);

protected:
    // Composes the picture and shows it.
    virtual void UpdateBackground();
    // Shadow, card, separators, title, logo, then PaintContent.
    virtual void PaintBackground(QPainter &Canvas, const QRect &Rect);
    virtual void PaintContent(QPainter &Canvas, const QRect &Rect);
    virtual QString GetTitle();
    virtual int GetLogoTop() { return 60; }

    // Builds the window; subclasses set their features, size and logo first
    // and call it at the end of their constructor.
    void FormCreate();
    void paintEvent(QPaintEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;

    TInfoFeatures FFeatures;
    QImage FLogo; // the subclass's logo picture (none: nothing drawn)

private:
    bool FTransparent = false;
    QImage FBackground;
    TWindowDrag FDrag;
};

// Blurs the picture in place (premultiplied alpha): three box passes that
// together approach a Gaussian of the radius.
void BlurImage(QImage &Image, int Radius);
