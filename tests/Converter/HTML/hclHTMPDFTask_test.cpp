#include "HTMProp.h"
#include "PDFLinks.h"
#include "TestSupport.h"
#include "hclHTMPDFTask.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PDFTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        props.SetConvertType(THTMLConvertProperties::htPDF);
        task = std::make_unique<ThclHTMPDFTask>(&props);
    }
    QString Write(const QString &Name, const QByteArray &Bytes) { return WriteTestFile(dir.path() + u'/' + Name, Bytes); }
    QTemporaryDir dir;
    THTMLConvertProperties props;
    std::unique_ptr<ThclHTMPDFTask> task;
};

} // namespace

TEST_F(PDFTask, WritesPagesOfThePaper)
{
    const QString src = Write(QStringLiteral("a.html"), "<html><body><h1>Hello</h1><p style='page-break-after:always'>one</p><p>two</p></body></html>");
    const QString dest = dir.path() + QStringLiteral("/out/a.pdf");
    EXPECT_EQ(task->Convert(src, dest, nullptr), crOK);
    QPdfDocument doc;
    ASSERT_EQ(doc.load(dest), QPdfDocument::Error::None);
    EXPECT_EQ(doc.pageCount(), 2);
    const QSizeF size = doc.pagePointSize(0);
    EXPECT_NEAR(size.width(), 595.3, 1.5);
    EXPECT_NEAR(size.height(), 841.9, 1.5);
}
