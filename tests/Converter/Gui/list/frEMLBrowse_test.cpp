/*
 * Lists real mail files from a temporary folder in the mail frame and reads names, columns and
 * details back from its view. The fixture registers the mail store for the length of a test, and
 * MakeFrame builds a frame from a minimal layout. A test writes its files, opens the folder with
 * FolderChanged and then polls the view, since the details need not be there when that call
 * returns.
 */
#include "list/frEMLBrowse.h"

#include "list/EMLFileStore.h"
#include "FileNameBytes.h"
#include "GuiTestSupport.h"
#include "preview/MailTestMessages.h"
#include "PIDLAPI.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "xXML.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EMLBrowseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Dir.path() + u'/';
        // Must come before the registration: saved after it, the mail store itself would be put
        // back in TearDown and stay for later tests.
        Saved = FileStoreClass;
        RegisterEMLFileStore();
    }
    void TearDown() override { FileStoreClass = Saved; }

    std::unique_ptr<TEMLBrowseFrame> MakeFrame()
    {
        auto frame = std::make_unique<TEMLBrowseFrame>();
        TxmlParser parser;
        // The element has no attributes, so the columns checked below are the frame's defaults.
        parser.LoadFromBytes("<browse/>");
        const auto root = parser.TakeRoot();
        frame->Init(root->FindNode(QStringLiteral("browse")));
        frame->resize(1100, 300);
        frame->show();
        frame->ActiveChanged(true);
        return frame;
    }

    TGuiTestServices Services;
    TClockSpeed Speed{1000};
    QTemporaryDir Dir;
    QString Root;
    TDataStoreClass Saved;
};

} // namespace

TEST_F(EMLBrowseTest, MailColumnsInOrderWithPaperClipAndSenderIPOnDemand)
{
    WriteTestFile(Root + "parts.eml", HtmlMailWithParts());
    WriteTestFile(Root + "plain.eml", MimeMail("From: \"Berg, Anna\" <anna@example.org>\r\nTo: a@x.org, B <b@x.org>\r\n"
                                               "Subject: Plain one\r\nDate: Mon, 2 Feb 2026 08:00:00 +0000\r\n"
                                               "X-Originating-IP: [192.0.2.44]",
                                               "x\r\n"));
    WriteTestFile(Root + "readme.txt", "not mail\r\n");
    auto frame = MakeFrame();
    frame->FolderChanged(PathToPIDL(Dir.path()));
    TFileViewTree *view = frame->View();
    ASSERT_TRUE(WaitUntil([&] {
        for (int node = 0; node < view->NodeCount(); ++node)
            if (view->CellText(node, view->ColByName("Subject")) == "Plain one")
                return true;
        return false;
    }, 30000));

    QStringList shown;
    QHeaderView *header = view->header();
    // Here v is a position on screen and logicalIndex() turns it into a column, so the labels are
    // collected from left to right as the user sees them.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            shown << view->ColumnField(logical)->DisplayLabel();
    }
    EXPECT_EQ(shown, QStringList({"File name", "Date", "Sender", "To", "Subject", "File type", "Modify date",
                                  "File size", "CC", "BCC", "Attachments"}));

    const int ipColumn = view->ColByName("SenderIP");
    int plain = -1;
    for (int node = 0; node < view->NodeCount(); ++node)
        if (view->CellText(node, view->MainColumn()) == "plain.eml")
            plain = node;
    ASSERT_GE(plain, 0);
    EXPECT_EQ(view->CellText(plain, view->ColByName("Sender")), "Berg, Anna");
    // The mail does have an address in its header, but the cell stays empty as long as the column
    // is hidden.
    EXPECT_EQ(view->CellText(plain, ipColumn), "");
    Snapshot(frame.get(), "mail-list");

    // Switching the Sender IP column on lists the folder again with it.
    QAction *item = nullptr;
    // The menu's actions carry their column number as data, so the item is found without relying
    // on its caption.
    for (QAction *a : frame->HeadersMenu()->actions())
        if (a->data().toInt() == ipColumn)
            item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    // The row is looked up by name on each poll, because the new listing may give the file another
    // node than the one in "plain".
    ASSERT_TRUE(WaitUntil([&] {
        for (int node = 0; node < view->NodeCount(); ++node)
            if (view->CellText(node, view->MainColumn()) == "plain.eml")
                return view->CellText(node, ipColumn) == "192.0.2.44";
        return false;
    }, 30000));
}

// A Latin-1 file name and its U+FFFD look-alike are two rows, each with the
// details of its own file; the raw byte is spelt out in the name column and
// kept in the row's path.
TEST_F(EMLBrowseTest, NamesThatAreNoUtf8ListAsRowsOfTheirOwn)
{
    // E9 followed by a dot is not valid UTF-8, and decoding would turn it into U+FFFD. That
    // character's own UTF-8 form is EF BF BD, the bytes in the second name, so a plain decode
    // would make both names equal.
    const QByteArray raw("caf\xe9.eml");
    const QByteArray lookAlike("caf\xef\xbf\xbd.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(Dir.path(), raw), MimeMail("From: a@example.org\r\nSubject: Latin-1 named", "x\r\n")));
    ASSERT_TRUE(WriteRawFile(RawPath(Dir.path(), lookAlike), MimeMail("From: b@example.org\r\nSubject: Look-alike", "y\r\n")));
    auto frame = MakeFrame();
    frame->FolderChanged(PathToPIDL(Dir.path()));
    TFileViewTree *view = frame->View();
    const int subject = view->ColByName("Subject");
    QMap<QString, QString> rows; // shown name -> subject
    ASSERT_TRUE(WaitUntil([&] {
        rows.clear();
        for (int node = 0; node < view->NodeCount(); ++node)
            if (!view->CellText(node, subject).isEmpty())
                rows.insert(view->CellText(node, view->MainColumn()), view->CellText(node, subject));
        // The map is keyed by the shown name: two rows shown alike would leave one entry, and the
        // wait would fail.
        return rows.size() == 2;
    }, 30000));
    EXPECT_EQ(rows.value(QStringLiteral("caf\\xE9.eml")), QStringLiteral("Latin-1 named"));
    EXPECT_EQ(rows.value(QString::fromUtf8(lookAlike)), QStringLiteral("Look-alike"));

    QSet<QByteArray> paths;
    for (int node = 0; node < view->NodeCount(); ++node)
        if (view->NodeRecNo(node) > 0) {
            // Locate makes the row's record the current one, and the path field is then read from
            // that record.
            frame->Store()->Locate(view->NodeRecNo(node));
            paths << EncodeFileName(frame->Store()->fieldFilePath()->AsString());
        }
    EXPECT_EQ(paths, (QSet<QByteArray>{RawPath(Dir.path(), raw), RawPath(Dir.path(), lookAlike)}));
    // The frame goes first, so that it is not still using the folder when the files are removed.
    // The removal takes bytes, as a name decoded from UTF-8 no longer holds E9.
    frame.reset();
    RemoveRawTree(QFile::encodeName(Dir.path()));
}
