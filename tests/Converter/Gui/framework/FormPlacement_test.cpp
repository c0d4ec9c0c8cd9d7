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

// A rectangle saved on a larger screen gives way to the window's own
// size on this one (the default), which leaves room for a frame; one
// standing partly out of this screen is moved in. A maximized window goes
// back to that rectangle, not to the saved one.
TEST(FormPlacement, ARectangleComesBackInsideTheScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TXMLIni ini(dir.filePath(QStringLiteral("desktop.xml")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect fallback(screen.left() + 10, screen.top() + 10, 300, 200);
    const int x = screen.left(), y = screen.top(), w = screen.width(), h = screen.height();
    const struct
    {
        TRect Saved;
        QRect Expected;
        bool Maximized;
    } rows[] = {
        // Larger than the screen, or only wider or higher: the default.
        {TRect{x + 40, y + 40, x + 40 + w + 176, y + 40 + h + 150}, fallback, false},
        {TRect{x + 40, y + 40, x + 40 + w + 176, y + 40 + h + 150}, fallback, true},
        {TRect{x, y, x + w + 1, y + 300}, fallback, false},
        {TRect{x, y, x + 400, y + h + 1}, fallback, true},
        // As large as the screen: taken.
        {TRect{x, y, x + w, y + h}, QRect(x, y, w, h), false},
        // Standing out at the right and bottom: moved in, its size kept.
        {TRect{x + w - 200, y + h - 150, x + w + 200, y + h + 150}, QRect(x + w - 400, y + h - 300, 400, 300), false},
        // Out at the left and top.
        {TRect{x - 100, y - 50, x + 300, y + 250}, QRect(x, y, 400, 300), false},
        // Inside: as it was.
        {TRect{x + 20, y + 30, x + 420, y + 330}, QRect(x + 20, y + 30, 400, 300), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Saved.Right);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\TForm"), true));
        ini.WriteRect(QStringLiteral("Rect"), row.Saved);
        ini.WriteBool(QStringLiteral("Maximize"), row.Maximized);
        QWidget form;
        form.setObjectName(QStringLiteral("TForm"));
        LoadFormPlacement(&form, fallback, ini, QStringLiteral("Desktop"));
        EXPECT_EQ(NormalFormGeometry(&form), row.Expected);
        if (!row.Maximized) {
            EXPECT_EQ(form.geometry(), row.Expected);
        }
    }
}
