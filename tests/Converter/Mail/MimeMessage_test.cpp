/*
 * Checks mail parsing by giving raw bytes to TMimeMessage::SetSource and comparing the decoded
 * subject, addresses, bodies and attachments with known values. Two tests take their mail from
 * fixture files; the last one feeds 8-bit text without a declared charset to the MailCharset
 * functions, then through a whole message. Attachment handlers are set before SetSource, because
 * their results are expected as soon as that call returns.
 */
#include "MimeMessage.h"
#include "TestSupport.h"
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray ReadFixture(const QString &name)
{
    QFile f(FixturePath(QStringLiteral("mail/") + name));
    // An unreadable fixture gives an empty array and no failure here, so it shows up as mismatched
    // values in the calling test.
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
    // One entry, although the name checked below holds a comma: a quoted comma does not split the
    // address.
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
    // Stops on a wrong count, since data[0] below would read past the end of an empty list.
    ASSERT_EQ(data.size(), 5);
    EXPECT_EQ(data[0], QByteArray("%PDF-1.4\n"));
}

TEST(MailCharset, UndeclaredBytesThatAreNotUtf8KeepEveryCharacter)
{
    // The detector may still call such short values UTF-8; decoding them as
    // UTF-8 would drop every byte that is not valid there.
    struct Case { const char *Bytes; const char *Text; } cases[] = {
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"Caf\xE9 cr\xE8me br\xFBl\xE9" "e", "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e"},
        {"na\xEFve \x80 5", "na\xC3\xAFve \xE2\x82\xAC 5"},
        {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    // 0xE9 opens a three-byte sequence in UTF-8, so "Caf\xE9" is incomplete there and must be read
    // as a single-byte charset. 0x80 has to become the euro sign, which ISO Latin-1 does not give.
    for (const Case &c : cases) {
        EXPECT_EQ(S(MailCharset::DecodeUndeclared(QByteArray(c.Bytes))), c.Text) << c.Bytes;
        EXPECT_EQ(S(MailCharset::DecodeHeader(QByteArray(c.Bytes))), c.Text) << c.Bytes;
    }
    TMimeMessage m;
    m.SetSource("Subject: Caf\xE9\r\nFrom: a@example.org\r\n\r\nCaf\xE9\r\n");
    EXPECT_EQ(S(m.Subject), "Caf\xC3\xA9");
    ASSERT_TRUE(m.TextBody());
    EXPECT_EQ(m.TextBody()->Lines, QStringList{QStringLiteral("Caf\u00e9")});
}
