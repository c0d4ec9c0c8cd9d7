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
    return FWantTree > 0 ? FWantTree : FSplitter->sizes().value(0);
}

int TSubMainForm::WantedInfoWidth(int Shown) const
{
    // Below the list the preview's width is the list's.
    return InfoLayout() == ilRight && FWantInfo > 0 ? FWantInfo : Shown;
}

int TSubMainForm::WantedInfoHeight(int Shown) const
{
    // At the right the preview's height is the list's.
    return InfoLayout() == ilBottom && FWantInfoHeight > 0 ? FWantInfoHeight : Shown;
}

void TSubMainForm::SetWantedInfoHeight(int Height)
{
    FWantInfoHeight = Height;
    ApplyPaneWidths();
}

void TSubMainForm::SetWantedTreeWidth(int Width)
{
    FWantTree = Width;
    ApplyPaneWidths();
}

void TSubMainForm::SetWantedInfoWidth(int Width)
{
    FWantInfo = Width;
    ApplyPaneWidths();
}

namespace {

// The list's least width: a user who drags a pane so that the list has
// less than the window's rule keeps that, in this run and the next (the
// settings keep it beside the panes' widths).
const char *const ListLeastProperty = "_tarrowind_list_least";

int ListLeastWidth(const QObject *Form, int Rule)
{
    const int kept = Form->property(ListLeastProperty).toInt();
    return kept > 0 ? qMin(kept, Rule) : Rule;
}

} // namespace

int KeptListLeastWidth(const QObject *Form)
{
    return Form->property(ListLeastProperty).toInt();
}

void KeepListLeastWidth(QObject *Form, int Width)
{
    Form->setProperty(ListLeastProperty, qMax(0, Width));
}

void TSubMainForm::PaneDragged(bool Tree)
{
    const int list = InfoLayout() == ilRight && FInfoPanel->isVisible() ? FMainSplitter->sizes().value(0)
                                                                         : FSplitter->sizes().value(1);
    if (FPages->isVisible() && list > 0)
        KeepListLeastWidth(this, list < MinListWidth ? list : 0);
    // Only the user's drag says what a pane is to have.
    if (Tree) {
        if (const int shown = FSplitter->sizes().value(0); FTreePanel->isVisible() && shown > 0) {
            FWantTree = shown;
            FDraggedLast = TDraggedPane::Tree;
        }
    } else if (const int shown = FMainSplitter->sizes().value(1); FInfoPanel->isVisible() && FPages->isVisible() && shown > 0) {
        if (InfoLayout() == ilRight) {
            FWantInfo = shown;
            FDraggedLast = TDraggedPane::Info;
        } else {
            FWantInfoHeight = shown;
        }
    }
}

void TSubMainForm::resizeEvent(QResizeEvent *Event)
{
    TCustomConverterForm::resizeEvent(Event);
    GuardedCall([this] {
        FitToolbarRow();
        ApplyPaneWidths();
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

void TSubMainForm::ApplyInfoHeight()
{
    if (InfoLayout() != ilBottom || FWantInfoHeight <= 0 || !FInfoPanel->isVisible())
        return;
    const QList<int> inner = FMainSplitter->sizes();
    if (inner.size() != 2)
        return;
    const int room = inner[0] + inner[1];
    // The list keeps the least height it can be shown at; the preview has
    // the rest up to its wanted height, and the list what that leaves.
    const int least = qMax(FPages->minimumSizeHint().height(), FPages->minimumHeight());
    const int info = qBound(1, qMin(FWantInfoHeight, room - least), qMax(1, room - 1));
    if (room > 0 && inner[1] != info)
        FMainSplitter->setSizes({room - info, info});
}

void TSubMainForm::ApplyPaneWidths()
{
    // A window being laid out for its first showing has panes of no
    // meaning yet: they are given their widths once the user sees it.
    if (!FPanesShown || !FPages->isVisible())
        return;
    ApplyInfoHeight();
    if (!FTreePanel->isVisible())
        return;
    QList<int> outer = FSplitter->sizes();
    const bool right = InfoLayout() == ilRight && FInfoPanel->isVisible();
    QList<int> inner = FMainSplitter->sizes();
    if (outer.size() != 2 || (right && inner.size() != 2))
        return;
    const int outerSum = outer[0] + outer[1];
    // What the list and the preview share of the main pane.
    const int handle = right ? qMax(0, outer[1] - inner[0] - inner[1]) : 0;
    const int room = outerSum - handle;
    if (room <= 0)
        return;
    // The widths the user wants; the window gives what it can of them.
    int tree = FWantTree > 0 ? FWantTree : outer[0];
    int info = right ? (FWantInfo > 0 ? FWantInfo : inner[1]) : 0;
    const int least = qMin(ListLeastWidth(this, MinListWidth), room * 3 / 5);
    int need = tree + info + least - room;
    // The preview gives first, then the tree, down to their least widths;
    // the tree first when the user dragged the preview last (the width
    // dragged is the one wanted now).
    const auto giveInfo = [&] {
        if (need <= 0 || !right)
            return;
        const int give = qMax(0, qMin(need, info - MinInfoWidth));
        info -= give;
        need -= give;
    };
    const auto giveTree = [&] {
        if (need <= 0)
            return;
        const int give = qMax(0, qMin(need, tree - MinTreeWidth));
        tree -= give;
        need -= give;
    };
    if (FDraggedLast == TDraggedPane::Info) {
        giveTree();
        giveInfo();
    } else {
        giveInfo();
        giveTree();
    }
    tree = qBound(1, tree, qMax(1, outerSum - 1));
    if (outer[0] != tree) {
        outer = {tree, outerSum - tree};
        FSplitter->setSizes(outer);
    }
    if (right) {
        const int main = outerSum - tree - handle;
        info = qBound(1, info, qMax(1, main - 1));
        if (inner[1] != info || inner[0] + inner[1] != main)
            FMainSplitter->setSizes({main - info, info});
    }
}
