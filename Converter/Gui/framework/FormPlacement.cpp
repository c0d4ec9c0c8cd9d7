#include "framework/FormPlacement.h"

#include "XMLIniIntf.h"

#include <QEvent>
#include <QMargins>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QString PlacementKey(const QWidget *Form, const QString &Key)
{
    return Key + QStringLiteral("\\") + Form->objectName();
}

bool OnSomeScreen(const QRect &R)
{
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(R))
            return true;
    return false;
}

// The free area of the screen that shows most of R (the primary screen's
// when none shows any of it).
QRect FreeAreaFor(const QRect &R)
{
    const QScreen *best = nullptr;
    qint64 most = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(R);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > most) {
            most = area;
            best = screen;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// The window's rectangle R (without its frame, whose parts around it are
// Frame) made to fit the free area of its screen, frame and all: smaller
// where it is larger than that area, moved in where it stands out of it.
// A saved rectangle may come from a larger screen, or from another
// arrangement of screens.
QRect FitToScreen(const QRect &R, const QMargins &Frame, const QSize &Least)
{
    const QRect free = FreeAreaFor(R);
    if (!free.isValid() || !R.isValid())
        return R;
    const QRect framed = R.marginsAdded(Frame);
    const int width = qMin(framed.width(), free.width());
    const int height = qMin(framed.height(), free.height());
    const int left = qBound(free.left(), framed.left(), free.right() + 1 - width);
    const int top = qBound(free.top(), framed.top(), free.bottom() + 1 - height);
    const QRect fitted = QRect(left, top, width, height).marginsRemoved(Frame);
    // Never below the window's least size: its layout would not hold.
    return QRect(fitted.topLeft(), fitted.size().expandedTo(Least));
}

QMargins FrameOf(const QWidget *Form)
{
    const QRect frame = Form->frameGeometry(), client = Form->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Follows where a window stands while it is in its normal state, so that a
// maximized window still knows the size and place it had before (the one
// it goes back to). The window manager may tell the maximized size before
// the state: a rectangle recorded just before the state changed to
// maximized is dropped for the one before it.
class TNormalGeometryKeeper : public QObject
{
public:
    explicit TNormalGeometryKeeper(QWidget *Form) : QObject(Form), FForm(Form)
    {
        setObjectName(QStringLiteral("_tarrowind_normal_geometry"));
        Form->installEventFilter(this);
        if (Normal())
            FLast = Form->geometry();
    }
    QRect Geometry() const { return FLast; }
    void Set(const QRect &R)
    {
        FPrevious = FLast = R;
    }
    // The window, once shown in its normal state with its frame known, is
    // made to fit its screen, frame and all (before it is shown its frame
    // is not known).
    void FitWhenFramed() { FFitPending = true; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched != FForm)
            return false;
        switch (Event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
            if (Normal() && FForm->isVisible() && FForm->geometry() != FLast) {
                FPrevious = FLast;
                FLast = FForm->geometry();
            }
            FitIfFramed();
            break;
        case QEvent::WindowActivate:
            // The manager activates a window it has framed: the frame is
            // known now, though no move may come after it.
            FitIfFramed();
            break;
        case QEvent::WindowStateChange:
            if ((FForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && FPrevious.isValid()
                && LooksMaximized(FLast))
                FLast = FPrevious;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void FitIfFramed()
    {
        if (!FFitPending || !Normal() || !FForm->isVisible())
            return;
        const QMargins frame = FrameOf(FForm);
        // No frame yet: the manager has not framed the window (or there is
        // no manager, and the rectangle was fitted as it was given).
        if (frame.isNull())
            return;
        FFitPending = false;
        const QRect fitted = FitToScreen(FForm->geometry(), frame, FForm->minimumSize());
        if (fitted != FForm->geometry())
            FForm->setGeometry(fitted);
    }
    // A rectangle that fills its screen's free area: the manager's
    // maximized size, told before the state.
    static bool LooksMaximized(const QRect &R)
    {
        const QScreen *screen = QGuiApplication::screenAt(R.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect();
        return free.isValid() && R.width() >= free.width() - 40 && R.height() >= free.height() - 80;
    }
    bool Normal() const
    {
        return !(FForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    }
    QWidget *FForm;
    QRect FLast, FPrevious;
    bool FFitPending = false;
};

TNormalGeometryKeeper *Keeper(QWidget *Form, bool Make)
{
    auto *keeper = Form->findChild<TNormalGeometryKeeper *>(QStringLiteral("_tarrowind_normal_geometry"),
                                                             Qt::FindDirectChildrenOnly);
    if (!keeper && Make)
        keeper = new TNormalGeometryKeeper(Form);
    return keeper;
}

} // namespace

QRect NormalFormGeometry(QWidget *Form)
{
    if (!Form)
        return QRect();
    const bool normal = !(Form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    if (normal)
        return Form->geometry();
    if (TNormalGeometryKeeper *keeper = Keeper(Form, false); keeper && keeper->Geometry().isValid())
        return keeper->Geometry();
    return Form->normalGeometry();
}

void SaveFormPlacement(QWidget *Form, IXMLIni &Ini, const QString &Key)
{
    if (!Form || !Ini.OpenKey(PlacementKey(Form, Key), true))
        return;
    const bool maximized = Form->isMaximized();
    Ini.WriteBool(QStringLiteral("Maximize"), maximized);
    // A maximized (or minimized) window keeps the rectangle it goes back
    // to, the last one it had in its normal state.
    const QRect g = NormalFormGeometry(Form);
    if (g.width() > 0 && g.height() > 0)
        Ini.WriteRect(QStringLiteral("Rect"), TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

void LoadFormPlacement(QWidget *Form, const QRect &Default, IXMLIni &Ini, const QString &Key)
{
    if (!Form)
        return;
    QRect placement = Default;
    bool maximized = false;
    if (Ini.OpenKey(PlacementKey(Form, Key), false)) {
        maximized = Ini.ReadBool(QStringLiteral("Maximize"), false);
        const TRect r = Ini.ReadRect(QStringLiteral("Rect"), TRect{});
        const QRect saved(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
        // A rectangle larger than the screen it opens on (saved on a larger
        // one) gives way to the window's own size there, which leaves room
        // for the frame the manager adds; one partly off the screen is
        // moved onto it.
        const QRect free = FreeAreaFor(saved);
        if (saved.width() > 100 && saved.height() > 100 && OnSomeScreen(saved)
            && (!free.isValid() || (saved.width() <= free.width() && saved.height() <= free.height())))
            placement = FitToScreen(saved, FrameOf(Form), Form->minimumSize());
    }
    if (placement.isValid())
        Form->setGeometry(placement);
    TNormalGeometryKeeper *keeper = Keeper(Form, true);
    if (placement.isValid())
        keeper->Set(placement);
    if (!maximized)
        keeper->FitWhenFramed();
    if (maximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
}
