/*
 * Builds Outlook items in memory property by property, serializes them with Write, and checks what
 * comes back. TOutlookMessage is the reader under test: a load fills it, its accessors answer from
 * the loaded item, and CopyToClever carries that item over into a TMimeMessage. The later tests
 * write the same kind of item to a temporary directory and open it through TFileMailMsgRequest,
 * which needs InitializeMailModules and then InitializeOutlookMsg to have run first. Many tests
 * are tables whose cases are each written and loaded separately, while a few reuse one reader on
 * purpose to see that nothing of an earlier item stays in it.
 */
#include "outlook/OutlookMsg2.h"
#include "mime/MimeMessage.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OleTestWriter.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MsgTest;

namespace {

// Keeps the order of AttachmentParts, so comparing the result with a list checks the order of the
// parts as well as their names.
QStringList PartNames(const TMimeMessage &m)
{
    QStringList names;
    for (const auto &p : m.AttachmentParts())
        names << p->FileName;
    return names;
}

// The first part with exactly this name wins, which is enough once names have been made unique.
// The result is null when no part matches, and callers use it directly, so the name passed has to
// be one the item really produces.
std::shared_ptr<TMimeBody> PartOutlookMsg2(const TMimeMessage &m, const QString &name)
{
    for (const auto &p : m.AttachmentParts())
        if (p->FileName == name)
            return p;
    return nullptr;
}

QString Address(const TMailAddressList &list, int i)
{
    const auto item = list.Item(i);
    return item ? item->Name + QLatin1Char('|') + item->Email : QStringLiteral("<none>");
}

// The smallest item the tests start from. A tag holds the property id in its upper 16 bits and the
// value type in its lower 16, so 0x001A001F is property 0x001A, the message class, as a UTF-16
// string. Contact tests start from NewSet instead, because they need a different class.
std::shared_ptr<TMapiPropertySet> Note()
{
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    return msg;
}

} // namespace

TEST(OutlookMessage, CopiesAnItemIntoTheMimeObject)
{
    auto msg = Note();
    // The final letter is written as \x65 because a plain "e" after \x9F would be taken as one
    // more hex digit of that escape.
    msg->SetString(0x0037001F, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65"));
    msg->SetString(0x0042001F, QStringLiteral("Ann Sender"));
    msg->SetString(0x5D01001F, QStringLiteral("ann@example.org"));
    msg->SetString(0x0E04001F, QStringLiteral("Ann; Bob, Jr."));
    msg->SetString(0x0E03001F, QStringLiteral("Carl"));
    msg->SetString(0x1000001F, QStringLiteral("plain body"));
    msg->SetString(0x007D001F, QStringLiteral("Received: by x\r\nX-Custom: yes\r\n"));
    msg->SetDate(0x0E060040, 45000.25);
    msg->SetDate(0x30070040, 44000.0);
    AddRecipient(*msg, QStringLiteral("Bob, Jr."), QStringLiteral("EX"), QStringLiteral("/o=Org/cn=Recipients/cn=bob"),
                 QStringLiteral("bob@example.org"));
    AddRecipient(*msg, QStringLiteral("Carl"), QStringLiteral("SMTP"), QStringLiteral("carl@example.org"));
    // Duplicates are added on purpose, three of one name and two of another, and the data is built
    // from the name, so a part found under a numbered name can still be traced to its original
    // one.
    for (const char *name : {"report.pdf", "report.pdf", "report.pdf", "logo.png", "logo.png", "README"})
        AddAttachment(*msg, QString::fromLatin1(name), QByteArray("data of ") + name);
    auto inner = Note();
    inner->SetString(0x0037001F, QStringLiteral("Inner subject"));
    // The embedded item gets no name of its own here, so the name expected below has to come from
    // its subject.
    AddEmbedded(*msg, QString(), inner);

    TOutlookMessage reader;
    const QByteArray file = Write(*msg);
    ASSERT_TRUE(reader.LoadFromBytes(file));
    TMimeMessage mime;
    reader.CopyToClever(mime);

    EXPECT_EQ(mime.Subject, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65"));
    EXPECT_EQ(mime.From->Name, QStringLiteral("Ann Sender"));
    EXPECT_EQ(mime.From->Email, QStringLiteral("ann@example.org"));
    // "Ann" is not in the recipient table; Bob's Exchange address falls back
    // to his stored SMTP address since no resolver is present.
    ASSERT_EQ(mime.ToList->Count(), 2);
    EXPECT_EQ(Address(*mime.ToList, 0), QStringLiteral("|Ann"));
    EXPECT_EQ(Address(*mime.ToList, 1), QStringLiteral("Bob, Jr.|bob@example.org"));
    EXPECT_EQ(Address(*mime.CCList, 0), QStringLiteral("Carl|carl@example.org"));
    EXPECT_EQ(mime.BCCList->Count(), 0);
    EXPECT_DOUBLE_EQ(mime.Date, 45000.25); // delivery time comes before creation time
    EXPECT_EQ(mime.RawHeader(QStringLiteral("X-Custom")), QStringLiteral("yes"));
    ASSERT_TRUE(mime.TextBody());
    EXPECT_EQ(mime.TextBody()->Lines().join(QLatin1Char('\n')), QStringLiteral("plain body"));

    // Names are made unique in their own list; a name without extension is
    // an attachment, not a picture.
    EXPECT_EQ(PartNames(mime), (QStringList{QStringLiteral("logo.png"), QStringLiteral("logo (1).png"),
                                            QStringLiteral("report.pdf"), QStringLiteral("report (1).pdf"),
                                            QStringLiteral("report (2).pdf"), QStringLiteral("README"),
                                            QStringLiteral("Inner subject.msg")}));
    EXPECT_EQ(PartOutlookMsg2(mime, QStringLiteral("report (2).pdf"))->Data(), QByteArray("data of report.pdf"));
    EXPECT_EQ(PartOutlookMsg2(mime, QStringLiteral("README"))->Data(), QByteArray("data of README"));

    // The embedded message is handed on as an MSG file of its own.
    TOutlookMessage innerReader;
    // A second reader loads the part by itself, which works only if the inner item was written out
    // as a complete compound file and not as a fragment of the outer one.
    ASSERT_TRUE(innerReader.LoadFromBytes(PartOutlookMsg2(mime, QStringLiteral("Inner subject.msg"))->DecodedData()));
    EXPECT_EQ(innerReader.Subject(), QStringLiteral("Inner subject"));
}

TEST(OutlookMessage, ItemWithoutBodiesGetsABlankText)
{
    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(Write(*Note())));
    TMimeMessage mime;
    reader.CopyToClever(mime);
    ASSERT_TRUE(mime.TextBody());
    // With no text, HTML or RTF stored, the copy still makes a text part holding a single space,
    // so whoever reads the message finds a text body. No HTML part is made up to go with it.
    EXPECT_EQ(mime.TextBody()->Lines().join(QString()), QStringLiteral(" "));
    EXPECT_FALSE(mime.HtmlBody());
}

TEST(OutlookMessage, BodyChoice)
{
    // The three inputs stand for the three kinds of RTF body. \fromhtml1 marks HTML wrapped in
    // RTF, whose original tags sit in the \htmltag groups; \fromtext marks wrapped plain text; the
    // one with neither mark is genuine rich text.
    const QByteArray fromHtml = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag1 <p>}from rtf{\\*\\htmltag2 </p>}}";
    const QByteArray richText = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\b rich}\\par}";
    const QByteArray fromText = "{\\rtf1\\ansi\\fromtext \\pard text in rtf\\par}";
    struct Case {
        const char *Name;
        QByteArray Rtf;
        bool DamageRtf;
        const char *Plain;
        QByteArray Html;
        // A set of bits: 1 for plain text, 2 for RTF and 4 for HTML. HTML unwrapped from RTF
        // counts as 4 alone, with no text derived from it. Genuine rich text with a stored plain
        // body gives 1 | 2 | 4 = 7, as the HTML is converted from the RTF.
        int Format;
        const char *HtmlHas;
        const char *TextIs;
    } cases[] = {
        {"html from rtf wins", fromHtml, false, "", "<p>from property</p>", 4, "<p>from rtf</p>", ""},
        {"rich text and plain", richText, false, "plain", "", 1 | 2 | 4, "font-weight: bold", "plain"},
        {"text from rtf", fromText, false, "", "", 1, nullptr, "text in rtf"},
        {"damaged rtf falls back", richText, true, "plain", "<p>prop</p>", 1 | 4, "<p>prop</p>", "plain"},
    };
    for (const Case &c : cases) {
        auto msg = Note();
        if (!c.Rtf.isEmpty()) {
            QByteArray data = CompressRTFForTest(c.Rtf);
            // Compressed RTF starts with a header of 16 bytes, so byte 20 lies in the packed
            // contents and the header stays intact. XOR with a nonzero value changes the byte
            // whatever it was. The reader has to notice the damage and turn to the stored HTML and
            // plain text.
            if (c.DamageRtf)
                data[20] = char(data[20] ^ 0x55);
            msg->Set(0x10090102, data);
        }
        // An empty string in the table means that the property is left out of the item, not that
        // it is stored with an empty value.
        if (*c.Plain)
            msg->SetString(0x1000001F, QString::fromLatin1(c.Plain));
        if (!c.Html.isEmpty())
            msg->Set(0x10130102, c.Html);
        TOutlookMessage reader;
        ASSERT_TRUE(reader.LoadFromBytes(Write(*msg))) << c.Name;
        const TOutlookMessageBody &body = reader.Body();
        EXPECT_EQ(body.Format(), c.Format) << c.Name;
        if (c.HtmlHas) {
            EXPECT_TRUE(body.HTML().contains(QLatin1String(c.HtmlHas))) << c.Name << qPrintable(body.HTML());
        }
        EXPECT_EQ(body.Text().trimmed(), QString::fromLatin1(c.TextIs)) << c.Name;
        // The RTF itself is kept only where it is the real body. When it merely wraps HTML or
        // text, or is damaged, RTFBody stays empty, so a caller does not offer the wrapper as a
        // format of its own.
        EXPECT_EQ(!reader.RTFBody().isEmpty(), c.Format == (1 | 2 | 4)) << c.Name;
    }
}

TEST(OutlookMessage, HtmlCharsets)
{
    // Expected texts use decimal character references for what is not ASCII. Byte 0xCF is U+041F
    // in windows-1251, hence 1055. With us-ascii or an unknown charset name the byte value itself
    // is used, so 0xE9 gives 233. In the UTF-8 case C3 A9 also gives 233, and the invalid 0xFF
    // after it disappears.
    struct Case { const char *Name; QByteArray Html; int InternetCp; const char *Expected; } cases[] = {
        {"meta charset", "<meta content=\"text/html; charset=windows-1251\"><p>\xCF</p>", 0, "<p>&#1055;</p>"},
        {"meta us-ascii leaves bytes", "<meta content=\"text/html; charset=us-ascii\"><p>\xE9</p>", 0, "<p>&#233;</p>"},
        {"unknown name leaves bytes", "<meta content=\"text/html; charset=x-nothing\"><p>\xE9</p>", 0, "<p>&#233;</p>"},
        {"utf-8", "<meta content=\"text/html; charset=utf-8\"><p>\xC3\xA9\xFF</p>", 0, "<p>&#233;</p>"},
        {"internet code page", "<p>\xCF</p>", 1251, "<p>&#1055;</p>"},
        {"code page unknown here", "<p>abc</p>", 1, "<p>abc</p>"},
    };
    for (const Case &c : cases) {
        auto msg = Note();
        // Zero stands for an item without the code page property, so those cases depend on the
        // meta tag alone.
        if (c.InternetCp)
            msg->SetInt32(0x3FDE0003, c.InternetCp);
        // Only the end is compared, which leaves whatever is done with the meta tag in front of
        // the paragraph out of the test.
        EXPECT_TRUE(DecodeHTML(*msg, c.Html).endsWith(QLatin1String(c.Expected))) << c.Name << " "
            << qPrintable(DecodeHTML(*msg, c.Html));
    }
}

TEST(OutlookMessage, SenderNameAndAddress)
{
    // The cases differ in which properties supply the sender. A name from the representing
    // property is given as it is, while one from the sender property gets the address added in
    // brackets. Blanks around an address are trimmed and the type "smtp" is reported in capitals.
    // With no usable address the type is "EX" and the address is empty, even when an Exchange
    // address is stored.
    struct Case {
        const char *Name;
        std::vector<std::pair<quint32, const char *>> Props;
        const char *SenderName;
        const char *SenderEmail;
        const char *Type;
    } cases[] = {
        {"representing name and smtp property", {{0x0042001F, "Rep"}, {0x5D02001F, " a@x.org "}}, "Rep", "a@x.org", "SMTP"},
        // The sender's address is an SMTP address: without the address book it is taken as it is.
        {"sender name with address in brackets", {{0x0C1A001E, "Ann"}, {0x0C1F001E, "ann@x.org"}}, "Ann [ann@x.org]",
         "ann@x.org", "SMTP"},
        {"name alone", {{0x0C1A001E, "Ann"}}, "Ann", "", "EX"},
        {"representing smtp address", {{0x0065001E, "rep@x.org"}, {0x0064001E, "smtp"}}, "", "rep@x.org", "SMTP"},
        {"exchange address without resolver", {{0x0065001E, "/o=Org/cn=x"}, {0x0064001E, "EX"}}, "", "", "EX"},
    };
    for (const Case &c : cases) {
        auto msg = Note();
        for (const auto &[tag, value] : c.Props)
            msg->SetString(tag, QString::fromLatin1(value));
        TOutlookMessage reader;
        ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
        EXPECT_EQ(reader.SenderName(), QString::fromLatin1(c.SenderName)) << c.Name;
        EXPECT_EQ(reader.SenderEmail(), QString::fromLatin1(c.SenderEmail)) << c.Name;
        EXPECT_EQ(reader.SenderAddressType(), QString::fromLatin1(c.Type)) << c.Name;
    }
}

namespace {

// A one-off entry id: flags, the one-off provider's id, version, flags
// (0x8000 for UTF-16), display name, address type and address.
QByteArray OneOff(const QString &name, const QString &type, const QString &address, bool unicode)
{
    // The fixed part is 4 + 16 + 2 = 22 bytes, so the flags are bytes 22 and 23 and the strings
    // begin at 24. The flags are little-endian: 01 90 reads as 0x9001, which has 0x8000 set, and
    // 01 00 reads as 0x0001, which has not.
    QByteArray b = QByteArray(4, '\0') + QByteArray::fromHex("812B1FA4BEA310199D6E00DD010F5402") + QByteArray(2, '\0');
    b += unicode ? QByteArray::fromHex("0190") : QByteArray::fromHex("0100");
    // The fields carry no lengths, so a terminator is the only thing that separates them. The
    // 8-bit branch appends its zero byte here.
    for (const QString &field : {name, type, address})
        b += unicode ? Utf16z(field) : field.toLatin1() + '\0';
    return b;
}

// Strings given as UTF-8, other values as their bytes.
void SetAll(TMapiPropertySet &set, const std::vector<std::pair<quint32, QByteArray>> &props)
{
    // The low half of the tag decides how the value is stored. Binary values such as entry ids
    // must not go through a text conversion, which would change their bytes.
    for (const auto &[tag, value] : props) {
        if ((tag & 0xFFFF) == ptUnicode)
            set.SetString(tag, QString::fromUtf8(value));
        else
            set.Set(tag, value);
    }
}

} // namespace

// Without the address book, an Exchange sender or recipient gets the SMTP
// address the item stores for it, wherever the item stores it.
TEST(OutlookMessage, ExchangeAddressesFallBackToStoredSmtpAddresses)
{
    // A directory name of this form is not an SMTP address, so it can't be used as one: a case
    // passes only if the address comes from another property, or if the result is empty as
    // expected.
    const QString dn = QStringLiteral("/o=Org/ou=Site/cn=Recipients/cn=someone");
    struct TCase
    {
        const char *Name;
        std::vector<std::pair<quint32, QByteArray>> Props; // strings as UTF-8, others as bytes
        QString Address;
    } recipients[] = {
        {"nothing stored", {}, ""},
        {"the SMTP address property", {{0x39FE001F, "bob@x.org"}}, "bob@x.org"},
        {"an entry id of its own", {{0x0FFF0102, OneOff("Bob", "SMTP", "bob@x.org", true)}}, "bob@x.org"},
        {"the recipient entry id", {{0x5FF70102, OneOff("Bob", "SMTP", "bob@x.org", false)}}, "bob@x.org"},
        {"an entry id of another address type", {{0x0FFF0102, OneOff("Bob", "EX", dn, true)}}, ""},
        {"the search key", {{0x300B0102, QByteArray("SMTP:BOB@X.ORG", 15)}}, "BOB@X.ORG"},
        {"an address that is an SMTP address", {{0x3003001F, "bob@x.org"}}, "bob@x.org"},
    };
    // The search key is 14 characters long and is given with length 15 to include its closing
    // zero, which must not end up in the address. Its capitals are kept, since nothing in the key
    // tells how the address was first written. An entry id whose own address type is "EX" holds
    // only the directory name again and so gives nothing.
    for (const TCase &c : recipients) {
        auto msg = Note();
        // Names in the display list are matched to the recipient rows by display name, so this
        // text has to equal the name of the row added next for its address to be found.
        msg->SetString(0x0E04001F, QStringLiteral("Bob"));
        SetAll(*AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("EX"), dn), c.Props);
        TOutlookMessage reader;
        ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
        TMimeMessage mime;
        reader.CopyToClever(mime);
        EXPECT_EQ(Address(*mime.ToList, 0), QStringLiteral("Bob|") + c.Address) << c.Name;
    }

    TCase senders[] = {
        {"nothing stored", {}, ""},
        {"the sender's SMTP address", {{0x0C1E001F, "SMTP"}, {0x0C1F001F, "ann@x.org"}}, "ann@x.org"},
        {"the sender's entry id", {{0x0C190102, OneOff("Ann", "SMTP", "ann@x.org", true)}}, "ann@x.org"},
        {"the represented sender's entry id", {{0x00410102, OneOff("Ann", "SMTP", "ann@x.org", false)}}, "ann@x.org"},
        {"the represented sender's search key", {{0x003B0102, QByteArray("SMTP:ANN@X.ORG", 15)}}, "ANN@X.ORG"},
    };
    for (const TCase &c : senders) {
        // Each sender starts out as an Exchange one, with the directory name and the type "EX",
        // before the properties of the case are added. Once a stored SMTP address is found, the
        // reported type changes with it, so address and type always agree in these cases.
        auto msg = Note();
        msg->SetString(0x0042001F, QStringLiteral("Ann"));
        msg->SetString(0x0065001F, dn);
        msg->SetString(0x0064001F, QStringLiteral("EX"));
        SetAll(*msg, c.Props);
        TOutlookMessage reader;
        ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
        EXPECT_EQ(reader.SenderEmail(), c.Address) << c.Name;
        EXPECT_EQ(reader.SenderAddressType(), c.Address.isEmpty() ? "EX" : "SMTP") << c.Name;
    }
}

// One piece of a display list is one recipient, whatever commas its display
// name holds; a piece with an address in angle brackets gives both.
TEST(OutlookMessage, EachPieceOfADisplayListIsOneRecipient)
{
    auto msg = Note();
    msg->SetString(0x0E04001F, QStringLiteral("Simpson, Mark; Ann Lee <ann@x.org>; Bob; Doe, Jane"));
    msg->SetString(0x0E03001F, QStringLiteral("Smith, John"));
    AddRecipient(*msg, QStringLiteral("Doe, Jane"), QStringLiteral("SMTP"), QStringLiteral("jane@x.org"));
    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
    TMimeMessage mime;
    reader.CopyToClever(mime);
    QStringList to;
    for (int i = 0; i < mime.ToList->Count(); ++i)
        to << Address(*mime.ToList, i);
    // The list is cut at semicolons into four pieces, and the commas stay inside the names. Only
    // "Doe, Jane" has a recipient row and gets its address from there. A piece with neither a row
    // nor angle brackets, such as "Bob", is put whole into the address half, with the name left
    // empty.
    EXPECT_EQ(to, (QStringList{"|Simpson, Mark", "Ann Lee|ann@x.org", "|Bob", "Doe, Jane|jane@x.org"}));
    ASSERT_EQ(mime.CCList->Count(), 1);
    EXPECT_EQ(Address(*mime.CCList, 0), "|Smith, John");
}

// The item's own dates come before those of a message it carries.
TEST(OutlookMessage, DateIsTheItemsOwnBeforeItsSubObjects)
{
    // The inner date is of a kind that ranks above the creation date. If the reader went through
    // the kinds of date across the whole tree, it would take 45100.5 for both items; it has to
    // finish with the outer item's own properties first.
    auto inner = Note();
    inner->SetDate(0x00390040, 45100.5); // client submit: first in the order
    auto withOwnDate = Note();
    withOwnDate->SetDate(0x30070040, 45000.25); // creation: late in the order
    AddEmbedded(*withOwnDate, QStringLiteral("Forwarded"), inner);
    // With no date of its own, the outer item takes the one of the message it carries rather than
    // showing none.
    auto withoutDate = Note();
    AddEmbedded(*withoutDate, QStringLiteral("Forwarded"), inner);
    for (const auto &[item, date] : {std::pair{withOwnDate, 45000.25}, std::pair{withoutDate, 45100.5}}) {
        TOutlookMessage reader;
        ASSERT_TRUE(reader.LoadFromBytes(Write(*item)));
        EXPECT_DOUBLE_EQ(reader.Date(), date);
        TMimeMessage mime;
        reader.CopyToClever(mime);
        EXPECT_DOUBLE_EQ(mime.Date, date);
    }
}

TEST(OutlookMessage, AttachmentNames)
{
    // Percent escapes are decoded only when they are complete: "%20" becomes a blank, while the
    // "%" in "50%.txt" has no two hex digits after it and stays. MIME encoded words are decoded
    // too, and outer blanks are trimmed. The short name counts only when there is no long one.
    struct Case { const char *LongName; const char *ShortName; const char *Expected; } cases[] = {
        {"a%20b.txt", "", "a b.txt"},
        {"50%.txt", "", "50%.txt"},
        {"=?utf-8?q?caf=C3=A9.txt?=", "", "caf\xC3\xA9.txt"},
        {"  spaced.txt  ", "", "spaced.txt"},
        {"", "SHORT.TXT", "SHORT.TXT"},
        {"", "", "Attachment 1"},
    };
    for (const Case &c : cases) {
        auto a = NewSet();
        if (*c.LongName)
            a->SetString(0x3707001F, QString::fromLatin1(c.LongName));
        if (*c.ShortName)
            a->SetString(0x3704001E, QString::fromLatin1(c.ShortName));
        // The index is zero-based, and the made-up name counts from one, so index 0 gives
        // "Attachment 1".
        EXPECT_EQ(TOutlookAttachment::FileName(*a, 0), QString::fromUtf8(c.Expected)) << c.LongName;
    }
}

TEST(OutlookMessage, FormatTest)
{
    TOutlookMessage reader;
    // The position is checked after each test because callers load from the same stream next: a
    // format test that moved it would make that load start in the middle of the data.
    auto check = [&](const QByteArray &data) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(0);
        const bool result = reader.IsStorage(buffer);
        EXPECT_EQ(buffer.pos(), 0);
        return result;
    };
    EXPECT_TRUE(check(Write(*Note())));
    // The compound file signature alone is not enough. The data here is longer than a 512-byte
    // header, so it is refused for what the header holds and not for being too short.
    EXPECT_FALSE(check(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(1000, 'x')));
    // The TNEF signature may stand behind leading bytes, but not just anywhere: it is accepted at
    // offset 8 and refused at 6 and at 1024. A positive answer is no promise that the data loads,
    // as the TNEF bytes further down show.
    EXPECT_TRUE(check(QByteArray(8, 'x') + QByteArray::fromHex("789f3e22") + "rest"));
    EXPECT_FALSE(check(QByteArray(6, 'x') + QByteArray::fromHex("789f3e22") + "rest"));
    EXPECT_FALSE(check(QByteArray(1024, 'x') + QByteArray::fromHex("789f3e22")));
    EXPECT_FALSE(check("From: a@b\r\n\r\nbody"));
    // Without a TNEF reader installed, TNEF data does not load.
    EXPECT_FALSE(reader.LoadFromBytes(QByteArray::fromHex("789f3e22") + "rest"));
    EXPECT_FALSE(reader.LoadFromBytes("From: a@b\r\n\r\nbody"));
}

TEST(OutlookMessage, ContactItem)
{
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Contact"));
    msg->SetString(0x3001001F, QStringLiteral(" Ann Smith "));
    msg->SetString(0x3A06001F, QStringLiteral("Ann"));
    msg->SetString(0x8000001F, QStringLiteral("Smith, Ann"));    // named 0x8005 (file as)
    msg->SetString(0x8001001F, QStringLiteral("ann@example.org")); // named 0x8083 (e-mail)
    msg->SetString(0x3A08001F, QString(QStringLiteral("bad")) + QChar(0) + QStringLiteral("x"));
    msg->SetDate(0x3A420040, 30000.0);
    SetRtf(*msg, "{\\rtf1\\ansi{\\b Notes} in rtf\\par}");
    AddAttachment(*msg, QStringLiteral("ContactPicture.jpg"), QByteArray("\xFF\xD8picture"));

    TOutlookMessage reader;
    // Ids from 0x8000 up have a meaning only through the name table of their own file. The list
    // gives the names in order, so 0x8000 stands for 0x8005 and 0x8001 for 0x8083. Swapping the
    // two entries would swap the "file as" text and the e-mail address.
    ASSERT_TRUE(reader.LoadFromBytes(Write(*msg, Named({0x8005, 0x8083}))));
    EXPECT_TRUE(reader.IsContact());
    EXPECT_EQ(reader.ContactField(cfFullName).toString(), QStringLiteral("Ann Smith"));
    EXPECT_EQ(reader.ContactField(cfFirstName).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(reader.ContactField(cfFileAs).toString(), QStringLiteral("Smith, Ann"));
    EXPECT_EQ(reader.ContactField(cfEMail).toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(reader.ContactField(cfDisplay).toString(), QString()); // named id not in the map
    EXPECT_EQ(reader.ContactField(cfBusinessPhone).toString(), QString()); // holds a NUL
    EXPECT_DOUBLE_EQ(reader.ContactField(cfBirthday).toDouble(), 30000.0);
    // The reader's field for the picture stays empty; the bytes are given by ContactPicture below.
    // The contact face of a mail file request does answer this field with the bytes.
    EXPECT_EQ(reader.ContactField(cfAvatar).toString(), QString());
    // Notes only in RTF: HTML for one field, plain text for the other.
    EXPECT_TRUE(reader.ContactField(cfNotes).toString().contains(QLatin1String("font-weight: bold")));
    EXPECT_EQ(reader.ContactField(cfNotesTxt).toString().trimmed(), QStringLiteral("Notes in rtf"));
    EXPECT_EQ(reader.ContactPicture(), QByteArray("\xFF\xD8picture"));
}

TEST(OutlookMessage, OleObjectAttachmentGivesItsContents)
{
    // A compound file inside an attachment: its CONTENTS stream is the data.
    const QByteArray ole = [&] {
        // An empty property set written with an empty list still makes a compound file, here one
        // with no CONTENTS stream in it.
        TMapiPropertySet set;
        return WriteMsgFile(set, {});
    }();
    auto msg = Note();
    // The same bytes are attached under two extensions, so the result can't depend on one the
    // reader might treat as an office document.
    AddAttachment(*msg, QStringLiteral("drawing.dat"), ole);
    AddAttachment(*msg, QStringLiteral("sheet.xls"), ole);
    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
    TMimeMessage mime;
    reader.CopyToClever(mime);
    // No CONTENTS stream in that storage: the bytes stay as they are.
    EXPECT_EQ(PartOutlookMsg2(mime, QStringLiteral("drawing.dat"))->Data(), ole);
    EXPECT_EQ(PartOutlookMsg2(mime, QStringLiteral("sheet.xls"))->Data(), ole);
}

TEST(OutlookMessage, ReaderIsReusedAcrossItems)
{
    auto first = Note();
    first->SetString(0x0037001F, QStringLiteral("first"));
    first->SetString(0x1000001F, QStringLiteral("first body"));
    auto second = Note();
    second->SetString(0x0037001F, QStringLiteral("second"));
    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(Write(*first)));
    ASSERT_TRUE(reader.LoadFromBytes(Write(*second)));
    EXPECT_EQ(reader.Subject(), QStringLiteral("second"));
    // The second item has no body at all, so any text here could only be left over from the first.
    // The single blank added for items without a body belongs to CopyToClever and does not show up
    // in the reader.
    EXPECT_TRUE(reader.Body().Text().isEmpty());
    EXPECT_FALSE(reader.LoadFromBytes("garbage"));
    // A failed load clears the reader as well, so a caller that ignores the result sees an empty
    // item and not the previous one.
    EXPECT_EQ(reader.Subject(), QString());
}

TEST(OutlookMessage, LoadAfterFormatTestReadsTheBytesItIsGiven)
{
    auto first = Note();
    first->SetString(0x0037001F, QStringLiteral("first"));
    SetRtf(*first, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\b rich}\\par}");
    auto second = Note();
    second->SetString(0x0037001F, QStringLiteral("second"));
    QBuffer buffer;
    buffer.setData(Write(*first));
    buffer.open(QIODevice::ReadOnly);
    TOutlookMessage reader;
    // The load of other bytes than the tested ones reads those.
    ASSERT_TRUE(reader.IsStorage(buffer));
    // The stream was tested just before, but the load is given different bytes. Anything the
    // reader remembers from the test may be used only for the very stream that was tested.
    ASSERT_TRUE(reader.LoadFromBytes(Write(*second)));
    EXPECT_EQ(reader.Subject(), QStringLiteral("second"));
    ASSERT_TRUE(reader.IsStorage(buffer));
    ASSERT_TRUE(reader.LoadFromStream(buffer));
    EXPECT_EQ(reader.Subject(), QStringLiteral("first"));
    EXPECT_TRUE(reader.Body().HTML().contains(QLatin1String("rich")));
    // A failed test leaves nothing behind for the next load.
    buffer.seek(0);
    QBuffer text;
    text.setData("From: a@b\r\n\r\nbody");
    text.open(QIODevice::ReadOnly);
    EXPECT_FALSE(reader.IsStorage(text));
    ASSERT_TRUE(reader.LoadFromStream(buffer));
    EXPECT_EQ(reader.Subject(), QStringLiteral("first"));
    // An RTF body of an earlier item is not converted for a later one.
    ASSERT_TRUE(reader.LoadFromBytes(Write(*second)));
    // The first item was loaded again just before and its body was not asked for, so its RTF was
    // still waiting to be converted. The next load has to drop it, or this call would show the
    // first item's text under the second one.
    EXPECT_TRUE(reader.Body().HTML().isEmpty());
}

// Writes the seed files of the MSG fuzz target (run by hand with
// --gtest_also_run_disabled_tests and TARROWIND_SEED_DIR set).
TEST(OutlookMessage, DISABLED_WriteFuzzSeeds)
{
    const QString dir = qEnvironmentVariable("TARROWIND_SEED_DIR");
    // Without this check an unset variable would put the seed files in the root directory, as the
    // paths below are made by appending to it.
    ASSERT_FALSE(dir.isEmpty());
    auto msg = Note();
    msg->SetString(0x0037001F, QStringLiteral("seed"));
    msg->SetString(0x0E04001F, QStringLiteral("Bob"));
    AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("EX"), QStringLiteral("/o=x/cn=bob"), QStringLiteral("bob@x.org"));
    SetRtf(*msg, "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}hi}");
    AddAttachment(*msg, QStringLiteral("a.txt"), "abc");
    auto inner = Note();
    inner->SetString(0x0037001F, QStringLiteral("inner"));
    AddEmbedded(*msg, QString(), inner);
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/note.msg"), Write(*msg)));
    auto contact = NewSet();
    contact->SetString(0x001A001F, QStringLiteral("IPM.Contact"));
    contact->SetString(0x8000001F, QStringLiteral("File As"));
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/contact.msg"), Write(*contact, Named({0x8005}))));
    // 200 levels give the fuzzer deep nesting to start from, far fewer than the 3000 with which
    // another test expects a refusal.
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/nested.msg"), TOleTestWriter::NestedItem(200)));
}

namespace {

// The list is tested before its count is read, so a null list gives an empty string instead of a
// crash.
QString RecipientsText(const std::shared_ptr<IMailRecipientList> &list)
{
    QStringList out;
    for (int i = 0; list && i < list->Count(); ++i)
        out << list->GetRecipient(i)->Name() + QLatin1Char('|') + list->GetRecipient(i)->EMail();
    return out.join(QLatin1Char(';'));
}

} // namespace

TEST(OutlookMessage, OpensThroughTheMailFileRequest)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // other tests of this program replace the reader hook
    auto msg = Note();
    msg->SetString(0x0037001F, QStringLiteral("Through the request"));
    msg->SetString(0x0042001F, QStringLiteral("Ann"));
    msg->SetString(0x5D01001F, QStringLiteral("ann@example.org"));
    msg->SetString(0x0E04001F, QStringLiteral("Bob"));
    msg->SetDate(0x00390040, 45000.5);
    AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
    // RTF is the only body stored, so the HTML checked below has to be converted from it, while
    // the RTF is still handed out as it was.
    SetRtf(*msg, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Only {\\b rich} text\\par}");
    AddAttachment(*msg, QStringLiteral("notes.txt"), "attached text");
    auto inner = Note();
    inner->SetString(0x0037001F, QStringLiteral("Forwarded"));
    inner->SetString(0x1000001F, QStringLiteral("inner body"));
    AddEmbedded(*msg, QStringLiteral("Forwarded"), inner);

    QTemporaryDir dir;
    // The content decides, whatever the extension says.
    const QString path = dir.filePath(QStringLiteral("item.eml"));
    ASSERT_TRUE(WriteFile(path, Write(*msg)));
    auto request = TFileMailMsgRequest::Create(path, true);
    const std::shared_ptr<IMailMessage> m = request->OpenMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Subject(), QStringLiteral("Through the request"));
    EXPECT_EQ(m->Sender()->EMail(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(RecipientsText(m->Recipients(mrtTo)), QStringLiteral("Bob|bob@example.org"));
    EXPECT_TRUE(m->Body(mbtRTF).startsWith(QLatin1String("{\\rtf1")));
    EXPECT_TRUE(m->Body(mbtHTML).contains(QLatin1String("font-weight: bold")));
    EXPECT_NE(m->Date(mdClientSubmit), 0.0);
    ASSERT_EQ(m->Attaches()->Count(), 2);
    auto text = m->Attaches()->GetAttach(0);
    EXPECT_EQ(text->FileName(), QStringLiteral("notes.txt"));
    auto content = text->Content();
    ASSERT_TRUE(content);
    content->seek(0);
    EXPECT_EQ(content->readAll(), QByteArray("attached text"));
    auto forwarded = m->Attaches()->GetAttach(1);
    EXPECT_EQ(forwarded->FileName(), QStringLiteral("Forwarded.msg"));
    auto innerMsg = forwarded->AsMailMessage();
    ASSERT_TRUE(innerMsg);
    EXPECT_EQ(innerMsg->Subject(), QStringLiteral("Forwarded"));
    EXPECT_EQ(innerMsg->Body(mbtText).trimmed(), QStringLiteral("inner body"));
    // The request itself is asked for the contact face, not the message it opened. A note must not
    // answer it, since a caller tells contacts from mail by this.
    EXPECT_FALSE(Supports<IContact>(std::static_pointer_cast<IMailMessageFile>(request)));

    // A contact item answers the contact face.
    auto contact = NewSet();
    contact->SetString(0x001A001F, QStringLiteral("IPM.Contact"));
    contact->SetString(0x3001001F, QStringLiteral("Carl"));
    AddAttachment(*contact, QStringLiteral("ContactPicture.jpg"), QByteArray("\xFF\xD8pic"));
    const QString contactPath = dir.filePath(QStringLiteral("carl.msg"));
    ASSERT_TRUE(WriteFile(contactPath, Write(*contact)));
    auto contactRequest = TFileMailMsgRequest::Create(contactPath, true);
    ASSERT_TRUE(contactRequest->OpenMessage());
    auto face = Supports<IContact>(std::static_pointer_cast<IMailMessageFile>(contactRequest));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->GetField(cfFullName).toString(), QStringLiteral("Carl"));
    EXPECT_EQ(face->GetField(cfAvatar).toByteArray(), QByteArray("\xFF\xD8pic"));
}

// The list's request answers what the list shows as a full open does, and
// reads no body and no attachment data for it; a lone "smime.p7m" keeps its
// content, from which the message would be read.
TEST(OutlookMessage, ListRequestReadsOnlyWhatTheListShows)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // other tests of this program replace the reader hook
    auto msg = Note();
    msg->SetString(0x0037001F, QStringLiteral("Listed"));
    msg->SetString(0x0042001F, QStringLiteral("Ann"));
    msg->SetString(0x5D01001F, QStringLiteral("ann@example.org"));
    msg->SetString(0x0E04001F, QStringLiteral("Bob"));
    msg->SetString(0x007D001F, QStringLiteral("Received: from a ([192.0.2.7]) by b\r\n"));
    msg->SetDate(0x00390040, 45000.5);
    AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
    SetRtf(*msg, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Only {\\b rich} text\\par}");
    AddAttachment(*msg, QStringLiteral("notes.txt"), "attached text");
    AddAttachment(*msg, QStringLiteral("logo.png"), "picture");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("item.msg"));
    ASSERT_TRUE(WriteFile(path, Write(*msg)));

    const auto full = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    const auto list = TFileMailMsgRequest::CreateListRequest(path)->OpenMessage();
    ASSERT_TRUE(full && list);
    for (const auto &m : {full, list}) {
        EXPECT_EQ(m->Subject(), QStringLiteral("Listed"));
        EXPECT_EQ(m->Sender()->Caption(), QStringLiteral("Ann <ann@example.org>"));
        EXPECT_EQ(RecipientsText(m->Recipients(mrtTo)), QStringLiteral("Bob|bob@example.org"));
        // The date can be compared exactly because half a day has an exact binary value. The
        // sender's IP on the next line comes from the stored transport headers, so the list has to
        // read those even though it skips the bodies.
        EXPECT_EQ(m->Date(mdClientSubmit), 45000.5);
        EXPECT_EQ(m->SenderIP(), QStringLiteral("192.0.2.7"));
        EXPECT_EQ(m->Attaches()->Count(), 2);
    }
    EXPECT_EQ(list->Headers(), full->Headers());
    EXPECT_TRUE(full->Body(mbtHTML).contains(QLatin1String("font-weight: bold")));
    EXPECT_TRUE(list->Body(mbtHTML).isEmpty());
    EXPECT_TRUE(list->Body(mbtRTF).isEmpty());
    // A preview opens without attachment data but shows the body; an
    // attachment's data is read from the file when it is asked for, as it
    // is for a list (which never asks).
    const auto preview = TFileMailMsgRequest::Create(path, false)->OpenMessage();
    EXPECT_TRUE(preview->Body(mbtHTML).contains(QLatin1String("font-weight: bold")));
    // The request was created without attachment data, yet it reports the attachments as loaded:
    // their content is fetched on demand, so there is no need to open the file again for it.
    EXPECT_TRUE(Supports<IFileMailMsg>(preview)->AttachesLoaded());
    // The viewer's list columns: the attachments, no body.
    const auto details = TFileMailMsgRequest::CreateDetailsRequest(path)->OpenMessage();
    EXPECT_EQ(details->Attaches()->Count(), 2);
    EXPECT_TRUE(details->Body(mbtHTML).isEmpty());
    for (const auto &m : {preview, list}) {
        for (int i = 0; i < 2; ++i) {
            const auto attach = m->Attaches()->GetAttach(i);
            const auto content = attach->Content();
            ASSERT_TRUE(content);
            EXPECT_EQ(content->readAll(), attach->FileName() == QLatin1String("logo.png") ? "picture" : "attached text");
        }
    }

    // The reader itself: only a lone "smime.p7m" keeps its data.
    for (const bool lone : {true, false}) {
        auto signedItem = Note();
        AddAttachment(*signedItem, QStringLiteral("smime.p7m"), "payload");
        if (!lone)
            AddAttachment(*signedItem, QStringLiteral("other.bin"), "more");
        TOutlookMessage reader;
        // Has to be set before the load, which decides what is read. Attachments are then still
        // listed by name, but their data is empty, except for the lone "smime.p7m"; one more
        // attachment beside it is enough to lose that exception.
        reader.SetAttachNeeded(false);
        ASSERT_TRUE(reader.LoadFromBytes(Write(*signedItem)));
        TMimeMessage mime;
        reader.CopyToClever(mime);
        EXPECT_EQ(PartOutlookMsg2(mime, QStringLiteral("smime.p7m"))->Data(), lone ? QByteArray("payload") : QByteArray());
    }
}

// A cut MSG file is no item, and the mail file request reports it instead of
// reading the binary data as an empty MIME message.
TEST(OutlookMessage, CutFileIsReportedNotReadAsText)
{
    auto msg = Note();
    msg->SetString(0x0037001F, QStringLiteral("Subject of a cut file"));
    // 3000 characters take 6000 bytes in UTF-16. Together with the 20,000 bytes of the attachment
    // this puts both streams above the 4096 bytes below which a compound file packs streams
    // together, so the file is long enough for the cuts to fall in different places.
    msg->SetString(0x1000001F, QString(3000, QLatin1Char('b')));
    AddAttachment(*msg, QStringLiteral("big.bin"), QByteArray(20000, 'z'));
    const QByteArray whole = Write(*msg);
    InitializeMailModules();
    InitializeOutlookMsg();
    TOutlookMessage reader;
    // The whole file is loaded first, so the failures below can only come from the cut.
    ASSERT_TRUE(reader.LoadFromBytes(whole));
    QTemporaryDir dir;
    // The three lengths leave the first 512 bytes alone, then half of the file, then all but the
    // last 512 bytes.
    for (const qsizetype cut : {qsizetype(512), whole.size() / 2, whole.size() - 512}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(reader.LoadFromBytes(whole.left(cut)));
        const QString name = dir.filePath(QStringLiteral("cut%1.msg").arg(cut));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(whole.left(cut));
        // Closing writes out what is still buffered. Otherwise the request could open a file
        // shorter than the intended cut.
        file.close();
        // Attachment data is not asked for here, and the cut is still reported: an open that reads
        // less may not let a damaged file through.
        EXPECT_THROW(TFileMailMsgRequest::Create(name, false)->OpenMessage(), EInvalidMailFormat);
    }
}

// An item nested too deeply to be read fails with the reason, as a file, as a
// stream, and as an attachment that would open as a message.
TEST(OutlookMessage, NestedTooDeeplyIsReportedWithItsReason)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    const QByteArray nested = TOleTestWriter::NestedItem(3000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested.msg"));
    ASSERT_TRUE(WriteFile(path, nested));
    EXPECT_THROW(TFileMailMsgRequest::Create(path, true)->OpenMessage(), EMsgStructureError);
    auto stream = std::make_shared<QBuffer>();
    stream->setData(nested);
    stream->open(QIODevice::ReadOnly);
    EXPECT_THROW(TFileMailMsgRequest::Create(stream)->OpenMessage(), EMsgStructureError);

    // The outer item opens; the nested one stays an attachment that is no message.
    auto msg = Note();
    // Added as plain data and not with AddEmbedded, so loading the outer item does not walk into
    // the nested one. The depth is met only when AsMailMessage parses the attachment, and the
    // error is raised there.
    AddAttachment(*msg, QStringLiteral("nested.msg"), nested);
    const QString outer = dir.filePath(QStringLiteral("outer.msg"));
    ASSERT_TRUE(WriteFile(outer, Write(*msg)));
    auto m = TFileMailMsgRequest::Create(outer, true)->OpenMessage();
    ASSERT_EQ(m->Attaches()->Count(), 1);
    EXPECT_EQ(m->Attaches()->GetAttach(0)->FileName(), QStringLiteral("nested.msg"));
    EXPECT_THROW(m->Attaches()->GetAttach(0)->AsMailMessage(), EMsgStructureError);
}

TEST(OutlookMessage, NestedGroupsInDisplayNamesAreBounded)
{
    // 45,000 nested groups (90 KB) in the display-to and display-cc
    // properties go through the bounded address parser like a MIME header.
    const QString deep = QStringLiteral("a:").repeated(45000) + QStringLiteral("x@example.org")
                         + QStringLiteral(";").repeated(45000);
    auto msg = Note();
    msg->SetString(0x0042001F, deep);
    msg->SetString(0x0E04001F, deep);
    msg->SetString(0x0E03001F, deep);
    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(Write(*msg)));
    TMimeMessage mime;
    reader.CopyToClever(mime);
    // A parser that called itself once per group would need 45,000 nested calls here and could run
    // out of stack. Getting this far is the real result, so the lists are only checked for not
    // being empty and no exact count is laid down.
    EXPECT_GT(mime.ToList->Count(), 0);
    EXPECT_GT(mime.CCList->Count(), 0);
    EXPECT_FALSE(mime.HeaderSource().isEmpty());
}
