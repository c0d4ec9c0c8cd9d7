/*
 * Finds a skin by name, checks the values it holds, then applies it to the running application.
 * The first two tests only load skins. The last needs a QApplication that already exists and
 * changes process-wide state: style sheet, palette, font and the current skin, which it does not
 * put back.
 */
#include "framework/GuiSkin.h"

#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>

TEST(GuiSkin, OneSkinReachedByItsNames)
{
    // Letter case and spaces do not count, and the name is also found without its "10".
    for (const char *name : {"Windows10 Office Light", "WINDOWSOFFICELIGHT", "windows10 office light"}) {
        const TGuiSkin skin = LoadGuiSkin(QString::fromLatin1(name));
        ASSERT_TRUE(skin.IsValid()) << name;
        EXPECT_EQ(skin.Name, DefaultGuiSkinName());
    }
    EXPECT_FALSE(LoadGuiSkin(QStringLiteral("Carbon")).IsValid());
    EXPECT_FALSE(LoadGuiSkin(QString()).IsValid());
}

TEST(GuiSkin, WhatTheSkinHolds)
{
    const TGuiSkin skin = LoadGuiSkin(DefaultGuiSkinName());
    EXPECT_EQ(skin.Style, QStringLiteral("Fusion"));
    EXPECT_TRUE(skin.StyleSheet.contains(QStringLiteral("QToolButton")));
    EXPECT_DOUBLE_EQ(skin.Font.pointSizeF(), 9.0);
    EXPECT_EQ(skin.Color(QStringLiteral("PanelBorder")), QColor(0xD3, 0xD3, 0xD3));
    EXPECT_EQ(skin.Color(QStringLiteral("panelbody"), 1), QColor(0x2B, 0x57, 0x9A));
    // Index 2 yields the fallback given as third argument, while index 1 above has a colour of its
    // own.
    EXPECT_EQ(skin.Color(QStringLiteral("PanelBody"), 2, Qt::red), QColor(Qt::red));
    EXPECT_EQ(skin.Palette.color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(skin.Palette.color(QPalette::Disabled, QPalette::Text), QColor(0xA0, 0xA0, 0xA0));
}

TEST(GuiSkin, AppliedToTheApplication)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Kept to show that a refused name leaves the application as it was.
    const QString sheet = app->styleSheet();
    EXPECT_FALSE(ApplyGuiSkin(*app, QStringLiteral("Carbon")));
    EXPECT_EQ(app->styleSheet(), sheet);

    // An assertion, because the checks below read what a successful call has set.
    ASSERT_TRUE(ApplyGuiSkin(*app, DefaultGuiSkinName()));
    EXPECT_EQ(app->styleSheet(), CurrentGuiSkin().StyleSheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(0xCC, 0xE4, 0xF7));
    EXPECT_DOUBLE_EQ(QApplication::font().pointSizeF(), 9.0);
    EXPECT_EQ(CurrentGuiSkin().Name, DefaultGuiSkinName());
    // System colour constants of colour values answer from the skin: the
    // button face (15) and the window text (8).
    EXPECT_EQ(ColorToRGB(TColor(0xFF00000F)), QColorToColor(QApplication::palette().color(QPalette::Button)));
    EXPECT_EQ(ColorToRGB(TColor(0xFF000008)), QColorToColor(QColor(0x26, 0x26, 0x26)));

    QLabel label(QStringLiteral("Skin"));
    Snapshot(&label);
}
