#pragma once
// Small routines that the windows, frames and dialogs share: menu and
// toolbar items made in code, named picture collections, the skin's panel
// border colour, colour values at the edge of the widgets, texts through the
// translation, and what message-bus payloads carry (objects, reply cells,
// the filter request).
#include "MessageBusIntf.h"
#include "xFileUtil.h"
#include "xTypes.h"

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QPainter;
class TFilterProperties;

// --- Texts

// The translation of one of the program's texts (gettext domain "default").
QString Tr(const char *Text);
// A font height given in pixels at 96 pixels per inch, in points: fonts are
// sized in points everywhere and Qt scales them to the screen.
constexpr qreal PixelsToPoints(int Pixels)
{
    return Pixels * 72.0 / 96.0;
}

// --- Menu and toolbar items

// Makes an item of class T (QAction or a descendant) with its caption,
// name (when not empty), shortcut and click handler, adds it to Parent (a
// menu or a toolbar) when one is given, and returns it. Owner deletes it;
// without an owner the parent does. An item without a parent belongs to no
// menu.
template <class T = QAction>
T *AddMenuItem(QObject *Owner, QWidget *Parent, const QString &Caption, const QString &Name = QString(),
               const QKeySequence &Shortcut = QKeySequence(), const std::function<void()> &OnClick = {})
{
    static_assert(std::is_base_of_v<QAction, T>, "menu items are actions");
    Q_ASSERT(Owner || Parent);
    T *item = new T(Owner ? Owner : Parent);
    item->setText(Caption);
    if (!Name.isEmpty())
        item->setObjectName(Name);
    if (!Shortcut.isEmpty())
        item->setShortcut(Shortcut);
    if (OnClick)
        QObject::connect(item, &QAction::triggered, item, [OnClick] { OnClick(); });
    if (Parent)
        Parent->addAction(item);
    return item;
}
// A separator item added to Parent, which owns it.
QAction *AddSeparatorItem(QWidget *Parent);

// --- Named pictures

// An ordered collection of pictures with names (the picture lists of the
// windows: convert items, report buttons, language flags). Names compare
// without regard to case.
class TPngCollection
{
public:
    int Add(const QString &Name, const QIcon &Picture);
    int Count() const { return int(FItems.size()); }
    QString Name(int Index) const;
    QIcon Picture(int Index) const;

private:
    struct TItem
    {
        QString Name;
        QIcon Picture;
    };
    QList<TItem> FItems;
};
// The index of the first item named Name (letter case ignored); -1 when none.
int IndexOfPngName(const TPngCollection &Collection, const QString &Name);
// That item's picture; a null icon when none.
QIcon FindPngByName(const TPngCollection &Collection, const QString &Name);

// --- Focus

// Draws the frame that shows a control has the keys, for controls the style
// draws no focus on (a closed filter box, a push button): from the
// control's paintEvent, after its own drawing, while it has the focus.
void PaintFocusFrame(QWidget &Widget);

// --- Colours

// The border colour of panels in the current skin: $D3D3D3 with the
// default skin, else the skin's first "PanelBorder" colour.
QColor PanelBorderColor();
// A colour value (red in the low byte; a system colour resolved through the
// skin) as a QColor, and back (alpha dropped).
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor &Color);

// Paints the common library's gradients (GradientFillRect) with a painter.
class TPainterFillCanvas : public IFillCanvas
{
public:
    explicit TPainterFillCanvas(QPainter &Painter) : FPainter(Painter) {}
    void FillRect(const TRect &R, TColor Color) override;

private:
    QPainter &FPainter;
};

// --- Message-bus payloads

// An object in a variant, as whole pointer (never a 32-bit number), for the
// subjects that carry objects ("properties.init"). Delivery is synchronous,
// so the publisher keeps the object alive for the publication.
QVariant ObjectToVariant(QObject *Object);
// The object in such a variant when it is a T; none otherwise.
template <class T>
T *VariantToObject(const QVariant &Value)
{
    return qobject_cast<T *>(Value.value<QObject *>());
}
// The reply cell of a request subject in a variant; none when the variant
// holds none.
std::shared_ptr<IOutputValue> VariantToOutputValue(const QVariant &Value);
// The N-th part (from 1) of a subject whose parts are separated by ".": the
// last part when N is one more than the number of dots, empty beyond.
QString GetSubjectPart(const QString &Subject, int N);

// The payload of "filter.request": the answering window sets Filter to its
// current filter options, which it keeps owning. The publisher owns the
// cell and publishes it without handing it over.
struct TFilterRequest
{
    TFilterProperties *Filter = nullptr;
};
std::unique_ptr<TFilterRequest> NewFilterRequest();

// --- Entries from Qt

// Runs Proc and stops every exception there: it is shown to the user as an
// error message (ShowMessage; a file error that names its file in the form
// of FileFailureMsg), except EAbort, which ends work quietly (a
// wizard page refusing its input has shown why already). Every entry from Qt into the program's code
// (queued calls, slots, event handlers) runs through it.
void GuardedCall(const std::function<void()> &Proc);
// Tells a failure that was caught where it could not be handed on (a
// timer's handler, SetTimerFailureHook) as GuardedCall tells it.
void TellCaughtFailure(std::exception_ptr Failure);

// Runs Work once the top-level window of Widget has been shown and painted
// for the first time (queued, after the paint reached the screen), or soon
// when it has been already: work that would keep a window from showing
// (the HTML engine, a first folder listing) waits for it. Works of one
// window run in the order they were handed in, one a turn of the event
// loop, each guarded; none runs when the window goes first. A work handed in
// by one that runs now is its next step: it runs in the next turn, before
// the works still waiting.
void RunAfterFirstPaint(QWidget *Widget, std::function<void()> Work);

// Runs Work, guarded, in a later turn of the event loop, after the events
// posted and the timers due by then: while the works after the first paint
// of Widget's window run, as the next of them (before the works still
// waiting); else from a zero timer. Not when Widget goes first.
void RunInTurn(QWidget *Widget, std::function<void()> Work);

// --- Windows with transparent parts

// Whether a compositing manager draws the desktop, so that the transparent
// parts of a window (the soft shadow of the styled message windows) show
// what lies behind. Wayland always composites; on X11 a compositing
// manager owns the selection "_NET_WM_CM_S<screen>"; other platforms
// (offscreen among them) answer false. Tests may replace the answer.
extern std::function<bool()> DesktopCompositionActiveProc;
bool DesktopCompositionActive();
