/*
 * Drives the print window from a list of mail files to a finished PDF, with made-up printers and a
 * made-up converter. Prepare converts the job's sources into one temporary PDF, which the preview
 * shows and Print sends to the printer or to a named file. The fixture swaps the converter class,
 * the message handler and the printer list, all shared by the process, and puts them back
 * afterwards. Page counts written in the source files let the tests follow pages through the whole
 * path.
 */
#include "print/fmPrint.h"

#include "ConvMan.h"
#include "tasks/EMLProp.h"
#include "GuiTestSupport.h"
#include "framework/FileFailureTestSupport.h"
#include "PdfTestWriter.h"
#include "print/PrintTestPrinters.h"
#include "ProjectFixture.h"
#include "TestSupport.h"
#include "XMLIniIntf.h"
#include "print/frPrintPreview.h"
#include "print/frPrintSettings.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPdfDocument>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A stand-in for the mail output: each source file says how many pages it
// makes ("pages 2") or that it cannot be read; the combined output is one
// PDF with all the pages on the job's paper.
class TPagesTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    // Writes no file of its own; it just adds to the page count that EndCombine uses. mid(6) skips
    // "pages ", so "pages 2" adds 2, and a text that is not a number adds 0. The exception stands
    // for an unreadable message.
    TConvertResult Convert(const QString &Source, const QString &, TCustomInfo *) override
    {
        const QByteArray text = ReadTestFile(Source);
        if (!text.startsWith("pages "))
            throw Exception(QStringLiteral("The message cannot be read"));
        FPages += text.mid(6).trimmed().toInt();
        return crOK;
    }
    // Runs after the sources have been converted. It takes the paper from the job's properties, so
    // a change of orientation shows in the size of the pages made.
    TConvertResult EndCombine(const QString &Dest) override
    {
        const TPaperProperties *paper = static_cast<TMailProperties *>(Properties())->Paper();
        const QSizeF points(paper->Width(Paper::puPoints), paper->Height(Paper::puPoints));
        return MakeNumberedPdf(Dest, FPages, points) ? crOK : crSkip;
    }
    // The sum is not reset here, so each conversion run needs a task of its own. A reused one
    // would give 8 pages instead of 4 after the switch to landscape.
    int FPages = 0;
};

// A file that cannot be loaded gives -1, which keeps it apart from a document with 0 pages.
int PdfPages(const QString &File)
{
    QPdfDocument doc;
    return doc.load(File) == QPdfDocument::Error::None ? doc.pageCount() : -1;
}

// The members depend on their order: Output is built from Dir, and Printers takes Output, so
// neither may move above what it uses.
class PrintWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed metric country keeps captions such as "21 cm x 29.7 cm" the same on every
        // machine.
        TPaperInfo::Init(QLocale(QLocale::English, QLocale::Australia));
        // Messages are collected in Shown instead of being displayed, so a test can check both
        // their text and that there were none.
        ShowMessageProc = [this](const QString &Text, int) { Shown << Text; };
        Job->SetConvertTypeStr(QStringLiteral("pdf"));
        // The converter's place in the manager is the origin of the job's group plus its chosen
        // type, so the type has to be set before this line.
        Index = Job->ConvertTypeOrigin() + Job->property("ConvertType").toInt();
        Saved = ConverterManager().GetTask(Index);
        ConverterManager().SetTask(Index, MakeTaskClass<TPagesTask>(QStringLiteral("TPagesTask")));
    }
    void TearDown() override
    {
        // TearDown runs while the fixture's members still exist. The message handler captures this
        // fixture and must be gone before they are destroyed.
        ConverterManager().SetTask(Index, Saved);
        ShowMessageProc = {};
        TPaperInfo::Init(QLocale::system());
    }
    // The order of calls counts: the first source gives its name to the PDF file proposed when
    // there is no printer.
    void AddSource(const QString &Name, const QByteArray &Text)
    {
        Job->List()->Add(WriteTestFile(Dir.filePath(Name), Text));
    }

    QTemporaryDir Dir;
    TGuiTestServices Services;
    TTestProject Project{R"(<converters/>)", R"(<columns/>)"};
    QString Output = Dir.filePath(QStringLiteral("printed.pdf"));
    TTestPrinters Printers{{QStringLiteral("Front desk"), QStringLiteral("Archive")}, Output};
    std::unique_ptr<TEMLProperties> Job = TMailProperties::CreatePrint<TEMLProperties>();
    QStringList Shown;
    int Index = 0;
    TTaskClass Saved;
};

} // namespace

TEST_F(PrintWindow, PrintsTheChosenFilesOnThePrinter)
{
    AddSource(QStringLiteral("a.eml"), "pages 1");
    AddSource(QStringLiteral("b.eml"), "pages 2");
    AddSource(QStringLiteral("c.eml"), "pages 1");
    auto form = std::make_unique<TPrintForm>();
    ASSERT_TRUE(form->Prepare(Job.get()));
    EXPECT_TRUE(Shown.isEmpty());
    const QString first = form->TempFileName();
    // One combined PDF in the run's private folder, on the printer's paper.
    EXPECT_TRUE(first.startsWith(GetRunTempDir()));
    // 1 + 2 + 1 pages from the three sources.
    EXPECT_EQ(PdfPages(first), 4);
    EXPECT_EQ(form->PrintPreviewFrame()->View()->PageCount(), 4);
    // The made-up printers have A4, the second paper in their list, as their default, so A4
    // appears without being chosen.
    EXPECT_EQ(form->PrintSettingsFrame()->btnPaperSize()->text(), QStringLiteral("A4\n21 cm x 29.7 cm"));
    EXPECT_TRUE(form->PrintSettingsFrame()->btnPrint()->isEnabled());
    form->resize(940, 693);
    Snapshot(form.get(), QStringLiteral("a4"));

    // Landscape converts the files again onto the turned paper; the former
    // PDF goes.
    form->PrintSettingsFrame()->miLandscape()->trigger();
    const QString second = form->TempFileName();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(first));
    {
        QPdfDocument doc;
        ASSERT_EQ(doc.load(second), QPdfDocument::Error::None);
        EXPECT_GT(doc.pagePointSize(0).width(), doc.pagePointSize(0).height());
    }
    EXPECT_EQ(form->PrintPreviewFrame()->View()->PageWidth() > form->PrintPreviewFrame()->View()->PageHeight(), true);
    EXPECT_TRUE(form->PrintSettingsFrame()->miLandscape()->isChecked());
    Snapshot(form.get(), QStringLiteral("landscape"));

    // Print: every page on the printer, and the window closes.
    form->show();
    // The window was shown first, since otherwise the check that it is no longer visible would
    // pass without any closing.
    form->PrintSettingsFrame()->btnPrint()->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(PdfPages(Output), 4);
    // Destroying the form deletes its temporary PDF, so this has to come before the check that the
    // file is gone.
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join(u'\n').toStdString();
}

TEST_F(PrintWindow, PrintsTheSpecificPagesTyped)
{
    AddSource(QStringLiteral("a.eml"), "pages 5");
    TPrintForm form;
    ASSERT_TRUE(form.Prepare(Job.get()));
    form.Properties()->SetInterval(TPrintProperties::piSelectedPages);
    form.Properties()->SetSelectedPages(QStringLiteral("2-3"));
    ASSERT_TRUE(form.Print());
    // Pages 2 and 3 of the five.
    EXPECT_EQ(PdfPages(Output), 2);
}

TEST_F(PrintWindow, WithoutPrintersPrintsToAPdfFile)
{
    AddSource(QStringLiteral("first message.eml"), "pages 1");
    AddSource(QStringLiteral("b.eml"), "pages 2");
    AddSource(QStringLiteral("c.eml"), "pages 1");
    // An empty list takes the place of the fixture's two printers, and the current printer becomes
    // an empty name. It is declared before the form so that it outlives it.
    TTestPrinters none{{}};
    auto form = std::make_unique<TPrintForm>();
    ASSERT_TRUE(form->Prepare(Job.get()));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join(u'\n').toStdString();
    TPrintSettingsFrame *settings = form->PrintSettingsFrame();
    EXPECT_TRUE(settings->PrintToFile());
    // The preview and the page settings as with a printer.
    EXPECT_EQ(form->PrintPreviewFrame()->View()->PageCount(), 4);
    EXPECT_TRUE(settings->btnPrint()->isEnabled());
    // A file named after the first message is proposed.
    EXPECT_TRUE(settings->FileName().endsWith(QStringLiteral("first message.pdf"))) << settings->FileName().toStdString();
    form->resize(940, 693);
    Snapshot(form.get(), QStringLiteral("no-printers"));

    // The chosen pages go into the typed file (".pdf" added), the text kept.
    const QString typed = Dir.filePath(QStringLiteral("out/printed copy"));
    QDir().mkpath(Dir.filePath(QStringLiteral("out")));
    settings->SetFileName(typed);
    form->Properties()->SetInterval(TPrintProperties::piSelectedPages);
    form->Properties()->SetSelectedPages(QStringLiteral("2-4"));
    form->show();
    ASSERT_TRUE(form->Print());
    EXPECT_FALSE(form->isVisible());
    // Pages 2, 3 and 4 of the four.
    EXPECT_EQ(PdfPages(typed + QStringLiteral(".pdf")), 3);
    EXPECT_FALSE(QFileInfo::exists(Output)); // no printer was used
    // Only the file: no temporary name is left beside it.
    EXPECT_EQ(QDir(Dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("printed copy.pdf")});

    // No file name: told, nothing written.
    TPrintForm again;
    ASSERT_TRUE(again.Prepare(Job.get()));
    again.PrintSettingsFrame()->SetFileName(QString());
    EXPECT_FALSE(again.Print());
    // Comparing the whole list also proves that the earlier printing in this test told nothing.
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Type the name of the PDF file to print to")});
}

// Print to a PDF file on a disk with no room left: told in the one form of
// failed writes, nothing left on the disk, the window stays.
TEST_F(PrintWindow, PrintToAFileOnAFullDiskIsToldInTheOneFormOfFailedWrites)
{
    WITH_PRIVATE_MOUNTS();
    TSmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
    // A fatal failure inside a helper ends just the helper, so this wrapper is needed to stop the
    // test too. Without a full disk the print below would succeed.
    ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path()));
    AddSource(QStringLiteral("a.eml"), "pages 3");
    TTestPrinters none{{}};
    auto form = std::make_unique<TPrintForm>();
    ASSERT_TRUE(form->Prepare(Job.get()));
    const QString dest = disk.Path() + QStringLiteral("printed.pdf");
    form->PrintSettingsFrame()->SetFileName(dest);
    form->show();
    // Has to exist before Print, because it collects the failures told from then on.
    TToldFailures told;
    EXPECT_FALSE(form->Print());
    // Stops the test if nothing was told, as the next lines read the first entry.
    ASSERT_EQ(told.Told.size(), 1);
    EXPECT_EQ(told.Told[0].Title, QStringLiteral("Print to file"));
    ExpectFailureForm(told.Told[0], QStringLiteral("Cannot write the PDF file"), dest, ENOSPC);
    EXPECT_TRUE(form->isVisible());
    // The file that fills the disk is the only one left, so neither a partial PDF nor a temporary
    // file remains.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
}

TEST_F(PrintWindow, AFailedConversionShowsWhyAndCannotPrint)
{
    AddSource(QStringLiteral("a.eml"), "pages 1");
    AddSource(QStringLiteral("broken.eml"), "garbage");
    auto form = std::make_unique<TPrintForm>();
    // Prepare succeeds although a source fails: the window is still usable and shows the reason
    // itself, so callers must look at LastError to learn whether there is a document.
    ASSERT_TRUE(form->Prepare(Job.get()));
    EXPECT_TRUE(form->LastError().contains(QStringLiteral("The message cannot be read"))) << form->LastError().toStdString();
    const QLabel *error = form->findChild<QLabel *>(QStringLiteral("lbError"));
    ASSERT_TRUE(error);
    // isHidden is asked because the form has not been shown; isVisible would be false here
    // whatever the label's own state.
    EXPECT_FALSE(error->isHidden());
    EXPECT_FALSE(form->PrintSettingsFrame()->btnPrint()->isEnabled());
    EXPECT_FALSE(form->PrintPreviewFrame()->miPrint()->isEnabled());
    EXPECT_EQ(form->PrintPreviewFrame()->View()->PageCount(), 0);
    form->resize(940, 693);
    Snapshot(form.get(), QStringLiteral("failed"));
    // Called directly, past the disabled button, Print must still refuse.
    EXPECT_FALSE(form->Print());
    EXPECT_FALSE(QFileInfo::exists(Output));
    const QString temp = form->TempFileName();
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(temp));

    // A job whose every source converts but yields no page is no document
    // either.
    Job->List()->Clear();
    // The new source has to be alone in the job; with broken.eml still listed, the error would
    // come from that file and prove nothing about an empty result.
    AddSource(QStringLiteral("empty.eml"), "pages 0");
    TPrintForm again;
    ASSERT_TRUE(again.Prepare(Job.get()));
    EXPECT_FALSE(again.LastError().isEmpty());
    EXPECT_FALSE(again.PrintSettingsFrame()->btnPrint()->isEnabled());
}

TEST_F(PrintWindow, ClosingUnprintedKeepsTheSettingsAndDeletesThePdf)
{
    AddSource(QStringLiteral("a.eml"), "pages 2");
    QString temp;
    {
        TPrintForm form;
        ASSERT_TRUE(form.Prepare(Job.get()));
        form.PrintSettingsFrame()->SelectPrinter(QStringLiteral("Archive"));
        form.PrintSettingsFrame()->miLandscape()->trigger();
        form.PrintSettingsFrame()->edCopies()->setValue(3);
        // Read after the changes above, since turning the paper converts again into a file of
        // another name.
        temp = form.TempFileName();
        ASSERT_TRUE(QFileInfo::exists(temp));
        form.show();
        // Closing without printing still stores the settings; they are looked for below in the
        // project's desktop settings under SettingsKey.
        form.close();
    }
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(QFileInfo::exists(Output));
    IXMLIni *ini = CurrentProjectData->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QString::fromLatin1(TPrintForm::SettingsKey), false));

    TPrintForm again;
    // Read before Prepare, so the constructor alone has to load the stored settings.
    EXPECT_EQ(again.Properties()->Printer(), QStringLiteral("Archive"));
    EXPECT_EQ(again.Properties()->Copies(), 3);
    EXPECT_EQ(again.Properties()->Paper()->Orientation(), Paper::poLandscape);
    ASSERT_TRUE(again.Prepare(Job.get()));
    // Prepare must keep the stored printer and not fall back to the current one, "Front desk".
    EXPECT_EQ(again.PrintSettingsFrame()->PrinterInfo().Name, QStringLiteral("Archive"));
}
