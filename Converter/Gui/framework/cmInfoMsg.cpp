/*
 * Composes a shadowed card into FBackground, so that a paint event merely copies a finished
 * picture. FormCreate settles the transparency, fixes the size, adds the optional cross and calls
 * UpdateBackground, which runs PaintBackground and through it the subclass's PaintContent.
 * Features, logo and size therefore have to be set before FormCreate; a later change shows only
 * after another UpdateBackground. The cross and Esc end the dialog with the same result.
 */
#include "framework/cmInfoMsg.h"

#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

namespace {

// One box pass along rows (Horizontal) or columns over premultiplied ARGB.
void BoxPass(QImage &Image, int Radius, bool Horizontal)
{
    const int w = Image.width(), h = Image.height();
    const int lines = Horizontal ? h : w;
    const int length = Horizontal ? w : h;
    // The centre and Radius pixels on both sides: radius 4 averages 9 pixels.
    const int window = 2 * Radius + 1;
    // A copy of the row or column, since at() overwrites pixels whose old values must still be
    // subtracted from the sums.
    QList<quint32> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb & {
            return Horizontal ? reinterpret_cast<QRgb *>(Image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(Image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            // Pixels outside the image count as fully transparent, yet the divisor stays the whole
            // window, so the picture fades towards its edges.
            if (i < 0 || i >= length)
                return;
            const quint32 c = line[i];
            sum[0] += sign * int(qAlpha(c));
            sum[1] += sign * int(qRed(c));
            sum[2] += sign * int(qGreen(c));
            sum[3] += sign * int(qBlue(c));
        };
        for (int i = -Radius; i <= Radius; ++i)
            add(i, 1);
        // At this point sum covers i - Radius to i + Radius. After each pixel it drops the first
        // value and takes in the next one, so the cost per pixel does not grow with Radius.
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - Radius, -1);
            add(i + Radius + 1, 1);
        }
    }
}

} // namespace

void BlurImage(QImage &Image, int Radius)
{
    if (Radius <= 0 || Image.isNull())
        return;
    // The channels are averaged separately, which is correct with premultiplied alpha; otherwise
    // the colour of transparent pixels would bleed into the edges.
    if (Image.format() != QImage::Format_ARGB32_Premultiplied)
        Image = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 12 gives boxes of radius 4, and three passes spread a pixel by up to 3 x 4 = 12.
    // Radii 1 and 2 would divide to 0 and are raised to 1.
    const int box = std::max(1, Radius / 3);
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(Image, box, true);
        BoxPass(Image, box, false);
    }
}

TCustomInfoMessageDialog::TCustomInfoMessageDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(852, 411);
}

void TCustomInfoMessageDialog::FormCreate()
{
    FTransparent = DesktopCompositionActive();
    if (FTransparent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setWindowTitle(GetTitle());
    // Freezes the size the subclass chose: FBackground is composed for it and is not remade on a
    // resize.
    setFixedSize(size());
    if (FFeatures.testFlag(iftCloseWindow)) {
        auto *cross = new TCloseButton(this);
        cross->setObjectName(QStringLiteral("imgClose"));
        // At the default width of 852 the cross starts at x = 782, inside the card, whose right
        // edge is near 827.
        cross->setGeometry(width() - 70, 25, 30, 30);
        connect(cross, &QAbstractButton::clicked, this, [this] { GuardedCall([this] { done(ResultClose); }); });
    }
    UpdateBackground();
    TCommonDialog::FormCreate();
}

QString TCustomInfoMessageDialog::GetTitle()
{
    return QApplication::applicationDisplayName();
}

void TCustomInfoMessageDialog::UpdateBackground()
{
    FBackground = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    FBackground.fill(Qt::transparent);
    {
        // The inner block ends the painter before the finished image is used elsewhere.
        QPainter p(&FBackground);
        PaintBackground(p, rect());
    }
    update();
}

void TCustomInfoMessageDialog::PaintBackground(QPainter &Canvas, const QRect &Rect)
{
    const TGuiSkin &skin = CurrentGuiSkin();
    const int w = Rect.width(), h = Rect.height();
    auto withAlpha = [](QColor c, int alpha) {
        c.setAlpha(alpha);
        return c;
    };
    // The shadow: two soft frames under the card, blurred together.
    QImage shadow(Rect.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter s(&shadow);
        s.setPen(withAlpha(skin.Color(QStringLiteral("MessageShadow"), 1, QColor(0xA9, 0xA9, 0xA9)), 0x19));
        s.setBrush(withAlpha(skin.Color(QStringLiteral("MessageShadow"), 0, QColor(0xDC, 0xDC, 0xDC)), 0x19));
        // Both frames lie about 22 pixels inside the window, more than the 12 pixels the blur
        // spreads, so the shadow fades out before the window's edge could cut it.
        s.drawRect(QRect(QPoint(22, 22), QPoint(w - 23, h - 23)));
        s.setPen(withAlpha(skin.Color(QStringLiteral("MessageShadow"), 3, QColor(0x7F, 0x7F, 0x7F)), 0x18));
        s.setBrush(withAlpha(skin.Color(QStringLiteral("MessageShadow"), 2, QColor(0xBF, 0xBF, 0xBF)), 0x18));
        s.drawRect(QRect(QPoint(23, 23), QPoint(w - 24, h - 24)));
    }
    BlurImage(shadow, 12);
    Canvas.drawImage(Rect.topLeft(), shadow);

    // The card.
    Canvas.save();
    Canvas.translate(Rect.topLeft());
    Canvas.setPen(withAlpha(skin.Color(QStringLiteral("MessageCard"), 1, QColor(0xBF, 0xBF, 0xBF)), 0xDC));
    Canvas.setBrush(skin.Color(QStringLiteral("MessageCard"), 0, Qt::white));
    // The card lies slightly inside the two frames, which leaves their blurred rim visible around
    // it. At a width of 852 it runs from 24 to 827, and the content rectangle r from 25 to 826.
    Canvas.drawRect(QRect(QPoint(24, 24), QPoint(w - 25, h - 25)));
    const QRect r(QPoint(25, 25), QPoint(w - 26, h - 26));

    // Dotted separators under the title and above the buttons.
    Canvas.setRenderHint(QPainter::Antialiasing);
    QPen dots(withAlpha(skin.Color(QStringLiteral("MessageCard"), 2, QColor(0xBF, 0xBF, 0xBF)), 0xBE), 1.1);
    dots.setDashPattern({4, 2});
    dots.setCapStyle(Qt::RoundCap);
    dots.setJoinStyle(Qt::RoundJoin);
    Canvas.setPen(dots);
    Canvas.drawLine(QPointF(r.left() + 16, r.top() + 32), QPointF(r.right() - 16, r.top() + 32));
    if (!FFeatures.testFlag(iftWithoutCellar))
        Canvas.drawLine(QPointF(r.left() + 16, r.bottom() - 56), QPointF(r.right() - 16, r.bottom() - 56));

    DrawText(Canvas, r, false, taLeft, GetTitle(), 8, 16, skin.Color(QStringLiteral("MessageCard"), 3, QColor(0x47, 0xBC, 0xEB)),
             12);
    if (!FFeatures.testFlag(iftWithoutLogo) && !FLogo.isNull())
        Canvas.drawImage(QPoint((w - FLogo.width()) / 2, GetLogoTop()), FLogo);
    // The canvas is still translated and antialiased here, and the dotted pen and the card's brush
    // are still set, so a subclass that draws shapes has to choose its own pen and brush.
    PaintContent(Canvas, r);
    Canvas.restore();
}

void TCustomInfoMessageDialog::PaintContent(QPainter &, const QRect &) {}

// Left counts for left-aligned text alone. With R from 25 to 826 and a text 100 wide, right
// alignment starts at 826 + 1 - 100 = 727 and centring at (25 + 826 + 1 - 100) / 2 = 376. The
// canvas state is saved and restored, so font and pen do not leak to the caller.
void TCustomInfoMessageDialog::DrawText(QPainter &Canvas, const QRect &R, bool Bold, TTextAlign Align,
                                        const QString &Text, int Top, int Left, const QColor &Color, int Size)
{
    QFont f = font();
    f.setFamilies({QStringLiteral("Calibri"), font().family()});
    f.setPointSize(Size);
    f.setBold(Bold);
    Canvas.save();
    Canvas.setRenderHint(QPainter::TextAntialiasing);
    Canvas.setFont(f);
    Canvas.setPen(Color);
    const QFontMetrics fm(f);
    const int textWidth = fm.horizontalAdvance(Text);
    int x = R.left() + Left;
    if (Align == taRight)
        x = R.right() + 1 - textWidth;
    else if (Align == taCenter)
        x = (R.left() + R.right() + 1 - textWidth) / 2;
    // drawText takes the baseline, so the ascent is added to make Top the upper edge of the text
    // line.
    Canvas.drawText(QPoint(x, R.top() + Top + fm.ascent()), Text);
    Canvas.restore();
}

TGlowButton *TCustomInfoMessageDialog::AddButton(const QRect &Bounds, const QColor &Face, const QIcon &Picture,
                                                 int FontSize, int Radius, const std::function<void()> &OnClick,
                                                 const QString &Caption)
{
    auto *button = new TGlowButton(this);
    button->setGeometry(Bounds);
    button->setText(Caption);
    const int size = FontSize > 0 ? FontSize : AutoButtonFontSize(Bounds.height());
    QFont f = font();
    f.setFamilies({QStringLiteral("Calibri Light"), font().family()});
    f.setPointSize(size);
    f.setBold(ButtonFontBold(size));
    button->setFont(f);
    button->TextColor = Qt::white;
    // A height of 30 without a given radius yields (30 - 4) / 2 = 13.
    button->Radius = Radius > 0 ? Radius : (Bounds.height() - 4) / 2;
    button->Face = Face;
    button->DownFace = Face;
    button->HotFace = ColorToQColor(ScaleColorLightness(QColorToColor(Face), 0.8));
    if (!Picture.isNull()) {
        button->setIcon(Picture);
        button->setIconSize(QSize(16, 16));
    }
    // The lambda copies the handler, because the parameter is a reference that need not outlive
    // this call.
    if (OnClick)
        connect(button, &QAbstractButton::clicked, this, [OnClick] { GuardedCall(OnClick); });
    return button;
}

void TCustomInfoMessageDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Source mode replaces the window's pixels together with their alpha, which keeps the area
    // around the card transparent. An opaque window is filled first and the picture blended over
    // it.
    if (!FTransparent)
        p.fillRect(rect(), palette().window());
    else
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FBackground);
}

void TCustomInfoMessageDialog::keyPressEvent(QKeyEvent *Event)
{
    // Taken before the base class sees the key, so that the result is ResultClose; Esc with a
    // modifier goes on to the base.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        done(ResultClose);
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

void TCustomInfoMessageDialog::mousePressEvent(QMouseEvent *Event)
{
    // Only a transparent window is moved by dragging; an opaque one stays.
    if (FTransparent && Event->button() == Qt::LeftButton) {
        FDrag.Start(this, Event);
        return;
    }
    TCommonDialog::mousePressEvent(Event);
}

void TCustomInfoMessageDialog::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FDrag.Move(this, Event))
        TCommonDialog::mouseMoveEvent(Event);
}
