/*
 * Lays out and paints a toolbar whose buttons can be framed in captioned groups. Adding an item to
 * a group marks the item and calls Changed on the group list, which has the toolbar measure its
 * buttons again and repaint an overlay widget above them. The overlay stores no geometry: at each
 * paint it asks the groups for bounds taken from the buttons' current positions. The toolbar
 * therefore keeps the overlay at its own size and on top, and watches its buttons' events to know
 * when to repaint.
 */
#include "main/VeltranixToolbar.h"

#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"

#include <QActionEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// Draws the frames and caption labels of the groups above the buttons; the
// mouse goes through it.
class TGroupOverlay : public QWidget
{
public:
    explicit TGroupOverlay(TVeltranixToolbar *Toolbar) : QWidget(Toolbar), FToolbar(Toolbar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TVeltranixGroups &groups = FToolbar->Groups();
        for (int i = 0; i < groups.Count(); ++i)
            PaintGroup(p, *groups.GetGroup(i));
    }

private:
    void PaintGroup(QPainter &p, const TVeltranixGroup &Group) const
    {
        const QRect bounds = Group.Bounds();
        if (Group.Count() == 0 || bounds.isEmpty())
            return;
        // The frame: a little wider than the buttons, its top line below the
        // label's middle, its bottom line inside the buttons' bottom margin.
        const QRect r(QPoint(bounds.left() - 2, bounds.top() + 6), QPoint(bounds.right() + 2, bounds.bottom() - 2));
        const QColor border = PanelBorderColor();
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel pen on pixel centres; on whole coordinates
        // antialiasing would smear the line over two pixels.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (Group.Caption().isEmpty())
            return;
        QFont f = FToolbar->font();
        f.setPointSize(7);
        f.setBold(true);
        const QFontMetrics fm(f);
        const int cx = fm.horizontalAdvance(Group.Caption());
        const int cy = fm.height();
        // Right and bottom of the rectangles here are exclusive.
        const int left = (r.left() + r.right() + 1 - cx - 4) / 2;
        // With a text height of 12 the label starts 7 pixels above the frame's top line and is 16
        // high, so its filled box covers the line near the label's middle.
        const int top = r.top() - cy / 2 - 1;
        const QRect label(left, top, cx + 8, cy + 4);
        p.setBrush(QColor(0xFF, 0xA5, 0x00));
        p.drawRoundedRect(QRectF(label).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(label.translated(0, 1), Qt::AlignCenter | Qt::TextSingleLine, Group.Caption());
    }

    TVeltranixToolbar *FToolbar;
};

class TWideSeparatorItemViewer : public QWidget
{
public:
    explicit TWideSeparatorItemViewer(QWidget *Parent) : QWidget(Parent) {}

    // The usual separator's width (at least room for a line with a margin on
    // each side) and the extra width.
    static int UsualWidth(const QWidget *Toolbar)
    {
        return qMax(9, Toolbar->style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, Toolbar));
    }
    QSize sizeHint() const override
    {
        const int usual = UsualWidth(parentWidget());
        return QSize(usual + TWideSeparatorItem::ExtraWidth, usual);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The usual separator's line, in the area left of the extra width.
        QPainter p(this);
        // Half the usual width, not the widget's: a usual width of 9 puts the line at x 4 of 17,
        // and the 8 extra pixels stay blank.
        const int x = UsualWidth(parentWidget()) / 2;
        p.setPen(CurrentGuiSkin().Color(QStringLiteral("Separator"), 0, PanelBorderColor()));
        p.drawLine(x, 6, x, height() - 7);
    }
};

} // namespace

// ---------------------------------------------------------------------------

TVeltranixItem::TVeltranixItem(QObject *Parent) : QWidgetAction(Parent) {}

void TVeltranixItem::SetIsVeltranix(bool Value)
{
    FIsVeltranix = Value;
    for (QWidget *w : createdWidgets())
        w->updateGeometry();
}

QWidget *TVeltranixItem::createWidget(QWidget *Parent)
{
    // In a menu (the Edit menu and the rows' menu share the toolbar's
    // actions) the item is an ordinary menu entry with its caption, not the
    // toolbar's button.
    if (qobject_cast<QMenu *>(Parent))
        return nullptr;
    return new TVeltranixItemViewer(this, Parent);
}

TVeltranixItemViewer::TVeltranixItemViewer(TVeltranixItem *Item, QWidget *Parent) : QToolButton(Parent), FItem(Item)
{
    setDefaultAction(Item);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // QToolBar passes its style and icon size only to buttons it makes itself, so the viewer
    // copies the current values and follows later changes.
    if (auto *toolbar = qobject_cast<QToolBar *>(Parent)) {
        setToolButtonStyle(toolbar->toolButtonStyle());
        setIconSize(toolbar->iconSize());
        connect(toolbar, &QToolBar::toolButtonStyleChanged, this, &QToolButton::setToolButtonStyle);
        connect(toolbar, &QToolBar::iconSizeChanged, this, &QToolButton::setIconSize);
    }
}

bool TVeltranixItemViewer::Grouped() const
{
    // The item can be destroyed before its viewer; the guarded pointer is then null and the button
    // paints as ungrouped.
    return FItem && FItem->IsVeltranix();
}

bool TVeltranixItemViewer::ToolbarHasGroups() const
{
    const auto *toolbar = qobject_cast<const TVeltranixToolbar *>(parentWidget());
    return toolbar && toolbar->Groups().Count() > 0;
}

QSize TVeltranixItemViewer::sizeHint() const
{
    // On a toolbar with groups the ungrouped viewers get the larger extra too, so heights stay
    // alike: a usual 46 becomes 61, or 53 without groups. A group without items counts already.
    return QToolButton::sizeHint() + QSize(0, ToolbarHasGroups() ? ExtraHeightGrouped : ExtraHeight);
}

QRect TVeltranixItemViewer::FaceRect() const
{
    return Grouped() ? rect().adjusted(0, FaceTop, 0, -FaceBottom) : rect();
}

void TVeltranixItemViewer::paintEvent(QPaintEvent *)
{
    // Panel and label are drawn separately because they use different rectangles. The clip below
    // starts at row 6, as far down as the overlay draws the frame's top line.
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Nothing of a grouped button shows above its group's frame.
    if (Grouped())
        p.setClipRect(rect().adjusted(0, FaceTop - 2, 0, 0));
    if (opt.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On)) {
        QStyleOptionToolButton face = opt;
        face.rect = FaceRect();
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &face, &p, this);
    }
    // The usual content, centred, a little lower than usual.
    const QSize usual = QToolButton::sizeHint();
    QStyleOptionToolButton label = opt;
    // For a height of 61 and a usual 46 the top is (61 - 46) / 2 + 4 = 11, so the content takes
    // rows 11 to 56, inside the face's rows 8 to 58.
    label.rect = QRect(0, (height() - usual.height()) / 2 + PictureShift, width(), usual.height());
    style()->drawControl(QStyle::CE_ToolButtonLabel, &label, &p, this);
}

// ---------------------------------------------------------------------------

TWideSeparatorItem::TWideSeparatorItem(QObject *Parent) : QWidgetAction(Parent) {}

QWidget *TWideSeparatorItem::createWidget(QWidget *Parent)
{
    return new TWideSeparatorItemViewer(Parent);
}

// ---------------------------------------------------------------------------

TVeltranixGroup::TVeltranixGroup(TVeltranixGroups *Owner) : FOwner(Owner) {}

// Bounds takes the first and last item added as the group's left and right ends, so items have to
// be added in toolbar order. Null is ignored; a repeated item is listed again.
void TVeltranixGroup::Add(TVeltranixItem *Item)
{
    if (!Item)
        return;
    FItems.append(Item);
    Item->SetIsVeltranix(true);
    FOwner->Changed();
}

// Null means a bad index or an item since destroyed; a destroyed item keeps its place in the list
// and still counts in Count.
TVeltranixItem *TVeltranixGroup::GetItem(int Idx) const
{
    return Idx >= 0 && Idx < FItems.size() ? FItems[Idx].data() : nullptr;
}

// Items between the first and the last are not looked at. If either end is destroyed or has no
// button on this toolbar, the whole group loses its frame.
QRect TVeltranixGroup::Bounds() const
{
    if (FItems.isEmpty() || !FItems.first() || !FItems.last())
        return {};
    QToolBar *toolbar = FOwner->Owner();
    const QWidget *first = toolbar->widgetForAction(FItems.first());
    const QWidget *last = toolbar->widgetForAction(FItems.last());
    if (!first || !last)
        return {};
    return QRect(first->geometry().topLeft(), last->geometry().bottomRight());
}

TVeltranixGroup *TVeltranixGroups::GetGroup(int Idx) const
{
    return Idx >= 0 && Idx < Count() ? FGroups[size_t(Idx)].get() : nullptr;
}

void TVeltranixGroups::Changed()
{
    // Get sets a new group's caption only after this call; the overlay's repaint waits for the
    // event loop, so it already shows the caption.
    FOwner->RelayoutButtons();
}

// ---------------------------------------------------------------------------

TVeltranixToolbar::TVeltranixToolbar(QWidget *Parent)
    : QToolBar(Parent), FGroups(std::make_unique<TVeltranixGroups>(this)), FOverlay(new TGroupOverlay(this))
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
}

TVeltranixToolbar::~TVeltranixToolbar()
{
    // The buttons go with the toolbar; the groups only point at their items.
    FGroups.reset();
}

void TVeltranixToolbar::RelayoutButtons()
{
    // Ungrouped buttons are measured again too, because the first group changes the height of
    // their viewers as well.
    for (QAction *a : actions())
        if (QWidget *w = widgetForAction(a))
            w->updateGeometry();
    FOverlay->update();
}

void TVeltranixToolbar::resizeEvent(QResizeEvent *Event)
{
    QToolBar::resizeEvent(Event);
    FOverlay->setGeometry(rect());
    FOverlay->raise();
}

void TVeltranixToolbar::actionEvent(QActionEvent *Event)
{
    // The base class creates the button, so widgetForAction finds it only after this call.
    QToolBar::actionEvent(Event);
    if (Event->type() == QEvent::ActionAdded)
        if (QWidget *w = widgetForAction(Event->action()))
            w->installEventFilter(this);
    // A new child widget is stacked above its older siblings and would cover the overlay, which
    // exists since construction.
    FOverlay->raise();
    FOverlay->update();
}

bool TVeltranixToolbar::eventFilter(QObject *Watched, QEvent *Event)
{
    // The event is only observed and still reaches the button.
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize || Event->type() == QEvent::Show
        || Event->type() == QEvent::Hide)
        FOverlay->update();
    return QToolBar::eventFilter(Watched, Event);
}
