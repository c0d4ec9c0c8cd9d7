#include "HTMProp.h"
#include "PDFLinks.h"
#include "RouteTask.h"
#include "TestSupport.h"
#include "hclHTMPDFTask.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RouteTask, OutputTypeChoosesTheRendererOrTheRoutesError)
{
    THTMLConvertProperties props;
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        bool Renderer;
    };
    const Case cases[] = {{THTMLConvertProperties::htPDF, true}, {THTMLConvertProperties::htTIFF, false},
                          {THTMLConvertProperties::htEMF, false}, {THTMLConvertProperties::htJPG, false},
                          {THTMLConvertProperties::htDOC, false}};
    for (const Case &c : cases) {
        props.SetConvertType(c.Type);
        TMailHCLTask route(&props);
        if (c.Renderer) {
            EXPECT_TRUE(qobject_cast<ThclMailPDFTask *>(route.GetTask(QStringLiteral("m.eml"))));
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
