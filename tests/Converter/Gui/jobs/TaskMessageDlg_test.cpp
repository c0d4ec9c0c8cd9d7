/*
 * Drives the message box that answers with modal results such as mrYes. One test shows it modally
 * and works it from a TModalAnswers handler, which has to exist before the blocking call; the
 * other builds the box without showing it and checks its texts. Both use the same button list and
 * look buttons up by result, not by caption.
 */
#include "jobs/TaskMessageDlg.h"

#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Returns null when no button carries the result. A button without the property reads as 0.
QAbstractButton *ButtonOf(QMessageBox *Box, int ModalResult)
{
    for (QAbstractButton *b : Box->buttons())
        if (b->property("modalResult").toInt() == ModalResult)
            return b;
    return nullptr;
}

// An empty caption leaves the wording to the box, as "Yes to All" for mrYesToAll; mrAutoRename
// brings its own.
const std::vector<TMsgDlgButton> OverwriteButtons = {{mrYes, {}},      {mrNo, {}},        {mrCancel, {}},
                                                     {mrNoToAll, {}}, {mrYesToAll, {}}, {mrAutoRename, QStringLiteral("Auto rename")}};

TEST(TaskMessageDlg, EachButtonAnswersItsResultAndClosingCancels)
{
    for (int expected : {mrYes, mrNoToAll, mrAutoRename}) {
        TModalAnswers answers([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // On a failed cast this leaves only the handler, not the test around it.
            ASSERT_TRUE(box);
            if (expected == mrYes)
                Snapshot(box);
            ButtonOf(box, expected)->click();
        });
        EXPECT_EQ(ShowTaskMessageDialog(mtWarning, QStringLiteral("File /tmp/a.eml already exists\nOverwrite?"), OverwriteButtons),
                  expected);
    }
    TModalAnswers escape([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(ShowTaskMessageDialog(mtWarning, QStringLiteral("x"), OverwriteButtons), mrCancel);
}

TEST(TaskMessageDlg, TextIsPlainAndOwnCaptionsAreShown)
{
    const auto box = MakeTaskMessageBox(mtError, QStringLiteral("<b>name</b>.eml"), OverwriteButtons);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(ButtonOf(box.get(), mrAutoRename)->text(), QStringLiteral("Auto rename"));
    EXPECT_EQ(ButtonOf(box.get(), mrYesToAll)->text(), QStringLiteral("Yes to All"));
}

} // namespace
