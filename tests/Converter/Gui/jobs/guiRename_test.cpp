/*
 * Runs the dialog that asks for another file name through every way of leaving it: its four
 * buttons, Esc and the close box. Each row opens the dialog on fresh data, works it from a modal
 * handler and then compares the returned result with what was written back into the data. The
 * edited name is taken over only by Retry.
 */
#include "jobs/guiRename.h"

#include "GuiTestSupport.h"
#include "cmTaskController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(GUIRenameDialog, RetrySkipSkipAllCancel)
{
    const struct
    {
        // Null here sends the row to the Key field: Esc is pressed, and Qt::Key_unknown closes the
        // window instead.
        const char *Button; // none: the key or the close box below
        Qt::Key Key;
        // Text typed before leaving; empty leaves the proposed name alone. The "ignored.eml" rows
        // type a name and expect "report.eml" back, as Skip and Esc must discard it.
        const char *Edited;
        TConvertResult Answer;
        const char *FileName;
        bool SkipAll;
    } rows[] = {
        {"bnRetry", Qt::Key_unknown, "report (2).eml", crOK, "report (2).eml", false},
        {"bnSkip", Qt::Key_unknown, "ignored.eml", crSkip, "report.eml", false},
        {"bnSkipAll", Qt::Key_unknown, "", crSkip, "report.eml", true},
        {"bnCancel", Qt::Key_unknown, "", crCancel, "report.eml", false},
        {nullptr, Qt::Key_Escape, "ignored.eml", crCancel, "report.eml", false},
        {nullptr, Qt::Key_unknown, "", crCancel, "report.eml", false}, // the close box
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Button ? row.Button : row.Key == Qt::Key_Escape ? "Esc" : "close box");
        TGUIRenameData data{QStringLiteral("The file <b>report.eml</b> is in use by another program."),
                            QStringLiteral("report.eml"), true};
        // Filled inside the handler, because the widgets are read while the dialog is open and
        // checked only after it has returned.
        QString error, proposed;
        TModalAnswers answers([&](QWidget *w) {
            error = w->findChild<QLabel *>(QStringLiteral("lbError"))->text();
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("edFileName"));
            proposed = edit->text();
            if (*row.Edited)
                edit->setText(QString::fromUtf8(row.Edited));
            if (row.Button && qstrcmp(row.Button, "bnRetry") == 0)
                Snapshot(w);
            if (row.Button)
                w->findChild<QPushButton *>(QLatin1String(row.Button))->click();
            else if (row.Key != Qt::Key_unknown)
                QTest::keyClick(w, row.Key);
            else
                w->close();
        });
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 4, &data), row.Answer);
        EXPECT_EQ(error, data.Error);
        EXPECT_EQ(proposed, QStringLiteral("report.eml"));
        EXPECT_EQ(data.FileName, QString::fromUtf8(row.FileName));
        // Skip and Skip All both answer crSkip; this flag is what tells them apart.
        EXPECT_EQ(data.SkipAll, row.SkipAll);
    }
}
