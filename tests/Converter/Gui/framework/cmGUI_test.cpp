/*
 * Checks dialogs that are executed as handlers, directly or by event number through a registry:
 * how their result is cut, how one left alone closes itself, and who deletes the window. Execute
 * returns only when the window has closed, so the TModalAnswers object that acts on the open
 * window has to exist before the call.
 */
#include "framework/cmGUI.h"

#include "framework/GuiClock.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "Timers.h"
#include "xFileUtil.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A handler window with a close button that answers its modal result with
// bits above the low seven set.
class TTestGUIDialog : public TCustomGUIDialog
{
public:
    TTestGUIDialog()
    {
        setWindowTitle(QStringLiteral("Test dialog"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Waiting for an answer"), this));
        FClose = AddModalButton(QStringLiteral("&Close"), 3, this);
        layout->addWidget(FClose);
        FormCreate();
    }
    QPushButton *FClose;
    bool WithCloseButton = true;

protected:
    int DoExecute(QObject *, void *) override
    {
        if (WithCloseButton)
            SetCloseButton(FClose);
        const int result = ShowModal();
        // Negative when the window was destroyed while shown. The object must not be used any
        // more, so a constant is returned; 0x81 cut to seven bits gives 1.
        if (result < 0)
            return 0x81; // the window is gone
        return 0x180 | result;
    }
};

} // namespace

TEST(CustomGUIDialog, ButtonsCloseWithTheirModalResultInSevenBits)
{
    TTestGUIDialog dialog;
    EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), 8.25); // 11 pixels
    TModalAnswers answers([&](QWidget *w) {
        Snapshot(w);
        dialog.FClose->click();
    });
    EXPECT_EQ(dialog.Execute(nullptr, nullptr), 3);
}

TEST(CustomGUIDialog, ALeftAloneDialogClosesAfter75Seconds)
{
    TGuiTestServices services;
    // A thousand times real time: the 75 seconds pass in about 75 ms.
    TClockSpeed speed(1000);
    TTestGUIDialog dialog;
    QStringList captions;
    auto answers = std::make_unique<TModalAnswers>([&](QWidget *) {
        // Every caption the button shows until the dialog closes itself.
        WaitUntil([&] {
            const QString text = dialog.FClose->text();
            if (captions.isEmpty() || captions.last() != text)
                captions << text;
            return !dialog.isVisible();
        });
    });
    const qint64 start = GuiClock::TickCount();
    EXPECT_EQ(dialog.Execute(nullptr, nullptr), 3);
    const qint64 elapsed = GuiClock::TickCount() - start;
    EXPECT_GE(elapsed, 75000);
    ASSERT_GE(captions.size(), 2);
    EXPECT_EQ(captions.first(), QStringLiteral("&Close"));
    // Then "Close (59)" down to "Close (1)": counting down, never to 0.
    int last = 60;
    const QRegularExpression counting(QStringLiteral("^&Close \\((\\d+)\\)$"));
    for (int i = 1; i < captions.size(); ++i) {
        const QRegularExpressionMatch m = counting.match(captions[i]);
        ASSERT_TRUE(m.hasMatch()) << captions[i].toStdString();
        const int n = m.captured(1).toInt();
        // A second lasts only 1 ms here, so numbers may be skipped; just the direction is checked.
        EXPECT_LT(n, last);
        EXPECT_GE(n, 1);
        last = n;
    }
    EXPECT_EQ(services.TimerService().Count(), 0);
    answers.reset();

    // Without a close button nothing presses itself.
    TTestGUIDialog quiet;
    quiet.WithCloseButton = false;
    bool stillOpen = false;
    TModalAnswers closeIt([&](QWidget *w) {
        // Far beyond the 75 seconds after which the first dialog closed.
        WaitUntil([] { return false; }, 200); // 200 seconds on the clock
        stillOpen = w->isVisible();
        quiet.FClose->click();
    });
    EXPECT_EQ(quiet.Execute(nullptr, nullptr), 3);
    EXPECT_TRUE(stillOpen);
}

TEST(CustomGUIDialog, TheRegistryLetsTheWindowGo)
{
    // Turns null by itself when the window is deleted, so it can be read after the run.
    QPointer<TTestGUIDialog> made;
    TGUIObjectManager registry;
    registry.RegisterGUI(99, [&] {
        std::shared_ptr<IGUIObject> handler = GUIDialogClass<TTestGUIDialog>()();
        made = dynamic_cast<TTestGUIDialog *>(handler.get());
        return handler;
    });
    {
        TModalAnswers answers([&](QWidget *w) { w->close(); });
        // Closed without a button, the modal result is 0, so only the bits of 0x180 are set and
        // the cut leaves 0.
        EXPECT_EQ(registry.ExecuteEvent(nullptr, 99, nullptr), 0x180 & 0x7F);
        EXPECT_TRUE(made.isNull());
    }
    // A window whose owner goes while it is shown answers at once and is
    // not deleted twice.
    auto *main = new QWidget;
    // The dialog is made without a parent and so belongs to this window, which takes it along when
    // deleted.
    SetMainForm(main, true);
    TModalAnswers ownerGoes([&](QWidget *) { delete main; });
    EXPECT_EQ(registry.ExecuteEvent(nullptr, 99, nullptr), 1);
    EXPECT_TRUE(made.isNull());
    // The answer above has deleted the window, so the pointer to it must not stay registered.
    SetMainForm(nullptr, true);
}
