/*
 * Exercises TMailHCLTask, which picks a renderer by the output type in the HTML properties, keeps
 * it as its inner task and passes conversions on to it. Page text and pictures can come from
 * handlers set on the route, while the destination, file index and cancel state pass between route
 * and inner task. The first tests call the route directly. Later ones run whole jobs, either with
 * the route put into the converter manager's table for one job, or with a mail task that owns a
 * route and feeds it finished pages. Results are mostly checked by reading back the files written.
 */
#include "HTMProp.h"
#include "PDFLinks.h"
#include "RouteTask.h"
#include "HTMLTestSupport.h"
#include "TestSupport.h"
#include "hclHTMPDFTask.h"
#include "Formats/Image/TIFFileProp.h"
#include "ImageDetails.h"
#include "tasks/MailProp.h"
#include "MetafilePlayer.h"
#include "PDFFileOperations.h"

#include <QDir>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RouteTask, OutputTypeChoosesTheRendererOrTheRoutesError)
{
    THTMLConvertProperties props;
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        const char *Renderer; // none: the route's error
    };
    // PDF, TIFF and EMF have renderers of their own, the PDF and EMF ones in their mail form,
    // while JPG, DOC and TXTW all end at the general THTMTask.
    const Case cases[] = {{THTMLConvertProperties::htPDF, "ThclMailPDFTask"},
                          {THTMLConvertProperties::htTIFF, "ThclHTMTIFFTask"},
                          {THTMLConvertProperties::htEMF, "TMailEMFTask"},
                          {THTMLConvertProperties::htJPG, "THTMTask"},
                          {THTMLConvertProperties::htDOC, "THTMTask"},
                          {THTMLConvertProperties::htTXTW, "THTMTask"}};
    for (const Case &c : cases) {
        props.SetConvertType(c.Type);
        // A fresh route for each type, because a route holds on to the inner task it has made, as
        // the next test checks.
        TMailHCLTask route(&props);
        if (c.Renderer) {
            // The class name is read from Qt's meta-object, so it names the real class of the task
            // even though GetTask returns a base pointer. A renderer class without Q_OBJECT would
            // report its base's name here.
            EXPECT_STREQ(route.GetTask(QStringLiteral("m.eml"))->metaObject()->className(), c.Renderer);
            continue;
        }
        try {
            route.Convert(QStringLiteral("/x/m.eml"), QStringLiteral("/x/m.out"), nullptr);
            ADD_FAILURE() << int(c.Type);
        } catch (const ERouteTaskException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("TMailHCLTask: cannot find task for /x/m.eml"));
        }
        EXPECT_EQ(route.TaskCount(), 0);
    }
}

TEST(RouteTask, HandlersReachOneInnerTaskThatEveryFileReuses)
{
    QTemporaryDir dir;
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    TMailHCLTask route(&props);
    int images = 0;
    // The test writes no file under /x, so the page text has to come from this handler. For
    // "/x/m0.eml" it gives a paragraph "m0.eml" and one picture named "cid:logo".
    route.SetOnGetStrings([](const QString &Name, QStringList &Lines) {
        Lines = {QStringLiteral("<p>") + QFileInfo(Name).fileName() + QStringLiteral("</p><img src='cid:logo'>")};
        return true;
    });
    route.SetOnGetImage([&](QObject *, const QString &Src, QByteArray &Data) {
        // Counts requests, so that the end of the test can tell whether the second file asked for
        // its picture again.
        ++images;
        EXPECT_EQ(Src, QStringLiteral("cid:logo"));
        Data = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        return true;
    });
    // Setting a handler made the inner task at once.
    EXPECT_EQ(route.TaskCount(), 1);
    // With an inner task already made, an empty name is enough to get it; the pointer is kept to
    // prove later that it was not replaced.
    TCustomTask *inner = route.GetTask(QString());
    EXPECT_TRUE(route.OnGetStrings());
    bool cancelled = false;
    // The handler copies a flag of the test into Cancel. The flag stays false during the two
    // conversions below, so they run to the end, and is raised only afterwards.
    route.OnProgress = [&](QObject *, int, bool &Cancel) { Cancel = cancelled; };
    for (int i = 0; i < 2; ++i) {
        const QString dest = dir.path() + QStringLiteral("/m%1.pdf").arg(i);
        route.SetDestination(dest);
        // Destination and index are set on the route alone. The checks after Convert look at the
        // inner task, so the route has to hand both on for each file and not just when it makes
        // the task.
        route.SetFileIndex(i);
        ASSERT_EQ(route.Convert(QStringLiteral("/x/m%1.eml").arg(i), dest, nullptr), crOK);
        // The destination and file index of this file reached it.
        EXPECT_EQ(inner->Destination(), dest);
        EXPECT_EQ(inner->FileIndex(), i);
        QPdfDocument doc;
        ASSERT_EQ(doc.load(dest), QPdfDocument::Error::None);
        EXPECT_EQ(doc.pageCount(), 1);
    }
    EXPECT_EQ(route.TaskCount(), 1);
    // Same count and same pointer: neither conversion added a second task or swapped the first for
    // a new one.
    EXPECT_EQ(route.GetTask(QString()), inner);
    // One request for each of the two files, so a picture is not carried over from one message to
    // the next, where the same "cid:" name could mean another picture.
    EXPECT_EQ(images, 2);
    // What the inner task learnt comes back: a cancel asked while it ran.
    cancelled = true;
    bool cancel = false;
    // Progress is raised on the inner task itself, so the cancel starts there and the route has to
    // learn of it.
    inner->DoProgress(50, cancel);
    // This call is expected to return crOK although a cancel was asked for. A caller therefore has
    // to look at IsCanceled() as well as at the result.
    ASSERT_EQ(route.Convert(QStringLiteral("/x/m9.eml"), dir.path() + QStringLiteral("/m9.pdf"), nullptr), crOK);
    EXPECT_TRUE(route.IsCanceled());
}

namespace {

// Runs an HTML job with the route renderer as the task of its output type
// (the task registered before comes back afterwards).
bool ExecuteThroughTheRoute(THTMLConvertProperties &Props)
{
    // The slot in the manager's table is the output type plus its origin. Props must have its type
    // set before the call, since the slot is worked out once and used both to install the route
    // and to restore the old task.
    const int index = Props.ConvertType() + Props.ConvertTypeOrigin();
    const TTaskClass previous = ConverterManager().GetTask(index);
    // The converter finds its task class through this table, so the exchange has to be done before
    // Execute.
    ConverterManager().SetTask(index, MakeTaskClass<TMailHCLTask>(QStringLiteral("TMailHCLTask")));
    TCustomConverter converter(&Props);
    const bool ok = converter.Execute();
    // The manager's table lasts longer than this job. Without this line a later test using the
    // same output type would get the route in place of the usual task.
    ConverterManager().SetTask(index, previous);
    return ok;
}

} // namespace

TEST(RouteTask, AFolderOfPagesConvertsToPdfFilesThroughTheRoute)
{
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/");
    const QString out = dir.path() + QStringLiteral("/out/");
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    // The destination ends in a slash and names a folder. The output names come from the sources,
    // so "b.htm" becomes "b.pdf" there just as "a.html" becomes "a.pdf".
    props.SetDestination(out);
    for (const char *name : {"a.html", "b.htm", "c.html"}) {
        WriteTestFile(in + QLatin1String(name),
                      QByteArray("<html><head><title>t</title></head><body><h1>") + name
                          + "</h1><a href='http://example.com/'>site</a></body></html>");
        props.List()->Add(in + QLatin1String(name));
    }
    // The base path concerns the list as a whole, so it is asked for after the last file is added
    // and before the job runs.
    props.List()->FindBasePath();
    ASSERT_TRUE(ExecuteThroughTheRoute(props));
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) {
        QPdfDocument doc;
        ASSERT_EQ(doc.load(out + QLatin1String(name)), QPdfDocument::Error::None) << name;
        EXPECT_EQ(doc.pageCount(), 1);
        const QList<TPDFLinkInfo> links = ReadPDFLinks(out + QLatin1String(name));
        // The list must hold exactly one link before its first element is read; ASSERT leaves the
        // test otherwise.
        ASSERT_EQ(links.size(), 1);
        EXPECT_EQ(links[0].Target, QStringLiteral("http://example.com/"));
    }
}

TEST(RouteTask, MailBodiesBecomeTiffOrMetafilePagesThroughTheRoute)
{
    QTemporaryDir dir;
    TMailProperties mail;
    THTMLConvertProperties *props = mail.HTMLProperties();
    props->Image()->SetImageOptions(TImageFormatProperties::iffBreakByPages);
    // A low resolution keeps the pictures small; this test counts pages and does not measure them.
    props->TIFF()->SetDPI(24);
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        const char *Dest;
        QStringList Files;
    };
    // The same two-page body gives one TIFF holding both pages but two metafiles, with " Page n"
    // put before the extension. SetMultipage is not called, so the single TIFF follows from the
    // default options.
    const Case cases[] = {{THTMLConvertProperties::htTIFF, "m.tif", {"m.tif"}},
                          {THTMLConvertProperties::htEMF, "m.emf", {"m Page 1.emf", "m Page 2.emf"}}};
    for (const Case &c : cases) {
        props->SetConvertType(c.Type);
        TMailHCLTask route(props);
        // A body of two pages with a picture of the message.
        route.SetOnGetStrings([](const QString &, QStringList &Lines) {
            // The two strings are pieces of one document: the first opens html and body, the
            // second closes them. The route has to put them together in order, and the page break
            // in the first piece then makes two pages.
            Lines = {QStringLiteral("<html><body><p style='page-break-after:always'>Hello <img src='cid:logo'></p>"),
                     QStringLiteral("<p>second page</p></body></html>")};
            return true;
        });
        route.SetOnGetImage([](QObject *, const QString &, QByteArray &Data) {
            Data = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
            return true;
        });
        // A folder for each output type, so that the listing below sees only the files of its own
        // case.
        const QString folder = dir.path() + u'/' + QString::number(int(c.Type)) + u'/';
        const QString dest = folder + QLatin1String(c.Dest);
        route.SetDestination(dest);
        ASSERT_EQ(route.Convert(QStringLiteral("/x/m.eml"), dest, nullptr), crOK);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), c.Files);
        if (c.Type == THTMLConvertProperties::htTIFF) {
            EXPECT_EQ(ReadImageDetails(dest).Pages, 2);
        } else {
            for (const QString &name : c.Files) {
                QFile file(folder + name);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // Parsing the bytes as a metafile shows more than that the file exists: an empty
                // or cut-off page would not load.
                TMetafilePicture picture;
                EXPECT_TRUE(picture.Load(file.readAll()));
            }
            // Both pages are the outputs of the message.
            EXPECT_EQ(route.Destinations().size(), 2);
        }
    }
}

// ---------------------------------------------------------------------------
// A mail folder through the route: the mail task makes each message's page
// and hands it to the route. (The paged mail output is a task of its own;
// this stand-in does only what it does with the route.)

#include "../Mail/tasks/MailTestMessages.h"
#include "tasks/MailHTMLTask.h"
#include "tasks/MailProp.h"
#include "PDFInfoProp.h"
#include "tasks/StartUp.h"

namespace {

// The mail task's finished pages leave for the route in SaveContext. It stores them in FPages, and
// the handler set in the constructor gives them back when the renderer asks for its text. The
// handler captures this, so the route must not outlive the object, which the unique_ptr member
// sees to.
class TRoutedMailTask : public TMailHTMLTask
{
public:
    explicit TRoutedMailTask(TCustomProperties *Properties)
        : TMailHTMLTask(Properties),
          FRenderer(std::make_unique<TMailHCLTask>(static_cast<TMailProperties *>(Properties)->HTMLProperties()))
    {
        // The file name is ignored because SaveContext converts with an empty one; the text is
        // whatever page list was stored last.
        FRenderer->SetOnGetStrings([this](const QString &, QStringList &Lines) {
            Lines = FPages;
            return true;
        });
        // The paged output answers a page's "cid:" pictures from the
        // message; here the one picture the test message names.
        FRenderer->SetOnGetImage([](QObject *, const QString &Src, QByteArray &Data) {
            // Other sources are answered with false and Data stays as it was, so no picture is
            // supplied from here for a name the test does not know.
            if (Src != QLatin1String("cid:pic"))
                return false;
            Data = TestPng(40, 20);
            return true;
        });
    }
    // The order matters: FPages must be filled before Convert, because the handler reads it while
    // the renderer runs. Controller and destination are set again for every message, since one
    // route serves all messages of this task.
    TConvertResult SaveContext(TMailHTMLContext &Context, const QString &Dest) override
    {
        FPages = Context.Pages;
        FRenderer->SetController(Controller());
        FRenderer->SetDestination(Dest);
        return FRenderer->Convert(QString(), Dest, nullptr);
    }
    // Returns this class, so that a task made from this one also renders through a route of its
    // own rather than sharing FRenderer.
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const override
    {
        return std::make_unique<TRoutedMailTask>(Properties);
    }

private:
    std::unique_ptr<TMailHCLTask> FRenderer;
    QStringList FPages;
};

class TRoutedMailConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    // Must be set before Execute and end in a slash, because GetDestination puts the base name
    // straight after it.
    QString Out;
    // Naming the task class here means the manager's table need not be changed and restored as in
    // ExecuteThroughTheRoute.
    TTaskClass GetTask() override { return MakeTaskClass<TRoutedMailTask>(QStringLiteral("TRoutedMailTask")); }
    void GetDestination(int Index, QString &Dest) override
    {
        // completeBaseName drops only the last suffix: "linked.eml" becomes "linked.pdf" and
        // "a.b.eml" would become "a.b.pdf". Sources need different base names, or two messages
        // would share one output path.
        Dest = Out + QFileInfo(Properties()->List()->GetFile(Index)).completeBaseName() + QStringLiteral(".pdf");
    }
};

} // namespace

TEST(RouteTask, AMailFolderConvertsToPdfFilesThroughTheRoute)
{
    RegisterModules();
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/");
    const QString out = dir.path() + QStringLiteral("/out/");
    TMailProperties props;
    props.SetConvertType(MailOptions::mctPDF);
    props.SetFormatOptions(MailOptions::fotHTMLEmbedImages);
    props.SetUseFileNameTemplate(false);
    props.SetDestination(out);
    THTMLConvertProperties *html = props.HTMLProperties();
    // The type is set twice on purpose. The mail properties make this a PDF mail job, while the
    // HTML properties inside them are what the route chooses its renderer by.
    html->SetConvertType(THTMLConvertProperties::htPDF);
    html->Paper()->SetSize(TPaperProperties::papLetter);
    html->PDF()->Info()->SetTitle(QStringLiteral("Mail \u00FCber alles"));
    // The list keeps the info as a plain pointer and cannot know its type, so this callback
    // deletes it. The key "mail" must be the one SetInfo uses below, and the cast must match the
    // type allocated there.
    props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });

    TTestMail linked;
    linked.Subject = QStringLiteral("Links");
    // The addresses cover what is kept and changed (a space and a non-ASCII letter to be escaped,
    // a host without a scheme) and what is to be dropped (script, in-page jump, local file).
    linked.Html = QStringLiteral("<p><a href='https://example.com/a b?q=\u00E4'>site</a> <a href='www.example.org'>www</a>"
                                 " <a href='javascript:steal()'>js</a> <a href='#top'>top</a>"
                                 " <a href='file:///etc/passwd'>local</a></p><img src='cid:pic'>");
    linked.Parts = {{QStringLiteral("pic.png"), "image/png", TestPng(40, 20), "pic"}};
    TTestMail longer;
    longer.Subject = QStringLiteral("Long");
    // 2000 px are about 20.8 inches at 96 px to the inch. Two Letter sheets are 22 inches long,
    // but the mail header, the page margins and the last paragraph take their share, so three
    // pages are expected.
    longer.Html = QStringLiteral("<p style='height:2000px'>tall</p><p>end</p>");
    const QList<QPair<QString, QByteArray>> mails = {
        {QStringLiteral("linked.eml"), linked.Build()},
        {QStringLiteral("longer.eml"), longer.Build()},
        {QStringLiteral("related.eml"), ReadTestFile(FixturePath(QStringLiteral("mail/related.eml")))},
        {QStringLiteral("hostile.eml"), ReadTestFile(FixturePath(QStringLiteral("mail/hostile.eml")))},
        {QStringLiteral("cp1251.eml"), ReadTestFile(FixturePath(QStringLiteral("mail/cp1251.eml")))}};
    for (const auto &[name, data] : mails) {
        WriteTestFile(in + name, data);
        const int i = props.List()->Add(in + name);
        // Ownership of the new info passes to the list, to be released by the callback registered
        // above.
        props.List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo{OpenTestMail(data), {}});
    }
    TRoutedMailConverter converter(&props);
    converter.Out = out;
    ASSERT_TRUE(converter.Execute());

    // The listing is sorted by name, so the expected names stand in alphabetical order and not in
    // the order the mails were added.
    const QStringList written = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    ASSERT_EQ(written, QStringList({QStringLiteral("cp1251.pdf"), QStringLiteral("hostile.pdf"), QStringLiteral("linked.pdf"),
                                    QStringLiteral("longer.pdf"), QStringLiteral("related.pdf")}));
    for (const QString &name : written) {
        const QString pdf = out + name;
        QPdfDocument doc;
        ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None) << name.toStdString();
        EXPECT_EQ(doc.pageCount(), name == QLatin1String("longer.pdf") ? 3 : 1) << name.toStdString();
        // Letter is 8.5 x 11 inches, which is 612 x 792 points at 72 to the inch.
        EXPECT_NEAR(doc.pagePointSize(0).width(), 612, 1.5);
        EXPECT_NEAR(doc.pagePointSize(0).height(), 792, 1.5);
        // The title is the one set in the PDF options, the same for all five files, not the
        // subject of the message.
        EXPECT_EQ(PDFInfo(pdf, "/Title"), QStringLiteral("Mail \u00FCber alles"));
        // Nothing active survives: no script link, no launch, no local file.
        for (const TPDFLinkInfo &l : ReadPDFLinks(pdf))
            EXPECT_EQ(l.Action, QStringLiteral("URI")) << name.toStdString();
    }
    const QList<TPDFLinkInfo> links = ReadPDFLinks(out + QStringLiteral("linked.pdf"));
    QStringList targets;
    for (const TPDFLinkInfo &l : links)
        targets << l.Target;
    // The sender and recipient links of the header, then the body's web
    // links; the script, the in-page jump and the local file are gone.
    EXPECT_EQ(targets, QStringList({QStringLiteral("mailto:ann@example.com"), QStringLiteral("mailto:bob@example.com"),
                                    QStringLiteral("https://example.com/a%20b?q=%C3%A4"), QStringLiteral("http://www.example.org")}));
    // The message's own picture is on its page.
    EXPECT_TRUE(PDFPictureSizes(out + QStringLiteral("linked.pdf")).contains(QStringLiteral("40x20")));
}

TEST(RouteTask, ACombineJobWritesItsCombinedFile)
{
    RegisterOutputModules(); // the PDF combine routine
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/");
    const QString dest = dir.path() + QStringLiteral("/out/all.pdf");
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    props.Paper()->SetSize(TPaperProperties::papLetter);
    props.WriteCombineFiles(true);
    // In a combine job the destination is a file name, unlike the folder given in the folder test.
    props.SetDestination(dest);
    QByteArray lines;
    // 120 paragraphs are more than one Letter page holds, so each source has at least two pages
    // and the combined file at least four.
    for (int i = 0; i < 120; ++i)
        lines += "<p>line " + QByteArray::number(i) + "</p>";
    for (const char *name : {"a.html", "b.html"}) {
        WriteTestFile(in + QLatin1String(name), QByteArray("<h1>") + name + "</h1>" + lines);
        // The order of adding decides the order of the pages in the combined file.
        props.List()->Add(in + QLatin1String(name));
    }
    props.List()->FindBasePath();
    ASSERT_TRUE(ExecuteThroughTheRoute(props));
    // Every page of both files, the first file first.
    QPdfDocument doc;
    ASSERT_EQ(doc.load(dest), QPdfDocument::Error::None);
    const int pages = doc.pageCount();
    ASSERT_GE(pages, 4);
    // Both sources have the same length apart from one letter of the heading, so they take equally
    // many pages and the total is even. With 6 pages, for example, the second file starts at index
    // 6 / 2 = 3.
    ASSERT_EQ(pages % 2, 0);
    EXPECT_TRUE(doc.getAllText(0).text().contains(QStringLiteral("a.html")));
    EXPECT_TRUE(doc.getAllText(pages / 2).text().contains(QStringLiteral("b.html")));
}
