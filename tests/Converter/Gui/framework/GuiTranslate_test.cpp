/*
 * Translates a tree of widgets into German and back to English, with catalogs compiled into a
 * temporary directory. The fixture points the shared TGetText instance at that directory; a test
 * then builds its widgets in English, chooses a language and calls TranslateComponent, which is
 * what changes the texts. The second test covers texts that must not be translated: those marked
 * as ignored and those the code set after an earlier translation.
 */
#include "framework/GuiTranslate.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "xGetText.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// German catalogs for the test, and English again afterwards.
class TranslateTest : public ::testing::Test
{
protected:
    // Only makes the catalog reachable. The language is switched in each test, after its widgets
    // have got their English texts.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The literal for "Schließen" is split before "en" because a hex escape takes in all hex
        // digits that follow: the "e" would otherwise be read as part of \x9f.
        ASSERT_TRUE(CompileCatalog(FDir.path(), QStringLiteral("de"), QStringLiteral("default"),
                                   "msgid \"Report\"\nmsgstr \"Bericht\"\n"
                                   "msgid \"Items:\"\nmsgstr \"Elemente:\"\n"
                                   "msgid \"Close\"\nmsgstr \"Schlie\xc3\x9f" "en\"\n"
                                   "msgid \"Options\"\nmsgstr \"Optionen\"\n"
                                   "msgid \"Search\"\nmsgstr \"Suchen\"\n"
                                   "msgid \"General\"\nmsgstr \"Allgemein\"\n"
                                   "msgid \"Help\"\nmsgstr \"Hilfe\"\n"
                                   "msgid \"Print the list\"\nmsgstr \"Liste drucken\"\n"));
        // Read before the directory is replaced, since TearDown has to give it back.
        FSavedBase = TGetText::Instance().BaseDirectory();
        TGetText::Instance().SetBaseDirectory(FDir.path());
    }
    void TearDown() override
    {
        // The instance outlives the test, while FDir is removed with the fixture; so the directory
        // is given back here, before the catalogs vanish, and English is chosen with the former
        // directory in place.
        TGetText::Instance().SetBaseDirectory(FSavedBase);
        TGetText::Instance().UseLanguage(QStringLiteral("en"));
    }

    QTemporaryDir FDir;
    QString FSavedBase;
};

} // namespace

TEST_F(TranslateTest, EveryKindOfTextBothWays)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Options"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Items:"), &window);
    auto *button = new QPushButton(QStringLiteral("Close"), &window);
    button->setToolTip(QStringLiteral("Print the list"));
    auto *box = new QGroupBox(QStringLiteral("General"), &window);
    auto *edit = new QLineEdit(&window);
    edit->setPlaceholderText(QStringLiteral("Search"));
    auto *tabs = new QTabWidget(&window);
    // The same word as the group box title: one catalog entry serves both places.
    tabs->addTab(new QWidget, QStringLiteral("General"));
    auto *bar = new QToolBar(&window);
    QAction *report = bar->addAction(QStringLiteral("Report"));
    // A menu is a popup and stays out of the layout below, but as a child of the window it still
    // has to be translated.
    auto *menu = new QMenu(QStringLiteral("Help"), &window);
    QAction *unknown = menu->addAction(QStringLiteral("Not in the catalog"));
    for (QWidget *w : std::initializer_list<QWidget *>{label, button, box, edit, tabs, bar})
        layout->addWidget(w);

    TGetText::Instance().UseLanguage(QStringLiteral("de"));
    // Choosing the language alone is not enough for widgets that already exist; this call walks
    // the window and sets their texts.
    TranslateComponent(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Optionen"));
    EXPECT_EQ(label->text(), QStringLiteral("Elemente:"));
    EXPECT_EQ(button->text(), QString::fromUtf8("Schließen"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Liste drucken"));
    EXPECT_EQ(box->title(), QStringLiteral("Allgemein"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Suchen"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(report->text(), QStringLiteral("Bericht"));
    // The tool button is what the user sees, so its text is checked as well as that of the action
    // behind it.
    EXPECT_EQ(qobject_cast<QToolButton *>(bar->widgetForAction(report))->text(), QStringLiteral("Bericht"));
    EXPECT_EQ(menu->title(), QStringLiteral("Hilfe"));
    EXPECT_EQ(unknown->text(), QStringLiteral("Not in the catalog"));
    Snapshot(&window);

    // Back to English from the originals, not from the German texts.
    TGetText::Instance().UseLanguage(QStringLiteral("en"));
    TranslateComponent(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(label->text(), QStringLiteral("Items:"));
    EXPECT_EQ(button->text(), QStringLiteral("Close"));
    EXPECT_EQ(menu->title(), QStringLiteral("Help"));
    EXPECT_EQ(report->text(), QStringLiteral("Report"));
}

TEST_F(TranslateTest, TextsOfDataAreLeftAlone)
{
    // "Subject" has no catalog entry, "Items:" has one, and "Report" has one but is shut out by
    // SetTranslationIgnored.
    QWidget window;
    auto *subject = new QLabel(QStringLiteral("Subject"), &window);
    auto *counter = new QLabel(QStringLiteral("Items:"), &window);
    auto *fixed = new QLabel(QStringLiteral("Report"), &window);
    SetTranslationIgnored(fixed);
    TGetText::Instance().UseLanguage(QStringLiteral("de"));
    TranslateComponent(&window);
    EXPECT_EQ(counter->text(), QStringLiteral("Elemente:"));
    EXPECT_EQ(fixed->text(), QStringLiteral("Report"));
    // Code sets a text of data afterwards (a subject that happens to be a
    // word of the catalog): it stays as the code set it.
    subject->setText(QStringLiteral("Report"));
    // The label now differs from the "Elemente:" that the translation put there, so going back to
    // English must not restore "Items:" and lose the count.
    counter->setText(QStringLiteral("Elemente: 12"));
    TGetText::Instance().UseLanguage(QStringLiteral("en"));
    TranslateComponent(&window);
    EXPECT_EQ(subject->text(), QStringLiteral("Report"));
    EXPECT_EQ(counter->text(), QStringLiteral("Elemente: 12"));
    // The harder direction: "Report" has a German entry, yet the subject must not become
    // "Bericht".
    TGetText::Instance().UseLanguage(QStringLiteral("de"));
    TranslateComponent(&window);
    EXPECT_EQ(subject->text(), QStringLiteral("Report"));
    // A null component is accepted and does nothing; the test only has to get past this call.
    TranslateComponent(nullptr);
}
