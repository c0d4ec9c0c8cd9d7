/*
 * Animates a ring of segments by changing stored colours on a timer and painting from them. Each
 * Tick lets StepIt colour the current segment with StepColor and advance its step; when the
 * segment is through, Tick goes to the next, and after the last one it flips the direction.
 * paintEvent changes no state, so a repaint at any moment shows the same picture.
 */
#include "framework/xInfiniteProgress.h"

#include "xFileUtil.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Shift 16 picks red, 8 green and 0 blue.
int Channel(quint32 Argb, int Shift)
{
    return int((Argb >> Shift) & 0xFF);
}

} // namespace

TxInfiniteProgress::TxInfiniteProgress(QWidget *Parent) : QWidget(Parent)
{
    for (TSegment &s : FSegments)
        s.Color = FColors.Disabled;
    FTimer.setTimerType(Qt::PreciseTimer);
    SetInterval(64);
    connect(&FTimer, &QTimer::timeout, this, &TxInfiniteProgress::Tick);
}

void TxInfiniteProgress::SetActive(bool Value)
{
    FTimer.stop();
    for (TSegment &s : FSegments)
        s.Color = Value ? FColors.ActiveStart : FColors.Disabled;
    update();
    if (Value)
        FTimer.start();
}

void TxInfiniteProgress::SetInterval(int Value)
{
    FInterval = Value;
    // The default of 64 gives 64 / 6 = 10 ms per tick; a negative value is raised to 0.
    FTimer.setInterval(qMax(0, Value / 6));
}

// Segments keep their stored colours until a tick or SetActive colours them again.
void TxInfiniteProgress::SetColors(const TProgressColors &Value)
{
    FColors = Value;
    update();
}

void TxInfiniteProgress::SetColor(const QColor &Value)
{
    FColor = Value;
    update();
}

// Moves each channel by Step sixths of the way and forces full opacity. With the default colours,
// forward step 3 takes red from 192 to 192 - 96 = 96.
quint32 TxInfiniteProgress::StepColor(const TProgressColors &Colors, int Direction, int Step)
{
    const quint32 from = Direction >= 0 ? Colors.ActiveStart : Colors.ActiveFinish;
    const quint32 to = Direction >= 0 ? Colors.ActiveFinish : Colors.Disabled;
    auto mix = [&](int Shift) {
        const int a = Channel(from, Shift);
        return quint32(a + MulDiv(Channel(to, Shift) - a, Step, LastStep)) & 0xFF;
    };
    return 0xFF000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

bool TxInfiniteProgress::StepIt(TSegment &Segment, int Direction) const
{
    Segment.Color = StepColor(FColors, Direction, Segment.Step);
    // Steps 0 to 6 are all drawn, so one segment takes seven ticks.
    if (++Segment.Step > LastStep) {
        Segment.Step = 0;
        return false;
    }
    return true;
}

void TxInfiniteProgress::Tick()
{
    if (!StepIt(FSegments[size_t(FCurSegment)], FDir)) {
        if (++FCurSegment >= SegmentCount) {
            FDir = -FDir;
            FCurSegment = 0;
        }
    }
    update();
}

// For a short side of 100, 100 / 3.1459 / 3 is about 10.6, rounds to 11 and is made even as 10;
// the length is then 15. The width never falls below 2.
QSize TxInfiniteProgress::SegmentSizeFor(int ShortSide)
{
    // A little more than pi, as the animation has always been measured.
    int w = int(std::nearbyint(ShortSide / 3.1459155902616464 / 3)); // halves to even
    if (w <= 2)
        w = 2;
    else if (w % 2 != 0)
        --w;
    return QSize(w, MulDiv(w, 3, 2));
}

void TxInfiniteProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (FOnDrawBackground)
        FOnDrawBackground(this, p, rect());
    else {
        QColor background = FColor;
        background.setAlpha(255);
        p.fillRect(rect(), background);
    }
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);

    const QSize segment = SegmentSize();
    const qreal w = segment.width();
    const qreal l = segment.height();
    // Twelve slots of 1.2 widths form the circumference, and dividing by pi and 2 gives the
    // radius.
    const qreal radius = w * 1.2 * 12 / M_PI / 2;
    // Puts the centre of the inner half disc exactly on that radius.
    const qreal y0 = -radius - w / 2 - l;
    // One capsule pointing up from the centre: a half disc, the body, and a
    // half disc.
    QPainterPath capsule;
    const QRectF top(-w / 2, y0, w, w);
    capsule.arcMoveTo(top, 180);
    capsule.arcTo(top, 180, -180);
    capsule.closeSubpath();
    capsule.addRect(QRectF(-w / 2, y0 + w / 2, w, l));
    const QRectF bottom(-w / 2, y0 + l, w, w);
    capsule.arcMoveTo(bottom, 0);
    capsule.arcTo(bottom, 0, -180);
    capsule.closeSubpath();

    p.translate(width() / 2, height() / 2);
    for (int i = 0; i < SegmentCount; ++i) {
        // Saving and restoring keeps the rotations from adding up, as each angle is counted from
        // the top.
        p.save();
        p.rotate(i * 30.0);
        p.fillPath(capsule, QColor::fromRgba(FSegments[size_t(i)].Color));
        p.restore();
    }
}
