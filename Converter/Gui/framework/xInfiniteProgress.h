#pragma once
// The busy animation for work of open-ended length: twelve capsules set like
// the hours of a clock light up one after the other, then fade out one
// after the other, again and again.
#include <QColor>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

class QPainter;

// Colours in ARGB form (0xAARRGGBB).
struct TProgressColors
{
    quint32 Disabled = 0xFFC0C0C0;
    quint32 ActiveStart = 0xFFC0C0C0;
    quint32 ActiveFinish = 0xFF0000FF;
};

// (Sender, Canvas, ARect): paints the control's background.
using TDrawBackgroundEvent = std::function<void(QWidget *Sender, QPainter &Canvas, const QRect &ARect)>;

class TxInfiniteProgress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SegmentCount = 12;
    static constexpr int LastStep = 6;

    explicit TxInfiniteProgress(QWidget *Parent = nullptr);

    bool Active() const { return FTimer.isActive(); }
    // Off: every segment takes Disabled; on: every segment takes ActiveStart
    // and the animation runs. The current segment, the direction and the
    // segments' steps carry on from where they were.
    void SetActive(bool Value);
    // The timer period becomes Value / 6 ms (integer division).
    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    const TProgressColors &Colors() const { return FColors; }
    void SetColors(const TProgressColors &Value);
    // The background when no OnDrawBackground is set (drawn opaque).
    QColor Color() const { return FColor; }
    void SetColor(const QColor &Value);
    void SetOnDrawBackground(TDrawBackgroundEvent Event) { FOnDrawBackground = std::move(Event); }

    // One tick of the animation (the timer calls it).
    void Tick();

    // The state, for whoever needs to know where the animation stands.
    int CurrentSegment() const { return FCurSegment; }
    int Direction() const { return FDir; }
    int SegmentStep(int Index) const { return FSegments[size_t(Index)].Step; }
    quint32 SegmentColor(int Index) const { return FSegments[size_t(Index)].Color; }
    // Segment width w and length l for the current size.
    QSize SegmentSize() const { return SegmentSizeFor(qMin(width(), height())); }
    int TimerPeriod() const { return FTimer.interval(); }

    // The segment width and length for a control whose shorter side is
    // ShortSide pixels.
    static QSize SegmentSizeFor(int ShortSide);
    // The colour of step Step (0..6) of a forward (+1) or backward (-1) pass.
    static quint32 StepColor(const TProgressColors &Colors, int Direction, int Step);

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    struct TSegment
    {
        int Step = 0;
        quint32 Color = 0;
    };
    // Sets the colour of the segment's step and advances it; false after
    // the last step (the step starts again at 0).
    bool StepIt(TSegment &Segment, int Direction) const;

    TProgressColors FColors;
    std::array<TSegment, SegmentCount> FSegments{};
    int FCurSegment = 0;
    int FDir = 1;
    int FInterval = 64;
    QColor FColor = Qt::white;
    QTimer FTimer;
    TDrawBackgroundEvent FOnDrawBackground;
};
