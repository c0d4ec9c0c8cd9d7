/*
 * Checks a card-shaped message window with and without a compositor, the ways to close it, its
 * button fonts and the blur behind its shadow. The compositor answer is one global slot that the
 * window is expected to follow, so tests that build a window first put a scoped object in that
 * slot. Modal windows are answered by a handler set up before the blocking call, and the picture
 * is judged by single pixels at chosen places.
 */
#include "framework/cmInfoMsg.h"

#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "main/dlgSkelvaneInfo.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sets the answer to "does a compositor run" for the life of the object.
struct TComposition
{
    // The answer is captured by value, so it doesn't depend on the argument's life. The destructor
    // empties the slot instead of putting back an earlier answer, so two of these must not be
    // nested.
    explicit TComposition(bool Active) { DesktopCompositionActiveProc = [Active] { return Active; }; }
    ~TComposition() { DesktopCompositionActiveProc = {}; }
};

class TTestInfoDialog : public TCustomInfoMessageDialog
{
public:
    explicit TTestInfoDialog(TInfoFeatures Features)
    {
        // Features and size are in place before FormCreate runs, so what it builds can depend on
        // both.
        FFeatures = Features;
        resize(400, 300);
        FormCreate();
    }
};

} // namespace

TEST(InfoMessageDialog, TransparentAroundTheCardOnlyWithACompositor)
{
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        // Declared before the dialog, so the answer is set when the dialog is built and still
        // stands while it is destroyed.
        TComposition composition(active);
        TSkelvaneInfoDialog dialog;
        EXPECT_EQ(dialog.Transparent(), active);
        EXPECT_EQ(dialog.testAttribute(Qt::WA_TranslucentBackground), active);
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        const QImage &picture = dialog.Background();
        ASSERT_EQ(picture.size(), QSize(500, 484));
        EXPECT_EQ(qAlpha(picture.pixel(2, 2)), 0);                  // outside the shadow
        EXPECT_GT(qAlpha(picture.pixel(16, 240)), 0);               // the blurred shadow
        EXPECT_LT(qAlpha(picture.pixel(16, 240)), 40);
        EXPECT_EQ(picture.pixelColor(250, 420), QColor(Qt::white)); // the card
        if (!active) {
            // An opaque window shows the picture on the window colour.
            const QImage shown = dialog.grab().toImage();
            EXPECT_EQ(qAlpha(shown.pixel(2, 2)), 255);
            Snapshot(&dialog, "skelvane");
        }
    }
}

TEST(InfoMessageDialog, EscCrossAndCloseEndWithResultClose)
{
    TComposition composition(false);
    const QList<std::function<void(QWidget *)>> actions = {
        [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget *w) { w->findChild<QAbstractButton *>(QStringLiteral("imgClose"))->click(); },
        [](QWidget *w) { w->findChild<QAbstractButton *>(QStringLiteral("btnClose"))->click(); },
    };
    for (const auto &action : actions) {
        // Must exist before Execute, which doesn't return until something closes the window.
        TModalAnswers answers(action);
        EXPECT_EQ(TSkelvaneInfoDialog::Execute(), TCustomInfoMessageDialog::ResultClose);
        EXPECT_EQ(answers.Count(), 1);
    }
}

TEST(InfoMessageDialog, ButtonsSizeTheirFontInPointsFromTheirHeight)
{
    TComposition composition(false);
    TTestInfoDialog dialog(iftWithoutLogo | iftWithoutCellar);
    EXPECT_EQ(dialog.findChild<QAbstractButton *>(QStringLiteral("imgClose")), nullptr);
    struct TCase
    {
        int Height, FontSize, Points;
        bool Bold;
    };
    // Points stay points whatever the screen: Qt scales them once.
    for (const TCase &c : {TCase{28, 0, 14, true}, TCase{24, 0, 12, true}, TCase{30, 9, 9, false}}) {
        // With font size 0 the points are half the height and the font is bold: 28 gives 14. An
        // explicit size is taken as it is and not bold. The radius leaves out 4 pixels of height:
        // (28 - 4) / 2 = 12.
        TGlowButton *button = dialog.AddButton(QRect(10, 10, 90, c.Height), QColor(0x80, 0x80, 0x80), {}, c.FontSize, 0,
                                               {}, QStringLiteral("Go"));
        EXPECT_EQ(button->font().pointSize(), c.Points) << c.Height;
        EXPECT_EQ(button->font().bold(), c.Bold) << c.Height;
        EXPECT_EQ(button->Radius, (c.Height - 4) / 2);
        // Under the mouse the face darkens to 0.8 of its lightness.
        EXPECT_LT(button->HotFace.lightness(), button->Face.lightness());
    }
}

TEST(InfoMessageDialog, BlurSoftensEdgesAndKeepsTheMiddle)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 10; y < 30; ++y)
        for (int x = 15; x < 25; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 240));
    // The square fills columns 15 to 24. Column 13 lies just outside and gains some alpha, 15 is
    // its edge and loses some, 20 is the middle, and 2 is too far off to be reached.
    BlurImage(image, 6);
    EXPECT_GT(qAlpha(image.pixel(13, 20)), 0);
    EXPECT_LT(qAlpha(image.pixel(15, 20)), 240);
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 200);
    EXPECT_EQ(qAlpha(image.pixel(2, 20)), 0);
}
