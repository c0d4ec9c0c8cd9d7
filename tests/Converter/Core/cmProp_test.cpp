/*
 * Exercises the options object of a conversion job through small sample classes derived from it.
 * Options travel by name from one object to another, as texts into a store or an XML file and
 * back, and from command-line texts to typed values. The convert type goes its own way: it is not
 * in the saved list, yet Assign copies it and the failure dump writes it. Further tests follow the
 * text log and the XML log, where ownership decides when a file is written, and the wizard pages
 * that depend on the chosen format.
 */
#include "cmProp.h"
#include "TestSupport.h"
#include "XMLIni.h"
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A nested block of options. The "Secret" class info names the property that saving leaves out but
// Assign copies. The inherited constructor takes the owning options, and null is accepted as well.
class TSamplePDFBlock : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("Secret", "OwnerPassword")
    Q_PROPERTY(int Quality READ Quality WRITE SetQuality)
    Q_PROPERTY(QString OwnerPassword READ OwnerPassword WRITE SetOwnerPassword)
public:
    using TCustomFormatProperties::TCustomFormatProperties;
    int Quality() const { return FQuality; }
    void SetQuality(int v) { FQuality = v; }
    QString OwnerPassword() const { return FOwnerPassword; }
    void SetOwnerPassword(const QString &v) { FOwnerPassword = v; }
    // Hides a single page and shows the others. The owning options ask this too, so the page stays
    // hidden there even when the convert type is PDF.
    bool ShowWizardPage(const QString &Page, TCustomProperties *) override { return Page != u"PDFSecurity"; }

private:
    // The tests save 55 and 12, so finding this default after loading would mean that the block
    // was not read.
    int FQuality = 80;
    QString FOwnerPassword;
};

// The convert type is chosen by text from the enumeration member names, so the lower-case prefix
// "mct" followed by a capital letter is part of what makes the matching work.
class TSampleMailProps : public TCustomProperties
{
    Q_OBJECT
public:
    // The extension table in SetConvertType is indexed by these values. A new member needs its
    // extension at the same position there.
    enum TMailConvertType { mctPDF, mctHTML, mctXHTML, mctEML };
    Q_ENUM(TMailConvertType)
    enum TAttachOption { aotConvert = 1, aotSkip = 2, aotManual = 4 };
    Q_DECLARE_FLAGS(TAttachOptions, TAttachOption)
    Q_FLAG(TAttachOptions)

private:
    // ConvertType, CmdAttach and IsHTML are expected to be missing from the saved list; the other
    // properties declared here are saved, with PDF as a nested key at the end.
    Q_PROPERTY(TMailConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TAttachOptions Attach READ Attach WRITE SetAttach)
    Q_PROPERTY(QByteArray Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(QChar Separator READ Separator WRITE SetSeparator)
    Q_PROPERTY(double Zoom READ Zoom WRITE SetZoom)
    Q_PROPERTY(TSamplePDFBlock *PDF READ PDF)
    Q_PROPERTY(QString CmdAttach READ CmdAttach WRITE SetCmdAttach)
    Q_PROPERTY(bool IsHTML READ IsHTML)

public:
    TMailConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TMailConvertType v)
    {
        FConvertType = v;
        // Indexed by the enumeration value, so mctXHTML, which is 2, gives "xhtml". The value must
        // be a declared member, as nothing here checks the range.
        static const char *exts[] = {"pdf", "html", "xhtml", "eml"};
        DefaultExt = QLatin1String(exts[v]);
    }
    TAttachOptions Attach() const { return FAttach; }
    void SetAttach(TAttachOptions v) { FAttach = v; }
    QByteArray Charset() const { return FCharset; }
    void SetCharset(const QByteArray &v) { FCharset = v; }
    QChar Separator() const { return FSeparator; }
    void SetSeparator(QChar v) { FSeparator = v; }
    double Zoom() const { return FZoom; }
    void SetZoom(double v) { FZoom = v; }
    // The block belongs to these options; callers must not delete it or keep it longer than them.
    TSamplePDFBlock *PDF() const { return FPDF.get(); }
    QString CmdAttach() const { return QString(); }
    // Drops the text. Having a writer sets this property apart from IsHTML, so it is left out of
    // the saved list for its name and not for being read-only.
    void SetCmdAttach(const QString &) {}
    bool IsHTML() const { return FConvertType == mctHTML; }

private:
    TMailConvertType FConvertType = mctPDF;
    // The set and the character set below start out filled, so an empty value has to be saved with
    // a marker of its own; otherwise loading would leave the default in place.
    TAttachOptions FAttach = aotConvert;
    QByteArray FCharset = "utf-8";
    QChar FSeparator = u';';
    double FZoom = 1;
    // Created together with the options and given them as owner. As a member it is destroyed
    // before the base part of the options, so its owner is still there while it goes.
    std::unique_ptr<TSamplePDFBlock> FPDF = std::make_unique<TSamplePDFBlock>(this);
};

// Needed so that aotSkip | aotManual gives a TAttachOptions and not an int.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSampleMailProps::TAttachOptions)

// Another class that shares only some names with the mail options.
class TSampleReportProps : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(double Zoom READ Zoom WRITE SetZoom)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
public:
    double Zoom() const { return FZoom; }
    void SetZoom(double v) { FZoom = v; }
    int Columns() const { return FColumns; }
    void SetColumns(int v) { FColumns = v; }

private:
    // Both defaults differ from the mail values, so after Assign a changed Zoom and an unchanged
    // Columns show which names were shared.
    double FZoom = 3;
    int FColumns = 4;
};

// Clears two global folder names at the start and end of its scope. Because the destructor does it
// too, a test that returns early on a failed ASSERT leaves nothing behind for the next one.
struct GlobalsReset
{
    GlobalsReset()
    {
        DefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    ~GlobalsReset()
    {
        DefaultFolder.clear();
        LastDestinationFolder.clear();
    }
};

} // namespace

TEST(TCustomProperties, ConvertTypeFromText)
{
    TSampleMailProps p;
    // Case and underscores do not count, and a name must match the whole part after the lower-case
    // prefix. "HTML" therefore finds mctHTML and not mctXHTML, where a capital X stands in front
    // of it.
    struct Case
    {
        const char *text;
        TSampleMailProps::TMailConvertType type;
        const char *cmd;
    } cases[] = {{"x_html", TSampleMailProps::mctXHTML, "XHTML"},
                 {"HTML", TSampleMailProps::mctHTML, "HTML"},
                 {"pdf", TSampleMailProps::mctPDF, "PDF"},
                 {"E_M_L", TSampleMailProps::mctEML, "EML"}};
    for (const Case &c : cases) {
        p.SetConvertTypeStr(QString::fromLatin1(c.text));
        EXPECT_EQ(p.ConvertType(), c.type) << c.text;
        // The command form is the member name without its prefix, in capitals: mctEML gives "EML".
        EXPECT_EQ(p.ReadConvertTypeCmd(), QByteArray(c.cmd));
    }
    // Caught by hand because the message is checked as well, which has to repeat the text that was
    // not understood.
    try {
        p.SetConvertTypeStr(QStringLiteral("xyz"));
        FAIL() << "no exception";
    } catch (const EConvertMethod &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid convert method: xyz"));
    }
    // "ct" would match inside the prefix only: no member ends with it after
    // a lower-case letter.
    EXPECT_THROW(p.SetConvertTypeStr(QStringLiteral("mctpdf")), EConvertMethod);
    p.SetConvertTypeStr(QString()); // nothing
    // Still the type of the last table row: neither the refused texts nor the empty one changed
    // it.
    EXPECT_EQ(p.ConvertType(), TSampleMailProps::mctEML);

    // The text may be rewritten; an interceptor takes its text over entirely.
    p.OnGetConvertType = [](QObject *, QString &v) { if (v == u"web") v = QStringLiteral("HTML"); };
    // The handler turns "web" into "HTML" before the text is matched; unchanged, it would be
    // refused.
    p.SetConvertTypeStr(QStringLiteral("web"));
    EXPECT_EQ(p.ConvertType(), TSampleMailProps::mctHTML);
    int calls = 0;
    // Registered in lower case and found for "PDFA". The interceptor handles the text alone, so
    // the type stays HTML instead of changing or throwing.
    p.RegisterConvertTypeInterceptor(QStringLiteral("pdfa"), [&calls](void *, const QString &) { ++calls; }, nullptr);
    p.SetConvertTypeStr(QStringLiteral("PDFA"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.ConvertType(), TSampleMailProps::mctHTML);

    // The destination of a single source follows the new extension.
    GlobalsReset g;
    // With exactly one source the destination names one file, so a new type also replaces its
    // extension: out.html becomes out.pdf.
    p.List()->Add(QStringLiteral("/in/a.eml"));
    p.SetDestination(QStringLiteral("/nowhere/out.html"));
    p.SetConvertTypeStr(QStringLiteral("pdf"));
    EXPECT_EQ(p.Destination(), QStringLiteral("/nowhere/out.pdf"));

    // The base class has no convert type, so the command form is empty and a text that a derived
    // class would refuse is simply passed over.
    TCustomProperties base;
    EXPECT_EQ(base.ReadConvertTypeCmd(), QByteArray());
    base.SetConvertTypeStr(QStringLiteral("xyz")); // no ConvertType: nothing
}

TEST(TCustomProperties, SavedListAndRoundTripOfEveryKind)
{
    TSampleMailProps p;
    // Checks the kinds of names that are left out: the convert type and its command form, wizard
    // and command names, and values without a writer such as IsHTML.
    const QList<QByteArray> names = p.PropList()->Names;
    EXPECT_FALSE(names.contains("ConvertType"));
    EXPECT_FALSE(names.contains("ConvertTypeCmd"));
    EXPECT_FALSE(names.contains("wizardShowThreads"));
    EXPECT_FALSE(names.contains("CmdAttach"));
    EXPECT_FALSE(names.contains("IsHTML"));
    EXPECT_FALSE(names.contains("FileCount"));
    EXPECT_FALSE(names.contains("Format"));
    EXPECT_TRUE(names.contains("ProcessedFiles"));
    EXPECT_EQ(names.first(), QByteArray("Destination")); // inherited first
    EXPECT_EQ(names.last(), QByteArray("PDF"));

    QTemporaryDir dir;
    p.SetDestination(dir.path() + QStringLiteral("/out"));
    p.SetNoGUI(true);
    p.SetLimitCount(7);
    p.SetKeepFolderStructure(false);
    p.SetCheckFileMode(cfmRename);
    p.ProcessedFiles()->SetSuccessFolder(QStringLiteral("/ok"));
    p.ProcessedFiles()->SetDeleteOriginals(true);
    p.IndexFile()->SetFileName(QStringLiteral("index.html"));
    // Giving the pack file a name is enough to turn packing on, which is checked after loading
    // with PackAfterConvert.
    p.SetPackFileName(QStringLiteral("all.zip"));
    p.SetLogTemplate(QStringLiteral("[destination]"));
    p.SetAttach(TSampleMailProps::TAttachOptions());
    p.SetCharset(QByteArray());
    p.SetSeparator(u'\t');
    p.SetZoom(1.25);
    p.PDF()->SetQuality(55);
    p.PDF()->SetOwnerPassword(QStringLiteral("s3cret"));
    // Set to something other than the default mctPDF, so the loaded object shows whether the type
    // was carried along.
    p.SetConvertTypeStr(QStringLiteral("html"));

    TMemPropertyStore store;
    p.SaveToIni(store);
    // The empty set and the empty byte array each have their own marker, and a tab is saved as its
    // character code 9.
    EXPECT_EQ(store.ReadValue(QStringLiteral("Attach")), QStringLiteral("<empty>"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Charset")), QStringLiteral("<#0>"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("CheckFileMode")), QStringLiteral("cfmRename"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Separator")), QStringLiteral("9"));
    EXPECT_FALSE(store.HasValue(QStringLiteral("ConvertType")));
    EXPECT_FALSE(store.HasValue(QStringLiteral("wizardShowThreads")));
    // Nested blocks lie under keys of their own. Each one entered has to be left again, or the
    // next lookup would start inside it.
    ASSERT_TRUE(store.EnterKey(QStringLiteral("PDF"), false));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Quality")), QStringLiteral("55"));
    EXPECT_FALSE(store.HasValue(QStringLiteral("OwnerPassword")));
    store.LeaveKey();
    ASSERT_TRUE(store.EnterKey(QStringLiteral("ProcessedFiles"), false));
    EXPECT_EQ(store.ReadValue(QStringLiteral("DeleteOriginals")), QStringLiteral("True"));
    store.LeaveKey();

    TSampleMailProps back;
    back.LoadFromIni(store);
    EXPECT_EQ(back.Destination(), p.Destination());
    EXPECT_TRUE(back.NoGUI());
    EXPECT_EQ(back.LimitCount(), 7);
    EXPECT_FALSE(back.KeepFolderStructure());
    EXPECT_EQ(back.CheckFileMode(), cfmRename);
    EXPECT_EQ(back.ProcessedFiles()->SuccessFolder(), QStringLiteral("/ok"));
    EXPECT_TRUE(back.ProcessedFiles()->DeleteOriginals());
    EXPECT_EQ(back.IndexFile()->FileName(), QStringLiteral("index.html"));
    EXPECT_TRUE(back.PackAfterConvert());
    EXPECT_EQ(back.LogTemplate(), QStringLiteral("[destination]"));
    EXPECT_EQ(back.Attach(), TSampleMailProps::TAttachOptions());
    EXPECT_TRUE(back.Charset().isEmpty());
    EXPECT_EQ(back.Separator(), QChar(u'\t'));
    EXPECT_DOUBLE_EQ(back.Zoom(), 1.25);
    EXPECT_EQ(back.PDF()->Quality(), 55);
    EXPECT_TRUE(back.PDF()->OwnerPassword().isEmpty());
    EXPECT_EQ(back.ConvertType(), TSampleMailProps::mctPDF); // not carried
    // The flag must be down again after loading, so that later changes are not taken for part of
    // it.
    EXPECT_FALSE(back.Loading());
}

TEST(TCustomProperties, AssignCopiesCommonNamesListAndConvertType)
{
    TSampleMailProps mail;
    mail.SetZoom(2.5);
    mail.SetLimitCount(3);
    mail.PDF()->SetOwnerPassword(QStringLiteral("pw"));
    mail.List()->Add(QStringLiteral("/in/a.eml"));
    mail.SetConvertTypeStr(QStringLiteral("xhtml"));

    TSampleReportProps report;
    // The classes differ, so only common names are copied: Zoom goes from 3 to 2.5 and Columns
    // stays 4. The options of the base class and the file list go along as well.
    report.Assign(mail);
    EXPECT_DOUBLE_EQ(report.Zoom(), 2.5);
    EXPECT_EQ(report.Columns(), 4);
    EXPECT_EQ(report.LimitCount(), 3);
    EXPECT_EQ(report.List()->GetStringList(true), QStringList{"/in/a.eml"});

    TSampleMailProps other;
    other.Assign(mail);
    // Assign hands the convert type over separately from the saved names, so a copy made between
    // objects has it and a saved file does not.
    EXPECT_EQ(other.ConvertType(), TSampleMailProps::mctXHTML);
    EXPECT_EQ(other.PDF()->OwnerPassword(), QStringLiteral("pw")); // copies keep secrets

    // A block without an owner can still take over the values of another one.
    TSamplePDFBlock block(nullptr);
    block.Assign(*mail.PDF());
    EXPECT_EQ(block.OwnerPassword(), QStringLiteral("pw"));
}

TEST(TCustomProperties, CmdSetDestination)
{
    GlobalsReset g;
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    // The folder has to exist, since one row names it without its closing slash and still expects
    // it to be treated as a folder.
    QDir().mkpath(out);
    // A relative name lands beside the source. With base "/in" the source's subfolder is kept, so
    // "/in/sub/a.eml" goes to "sub/a.pdf" below the destination. A mask such as "*.pdf" leaves the
    // folder alone and hands "pdf" back as the type. An absolute file name is taken as written,
    // ".." included.
    struct Case
    {
        QString source;
        QString value;
        QString dest;
        QString convertType;
        QString base;
    } cases[] = {
        {"/in/a.eml", "out.pdf", "/in/out.pdf", "", ""},
        {"/in/sub/a.eml", out, out + "sub/a.pdf", "", "/in"},
        {"/in/a.eml", out.chopped(1), out + "a.pdf", "", "/in/"},
        {"/in/a.eml", out + "*.pdf", out, "pdf", ""},
        {"/in/a.eml", "/x/../y/z.pdf", "/x/../y/z.pdf", "", ""},
    };
    for (const Case &c : cases) {
        TSampleMailProps p;
        // Set by hand because no convert type was chosen; it supplies the extension when the
        // destination is a folder.
        p.DefaultExt = QStringLiteral("pdf");
        p.List()->Add(c.source);
        p.List()->SetBasePath(c.base);
        QString ct;
        p.CmdSetDestination(c.value, ct);
        EXPECT_EQ(p.Destination().toStdString(), c.dest.toStdString()) << c.value.toStdString();
        EXPECT_EQ(ct, c.convertType);
    }
    // A relative destination with no source folder goes under the default
    // folder with its ".." steps resolved.
    TSampleMailProps p;
    // This object has no source file, so the global default folder is the only base: "a/../b.pdf"
    // becomes "b.pdf" directly below it.
    DefaultFolder = dir.path();
    QString ct;
    p.CmdSetDestination(QStringLiteral("a/../b.pdf"), ct);
    EXPECT_EQ(p.Destination().toStdString(), (dir.path() + QStringLiteral("/b.pdf")).toStdString());
    // The folder of the last destination is remembered globally with a closing slash, which is the
    // reason for the reset object at the top.
    EXPECT_EQ(LastDestinationFolder, dir.path() + u'/');

    TSampleMailProps keep;
    // With the structure switched off the source's "sub/" is dropped and the file lands directly
    // in the destination folder.
    keep.SetKeepFolderStructure(false);
    keep.DefaultExt = QStringLiteral("pdf");
    keep.List()->Add(QStringLiteral("sub/a.eml"));
    keep.CmdSetDestination(out, ct);
    EXPECT_EQ(keep.Destination().toStdString(), (out + QStringLiteral("a.pdf")).toStdString());
}

TEST(TCustomProperties, SuccessLinesOncePerDestinationAndLogFileName)
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("job.log"));
    TCustomProperties p;
    // The number after the colon is a minimum width filled with zeros, so a count of 7 is written
    // as "007".
    p.SetLogTemplate(QStringLiteral("[destination] [count:3]"));
    p.SetLogFileName(logFile);
    TxLogFile *log = p.Log();
    ASSERT_TRUE(log);
    int seen = 0;
    p.OnLog = [&seen](TCustomProperties *, TLogInfo, const QString &, const QString &) { ++seen; };
    // The template is filled in from the values that the macros hold when AddLog runs, so they
    // have to be set before it.
    p.LogMacro().Add(QStringLiteral("destination"), QStringLiteral("/out/a.pdf"));
    p.LogMacro().Add(QStringLiteral("count"), 7);
    p.AddLog(liSuccess, QStringLiteral("a.eml"), QString());
    // The destination is the same as for the first success, so the log file gets no second line
    // and its own count stays 1. The counters of the options and the handler still see each call,
    // which gives 2 successes and 3 events.
    p.AddLog(liSuccess, QStringLiteral("b.eml"), QString());
    p.AddLog(liMessage, QStringLiteral("b.eml"), QStringLiteral("note"));
    p.SetLogFileName(logFile); // same name: same log, same counters
    EXPECT_EQ(p.Log(), log);
    EXPECT_EQ(log->Successes(), 1);
    EXPECT_EQ(p.LogInfo[liSuccess], 2);
    EXPECT_EQ(p.LogInfo[liMessage], 1);
    EXPECT_EQ(seen, 3);
    // Read while the log is still open, so its lines must already have reached the disk.
    const QString text = QString::fromUtf8(ReadTestFile(logFile));
    EXPECT_EQ(text.count(QStringLiteral("/out/a.pdf 007")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("note")));

    EXPECT_EQ(p.LogMode(), TCustomProperties::lmOverwrite);
    // An empty name closes the log. The key for its mode is then hidden, while the one for the
    // template stays visible.
    p.SetLogFileName(QString());
    EXPECT_EQ(p.Log(), nullptr);
    EXPECT_FALSE(p.IsOwnCmdKeyVisible(QStringLiteral("LOGMODE")));
    EXPECT_TRUE(p.IsOwnCmdKeyVisible(QStringLiteral("LogTemplate")));
}

TEST(TCustomProperties, LogHandlerMayWriteToTheLogAgain)
{
    TCustomProperties p;
    QStringList seen;
    // The handler calls AddLog from inside AddLog. Answering errors with a plain message, which it
    // does not answer again, is what ends the recursion.
    p.OnLog = [&seen](TCustomProperties *Sender, TLogInfo Info, const QString &, const QString &Msg) {
        seen << Msg;
        if (Info == liError)
            Sender->AddLog(liMessage, QString(), QStringLiteral("after ") + Msg);
    };
    p.AddLog(liError, QStringLiteral("a.eml"), QStringLiteral("broken"));
    // The inner message arrives after the outer one, and it is counted like any other.
    EXPECT_EQ(seen, (QStringList{"broken", "after broken"}));
    EXPECT_EQ(p.LogInfo[liMessage], 1);
}

TEST(TCustomProperties, MadeForACommandLineOrAPrint)
{
    // The two makers set separate marks: options made for a command line are no preview, and those
    // made for a print are not marked as coming from a command line.
    const auto cmd = TCustomProperties::CreateCmd<TSampleMailProps>();
    EXPECT_TRUE(cmd->CreatedCmd());
    EXPECT_FALSE(cmd->Preview());
    const auto print = TCustomProperties::CreatePrint<TSampleMailProps>();
    EXPECT_TRUE(print->Preview());
    EXPECT_FALSE(print->CreatedCmd());
    EXPECT_TRUE(print->PropertyOptions().testFlag(potFiles)); // the defaults stay
}

TEST(TCustomProperties, XMLLogFileNameOpensTheRunLog)
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.xml"));
    {
        // Set the way loading and command-line keys set it: by name.
        TCustomProperties p;
        // The log object exists from the start but is closed; giving it a file name is what opens
        // it.
        ASSERT_TRUE(p.XMLLog());
        EXPECT_TRUE(p.XMLLogFileName().isEmpty());
        EXPECT_FALSE(p.XMLLog()->IsOpen());
        ASSERT_TRUE(p.setProperty("XMLLogFileName", own));
        EXPECT_EQ(p.XMLLogFileName(), own);
        EXPECT_TRUE(p.XMLLog()->IsOpen());
        // The source comes first, and the result and the destination that follow describe it.
        p.XMLLog()->AddSource(QStringLiteral("/in/a.EML"));
        p.XMLLog()->SetConvertResult(lcrOK);
        p.XMLLog()->AddDestination(QStringLiteral("/out/a.pdf"));
        EXPECT_FALSE(QFile::exists(own)); // nothing reaches the disk before the end
    }
    // The options are gone by now, and destroying them wrote their own log. The type in it is the
    // source's extension in lower case, "eml" for "a.EML".
    const QByteArray written = ReadTestFile(own);
    EXPECT_TRUE(written.contains("path=\"/in/a.EML\"")) << written.constData();
    EXPECT_TRUE(written.contains("type=\"eml\""));
    EXPECT_TRUE(written.contains("destination=\"/out/a.pdf\""));

    // A log set from outside stays its owner's; the own one is written as
    // it goes.
    const QString outside = dir.filePath(QStringLiteral("outside.xml"));
    const QString replaced = dir.filePath(QStringLiteral("replaced.xml"));
    auto external = std::make_unique<TXMLLog>();
    {
        TCustomProperties p;
        p.WriteXMLLogFileName(replaced);
        p.XMLLog()->AddSource(QStringLiteral("/in/z.eml"));
        // Replacing the log finishes the old one, so its file exists at once. From here the name
        // is read from and given to the external log, which the test owns and the options only
        // use.
        p.SetXMLLog(external.get());
        EXPECT_TRUE(QFile::exists(replaced));
        EXPECT_TRUE(p.XMLLogFileName().isEmpty());
        p.WriteXMLLogFileName(outside);
        EXPECT_EQ(external->FileName(), outside);
        p.XMLLog()->AddSource(QStringLiteral("/in/b.msg"));
    }
    EXPECT_FALSE(QFile::exists(outside)); // the options did not free it
    // Destroying the external log writes its file, including the source that was added through the
    // options.
    external.reset();
    EXPECT_TRUE(ReadTestFile(outside).contains("path=\"/in/b.msg\""));

    // A copy of the options that ran nothing leaves the run's log alone.
    {
        // Declared before the run's object, so the copy is destroyed after it. If it wrote its
        // empty log on the way out, it would replace the file that the run has just written.
        TCustomProperties copy;
        auto ran = std::make_unique<TCustomProperties>();
        ran->WriteXMLLogFileName(own);
        copy.Assign(*ran);
        // The copy knows the file name as well, so the name alone must not be a reason to write.
        EXPECT_EQ(copy.XMLLogFileName(), own);
        ran->XMLLog()->AddSource(QStringLiteral("/in/c.eml"));
        ran.reset(); // the run ends first
    }
    EXPECT_TRUE(ReadTestFile(own).contains("path=\"/in/c.eml\""));
}

TEST(TCustomProperties, WizardPagesBlocksAndKeys)
{
    TSampleMailProps p;
    // HTML has no pages, so the page for header images is hidden. It appears once the type is PDF,
    // and its name is found without regard to case.
    p.SetConvertTypeStr(QStringLiteral("html"));
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("HeaderImage")));
    EXPECT_FALSE(p.IsPagedFormat());
    EXPECT_EQ(p.Format(), nullptr); // no "Image" block
    p.SetConvertTypeStr(QStringLiteral("pdf"));
    EXPECT_TRUE(p.ShowWizardPage(QStringLiteral("headerimage")));
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("PDFSecurity")));
    EXPECT_TRUE(p.ShowWizardPage(QStringLiteral("PDFGeneral")));
    EXPECT_TRUE(p.ShowWizardPage(QStringLiteral("Source")));
    // For PDF the format block is the nested object that also carries this name.
    EXPECT_EQ(p.Format(), p.PDF());
    EXPECT_EQ(p.FindProperty(QStringLiteral("pdf")), p.PDF());
    EXPECT_EQ(p.FindProperty(QStringLiteral("processedfiles")), p.ProcessedFiles());
    EXPECT_EQ(p.FindProperty(QStringLiteral("Nothing")), nullptr);
    EXPECT_TRUE(p.IsCmdKeyVisible(QStringLiteral("PDF.Quality")));
    // A key whose block does not exist counts as visible, since there is no block that could hide
    // it.
    EXPECT_TRUE(p.IsCmdKeyVisible(QStringLiteral("Nothing.Quality")));
    EXPECT_FALSE(p.IsCmdKeyVisible(QStringLiteral("LogVerbosity")));
    EXPECT_EQ(p.GetDefaultConvertType(), QString());
    p.List()->Add(QStringLiteral("/in/A.EML"));
    // Taken from the extension of the listed file, in lower case; with an empty list there is no
    // default type.
    EXPECT_EQ(p.GetDefaultConvertType(), QStringLiteral("eml"));
    // Combining needs at least two sources, so a single one is not enough.
    EXPECT_FALSE(p.CanCombine());
    p.List()->Add(QStringLiteral("/in/b.eml"));
    EXPECT_TRUE(p.CanCombine());
    EXPECT_TRUE(p.CanStart());
}

TEST(TCustomProperties, RoundTripThroughDesktopXml)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.xml"));
    TSampleMailProps p;
    p.SetLimitCount(-3);
    p.SetCheckFileMode(cfmSkip);
    p.SetAttach(TSampleMailProps::aotSkip | TSampleMailProps::aotManual);
    p.SetCharset(QByteArray());
    p.SetSeparator(u'|');
    // 0.1 has no exact binary form, so its text has to carry enough digits to give the same number
    // again.
    p.SetZoom(0.1);
    // Umlauts and markup characters have to survive the encoding and escaping of the XML file.
    p.SetDestination(QStringLiteral("/out/Grüße & <x>.pdf"));
    p.ProcessedFiles()->SetErrorFolder(QStringLiteral("/err"));
    p.PDF()->SetQuality(12);
    p.PDF()->SetOwnerPassword(QStringLiteral("never-on-disk"));
    p.WriteXMLLogFileName(dir.filePath(QStringLiteral("run.xml")));
    {
        // This block closes the writer before the file is read again, so the values checked below
        // come from the disk and not from its memory.
        TXMLIni ini(file);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), true));
        // The cast picks the overload for the XML interface; SaveToIni also accepts a plain
        // property store.
        p.SaveToIni(static_cast<IXMLIni &>(ini));
        ASSERT_TRUE(ini.Flush());
    }
    const QByteArray text = ReadTestFile(file);
    EXPECT_FALSE(text.contains("never-on-disk"));
    EXPECT_TRUE(text.contains("aotSkip,aotManual"));
    // Both spellings are accepted because the marker may stand in the XML as it is or escaped.
    EXPECT_TRUE(text.contains("<#0>") || text.contains("&lt;#0&gt;"));

    TSampleMailProps back;
    TXMLIni ini(file);
    // With false the key is not created, so opening it also proves that the key was written.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), false));
    back.LoadFromIni(static_cast<IXMLIni &>(ini));
    EXPECT_EQ(back.LimitCount(), -3);
    EXPECT_EQ(back.CheckFileMode(), cfmSkip);
    EXPECT_EQ(back.Attach(), TSampleMailProps::aotSkip | TSampleMailProps::aotManual);
    EXPECT_TRUE(back.Charset().isEmpty());
    EXPECT_EQ(back.Separator(), QChar(u'|'));
    EXPECT_DOUBLE_EQ(back.Zoom(), 0.1);
    EXPECT_EQ(back.Destination(), p.Destination());
    EXPECT_EQ(back.ProcessedFiles()->ErrorFolder(), QStringLiteral("/err"));
    EXPECT_EQ(back.PDF()->Quality(), 12);
    EXPECT_TRUE(back.PDF()->OwnerPassword().isEmpty());
    EXPECT_EQ(back.XMLLogFileName(), p.XMLLogFileName());
}

TEST(TCustomProperties, FailureDumpIsPrivateAndKeepsOtherKeys)
{
    const QString file = UserDataFolder() + QStringLiteral("/Properties.xml");
    // Comes before the remove below, so that the test stops if the folder does not lie under the
    // platform's data location.
    ASSERT_TRUE(UserDataFolder().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    QFile::remove(file);
    QDir().mkpath(UserDataFolder());
    {
        // A foreign key is written first, to show later that the dump adds to the file and does
        // not replace it.
        TXMLIni earlier(file);
        ASSERT_TRUE(earlier.OpenKey(QStringLiteral("Other"), true));
        earlier.WriteString(QStringLiteral("Kept"), QStringLiteral("yes"));
        ASSERT_TRUE(earlier.Flush());
    }
    // Reading is opened to others on purpose, so the dump has to narrow the rights of an existing
    // file and not just create new ones tightly.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    TSampleMailProps p;
    p.SetConvertTypeStr(QStringLiteral("xhtml"));
    p.SetLimitCount(9);
    p.PDF()->SetOwnerPassword(QStringLiteral("dump-secret"));
    // A nested block is no complete options object, so the dump refuses it and reports false.
    EXPECT_FALSE(SaveToTempFile(p.PDF()));
    ASSERT_TRUE(SaveToTempFile(&p));

    // Qt also reports the current user's rights in bits of their own. They are masked out, so what
    // remains must be the owner's read and write and nothing for the group or others.
    EXPECT_EQ(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(ReadTestFile(file).contains("dump-secret"));
    TXMLIni ini(file);
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("properties"), false));
    // Here the convert type is written, by its command form, although it is missing from the
    // ordinary saved list.
    EXPECT_EQ(ini.ReadString(QStringLiteral("ConvertType"), QString()), QStringLiteral("XHTML"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("LimitCount"), QString()), QStringLiteral("9"));
    // The foreign key is still there with its value, and it is opened without being created.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("Other"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Kept"), QString()), QStringLiteral("yes"));
}

#include "cmProp_test.moc"
