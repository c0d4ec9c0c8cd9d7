/*
 * Checks how ReadTnefProperties turns a TNEF stream into a TMapiPropertySet, with its recipients,
 * attachments and embedded messages as nested sets. Streams come from TTnefTestWriter, some then
 * cut or given damaged blocks by hand. The tests settle which of two competing values wins, how
 * named properties receive ids, how much survives damage and where that damage is recorded. One
 * goes on through TOutlookMessage, which reads the same data and exposes the named property map in
 * MSG layout.
 */
#include "outlook/OutlookMsg2.h"
#include "outlook/TNefReader.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"

#include <gtest/gtest.h>

namespace {

using WTNefReader = TTnefTestWriter;

const QDateTime kSentTNefReader(QDate(2021, 6, 1), QTime(10, 30), QTimeZone::utc());
// Property set GUIDs as the 16 bytes lie in a stream, not in the order of their text form.
const QByteArray kPSPublicStrings = QByteArray::fromHex("2903020000000000C000000000000046");
const QByteArray kPSAddress = QByteArray::fromHex("0420060000000000C000000000000046");

TDateTime DaysOfTNefReader(const QDateTime &utc)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc()).msecsTo(utc)) / 86400000.0;
}

// The attachment here uses legacy attributes alone, with no property block. The rendering data
// opens the attachment, and the title and data that follow belong to it. The title's length of 10
// includes its terminating null.
QByteArray InnerMessageTNefReader()
{
    WTNefReader w;
    w.Message({WTNefReader::Str8(0x001A001E, "IPM.Note"), WTNefReader::Unicode(0x0037001F, QString::fromUtf8("Inner ü"))});
    w.Attribute(2, WTNefReader::attAttachRenddata, QByteArray(14, '\0'));
    w.Attribute(2, WTNefReader::attAttachTitle, QByteArray("inner.txt\0", 10));
    w.Attribute(2, WTNefReader::attAttachData, "inner data");
    return w.Data();
}

TEST(TNefReader, PropertiesRecipientsAttachmentsAndEmbeddedMessages)
{
    WTNefReader w;
    // The code page decides how 8-bit strings are decoded: the byte E9 written below has to come
    // out as the Cyrillic й of code page 1251.
    w.Attribute(1, WTNefReader::attOemCodepage, WTNefReader::Le32(1251) + WTNefReader::Le32(0));
    // MAPI properties come before and after the legacy attributes: they win
    // over a legacy value of the same id whatever its type or place.
    w.Message({WTNefReader::Unicode(0x0037001F, "MAPI subject"), WTNefReader::Unicode(0x0042001F, "Smith, John")});
    w.Attribute(1, WTNefReader::attFrom, WTNefReader::LegacyFrom("Legacy Name", "SMTP:legacy@example.org"));
    w.Attribute(1, WTNefReader::attSubject, QByteArray("Legacy subject\0", 15));
    w.Attribute(1, WTNefReader::attDateSent, WTNefReader::LegacyDate(kSentTNefReader));
    w.Attribute(1, WTNefReader::attBody, "legacy body");
    w.Message({WTNefReader::Str8(0x0070001E, "\xE9"), WTNefReader::Str8(0x1000001E, "mapi body")});
    QByteArray rows;
    // The table is a row count followed by one property block per recipient, each block starting
    // with its own property count.
    WTNefReader::U32(rows, 2);
    rows += WTNefReader::Block({WTNefReader::Unicode(0x3001001F, "Bob"), WTNefReader::Int32(0x0C150003, 1)}) + WTNefReader::Block({WTNefReader::Str8(0x3001001E, "Eve")});
    w.Attribute(1, WTNefReader::attRecipTable, rows);
    w.Attachment({WTNefReader::Unicode(0x3707001F, "report.txt"), WTNefReader::Unicode(0x3712001F, "cid-1")}, "report data");
    // Follows the attachment's properties and still belongs to the same attachment. It is kept as
    // the short name 0x3704 and does not replace the long one, 0x3707.
    w.Attribute(2, WTNefReader::attAttachTitle, QByteArray("REPORT~1.TXT\0", 13));
    w.Attachment({WTNefReader::Int32(0x37050003, 5), WTNefReader::Message(InnerMessageTNefReader())});

    TMapiPropertySet set;
    ASSERT_TRUE(ReadTnefProperties(w.Data(), set));
    EXPECT_EQ(set.CodePage, 1251);
    EXPECT_EQ(set.GetString(0x0070001E), QString::fromUtf8("й"));
    // The second argument lets a string of the other type answer: the value lies under 0x0037001F
    // and is asked for as 001E.
    EXPECT_EQ(set.GetString(0x0037001E, true), "MAPI subject");
    // The legacy subject and sender name are not stored beside the Unicode ones, so a lookup by
    // the exact 8-bit tag finds nothing.
    EXPECT_FALSE(set.Find(0x0037001E));
    EXPECT_FALSE(set.Find(0x0042001E));
    // No MAPI property gives an address, so the legacy one stays, without its SMTP: prefix.
    EXPECT_EQ(set.GetString(0x0065001E), "legacy@example.org");
    EXPECT_EQ(set.GetString(0x1000001E), "mapi body");
    EXPECT_DOUBLE_EQ(set.GetDate(0x00390040), DaysOfTNefReader(kSentTNefReader));
    ASSERT_EQ(set.Recipients.size(), 2u);
    EXPECT_EQ(set.Recipients[0]->GetString(0x3001001F), "Bob");
    // Eve's name was written as an 8-bit string, so the exact Unicode tag needs the looser lookup.
    EXPECT_EQ(set.Recipients[1]->GetString(0x3001001F, true), "Eve");

    ASSERT_EQ(set.Attachments.size(), 2u);
    const TMapiPropertySet &report = *set.Attachments[0];
    EXPECT_EQ(report.GetBytes(0x37010102), "report data");
    EXPECT_EQ(report.GetString(0x3704001E), "REPORT~1.TXT");
    // The long name is preferred over the legacy short title.
    EXPECT_EQ(TOutlookAttachment::FileName(report, 0), "report.txt");
    // The embedded message is a property of type 000D whose Object is a full property set, with
    // attachments of its own.
    const TMapiProperty *embedded = set.Attachments[1]->Find(0x3701000D);
    ASSERT_TRUE(embedded && embedded->Object);
    EXPECT_TRUE(TOutlookAttachment::IsMail(*set.Attachments[1]));
    EXPECT_EQ(embedded->Object->GetString(0x0037001F), QString::fromUtf8("Inner ü"));
    ASSERT_EQ(embedded->Object->Attachments.size(), 1u);
    EXPECT_EQ(embedded->Object->Attachments[0]->GetBytes(0x37010102), "inner data");
    EXPECT_EQ(TOutlookAttachment::FileName(*embedded->Object->Attachments[0], 0), "inner.txt");
}

// The flag 0x1000 in a tag's type marks a list of values: 0x1002 is a list of 16-bit numbers,
// 0x101F one of Unicode strings.
TEST(TNefReader, MultiValuedProperties)
{
    const QByteArray ft1 = WTNefReader::FileTime(kSentTNefReader), ft2 = WTNefReader::FileTime(kSentTNefReader.addDays(1));
    const QByteArray clsid = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    struct TCase
    {
        quint32 Tag;
        // A 16-bit value is padded to four bytes in the stream and kept as two: FFFF0000 becomes
        // FFFF and reads as -1. Strings keep their terminating null in Values and lose it in the
        // texts.
        std::vector<QByteArray> Written, Read; // values as written (padded) and as kept
        // One text per value, even where the type has none: two dates give two empty texts, which
        // GetString joins to "; ".
        QStringList Texts;
    } cases[] = {
        {0x3A401002, {QByteArray::fromHex("01000000"), QByteArray::fromHex("FFFF0000")},
         {QByteArray::fromHex("0100"), QByteArray::fromHex("FFFF")}, {"1", "-1"}},
        {0x3A411003, {WTNefReader::Le32(7), WTNefReader::Le32(70000)}, {WTNefReader::Le32(7), WTNefReader::Le32(70000)}, {"7", "70000"}},
        {0x3A42101E, {QByteArray("a\0", 2), QByteArray("b c\0", 4)}, {QByteArray("a\0", 2), QByteArray("b c\0", 4)},
         {"a", "b c"}},
        {0x3A43101F, {WTNefReader::Utf16(QString::fromUtf8("Ünï")), WTNefReader::Utf16("x")},
         {WTNefReader::Utf16(QString::fromUtf8("Ünï")), WTNefReader::Utf16("x")}, {QString::fromUtf8("Ünï"), "x"}},
        {0x3A441102, {QByteArray("\x00\x01\x02", 3), QByteArray()}, {QByteArray("\x00\x01\x02", 3), QByteArray()},
         {QString::fromLatin1("\x00\x01\x02", 3), ""}},
        {0x3A451040, {ft1, ft2}, {ft1, ft2}, {"", ""}},
        {0x3A461048, {clsid}, {clsid}, {""}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Tag);
        WTNefReader w;
        // The property after the list shows that its size was measured correctly; a wrong step
        // over padding or lengths would lose it.
        w.Message({WTNefReader::Multi(c.Tag, c.Written), WTNefReader::Str8(0x0037001E, "after")});
        TMapiPropertySet set;
        ASSERT_TRUE(ReadTnefProperties(w.Data(), set));
        const TMapiProperty *p = set.Find(c.Tag);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->IsMultiValued());
        EXPECT_EQ(p->Values, c.Read);
        EXPECT_EQ(set.GetStrings(c.Tag), c.Texts);
        EXPECT_EQ(set.GetString(c.Tag), c.Texts.join("; "));
        EXPECT_EQ(set.GetString(0x0037001E), "after"); // the block goes on after the values
    }
}

TEST(TNefReader, NamedPropertiesGetIdsAndAMap)
{
    // Both named properties of the outer message are written with the id 0x8000, so the id in the
    // stream cannot tell them apart. The reader hands out ids by name in order of appearance:
    // Keywords becomes 0x8000 and the number 0x8083 becomes 0x8001.
    const WTNefReader::TProp keywords = WTNefReader::Named(WTNefReader::Multi(0x8000101F, {WTNefReader::Utf16("Red"), WTNefReader::Utf16("Blue")}), kPSPublicStrings,
                                       0, "Keywords");
    WTNefReader inner;
    inner.Message({WTNefReader::Str8(0x001A001E, "IPM.Note"), WTNefReader::Named(WTNefReader::Unicode(0x8000001F, "inner"), kPSAddress, 0x8005)});
    WTNefReader w;
    w.Message({WTNefReader::Str8(0x001A001E, "IPM.Contact"), keywords,
               WTNefReader::Named(WTNefReader::Unicode(0x8000001F, "ann@example.org"), kPSAddress, 0x8083)});
    // The same name again in an attachment; an embedded message names its
    // own properties, in a map of its own.
    w.Attachment({keywords, WTNefReader::Message(inner.Data())});

    TOutlookMessage reader;
    ASSERT_TRUE(reader.LoadFromBytes(w.Data()));
    const TMapiPropertySet &set = reader.Props();
    EXPECT_EQ(set.GetStrings(0x8000101F), QStringList({"Red", "Blue"}));
    EXPECT_EQ(set.GetString(0x8001001F), "ann@example.org");
    // The attachment shares its message's map, so the known name gets the id it already has.
    EXPECT_EQ(set.Attachments[0]->GetStrings(0x8000101F), QStringList({"Red", "Blue"}));
    const TMapiPropertySet &embedded = *set.Attachments[0]->Find(0x3701000D)->Object;
    // Numbering starts again at 0x8000 inside the embedded message.
    EXPECT_EQ(embedded.GetString(0x8000001F), "inner");
    ASSERT_TRUE(embedded.Named);
    // The second number of an entry packs the property's index in its high half, and in the low
    // half the GUID number times two plus 1 for a string name. GUID 3 with a numeric name at index
    // 0 gives 6.
    EXPECT_EQ(embedded.Named->Entries, WTNefReader::Le32(0x8005) + WTNefReader::Le32(0x00000006));
    EXPECT_EQ(embedded.Named->Guids, kPSAddress);

    // The map in an MSG file's layout: the string name by its offset, the
    // numeric ones by number; public strings are GUID 2, others from 3 on.
    const TNamedPropertyStreams &named = reader.MsgFile().Named;
    const QByteArray entries = WTNefReader::Le32(0) + WTNefReader::Le32(0x00000005) + WTNefReader::Le32(0x8083) + WTNefReader::Le32(0x00010006);
    // 5 is GUID 2 with a string name at index 0; 0x00010006 is GUID 3 with a numeric name at index
    // 1.
    EXPECT_EQ(named.Entries, entries);
    // Public strings have a fixed number and take no place in the GUID stream.
    EXPECT_EQ(named.Guids, kPSAddress);
    // The length counts bytes, 16 for eight UTF-16 characters, and the terminating null is left
    // off.
    EXPECT_EQ(named.Strings, WTNefReader::Le32(16) + WTNefReader::Utf16("Keywords").chopped(2));
    EXPECT_EQ(reader.MsgFile().FindTag(0x8083), 0x8001001Fu);
    // So a contact sent as TNEF gives its named fields.
    EXPECT_TRUE(reader.IsContact());
    EXPECT_EQ(reader.ContactField(cfEMail).toString(), "ann@example.org");
}

TEST(TNefReader, ManyPropertiesAreReadInLinearTime)
{
    // Wraps a data maker for GrowsLinearly. The data is built when the inner function is created,
    // so calling that function costs just the reading. The count check makes sure that speed is
    // not gained by dropping properties.
    auto reading = [](QByteArray (*make)(int)) {
        return [make](int size) {
            return std::function<void()>([data = make(size), size] {
                TMapiPropertySet set;
                ASSERT_TRUE(ReadTnefProperties(data, set));
                EXPECT_EQ(int(set.Props().size()), size);
            });
        };
    };
    // 100,000 properties of their own tags; named ones, each with a set of its own.
    EXPECT_TRUE(GrowsLinearly(25000, reading(&WTNefReader::ManyProperties)));
    EXPECT_TRUE(GrowsLinearly(4000, reading(&WTNefReader::ManyNamedSets)));
}

TEST(TNefReader, DamageKeepsWhatWasReadBeforeIt)
{
    // A property block whose first property is sound and whose second is
    // damaged, then a sound attribute.
    auto withBlock = [](const QByteArray &damaged, quint32 count = 2) {
        // Damage inside a block must not spread: the attribute's own length says where the next
        // one starts, so the body written after the block is still found.
        WTNefReader w;
        QByteArray block;
        WTNefReader::U32(block, count);
        // Drops the four-byte count that Block writes, because the count given by the caller
        // stands in front instead.
        block += WTNefReader::Block({WTNefReader::Str8(0x0037001E, "subject")}).mid(4) + damaged;
        w.Attribute(1, WTNefReader::attMsgProps, block);
        w.Attribute(1, WTNefReader::attBody, "body after");
        return w.Data();
    };
    WTNefReader good;
    good.Message({WTNefReader::Str8(0x0037001E, "subject")});
    QByteArray longAttr = good.Data();
    // An attribute head with a level, an id and a length far beyond the data, and nothing after
    // it. Adding that length to a position in 32 bits could wrap round.
    longAttr.append('\x01');
    WTNefReader::U32(longAttr, WTNefReader::attBody);
    WTNefReader::U32(longAttr, 0xFFFFFFF0);
    const QByteArray hugeValues = WTNefReader::Le32(0x0070101E) + WTNefReader::Le32(0x00FFFFFF); // multi-valued, 16M values
    // A name's kind is 0 for a number or 1 for a string, so with 2 the reader cannot tell what
    // follows.
    const QByteArray badKind = WTNefReader::Le32(0x8000001E) + QByteArray(16, '\x11') + WTNefReader::Le32(2);
    const QByteArray badType = WTNefReader::Le32(0x00700099) + WTNefReader::Le32(4) + "xxxx";
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        // Says whether the stream counts as TNEF at all. It stays true where a damaged block loses
        // its contents, as with the impossible property count, which costs the subject but not the
        // body.
        bool Read;
        const char *Subject, *Body;
    } cases[] = {
        {"not tnef", "not tnef", false, "", ""},
        {"no whole attribute after the signature", good.Data().left(12), false, "", ""},
        {"bytes after the last attribute", good.Data() + "\x01\x02\x03", true, "subject", ""},
        {"last attribute cut short", good.Data().left(good.Data().size() - 3), true, "", ""},
        {"attribute longer than the data", longAttr, true, "subject", ""},
        {"a count of values beyond the data", withBlock(hugeValues), true, "subject", "body after"},
        {"a named property of no known kind", withBlock(badKind), true, "subject", "body after"},
        {"a type that cannot be measured", withBlock(badType), true, "subject", "body after"},
        {"a count of properties beyond the data", withBlock({}, 0x7FFFFFFF), true, "", "body after"},
    };
    for (const TCase &c : cases) {
        TMapiPropertySet set;
        EXPECT_EQ(ReadTnefProperties(c.Data, set), c.Read) << c.Name;
        // Also checked when reading fails: the set then has no subject or body.
        EXPECT_EQ(set.GetString(0x0037001E).toStdString(), c.Subject) << c.Name;
        EXPECT_EQ(set.GetString(0x1000001E).toStdString(), c.Body) << c.Name;
    }
}

// The group a stream ends in holds its attachment whole when its data was
// read whole: from its data attribute (whatever copy of it the properties
// hold), or from its properties when it has no data attribute; one held by
// reference has no data to read. A compound file read without its
// properties waits for them (they may make it an OLE object). A stream
// that ends inside an attribute says so on its own set.
TEST(TNefReader, TheLastGroupIsWholeWithItsData)
{
    using W = WTNefReader;
    const QString endsInside = QStringLiteral("The TNEF data ends inside this attachment");
    const QByteArray data = "the file's bytes";
    const QByteArray compound = QByteArray::fromHex("D0CF11E0A1B11AE1") + "and the rest";
    // Puts the attributes in the given order into one attachment opened by the rendering data. The
    // order matters, as the reader judges the last group by what had arrived when the stream
    // ended.
    const auto stream = [](const std::vector<std::pair<quint32, QByteArray>> &attributes) {
        W w;
        w.Message({W::Str8(0x001A001E, "IPM.Note")});
        w.Attribute(2, W::attAttachRenddata, QByteArray(14, '\0'));
        for (const auto &[id, value] : attributes)
            w.Attribute(2, id, value);
        return w.Data();
    };
    // Takes the list by value, so the file name goes into a copy before the block is built.
    const auto props = [](std::vector<W::TProp> p) {
        p.insert(p.begin(), W::Str8(0x3707001E, "file.bin"));
        return W::Block(p);
    };
    // Attach method 1 means the data is held by value, so properties alone leave the attachment
    // incomplete.
    const QByteArray byValue = props({W::Int32(0x37050003, 1)});
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        // The attachment's own damage, independent of Cut. A stream may stop between two
        // attributes with the data still to come, or be cut in the properties after the data was
        // complete.
        QString Damage;
        // Data expected from an undamaged attachment. An empty data attribute still wins over the
        // copy in the properties, so that row expects no bytes.
        QByteArray Bytes;
        // True when the stream ends inside an attribute. Chopping 5 bytes takes the two checksum
        // bytes and three before them; chopping 1 leaves half a checksum, and the data then does
        // not count as read whole.
        bool Cut;
    } cases[] = {
        {"properties, the stream ends before the data", stream({{W::attAttachment, byValue}}), endsInside, {}, false},
        {"properties, then the data", stream({{W::attAttachment, byValue}, {W::attAttachData, data}}), {}, data, false},
        {"the data, the stream ends before the properties", stream({{W::attAttachData, data}}), {}, data, false},
        {"the data, then properties with another copy",
         stream({{W::attAttachData, data}, {W::attAttachment, props({W::Binary(0x37010102, "a copy")})}}), {}, data, false},
        {"an empty data attribute, then properties with a copy",
         stream({{W::attAttachData, {}}, {W::attAttachment, props({W::Binary(0x37010102, data)})}}), {}, {}, false},
        {"properties that hold the data", stream({{W::attAttachment, props({W::Binary(0x37010102, data)})}}), {}, data,
         false},
        {"held by reference", stream({{W::attAttachment, props({W::Int32(0x37050003, 2)})}}), {}, {}, false},
        {"a title and no data", stream({{W::attAttachTitle, "file.bin"}}), endsInside, {}, false},
        {"a compound file without its properties", stream({{W::attAttachData, compound}}), endsInside, {}, false},
        {"a compound file with them", stream({{W::attAttachData, compound}, {W::attAttachment, byValue}}), {}, compound,
         false},
        {"cut inside the data", stream({{W::attAttachData, data}}).chopped(5), endsInside, {}, true},
        {"cut inside the checksum", stream({{W::attAttachData, data}}).chopped(1), endsInside, {}, true},
        {"cut inside the properties after the data",
         stream({{W::attAttachData, data}, {W::attAttachment, byValue}}).chopped(5), {}, data, true},
        {"cut inside the next attribute's head", stream({{W::attAttachData, data}}) + "\x02\x05\x90", {}, data, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMapiPropertySet set;
        ASSERT_TRUE(ReadTnefProperties(c.Data, set));
        // The attachment stays in the list even when its data is missing, so that the damage can
        // be reported on it.
        ASSERT_EQ(set.Attachments.size(), 1u);
        const TMapiPropertySet &a = *set.Attachments[0];
        EXPECT_EQ(a.Damage, c.Damage);
        // The bytes of a damaged attachment are left open here.
        if (c.Damage.isEmpty())
            EXPECT_EQ(a.GetBytes(0x37010102, true), c.Bytes);
        EXPECT_EQ(set.Damage, c.Cut ? QStringLiteral("The mail file ends inside the message") : QString());
    }
}

} // namespace
