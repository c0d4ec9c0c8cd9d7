/*
 * Checks that a dialog made without a parent takes the registered main form as its parent, and has
 * none once that form is withdrawn.
 */
#include "framework/cmDialog.h"

#include "GuiTestSupport.h"
#include "xFileUtil.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class TTestDialog : public TCommonDialog
{
public:
    explicit TTestDialog(QWidget *Parent = nullptr) : TCommonDialog(Parent)
    {
        setWindowTitle(QStringLiteral("Filter"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Name contains"), this));
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this));
        FormCreate();
    }
};

} // namespace

TEST(CommonDialog, BelongsToTheMainWindow)
{
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    SetMainForm(&main, true);
    {
        TTestDialog dialog;
        EXPECT_EQ(dialog.parentWidget(), &main);
        EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), 9.75);
        EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        Snapshot(&dialog);
    }
    // The main widget lives on this function's stack, so it is withdrawn before it goes; the next
    // dialog then finds no form to belong to.
    SetMainForm(nullptr, true);
    TTestDialog alone;
    EXPECT_EQ(alone.parentWidget(), nullptr);
}
