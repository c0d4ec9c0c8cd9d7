/*
 * Checks the toolbar icon list: a name leads to an index and a resource name, a picture is drawn
 * at the device size a screen scale asks for, and each toolbar icon built into the resources is a
 * valid 24 by 24 picture. The last test walks the resource folder itself, so an icon added there
 * is checked without a change here.
 */
#include "framework/SVGImageMan.h"

#include "GuiTestSupport.h"

#include <QDirIterator>
#include <QImage>
#include <QSvgRenderer>
#include <QToolBar>
#include <gtest/gtest.h>

TEST(SVGImageMan, IconsByName)
{
    TSVGImages images(24);
    EXPECT_EQ(ToolbarIconResource(QStringLiteral("copy")), QStringLiteral("TOOLBARCOPYSVG"));
    // An unknown name gives -1 and adds no item, so the count stays at 0.
    EXPECT_EQ(images.ImageIndex(QStringLiteral("no-such-icon")), -1);
    EXPECT_EQ(images.Count(), 0);
    // Every request adds an item, also for a name asked before.
    EXPECT_EQ(images.ImageIndex(QStringLiteral("copy")), 0);
    EXPECT_EQ(images.ImageIndex(QStringLiteral("Copy")), 1);
    EXPECT_EQ(images.Count(), 2);
    // Only 0 and 1 exist by now; an index out of range gives a null icon.
    EXPECT_TRUE(images.Icon(5).isNull());
    EXPECT_TRUE(ToolbarIcon(QString()).isNull());
}

TEST(SVGImageMan, DrawnForTheScreenScale)
{
    TSVGImages images(24);
    const int copy = images.ImageIndex(QStringLiteral("copy"));
    EXPECT_EQ(images.Size(), QSize(24, 24));
    const struct
    {
        qreal Scale;
        int Device;
    } rows[] = {{1.0, 24}, {1.5, 36}, {2.0, 48}};
    for (const auto &row : rows) {
        const QPixmap pm = images.Pixmap(copy, row.Scale);
        EXPECT_EQ(pm.size(), QSize(row.Device, row.Device)) << row.Scale;
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), row.Scale);
        // Something is drawn, and the corners stay clear.
        const QImage img = pm.toImage();
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(img.pixel(row.Device / 2, row.Device / 2)), 0);
    }
}

TEST(SVGImageMan, EveryBuiltInIconIsAPicture)
{
    QToolBar bar;
    bar.setIconSize(QSize(24, 24));
    int icons = 0;
    QDirIterator it(QStringLiteral(":/rcdata"));
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (!name.startsWith(QLatin1String("TOOLBAR")) || !name.endsWith(QLatin1String("SVG")))
            continue;
        ++icons;
        const QSvgRenderer renderer(it.filePath());
        EXPECT_TRUE(renderer.isValid()) << qPrintable(name);
        EXPECT_EQ(renderer.defaultSize(), QSize(24, 24)) << qPrintable(name);
        // Takes off the 7 letters of TOOLBAR and the 3 of SVG: TOOLBARCOPYSVG has 14, so mid(7, 4)
        // gives COPY, then copy.
        const QString icon = name.mid(7, name.size() - 10).toLower();
        EXPECT_FALSE(ToolbarIcon(icon).isNull()) << qPrintable(name);
        bar.addAction(ToolbarIcon(icon), icon);
    }
    // Without this an empty resource folder would pass, as the loop would check nothing.
    EXPECT_GT(icons, 10);
    bar.setMinimumWidth(icons * 40);
    Snapshot(&bar, QStringLiteral("icons"));
}
