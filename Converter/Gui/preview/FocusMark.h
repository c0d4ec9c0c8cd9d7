#pragma once
// A frame drawn over a control while it (or a control inside it, such as
// the page widget of a web view) has the keys. Controls of the preview that
// draw no focus of their own (web views, borderless text views, tool
// buttons) are stops of the window's Tab ring: each must show the user
// where the keys are. The mark is a child of the control, over everything
// in it, and lets the mouse through. GUI thread only.
#include <QPointer>
#include <QWidget>

class TFocusMark : public QWidget
{
    Q_OBJECT
public:
    // Marks Target (the mark is its child and goes with it).
    static TFocusMark *Attach(QWidget *Target);
    // Makes Target a stop of the Tab ring (TabFocus at least) and marks it.
    static void MakeStop(QWidget *Target);
    bool Shown() const { return isVisible(); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;

private:
    explicit TFocusMark(QWidget *Target);
    void Follow(QWidget *Now);

    QPointer<QWidget> FTarget;
};
