#include "framework/FormPlacement.h"

#include "GuiTestSupport.h"
#include "XMLIni.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

TEST(FormPlacement, RoundTripThroughTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("desktop.xml"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect fallback(screen.left() + 10, screen.top() + 10, 300, 200);
    {
        TXMLIni ini(file);
        QWidget form;
        form.setObjectName(QStringLiteral("TPrintForm"));
        form.setGeometry(screen.left() + 40, screen.top() + 30, 500, 400);
        SaveFormPlacement(&form, ini, QStringLiteral("Desktop"));
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni ini(file);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\TPrintForm"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Maximize"), true));
    QWidget form;
    form.setObjectName(QStringLiteral("TPrintForm"));
    LoadFormPlacement(&form, fallback, ini, QStringLiteral("Desktop"));
    EXPECT_EQ(form.geometry(), QRect(screen.left() + 40, screen.top() + 30, 500, 400));

    // Nothing saved for this window: the default.
    QWidget other;
    other.setObjectName(QStringLiteral("TOther"));
    LoadFormPlacement(&other, fallback, ini, QStringLiteral("Desktop"));
    EXPECT_EQ(other.geometry(), fallback);
}

TEST(FormPlacement, UnusableRectanglesGiveTheDefault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TXMLIni ini(dir.filePath(QStringLiteral("desktop.xml")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect fallback(screen.left() + 10, screen.top() + 10, 300, 200);
    const struct
    {
        TRect Saved;
        bool Maximized;
    } rows[] = {
        {TRect{0, 0, 100, 500}, false},           // not wider than 100
        {TRect{0, 0, 500, 90}, false},            // not higher than 100
        {TRect{-30000, -30000, -29000, -29000}, false}, // on no screen
        {TRect{}, true},                          // maximized, no rectangle
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\TForm"), true));
        ini.WriteRect(QStringLiteral("Rect"), row.Saved);
        ini.WriteBool(QStringLiteral("Maximize"), row.Maximized);
        QWidget form;
        form.setObjectName(QStringLiteral("TForm"));
        LoadFormPlacement(&form, fallback, ini, QStringLiteral("Desktop"));
        EXPECT_EQ(form.geometry(), fallback) << row.Saved.Right;
        EXPECT_EQ(form.isMaximized() || form.windowState().testFlag(Qt::WindowMaximized), row.Maximized);
    }
}
