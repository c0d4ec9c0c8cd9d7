#include "HTMProp.h"
#include "TestSupport.h"
#include "hclHTMPDFTask.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(hclHTMTask, FitImagesMakesWidePicturesFitThePage)
{
    struct Case
    {
        QByteArray In;
        QByteArray Out;
    };
    const Case cases[] = {
        // Upper-case names, quoted values: width to the page, height in
        // proportion; the next picture is still looked at.
        {"<IMG SRC=\"a.png\" WIDTH=\"1200\" HEIGHT=\"600\"><img src=b.png width=1000 height=100>",
         "<IMG SRC=\"a.png\" WIDTH=\"794\" HEIGHT=\"397\"><img src=b.png width=794 height=79>"},
        // Inches: 5in is 480 pixels, narrower than the page.
        {"<img src=a.png width=5in>", "<img src=a.png width=5in>"},
        {"<img src=a.png width=9in height=2>", "<img src=a.png width=794 height=2>"},
        // Narrow enough: unchanged.
        {"<img width='300' src=a.png>", "<img width='300' src=a.png>"},
        // Without a width: a maximum width, also into a style of its own.
        {"<img src=a.png>", "<img  style=\"max-width:794px;\" src=a.png>"},
        {"<img src=a.png style=\"border:0\">", "<img src=a.png style=\"max-width:794px;border:0\">"},
        // Whole names only: data-width and max-width are no width.
        {"<img data-width=\"2000\" src=a.png>", "<img  style=\"max-width:794px;\" data-width=\"2000\" src=a.png>"},
        // A tag without its end is copied as it is.
        {"<p>x</p><img src=a.png width=2000", "<p>x</p><img src=a.png width=2000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ThclHTMTask::FitImages(c.In, 794), c.Out) << c.In.constData();
}

namespace {

// A task whose page count is set by the test.
class TPagedTask : public ThclHTMPDFTask
{
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;
    void SetPages(int N) { FPageCount = N; }
};

} // namespace

TEST(hclHTMTask, PageFileNamesCarryPaddedNumbers)
{
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htTIFF);
    TPagedTask task(&props);
    struct Case
    {
        int Pages;
        int Page;
        const char *Name;
    };
    const Case cases[] = {{1, 1, "/x/out.tif"},           {3, 1, "/x/out Page 1.tif"}, {3, 3, "/x/out Page 3.tif"},
                          {12, 3, "/x/out Page 03.tif"},  {12, 12, "/x/out Page 12.tif"},
                          {120, 7, "/x/out Page 007.tif"}};
    for (const Case &c : cases) {
        task.SetPages(c.Pages);
        EXPECT_EQ(task.GetPageFileName(QStringLiteral("/x/out.tif"), c.Page), QLatin1String(c.Name)) << c.Pages;
    }
    // One long picture keeps the name.
    props.Image()->SetImageOptions(TImageFormatProperties::iffOneLongPage);
    task.SetPages(3);
    EXPECT_EQ(task.GetPageFileName(QStringLiteral("/x/out.tif"), 2), QStringLiteral("/x/out.tif"));
}

TEST(hclHTMTask, PageTextFromTheLinesOrStreamEventOrFileAnyUnicode)
{
    QTemporaryDir dir;
    THTMLConvertProperties props;
    props.SetConvertType(THTMLConvertProperties::htPDF);
    ThclHTMPDFTask task(&props);
    const QString file = WriteTestFile(dir.path() + QStringLiteral("/m.html"), "<p>from the file</p>");
    const QString dest = dir.path() + QStringLiteral("/m.pdf");
    // The lines event wins and keeps every character.
    task.SetOnGetStrings([](const QString &, QStringList &Lines) {
        Lines = {QStringLiteral("<p>\u0416\u0438\u0432\u0438 \u4E2D\u6587 \u05E9\u05DC\u05D5\u05DD</p>")};
        return true;
    });
    ASSERT_EQ(task.Convert(file, dest, nullptr), crOK);
    EXPECT_TRUE(QString::fromUtf8(task.CurrentHTML()).contains(QStringLiteral("\u4E2D\u6587")));
    task.SetOnGetStrings({});
    task.SetOnGetStream([](const QString &) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData("<p>from the stream</p>");
        buffer->open(QIODevice::ReadOnly);
        return std::unique_ptr<QIODevice>(std::move(buffer));
    });
    ASSERT_EQ(task.Convert(file, dest, nullptr), crOK);
    EXPECT_EQ(task.CurrentHTML(), QByteArray("<p>from the stream</p>"));
    task.SetOnGetStream({});
    ASSERT_EQ(task.Convert(file, dest, nullptr), crOK);
    EXPECT_EQ(task.CurrentHTML(), QByteArray("<p>from the file</p>"));
}
