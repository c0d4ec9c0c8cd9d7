/*
 * Tests TXMLIni, a settings store that works as a cursor over an XML tree. OpenKey moves the
 * cursor to an element, and the Read and Write methods work on what that element holds. Flush or a
 * change of file name writes the tree out, while Reload drops unsaved changes. Several cursors can
 * share one tree, and they keep it alive after the store that read it has gone. Other tests deal
 * with the file itself: damaged input, failed writes, text of other alphabets and paths whose
 * bytes are no UTF-8.
 */
#include "XMLIni.h"
#include "xFileUtil.h"

#include "TestSupport.h"
#include "XMLImpl.h"
#include "FileNameBytes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

class XMLIniTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    QString Path(const char *name) const { return FDir.filePath(QLatin1StringView(name)); }
};

} // namespace

TEST_F(XMLIniTest, NewStoreWritesKeyAndValue)
{
    const QString path = Path("sub/dir/desktop.xml");
    TXMLIni ini(path);
    EXPECT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Window"), true));
    ini.WriteInteger(QStringLiteral("Width"), 640);
    EXPECT_TRUE(ini.Flush());
    // The tree's own top node, named Root in key paths, is not written: Desktop is the first
    // element in the file, already indented by two spaces. Lines end in CRLF.
    EXPECT_EQ(ReadTestFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "<!-- created by Veltranix XML package -->\r\n"
                                  "  <Desktop>\r\n"
                                  "    <Window Width=\"640\" />\r\n"
                                  "  </Desktop>\r\n");
}

TEST_F(XMLIniTest, KeyPaths)
{
    TXMLIni ini(Path("k.xml"));
    // When creation is off, a missing key answers false and leaves the cursor on nothing.
    EXPECT_FALSE(ini.OpenKey(QStringLiteral("A\\B"), false));
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("A"), true));
    // A leading backslash starts from the open key, here A, and a doubled one counts as one, so
    // this makes B and C below it.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("\\B\\\\C"), true));
    EXPECT_EQ(ini.GetKeyNode()->GetPath(), "Root\\A\\B\\C");
    EXPECT_EQ(ini.Root()->Count(), 1);
    // Without the leading backslash the search starts at the top again, whatever key is open, and
    // ignores letter case.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("a\\b"), false));
    EXPECT_EQ(ini.KeyNode()->Name(), "B");
    EXPECT_TRUE(ini.OpenKey(QString(), false));
    EXPECT_EQ(ini.KeyNode(), ini.Root());

    // FindKey stops at the deepest element found.
    EXPECT_FALSE(ini.FindKey(QStringLiteral("A\\B\\X\\Y")));
    EXPECT_EQ(ini.KeyNode()->Name(), "B");
    EXPECT_TRUE(ini.FindKey(QStringLiteral("A\\B\\C")));

    // Index: the first element of that name after a position.
    ini.OpenKey(QStringLiteral("L"), true);
    ini.WriteString(QStringLiteral("n"), QStringLiteral("1"));
    // Index 1 asks for the second L. There is one so far, so the create flag adds another beside
    // it instead of reopening the first.
    EXPECT_TRUE(ini.OpenKey(QStringLiteral("L"), true, 1));
    ini.WriteString(QStringLiteral("n"), QStringLiteral("2"));
    EXPECT_EQ(ini.Root()->List(QStringLiteral("L"))->Count(), 2);
    EXPECT_TRUE(ini.OpenKey(QStringLiteral("L"), false, 1));
    EXPECT_EQ(ini.ReadString(QStringLiteral("n"), QString()), "2");
    EXPECT_FALSE(ini.OpenKey(QStringLiteral("L"), false, 2));
}

TEST_F(XMLIniTest, KeysWithSelector)
{
    TXMLIni ini(Path("s.xml"));
    EXPECT_FALSE(ini.OpenKey(QStringLiteral("Jobs\\Job"), QStringLiteral("Name=&First"), false));
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Jobs\\Job"), QStringLiteral("Name=First"), true));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Name"), QString()), "First");
    ini.WriteInteger(QStringLiteral("Pages"), 3);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Jobs\\Job"), QStringLiteral("Name=Second"), true));
    // The ampersand in the value is passed over, so F&irst finds the Job named First; Pages tells
    // it apart from the second one.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("jobs\\job"), QStringLiteral("name=F&irst"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Pages"), 0), 3);
    EXPECT_EQ(ini.Root()->Find("Jobs")->Count(), 2);
    // Relative to the open key.
    ini.OpenKey(QStringLiteral("Jobs"), false);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("\\Job"), QStringLiteral("Name=Third"), true));
    EXPECT_EQ(ini.KeyNode()->GetPath(), "Root\\Jobs\\Job");
    EXPECT_EQ(ini.Root()->Find("Jobs")->Count(), 3);
    // A selector needs an element name to apply to, so an empty path is refused even with the
    // create flag on.
    EXPECT_FALSE(ini.OpenKey(QString(), QStringLiteral("Name=x"), true));
}

TEST_F(XMLIniTest, ValueEncodings)
{
    TXMLIni ini(Path("v.xml"));
    ini.OpenKey(QStringLiteral("K"), true);
    // An absent or empty value gives the default. Otherwise 1 and true in any letter case are true
    // and the other texts are false; in those rows the default is the opposite of the result, so
    // it cannot hide a wrong answer.
    struct BoolCase { const char *text; bool def; bool value; } bools[] = {
        {nullptr, true, true}, {"", true, true}, {"1", false, true}, {"TRUE", false, true},
        {"true", false, true}, {"False", true, false}, {"yes", true, false}, {"0", true, false},
    };
    for (const BoolCase &c : bools) {
        // The null row must stay first: it writes nothing, and b is absent just until a later row
        // has set it.
        if (c.text)
            ini.WriteString(QStringLiteral("b"), QString::fromLatin1(c.text));
        EXPECT_EQ(ini.ReadBool(QStringLiteral("b"), c.def), c.value) << (c.text ? c.text : "(absent)");
    }
    ini.WriteBool(QStringLiteral("b"), true);
    EXPECT_EQ(ini.KeyNode()->Values("b"), "True");
    ini.WriteBool(QStringLiteral("b"), false);
    EXPECT_EQ(ini.KeyNode()->Values("b"), "False");

    EXPECT_EQ(ini.ReadInteger(QStringLiteral("i"), 5), 5);
    // A dollar sign marks a hexadecimal number: ff is 15 * 16 + 15 = 255. Text that is no number
    // falls back to the default.
    ini.WriteString(QStringLiteral("i"), QStringLiteral("$ff"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("i"), 5), 255);
    ini.WriteString(QStringLiteral("i"), QStringLiteral("twelve"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("i"), 5), 5);
    ini.WriteString(QStringLiteral("s"), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("def")), "def");

    const TRect def = Rect(1, 2, 3, 4);
    ini.WriteRect(QStringLiteral("r"), Rect(10, 20, 810, -5));
    EXPECT_EQ(ini.KeyNode()->Values("r"), "[10,20,810,-5]");
    EXPECT_EQ(ini.ReadRect(QStringLiteral("r"), def), Rect(10, 20, 810, -5));
    // Coordinates are replaced one by one: x and the empty fourth place take 2 and 4 from the
    // default, 7 and 9 are kept.
    ini.WriteString(QStringLiteral("r"), QStringLiteral("[7,x,9,]"));
    EXPECT_EQ(ini.ReadRect(QStringLiteral("r"), def), Rect(7, 2, 9, 4));
    // One number short, the 9 in last place does not count as the third coordinate: 7 and 8 are
    // taken, and 3 and 4 come from the default.
    ini.WriteString(QStringLiteral("r"), QStringLiteral("[7,8,9]"));
    EXPECT_EQ(ini.ReadRect(QStringLiteral("r"), def), Rect(7, 8, 3, 4));
    EXPECT_EQ(ini.ReadRect(QStringLiteral("none"), def), def);

    ini.WritePoint(QStringLiteral("p"), TPoint{-3, 8});
    EXPECT_EQ(ini.KeyNode()->Values("p"), "[-3,8]");
    EXPECT_EQ(ini.ReadPoint(QStringLiteral("p"), TPoint{1, 1}), (TPoint{-3, 8}));
    ini.WriteString(QStringLiteral("p"), QStringLiteral("[x,5]"));
    EXPECT_EQ(ini.ReadPoint(QStringLiteral("p"), TPoint{1, 1}), (TPoint{1, 5}));

    // Comma and semicolon both part the names, so position 2 is mctJPEG. The name is stored, not
    // the number.
    ini.WriteOrdValues(QStringLiteral("o"), QStringLiteral("mctPDF,mctTIFF;mctJPEG"), 2);
    EXPECT_EQ(ini.KeyNode()->Values("o"), "mctJPEG");
    EXPECT_EQ(ini.ReadOrdValue(QStringLiteral("o"), QStringLiteral("mctPDF,mctTIFF;mctJPEG"), 0), 2);
    // The attributes written above are b, i, s, r, p and o; s counts although its text is empty,
    // and reading the missing none added nothing.
    EXPECT_EQ(ini.SectionCount(), 6);
}

TEST_F(XMLIniTest, ListsAndTheTopNode)
{
    TXMLIni ini(Path("l.xml"));
    ini.OpenKey(QStringLiteral("Recent"), true);
    // The last argument is the highest position written, not a count: 1 keeps one and two and
    // leaves out three.
    ini.WriteList(QStringLiteral("Files"), QStringLiteral("one\r\ntwo\r\nthree\r\n"), 1);
    EXPECT_EQ(ini.KeyNode()->Find("Files")->Count(), 2);
    EXPECT_EQ(ini.ReadList(QStringLiteral("Files")), "one\r\ntwo");
    // Writing again replaces the old items. LF goes in, but the lines are put together with CRLF
    // on reading, with none after the last.
    ini.WriteList(QStringLiteral("Files"), QStringLiteral("a\nb & <c>\nd"));
    EXPECT_EQ(ini.ReadList(QStringLiteral("Files")), "a\r\nb & <c>\r\nd");
    EXPECT_EQ(ini.ReadList(QStringLiteral("Missing")), "");
    ASSERT_TRUE(ini.Flush());
    TXMLIni back(Path("l.xml"));
    back.OpenKey(QStringLiteral("Recent"), false);
    EXPECT_EQ(back.ReadList(QStringLiteral("Files")), "a\r\nb & <c>\r\nd");

    // The top node takes lists but no values.
    ini.OpenKey(QString(), false);
    ini.WriteList(QStringLiteral("TopList"), QStringLiteral("x"));
    EXPECT_EQ(ini.ReadList(QStringLiteral("TopList")), "x");
    EXPECT_EQ(ini.ReadOrdValue(QStringLiteral("o"), QStringLiteral("a,b"), 1), 1);
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { ini.WriteString(QStringLiteral("x"), QStringLiteral("y")); },
             [&] { ini.ReadString(QStringLiteral("x"), QString()); },
             [&] { ini.WriteOrdValues(QStringLiteral("x"), QStringLiteral("a"), 0); },
             [&] { ini.SectionClear(); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const IniException &e) {
            EXPECT_EQ(e.Message(), "Open key before writing");
        }
    }
    // With no key open at all, not even the top node, lists are refused too; SectionCount still
    // answers 0.
    ini.SetKeyNode(nullptr);
    EXPECT_THROW(ini.ReadList(QStringLiteral("TopList")), IniException);
    EXPECT_EQ(ini.SectionCount(), 0);
    EXPECT_THROW(ini.AddItem(), Exception);
}

TEST_F(XMLIniTest, ReadOnlyStoreLeavesTheFile)
{
    const QString path = Path("ro.xml");
    ASSERT_FALSE(WriteTestFile(path, "<a x=\"1\"/>").isEmpty());
    TXMLIni ini(path);
    ini.SetReadOnly(true);
    ini.OpenKey(QStringLiteral("a"), false);
    ini.WriteString(QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_FALSE(ini.Flush());
    EXPECT_EQ(ReadTestFile(path), "<a x=\"1\"/>");
}

TEST_F(XMLIniTest, MoveKeyWithinOneParent)
{
    TXMLIni ini(Path("m.xml"));
    ini.OpenKey(QStringLiteral("Opt\\Old"), true);
    ini.WriteString(QStringLiteral("v"), QStringLiteral("1"));
    ini.OpenKey(QStringLiteral("Opt\\New"), true);
    ini.WriteString(QStringLiteral("stale"), QStringLiteral("x"));
    // The target takes over the content of the source and loses its own, so stale is gone. Old
    // stays beside it as an empty key, which keeps the count at 2, and the answer bears the name
    // Old.
    IXMLNodePtr moved = ini.MoveKey(QStringLiteral("Opt\\Old"), QStringLiteral("Opt\\New"));
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Opt\\New"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("v"), QString()), "1");
    EXPECT_EQ(ini.ReadString(QStringLiteral("stale"), QString()), "");
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Opt\\Old"), false));
    EXPECT_EQ(ini.SectionCount(), 0);
    EXPECT_EQ(moved->GetName(), "Old");
    EXPECT_EQ(ini.Root()->Find("Opt")->Count(), 2);
    // Moving a key onto itself (whatever the letter case) changes nothing.
    moved = ini.MoveKey(QStringLiteral("Opt\\New"), QStringLiteral("opt\\NEW"));
    EXPECT_EQ(moved->GetName(), "New");
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Opt\\New"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("v"), QString()), "1");
    EXPECT_EQ(ini.Root()->Find("Opt")->Count(), 2);
    // A key is never moved into its own subtree or onto the top.
    EXPECT_THROW(ini.MoveKey(QStringLiteral("Opt\\New"), QStringLiteral("Opt")), IniException);
    EXPECT_THROW(ini.MoveKey(QStringLiteral("Opt"), QString()), IniException);
}

TEST_F(XMLIniTest, SectionsAndBookmarks)
{
    TXMLIni ini(Path("b.xml"));
    ini.OpenKey(QStringLiteral("A\\B"), true);
    ini.WriteString(QStringLiteral("x"), QStringLiteral("1"));
    ini.OpenKey(QStringLiteral("\\C"), true);
    ini.OpenKey(QStringLiteral("A\\B"), false);
    const TXMLIniBookmark mark = ini.GetBookmark();
    static_assert(sizeof(TXMLIniBookmark) == sizeof(void *));
    ini.OpenKey(QStringLiteral("A"), false);
    ini.SetBookmark(mark);
    EXPECT_EQ(ini.ReadString(QStringLiteral("x"), QString()), "1");
    // Clearing keeps the emptied key open; deleting takes the element out of the tree and leaves
    // no key open.
    ini.SectionClear();
    EXPECT_EQ(ini.SectionCount(), 0);
    EXPECT_EQ(ini.KeyNode()->Count(), 0);
    ini.SectionDelete();
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    EXPECT_FALSE(ini.OpenKey(QStringLiteral("A\\B"), false));
    // The bookmark of a deleted key opens nothing.
    ini.SetBookmark(mark);
    EXPECT_EQ(ini.KeyNode(), nullptr);
    ini.SetBookmark(0);
    EXPECT_EQ(ini.KeyNode(), nullptr);
    EXPECT_TRUE(ini.Check());
}

TEST_F(XMLIniTest, DamagedFileIsKeptAside)
{
    const QString path = Path("desktop.xml");
    // The text breaks off inside an attribute value, so the parser meets the end of the file with
    // Desktop still open.
    const QByteArray cut = "<?xml version=\"1.0\"?>\r\n  <Desktop>\r\n    <Window Width=\"6";
    ASSERT_FALSE(WriteTestFile(path, cut).isEmpty());
    {
        TXMLIni ini(path);
        ini.OpenKey(QStringLiteral("Desktop"), true);
        ini.WriteString(QStringLiteral("a"), QStringLiteral("b"));
        ASSERT_TRUE(ini.Flush());
        EXPECT_EQ(ReadTestFile(path + ".bad"), cut);
        // The tag does not close itself, so Desktop still has content: what was read before the
        // cut is kept in the tree.
        EXPECT_TRUE(ReadTestFile(path).contains("<Desktop a=\"b\" >"));
        // Once replaced, later writes do not move the good file away.
        ASSERT_TRUE(ini.Flush());
        EXPECT_FALSE(QFile::exists(path + ".bad1"));
    }
    // A second damaged file does not overwrite the first kept one.
    QByteArray deep;
    // Counting from 0 up to and including MaxXMLDepth gives one element more than that number,
    // just past the limit.
    for (int i = 0; i <= MaxXMLDepth; ++i)
        deep += "<a>";
    ASSERT_FALSE(WriteTestFile(path, deep).isEmpty());
    TXMLIni ini(path);
    // Too deep a file gives an empty tree rather than a part of one, and since .bad is taken it is
    // kept as .bad1.
    EXPECT_EQ(ini.Root()->Count(), 0);
    ASSERT_TRUE(ini.Flush());
    EXPECT_EQ(ReadTestFile(path + ".bad"), cut);
    EXPECT_EQ(ReadTestFile(path + ".bad1"), deep);
    // A whole file is replaced in place.
    TXMLIni good(path);
    ASSERT_TRUE(good.Flush());
    EXPECT_FALSE(QFile::exists(path + ".bad2"));
}

TEST_F(XMLIniTest, FailedWriteAnswersFalse)
{
    // The folder's name is taken by a file: nothing can be written there.
    ASSERT_FALSE(WriteTestFile(Path("plain"), "x").isEmpty());
    TXMLIni ini(Path("plain/desktop.xml"));
    ini.OpenKey(QStringLiteral("A"), true);
    ini.WriteString(QStringLiteral("v"), QStringLiteral("1"));
    EXPECT_FALSE(ini.Flush());
    // The system's reason is kept, and told by the settings a user saves.
    EXPECT_EQ(ini.FlushError(), QStringLiteral("Not a directory"));
    try {
        // Flush just answers false; SaveSettingsStore turns that into an exception that names the
        // file and the reason, so a caller cannot miss it.
        SaveSettingsStore(ini);
        ADD_FAILURE() << "the settings were taken for saved";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot save the settings \"%1\": Not a directory").arg(Path("plain/desktop.xml")));
    }
    // A folder where the file should be is neither replaced nor moved.
    const QString folder = Path("taken");
    QDir().mkpath(folder);
    TXMLIni taken(folder);
    taken.OpenKey(QStringLiteral("A"), true);
    taken.WriteString(QStringLiteral("v"), QStringLiteral("1"));
    EXPECT_FALSE(taken.Flush());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"plain", "taken"}));
}

TEST_F(XMLIniTest, SettingsFileFormat)
{
    const QString path = Path("desktop.xml");
    // Works on a copy, because Flush further down writes to the path and must not touch the
    // fixture, which the last check compares with.
    QFile::copy(FixturePath("xml/desktop.xml"), path);
    TXMLIni ini(path);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("DefaultFolder"), QString()), "C:\\Mail\\In");
    EXPECT_EQ(ini.ReadList(QStringLiteral("Recent")), "C:\\Mail\\one.msg\r\nD:\\Tom & Jerry.eml");
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("\\Properties"), false));
    EXPECT_EQ(ini.ReadOrdValue(QStringLiteral("ConvertType"), QStringLiteral("mctPDF,mctTIFF"), -1), 0);
    // The options are bits by position: 6 is 2 + 4, which stands for moSubject and moDate.
    EXPECT_EQ(ini.KeyNode()->GetEnumValue(QStringLiteral("Options"), QStringLiteral("moFrom,moSubject,moDate"), 0),
              6u);
    EXPECT_EQ(ini.ReadRect(QStringLiteral("Rect"), TRect()), Rect(10, 20, 810, 620));
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Settings"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LastProcessedNumber"), 0), 12);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Visible"), true));
    const double saved = ini.KeyNode()->GetValueDate(QStringLiteral("Saved"));
    // Dates are days since 30 December 1899 with the time as a fraction: 13:45 is 825 of 1440
    // minutes, about 0.573. The tolerance of 1e-6 day is less than a tenth of a second.
    EXPECT_NEAR(saved, double(QDate(1899, 12, 30).daysTo(QDate(2026, 1, 15))) + (13 * 60 + 45) / 1440.0, 1e-6);
    // Reading and writing back changes nothing but the declaration, which
    // now names the encoding (the fixture is ASCII).
    ASSERT_TRUE(ini.Flush());
    EXPECT_EQ(ReadTestFile(path), ReadTestFile(FixturePath("xml/desktop.xml"))
                                      .replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F(XMLIniTest, StreamAndSecondCursor)
{
    QBuffer buffer;
    buffer.setData("<Opt a=\"1\"/>");
    buffer.open(QIODevice::ReadWrite);
    TXMLIni ini(&buffer);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Opt"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("a"), 0), 1);
    ini.WriteInteger(QStringLiteral("a"), 2);
    buffer.seek(0);
    ASSERT_TRUE(ini.Flush());
    EXPECT_TRUE(buffer.data().contains("<Opt a=\"2\" />"));

    // The cast picks the constructor that takes an IXMLIni, not the copy constructor. The new
    // cursor starts on the same key and then moves alone, while what it creates shows in the
    // shared tree.
    TXMLIni second(static_cast<const IXMLIni &>(ini));
    EXPECT_EQ(second.KeyNode(), ini.KeyNode());
    second.OpenKey(QStringLiteral("Other"), true);
    EXPECT_NE(second.KeyNode(), ini.KeyNode());
    EXPECT_NE(ini.Root()->Find("Other"), nullptr);

    TxmlNode tree(QStringLiteral("Root"));
    TXMLIni overNode(&tree);
    EXPECT_EQ(overNode.GetKeyNode(), nullptr);
    EXPECT_FALSE(overNode.Flush());
    overNode.OpenKey(QStringLiteral("X"), true);
    EXPECT_EQ(tree.Count(), 1);
}

TEST_F(XMLIniTest, CursorsAndFacesKeepTheTreeTheyWereMadeOver)
{
    const QString path = Path("c.xml");
    ASSERT_FALSE(WriteTestFile(path, "<A v=\"1\"/>").isEmpty());
    // Held by pointer so that the store can be destroyed in the middle of the test while the
    // cursor and faces taken from it go on.
    auto ini = std::make_unique<TXMLIni>(path);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("A"), false));
    TXMLIni second(static_cast<const IXMLIni &>(*ini));
    const IXMLNodePtr key = ini->GetKeyNode();
    const IAttributeListPtr attrs = key->GetAttr();
    const IXMLNodePtr root = ini->GetRoot();
    // The first store drops its tree and reads the file again, then goes.
    ASSERT_FALSE(WriteTestFile(path, "<A v=\"2\"/>").isEmpty());
    // Builds a new tree for ini alone; second, key, attrs and root go on holding the old one,
    // where v is still 1.
    ini->Reload();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("A"), false));
    EXPECT_EQ(ini->ReadString(QStringLiteral("v"), QString()), "2");
    ini.reset();
    // What was taken before goes on with the tree it was taken from.
    EXPECT_EQ(second.ReadString(QStringLiteral("v"), QString()), "1");
    EXPECT_EQ(key->GetValues(QStringLiteral("v")), "1");
    EXPECT_EQ(attrs->GetItem(0), "v=1");
    EXPECT_EQ(key->GetParent()->GetName(), "Root");
    ASSERT_TRUE(second.OpenKey(QStringLiteral("B"), true));
    second.WriteString(QStringLiteral("w"), QStringLiteral("x"));
    EXPECT_EQ(root->Count(), 2);
    INodeListPtr list = root->List(QStringLiteral("B"));
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetNode(0)->GetValues(QStringLiteral("w")), "x");
}

TEST_F(XMLIniTest, NonLatinValuesComeBackAndOtherParsersReadTheFile)
{
    const QString path = Path("desktop.xml");
    const QString folder = QString::fromUtf8("C:\\Почта\\CAFÉ’S 世界");
    // The line break is the hard part: an XML parser turns a raw one in an attribute into a space,
    // so it must be written as character references to come back. The trailing spaces must survive
    // as well.
    const QString note = QStringLiteral("line1\r\nline2  ");
    {
        TXMLIni ini(path);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop"), true));
        ini.WriteString(QStringLiteral("DefaultFolder"), folder);
        ini.WriteString(QStringLiteral("Note"), note);
        ini.WriteList(QStringLiteral("Recent"), folder + QStringLiteral("\r\nb.eml"));
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni back(path);
    ASSERT_TRUE(back.OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(back.ReadString(QStringLiteral("DefaultFolder"), QString()), folder);
    EXPECT_EQ(back.ReadString(QStringLiteral("Note"), QString()), note);
    EXPECT_EQ(back.ReadList(QStringLiteral("Recent")), folder + QStringLiteral("\r\nb.eml"));

    // Qt's own parser reads the file as an outside check, so a mistake shared by the store's
    // writer and reader would show.
    QXmlStreamReader reader(ReadTestFile(path));
    QStringList seen;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"Desktop")
            seen << reader.attributes().value(QStringLiteral("DefaultFolder")).toString()
                 << reader.attributes().value(QStringLiteral("Note")).toString();
        else if (reader.name() == u"Item")
            seen << reader.readElementText();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(seen, QStringList({folder, note, folder, QStringLiteral("b.eml")}));
}

TEST_F(XMLIniTest, FileNameChangeFlushesAndReads)
{
    const QString first = Path("one.xml");
    const QString second = Path("two.xml");
    ASSERT_FALSE(WriteTestFile(second, "<Two v=\"2\"/>").isEmpty());
    TXMLIni ini(first);
    ini.OpenKey(QStringLiteral("One"), true);
    ini.WriteString(QStringLiteral("v"), QStringLiteral("1"));
    // Saves the pending change under the old name first, then reads the new file and puts the
    // cursor on its top node.
    ini.SetFileName(second);
    EXPECT_TRUE(ReadTestFile(first).contains("<One v=\"1\" />"));
    EXPECT_EQ(ini.KeyNode(), ini.Root());
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Two"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("v"), QString()), "2");
    ini.WriteString(QStringLiteral("v"), QStringLiteral("3"));
    // Unlike the change of name, this does not write first: the unsaved 3 is lost and 2 is read
    // from the file.
    ini.Reload();
    ini.OpenKey(QStringLiteral("Two"), false);
    EXPECT_EQ(ini.ReadString(QStringLiteral("v"), QString()), "2");
}

// A store with a document element writes one top element (a well-formed
// document other parsers read), reads its own file back, and still reads a
// file of several top elements written before, keeping all its keys.
TEST_F(XMLIniTest, DocumentElementMakesOneRootAndOldFilesStillRead)
{
    const QString path = Path("desktop.xml");
    {
        // The old form: two top elements.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                  "<ListBrowse IncludeSubfolders=\"False\" />\r\n"
                  "<Desktop TreeWidth=\"300\"><View FolderTree=\"True\" /></Desktop>\r\n");
    }
    {
        TXMLIni ini(path);
        // The key paths below do not name Settings: the document element is a wrapper in the file
        // and no part of a path.
        ini.SetDocumentElement(QStringLiteral("Settings"));
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("ListBrowse"), false));
        EXPECT_FALSE(ini.ReadBool(QStringLiteral("IncludeSubfolders"), true));
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\View"), false));
        EXPECT_TRUE(ini.ReadBool(QStringLiteral("FolderTree"), false));
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop"), true));
        ini.WriteInteger(QStringLiteral("FontSize"), 11);
        ASSERT_TRUE(ini.Flush());
        // The open key survives the write.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("TreeWidth"), 0), 300);
        // A second write of a tree already given its document element must not wrap it again; the
        // counts below would show it.
        ASSERT_TRUE(ini.Flush());
    }
    QXmlStreamReader reader(ReadTestFile(path));
    int depth = 0, topElements = 0;
    QStringList keys;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // depth is taken before this element is entered: Settings is seen at 0, ListBrowse and
            // Desktop at 1, and View at 2 is not noted.
            if (depth == 0)
                ++topElements;
            else if (depth == 1)
                keys << reader.name().toString();
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(topElements, 1);
    EXPECT_EQ(keys, QStringList({QStringLiteral("ListBrowse"), QStringLiteral("Desktop")}));

    TXMLIni back(path);
    back.SetDocumentElement(QStringLiteral("Settings"));
    ASSERT_TRUE(back.OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("TreeWidth"), 0), 300);
    EXPECT_EQ(back.ReadInteger(QStringLiteral("FontSize"), 0), 11);
    ASSERT_TRUE(back.OpenKey(QStringLiteral("Desktop\\View"), false));
    EXPECT_TRUE(back.ReadBool(QStringLiteral("FolderTree"), false));
    ASSERT_TRUE(back.OpenKey(QStringLiteral("ListBrowse"), false));
    EXPECT_FALSE(back.ReadBool(QStringLiteral("IncludeSubfolders"), true));
}

// A path whose name is no UTF-8 is kept by its bytes over a restart (the
// file stays UTF-8 and shows the name as the list does); its look-alike,
// an edited value and an ordinary one read as they are written.
TEST_F(XMLIniTest, PathsKeepTheirBytesOverARestart)
{
    const QString path = Path("desktop.xml");
    // The byte E9 starts a three-byte sequence in UTF-8 and a slash cannot follow it, so this name
    // has no UTF-8 reading; DecodeFileName puts it in a form that EncodeFileName can turn back.
    const QString raw = QStringLiteral("/m/dossier-") + DecodeFileName("\xe9/");
    const QString lookAlike = QStringLiteral("/m/dossier-\uFFFD/");
    {
        TXMLIni ini(path);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Copy"), true));
        ini.WriteString(QStringLiteral("Destination"), raw);
        ini.WriteString(QStringLiteral("Other"), lookAlike);
        ini.WriteString(QStringLiteral("Was"), raw);
        // Replacing the value must also drop the bytes kept for the first one, or the old path
        // could come back on reading.
        ini.WriteString(QStringLiteral("Was"), QStringLiteral("/m/plain/"));
        ini.WriteString(QStringLiteral("Edited"), raw);
        ASSERT_TRUE(ini.Flush());
    }
    QByteArray text = ReadTestFile(path);
    // Decoding puts U+FFFD in place of invalid bytes, so encoding again gives the same bytes just
    // if the file was UTF-8 throughout.
    EXPECT_TRUE(QString::fromUtf8(text).toUtf8() == text) << "not UTF-8";
    EXPECT_TRUE(text.contains("Destination=\"/m/dossier-\\xE9/\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("Was.bytes")) << "a stale copy of replaced bytes";
    // The user edits one value by hand: it reads as typed.
    text.replace("Edited=\"/m/dossier-\\xE9/\"", "Edited=\"/m/elsewhere/\"");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    TXMLIni ini(path);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Copy"), false));
    EXPECT_EQ(EncodeFileName(ini.ReadString(QStringLiteral("Destination"), QString())), "/m/dossier-\xe9/");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QString()), lookAlike);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Was"), QString()), QStringLiteral("/m/plain/"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Edited"), QString()), QStringLiteral("/m/elsewhere/"));
}
