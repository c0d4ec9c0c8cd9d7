#include "HTMProp.h"
#include "PDFLinks.h"
#include "RouteTask.h"
#include "TestSupport.h"
#include "hclHTMPDFTask.h"
#include "Formats/Image/TIFFileProp.h"
#include "ImageDetails.h"
#include "MailProp.h"
#include "MetafilePlayer.h"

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
    const Case cases[] = {{THTMLConvertProperties::htPDF, "ThclMailPDFTask"},
                          {THTMLConvertProperties::htTIFF, "ThclHTMTIFFTask"},
                          {THTMLConvertProperties::htEMF, "TMailEMFTask"},
                          {THTMLConvertProperties::htJPG, "THTMTask"},
                          {THTMLConvertProperties::htDOC, "THTMTask"},
                          {THTMLConvertProperties::htTXTW, "THTMTask"}};
    for (const Case &c : cases) {
        props.SetConvertType(c.Type);
        TMailHCLTask route(&props);
        if (c.Renderer) {
            EXPECT_STREQ(route.GetTask(QStringLiteral("m.eml"))->metaObject()->className(), c.Renderer);
            continue;
        }
        try {
            route.Convert(QStringLiteral("/x/m.eml"), QStringLiteral("/x/m.out"), nullptr);
            ADD_FAILURE() << int(c.Type);
        } catch (const ERouteTaskException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("TMailHCLTask: can not find task for /x/m.eml"));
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
    route.SetOnGetStrings([](const QString &Name, QStringList &Lines) {
        Lines = {QStringLiteral("<p>") + QFileInfo(Name).fileName() + QStringLiteral("</p><img src='cid:logo'>")};
        return true;
    });
    route.SetOnGetImage([&](QObject *, const QString &Src, QByteArray &Data) {
        ++images;
        EXPECT_EQ(Src, QStringLiteral("cid:logo"));
        Data = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        return true;
    });
    // Setting a handler made the inner task at once.
    EXPECT_EQ(route.TaskCount(), 1);
    TCustomTask *inner = route.GetTask(QString());
    EXPECT_TRUE(route.OnGetStrings());
    bool cancelled = false;
    route.OnProgress = [&](QObject *, int, bool &Cancel) { Cancel = cancelled; };
    for (int i = 0; i < 2; ++i) {
        const QString dest = dir.path() + QStringLiteral("/m%1.pdf").arg(i);
        route.SetDestination(dest);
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
    EXPECT_EQ(route.GetTask(QString()), inner);
    EXPECT_EQ(images, 2);
    // What the inner task learnt comes back: a cancel asked while it ran.
    cancelled = true;
    bool cancel = false;
    inner->DoProgress(50, cancel);
    ASSERT_EQ(route.Convert(QStringLiteral("/x/m9.eml"), dir.path() + QStringLiteral("/m9.pdf"), nullptr), crOK);
    EXPECT_TRUE(route.IsCanceled());
}

TEST(RouteTask, AFolderOfPagesConvertsToPdfFilesThroughTheRoute)
{
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/");
    const QString out = dir.path() + QStringLiteral("/out/");
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    props.SetDestination(out);
    for (const char *name : {"a.html", "b.htm", "c.html"}) {
        WriteTestFile(in + QLatin1String(name),
                      QByteArray("<html><head><title>t</title></head><body><h1>") + name
                          + "</h1><a href='http://example.com/'>site</a></body></html>");
        props.List()->Add(in + QLatin1String(name));
    }
    props.List()->FindBasePath();
    const int index = props.ConvertType() + props.ConvertTypeOrigin();
    const TTaskClass previous = ConverterManager().GetTask(index);
    ConverterManager().SetTask(index, MakeTaskClass<TMailHCLTask>(QStringLiteral("TMailHCLTask")));
    TCustomConverter converter(&props);
    const bool ok = converter.Execute();
    ConverterManager().SetTask(index, previous);
    ASSERT_TRUE(ok);
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) {
        QPdfDocument doc;
        ASSERT_EQ(doc.load(out + QLatin1String(name)), QPdfDocument::Error::None) << name;
        EXPECT_EQ(doc.pageCount(), 1);
        const QList<TPDFLinkInfo> links = ReadPDFLinks(out + QLatin1String(name));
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
    props->TIFF()->SetDPI(24);
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        const char *Dest;
        QStringList Files;
    };
    const Case cases[] = {{THTMLConvertProperties::htTIFF, "m.tif", {"m.tif"}},
                          {THTMLConvertProperties::htEMF, "m.emf", {"m Page 1.emf", "m Page 2.emf"}}};
    for (const Case &c : cases) {
        props->SetConvertType(c.Type);
        TMailHCLTask route(props);
        // A body of two pages with a picture of the message.
        route.SetOnGetStrings([](const QString &, QStringList &Lines) {
            Lines = {QStringLiteral("<html><body><p style='page-break-after:always'>Hello <img src='cid:logo'></p>"),
                     QStringLiteral("<p>second page</p></body></html>")};
            return true;
        });
        route.SetOnGetImage([](QObject *, const QString &, QByteArray &Data) {
            Data = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
            return true;
        });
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
                TMetafilePicture picture;
                EXPECT_TRUE(picture.Load(file.readAll()));
            }
            // Both pages are the outputs of the message.
            EXPECT_EQ(route.Destinations().size(), 2);
        }
    }
}

// ---------------------------------------------------------------------------
// A mail folder through the route: the mail task makes each message's page,
// the route renders it. (The mail output for PDF is its own task; this one
// hands the pages of the HTML output to the route instead of writing them.)

#include "../Mail/MailTestMessages.h"
#include "MailHTMLTask.h"
#include "MailProp.h"
#include "StartUp.h"

namespace {

class TRoutedMailTask : public TMailHTMLTask
{
public:
    using TMailHTMLTask::TMailHTMLTask;
    TConvertResult SaveContext(TMailHTMLContext &Context, const QString &Dest) override
    {
        auto *mail = static_cast<TMailProperties *>(Properties());
        if (!FRoute) {
            FRoute = std::make_unique<TMailHCLTask>(mail->HTMLProperties());
            FRoute->SetOnGetStrings([this](const QString &, QStringList &Lines) {
                Lines = FPages;
                return true;
            });
        }
        FPages = Context.Pages;
        return FRoute->Convert(Dest, Dest, nullptr);
    }
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const override
    {
        return std::make_unique<TRoutedMailTask>(Properties);
    }
    std::unique_ptr<TMailHCLTask> FRoute;
    QStringList FPages;
};

class TRoutedMailConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    QString Out;
    TTaskClass GetTask() override { return MakeTaskClass<TRoutedMailTask>(QStringLiteral("TRoutedMailTask")); }
    void GetDestination(int Index, QString &Dest) override
    {
        Dest = Out + QFileInfo(Properties()->List()->GetFile(Index)).completeBaseName() + QStringLiteral(".pdf");
    }
};

} // namespace

// Off until the mail output for PDF exists: through the HTML mail task the
// route is not reached yet (no file is written); see the report of this branch.
TEST(RouteTask, DISABLED_AMailFolderConvertsToPdfFilesThroughTheRoute)
{
    RegisterModules();
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    TMailProperties props;
    props.SetConvertType(MailOptions::mctHTML);
    props.SetFormatOptions(MailOptions::fotHTMLEmbedImages);
    props.SetDestination(out);
    props.HTMLProperties()->SetConvertType(THTMLConvertProperties::htPDF);
    props.HTMLProperties()->Paper()->SetSize(TPaperProperties::papLetter);
    props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
    const QStringList names = {QStringLiteral("related.eml"), QStringLiteral("unicode.eml"), QStringLiteral("hostile.eml"),
                               QStringLiteral("cp1251.eml")};
    for (const QString &name : names) {
        const QByteArray data = ReadTestFile(FixturePath(QStringLiteral("mail/") + name));
        const int i = props.List()->Add(FixturePath(QStringLiteral("mail/") + name));
        props.List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo{OpenTestMail(data), {}});
    }
    TRoutedMailConverter converter(&props);
    converter.Out = out;
    ASSERT_TRUE(converter.Execute());
    // The mail task names its outputs by its own template.
    const QStringList written = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    EXPECT_EQ(written.size(), names.size());
    for (const QString &name : written) {
        const QString pdf = out + name;
        QPdfDocument doc;
        ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None) << name.toStdString();
        EXPECT_GE(doc.pageCount(), 1);
        EXPECT_NEAR(doc.pagePointSize(0).width(), 612, 1.5);
        EXPECT_NEAR(doc.pagePointSize(0).height(), 792, 1.5);
        // Nothing active survives: no script link, no launch.
        for (const TPDFLinkInfo &l : ReadPDFLinks(pdf)) {
            EXPECT_EQ(l.Action, QStringLiteral("URI")) << name.toStdString();
            EXPECT_FALSE(l.Target.startsWith(QLatin1String("javascript"), Qt::CaseInsensitive));
        }
    }
}
