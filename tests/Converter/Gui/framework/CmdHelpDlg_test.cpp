/*
 * Drives the command-line help window through its folding and copying. The page is built from a
 * test scheme's keys, and each value list is shown or hidden by the Visible() state of its key's
 * format. The test toggles one list by its link, then checks the page source, the displayed text
 * and that state together.
 */
#include "framework/CmdHelpDlg.h"

#include "CmdKeysHelp.h"
#include "CmdTestScheme.h"
#include "GuiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

TEST(CmdHelpDialog, ShowsTheKeysAndFoldsValueLists)
{
    ShowCommandLineHelp(nullptr, QStringLiteral("nothing")); // no table: no window
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    TCmdHelpDialog dialog;
    dialog.SetKeys(keys.get(), QStringLiteral("<p>Prefix</p>"));
    dialog.resize(640, 520);
    dialog.show();
    QString page = dialog.PageText();
    EXPECT_TRUE(page.startsWith(QStringLiteral("<p>Prefix</p>")));
    // The page must carry the image that PlusImage() gives and no longer the bare file name.
    EXPECT_FALSE(page.contains(QStringLiteral("plus.gif")));
    EXPECT_TRUE(page.contains(TCmdHelpDialog::PlusImage()));
    EXPECT_TRUE(dialog.View()->toPlainText().contains(QStringLiteral("-Recurse:off - Include subfolders")));
    EXPECT_FALSE(dialog.View()->toPlainText().contains(QStringLiteral("Fit the width")));
    Snapshot(&dialog, QStringLiteral("folded"));

    TCommandRecord *fit = keys->FindCommand(QStringLiteral("fit"));
    // A list's link is "prop" followed by the id of the key's format, so the test can build it
    // without searching the page.
    const QString link = QStringLiteral("prop") + QString::number(TCommandKeysHTMLHelp::FormatId(fit->Format.get()));
    dialog.ToggleLink(link);
    EXPECT_TRUE(fit->Format->Visible());
    EXPECT_TRUE(dialog.View()->toPlainText().contains(QStringLiteral("Fit the width")));
    EXPECT_TRUE(dialog.PageText().contains(TCmdHelpDialog::MinusImage()));
    Snapshot(&dialog, QStringLiteral("unfolded"));

    // Copy expands every list for the clipboard and leaves each as it was.
    QApplication::clipboard()->clear();
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("Sort by file modification date")));
    EXPECT_TRUE(copied.contains(QStringLiteral("Fit the width")));
    EXPECT_TRUE(fit->Format->Visible());
    // One list was open and one folded before the copy, so both states are seen to survive it.
    EXPECT_FALSE(keys->FindCommand(QStringLiteral("sort"))->Format->Visible());
    dialog.ToggleLink(link);
    EXPECT_FALSE(fit->Format->Visible());
    // A link without the "prop" form; no expectation follows, the call just has to return.
    dialog.ToggleLink(QStringLiteral("https://example.invalid/"));
}

} // namespace
