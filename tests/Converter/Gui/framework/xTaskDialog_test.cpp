/*
 * Runs the task dialog modally and checks its buttons, size, countdown, returned fields and texts.
 * Execute blocks until the window is answered, so a test first builds a TModalAnswers whose
 * handler gets the open window, reads its widgets and ends it. What the handler reads goes into
 * locals that are compared once Execute has returned, when the dialog's result fields can be
 * checked too. The button helpers rely on object names that carry the answer id, and the width
 * tests rely on a fixed font set before anything is measured. Main form, dialog font and clock
 * speed are shared beyond one dialog, so tests set them for their own run.
 */
#include "framework/xTaskDialog.h"

#include "framework/GuiClock.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "Timers.h"
#include "xFileUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The buttons of a dialog that answer with an id, left to right, then top
// to bottom.
QList<QAbstractButton *> IdButtons(QWidget *Window)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *b : Window->findChildren<QAbstractButton *>())
        if (b->objectName().startsWith(QLatin1String("btn")))
            buttons << b;
    // Positions are mapped to the window because buttons may have different parents. y is compared
    // before x, so an upper row comes wholly before a lower one, and buttons count as one row only
    // when their tops are exactly equal.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

QList<int> Ids(const QList<QAbstractButton *> &Buttons)
{
    QList<int> ids;
    // Dropping the three letters of "btn" leaves the id: "btn100" gives 100. The names must keep
    // that prefix, which IdButtons filters on.
    for (QAbstractButton *b : Buttons)
        ids << b->objectName().mid(3).toInt();
    return ids;
}

TTaskDialogForm *FormTaskDialog(QWidget *Window)
{
    // The cast gives null for a window of another class. EXPECT is used because ASSERT returns
    // without a value and does not compile in a function that returns one.
    auto *form = qobject_cast<TTaskDialogForm *>(Window);
    EXPECT_NE(form, nullptr);
    return form;
}

// A fixed font, so that text widths are known to the tests.
class TFixedFont
{
public:
    TFixedFont()
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // At 96 dots per inch, 10.5 points are 10.5 * 96 / 72 = 14 pixels.
        font.setPointSizeF(10.5); // 14 pixels
        SetTaskDialogFont(font);
    }
    // Runs at the end of the test's scope, also when an ASSERT returns early, so the fixed font
    // does not stay set for later tests.
    ~TFixedFont() { SetTaskDialogFont(QFont(QString())); }
};

// The longest run of "x" that is at most Pixels wide in the dialog font.
QString XsUpTo(int Pixels)
{
    const QFontMetrics metrics(TaskDialogFont());
    QString text;
    // Measures the text with one more "x" before adding it, so the result still fits and one
    // further "x" would not. The width tests use this pair as the two sides of a limit.
    while (metrics.horizontalAdvance(text + QLatin1Char('x')) <= Pixels)
        text += QLatin1Char('x');
    return text;
}

} // namespace

// The expected rule for Escape: Cancel answers where there is such a button, even beside Close;
// otherwise OK answers, even beside a custom button; with neither, as in yes-no, the result is 0.
TEST(TaskDialog, ButtonSetsAndTheirEscapeAnswers)
{
    const struct
    {
        const char *Name;
        TCommonButtons Common;
        const char *Buttons;
        // Passed on to Execute. The row with eight buttons asks for 900 so that they stay in one
        // line; wrapped buttons would be sorted into another order than the one listed.
        int Width;
        QList<int> Row; // left to right
        int Escape;
    } rows[] = {
        {"none", {}, "", 0, {idOK}, idOK},
        {"ok-cancel", cbOK | cbCancel, "", 0, {idOK, idCancel}, idCancel},
        {"yes-no", cbYes | cbNo, "", 0, {idYes, idNo}, 0},
        {"all", cbOK | cbYes | cbNo | cbCancel | cbRetry | cbClose, "Later\nNever", 900,
         {idOK, idYes, idNo, idCancel, idRetry, idClose, 100, 101}, idCancel},
        {"custom", {}, "Keep\nDrop", 0, {100, 101}, 0},
        {"ok-and-custom", cbOK, "Details", 0, {idOK, 100}, idOK},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskDialog dialog;
        dialog.Content = QStringLiteral("Which one?");
        dialog.Buttons = QString::fromLatin1(row.Buttons);
        QList<int> ids;
        bool okIsDefault = false;
        TModalAnswers answers([&](QWidget *w) {
            ids = Ids(IdButtons(w));
            // In rows without an OK button the cast passes a null on and okIsDefault stays false,
            // which is what the check after Execute expects of them.
            if (auto *ok = qobject_cast<QPushButton *>(FormTaskDialog(w)->Button(idOK)))
                okIsDefault = ok->isDefault();
            Snapshot(w, QString::fromLatin1(row.Name));
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.Execute(row.Common, 0, tdfAllowDialogCancellation, tiQuestion, tfiBlank, 0, 0, row.Width),
                  row.Escape);
        EXPECT_EQ(ids, row.Row);
        EXPECT_EQ(okIsDefault, row.Row.contains(idOK));
    }
}

TEST(TaskDialog, PressedButtonsAnswerTheirIds)
{
    // Common ids and custom ones are mixed; 102 is the third custom button, "Three".
    for (int id : {idOK, idCancel, idRetry, 100, 102}) {
        TTaskDialog dialog;
        dialog.Buttons = QStringLiteral("One\nTwo\nThree");
        TModalAnswers answers([&](QWidget *w) { FormTaskDialog(w)->Button(id)->click(); });
        EXPECT_EQ(dialog.Execute(cbOK | cbCancel | cbRetry), id);
        // TimerClick tells a press by the user from one made by the countdown.
        EXPECT_FALSE(dialog.TimerClick);
    }
}

TEST(TaskDialog, WidthFollowsTheTexts)
{
    // Must come before XsUpTo, which measures with the dialog font set at that moment.
    TFixedFont font;
    const QString fits = XsUpTo(300);
    const QString wide = fits + QLatin1Char('x');
    const struct
    {
        const char *Name;
        QString Inst;
        QString Content;
        QString Buttons;
        int Width;
        int Expected;
    } rows[] = {
        {"short", QStringLiteral("Go on?"), QStringLiteral("The file is damaged."), {}, 0, 420},
        {"instruction at 300 pixels", fits, {}, {}, 0, 420},
        {"instruction over 300 pixels", wide, {}, {}, 0, 480},
        {"content over 300 pixels", QStringLiteral("Go on?"), wide, {}, 0, 480},
        {"40 characters of buttons", {}, {}, QString(40, u'b'), 0, 420},
        {"41 characters of buttons", {}, {}, QString(41, u'b'), 0, 480},
        {"given width", wide, wide, {}, 520, 520},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskDialog dialog;
        dialog.Inst = row.Inst;
        dialog.Content = row.Content;
        dialog.Buttons = row.Buttons;
        int width = 0;
        TModalAnswers answers([&](QWidget *w) {
            // The width has to be read before close, while the window is still up.
            width = w->width();
            w->close();
        });
        dialog.Execute(cbOK, 0, tdfAllowDialogCancellation, tiBlank, tfiBlank, 0, 0, row.Width);
        EXPECT_EQ(width, row.Expected);
    }
}

TEST(TaskDialog, ButtonsThatDoNotFitStartASecondRow)
{
    TFixedFont font;
    TTaskDialog dialog;
    dialog.Content = QStringLiteral("Three buttons, two rows.");
    dialog.Buttons = QStringLiteral("A much longer first choice");
    QList<int> ids;
    QList<QRect> rects;
    TModalAnswers answers([&](QWidget *w) {
        const QList<QAbstractButton *> buttons = IdButtons(w);
        ids = Ids(buttons);
        // Filled in the same order as ids, and in window coordinates, so rects[i] belongs to
        // ids[i].
        for (QAbstractButton *b : buttons)
            rects << QRect(b->mapTo(w, QPoint()), b->size());
        EXPECT_EQ(w->width(), 420);
        Snapshot(w);
        w->close();
    });
    dialog.Execute(cbOK | cbCancel, 0, tdfAllowDialogCancellation);
    // Filled from the right: the custom button, Cancel, then OK, which no
    // longer fits and starts a row of its own 32 pixels lower, again at the
    // right edge.
    ASSERT_EQ(ids, (QList<int>{idCancel, 100, idOK}));
    EXPECT_EQ(rects[0].y(), rects[1].y());
    EXPECT_EQ(rects[2].y(), rects[0].y() + 32);
    // QRect::right() is x + width - 1, so 1 is added to get the true edge. The margin of 12 puts
    // that edge at 408 in a window of 420.
    EXPECT_EQ(rects[1].right() + 1, 420 - 12);
    EXPECT_EQ(rects[2].right() + 1, 420 - 12);
    EXPECT_EQ(rects[0].right() + 1 + 12, rects[1].left());
}

TEST(TaskDialog, CountdownCaptions)
{
    // The number is 75 less the seconds passed and shows only below 60: after 15 seconds 60 are
    // left and the caption stays plain, after 16 it reads 59, after 75 it reads 0.
    const struct
    {
        int Seconds;
        const char *Caption;
    } rows[] = {{0, "OK"}, {15, "OK"}, {16, "OK (59)"}, {40, "OK (35)"}, {74, "OK (1)"}, {75, "OK (0)"}};
    for (const auto &row : rows)
        EXPECT_EQ(TaskDialogCountdownCaption(QStringLiteral("OK"), row.Seconds), QLatin1String(row.Caption))
            << row.Seconds;
}

TEST(TaskDialog, ALeftAloneDialogPressesItsButtonAfter75Seconds)
{
    TGuiTestServices services;
    TClockSpeed speed(1000);
    TTaskDialog dialog;
    dialog.Content = QStringLiteral("The attachment could not be read.");
    QStringList captions;
    // The handler presses nothing. It waits only until the caption changes and then returns,
    // leaving the dialog open for the countdown to end it.
    TModalAnswers answers([&](QWidget *w) {
        QAbstractButton *ok = FormTaskDialog(w)->Button(idOK);
        captions << ok->text();
        EXPECT_TRUE(WaitUntil([&] { return ok->text() != QLatin1String("OK"); }));
        captions << ok->text();
        Snapshot(w);
    });
    // Taken from GuiClock, the clock that is sped up here, so the 75000 milliseconds below are not
    // spent in real time.
    const qint64 start = GuiClock::TickCount();
    // The seventh argument names the button the countdown presses. Cancel is offered as well, so
    // an answer of idOK cannot come from a cancelled dialog.
    EXPECT_EQ(dialog.Execute(cbOK | cbCancel, 0, tdfAllowDialogCancellation, tiError, tfiBlank, 0, idOK), idOK);
    EXPECT_TRUE(dialog.TimerClick);
    EXPECT_GT(GuiClock::TickCount() - start, 75000);
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[0], QStringLiteral("OK"));
    // The seconds left in parentheses (which second the fast clock showed
    // first depends on the machine's load; the captions per second are
    // checked above).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^OK \\([0-5]?[0-9]\\)$")).match(captions[1]).hasMatch())
        << captions[1].toStdString();
    // The timer goes with the window.
    EXPECT_EQ(services.TimerService().Count(), 0);
}

// Radio buttons are numbered from 200. A default of 0 or one that matches no button, such as 207
// with two buttons, falls back to the first, and RadioRes reports that choice as well.
TEST(TaskDialog, RadioButtonsCommandLinksAndHints)
{
    const struct
    {
        int RadioDef;
        int Checked;
    } rows[] = {{201, 201}, {200, 200}, {0, 200}, {207, 200}};
    for (const auto &row : rows) {
        TTaskDialog dialog;
        dialog.Inst = QStringLiteral("How should the attachments be saved?");
        dialog.Content = QStringLiteral("The message holds three attachments.");
        // The escaped "\\n" is a backslash and an n within one entry and parts its caption from
        // its hint; the real line break starts the next entry. This text therefore makes two radio
        // buttons, not three.
        dialog.Radios = QStringLiteral("Each in its own file\\nnamed after the attachment\nAll in one folder");
        dialog.Buttons = QStringLiteral("Save\\nkeeps the originals\nDiscard");
        dialog.Footer = QStringLiteral("The choice can be changed in the options.");
        int checkedAtStart = 0;
        QString linkCaption, linkHint, plainHint, radioCaption, radioHint;
        // Starts as true, so the check for false holds only if the handler has looked.
        bool rowOfButtons = true;
        TModalAnswers answers([&](QWidget *w) {
            for (QRadioButton *r : w->findChildren<QRadioButton *>())
                if (r->isChecked())
                    checkedAtStart = r->objectName().mid(2).toInt();
            auto *save = qobject_cast<QCommandLinkButton *>(FormTaskDialog(w)->Button(100));
            auto *discard = qobject_cast<QCommandLinkButton *>(FormTaskDialog(w)->Button(101));
            ASSERT_TRUE(save && discard);
            linkCaption = save->text();
            linkHint = save->toolTip();
            plainHint = discard->toolTip();
            auto *first = w->findChild<QRadioButton *>(QStringLiteral("rb200"));
            radioCaption = first->text();
            radioHint = first->toolTip();
            // QCommandLinkButton derives from QPushButton, so finding none here also means that
            // the links do not lie in the lower panel.
            rowOfButtons = w->findChild<QWidget *>(QStringLiteral("pnLower"))->findChild<QPushButton *>() != nullptr;
            if (row.RadioDef == 201)
                Snapshot(w);
            discard->click();
        });
        // 100 is given as the default and 101 is pressed, so the result shows the button clicked
        // and not the default.
        EXPECT_EQ(dialog.Execute({}, 100, tdfUseCommandLinks, tiQuestion, tfiInformation, row.RadioDef), 101);
        EXPECT_EQ(checkedAtStart, row.Checked) << row.RadioDef;
        EXPECT_EQ(dialog.RadioRes, row.Checked);
        EXPECT_EQ(linkCaption, QStringLiteral("Save"));
        EXPECT_EQ(linkHint, QStringLiteral("keeps the originals"));
        EXPECT_TRUE(plainHint.isEmpty());
        EXPECT_EQ(radioCaption, QStringLiteral("Each in its own file"));
        EXPECT_EQ(radioHint, QStringLiteral("named after the attachment"));
        // Command links need no row of buttons.
        EXPECT_FALSE(rowOfButtons);
    }
}

TEST(TaskDialog, CheckBoxQueryAndSelectionComeBack)
{
    {
        TTaskDialog dialog;
        dialog.Content = QStringLiteral("Name of the new folder:");
        dialog.Query = QStringLiteral("Mail");
        dialog.Verify = QStringLiteral("Do not ask again");
        TModalAnswers answers([&](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("edQuery"));
            ASSERT_TRUE(edit);
            EXPECT_EQ(edit->text(), QStringLiteral("Mail"));
            // Query works both ways: it fills the edit at the start and holds the edited text
            // after OK.
            edit->setText(QStringLiteral("Mail 2024"));
            w->findChild<QCheckBox *>(QStringLiteral("cbVerify"))->setChecked(true);
            Snapshot(w, QStringLiteral("query"));
            FormTaskDialog(w)->Button(idOK)->click();
        });
        EXPECT_EQ(dialog.Execute(cbOK | cbCancel, idOK, tdfQuery | tdfAllowDialogCancellation, tiQuestion), idOK);
        EXPECT_EQ(dialog.Query, QStringLiteral("Mail 2024"));
        EXPECT_TRUE(dialog.VerifyChecked);
        EXPECT_EQ(dialog.RadioRes, 0);
    }
    // With a Selection the dialog shows a combo box instead of a line edit, and tdfQuery decides
    // only whether it can be typed into.
    for (bool editable : {false, true}) {
        TTaskDialog dialog;
        // The blanks around Inbox are expected to be trimmed. Query names the entry to start on:
        // "Sent" gives index 1.
        dialog.Selection = QStringLiteral(" Inbox \nSent\nArchive");
        dialog.Query = QStringLiteral("Sent");
        // Starts checked and is cleared in the handler, the opposite of the first block, so both
        // directions are seen to come back.
        dialog.VerifyChecked = true;
        dialog.Verify = QStringLiteral("Remember the folder");
        int startIndex = -1;
        TModalAnswers answers([&](QWidget *w) {
            auto *combo = w->findChild<QComboBox *>(QStringLiteral("cbSelection"));
            ASSERT_TRUE(combo);
            EXPECT_EQ(combo->isEditable(), editable);
            EXPECT_EQ(combo->itemText(0), QStringLiteral("Inbox"));
            startIndex = combo->currentIndex();
            combo->setCurrentIndex(2);
            w->findChild<QCheckBox *>(QStringLiteral("cbVerify"))->setChecked(false);
            FormTaskDialog(w)->Button(idOK)->click();
        });
        dialog.Execute(cbOK, 0, editable ? TTaskDialogFlags(tdfQuery) : TTaskDialogFlags());
        EXPECT_EQ(startIndex, 1);
        EXPECT_EQ(dialog.SelectionRes, 2);
        EXPECT_EQ(dialog.Query, QStringLiteral("Archive"));
        EXPECT_FALSE(dialog.VerifyChecked);
    }
}

TEST(TaskDialog, TextsStayAsTheyAreAndCopy)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Tarrowind 1"));
    SetMainForm(&main, true);
    // "C:\\new" holds a backslash followed by n, which parts caption and hint in button texts but
    // must stay as it is in Content. The tags must show as plain characters too.
    const QString content = QStringLiteral("C:\\new\\report.eml and /new/x.eml could not be read: <b>bold</b>\n"
                                           "/home/user/Mail/Archive/2024/a_folder_name_without_any_blanks_at_all_"
                                           "and_one_more/report.eml");
    TTaskDialog dialog;
    dialog.Content = content;
    QString shown, title, instruction;
    bool closeBox = true;
    TModalAnswers answers([&](QWidget *w) {
        auto *block = w->findChild<TTaskDialogText *>(QStringLiteral("lblContent"));
        shown = block->Text();
        // The path wraps inside the window (within a name too long for a
        // line): four lines, none cut off.
        EXPECT_GE(block->height(), 4 * QFontMetrics(block->font()).height());
        EXPECT_LE(block->mapTo(w, QPoint(block->width(), block->height())).x(), w->width());
        // Inst was left empty, so the instruction comes from the icon: tiError gives "Error".
        instruction = w->findChild<TTaskDialogText *>(QStringLiteral("lblInst"))->Text();
        title = w->windowTitle();
        closeBox = w->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        QApplication::clipboard()->clear();
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), content);
        // Cleared again so that the second check cannot pass on what Ctrl+C had copied.
        QApplication::clipboard()->clear();
        QTest::keyClick(w, Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), content);
        // The keys did not close the dialog.
        EXPECT_TRUE(w->isVisible());
        Snapshot(w);
        FormTaskDialog(w)->Button(idOK)->click();
    });
    EXPECT_EQ(dialog.Execute(cbOK, 0, {}, tiError), idOK);
    // main lives on the stack, so it must be given up as main form before the test returns.
    SetMainForm(nullptr, true);
    EXPECT_EQ(shown, content);
    EXPECT_EQ(title, QStringLiteral("Tarrowind 1"));
    EXPECT_EQ(instruction, QStringLiteral("Error"));
    EXPECT_EQ(dialog.Title, QStringLiteral("Tarrowind 1"));
    // Without tdfAllowDialogCancellation there is no close box.
    EXPECT_FALSE(closeBox);
}

TEST(TaskDialog, ADialogWhoseOwnerGoesAnswersNothing)
{
    // On the heap, because the handler deletes it while Execute is still running.
    auto *main = new QWidget;
    SetMainForm(main, true);
    TTaskDialog dialog;
    dialog.Verify = QStringLiteral("Do not stop on this error");
    // Ends the dialog without a button, hence the answer 0. The window argument is left unused, as
    // the window may not outlive its owner.
    TModalAnswers answers([&](QWidget *) { delete main; });
    EXPECT_EQ(dialog.Execute(cbOK | cbCancel), 0);
    EXPECT_FALSE(dialog.VerifyChecked);
    SetMainForm(nullptr, true);
}
