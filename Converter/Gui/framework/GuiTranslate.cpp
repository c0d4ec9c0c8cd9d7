/*
 * Translates the texts of an object tree in place, and can be run again after a change of
 * language. Each object carries its own record in dynamic properties, per text: the original, the
 * translation last set, and whether code has since taken the text over. Every walk translates from
 * the original, never from an earlier translation.
 */
#include "framework/GuiTranslate.h"

#include "xGetText.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>
#include <functional>

namespace {

constexpr const char *IgnoreProperty = "_trIgnore";

// One translatable text of an object: its key, how to read it, how to set it.
struct TPlace
{
    QByteArray Key;
    std::function<QString()> Get;
    std::function<void(const QString &)> Set;
};

// If "Open" was shown as "Abrir", the next walk finds "Abrir" equal to the last text and looks up
// "Open" again. Had code set "Close" in between, the mismatch would mark the text as owned, and
// later walks would leave it alone.
void TranslatePlace(QObject *Object, const TPlace &Place)
{
    const QByteArray source = "_trSrc." + Place.Key;
    const QByteArray last = "_trLast." + Place.Key;
    const QByteArray owned = "_trOwned." + Place.Key;
    if (Object->property(owned.constData()).toBool())
        return;
    const QString current = Place.Get();
    QVariant original = Object->property(source.constData());
    if (!original.isValid()) {
        // Nothing is recorded for an empty text, so one that is filled in later becomes the
        // original at the next walk.
        if (current.isEmpty())
            return;
        original = current;
        Object->setProperty(source.constData(), original);
    } else if (current != Object->property(last.constData()).toString()) {
        // Code set this text after the last walk: it is the code's now.
        Object->setProperty(owned.constData(), true);
        return;
    }
    const QString text = dgettext(QStringLiteral("default"), original.toString());
    if (text != current)
        Place.Set(text);
    // Recorded even when nothing was set; otherwise the next walk would take the unchanged text
    // for one set by code.
    Object->setProperty(last.constData(), text);
}

// The functions capture bare pointers, so the list must not outlive the object. Tabs are keyed by
// position, as "tab0", "tab1": the record belongs to the position, not to the page.
QList<TPlace> PlacesOf(QObject *Object)
{
    QList<TPlace> places;
    // A tool button shows its action's texts; the action is translated.
    auto *toolButton = qobject_cast<QToolButton *>(Object);
    const bool showsAction = toolButton && toolButton->defaultAction();
    if (auto *w = qobject_cast<QWidget *>(Object)) {
        if (w->isWindow())
            places << TPlace{"title", [w] { return w->windowTitle(); }, [w](const QString &t) { w->setWindowTitle(t); }};
        if (!showsAction)
            places << TPlace{"tip", [w] { return w->toolTip(); }, [w](const QString &t) { w->setToolTip(t); }};
    }
    // For a line edit only the placeholder is a place; what the user typed is never touched.
    if (auto *l = qobject_cast<QLabel *>(Object))
        places << TPlace{"text", [l] { return l->text(); }, [l](const QString &t) { l->setText(t); }};
    else if (auto *b = qobject_cast<QAbstractButton *>(Object)) {
        if (!showsAction)
            places << TPlace{"text", [b] { return b->text(); }, [b](const QString &t) { b->setText(t); }};
    } else if (auto *g = qobject_cast<QGroupBox *>(Object))
        places << TPlace{"text", [g] { return g->title(); }, [g](const QString &t) { g->setTitle(t); }};
    else if (auto *e = qobject_cast<QLineEdit *>(Object))
        places << TPlace{"text", [e] { return e->placeholderText(); }, [e](const QString &t) { e->setPlaceholderText(t); }};
    else if (auto *m = qobject_cast<QMenu *>(Object))
        places << TPlace{"text", [m] { return m->title(); }, [m](const QString &t) { m->setTitle(t); }};
    else if (auto *tabs = qobject_cast<QTabWidget *>(Object))
        for (int i = 0; i < tabs->count(); ++i)
            places << TPlace{"tab" + QByteArray::number(i), [tabs, i] { return tabs->tabText(i); },
                           [tabs, i](const QString &t) { tabs->setTabText(i, t); }};
    if (auto *a = qobject_cast<QAction *>(Object)) {
        // A menu's own action carries the menu's title, translated there.
        auto *menu = qobject_cast<QMenu *>(a->parent());
        if (!a->isSeparator() && !(menu && menu->menuAction() == a))
            places << TPlace{"text", [a] { return a->text(); }, [a](const QString &t) { a->setText(t); }};
    }
    return places;
}

void TranslateObject(QObject *Object)
{
    // Skips this object only; its children are still visited, since the walk is over a flat list.
    if (Object->property(IgnoreProperty).toBool())
        return;
    for (const TPlace &place : PlacesOf(Object))
        TranslatePlace(Object, place);
}

} // namespace

void TranslateComponent(QObject *Root)
{
    if (!Root)
        return;
    TranslateObject(Root);
    for (QObject *child : Root->findChildren<QObject *>())
        TranslateObject(child);
}

void SetTranslationIgnored(QObject *Object, bool Ignored)
{
    // Takes effect at the next walk; a translation already shown stays.
    if (Object)
        Object->setProperty(IgnoreProperty, Ignored);
}
