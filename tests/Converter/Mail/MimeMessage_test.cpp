#include "MimeMessage.h"
#include "TestSupport.h"
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray ReadFixture(const QString &name)
{
    QFile f(FixturePath(QStringLiteral("mail/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

std::string S(const QString &s)
{
    return s.toStdString();
}

} // namespace

TEST(TMimeMessage, ParsesHeadersAddressesAndBodies)
{
    TMimeMessage m;
    m.SetSource(ReadFixture("alternative.eml"));
    EXPECT_EQ(S(m.Subject), "Alternative test");
    EXPECT_EQ(S(m.From->Name), "Alice Example");
    EXPECT_EQ(S(m.From->Email), "alice@example.org");
    ASSERT_EQ(m.ToList->Count(), 2);
    EXPECT_EQ(S(m.ToList->Item(1)->Email), "carol@example.com");
    ASSERT_EQ(m.CCList->Count(), 1);
    EXPECT_EQ(S(m.CCList->Item(0)->Name), "Dave, D.");
    ASSERT_TRUE(m.TextBody());
    EXPECT_EQ(m.TextBody()->Lines, (QStringList{"Hello Bob,", "second line"}));
    ASSERT_TRUE(m.HtmlBody());
    EXPECT_EQ(m.HtmlBody()->Lines, QStringList{QStringLiteral("<p>Caf\u00e9</p>")});
    EXPECT_EQ(S(m.RawHeader("return-path")), "<bounce@example.org>");
    EXPECT_TRUE(m.AttachmentParts().empty());
}

TEST(TMimeMessage, AttachmentNamesAndEvents)
{
    TMimeMessage m;
    QStringList names;
    QList<QByteArray> data;
    m.OnSaveAttachment = [](const std::shared_ptr<TMimeBody> &, bool &want) { want = true; };
    m.OnDataAdded = [&](const std::shared_ptr<TMimeBody> &part, const QByteArray &bytes) {
        names << part->FileName;
        data << bytes;
    };
    m.SetSource(ReadFixture("mixed.eml"));
    EXPECT_EQ(names, (QStringList{"report", "notes.txt", QStringLiteral("\u20ac price.txt"),
                                  QStringLiteral("r\u00e9sum\u00e9.txt"), "long name part2.bin"}));
    ASSERT_EQ(data.size(), 5);
    EXPECT_EQ(data[0], QByteArray("%PDF-1.4\n"));
}
