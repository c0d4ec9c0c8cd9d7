/*
 * Two buttons that paint themselves entirely in paintEvent, choosing their look from the pressed
 * and hover state that Qt keeps. TGlowButton takes its colours from its public fields,
 * TCloseButton asks the current skin at each paint. The fields are plain data: code that changes
 * one on a visible button must call update() itself. The enter and leave handlers ask for a
 * repaint because the colours depend on underMouse().
 */
#include "framework/GlowButton.h"

#include "framework/GuiSkin.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

TGlowButton::TGlowButton(QWidget *Parent) : QAbstractButton(Parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

QColor TGlowButton::CurrentFace() const
{
    if (isDown())
        return DownFace;
    if (underMouse())
        return HotFace;
    return Face;
}

QColor TGlowButton::CurrentText() const
{
    // Pressed wins over hover. A pressed button without a valid DownTextColor falls back to
    // TextColor, not to HotTextColor, because the second test excludes isDown().
    if (isDown() && DownTextColor.isValid())
        return DownTextColor;
    if (underMouse() && !isDown() && HotTextColor.isValid())
        return HotTextColor;
    return TextColor;
}

QSize TGlowButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // A text 60 pixels wide in a font 16 high asks for 84 x 28, and for 106 x 28 with an icon.
    return {fm.horizontalAdvance(text()) + 24 + (icon().isNull() ? 0 : 22), fm.height() + 12};
}

void TGlowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one-pixel border, centred on its path, fills whole
    // pixels and is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius above half the height is capped: at height 24, r is 23 high and the limit is 11.5,
    // which gives fully round ends.
    const qreal radius = qMin<qreal>(Radius, r.height() / 2);
    p.setPen(Border.isValid() ? QPen(Border, 1) : Qt::NoPen);
    p.setBrush(CurrentFace());
    p.drawRoundedRect(r, radius, radius);
    if (OutlineWidth > 0 && !isDown() && !underMouse()) {
        // Top, right and bottom sides, inside the face.
        const qreal half = OutlineWidth / 2.0;
        // With OutlineWidth 2 the rectangle lies 2 pixels in and the line is pushed out again by
        // 1, so the stroke covers the outermost 2 pixels. The polyline is left open, which keeps
        // the left side bare.
        const QRectF in = QRectF(rect()).adjusted(OutlineWidth, OutlineWidth, -OutlineWidth, -OutlineWidth);
        QPen pen(OutlineColor, OutlineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPolygonF line({in.topLeft() + QPointF(0, -half), in.topRight() + QPointF(half, -half),
                              in.bottomRight() + QPointF(half, half), in.bottomLeft() + QPointF(0, half)});
        p.drawPolyline(line);
    }
    QRect content = rect().adjusted(4, 0, -4, 0);
    if (!icon().isNull()) {
        const QSize s = iconSize();
        const int x = content.left() + 2;
        icon().paint(&p, QRect(x, (height() - s.height()) / 2, s.width(), s.height()));
        if (text().isEmpty())
            return;
        content.setLeft(x + s.width() + 2);
    }
    p.setPen(CurrentText());
    p.setFont(font());
    p.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
    // The focus frame only once the keyboard has moved the focus.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(CurrentText(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The radius shrinks by the same 3 pixels as the rectangle, so the corners stay parallel
        // to the face; qMax keeps it from going negative on square buttons.
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), qMax<qreal>(0, radius - 3), qMax<qreal>(0, radius - 3));
    }
}

void TGlowButton::enterEvent(QEnterEvent *Event)
{
    QAbstractButton::enterEvent(Event);
    update();
}

void TGlowButton::leaveEvent(QEvent *Event)
{
    QAbstractButton::leaveEvent(Event);
    update();
}

TCloseButton::TCloseButton(QWidget *Parent) : QAbstractButton(Parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

TCloseButton::TState TCloseButton::State() const
{
    if (isDown())
        return csDown;
    if (underMouse())
        return csHot;
    return csNormal;
}

void TCloseButton::paintEvent(QPaintEvent *)
{
    // "CloseCross": the cross, the face under the mouse, the face pressed.
    const TGuiSkin &skin = CurrentGuiSkin();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width(), h = height();
    // Each arm reaches a third of the width from the centre: at 24 pixels a is 8 and the cross
    // spans 4 to 20.
    const qreal a = w * 8 / 24;
    QColor cross = skin.Color(QStringLiteral("CloseCross"), 0, QColor(0, 128, 255));
    const TState state = State();
    if (state != csNormal) {
        QColor face = skin.Color(QStringLiteral("CloseCross"), state == csDown ? 2 : 1, QColor(255, 152, 0));
        // Half transparent, so what lies behind the button shows through the face.
        face.setAlpha(127);
        p.fillRect(rect(), face);
        cross = Qt::white;
    }
    p.setPen(QPen(cross, 1));
    p.drawLine(QPointF(w / 2 - a, h / 2 + a), QPointF(w / 2 + a, h / 2 - a));
    p.drawLine(QPointF(w / 2 - a, h / 2 - a), QPointF(w / 2 + a, h / 2 + a));
}

void TCloseButton::enterEvent(QEnterEvent *Event)
{
    QAbstractButton::enterEvent(Event);
    update();
}

void TCloseButton::leaveEvent(QEvent *Event)
{
    QAbstractButton::leaveEvent(Event);
    update();
}
