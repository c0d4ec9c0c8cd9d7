/*
 * Checks a window drawn from an SVG, whose size comes from the picture and whose button and title
 * area come from elements found by id. A small subclass feeds SVG text straight in and counts
 * layout calls. One picture has the named elements and the other lacks them, which must leave out
 * the button and the title area but still let Esc close the window.
 */
#include "framework/cmSvgMsg.h"

#include "GuiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class TTestSvgDialog : public TCustomSVGMessageDialog
{
public:
    // FormCreate is called from this constructor's body, so its virtual calls reach the overrides
    // below and FSvg is already filled.
    explicit TTestSvgDialog(QByteArray Svg) : FSvg(std::move(Svg)) { FormCreate(); }
    int Layouts = 0;

protected:
    QString GetResourceName() override { return QStringLiteral("TEST"); }
    QByteArray GetSvgText() override { return FSvg; }
    void LayoutControls() override { ++Layouts; }

private:
    QByteArray FSvg;
};

const QByteArray WithElements = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
  <rect width="200" height="100" fill="#F0F0F0"/>
  <g transform="translate(10 5)"><rect id="title_bar_background" width="180" height="20" fill="#2962FF"/></g>
  <rect id="close_button_bg_normal" x="110" y="70" width="80" height="20" fill="#EEEEEE"/>
</svg>)svg";

const QByteArray WithoutElements = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
  <rect width="200" height="100" fill="#F0F0F0"/>
</svg>)svg";

} // namespace

TEST(SVGMessageDialog, NamedElementsPlaceTheDeclineButtonAndTheTitleArea)
{
    TTestSvgDialog dialog(WithElements);
    EXPECT_EQ(dialog.size(), QSize(300, 150)); // the picture at scale 1.5
    EXPECT_GE(dialog.Layouts, 1);
    TGlowButton *decline = dialog.Button(QStringLiteral("close_button_bg_normal"));
    ASSERT_NE(decline, nullptr);
    EXPECT_EQ(decline->text(), QStringLiteral("No, thanks"));
    // Picture units times 1.5: x 110 gives 165, y 70 gives 105, and 80 by 20 gives 120 by 30. In
    // the title area the translation adds (10, 5), which becomes (15, 7.5), and 7.5 is rounded to
    // 8.
    EXPECT_EQ(decline->geometry(), QRect(165, 105, 120, 30));
    // The element's transform counts.
    EXPECT_EQ(dialog.CaptionRect(), QRect(15, 8, 270, 30));
    EXPECT_EQ(dialog.GetElementRect(QStringLiteral("missing")), QRect());
    Snapshot(&dialog, "elements");

    // Answers the second dialog, the only one here that is run modally.
    TModalAnswers answers([](QWidget *w) { w->findChild<TGlowButton *>(QStringLiteral("close_button_bg_normal"))->click(); });
    TTestSvgDialog shown(WithElements);
    EXPECT_EQ(shown.exec(), TCustomSVGMessageDialog::ResultClose);
}

TEST(SVGMessageDialog, WithoutTheElementsNoDeclineButtonAndNoTitleArea)
{
    TTestSvgDialog dialog(WithoutElements);
    EXPECT_EQ(dialog.Button(QStringLiteral("close_button_bg_normal")), nullptr);
    EXPECT_TRUE(dialog.CaptionRect().isEmpty());
    TModalAnswers answers([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), TCustomSVGMessageDialog::ResultClose);
}
