/*
 * Tests the advanced filter dialog against a TFilterProperties object. RunDialog opens it modally
 * and hands it to a callback that checks and changes the controls; the tests then look at what
 * reached the filter. Changes, including those made by Clear, are stored only through OK. The last
 * test covers the date picker alone, whose empty state stands for the value 0.
 */
#include "list/AdvFilterDlg.h"

#include "FilterProp.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Day 0 of TDateTime, which counts days from here and keeps the time of day in the fraction.
const QDate DayZero(1899, 12, 30);

// Whole days since DayZero, without a time: 1 January 1900 gives 2 and 1 March 2024 gives 45352.
TDateTime DayOf(int Year, int Month, int Day)
{
    return double(DayZero.daysTo(QDate(Year, Month, Day)));
}

// Runs Open on Filter; Act works the dialog once it shows.
bool RunDialog(TFilterProperties &Filter, const std::function<void(TAdvancedFilterDialog &)> &Act)
{
    bool acted = false;
    // Queued before Open() because Open() blocks; the timer fires in the dialog's own event loop,
    // when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<TAdvancedFilterDialog *>(QApplication::activeModalWidget())) {
            acted = true;
            Act(*dialog);
        }
    });
    const bool ok = TAdvancedFilterDialog::Open(&Filter);
    // Without this a dialog that never showed would pass, since the checks inside Act would not
    // have run.
    EXPECT_TRUE(acted);
    return ok;
}

// Sets every condition the dialog edits, plus the extensions, which it does not. The sizes are
// written unevenly so that any reformatting would be noticed.
void Fill(TFilterProperties &filter)
{
    filter.SetExtensions(QStringLiteral("eml"));
    filter.SetNameContains(QStringLiteral("invoice"));
    filter.SetNameNotContains(QStringLiteral("draft"));
    filter.SetSizeMoreThan(QStringLiteral("1,5 m"));
    filter.SetSizeLessThan(QStringLiteral("2kb"));
    filter.SetDateNewerThan(DayOf(2024, 3, 1));
    filter.SetDateOlderThan(DayOf(2025, 1, 31));
}

} // namespace

TEST(AdvancedFilterDialog, OkStoresTextsAsTypedAndDatesAsWholeDays)
{
    TGuiTestServices services;
    TFilterProperties filter;
    Fill(filter);
    const bool ok = RunDialog(filter, [](TAdvancedFilterDialog &d) {
        // The controls show the filter's values.
        EXPECT_EQ(d.edFileNameContains->text(), QStringLiteral("invoice"));
        EXPECT_EQ(d.edFileNameNotContains->text(), QStringLiteral("draft"));
        EXPECT_EQ(d.edSizeMore->text(), QStringLiteral("1,5 m"));
        EXPECT_EQ(d.edSizeLess->text(), QStringLiteral("2kb"));
        EXPECT_EQ(d.edDateNewer->date(), QDate(2024, 3, 1));
        EXPECT_EQ(d.edDateOlder->date(), QDate(2025, 1, 31));
        Snapshot(&d, QStringLiteral("filled"));
        // The blanks around the number must survive, as the filter keeps the text as typed.
        d.edSizeMore->setText(QStringLiteral(" 100 "));
        d.edDateOlder->setDate(QDate(2025, 6, 2));
        // 0 empties the picker, and OK stores it as 0, which means no date condition.
        d.edDateNewer->SetValue(0);
        QTest::mouseClick(d.bnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(filter.SizeMoreThan(), QStringLiteral(" 100 "));
    EXPECT_EQ(filter.DateOlderThan(), DayOf(2025, 6, 2));
    EXPECT_EQ(filter.DateNewerThan(), 0); // an empty picker
    EXPECT_EQ(filter.NameContains(), QStringLiteral("invoice"));
}

TEST(AdvancedFilterDialog, ClearEmptiesAndOnlyOkKeepsIt)
{
    TGuiTestServices services;
    // Cancel after Clear leaves the filter as it was.
    TFilterProperties filter;
    // The filter is filled once for both runs. The second one relies on Cancel having left the
    // values in place.
    Fill(filter);
    EXPECT_FALSE(RunDialog(filter, [](TAdvancedFilterDialog &d) {
        QTest::mouseClick(d.btnClear, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible()); // Clear leaves the dialog open
        EXPECT_TRUE(d.edDateNewer->IsBlank());
        Snapshot(&d, QStringLiteral("cleared"));
        QTest::mouseClick(d.bnCancel, Qt::LeftButton);
    }));
    // One text and one date stand for the rest, together with AdvancedUsed(), which would be false
    // if the cleared values had been stored.
    EXPECT_EQ(filter.NameContains(), QStringLiteral("invoice"));
    EXPECT_EQ(filter.DateNewerThan(), DayOf(2024, 3, 1));
    EXPECT_TRUE(filter.AdvancedUsed());

    // Clear and OK: no condition is left.
    EXPECT_TRUE(RunDialog(filter, [](TAdvancedFilterDialog &d) {
        QTest::mouseClick(d.btnClear, Qt::LeftButton);
        QTest::mouseClick(d.bnOK, Qt::LeftButton);
    }));
    EXPECT_FALSE(filter.AdvancedUsed());
    EXPECT_EQ(filter.Extensions(), QStringLiteral("eml")); // not the dialog's
}

TEST(AdvancedFilterDialog, PickerDropsTheTimeOfDay)
{
    TBlankDateEdit picker;
    // 0.75 is 18:00, so 45352.75 has to come back as 45352.
    picker.SetValue(DayOf(2024, 3, 1) + 0.75);
    EXPECT_EQ(picker.Value(), DayOf(2024, 3, 1));
    // A negative value empties the picker just as 0 does, and reads back as 0 instead of -3.
    picker.SetValue(-3);
    EXPECT_TRUE(picker.IsBlank());
    EXPECT_EQ(picker.Value(), 0);
}
