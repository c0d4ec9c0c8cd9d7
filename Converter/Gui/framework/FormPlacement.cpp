#include "framework/FormPlacement.h"

#include "XMLIniIntf.h"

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

} // namespace

void SaveFormPlacement(QWidget *Form, IXMLIni &Ini, const QString &Key)
{
    if (!Form || !Ini.OpenKey(PlacementKey(Form, Key), true))
        return;
    const bool maximized = Form->isMaximized();
    Ini.WriteBool(QStringLiteral("Maximize"), maximized);
    if (!maximized && !Form->isMinimized()) {
        const QRect g = Form->geometry();
        Ini.WriteRect(QStringLiteral("Rect"), TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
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
    if (maximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
}
