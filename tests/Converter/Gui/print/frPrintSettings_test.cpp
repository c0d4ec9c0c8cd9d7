#include "print/frPrintSettings.h"

#include "GuiTestSupport.h"
#include "print/PrintTestPrinters.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class PrintSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TPaperInfo::Init(QLocale(QLocale::English, QLocale::Australia));
        Frame.SetOnChange([this](QObject *) { ++Changes; });
        Frame.resize(272, 560);
    }
    void TearDown() override { TPaperInfo::Init(QLocale::system()); }

    TGuiTestServices Services;
    TTestPrinters Printers{{QStringLiteral("Front desk"), QStringLiteral("Archive plotter"), QStringLiteral("Basement")}};
    QPrinter Printer;
    TPrintProperties Properties;
    TPrintSettingsFrame Frame{&Printer};
    int Changes = 0;
};

} // namespace

TEST(PrintSettingsStatus, OneFlagHasItsTextAnyMixNone)
{
    const struct
    {
        quint32 Status;
        const char *Text;
    } cases[] = {{0, "Ready"},
                 {1, "Paused"},
                 {2, "Error"},
                 {8, "Paper jam"},
                 {128, "Offline"},
                 {256, "I/O active"},
                 {1024, "Printing"},
                 {4096, "Not available"},
                 {131072, "Toner low"},
                 {524288, "Page print"},
                 {4194304, "Door open"},
                 {8 | 16, ""},
                 {0x800000, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(TPrintSettingsFrame::StatusText(c.Status), QLatin1String(c.Text)) << c.Status;
}

TEST_F(PrintSettings, ListsPrintersAndTakesOverTheCurrentOne)
{
    Printers.Details[QStringLiteral("Front desk")].Orientation = QPageLayout::Landscape;
    Printers.Details[QStringLiteral("Front desk")].Copies = 3;
    ASSERT_TRUE(Frame.Open(&Properties));
    // The printing system's printers, then the PDF file printer.
    ASSERT_EQ(Frame.pmPrinter()->actions().size(), 4);
    EXPECT_EQ(Frame.pmPrinter()->actions().last()->text(), QStringLiteral("Print to File (PDF)"));
    EXPECT_FALSE(Frame.edtFileName()->isVisibleTo(&Frame));
    EXPECT_EQ(Frame.btnPrinter()->text(), QStringLiteral("Front desk\nReady"));
    EXPECT_EQ(Printers.AimedAt, QStringLiteral("Front desk"));
    // The printer's own paper (A4), orientation and copies.
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("A4\n21 cm x 29.7 cm"));
    EXPECT_TRUE(Frame.miLandscape()->isChecked());
    EXPECT_EQ(Frame.edCopies()->value(), 3);
    EXPECT_EQ(Printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(Properties.Paper()->Size(), TPaperProperties::papA4);
    EXPECT_EQ(Properties.Paper()->Orientation(), Paper::poLandscape);
    EXPECT_EQ(Properties.Copies(), 3);
    Snapshot(&Frame, QStringLiteral("front-desk"));

    // Another printer keeps the paper shown when it has it, and its two
    // status flags give no status text.
    Printers.Details[QStringLiteral("Archive plotter")].Status = psPaperJam | psDoorOpen;
    Frame.SelectPrinter(QStringLiteral("Archive plotter"));
    EXPECT_EQ(Frame.btnPrinter()->text(), QStringLiteral("Archive plotter\n"));
    EXPECT_EQ(Properties.Printer(), QStringLiteral("Archive plotter"));
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("A4\n21 cm x 29.7 cm"));
    // The same name again, in other letters, asks nothing.
    const int described = Printers.Described;
    Frame.SelectPrinter(QStringLiteral("ARCHIVE PLOTTER"));
    EXPECT_EQ(Printers.Described, described);

    // A printer that cannot be opened: error status and no papers.
    Printers.Unreachable << QStringLiteral("Basement");
    Frame.SelectPrinter(QStringLiteral("Basement"));
    EXPECT_EQ(Frame.btnPrinter()->text(), QStringLiteral("Basement\nError"));
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("No available paper sizes"));
    EXPECT_FALSE(Frame.btnPaperSize()->isEnabled());
    Snapshot(&Frame, QStringLiteral("unreachable"));
}

TEST_F(PrintSettings, SavedPrinterWinsWhileItIsInstalled)
{
    Properties.SetPrinter(QStringLiteral("Basement"));
    ASSERT_TRUE(Frame.Open(&Properties));
    EXPECT_EQ(Frame.PrinterInfo().Name, QStringLiteral("Basement"));

    QPrinter printer;
    TPrintSettingsFrame frame(&printer);
    TPrintProperties gone;
    gone.SetPrinter(QStringLiteral("Removed long ago"));
    ASSERT_TRUE(frame.Open(&gone));
    EXPECT_EQ(frame.PrinterInfo().Name, QStringLiteral("Front desk"));
    EXPECT_EQ(gone.Printer(), QStringLiteral("Front desk"));
}

TEST_F(PrintSettings, WithoutPrintersThePdfFilePrinterIsChosen)
{
    TTestPrinters none{{}};
    ASSERT_TRUE(Frame.Open(&Properties));
    ASSERT_EQ(Frame.pmPrinter()->actions().size(), 1);
    EXPECT_TRUE(Frame.PrintToFile());
    EXPECT_EQ(Frame.btnPrinter()->text(), QStringLiteral("Print to File (PDF)\nReady"));
    EXPECT_TRUE(Frame.edtFileName()->isVisibleTo(&Frame));
    EXPECT_EQ(Printer.outputFormat(), QPrinter::PdfFormat);
    // Its papers, the locale's usual one chosen, and the page settings work
    // as with any printer.
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("A4\n21 cm x 29.7 cm"));
    EXPECT_TRUE(Frame.btnPaperSize()->isEnabled());
    EXPECT_EQ(Properties.Paper()->Size(), TPaperProperties::papA4);
    Frame.miLandscape()->trigger();
    EXPECT_EQ(Properties.Paper()->Orientation(), Paper::poLandscape);
    EXPECT_EQ(Properties.Printer(), QStringLiteral("Print to File (PDF)"));
    Snapshot(&Frame, QStringLiteral("pdf-file-printer"));

    // With printers again, the saved choice of the file printer still holds;
    // a real printer hides the file.
    TTestPrinters some{{QStringLiteral("Front desk")}};
    QPrinter printer;
    TPrintSettingsFrame frame(&printer);
    ASSERT_TRUE(frame.Open(&Properties));
    EXPECT_TRUE(frame.PrintToFile());
    frame.SelectPrinter(QStringLiteral("Front desk"));
    EXPECT_FALSE(frame.PrintToFile());
    EXPECT_FALSE(frame.edtFileName()->isVisibleTo(&frame));
}

TEST_F(PrintSettings, ChoicesGoToPrinterAndOptions)
{
    ASSERT_TRUE(Frame.Open(&Properties));
    Properties.Paper()->SetOptions(Properties.Paper()->Options() | TPaperProperties::ppoAutoRotate);
    Changes = 0;

    // Landscape: the printer's orientation, the paper's, no auto-rotation.
    Frame.miLandscape()->trigger();
    EXPECT_EQ(Frame.btnPaperOrientation()->text(), QStringLiteral("Landscape"));
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(Properties.Paper()->Orientation(), Paper::poLandscape);
    EXPECT_FALSE(Properties.Paper()->Options().testFlag(TPaperProperties::ppoAutoRotate));
    EXPECT_EQ(Changes, 1);

    // A paper: the printer takes it, and so does the document's paper.
    const QList<QAction *> papers = Frame.pmPaperSize()->actions();
    ASSERT_EQ(papers.size(), 4);
    EXPECT_EQ(papers[0]->text(), QStringLiteral("Letter / ANSI A\t21.6 cm x 27.94 cm"));
    Frame.pmPaperSize()->popup(Frame.btnPaperSize()->mapToGlobal(QPoint(0, Frame.btnPaperSize()->height())));
    Snapshot(Frame.pmPaperSize(), QStringLiteral("paper-menu"));
    Frame.pmPaperSize()->hide();
    papers[0]->trigger();
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("Letter / ANSI A\n21.6 cm x 27.94 cm"));
    EXPECT_EQ(Printer.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(Properties.Paper()->Size(), TPaperProperties::papLetter);
    EXPECT_EQ(Properties.Paper()->Orientation(), Paper::poLandscape);
    EXPECT_EQ(Changes, 2);

    // Copies go to both at once, without a new conversion.
    Frame.edCopies()->setValue(4);
    EXPECT_EQ(Printer.copyCount(), 4);
    EXPECT_EQ(Properties.Copies(), 4);
    EXPECT_EQ(Changes, 2);

    // Typing pages chooses specific pages, clearing them all pages.
    QTest::keyClicks(Frame.edtPrintPages(), QStringLiteral("1-3"));
    EXPECT_TRUE(Frame.miPrintSelection()->isChecked());
    EXPECT_EQ(Frame.btnPages()->text(), QStringLiteral("Print specific pages"));
    EXPECT_EQ(Properties.Interval(), TPrintProperties::piSelectedPages);
    EXPECT_EQ(Properties.SelectedPages(), QStringLiteral("1-3"));
    Snapshot(&Frame, QStringLiteral("specific-pages"));
    Frame.edtPrintPages()->selectAll();
    QTest::keyClick(Frame.edtPrintPages(), Qt::Key_Delete);
    EXPECT_TRUE(Frame.miPrintAllPages()->isChecked());
    EXPECT_EQ(Properties.Interval(), TPrintProperties::piAllPages);
    Frame.miPrinCurrentPage()->trigger();
    EXPECT_EQ(Properties.Interval(), TPrintProperties::piCurrentPage);
    EXPECT_EQ(Changes, 2);

    // Print asks its owner, with the pages typed.
    int requests = 0;
    Frame.SetOnPrintRequest([&](QObject *) { ++requests; });
    Frame.btnPrint()->click();
    EXPECT_EQ(requests, 1);
}

TEST_F(PrintSettings, LoadPaperShowsTheDocumentsPaperWithoutAChange)
{
    ASSERT_TRUE(Frame.Open(&Properties));
    Changes = 0;
    Properties.Paper()->SetSize(TPaperProperties::papLegal);
    Properties.Paper()->SetOrientation(Paper::poLandscape);
    Frame.LoadPaper();
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("Legal\n21.6 cm x 35.56 cm"));
    EXPECT_TRUE(Frame.miLandscape()->isChecked());
    EXPECT_EQ(Printer.pageLayout().pageSize().id(), QPageSize::Legal);
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(Changes, 0);
}

// The page setup's custom size is what the panel shows, the printer takes
// and the options keep (it has no paper number of its own, which made the
// first paper of the list come back); a panel opened on the saved options
// starts with it, and a document laid out on it keeps it.
TEST_F(PrintSettings, ACustomSizeOfThePageSetupIsKept)
{
    ASSERT_TRUE(Frame.Open(&Properties));
    TModalAnswers answers([](QWidget *Window) {
        auto *dialog = qobject_cast<QPageSetupDialog *>(Window);
        ASSERT_NE(dialog, nullptr);
        auto *unit = dialog->findChild<QComboBox *>(QStringLiteral("unitCombo"));
        auto *size = dialog->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        auto *width = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
        auto *height = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
        ASSERT_TRUE(unit && size && width && height);
        unit->setCurrentIndex(0); // millimetres
        size->setCurrentIndex(size->findText(QStringLiteral("Custom")));
        width->setValue(100);
        height->setValue(150);
        dialog->accept();
    });
    Frame.lbPageSetup()->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(answers.Count(), 1);
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("Custom\n10 cm x 15 cm"));
    EXPECT_EQ(Properties.Paper()->Size(), TPaperProperties::papCustom);
    EXPECT_NEAR(Properties.Paper()->Width(Paper::puMM), 100, 0.1);
    EXPECT_NEAR(Properties.Paper()->Height(Paper::puMM), 150, 0.1);
    const QSizeF printed = Printer.pageLayout().pageSize().size(QPageSize::Millimeter);
    EXPECT_NEAR(printed.width(), 100, 0.1);
    EXPECT_NEAR(printed.height(), 150, 0.1);
    Snapshot(&Frame, QStringLiteral("custom-paper"));

    // The document laid out on it reports its size back: still the custom
    // paper, not the first of the list.
    Properties.Paper()->InitFromPaperSize(Paper::puPoints, 150 / 25.4 * 72, 100 / 25.4 * 72);
    Frame.LoadPaper();
    EXPECT_EQ(Frame.btnPaperSize()->text(), QStringLiteral("Custom\n10 cm x 15 cm"));

    // The next window: from the saved options, the custom paper; without
    // them, the printer's own.
    for (const bool saved : {true, false}) {
        QPrinter printer;
        TPrintSettingsFrame frame(&printer);
        TPrintProperties options;
        options.Paper()->Assign(*Properties.Paper());
        ASSERT_TRUE(frame.Open(&options, saved));
        EXPECT_EQ(frame.btnPaperSize()->text(),
                  saved ? QStringLiteral("Custom\n10 cm x 15 cm") : QStringLiteral("A4\n21 cm x 29.7 cm"));
        EXPECT_EQ(options.Paper()->Size(), saved ? TPaperProperties::papCustom : TPaperProperties::papA4);
    }
}

// "Printer properties" belongs to a printer of the printing system; its
// dialog printing to a file (no printer's name) chooses the PDF file
// printer, never a printer "Error" without papers.
TEST_F(PrintSettings, PrinterPropertiesOnlyForARealPrinter)
{
    ASSERT_TRUE(Frame.Open(&Properties));
    Frame.show();
    EXPECT_TRUE(Frame.lbPrinterProperties()->isVisible());
    Frame.SelectPrinter(QLatin1String(PdfFilePrinterName));
    EXPECT_FALSE(Frame.lbPrinterProperties()->isVisible());
    Frame.SelectPrinter(QStringLiteral("Front desk"));
    EXPECT_TRUE(Frame.lbPrinterProperties()->isVisible());

    TModalAnswers answers([](QWidget *Window) {
        auto *dialog = qobject_cast<QPrintDialog *>(Window);
        ASSERT_NE(dialog, nullptr);
        // The dialog's own choice: printing into a file.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setPrinterName(QString());
        dialog->printer()->setOutputFileName(QStringLiteral("/tmp/printed.pdf"));
        QMetaObject::invokeMethod(dialog, "done", Qt::QueuedConnection, Q_ARG(int, QDialog::Accepted));
    });
    Frame.lbPrinterProperties()->linkActivated(QStringLiteral("#"));
    ASSERT_TRUE(WaitUntil([&] { return answers.Count() == 1 && Frame.PrintToFile(); }, 10000))
        << Frame.btnPrinter()->text().toStdString();
    EXPECT_EQ(Frame.btnPrinter()->text(), QStringLiteral("Print to File (PDF)\nReady"));
    EXPECT_TRUE(Frame.btnPaperSize()->isEnabled());
    EXPECT_EQ(Frame.FileName(), QStringLiteral("/tmp/printed.pdf"));
    // The window closes from its own button.
    QWidget window;
    QPrinter printer;
    auto *panel = new TPrintSettingsFrame(&printer, &window);
    window.show();
    panel->btnClose()->click();
    EXPECT_FALSE(window.isVisible());
}
