/*
 * Checks a toolbar whose buttons can be gathered into captioned groups, from the bookkeeping of
 * the groups to the pixels painted. Items are added to the bar first and then put into a group,
 * and being in a group changes how the bar measures and draws them. The size tests compare size
 * hints without showing anything, while the painting test needs a window that is shown and laid
 * out.
 */
#include "main/VeltranixToolbar.h"

#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"

#include <QCoreApplication>
#include <QImage>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Adds nothing but a type of its own, to show that groups are looked up by class as well as by
// caption.
class TOtherGroup : public TVeltranixGroup
{
public:
    using TVeltranixGroup::TVeltranixGroup;
};

TVeltranixItem *AddItem(TVeltranixToolbar &Bar, const QString &Caption, const QString &Icon)
{
    auto *item = AddMenuItem<TVeltranixItem>(&Bar, &Bar, Caption);
    item->setIcon(ToolbarIcon(Icon));
    return item;
}

// Takes the size hint of the button the bar made for the action, so it works without a shown
// window.
int HeightOf(QToolBar &Bar, QAction *Item)
{
    return Bar.widgetForAction(Item)->sizeHint().height();
}

} // namespace

TEST(VeltranixToolbar, GroupsByCaptionIgnoringCase)
{
    TVeltranixToolbar bar;
    TVeltranixGroups &groups = bar.Groups();
    TVeltranixGroup *convert = groups.Get(QStringLiteral("Convert"));
    // Get finds or creates: the first call makes the group, and this one returns the same object,
    // whose caption keeps its first spelling.
    EXPECT_EQ(groups.Get(QStringLiteral("convert")), convert);
    EXPECT_EQ(groups.Count(), 1);
    EXPECT_EQ(convert->Caption(), QStringLiteral("Convert"));
    // A group of another class is another group, caption or not.
    TOtherGroup *other = groups.Get<TOtherGroup>(QStringLiteral("Convert"));
    EXPECT_NE(static_cast<TVeltranixGroup *>(other), convert);
    EXPECT_EQ(groups.Count(), 2);
    EXPECT_EQ(groups.GetGroup(1), other);
    // Indexes run from 0 to 1 here, and one past the end gives null.
    EXPECT_EQ(groups.GetGroup(2), nullptr);

    TVeltranixItem *copy = AddItem(bar, QStringLiteral("Copy"), QStringLiteral("copy"));
    TVeltranixItem *move = AddItem(bar, QStringLiteral("Move"), QStringLiteral("move"));
    EXPECT_FALSE(copy->IsVeltranix());
    convert->Add(copy);
    // A third spelling still reaches the first group, so both items end up in it, in the order
    // they were added.
    groups.Get(QStringLiteral("CONVERT"))->Add(move);
    EXPECT_TRUE(copy->IsVeltranix());
    EXPECT_EQ(convert->Count(), 2);
    EXPECT_EQ(convert->GetItem(1), move);
    EXPECT_EQ(convert->GetItem(2), nullptr);
}

TEST(VeltranixToolbar, ButtonsAreTallerToMakeRoomForTheLabel)
{
    TVeltranixToolbar bar;
    QAction *plain = bar.addAction(ToolbarIcon(QStringLiteral("copy")), QStringLiteral("Copy"));
    TVeltranixItem *loose = AddItem(bar, QStringLiteral("Copy"), QStringLiteral("copy"));
    TVeltranixItem *grouped = AddItem(bar, QStringLiteral("Copy"), QStringLiteral("copy"));
    // An ordinary action with the same icon and text serves as the measure, so the checks hold for
    // whatever style is in use.
    const int usual = HeightOf(bar, plain);
    // Without groups: 7 pixels taller.
    EXPECT_EQ(HeightOf(bar, loose), usual + TVeltranixItemViewer::ExtraHeight);
    EXPECT_EQ(HeightOf(bar, grouped), usual + TVeltranixItemViewer::ExtraHeight);
    // With one group every button is 15 pixels taller, grouped or not.
    bar.Groups().Get(QStringLiteral("Convert"))->Add(grouped);
    EXPECT_EQ(HeightOf(bar, loose), usual + TVeltranixItemViewer::ExtraHeightGrouped);
    EXPECT_EQ(HeightOf(bar, grouped), usual + TVeltranixItemViewer::ExtraHeightGrouped);
    // Plain actions keep their height even when the bar has a group.
    EXPECT_EQ(HeightOf(bar, plain), usual);

    // A grouped button's face leaves room above for the frame and label.
    auto *viewer = static_cast<TVeltranixItemViewer *>(bar.widgetForAction(grouped));
    // The bar was never shown, so the button has to be given its size by hand before its face can
    // be compared with its rectangle. The face loses 8 pixels at the top and 2 at the bottom.
    viewer->resize(viewer->sizeHint());
    EXPECT_EQ(viewer->FaceRect(), viewer->rect().adjusted(0, 8, 0, -2));
    auto *looseViewer = static_cast<TVeltranixItemViewer *>(bar.widgetForAction(loose));
    EXPECT_EQ(looseViewer->FaceRect(), looseViewer->rect());
}

TEST(VeltranixToolbar, WideSeparator)
{
    TVeltranixToolbar bar;
    QAction *usual = bar.addSeparator();
    auto *wide = new TWideSeparatorItem(&bar);
    bar.addAction(wide);
    // The style's own extent counts only from 9 pixels up: a style that gives 6 leads to 9, one
    // that gives 12 leads to 12.
    const int extent = qMax(9, bar.style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, &bar));
    EXPECT_EQ(bar.widgetForAction(wide)->sizeHint().width(), extent + TWideSeparatorItem::ExtraWidth);
    EXPECT_TRUE(usual->isSeparator());
}

TEST(VeltranixToolbar, GroupFrameAndCaptionLabel)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TVeltranixToolbar(&window);
    layout->addWidget(bar);
    layout->addStretch();
    TVeltranixGroup *group = bar->Groups().Get(QStringLiteral("Convert"));
    // Each name serves as caption and, in lower case, as the name of the icon.
    for (const char *name : {"Copy", "Move", "Delete"})
        group->Add(AddItem(*bar, QString::fromLatin1(name), QString::fromLatin1(name).toLower()));
    bar->addAction(new TWideSeparatorItem(bar));
    AddItem(*bar, QStringLiteral("Print"), QStringLiteral("print"));
    AddItem(*bar, QStringLiteral("Report"), QStringLiteral("report"));
    window.resize(520, 110);
    window.show();
    // Runs the layout, so that the geometries read below are those of the shown window.
    QCoreApplication::processEvents();

    const QRect bounds = group->Bounds();
    const QWidget *first = bar->widgetForAction(group->GetItem(0));
    const QWidget *last = bar->widgetForAction(group->GetItem(2));
    // The bounds run from the top left of the first button to the bottom right of the last,
    // without the frame around them.
    EXPECT_EQ(bounds, QRect(first->geometry().topLeft(), last->geometry().bottomRight()));
    EXPECT_GT(bounds.width(), first->width() * 2);

    const QImage shown = bar->grab().toImage();
    // The frame's left line in the skin's border colour, the label orange
    // above the middle of the group.
    const int frameTop = bounds.top() + 6;
    const int midY = (bounds.top() + bounds.bottom()) / 2;
    // The frame lies outside the buttons, so its line is looked for 2 pixels left of the bounds,
    // at half their height.
    EXPECT_EQ(QColor(shown.pixel(bounds.left() - 2, midY)), PanelBorderColor());
    // Scans one column, 10 pixels left of the middle, from the top of the bar to just above
    // bounds.top() + 12. A single pixel of exactly this colour is enough.
    bool orange = false;
    for (int y = 0; y < frameTop + 6 && !orange; ++y)
        orange = QColor(shown.pixel(bounds.center().x() - 10, y)) == QColor(0xFF, 0xA5, 0x00);
    EXPECT_TRUE(orange);
    Snapshot(&window, QStringLiteral("converters"));
}
