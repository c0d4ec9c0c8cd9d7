/*
 * Checks the reading of vCards on two levels. SplitTextLines cuts text into lines, TIdVCard turns
 * those of the first card into typed fields, and TVcfContact does this for a file and hands the
 * result out by contact field, mostly as one joined string. The parser tests therefore work on
 * strings, while the contact tests write temporary files, where the encoding and the file's name
 * count too. Expected values also pin down the lenient cases: broken lines, missing types, dates
 * that cannot be read. The last test reaches the same contact through the mail file request.
 */
#include "cards/IdVCard2.h"
#include "text/MailTextFile.h"
#include "cards/VcfContact.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes text that is already decoded, so charsets of whole files play no part here;
// EncodingsOfTheFile covers them.
TIdVCard Read(const QString &text)
{
    TIdVCard card;
    card.ReadFromStrings(SplitTextLines(text));
    return card;
}

// The result counts days, so the tests add a time of day to it as a fraction, such as 0.5 for
// noon.
TDateTime DayVcfContact(int y, int m, int d)
{
    TDateTime r = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, r));
    return r;
}

// The file is closed when f goes out of scope, so its bytes are on disk by the time the caller
// opens the returned path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// One card with the irregular input a reader has to get through: text before BEGIN, empty list
// items, soft line breaks mixed with folds, a blank line inside base64 data, a grouped property, a
// line without a colon, and a second card that must not touch the first. Both the parser test and
// the contact test read it, so a change here moves the expected values of both.
const char *const kCard =
    "junk before\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N:Doe;John;Quincy Adams;Dr.;Jr.\r\n"
    "FN:John Doe\r\n"
    "NICKNAME:Jo,,JD\r\n"
    "ORG:Acme;Sales;;Support\r\n"
    "TITLE:Manager\r\n"
    "ROLE:Seller\r\n"
    "TEL;WORK;VOICE:+1 555\r\n"
    "TEL:+1 777\r\n"
    "TEL;WORK;FAX:+1 556\r\n"
    "TEL;HOME;VOICE:+1 444\r\n"
    "TEL;CELL:+1 333\r\n"
    "TEL;TYPE=HOME:+1 999\r\n"
    "ADR:;Suite 5;1 Main St;Springfield;IL;62701;USA\r\n"
    "ADR;HOME:;;2 Elm St;Shelbyville;;62565;\r\n"
    "EMAIL;INTERNET;PREF:first@example.org\r\n"
    "EMAIL;AOL:second@example.org\r\n"
    "URL:http://example.org/a\r\n"
    "URL:http://example.org/b c\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Caf=E9 line one=0D=0A=\r\n"
    "line two=\r\n"
    " end\r\n"
    "GEO:37.386013;-122.082932\r\n"
    "BDAY:1980-04-15\r\n"
    "REV:1995-10-31T22:27:10Z\r\n"
    "PHOTO;VALUE=URL:http://example.org/\r\n"
    " photo.gif\r\n"
    "LOGO;ENCODING=BASE64;TYPE=GIF:R0lG\r\n"
    " ODlh\r\n"
    "\r\n"
    " AAAA\r\n"
    "item1.TEL:+1 000\r\n"
    "a line without colon\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "FN:Second card\r\n"
    "END:VCARD\r\n";

TEST(IdVCard, ReadsFieldsOfFirstCard)
{
    const TIdVCard c = Read(QString::fromLatin1(kCard));
    // The raw form runs from BEGIN to the matching END, without the junk line before it or the
    // second card after it.
    EXPECT_EQ(c.RawForm.first(), "BEGIN:VCARD");
    EXPECT_EQ(c.RawForm.last(), "END:VCARD");
    EXPECT_DOUBLE_EQ(c.VCardVersion, 2.1);
    EXPECT_EQ(c.FullName.SurName, "Doe");
    EXPECT_EQ(c.FullName.FirstName, "John");
    // The third part of N is split at its blank, so "Quincy Adams" gives two names.
    EXPECT_EQ(c.FullName.OtherNames, QStringList({"Quincy", "Adams"}));
    EXPECT_EQ(c.FullName.Prefix, "Dr.");
    EXPECT_EQ(c.FullName.Suffix, "Jr.");
    EXPECT_EQ(c.FullName.FormattedName, "John Doe");
    // Empty items are dropped, from "Jo,,JD" here and from "Sales;;Support" in the divisions
    // below, so positions in these lists do not match positions in the line.
    EXPECT_EQ(c.FullName.NickNames, QStringList({"Jo", "JD"}));
    EXPECT_EQ(c.BusinessInfo.Organization, "Acme");
    EXPECT_EQ(c.BusinessInfo.Divisions, QStringList({"Sales", "Support"}));
    // The six are the lines that begin with TEL; the grouped item1.TEL is not among them.
    ASSERT_EQ(c.Telephones.size(), 6u);
    EXPECT_EQ(c.Telephones[1].PhoneAttributes, TIdPhoneAttributes().set(tpaVoice));
    // "TYPE=HOME" names the type word HOME; voice is the default kind.
    EXPECT_EQ(c.Telephones[5].PhoneAttributes, TIdPhoneAttributes().set(tpaHome).set(tpaVoice));
    ASSERT_EQ(c.Addresses.size(), 2u);
    // An address without any type gets default attributes, work and postal among them. One type
    // word replaces the defaults, so the HOME address below has home alone.
    EXPECT_TRUE(c.Addresses[0].AddressAttributes.test(tatWork));
    EXPECT_TRUE(c.Addresses[0].AddressAttributes.test(tatPostal));
    EXPECT_FALSE(c.Addresses[0].AddressAttributes.test(tatHome));
    EXPECT_EQ(c.Addresses[0].StreetAddress, "1 Main St");
    EXPECT_EQ(c.Addresses[1].AddressAttributes, TIdCardAddressAttributes().set(tatHome));
    ASSERT_EQ(c.EMailAddresses.size(), 2u);
    EXPECT_TRUE(c.EMailAddresses[0].Preferred);
    EXPECT_EQ(c.EMailAddresses[0].EMailType, ematInternet);
    EXPECT_EQ(c.EMailAddresses[1].EMailType, ematAOL);
    EXPECT_FALSE(c.EMailAddresses[1].Preferred);
    ASSERT_EQ(c.Comments.size(), 1);
    // =E9 is é in ISO-8859-1, and =0D=0A is a line break that belongs to the text. The "=" at a
    // line's end is a soft break and vanishes. The last line's leading blank goes too, as a fold's
    // blank does, so "line two=" and " end" give "line twoend".
    EXPECT_EQ(c.Comments[0], QString::fromUtf8("Café line one\r\nline twoend"));
    // Numbers keep two decimals and the rest is cut, not rounded: 37.386013 gives 37.38 and not
    // 37.39.
    EXPECT_DOUBLE_EQ(c.Geography.Latitude, 37.38);
    EXPECT_DOUBLE_EQ(c.Geography.Longitude, -122.08);
    EXPECT_DOUBLE_EQ(c.BirthDay, DayVcfContact(1980, 4, 15));
    // 22:27:10 is 80830 seconds, divided by the 86400 of a day. The Z does not shift the time.
    EXPECT_NEAR(c.LastRevised, DayVcfContact(1995, 10, 31) + (22 * 3600 + 27 * 60 + 10) / 86400.0, 1e-9);
    // With VALUE=URL the value is an address and goes to ObjectURL, with its fold joined, and the
    // embedded data stays empty.
    EXPECT_EQ(c.Photo.ObjectURL, "http://example.org/photo.gif");
    EXPECT_TRUE(c.Photo.EmbeddedData.isEmpty());
    EXPECT_TRUE(c.Logo.Base64Encoded);
    EXPECT_EQ(c.Logo.ObjectType, "GIF");
    // Base64 data is kept undecoded, one entry for each line, and the blank line between them
    // neither ends it nor adds an entry.
    EXPECT_EQ(c.Logo.EmbeddedData, QStringList({"R0lG", "ODlh", "AAAA"}));
}

TEST(IdVCard, WithoutBeginTheCardIsEmptyAndNestedCardsStayRaw)
{
    // Reading starts only at BEGIN:VCARD, so an FN without it is ignored and the card stays empty.
    const TIdVCard empty = Read("FN:Nobody\nEND:VCARD\n");
    EXPECT_TRUE(empty.RawForm.isEmpty());
    EXPECT_TRUE(empty.FullName.FormattedName.isEmpty());

    const TIdVCard nested = Read("BEGIN:VCARD\nFN:Outer\nAGENT:\nBEGIN:VCARD\nFN:Inner\nEND:VCARD\nTITLE:Boss\nEND:VCARD\nFN:After\n");
    // The eight lines go from the outer BEGIN to the outer END. The inner END must not close the
    // card, or TITLE would be lost, and FN:After lies outside.
    EXPECT_EQ(nested.RawForm.size(), 8);
    // The agent's lines are read as lines of this card.
    EXPECT_EQ(nested.FullName.FormattedName, "Inner");
    EXPECT_EQ(nested.BusinessInfo.Title, "Boss");
}

TEST(IdVCard, FoldedLinesAndQuotedPrintableUtf8)
{
    const TIdVCard c = Read("BEGIN:VCARD\nVERSION:3.0\nFN:John Sm\n ith\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=BC=\nber\nEND:VCARD\n");
    EXPECT_EQ(c.FullName.FormattedName, "John Smith");
    // =C3=BC is ü in UTF-8. The "=" at the line's end joins "ber" to it, though that line has no
    // leading blank as a fold would.
    EXPECT_EQ(c.Comments, QStringList({QString::fromUtf8("über")}));
    EXPECT_DOUBLE_EQ(c.VCardVersion, 3.0);
}

TEST(IdVCard, ParametersAndEscapesOfEachVersion)
{
    const TIdVCard v3 = Read("BEGIN:VCARD\r\nVERSION:3.0\r\n"
                             "N:Doe\\, Jr.;John;Paul\\,Peter;;\r\n"
                             "FN:John Doe\\, Jr.\r\n"
                             "ORG:Acme\\; Inc.;Sales\r\n"
                             "TEL;TYPE=CELL:+1 111\r\n"
                             "TEL;TYPE=WORK,VOICE:+1 222\r\n"
                             "TEL;TYPE=HOME:+1 333\r\n"
                             "TEL;type=work;type=fax:+1 444\r\n"
                             "ADR;TYPE=HOME:;;1 Elm St\\, Apt 2;Springfield;;12345;USA\r\n"
                             "EMAIL;TYPE=INTERNET,PREF:j@example.org\r\n"
                             "NOTE:Line one\\nLine two\\, with a comma\\\\and a backslash\r\n"
                             "CATEGORIES:Friends,Work\\,Play\r\n"
                             "PHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n"
                             "END:VCARD\r\n");
    // An escaped comma or semicolon is text and not a separator. The line must be split before the
    // escapes are removed, or "Doe\, Jr." and "Acme\; Inc." would fall apart.
    EXPECT_EQ(v3.FullName.SurName, "Doe, Jr.");
    EXPECT_EQ(v3.FullName.OtherNames, QStringList({"Paul,Peter"}));
    EXPECT_EQ(v3.FullName.FormattedName, "John Doe, Jr.");
    EXPECT_EQ(v3.BusinessInfo.Organization, "Acme; Inc.");
    EXPECT_EQ(v3.BusinessInfo.Divisions, QStringList({"Sales"}));
    ASSERT_EQ(v3.Telephones.size(), 4u);
    // Voice is added only where no kind of phone is named: CELL stays cellular alone, while HOME
    // becomes home and voice.
    EXPECT_EQ(v3.Telephones[0].PhoneAttributes, TIdPhoneAttributes().set(tpaCellular));
    EXPECT_EQ(v3.Telephones[1].PhoneAttributes, TIdPhoneAttributes().set(tpaWork).set(tpaVoice));
    EXPECT_EQ(v3.Telephones[2].PhoneAttributes, TIdPhoneAttributes().set(tpaHome).set(tpaVoice));
    // Parameter names and values match in lower case too, and a repeated type parameter adds to
    // the first instead of replacing it.
    EXPECT_EQ(v3.Telephones[3].PhoneAttributes, TIdPhoneAttributes().set(tpaWork).set(tpaFax));
    ASSERT_EQ(v3.Addresses.size(), 1u);
    EXPECT_EQ(v3.Addresses[0].AddressAttributes, TIdCardAddressAttributes().set(tatHome));
    EXPECT_EQ(v3.Addresses[0].StreetAddress, "1 Elm St, Apt 2");
    ASSERT_EQ(v3.EMailAddresses.size(), 1u);
    EXPECT_TRUE(v3.EMailAddresses[0].Preferred);
    // In version 3.0 \n becomes CR LF and a doubled backslash becomes one; the version 2.1 card
    // further down keeps both as written.
    EXPECT_EQ(v3.Comments, QStringList({"Line one\r\nLine two, with a comma\\and a backslash"}));
    EXPECT_EQ(v3.Categories, QStringList({"Friends", "Work,Play"}));
    // The short form ENCODING=b counts as base64, like ENCODING=BASE64 in the sample card.
    EXPECT_TRUE(v3.Photo.Base64Encoded);
    EXPECT_EQ(v3.Photo.ObjectType, "JPEG");

    // vCard 4.0: quoted type lists, PREF=n.
    const TIdVCard v4 = Read("BEGIN:VCARD\nVERSION:4.0\nTEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-555\n"
                             "EMAIL;PREF=1:ann@example.org\nADR;GEO=\"geo:12.3,45.6\";TYPE=work:;;1 Main St;City\nEND:VCARD\n");
    ASSERT_EQ(v4.Telephones.size(), 1u);
    // The quoted list is split at its comma into two types, and PREF=1 sets the preferred flag as
    // the bare word PREF does.
    EXPECT_EQ(v4.Telephones[0].PhoneAttributes, TIdPhoneAttributes().set(tpaWork).set(tpaVoice).set(tpaPreferred));
    ASSERT_EQ(v4.EMailAddresses.size(), 1u);
    EXPECT_TRUE(v4.EMailAddresses[0].Preferred);
    ASSERT_EQ(v4.Addresses.size(), 1u);
    EXPECT_EQ(v4.Addresses[0].AddressAttributes, TIdCardAddressAttributes().set(tatWork));
    // The GEO parameter has a colon and a comma inside quotes. The value must start at the first
    // colon outside them, or the parts of the address would shift.
    EXPECT_EQ(v4.Addresses[0].StreetAddress, "1 Main St");

    // vCard 2.1 escapes only ";": a Windows path in a note keeps its "\n".
    const TIdVCard v21 = Read("BEGIN:VCARD\nVERSION:2.1\nNOTE:C:\\new\\file\nADR;HOME:;;1 Elm\\; rear;Town\nEND:VCARD\n");
    EXPECT_EQ(v21.Comments, QStringList({"C:\\new\\file"}));
    ASSERT_EQ(v21.Addresses.size(), 1u);
    // Only the escaped semicolon stays in the street; the plain one after "rear" still separates
    // it from the town.
    EXPECT_EQ(v21.Addresses[0].StreetAddress, "1 Elm; rear");
    EXPECT_EQ(v21.Addresses[0].Locality, "Town");
}

TEST(IdVCard, DateValues)
{
    const TDateTime apr15 = DayVcfContact(1980, 4, 15);
    const double t1030 = (10 * 60 + 30) / 1440.0;
    // Head is the property with its parameters, Value the text after the colon. A missing month or
    // day counts as 1, so "1980-04" gives April 1. Decimals belong to the last unit given, so
    // "T10.5" is 10:30. An offset such as +0200 is accepted but not applied. A VALUE parameter
    // narrows what is accepted: timestamp and date-time need a time, so a date alone gives 0.
    struct TCase
    {
        const char *Head, *Value;
        // In days; 0 stands for a value that could not be read. A time without a date gives the
        // fraction alone, so T1030 is 630 / 1440 = 0.4375.
        double Expected;
    } cases[] = {
        {"BDAY", "1980-04-15", apr15},
        {"BDAY", "19800415", apr15},
        {"BDAY;VALUE=date", "1980-04-15", apr15},
        {"BDAY", "1980-04", DayVcfContact(1980, 4, 1)},
        {"BDAY", "1980", DayVcfContact(1980, 1, 1)},
        {"BDAY", "19800415T103000", apr15 + t1030},
        {"BDAY", "19800415T1030+0200", apr15 + t1030},
        {"BDAY", "19800415T10.5Z", apr15 + t1030},
        {"BDAY", "T1030", t1030},
        {"BDAY;VALUE=time", "10:30:00", t1030},
        {"BDAY;VALUE=timestamp", "19800415T103000Z", apr15 + t1030},
        {"BDAY;VALUE=timestamp", "19800415", 0},
        {"BDAY;VALUE=date-time", "1980-04-15", 0},
        {"BDAY", "--0415", 0},      // no year: cannot be a date
        {"BDAY", "1980-13-01", 0},  // impossible month
        {"BDAY", "19800415T2500", 0},
        {"BDAY", "15.04.1980", 0},
        {"BDAY", "19800415T1030X", 0},
        {"BDAY", "", 0},
    };
    for (const TCase &c : cases)
        EXPECT_NEAR(VCardDateValue(QLatin1String(c.Head), QLatin1String(c.Value)), c.Expected, 1e-7) << c.Head << ":" << c.Value;
    // Fractions of a second give milliseconds.
    EXPECT_NEAR(VCardDateValue("REV", "T103000.250"), t1030 + 0.25 / 86400, 1e-9);
}

TEST(IdVCard, Numbers)
{
    EXPECT_DOUBLE_EQ(VCardNumber("2.1"), 2.1);
    // The comma is skipped as a thousands separator, and decimals after the second are cut: .5678
    // gives .56, where rounding would give .57.
    EXPECT_DOUBLE_EQ(VCardNumber("1,234.5678"), 1234.56);
    EXPECT_DOUBLE_EQ(VCardNumber("-12.3"), -12.3);
    EXPECT_DOUBLE_EQ(VCardNumber("4"), 4);
    // Text on either side of the point makes the whole number 0; the 3 of "3.x" is not kept.
    EXPECT_DOUBLE_EQ(VCardNumber("x.5"), 0);
    EXPECT_DOUBLE_EQ(VCardNumber("3.x"), 0);
}

TEST(VcfContact, FieldsOfTheContactCard)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "John Doe.vcf", QByteArray(kCard));
    TVcfContact contact(path);
    // Lists are joined with commas, and an item with a blank in it is quoted, as the second web
    // address shows. Addresses run from postal code and country down to street and suite, with
    // empty parts left out. Of several matching phones the first wins: +1 444 for home, not the
    // later +1 999. Each note ends with CR LF.
    struct TCase
    {
        TContactField Field;
        QString Expected;
    } cases[] = {
        {cfFullName, "John Doe"},
        {cfDisplay, "John Doe"},
        {cfCompany, "Acme"},
        {cfJobTitle, "Manager"},
        {cfFileAs, "John Doe"},
        {cfEMail, "first@example.org"},
        {cfWebAddress, "http://example.org/a,\"http://example.org/b c\""},
        {cfBusinessFax, "+1 556"},
        {cfBusinessPhone, "+1 555"},
        {cfHomePhone, "+1 444"},
        {cfMobilePhone, "+1 333"},
        {cfBusinessAddress, "62701, USA, IL, Springfield, 1 Main St, Suite 5"},
        {cfHomeAddress, "62565, Shelbyville, 2 Elm St"},
        {cfDepartment, "Sales,Support"},
        {cfProfession, "Seller"},
        {cfNickName, "Jo,JD"},
        {cfTitle, "Dr."},
        {cfSuffix, "Jr."},
        {cfFirstName, "John"},
        {cfLastName, "Doe"},
        {cfNotesTxt, QString::fromUtf8("Café line one\r\nline twoend\r\n")},
        {cfIMAddress, ""},
        {cfAvatar, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(contact.GetField(c.Field).toString(), c.Expected) << int(c.Field);
    // The birthday comes as a date and time value rather than text, so it is checked apart from
    // the table of strings.
    const QVariant birthday = contact.GetField(cfBirthday);
    ASSERT_EQ(birthday.typeId(), QMetaType::QDateTime);
    EXPECT_EQ(birthday.toDateTime().date(), QDate(1980, 4, 15));
}

TEST(VcfContact, FieldsOfAVersion3Card)
{
    QTemporaryDir dir;
    TVcfContact contact(WriteFile(dir, "v3.vcf",
                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nORG:Acme\\, Ltd;R\\;D\r\n"
                                  "TEL;TYPE=CELL:+1 111\r\nTEL;TYPE=WORK,VOICE:+1 222\r\nTEL;TYPE=HOME:+1 333\r\n"
                                  "TEL;TYPE=WORK,FAX:+1 444\r\nADR;TYPE=HOME:;;1 Elm St;Town;;12345;\r\n"
                                  "NOTE:one\\ntwo\r\nEND:VCARD\r\n"));
    // The mobile number stands first in the file, so this and the next checks show that numbers
    // are chosen by type and not by position.
    EXPECT_EQ(contact.GetField(cfMobilePhone).toString(), "+1 111");
    EXPECT_EQ(contact.GetField(cfBusinessPhone).toString(), "+1 222");
    EXPECT_EQ(contact.GetField(cfHomePhone).toString(), "+1 333");
    EXPECT_EQ(contact.GetField(cfBusinessFax).toString(), "+1 444");
    EXPECT_EQ(contact.GetField(cfHomeAddress).toString(), "12345, Town, 1 Elm St");
    // An address marked HOME does not stand in for a missing business address, and the field is
    // empty.
    EXPECT_EQ(contact.GetField(cfBusinessAddress).toString(), "");
    EXPECT_EQ(contact.GetField(cfCompany).toString(), "Acme, Ltd");
    // The escaped semicolon keeps "R;D" one department; split there, it would read "R,D".
    EXPECT_EQ(contact.GetField(cfDepartment).toString(), "R;D");
    EXPECT_EQ(contact.GetField(cfNotesTxt).toString(), "one\r\ntwo\r\n");
}

TEST(VcfContact, EncodingsOfTheFile)
{
    QTemporaryDir dir;
    const QString card = QString::fromUtf8("BEGIN:VCARD\nFN:Zoë Ñandú\nEND:VCARD\n");
    // The byte order mark of little-endian UTF-16. Each character follows with its low byte first,
    // so ë, U+00EB, is written as EB 00.
    QByteArray utf16le("\xFF\xFE", 2);
    for (QChar ch : card) {
        utf16le.append(char(ch.unicode() & 0xFF));
        utf16le.append(char(ch.unicode() >> 8));
    }
    // The same card as plain UTF-8, as UTF-8 with a byte order mark, as UTF-16 and as Latin-1. The
    // last has no mark, but its EB before a blank cannot be UTF-8, so the reader can tell it from
    // the first.
    const QByteArray files[] = {card.toUtf8(), "\xEF\xBB\xBF" + card.toUtf8(), utf16le, card.toLatin1()};
    int n = 0;
    for (const QByteArray &bytes : files) {
        // Each encoding gets its own file. n has already moved on when the check below prints it,
        // so a failure marked 1 is about c0.vcf.
        TVcfContact contact(WriteFile(dir, QStringLiteral("c%1.vcf").arg(n++), bytes));
        EXPECT_EQ(contact.GetField(cfFullName).toString(), QString::fromUtf8("Zoë Ñandú")) << n;
    }
    // A file without a card is no error: texts are empty and the birthday is an invalid variant.
    // Only a file that is missing throws, already in the constructor.
    TVcfContact empty(WriteFile(dir, "empty.vcf", "no card here"));
    EXPECT_EQ(empty.GetField(cfFullName).toString(), "");
    EXPECT_EQ(empty.GetField(cfEMail).toString(), "");
    EXPECT_FALSE(empty.GetField(cfBirthday).isValid());
    EXPECT_THROW(TVcfContact(dir.filePath("missing.vcf")), EVcfFileError);
}

TEST(MailTextFile, SplitLines)
{
    // CR LF is one break, not two, and a lone CR or LF is a break as well.
    EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
    // An empty line inside the text is kept, but the break at its end does not open another line.
    // Empty text gives an empty list, not one empty string.
    EXPECT_EQ(SplitTextLines("a\n\nb\n"), QStringList({"a", "", "b"}));
    EXPECT_TRUE(SplitTextLines("").isEmpty());
}

} // namespace

#include "message/FileMailMsg.h"

namespace {

TEST(VcfContact, OpensThroughTheMailFileRequest)
{
    InitializeMailModules();
    QTemporaryDir dir;
    auto request = TFileMailMsgRequest::Create(WriteFile(dir, "card.vcf", "BEGIN:VCARD\nFN:Ann Lee\nEMAIL:ann@example.org\nEND:VCARD\n"), true);
    auto msg = request->OpenMessage();
    ASSERT_TRUE(msg);
    // The message has no subject although the card has a name; the contact's data is reached only
    // through IContact.
    EXPECT_EQ(msg->Subject(), "");
    EXPECT_EQ(msg->Attaches()->Count(), 0);
    auto contact = Supports<IContact>(msg);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->GetField(cfFullName).toString(), "Ann Lee");
    EXPECT_EQ(contact->GetField(cfEMail).toString(), "ann@example.org");
    // This comes from the file's name without its extension, not from FN, which is "Ann Lee". In
    // the sample card's test both are "John Doe".
    EXPECT_EQ(contact->GetField(cfFileAs).toString(), "card");
    EXPECT_THROW(TFileMailMsgRequest::Create(dir.filePath("missing.vcf"), true)->OpenMessage(), Exception);
}

} // namespace
