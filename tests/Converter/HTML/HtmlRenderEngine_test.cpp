#include "HtmlRenderEngine.h"

#include "xFileUtil.h"

#include <QPageLayout>
#include <QPageSize>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QByteArray PageWithPicture = "<html><body><p>Hello</p><img src=\"cid:one\"></body></html>";

} // namespace

// A picture of the message whose data cannot be read fails the page with the
// reader's failure instead of leaving a page without it, which would be
// written as a whole output; a reference that is only not found stays a
// missing picture, and a failure does not outlive its page.
TEST(HtmlRenderEngine, AResolverThatFailsFailsThePageWithItsFailure)
{
    THtmlRenderEngine engine;
    QStringList asked;
    try {
        engine.Load(PageWithPicture, true, [&](const QString &Reference, THtmlResourceKind) -> THtmlResource {
            asked << Reference;
            throw EInOutError(QStringLiteral("Cannot read the attachment"), QStringLiteral("one.png"),
                              QStringLiteral("Input/output error"));
        });
        FAIL() << "the page loaded without its picture";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.FileName(), QStringLiteral("one.png"));
        EXPECT_EQ(e.Reason(), QStringLiteral("Input/output error"));
    }
    EXPECT_EQ(asked, QStringList{QStringLiteral("cid:one")});

    // Not found: the page loads, prints, and the earlier failure is gone.
    asked.clear();
    EXPECT_NO_THROW(engine.Load(PageWithPicture, true, [&](const QString &Reference, THtmlResourceKind) {
        asked << Reference;
        return THtmlResource();
    }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("cid:one")});
    EXPECT_FALSE(engine.PrintToPdf(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF())).isEmpty());
}
