/*
 * Checks how a list of converters is read from settings, how one is chosen for a file, and how a
 * conversion reports its result. The fixture writes three converter classes to an INI file and
 * installs a loader that gives a TFakeLibrary for each path starting with "fake:". Those fakes
 * answer from one shared TFakeState and record their calls in it, so a test sets State, calls the
 * list or a converter, and then reads State or the code of the thrown error. The last test takes
 * LibreOffice instead of the fake.
 */
#include "MSConverters.h"
#include "OutsideTools.h"

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "tasks/xWordUtils.h"

#include <QBuffer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A converter library of the test's own: what it was asked, what it answers.
struct TFakeState
{
    // The defaults describe a library that loads, initialises and converts without error, so a
    // test sets just the field whose failure it wants to see.
    bool Init = true;
    bool HasInit = true;
    bool HasConvert = true;
    // Left unset, the fake gives no verdict on the file, which is different from answering no.
    std::optional<bool> FormatCorrect;
    int Result = 0;
    // Unset, the error message is "Converter error" with the code; set, this text replaces it.
    std::optional<QString> ErrorText;
    QStringList FormatTests;
    QStringList Converted;
    // Called from inside ForeignToRtf before any output, so a test can act while a conversion is
    // still running.
    std::function<void()> DuringConvert;
};

// Holds a reference to the state, not a copy: the library is handed over in a unique_ptr and is
// gone after the conversion, while the test still has to read what was recorded. The state must
// outlive it.
class TFakeLibrary : public IMSConverterLibrary
{
public:
    explicit TFakeLibrary(TFakeState &State) : S(State) {}
    bool HasInit() const override { return S.HasInit; }
    bool Init() override { return S.Init; }
    bool HasForeignToRtf() const override { return S.HasConvert; }
    std::optional<bool> IsFormatCorrect(const QString &FileName) override
    {
        S.FormatTests << FileName;
        return S.FormatCorrect;
    }
    int ForeignToRtf(const QString &FileName, const std::function<void(const QByteArray &, int)> &Output) override
    {
        S.Converted << FileName;
        if (S.DuringConvert)
            S.DuringConvert();
        // The text comes in two pieces with a percentage each, so a test can see that the pieces
        // are joined in order. They are delivered even when Result is an error.
        Output("{\\rtf1 ", 50);
        Output("x}", 100);
        return S.Result;
    }
    std::optional<QString> FetchError(int) override { return S.ErrorText; }
    void Uninit() override {}

private:
    TFakeState &S;
};

class MSConvertersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(Dir.isValid());
        Registry = std::make_unique<QSettings>(Dir.filePath(QStringLiteral("registry.ini")), QSettings::IniFormat);
        const QString key = TMSConverters::ImportKey;
        // An empty argument leaves its value out of the settings altogether, which is how the
        // NoPath entry comes to lack a Path.
        auto put = [&](const QString &cls, const QString &name, const QString &path, const QString &exts) {
            // QSettings separates groups with a slash, so the backslashes of the registry key are
            // replaced to give nested groups.
            const QString base = QString(key).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + cls;
            if (!name.isEmpty())
                Registry->setValue(base + QStringLiteral("/Name"), name);
            if (!path.isEmpty())
                Registry->setValue(base + QStringLiteral("/Path"), path);
            if (!exts.isEmpty())
                Registry->setValue(base + QStringLiteral("/Extensions"), exts);
        };
        put(QStringLiteral("HTML"), QStringLiteral("HTML Document"), QStringLiteral("fake:html"), QStringLiteral("htm html"));
        put(QStringLiteral("NoPath"), QStringLiteral("Broken"), QString(), QStringLiteral("doc"));
        put(QStringLiteral("Works"), QStringLiteral("Works 4"), QStringLiteral("fake:works"), QStringLiteral("wps doc"));
        Registry->sync();
        // The loader is set for the class, not for one converter, and it captures the fixture;
        // TearDown has to take it away before the fixture is destroyed.
        TMSConverter::SetLibraryLoader([this](const QString &Path) -> std::unique_ptr<IMSConverterLibrary> {
            Loaded << Path;
            if (Path.startsWith(QLatin1String("fake:")))
                return std::make_unique<TFakeLibrary>(State);
            // No library for this path: ConvertToRTF reports that as code 1.
            return nullptr;
        });
    }
    void TearDown() override { TMSConverter::SetLibraryLoader({}); }

    QString File(const char *name) { return WriteTestFile(Dir.filePath(QLatin1String(name)), "<p>x</p>"); }

    // Declared before Registry and so destroyed after it, because QSettings may still write its
    // file on destruction.
    QTemporaryDir Dir;
    std::unique_ptr<QSettings> Registry;
    TFakeState State;
    QStringList Loaded;
};

} // namespace

TEST_F(MSConvertersTest, RegistryListAndTheConverterFoundForAFile)
{
    TMSConverterList list(TMSConverters::ImportKey, Registry.get());
    ASSERT_EQ(list.Count(), 2); // the entry without "Path" is left out
    EXPECT_EQ(list.Item(0)->FFilter, QStringLiteral("*.htm;*.html"));
    // Case does not matter, and the entry is found by its class name as well as by its extension
    // string: "works" and "WPS DOC" both lead to Works.
    EXPECT_EQ(list.FindConvClass(QStringLiteral("works")), list.Item(1));
    EXPECT_EQ(list.FindConvClass(QStringLiteral("WPS DOC")), list.Item(1));

    // The HTML class takes its extensions without a format test, "ht"
    // included (a part of "htm"); another class is asked.
    for (const char *name : {"a.htm", "b.HTML", "c.ht"})
        EXPECT_EQ(list.Find(File(name)), list.Item(0)) << name;
    EXPECT_TRUE(State.FormatTests.isEmpty());
    State.FormatCorrect = false;
    EXPECT_EQ(list.Find(File("d.doc")), nullptr);
    State.FormatCorrect = true;
    EXPECT_EQ(list.Find(File("d.doc")), list.Item(1));
    EXPECT_EQ(State.FormatTests.size(), 2);
    // No class claims txt. The missing .doc finds nothing either, although the fake would accept
    // its format.
    EXPECT_EQ(list.Find(File("e.txt")), nullptr);
    EXPECT_EQ(list.Find(Dir.filePath(QStringLiteral("missing.doc"))), nullptr);
}

TEST_F(MSConvertersTest, ConversionWritesTheRtfAndTurnsFailuresIntoCodes)
{
    TMSConverterList list(TMSConverters::ImportKey, Registry.get());
    TMSConverter &html = *list.Item(0);
    const QString page = File("page.htm");
    QByteArray rtf;
    QBuffer out(&rtf);
    out.open(QIODevice::WriteOnly);
    QList<int> percents;
    // The long-path prefix is dropped before the library sees the name, which arrives with native
    // separators.
    html.ConvertToRTF(QStringLiteral("\\\\?\\") + page, out,
                      [&](TMSConverter *Sender, int Percent) {
                          EXPECT_EQ(Sender, &html);
                          percents << Percent;
                      });
    EXPECT_EQ(rtf, QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(percents, (QList<int>{50, 100}));
    EXPECT_EQ(State.Converted, QStringList{QDir::toNativeSeparators(page)});
    EXPECT_FALSE(html.IsLoaded());

    struct TRow
    {
        std::function<void()> Setup;
        int Code;
        QString Message;
    } rows[] = {
        {[&] { State.Result = -5; }, -5, QStringLiteral("Converter error -5")},
        {[&] { State.Result = -5, State.ErrorText = QStringLiteral("Bad file"); }, -5, QStringLiteral("Bad file")},
        {[&] { State.HasConvert = false; }, 2, QStringLiteral("Converter error 2")},
        {[&] { State.HasInit = false; }, 2, QStringLiteral("Converter error 2")},
        {[&] { State.Init = false; }, 3, QStringLiteral("Converter error 3")},
        {[&] { html.FPath = QStringLiteral("C:\\Program Files\\conv.cnv"); }, 1, QStringLiteral("Converter error 1")},
    };
    // Each row starts from a working state and breaks one thing. The path is set again as well,
    // since the last row changes the converter and not State.
    for (const TRow &row : rows) {
        State = TFakeState{};
        html.FPath = QStringLiteral("fake:html");
        row.Setup();
        try {
            html.ConvertToRTF(page, out, {});
            ADD_FAILURE() << "no error for " << row.Code;
        } catch (const EMSConverterException &e) {
            EXPECT_EQ(e.Code(), row.Code);
            EXPECT_EQ(e.Message(), row.Message);
        }
        EXPECT_FALSE(html.IsLoaded());
    }

    // One conversion at a time in the process.
    State = TFakeState{};
    html.FPath = QStringLiteral("fake:html");
    int nested = 0;
    // Starts a conversion on the other converter while html is still inside its library call. It
    // is refused with code 5, caught here so that the outer conversion can finish; if it were
    // accepted, nested would stay 0 and the check would fail.
    State.DuringConvert = [&] {
        QBuffer other;
        other.open(QIODevice::WriteOnly);
        try {
            list.Item(1)->ConvertToRTF(page, other, {});
        } catch (const EMSConverterException &e) {
            nested = e.Code();
        }
    };
    html.ConvertToRTF(page, out, {});
    EXPECT_EQ(nested, 5);
}

TEST_F(MSConvertersTest, NoConverterForTheFileIsError4)
{
    TMSConverters converters(true, Registry.get());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // An empty class leaves the choice to the file's extension, a given one is looked up by name.
    // Neither finds anything, as no entry takes pdf and none is called PDF.
    for (const QString &cls : {QString(), QStringLiteral("PDF")}) {
        try {
            converters.ConvertToRTF(File("x.pdf"), out, {}, cls);
            ADD_FAILURE() << "no error";
        } catch (const EMSConverterException &e) {
            EXPECT_EQ(e.Code(), 4);
        }
    }
}

TEST(MSConvertersOfficeTest, HtmlPageBecomesRtfThroughLibreOffice)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    // The page names a picture on a server: the conversion fetches nothing.
    TTestServer server([](const QByteArray &) { return QByteArray("HTTP/1.0 404 Not Found\r\n\r\n"); });
    const QString page = WriteTestFile(dir.filePath(QStringLiteral("p.html")),
                                       "<html><body><p>Hello <b>world</b></p><img src=\"" + server.Url("/pic.png").toUtf8()
                                           + "\"><table border=1><tr><td>c1</td><td>c2</td></tr></table></body></html>");
    TMSConverters converters(true);
    ASSERT_GE(converters.ImportConverters().Count(), 1);
    EXPECT_EQ(converters.ImportConverters().Item(0)->FConvClass, QStringLiteral("HTML"));
    QByteArray rtf;
    QBuffer out(&rtf);
    out.open(QIODevice::WriteOnly);
    converters.ConvertToRTF(page, out);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("world"));
    // The control word trowd begins a table row in RTF, so the table arrived as a table and not as
    // loose text.
    EXPECT_TRUE(rtf.contains("\\trowd"));
    EXPECT_EQ(server.Requests(), 0);

    // A page that is not there: the converter's own code and words.
    try {
        converters.ConvertToRTF(dir.filePath(QStringLiteral("gone.html")), out);
        FAIL() << "no error";
    } catch (const EMSConverterException &e) {
        EXPECT_EQ(e.Code(), -1);
        EXPECT_TRUE(e.Message().contains(QLatin1String("gone.html"))) << e.Message().toStdString();
    }
}
