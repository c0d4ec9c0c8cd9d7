#pragma once
// The painted buttons of the styled message windows and of the main
// window's "+ OPEN EMAIL" button: a rounded face in one colour, another
// under the mouse and another while pressed, a text colour per state and an
// optional outline. The colours are the caller's: these buttons are part
// of the artwork they sit on.
#include <QAbstractButton>
#include <QColor>
#include <QIcon>

class TGlowButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TGlowButton(QWidget *Parent = nullptr);

    QColor Face = Qt::white;
    QColor HotFace = Qt::white;
    QColor DownFace = Qt::white;
    QColor Border;        // invalid: no outline
    QColor TextColor = Qt::black;
    QColor HotTextColor;  // invalid: TextColor
    QColor DownTextColor; // invalid: TextColor
    int Radius = 0;       // corner radius in pixels
    int OutlineWidth = 0; // an extra outline on top, right and bottom in the normal state
    QColor OutlineColor;

    // The face shown now: pressed, under the mouse, or normal.
    QColor CurrentFace() const;
    QColor CurrentText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
};

// The cross button of borderless windows: a blue cross; under the mouse an
// orange face with a white cross, a deeper orange while pressed.
class TCloseButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TCloseButton(QWidget *Parent = nullptr);

    enum TState { csNormal, csHot, csDown };
    TState State() const;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
};
