/*
 * Takes window grabs for GUI tests, swaps process-wide state for the length of a scope, and
 * answers modal windows. The scoped classes change globals on construction and write them back on
 * destruction, so nested ones must end in reverse order. Modal windows are answered from a timer,
 * which keeps firing in the event loop of exec() while the test's own call is blocked there.
 */
#include "GuiTestSupport.h"

#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "main/GuiStartUp.h"
#include "MessageBus.h"
#include "Timers.h"
#include "dmProject.h"

#include <QApplication>
#include <QDialog>
#include <QCursor>
#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

QString Snapshot(QWidget *Widget, const QString &Name)
{
    const QString folder = qEnvironmentVariable("TARROWIND_SNAPSHOTS");
    if (folder.isEmpty() || !Widget)
        return {};
    QString file;
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
        file = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    if (!Name.isEmpty())
        file += (file.isEmpty() ? QString() : QStringLiteral("-")) + Name;
    // A slash in a test name would otherwise act as a folder separator: "Sizes/Grid.Draws/0"
    // becomes "Sizes_Grid.Draws_0".
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    if (!Widget->isVisible() && Widget->isWindow())
        Widget->show();
    Widget->ensurePolished();
    QApplication::processEvents();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(file + QStringLiteral(".png"));
    return Widget->grab().save(path, "PNG") ? path : QString();
}

TGuiTestServices::TGuiTestServices()
    : FBus(std::make_shared<TMessageBus>()), FTimers(std::make_shared<TTimers>()), FSavedBus(MessageBus),
      FSavedTimers(Timers)
{
    // The initializer list has already copied the previous pointers, so overwriting the globals
    // here loses nothing.
    MessageBus = FBus;
    Timers = FTimers;
}

TGuiTestServices::~TGuiTestServices()
{
    MessageBus = FSavedBus;
    Timers = FSavedTimers;
}

TClockSpeed::TClockSpeed(int Factor)
{
    GuiClock::SetSpeed(Factor);
}

// Goes back to 1, not to the speed set before, so the end of an inner object also ends an outer
// one's speed-up.
TClockSpeed::~TClockSpeed()
{
    GuiClock::SetSpeed(1);
}

TModalAnswers::TModalAnswers(std::function<void(QWidget *Window)> Action)
    : FAction(std::move(Action)), FPoll(std::make_unique<QTimer>())
{
    FPoll->setInterval(2);
    QObject::connect(FPoll.get(), &QTimer::timeout, FPoll.get(), [this] { Poll(); });
    FPoll->start();
}

TModalAnswers::~TModalAnswers() = default;

void TModalAnswers::Poll()
{
    QWidget *window = QApplication::activeModalWidget();
    if (window && window == FLast) {
        // A window that became modal after it had asked a question of its
        // own (a progress window shown late, while its question waits)
        // stands above that question in the modal stack: the question is
        // answered too.
        window = nullptr;
        for (QDialog *child : FLast->findChildren<QDialog *>())
            if (child->isVisible() && child->isModal() && !FAnsweredChildren.contains(child)) {
                window = child;
                FAnsweredChildren << child;
                break;
            }
    }
    // Action may run an event loop of its own, in which the timer fires again; FBusy keeps Action
    // from being entered a second time.
    if (FBusy || !window || !window->isVisible())
        return;
    FBusy = true;
    // A question found beneath FLast does not replace it, so the next tick still knows the window
    // on top as answered and does not run Action on it again.
    if (!FAnsweredChildren.contains(window))
        FLast = window;
    ++FCount;
    FAction(window);
    FBusy = false;
}

void PrepareGuiTestApplication(QApplication &App)
{
    RegisterGuiModules();
    ApplyGuiSkin(App, DefaultGuiSkinName());
    // The pointer rests away from every window, so that nothing a test shows
    // is drawn as hovered.
    QCursor::setPos(QPoint(-10000, -10000));
}
