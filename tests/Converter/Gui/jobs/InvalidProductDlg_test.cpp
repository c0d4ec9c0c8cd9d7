/*
 * Checks the prompt that meets a file the program does not take: its result for each way out, its
 * buttons, and the product it points to. The first test runs a table of ways to end the prompt.
 * The second needs a project, so TMailProject sets up the global names, the scheme folder and the
 * check hook and takes them down again, while RecordOpen catches the address that a click on the
 * link opens. The prompt is modal, so the texts are copied out by the TModalAnswers callback and
 * compared after it has returned.
 */
#include "jobs/InvalidProductDlg.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "dmProject.h"
#include "xShell.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A function with a static inside, so the list is built at first use. It lives as long as the
// process and has to be cleared by a test that compares it.
QStringList &Opened()
{
    static QStringList opened;
    return opened;
}

// A plain function, handed over by its address, so it can carry no captures and leaves its record
// in the shared list. The click on the link thus starts no browser.
bool RecordOpen(const QUrl &Url)
{
    Opened() << Url.toString();
    return true;
}

// A project whose scheme takes mail files only.
class TMailProject
{
public:
    // The scheme file, named like SchemeName, and all the globals are in place before the project
    // is created at the end.
    TMailProject()
    {
        XMLFolderOverride = FDir.path() + QStringLiteral("/XML");
        WriteTestFile(XMLFolderOverride + QStringLiteral("/Quillmont.xml"),
                      "<scheme><filter><item ext=\"eml;msg\" primary=\"true\"/></filter></scheme>");
        ProductName = QStringLiteral("Quillmont");
        SchemeName = QStringLiteral("Quillmont");
        SchemeCheckHook = [](TxmlNode *) {};
        FProject = TProjectData::Create<TProjectData>();
    }
    // Frees the project while the globals it was created under still stand, then clears them so
    // that the next test in this process does not inherit a folder that is about to be deleted.
    // The Halvenport folder lies outside FDir and has to be removed by hand.
    ~TMailProject()
    {
        FProject.reset();
        XMLFolderOverride.clear();
        SchemeName.clear();
        ProductName.clear();
        SchemeCheckHook = {};
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvenport"))
            .removeRecursively();
    }

private:
    // Declared before FProject and so destroyed after it: the scheme folder outlasts the project.
    QTemporaryDir FDir;
    std::unique_ptr<TProjectData> FProject;
};

} // namespace

TEST(InvalidProductDialog, SkipCancelAndClose)
{
    const struct
    {
        bool ShowSkip;
        const char *Button; // none: Esc, or the close box
        bool Escape;
        // 5 is the result of Skip, 2 that of every other way out, whether or not Skip is offered.
        int Result;
    } rows[] = {
        {true, "btnSkip", false, 5}, {true, "btnCancel", false, 2}, {true, nullptr, true, 2},
        {true, nullptr, false, 2},   {false, "btnCancel", false, 2}, {false, nullptr, true, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                         .arg(row.ShowSkip)
                         .arg(QLatin1String(row.Button ? row.Button : "-"))
                         .arg(row.Escape)
                         .toStdString());
        bool skipShown = false;
        QString cancelCaption;
        // Visibility must be read while the prompt is open, because a widget inside a closed
        // window counts as not visible.
        TModalAnswers answers([&](QWidget *w) {
            skipShown = w->findChild<QPushButton *>(QStringLiteral("btnSkip"))->isVisible();
            cancelCaption = w->findChild<QPushButton *>(QStringLiteral("btnCancel"))->text();
            if (row.Button)
                w->findChild<QPushButton *>(QLatin1String(row.Button))->click();
            else if (row.Escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        EXPECT_EQ(ShowInvalidProductDialog(QStringLiteral("/home/user/report.pdf"), QString(), row.ShowSkip),
                  row.Result);
        EXPECT_EQ(skipShown, row.ShowSkip);
        // Where there is nothing to skip there is nothing to cancel either, so the same button
        // reads Close.
        EXPECT_EQ(cancelCaption, row.ShowSkip ? QStringLiteral("&Cancel") : QStringLiteral("&Close"));
    }
}

TEST(InvalidProductDialog, PointsToTheProductForTheType)
{
    TMailProject project;
    SetOpenUrlHook(&RecordOpen);
    // The list is shared by the process; without this an earlier entry would break the comparison
    // with exactly one address.
    Opened().clear();
    // Kept from before the prompt, to show afterwards that it left the application's own look
    // alone.
    const QString styleSheet = qApp->styleSheet();
    const QString style = QApplication::style()->name();
    // Long enough to need shortening, and with an ampersand, which a label may take as the mark of
    // a shortcut key.
    const QString file = QStringLiteral("/home/user/Mail/Archive/2024/Quarterly reports & statements of the "
                                        "northern region/final version/report.pdf");
    QString fullName, shownName, product;
    bool productShown = false;
    {
        TModalAnswers answers([&](QWidget *w) {
            auto *name = w->findChild<QLabel *>(QStringLiteral("lblFile"));
            // The tooltip carries the whole path while the label's text is the shortened one.
            fullName = name->toolTip();
            shownName = name->text();
            auto *link = w->findChild<QLabel *>(QStringLiteral("lblProduct"));
            product = link->text();
            productShown = link->isVisible();
            Snapshot(w);
            // Clicked before btnSkip, which ends the prompt; the result 5 below shows that
            // following the link did not end it.
            QTest::mouseClick(link, Qt::LeftButton);
            w->findChild<QPushButton *>(QStringLiteral("btnSkip"))->click();
        });
        EXPECT_EQ(ShowInvalidProductDialog(file, QString(), true), 5);
    }
    EXPECT_EQ(fullName, file);
    // Too long for the line: shortened in the middle, the ampersand shown as
    // it is.
    EXPECT_TRUE(shownName.startsWith(QStringLiteral("/home/user/"))) << shownName.toStdString();
    EXPECT_TRUE(shownName.endsWith(QStringLiteral("/report.pdf"))) << shownName.toStdString();
    // U+2026 is the single ellipsis character, which stands where the middle of the path was cut.
    EXPECT_TRUE(shownName.contains(QChar(0x2026)));
    EXPECT_TRUE(productShown);
    EXPECT_EQ(product, QStringLiteral("Tarrowind PDF Converter"));
    EXPECT_EQ(Opened(), QStringList{QStringLiteral("https://www.tarrowind.example/TarrowindPDF")});
    // The prompt styled only itself.
    EXPECT_EQ(qApp->styleSheet(), styleSheet);
    EXPECT_EQ(QApplication::style()->name(), style);

    // A type no product takes: nothing to point to.
    TModalAnswers noProduct([&](QWidget *w) {
        // productShown is still true from the first prompt, so the check below fails unless this
        // callback runs and finds the label hidden.
        productShown = w->findChild<QLabel *>(QStringLiteral("lblProduct"))->isVisible();
        Snapshot(w, QStringLiteral("without-product"));
        w->close();
    });
    EXPECT_EQ(ShowInvalidProductDialog(QStringLiteral("/home/user/a & b.xyz1"), QString(), false), 2);
    EXPECT_FALSE(productShown);
}
