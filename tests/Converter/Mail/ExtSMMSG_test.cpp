/*
 * Checks reading of Outlook message files and lookup in their property sets. The tests build a set
 * in memory, with recipients, attachments and embedded messages as sub-objects, turn it into file
 * bytes with the test writer and load those into TExtSMMSGFile, whose Root is then queried by tag.
 * The lookup test works on the set directly, and the last test feeds in damaged bytes.
 */
#include "ExtSMMSG.h"
#include "MsgTestWriter.h"

#include <gtest/gtest.h>

using namespace MsgTest;

TEST(MapiProperties, LookUpByTypeAndThroughSubObjects)
{
    auto msg = NewSet();
    msg->SetString(0x0037001F, QStringLiteral("top"));
    auto r = AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
    auto inner = NewSet();
    inner->SetString(0x0E1D001F, QStringLiteral("deep"));
    AddEmbedded(*msg, QStringLiteral("Inner"), inner);

    // The low 16 bits of a tag are the value type: 001F is a Unicode string, 001E an 8-bit one.
    // With the second argument true, a request for 001E is answered from the stored 001F value.
    EXPECT_EQ(msg->GetString(0x0037001E, true), QStringLiteral("top"));
    EXPECT_EQ(msg->GetString(0x0037001E, false), QString()); // exact type only
    EXPECT_EQ(msg->GetString(0x3003001F), QString());       // top level only
    EXPECT_EQ(msg->GetString(0x3003001F, false, true), QStringLiteral("bob@example.org"));
    EXPECT_EQ(msg->GetString(0x0E1D001F, false, true), QStringLiteral("deep"));
    // The set's own property wins over a sub-object's.
    r->SetString(0x0037001F, QStringLiteral("recipient"));
    EXPECT_EQ(msg->GetString(0x0037001F, false, true), QStringLiteral("top"));
}

TEST(MapiProperties, MsgFileRoundTripKeepsEveryKindOfValue)
{
    auto msg = NewSet();
    msg->SetString(0x0037001F, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"));
    msg->SetString(0x0070001E, QString::fromUtf8("caf\xC3\xA9"));
    msg->SetInt32(0x3FDE0003, 1251);
    msg->SetDate(0x00390040, 45000.5);
    msg->Set(0x10130102, QByteArray("<p>x</p>"));
    AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
    // The length is passed because the data starts with a zero byte, which would otherwise end the
    // string at once.
    AddAttachment(*msg, QStringLiteral("a.bin"), QByteArray("\x00\x01\x02", 3));
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("inner subject"));
    AddEmbedded(*msg, QStringLiteral("Inner"), inner);

    TExtSMMSGFile file;
    ASSERT_TRUE(file.LoadFromBytes(Write(*msg, Named({0x8005, 0x8083}))));
    const TMapiPropertySet &m = *file.Root;
    EXPECT_EQ(m.GetString(0x0037001F), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"));
    EXPECT_EQ(m.GetString(0x0070001E), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(m.GetInteger(0x3FDE0003).value_or(0), 1251);
    EXPECT_DOUBLE_EQ(m.GetDate(0x00390040), 45000.5);
    EXPECT_EQ(m.GetBytes(0x10130102), QByteArray("<p>x</p>"));
    ASSERT_EQ(m.Recipients.size(), 1u);
    EXPECT_EQ(m.Recipients[0]->GetString(0x3001001F), QStringLiteral("Bob"));
    ASSERT_EQ(m.Attachments.size(), 2u);
    EXPECT_EQ(m.Attachments[0]->GetBytes(0x37010102), QByteArray("\x00\x01\x02", 3));
    // An embedded message has the same id, 3701, as plain attachment data, but type 000D, and
    // holds a property set in place of bytes.
    const TMapiProperty *obj = m.Attachments[1]->Find(0x3701000D);
    ASSERT_TRUE(obj && obj->Object);
    EXPECT_EQ(obj->Object->GetString(0x0037001F), QStringLiteral("inner subject"));

    // The named-property map: entry i is the tag 0x8000 + i.
    EXPECT_EQ(file.EntryCount(), 2);
    // 0x8083 is the second entry, index 1, so its tag is 0x8001 with the string type 001F. A
    // number that is not in the map gives 0.
    EXPECT_EQ(file.FindTag(0x8083), 0x8001001Fu);
    EXPECT_EQ(file.FindTag(0x9999), 0u);
    EXPECT_EQ(file.FindEntry(0x8000001F).value_or(0), 0x8005u);
    // Index 2 is past the two entries, and 0x0037 lies below 0x8000, so neither has an entry.
    EXPECT_FALSE(file.FindEntry(0x8002001F));
    EXPECT_FALSE(file.FindEntry(0x0037001F));
}

TEST(MapiProperties, EightBitStringsUseTheItemsCodePage)
{
    auto msg = NewSet();
    msg->Set(0x0037001E, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2")); // "Привет" in windows-1251
    msg->SetInt32(0x3FFD0003, 1251);
    TExtSMMSGFile file;
    ASSERT_TRUE(file.LoadFromBytes(Write(*msg)));
    EXPECT_EQ(file.Root->GetString(0x0037001E), QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));
}

TEST(MapiProperties, DamagedFilesAreRefusedWithoutCrashing)
{
    auto msg = NewSet();
    msg->SetString(0x0037001F, QStringLiteral("s"));
    const QByteArray good = Write(*msg);
    TExtSMMSGFile file;
    EXPECT_FALSE(file.LoadFromBytes("not a compound file"));
    // A right signature followed by zeros: the signature alone must not be enough to load.
    EXPECT_FALSE(file.LoadFromBytes(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')));
    EXPECT_FALSE(file.LoadFromBytes(good.left(700)));
    // After failed loads Root can still be used and holds no properties.
    EXPECT_TRUE(file.Root->Props.empty());
    EXPECT_FALSE(IsCompoundFile(good.left(512)));
    EXPECT_TRUE(IsCompoundFile(good));
}
