/*
 * Tests how the print options pick a printer name and how they survive a save and load. The
 * printer list is faked by replacing the callbacks of a shared lookup, and the second test writes
 * to a store in memory and reads it back into a new object.
 */
#include "PrintProp.h"

#include <gtest/gtest.h>

namespace {

class PrintPropTest : public ::testing::Test
{
protected:
    // The lookup is shared state, so an empty one is put back after each test; otherwise the fakes
    // would reach later tests.
    void TearDown() override { PrinterLookup() = TPrinterLookup(); }
    void Printers(const QStringList &Names, const QString &Current)
    {
        // The lambdas hold copies, so they stay usable after the arguments are gone.
        PrinterLookup().PrinterNames = [Names] { return Names; };
        PrinterLookup().CurrentPrinter = [Current] { return Current; };
    }
};

} // namespace

TEST_F(PrintPropTest, TakesTheSelectedPrinterUnlessItIsTheFirst)
{
    EXPECT_FALSE(TPrintProperties::PrinterAvailable());
    EXPECT_EQ(TPrintProperties().Printer(), QString());

    // With Office first in the list, Lab is kept by name while Office gives an empty name. Gone is
    // not listed and gives an empty name too, though a printer is available.
    const std::tuple<QStringList, QString, bool, QString> cases[] = {
        {{}, QString(), false, QString()},
        {{QStringLiteral("Office"), QStringLiteral("Lab")}, QStringLiteral("Lab"), true, QStringLiteral("Lab")},
        {{QStringLiteral("Office"), QStringLiteral("Lab")}, QStringLiteral("Office"), true, QString()},
        {{QStringLiteral("Office")}, QStringLiteral("Gone"), true, QString()},
    };
    for (const auto &[names, current, available, printer] : cases) {
        Printers(names, current);
        EXPECT_EQ(TPrintProperties::PrinterAvailable(), available) << current.toStdString();
        EXPECT_EQ(TPrintProperties().Printer(), printer) << current.toStdString();
    }
}

TEST_F(PrintPropTest, SavesThePrintWithItsPaper)
{
    TPrintProperties print;
    EXPECT_EQ(print.Copies(), 1);
    EXPECT_EQ(print.Interval(), TPrintProperties::piAllPages);
    ASSERT_NE(print.Paper(), nullptr);
    EXPECT_EQ(print.Paper()->Owner(), &print);

    print.SetPrinter(QStringLiteral("Lab"));
    print.SetCopies(3);
    print.SetInterval(TPrintProperties::piSelectedPages);
    print.SetSelectedPages(QStringLiteral("1-3,7"));
    print.Paper()->SetSize(TPaperProperties::papLetter);
    TMemPropertyStore store;
    print.SaveToIni(store);
    // The interval is stored by its member name, so renaming the member changes what is saved.
    EXPECT_EQ(store.ReadValue(QStringLiteral("Interval")), QStringLiteral("piSelectedPages"));

    TPrintProperties loaded;
    loaded.LoadFromIni(store);
    EXPECT_EQ(loaded.Printer(), QStringLiteral("Lab"));
    EXPECT_EQ(loaded.Copies(), 3);
    EXPECT_EQ(loaded.Interval(), TPrintProperties::piSelectedPages);
    EXPECT_EQ(loaded.SelectedPages(), QStringLiteral("1-3,7"));
    EXPECT_EQ(loaded.Paper()->Size(), TPaperProperties::papLetter);
}
