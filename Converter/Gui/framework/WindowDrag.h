#pragma once
// Moving a frameless window by dragging it with the left button: the
// window system moves it where it can, otherwise the window follows the
// mouse itself.
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

class TWindowDrag
{
public:
    // Starts a drag of Window; call for a left-button press on a drag area.
    void Start(QWidget *Window, const QMouseEvent *Event)
    {
        if (Window->windowHandle() && Window->windowHandle()->startSystemMove())
            return;
        FDragging = true;
        FStart = Event->globalPosition().toPoint() - Window->pos();
    }
    // Moves Window while a drag of our own runs; false when none runs.
    bool Move(QWidget *Window, const QMouseEvent *Event)
    {
        if (FDragging && (Event->buttons() & Qt::LeftButton)) {
            Window->move(Event->globalPosition().toPoint() - FStart);
            return true;
        }
        FDragging = false;
        return false;
    }

private:
    QPoint FStart; // the press point, global, minus the window's position
    bool FDragging = false;
};
