// The scheme's command keys over the mail options: the command-line aliases,
// sets of fields, nested attachment options and the HTML options' blocks.
#include "tasks/MailProp.h"
#include "XMLCmd.h"
#include "TestSupport.h"
#include "dmProject.h"
#include "xXML.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace MailOptions;

// The property attribute names what a key sets; a dotted one such as "ProblemAttach.cmdSave"
// reaches into a nested options object. Keys written here without a dash, such as "css", are still
// given as "-css" on the command line.
const QByteArray kScheme = R"xml(<scheme>
 <converters><convert value="PDF"/><convert value="HTML"/><convert value="TXT"/></converters>
 <filter><item ext="eml"/></filter>
 <cmd>
  <category name="Mail" index="600">
   <key name="-sender" property="cmdSender" desc="Sender"/>
   <key name="-headers" property="cmdHeaders" desc="Internet headers"/>
   <key name="-attachsave" property="cmdAttachSave" desc="Save attachments"/>
   <key name="-problemsave" property="ProblemAttach.cmdSave" desc="Save problem attachments"/>
   <key name="fields" property="Fields" desc="Fields"/>
   <key name="css" property="cmdExternalCSS" desc="Style sheet"/>
   <key name="template" property="FileNameTemplate" desc="Output names"/>
   <key name="counter" property="Counter" desc="First number"/>
  </category>
 </cmd>
</scheme>)xml";

class MailCommandKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is global: it is saved here for TearDown and replaced before Keys() runs, so
        // that the command keys create TMailProperties.
        FSavedProperties = PropertiesClass;
        PropertiesClass = [] { return std::make_unique<TMailProperties>(); };
        TxmlParser parser;
        parser.LoadFromBytes(kScheme);
        // FRoot owns the parsed tree and FScheme points into it, so FRoot has to live as long as
        // the fixture uses the scheme. The scheme may be the root itself or a node below it.
        FRoot = parser.TakeRoot();
        FScheme = FRoot->IsName(QStringLiteral("scheme")) ? FRoot.get() : FRoot->FindNode(QStringLiteral("scheme"));
        FSource = WriteTestFile(FDir.path() + QStringLiteral("/in/a.eml"), "Subject: a\r\n\r\nx\r\n");
    }
    void TearDown() override { PropertiesClass = FSavedProperties; }
    TPropertiesFactory FSavedProperties;
    // A new object for each call, with properties of its own: the round trip below reads its line
    // into one that has not seen the first one's settings.
    std::unique_ptr<TXMLCommandKeys> Keys() const
    {
        return std::make_unique<TXMLCommandKeys>(FScheme->FindNode(QStringLiteral("cmd")),
                                                 FScheme->FindNode(QStringLiteral("converters")),
                                                 FScheme->FindNode(QStringLiteral("filter")));
    }
    // The cast holds because SetUp installed the factory that makes this type.
    static TMailProperties *Mail(const TXMLCommandKeys &Keys) { return static_cast<TMailProperties *>(Keys.Properties()); }

    QTemporaryDir FDir;
    std::unique_ptr<TxmlNode> FRoot;
    TxmlNode *FScheme = nullptr;
    QString FSource;
};

TEST_F(MailCommandKeys, AliasesAndSetsReachTheMailOptions)
{
    auto keys = Keys();
    EXPECT_TRUE(Mail(*keys)->CreatedCmd());
    // ":off" clears a flag and a bare key sets it; the quotes keep the template's blank inside one
    // argument.
    keys->ProcessCommandLine(QStringLiteral("prog ") + FSource + QLatin1Char(' ') + FDir.path() +
                             QStringLiteral("/out/ -c HTML -sender:off -headers -attachsave -problemsave "
                                            "-css /css/mail.css -counter 5 -template \"[nn] [subject]\""));
    TMailProperties *p = Mail(*keys);
    EXPECT_EQ(p->ConvertType(), mctHTML);
    EXPECT_FALSE(p->Fields().testFlag(mitSender));
    EXPECT_TRUE(p->Fields().testFlag(mitRFCHeaders));
    EXPECT_TRUE(p->Attach().testFlag(aotSave));
    EXPECT_TRUE(p->ProblemAttach()->cmdSave());
    EXPECT_TRUE(p->UseExternalCSS());
    EXPECT_EQ(p->ExternalCSSFile(), QStringLiteral("/css/mail.css"));
    EXPECT_EQ(p->Counter(), 5);
    EXPECT_EQ(p->FileNameTemplate(), QStringLiteral("[nn] [subject]"));

    // The list replaces the fields set before instead of adding to them, and the unknown name
    // "nothing" is passed over.
    keys->ProcessCommandLine(QStringLiteral("prog ") + FSource + QStringLiteral(" -fields \"[mitSubject, mitDate, nothing]\""));
    EXPECT_EQ(Mail(*keys)->Fields(), mitSubject | mitDate);
}

TEST_F(MailCommandKeys, GeneratedLineReadsBackThroughTheShell)
{
    auto keys = Keys();
    TMailProperties *p = Mail(*keys);
    p->SetConvertType(mctTXT);
    p->SetFields(mitSubject | mitBody | mitCC);
    // Blanks, single quotes and a dollar sign are what a shell would split, strip or expand if the
    // generated line did not quote them.
    p->SetFileNameTemplate(QStringLiteral("[nn] 'quoted' $x"));
    p->SetCounter(9);
    const QString line = keys->GenerateCommandLine();
    QProcess sh;
    // The shell parses the line, and printf ends each resulting argument with a zero byte, so
    // arguments holding blanks come back whole.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + line});
    ASSERT_TRUE(sh.waitForFinished(10000));
    QStringList args = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
    // The output ends with a zero byte, which leaves one empty piece after the split.
    args.removeLast();
    // Prepended in reverse order: the list starts with the program name, then the source file,
    // then the options.
    args.prepend(FSource);
    args.prepend(QStringLiteral("prog"));
    auto again = Keys();
    again->ProcessArguments(args);
    TMailProperties *q = Mail(*again);
    EXPECT_EQ(q->ConvertType(), mctTXT) << line.toStdString();
    EXPECT_EQ(q->Fields(), p->Fields()) << line.toStdString();
    EXPECT_EQ(q->FileNameTemplate(), p->FileNameTemplate());
    EXPECT_EQ(q->Counter(), 9);
}

} // namespace
