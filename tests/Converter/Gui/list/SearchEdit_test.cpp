/*
 * Sends key events to a search box and a file list in one window and checks which rows stay shown
 * and how many searches ran. The fixture fills a test store with four files, loads the list from
 * it and joins box, name field and list through a helper that counts its searches. A search runs
 * only after a delay, so a test types, waits for the helper and then reads the rows back from the
 * list's model.
 */
#include "list/SearchEdit.h"

#include "list/FileListTestSupport.h"
#include "list/FileView.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Counts the searches the timer runs.
class TCountingSearchHelper : public TSearchHelper
{
public:
    using TSearchHelper::TSearchHelper;
    void Search() override
    {
        // Counted and then passed on, so that the rows are really filtered and can be checked
        // along with the count.
        ++Searches;
        TSearchHelper::Search();
    }
    int Searches = 0;
};

class SearchEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Store = MakeStore<TTestFileStore>(QStringLiteral("search"));
        for (const char *name : {"invoice.eml", "letter.eml", "2024 notes.txt", "report.EML"})
            Add(QString::fromLatin1(name));
        auto *layout = new QVBoxLayout(&Window);
        Edit = new TSearchEdit(&Window);
        View = new TFileViewTree(&Window);
        layout->addWidget(Edit);
        layout->addWidget(View);
        View->SetFilterVisible(true);
        View->SetStore(Store.get());
        View->LoadData(0);
        // The name is the one field handed over, so the expected rows follow from the file names
        // alone.
        Helper = std::make_unique<TCountingSearchHelper>(Edit, std::vector<TMemField *>{Store->fieldName()}, View);
        Window.resize(500, 260);
        Window.show();
        View->setFocus();
    }

    void Add(const QString &Name)
    {
        TMemData *d = Store->Data();
        d->Append();
        Store->fieldFilePath()->SetAsString(QStringLiteral("/m/") + Name);
        Store->fieldName()->SetAsString(Name);
        Store->fieldIsFolder()->SetAsBoolean(false);
        Store->fieldVisible()->SetAsBoolean(true);
        Store->fieldOrderID()->SetAsInteger(d->RecordCount() + 1);
        Store->fieldFileType()->SetAsString(GetFileExtLower(Name));
        d->Post();
    }

    // The rows shown, the filter row as "<filter>".
    QStringList Shown() const
    {
        // Goes by the model's rows, not by nodes, so the names come in the order shown and without
        // the rows a search has hidden.
        QStringList names;
        for (int row = 0; row < View->Model()->rowCount(); ++row) {
            const int node = View->RowNode(row);
            names << (View->NodeRole(node) == firFilter ? QStringLiteral("<filter>")
                                                        : View->CellText(node, View->MainColumn()));
        }
        return names;
    }

    TGuiTestServices Services;
    TClockSpeed Speed{10}; // the 400 ms run in 40
    // Members are destroyed from last to first: the helper goes before the window, which deletes
    // the box and the list as its children, and the store goes after the list that reads it.
    std::unique_ptr<TTestFileStore> Store;
    QWidget Window;
    TSearchEdit *Edit = nullptr;
    TFileViewTree *View = nullptr;
    std::unique_ptr<TCountingSearchHelper> Helper;
};

} // namespace

TEST_F(SearchEditTest, OneSearchAfterABurstOfKeys)
{
    const QStringList all = Shown();
    ASSERT_EQ(all.size(), 5);
    // The first letter typed in the list moves into the search box.
    QTest::keyClicks(View, QStringLiteral("i"));
    // A window's focusWidget() is the child that would have the focus, so this holds even when the
    // desktop has not activated the window.
    EXPECT_EQ(Window.focusWidget(), Edit);
    QTest::keyClicks(Edit, QStringLiteral("nv"));
    EXPECT_EQ(Edit->text(), QStringLiteral("inv"));
    EXPECT_EQ(Helper->Searches, 0); // nothing before the delay
    EXPECT_EQ(Shown(), all);
    ASSERT_TRUE(WaitUntil([&] { return Helper->Searches > 0; }));
    QTest::qWait(60); // well past another delay
    EXPECT_EQ(Helper->Searches, 1);
    // The filter row is never hidden.
    EXPECT_EQ(Shown(), (QStringList{"invoice.eml", "<filter>"}));
    Snapshot(&Window, QStringLiteral("searched"));

    // Letter case is ignored.
    Edit->setText(QStringLiteral("EML"));
    // The count runs on from the first search, so 2 means that setting the text started exactly
    // one more.
    ASSERT_TRUE(WaitUntil([&] { return Helper->Searches == 2; }));
    EXPECT_EQ(Shown(), (QStringList{"invoice.eml", "letter.eml", "report.EML", "<filter>"}));

    // Escape empties the box and, after the delay, every row is back.
    QTest::keyClick(Edit, Qt::Key_Escape);
    EXPECT_TRUE(Edit->text().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Helper->Searches == 3; }));
    EXPECT_EQ(Shown(), all);
}

TEST_F(SearchEditTest, WhichKeysInTheListStartASearch)
{
    struct TCase
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Text; // what the search box then holds
    } cases[] = {
        {Qt::Key_2, Qt::NoModifier, "2"},
        {Qt::Key_R, Qt::NoModifier, "r"},
        {Qt::Key_At, Qt::ShiftModifier, "@"},
        {Qt::Key_Minus, Qt::NoModifier, ""},
        {Qt::Key_Plus, Qt::ShiftModifier, ""},
        {Qt::Key_R, Qt::ControlModifier, ""},
        {Qt::Key_Space, Qt::NoModifier, ""},
    };
    for (const TCase &c : cases) {
        Edit->clear();
        // Without this the box would keep the focus from a case such as "@", and the check for
        // Minus after it would fail.
        View->setFocus();
        QTest::keyClick(View, c.Key, c.Modifiers);
        EXPECT_EQ(Edit->text(), QString::fromLatin1(c.Text)) << int(c.Key);
        EXPECT_EQ(Window.focusWidget() == Edit, *c.Text != 0) << int(c.Key);
    }
    // Letters of any alphabet count.
    EXPECT_TRUE(TSearchHelper::IsSearchChar(QChar(0x0436)));
    EXPECT_FALSE(TSearchHelper::IsSearchChar(QChar(u'*')));
    // A digit typed in the list searches for it.
    Edit->clear();
    View->setFocus();
    QTest::keyClick(View, Qt::Key_2);
    // The keys of the loop may have led to searches too, so the wait is for the rows: one match
    // and the filter row.
    ASSERT_TRUE(WaitUntil([&] { return Shown().size() == 2; }));
    EXPECT_EQ(Shown(), (QStringList{"2024 notes.txt", "<filter>"}));
}
