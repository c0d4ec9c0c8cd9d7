/*
 * Feeds mail sources, from fixture files or built in place, to TMimeMessage and checks the
 * headers, recipients, bodies and attachments it gives. SetSource does the parsing and calls the
 * attachment callbacks while it runs, so a test sets them first and reads the results afterwards.
 * Other tests call the helpers for addresses, charsets and part text directly. The address tests
 * also cover very deep or colon-filled fields, which must be bounded before a parser sees them.
 */
#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "TestSupport.h"
#include <QFile>
#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Gives an empty array when the fixture cannot be opened, so a missing file shows up as failed
// expectations on an empty message.
QByteArray ReadFixture(const QString &name)
{
    QFile f(FixturePath(QStringLiteral("mail/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Converts to UTF-8, so that expected values can be plain literals and a failure prints readable
// text.
std::string SMimeMessage(const QString &s)
{
    return s.toStdString();
}

} // namespace

TEST(TMimeMessage, ParsesHeadersAddressesAndBodies)
{
    TMimeMessage m;
    m.SetSource(ReadFixture("alternative.eml"));
    EXPECT_EQ(SMimeMessage(m.Subject), "Alternative test");
    EXPECT_EQ(SMimeMessage(m.From->Name), "Alice Example");
    EXPECT_EQ(SMimeMessage(m.From->Email), "alice@example.org");
    ASSERT_EQ(m.ToList->Count(), 2);
    EXPECT_EQ(SMimeMessage(m.ToList->Item(1)->Email), "carol@example.com");
    ASSERT_EQ(m.CCList->Count(), 1);
    // The comma is part of the name; the count of one above shows that it did not split the entry.
    EXPECT_EQ(SMimeMessage(m.CCList->Item(0)->Name), "Dave, D.");
    ASSERT_TRUE(m.TextBody());
    EXPECT_EQ(m.TextBody()->Lines(), (QStringList{"Hello Bob,", "second line"}));
    ASSERT_TRUE(m.HtmlBody());
    EXPECT_EQ(m.HtmlBody()->Lines(), QStringList{QStringLiteral("<p>Caf\u00e9</p>")});
    EXPECT_EQ(SMimeMessage(m.RawHeader("return-path")), "<bounce@example.org>");
    // The two bodies are alternatives of the same text, so neither may be listed as an attachment.
    EXPECT_TRUE(m.AttachmentParts().empty());
}

TEST(TMimeMessage, AttachmentNamesAndEvents)
{
    TMimeMessage m;
    QStringList names;
    QList<QByteArray> data;
    // Setting want asks for the part's data, which OnDataAdded then receives.
    m.OnSaveAttachment = [](const std::shared_ptr<TMimeBody> &, bool &want) { want = true; };
    m.OnDataAdded = [&](const std::shared_ptr<TMimeBody> &part, const QByteArray &bytes) {
        names << part->FileName;
        data << bytes;
    };
    m.SetSource(ReadFixture("mixed.eml"));
    // The names are checked in the order the callback ran, and already decoded.
    EXPECT_EQ(names, (QStringList{"report", "notes.txt", QStringLiteral("\u20ac price.txt"),
                                  QStringLiteral("r\u00e9sum\u00e9.txt"), "long name part2.bin"}));
    ASSERT_EQ(data.size(), 5);
    EXPECT_EQ(data[0], QByteArray("%PDF-1.4\n"));
}

namespace {

// The headers must end with a line end of their own or be empty, because the Subject field is
// appended directly to them.
QByteArray MessageMimeMessage(const QByteArray &headers, const QByteArray &body = "body\r\n")
{
    return headers + "Subject: s\r\n\r\n" + body;
}

QStringList AddressesMimeMessage(const TMailAddressList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Item(i)->Name + u'|' + list.Item(i)->Email;
    return out;
}

// A To value whose groups nest depth times around one address.
QByteArray NestedGroups(int depth)
{
    return QByteArray("a:").repeated(depth) + "x@example.org" + QByteArray(";").repeated(depth);
}

} // namespace

TEST(TMimeMessage, AddressListsAreSplitBeforeNamesAreDecoded)
{
    struct TCase
    {
        // One header field without its line end, which the loop adds.
        const char *Header;
        // The expected entries in the form of AddressesMimeMessage.
        QStringList To;
    } cases[] = {
        // An encoded word is a display name: it never supplies an address
        // or a separator.
        {"To: =?utf-8?Q?Bank_=3Csupport=40bank.example=3E?= <attacker@evil.example>",
         {"Bank <support@bank.example>|attacker@evil.example"}},
        {"To: =?utf-8?Q?Doe=2C_John?= <john@example.org>, carol@example.org",
         {"Doe, John|john@example.org", "|carol@example.org"}},
        {"To: \"=?iso-8859-1?Q?Andr=E9?=\" <andre@example.org>", {QStringLiteral("Andr\u00e9|andre@example.org")}},
        // Group members are recipients; an empty group names none.
        {"To: Team: ann@example.org, bob@example.org;", {"|ann@example.org", "|bob@example.org"}},
        {"To: undisclosed-recipients:;", {}},
        // Text that holds no address is kept as one recipient.
        {"To: this is not an address list", {"|this is not an address list"}},
        {"To: =?utf-8?Q?Caf=C3=A9_list?=;", {QStringLiteral("|Caf\u00e9 list")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Header);
        TMimeMessage m;
        m.SetSource(MessageMimeMessage(QByteArray("From: a@example.org\r\n") + c.Header + "\r\n"));
        EXPECT_EQ(AddressesMimeMessage(*m.ToList), c.To);
    }

    TMimeMessage m;
    // The same rule for the single address of From, and for Cc with its comma hidden in base64.
    m.SetSource(MessageMimeMessage("From: =?utf-8?Q?Bank_=3Csupport=40bank.example=3E?= <attacker@evil.example>\r\n"
                        "Cc: =?utf-8?B?RG9lLCBKb2hu?= <john@example.org>\r\n"));
    EXPECT_EQ(SMimeMessage(m.From->Email), "attacker@evil.example");
    EXPECT_EQ(SMimeMessage(m.From->Name), "Bank <support@bank.example>");
    EXPECT_EQ(AddressesMimeMessage(*m.CCList), QStringList{"Doe, John|john@example.org"});
}

TEST(TMimeMessage, NestedGroupsAreFlattenedToOneLevel)
{
    // 45,000 nested groups in 90 KB: every path that parses address text.
    const QByteArray deep = NestedGroups(45000);
    TMimeMessage m;
    // In Cc the groups stand on a continuation line, so bounding just a field's first line would
    // not be enough.
    m.SetSource(MessageMimeMessage("From: " + deep + "\r\nTo: " + deep + "\r\nCc: x\r\n " + deep + "\r\n"));
    for (const auto &list : {m.ToList, m.CCList}) {
        ASSERT_GT(list->Count(), 0);
        // Just the last entry is checked, as flattened group names may leave entries before it.
        EXPECT_EQ(SMimeMessage(list->Item(list->Count() - 1)->Email), "x@example.org");
    }
    TMailAddressList added;
    // The list's own parser is reached here without a message around it.
    added.Add(QString::fromLatin1(deep));
    EXPECT_EQ(SMimeMessage(added.Item(added.Count() - 1)->Email), "x@example.org");
    TMailAddressItem item;
    // No result is checked: the call only has to return, where a parser that recursed once per
    // group could run out of stack.
    item.SetFullAddress(QString::fromLatin1(deep));

    // A group inside a group joins the outer one; quoted text, comments and
    // routes keep their colons. A text with no more colons than the levels
    // kept stays as it is; one more, and the deepest is bounded.
    struct TCase
    {
        QByteArray In, Out;
        // The number of group levels kept; a case that names none keeps one.
        int Depth = 1;
    } cases[] = {
        {"a:b:c@d.org;;", "a:b,c@d.org;;"},
        {"g: \"x:y\" <a@b.org>, (c:d) e@f.org;", "g: \"x:y\" <a@b.org>, (c:d) e@f.org;"},
        {"g: <@r.org:a@b.org>, h: i@j.org;", "g: <@r.org:a@b.org>, h, i@j.org;"},
        {"one: a@b.org; two: c@d.org;", "one: a@b.org; two: c@d.org;"},
        {"g: \"q\\\":\" a@b.org;", "g: \"q\\\":\" a@b.org;"},
        {"Ann <ann@example.org>, bob@example.org", "Ann <ann@example.org>, bob@example.org"},
        {"g: a@b.org;", "g: a@b.org;"},
        {"g: a@b.org;", "g, a@b.org;", 0},
        {"", "", 0},
        {"a:b:c:d:e:f:g:h: x@y.org;;;;;;;;", "a:b:c:d:e:f:g:h: x@y.org;;;;;;;;", 8},
        {"a:b:c:d:e:f:g:h:i: x@y.org;;;;;;;;;", "a:b:c:d:e:f:g:h:i, x@y.org;;;;;;;;;", 8},
        {"a:b:c:d:e:f:g:h:i: x@y.org;;;;;;;;;", "a:b:c:d:e:f:g:h:i: x@y.org;;;;;;;;;", 9},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MailAddress::BoundGroups(c.In, c.Depth), c.Out) << c.In.constData() << " depth " << c.Depth;

    // Whatever a parser takes for brackets or quotes, the colons it may see
    // are capped: here an angle bracket that never closes hides every group.
    for (const QByteArray &hidden : {"<" + deep, "\"" + deep, "(" + deep, "x@[" + deep}) {
        const QByteArray bounded = MailAddress::BoundGroups(hidden, 1);
        // None of these colons counts as a group, so the depth does not limit them and the overall
        // cap has to. The input holds 45000, and exactly MaxColons are left.
        EXPECT_EQ(bounded.count(':'), MailAddress::MaxColons);
        // Colons are replaced by other bytes, not removed, so the length stays the same.
        EXPECT_EQ(bounded.size(), hidden.size());
        added.Add(QString::fromLatin1(hidden));
        TMimeMessage hostile;
        // As above, parsing just has to finish; which recipients come out is left open.
        hostile.SetSource(MessageMimeMessage("To: " + hidden + "\r\nReply-To: " + hidden + "\r\nSender: " + hidden + "\r\n"));
    }
}

TEST(TMimeMessage, AddressFieldsOfTheSourceAreCappedBeforeParsing)
{
    // Five more than the cap, so a field that is bounded differs in its count from one that is
    // not.
    const QByteArray colons = QByteArray(":").repeated(MailAddress::MaxColons + 5);
    // The address field is written "TO :", in capitals and with a space before its colon, and goes
    // on over a second line. Another one stands after the blank line, where the header of an
    // enclosed message could be.
    const QByteArray source = "X-Note: " + colons + "\r\nTO : <" + colons + "\r\n\t" + colons
                              + "\r\nSubject: " + colons + "\r\n\r\nTo: <" + colons + "\n";
    const QByteArray bounded = MailAddress::BoundHeaderFields(source);
    ASSERT_EQ(bounded.size(), source.size());
    const QList<QByteArray> lines = bounded.split('\n');
    EXPECT_EQ(lines[0].count(':'), colons.size() + 1);     // not an address field
    // Both lines share one allowance of MaxColons; the extra one is the colon after the field
    // name, which is not counted against it.
    EXPECT_EQ(lines[1].count(':') + lines[2].count(':'),     // one field over two lines
              MailAddress::MaxColons + 1);
    EXPECT_EQ(lines[3].count(':'), colons.size() + 1);
    EXPECT_EQ(lines[5].count(':'), MailAddress::MaxColons + 1); // any level of the source

    // Where a field begins and ends: a lone CR ends a line too, a field's
    // colons may all stand on its continuation lines, and the continuation
    // lines of another field are never taken for an address field.
    const int capped = MailAddress::MaxColons;
    const struct
    {
        QByteArray Source;
        // The sum of each field name's colon and of what its value keeps: MaxColons in an address
        // field, and all MaxColons + 5 in any other. In the first source, X and Cc give 1 + 1 and
        // the value of Cc gives the cap.
        int Colons; // in the whole result
    } fields[] = {
        {"X: y\rCc: <" + colons + "\n", 1 + 1 + capped},
        {"To: a@b.org,\r\n <" + colons + "\r\n", 1 + capped},
        {"To: a@b.org,\n\t<" + colons + "\n\t" + colons + "\nX: " + colons + "\n",
         1 + capped + 1 + int(colons.size())},
        {"Subject: a\r\n\tTo: <" + colons + "\r\nBcc: <" + colons + "\r\n",
         1 + 1 + int(colons.size()) + 1 + capped},
        {QByteArray(200000, 'A') + "\r\nFrom: <" + colons, 1 + capped},
    };
    for (const auto &f : fields) {
        // Calling data() detaches this copy, so f.Source keeps its bytes for the comparison below.
        QByteArray inPlace = f.Source;
        // Each of these sources has an address field over the cap, and the call must return true
        // for it.
        EXPECT_TRUE(MailAddress::BoundHeaderFieldsInPlace(inPlace.data(), inPlace.size()));
        EXPECT_EQ(inPlace.count(':'), f.Colons) << f.Source.left(40).constData();
        // The copying form has to give the same bytes as the one that works in place.
        EXPECT_EQ(MailAddress::BoundHeaderFields(f.Source), inPlace);
    }
}

TEST(TMimeMessage, ByteOrderMarkBeforeTheFirstHeader)
{
    TMimeMessage m;
    // The literal is split after the mark because the F of "From" is a hex digit and would be read
    // as part of the last escape. The mark itself must not become part of the first field's name,
    // or From would not be found.
    m.SetSource("\xEF\xBB\xBF" "From: Ann <ann@example.org>\r\nSubject: With mark\r\n\r\nbody\r\n");
    EXPECT_EQ(SMimeMessage(m.From->Email), "ann@example.org");
    EXPECT_EQ(SMimeMessage(m.Subject), "With mark");
    EXPECT_EQ(SMimeMessage(m.RawHeader("From")), "Ann <ann@example.org>");
}

TEST(TMimeMessage, NamesFromTypesWithoutSubtypeAndFromDispositions)
{
    TMimeMessage m;
    QStringList names;
    // The flag is left alone, as this test needs the names and not the data.
    m.OnSaveAttachment = [&names](const std::shared_ptr<TMimeBody> &part, bool &) { names << part->FileName; };
    m.SetSource("Content-Type: multipart/related; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:p\">\r\n"
                "--b\r\nContent-Type: application; name=\"report one.pdf\"\r\n\r\n%PDF\r\n"
                "--b\r\nContent-Type: application; name*=utf-8''r%C3%A9sum%C3%A9.txt\r\n\r\nx\r\n"
                "--b\r\nContent-Type: image/png\r\nContent-Disposition: inline; filename=\"chart.png\"\r\n"
                "Content-ID: <p>\r\n\r\npng\r\n"
                "--b\r\nContent-Type: image/gif; name=\"typed.gif\"\r\nContent-Disposition: inline; filename=other.gif\r\n"
                "\r\ngif\r\n"
                "--b--\r\n");
    // The text/html part is not announced. A name in the Content-Type wins over the disposition's
    // filename, hence "typed.gif" and not "other.gif"; "chart.png" comes from the disposition
    // because its type has no name.
    EXPECT_EQ(names, (QStringList{"report one.pdf", QStringLiteral("r\u00e9sum\u00e9.txt"), "chart.png", "typed.gif"}));
}

TEST(TMimeMessage, EveryAttachmentPartGetsItsOwnData)
{
    // Many parts: each one's data is found by its part, not by a search.
    QByteArray source = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        source += "--b\r\nContent-Type: application/octet-stream; name=f" + QByteArray::number(i) + "\r\n\r\ndata "
                  + QByteArray::number(i) + "\r\n";
    source += "--b--\r\n";
    TMimeMessage m;
    int seen = 0;
    m.OnSaveAttachment = [](const std::shared_ptr<TMimeBody> &, bool &want) { want = true; };
    m.OnDataAdded = [&seen](const std::shared_ptr<TMimeBody> &part, const QByteArray &data) {
        // The number in the name ties a part to its data: "f17" must come with "data 17". The line
        // end before the next boundary belongs to the boundary, not to the data.
        EXPECT_EQ(QByteArray("data ") + part->FileName.mid(1).toLatin1(), data);
        ++seen;
    };
    m.SetSource(source);
    // Without this count, a part whose callback never ran would go unnoticed.
    EXPECT_EQ(seen, count);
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
    for (const Case &c : cases) {
        // Body text and header values go through different functions, which must agree on the same
        // bytes.
        EXPECT_EQ(SMimeMessage(MailCharset::DecodeUndeclared(QByteArray(c.Bytes))), c.Text) << c.Bytes;
        EXPECT_EQ(SMimeMessage(MailCharset::DecodeHeader(QByteArray(c.Bytes))), c.Text) << c.Bytes;
    }
    // The same through a whole message that declares no charset, for its subject and its body.
    TMimeMessage m;
    m.SetSource("Subject: Caf\xE9\r\nFrom: a@example.org\r\n\r\nCaf\xE9\r\n");
    EXPECT_EQ(SMimeMessage(m.Subject), "Caf\xC3\xA9");
    ASSERT_TRUE(m.TextBody());
    EXPECT_EQ(m.TextBody()->Lines(), QStringList{QStringLiteral("Caf\u00e9")});
}

// A part written out as it is decoded gives the bytes it decodes to whole,
// in every transfer encoding and for an enclosed message.
TEST(TMimeMessage, DataWrittenAsDecodedIsTheDecodedData)
{
    const char raw[] = "binary \x00\x01\xFF line\r\nend";
    // The text holds a zero byte, so its length comes from sizeof, less the terminator: 20 bytes,
    // repeated to 100000. That makes the part large, and toBase64 puts it on one line of 133336
    // characters.
    const QByteArray payload = QByteArray(raw, sizeof raw - 1).repeated(5000);
    const QByteArray source = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                              "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                              + payload.toBase64() + "\r\n"
                              "--b\r\nContent-Type: application/x-q\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                              "caf=C3=A9 and a soft=\r\nbreak =3D\r\n"
                              "--b\r\nContent-Type: application/x-uu\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
                              "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n"
                              "--b\r\nContent-Type: application/x-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                              "plain \xE9 text\r\n"
                              "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nhello\r\n"
                              "--b--\r\n";
    TMimeMessage m;
    m.SetSource(source);
    const auto parts = m.AttachmentParts();
    // The enclosed message counts as an attachment too, as the fifth part.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0]->DecodedData(), payload);
    // In the uuencoded line "#86)C" the first character gives the length, 35 - 32 = 3, and the
    // other four hold the bytes of "abc".
    EXPECT_EQ(parts[2]->DecodedData(), QByteArray("abc"));
    for (const auto &part : parts) {
        QByteArray written;
        QBuffer out(&written);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(part->WriteDecodedData(out));
        // For the remaining parts the two ways of decoding are compared with each other, not with
        // a known result.
        EXPECT_EQ(written, part->DecodedData()) << qPrintable(part->ContentType);
    }
}

// A text part's text is its lines each ended by CR LF, whatever ends them in
// the part and wherever a line end falls among the units looked at at once.
TEST(MimeTextPartText, IsThePartsLinesEndedByCrLf)
{
    // The texts mix LF, CR LF and lone CR, put empty lines at the end, and place line ends after
    // runs of different lengths.
    const char *texts[] = {
        "",
        "one line, no end",
        "a\nb\r\nc",
        "seven!\nfifteen units.\r\n\r\n\n",
        "twelve chars\r\r\nlone\rcr\n",
        "0123456\r\n0123456789abcde\r\n01234567\n",
        "\n\n\r\n",
    };
    for (const char *text : texts) {
        // Forty copies in a row move the line ends to other offsets, and a text without a final
        // line end runs on into its next copy.
        for (int repeat : {1, 40}) {
            QByteArray bytes;
            for (int i = 0; i < repeat; ++i)
                bytes += text;
            const QStringList lines = MimeTextPartLines(bytes, QStringLiteral("utf-8"), false);
            // The lines from MimeTextPartLines are the reference, so both functions must agree on
            // what ends a line. No lines give an empty text without a line end, while a last line
            // that had none gets one: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n".
            const QString expected = lines.isEmpty() ? QString() : lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
            EXPECT_EQ(MimeTextPartText(bytes, QStringLiteral("utf-8")), expected) << text << " x" << repeat;
        }
    }
}
