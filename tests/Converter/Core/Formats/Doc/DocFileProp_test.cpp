/*
 * Checks which texts count as web addresses, and that the combine options of a document survive a
 * save and a load. A small job class carries the properties through the settings file.
 */
#include "Formats/Doc/DocFileProp.h"
#include "../FormatTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class TDocJob : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TDocFileProperties *Doc READ Doc)
public:
    TDocFileProperties *Doc() const { return FDoc.get(); }

private:
    std::unique_ptr<TDocFileProperties> FDoc = std::make_unique<TDocFileProperties>();
};
} // namespace

TEST(DocFileProp, WebAddresses)
{
    struct TCase
    {
        const char *text;
        bool web;
    } cases[] = {
        {"http://example.org/a", true}, {"HTTPS://EXAMPLE.ORG", true}, {"https://", true},
        {"https:/example.org", false},  {"ftp://example.org", false},  {"C:\\mail\\http://", false},
        {"/home/user/page.html", false}, {"http:", false},             {"", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsWebAddress(QString::fromLatin1(c.text)), c.web) << c.text;
}

TEST(DocFileProp, CombineOptionsRoundTrip)
{
    TDocJob job;
    EXPECT_EQ(job.Doc()->Owner(), nullptr);
    EXPECT_EQ(job.Doc()->CombineOptions(), TDocFileProperties::TCombineDocOptions(TDocFileProperties::cdoTOC));
    QTemporaryDir dir;
    TDocJob back;
    // A different value first, so that the test fails if the default cdoTOC is left out when
    // saving or skipped when loading.
    back.Doc()->SetCombineOptions(TDocFileProperties::cdoEveryFileNewPage);
    QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("CombineOptions=\"cdoTOC\""));
    EXPECT_EQ(back.Doc()->CombineOptions(), TDocFileProperties::TCombineDocOptions(TDocFileProperties::cdoTOC));
    job.Doc()->SetCombineOptions({});
    text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    // An empty set is written out as a word; if it were omitted, back would keep cdoTOC. XML may
    // escape its angle brackets.
    EXPECT_TRUE(text.contains("<empty>") || text.contains("&lt;empty&gt;"));
    EXPECT_EQ(back.Doc()->CombineOptions(), TDocFileProperties::TCombineDocOptions());
}

#include "DocFileProp_test.moc"
