/*
 * Keeps a see-through child widget on top of its target and shows it while the focus is inside
 * that target. MakeStop gives a control Tab focus and calls Attach, which reuses a mark the
 * control already has. From then on focusChanged drives Follow, and the event filter keeps size
 * and stacking right.
 */
#include "preview/FocusMark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

TFocusMark::TFocusMark(QWidget *Target) : QWidget(Target), FTarget(Target)
{
    setObjectName(QStringLiteral("FocusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    Target->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *Now) { Follow(Now); });
}

TFocusMark *TFocusMark::Attach(QWidget *Target)
{
    if (!Target)
        return nullptr;
    if (auto *mark = Target->findChild<TFocusMark *>(QString(), Qt::FindDirectChildrenOnly))
        return mark;
    return new TFocusMark(Target);
}

void TFocusMark::MakeStop(QWidget *Target)
{
    if (!Target)
        return;
    // ClickFocus lacks the Tab bit and is replaced; WheelFocus has it and is kept.
    if (!(Target->focusPolicy() & Qt::TabFocus))
        Target->setFocusPolicy(Qt::StrongFocus);
    Attach(Target);
}

void TFocusMark::Follow(QWidget *Now)
{
    // The keys are on the control or inside it (a web view's page widget).
    const bool shown = FTarget && Now && (Now == FTarget || FTarget->isAncestorOf(Now));
    if (shown) {
        setGeometry(FTarget->rect());
        raise();
    }
    setVisible(shown);
}

bool TFocusMark::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FTarget) {
        switch (Event->type()) {
        case QEvent::Resize:
            setGeometry(FTarget->rect());
            break;
        // The raise is queued because this event arrives while the child is still being added.
        case QEvent::ChildAdded:
            // A control made later (a web view's page widget) stays below.
            if (isVisible())
                QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFocusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Moved in by half the pen's width, so the two-pixel line is not clipped at the edge.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
