#include "framework/FormPlacement.h"

#include "XMLIniIntf.h"

#include <QEvent>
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

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched != FForm)
            return false;
        switch (Event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            if (Normal() && FForm->isVisible() && FForm->geometry() != FLast) {
                FPrevious = FLast;
                FLast = FForm->geometry();
            }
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
        if (saved.width() > 100 && saved.height() > 100 && OnSomeScreen(saved))
            placement = saved;
    }
    if (placement.isValid())
        Form->setGeometry(placement);
    TNormalGeometryKeeper *keeper = Keeper(Form, true);
    if (placement.isValid())
        keeper->Set(placement);
    if (maximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
}
