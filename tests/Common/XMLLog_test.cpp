/*
 * Checks how TXMLLog turns conversion events into XML nodes and when those nodes reach the disk.
 * Results, destinations and info nodes attach to the source added last, or to the combine group
 * while one is open. Some tests inspect the node tree in memory, others read the file back as
 * exact bytes or through a parser. The file is written by Save or when the log is destroyed, so a
 * test that reads it does one of these first.
 */
#include "XMLLog.h"

#include "TestSupport.h"
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

TEST(XMLLog, SourcesConvertedOneByOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xml"));
    {
        // The block ends the log's life before the file is read. Save is not called here, so the
        // expected text depends on the destructor writing it.
        TXMLLog log;
        log.Open(path);
        EXPECT_TRUE(log.IsOpen());
        log.AddSource(QStringLiteral("C:\\in\\a.MSG"));
        log.AddDestination(QStringLiteral("C:\\out\\a.pdf"));
        // A successful result drops its text: the expected element has result="success" and no
        // reason attribute.
        log.SetConvertResult(lcrOK, QStringLiteral("ignored"));
        // An empty type is filled from the extension in lower case, so b.eml gives "eml" just as
        // a.MSG gives "msg" above.
        log.AddSource(QStringLiteral("/in/b.eml"), QString());
        log.SetConvertResult(lcrSkip, QStringLiteral("Filtered out"));
        // The only dot is in the directory name, so the path offers no extension and the type is
        // passed explicitly.
        log.AddSource(QStringLiteral("/in.d/noext"), QStringLiteral("mail"), lcrCancel);
        log.SetConvertResult(lcrCancel, QString());
        // A child node changes how the element is written: it gets a separate closing tag instead
        // of ending in " />".
        log.AddInfo(QStringLiteral("attachment"))->SetValues(QStringLiteral("name"), QStringLiteral("x.doc"));
    }
    EXPECT_EQ(ReadTestFile(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<!-- created by Veltranix XML package -->\r\n"
              "  <files>\r\n"
              "    <file path=\"C:\\in\\a.MSG\" type=\"msg\" result=\"success\" destination=\"C:\\out\\a.pdf\" />\r\n"
              "    <file path=\"/in/b.eml\" type=\"eml\" result=\"skip\" reason=\"Filtered out\" />\r\n"
              "    <file path=\"/in.d/noext\" type=\"mail\" result=\"cancel\" >\r\n"
              "      <attachment name=\"x.doc\" />\r\n"
              "    </file>\r\n"
              "  </files>\r\n");
}

TEST(XMLLog, CombineGroups)
{
    TXMLLog log;
    log.Open(QString()); // kept in memory only
    log.Open(QStringLiteral("unused.xml"));
    log.AddSource(QStringLiteral("first.msg"));
    log.StartCombine();
    log.AddSource(QStringLiteral("a.msg"));
    TxmlNode *d1 = log.AddDestination(QStringLiteral("all.pdf"));
    log.AddSource(QStringLiteral("b.msg"));
    // Destinations in a group are matched without regard to case, so ALL.pdf returns the existing
    // node and the first spelling is kept.
    TxmlNode *d2 = log.AddDestination(QStringLiteral("ALL.pdf"));
    EXPECT_EQ(d1, d2);
    log.EndCombine();
    // Once the group is closed this destination gets no node, and the checks below show that it is
    // not carried over to after.msg either.
    EXPECT_EQ(log.AddDestination(QStringLiteral("late.pdf")), nullptr);
    log.AddSource(QStringLiteral("after.msg"));
    TxmlNode *top = log.Log();
    // Three nodes in order of events: files with first.msg, the combine group, then a second files
    // node, because after.msg does not rejoin the first one.
    ASSERT_EQ(top->Count(), 3);
    EXPECT_EQ(top->Nodes(0)->Name(), "files");
    TxmlNode *group = top->Nodes(1);
    EXPECT_EQ(group->Name(), "combine");
    EXPECT_EQ(group->Find("source")->Count(), 2);
    EXPECT_EQ(group->Find("destination")->Count(), 1);
    EXPECT_EQ(group->Find("destination")->Nodes(0)->Values("path"), "all.pdf");
    EXPECT_EQ(top->Nodes(2)->Name(), "files");
    EXPECT_EQ(top->Nodes(2)->Nodes(0)->Values("path"), "after.msg");
    EXPECT_FALSE(top->Nodes(2)->Nodes(0)->ValueExists("destination"));
    // Clears the target name before the destructor runs, which would otherwise write unused.xml
    // into the working directory.
    log.Open(QString()); // nothing written at the end
}

// With no Open call there are no file elements: each AddSource overwrites the attributes of the
// single files node, so two.eml replaces one.msg and memory use does not grow with the number of
// sources.
TEST(XMLLog, WithoutAFileOnlyTheLatestSourceStays)
{
    TXMLLog log;
    log.AddSource(QStringLiteral("one.msg"));
    log.AddSource(QStringLiteral("two.eml"));
    EXPECT_EQ(log.CurrentSource(), nullptr);
    log.SetConvertResult(lcrSkip, QStringLiteral("x"));
    // Without a current source, info nodes go directly under the root, and the root itself is
    // returned.
    EXPECT_EQ(log.AddInfo(QStringLiteral("i")), log.Log());
    EXPECT_EQ(log.AddDestination(QStringLiteral("out.pdf")), nullptr);
    TxmlNode *files = log.Log()->Find("files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->Count(), 0);
    EXPECT_EQ(files->Values("path"), "two.eml");
    EXPECT_EQ(files->Values("type"), "eml");
    EXPECT_FALSE(files->ValueExists("reason"));
}

TEST(XMLLog, MergeLogTakesTheOtherEntry)
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.xml"));
    {
        TXMLLog inner;
        inner.Open(other);
        inner.AddSource(QStringLiteral("inner.msg"), QStringLiteral("msg"), lcrSkip);
        inner.SetConvertResult(lcrSkip, QStringLiteral("why"));
        inner.AddInfo(QStringLiteral("detail"));
        inner.Save();
    }
    TXMLLog log;
    log.Open(dir.filePath(QStringLiteral("main.xml")));
    log.AddSource(QStringLiteral("outer.msg"));
    log.MergeLog(other);
    TxmlNode *entry = log.CurrentSource();
    // The entry keeps its own path, while the result, reason and child nodes come from the other
    // log.
    EXPECT_EQ(entry->Values("path"), "outer.msg");
    EXPECT_EQ(entry->Values("result"), "skip");
    EXPECT_EQ(entry->Values("reason"), "why");
    ASSERT_EQ(entry->Count(), 1);
    EXPECT_EQ(entry->Nodes(0)->Name(), "detail");
    // Merging a file that does not exist must neither throw nor disturb what was merged before.
    log.MergeLog(dir.filePath(QStringLiteral("missing.xml")));
    EXPECT_EQ(entry->Values("reason"), "why");
}

TEST(XMLLog, NonLatinNamesComeBackAndOtherParsersReadTheLog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xml"));
    const QString source = QString::fromUtf8("/in/café/Привет 世界 CAFÉ’S.eml");
    // XML parsers turn a literal line break inside an attribute into a space, so this text
    // survives only if the writer stores CR and LF as character references.
    const QString reason = QString::fromUtf8("Ошибка:\r\n  строка 2");
    {
        TXMLLog log;
        log.Open(path);
        log.AddSource(source);
        log.SetConvertResult(lcrSkip, reason);
    }
    auto back = LoadXMLFile(path);
    const TxmlNode *file = back->GetNode(QStringLiteral("files\\file"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Values("path"), source);
    EXPECT_EQ(file->Values("reason"), reason);

    QXmlStreamReader reader(ReadTestFile(path));
    QStringList seen;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"file")
            seen << reader.attributes().value(QStringLiteral("path")).toString()
                 << reader.attributes().value(QStringLiteral("reason")).toString();
    // A parse error also makes atEnd() true and ends the loop, so it has to be checked separately.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(seen, QStringList({source, reason}));
}

TEST(XMLLog, AWriteFailureReachesTheCaller)
{
    QTemporaryDir dir;
    TXMLLog log;
    // The directory "missing" is never created, so opening succeeds and the failure appears only
    // when Save tries to write.
    log.Open(dir.filePath(QStringLiteral("missing/log.xml")));
    log.AddSource(QStringLiteral("a.msg"));
    EXPECT_THROW(log.Save(), Exception);
    // Saved once, more records written by the next Save.
    const QString path = dir.filePath(QStringLiteral("log.xml"));
    log.Open(path);
    log.Save();
    log.AddSource(QStringLiteral("b.msg"));
    log.Save();
    EXPECT_TRUE(ReadTestFile(path).contains("b.msg"));
}
