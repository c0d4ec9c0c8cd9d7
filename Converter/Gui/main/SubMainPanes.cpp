// The main window's panes and toolbar row as the window's width changes:
// the panes' first widths, the list's room in a narrow window, the
// toolbar's labels dropped when its row has no room for them.
#include "main/SubMain.h"

#include "framework/GuiUtils.h"
#include "main/VeltranixToolbar.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

int TSubMainForm::DefaultTreeWidth(int Width)
{
    return qBound(150, Width * 3 / 25, 273);
}

int TSubMainForm::DefaultInfoWidth() const
{
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 800);
    // A quarter of what the tree leaves of the window: room for a date with
    // its time beside the sender's picture and for the start of each
    // attachment's name, while the list keeps a date, a sender, a
    // recipient and a subject's first words.
    const int window = isVisible() ? width() : screen.width() * 4 / 5;
    return qMin(screen.width() / 3, qMax(MinInfoWidth, (window - DefaultTreeWidth(window)) / 4));
}

int TSubMainForm::WantedTreeWidth() const
{
    return FSplitter->sizes().value(0) + FTreeTaken;
}

int TSubMainForm::WantedInfoWidth(int Shown) const
{
    // Below the list the preview gives nothing for it.
    return Shown + (InfoLayout() == ilRight ? FInfoTaken : 0);
}

void TSubMainForm::resizeEvent(QResizeEvent *Event)
{
    TCustomConverterForm::resizeEvent(Event);
    GuardedCall([this] {
        FitToolbarRow();
        KeepListRoom();
    });
}

void TSubMainForm::FitToolbarRow()
{
    auto *row = findChild<QFrame *>(QStringLiteral("Panel3"));
    if (!row || !row->layout())
        return;
    const auto setLabelled = [this](bool Labelled) {
        FToolbarLabelled = Labelled;
        FConvert->setToolButtonStyle(Labelled ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        FFavoriteBar->setToolButtonStyle(Labelled ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        // The filter box gives way too: its names cut, not the favourites.
        FFilterCombo->setMinimumWidth(Labelled ? 260 : 160);
        FFilterCombo->setMinimumContentsLength(Labelled ? 0 : 14);
        FFilterCombo->setSizeAdjustPolicy(Labelled ? QComboBox::AdjustToContents : QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The favourites bar's own buttons ("Go..", "Add Favorite") stay in
        // view; favourites beyond them fold into the bar's menu.
        int own = 0;
        if (!Labelled)
            for (QAction *a : FFavoriteBar->actions().mid(0, FFavoriteBar->actions().indexOf(FAddFavorite) + 1))
                if (QWidget *w = FFavoriteBar->widgetForAction(a); w && a->isVisible())
                    own += w->sizeHint().width() + FFavoriteBar->layout()->spacing();
        FFavoriteBar->setMinimumWidth(own > 0 ? own + 2 * FFavoriteBar->layout()->contentsMargins().left() + 16 : 0);
        ArrangeToolbars();
    };
    if (FToolbarLabelled) {
        FLabelledRowWidth = row->layout()->minimumSize().width();
        if (FLabelledRowWidth > row->width() && row->width() > 0)
            setLabelled(false);
    } else if (FLabelledRowWidth > 0 && FLabelledRowWidth <= row->width()) {
        setLabelled(true);
    }
}

void TSubMainForm::KeepListRoom()
{
    // A window being laid out for its first showing has panes of no
    // meaning yet: only a window the user sees is made narrower.
    if (!FPanesShown || !FPages->isVisible() || !FTreePanel->isVisible())
        return;
    QList<int> outer = FSplitter->sizes();
    const bool right = InfoLayout() == ilRight && FInfoPanel->isVisible();
    QList<int> inner = FMainSplitter->sizes();
    if (outer.size() != 2 || (right && inner.size() != 2))
        return;
    const int total = outer[0] + outer[1];
    const int list = right ? inner[0] : outer[1];
    const int least = qMin(MinListWidth, total * 3 / 5);
    int need = least - list;
    if (need < 0) {
        // The list has room to spare: the tree and the preview get back
        // what they gave, in the order they gave it in reverse.
        int spare = -need;
        const int tree = qMin(FTreeTaken, spare);
        spare -= tree;
        const int info = right ? qMin(FInfoTaken, spare) : 0;
        if (tree == 0 && info == 0)
            return;
        FTreeTaken -= tree;
        FInfoTaken -= info;
        outer[0] += tree;
        outer[1] -= tree;
        FSplitter->setSizes(outer);
        if (right) {
            inner[0] -= tree + info;
            inner[1] += info;
            FMainSplitter->setSizes(inner);
        }
        return;
    }
    if (need == 0)
        return;
    // The preview gives first, then the tree.
    if (right) {
        const int give = qMax(0, qMin(need, inner[1] - MinInfoWidth));
        inner[0] += give;
        inner[1] -= give;
        need -= give;
        FInfoTaken += give;
    }
    const int give = qMax(0, qMin(need, outer[0] - MinTreeWidth));
    FTreeTaken += give;
    outer[0] -= give;
    outer[1] += give;
    FSplitter->setSizes(outer);
    if (right) {
        inner[0] += give;
        FMainSplitter->setSizes(inner);
    }
}
