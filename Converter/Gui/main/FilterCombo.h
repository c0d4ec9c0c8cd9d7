#pragma once
// The main window's file-type filter box.
#include "framework/GuiUtils.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QWheelEvent>

// The file-type filter changes only by a choice in its opened list: an
// arrow key, a letter or the wheel passing over the closed box would list
// another set of files without the user seeing why. Those keys open it.
class TFilterCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        const bool alt = Event->modifiers() & Qt::AltModifier;
        switch (Event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (!alt) {
                showPopup();
                Event->accept();
                return;
            }
            break;
        default:
            if (!Event->text().isEmpty() && Event->text().at(0).isPrint()
                && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                showPopup();
                Event->accept();
                return;
            }
            break;
        }
        QComboBox::keyPressEvent(Event);
    }
    void wheelEvent(QWheelEvent *Event) override { Event->ignore(); }
    // The closed box shows that it has the keys (the style draws no focus
    // on a box that cannot be edited).
    void paintEvent(QPaintEvent *Event) override
    {
        QComboBox::paintEvent(Event);
        PaintFocusFrame(*this);
    }
};
