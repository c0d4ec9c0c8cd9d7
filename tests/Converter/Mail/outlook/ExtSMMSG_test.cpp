// GLib's headers come before Qt's: Qt's keyword macros clash with GLib's names.
#include <gsf/gsf.h>

#include "outlook/ExtSMMSG.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OleDirectoryCheck.h"
#include "outlook/OleTestWriter.h"

#include <gtest/gtest.h>

using namespace MsgTest;

namespace {

// A compound file of the given top-level streams, laid out by hand.
QByteArray RawCompound(const std::vector<std::pair<QByteArray, QByteArray>> &streams)
{
    InitializeMsgLibrary();
    // The sink keeps its own reference here, because its memory is read after the compound file on
    // top of it is closed and released.
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    for (const auto &[name, data] : streams) {
        GsfOutput *out = gsf_outfile_new_child(root, name.constData(), FALSE);
        gsf_output_write(out, size_t(data.size()), reinterpret_cast<const guint8 *>(data.constData()));
        // Each stream is closed before the next one is opened, and the unref then drops the
        // reference that gsf_outfile_new_child handed over.
        gsf_output_close(out);
        g_object_unref(out);
    }
    // Closing the root is what completes the compound file in the sink, so the bytes may be taken
    // only after this.
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    // QByteArray copies the bytes, which belong to the sink, so the sink can be released before
    // returning.
    const QByteArray result(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                            qsizetype(gsf_output_size(sink)));
    g_object_unref(sink);
    return result;
}

} // namespace

// A tag is a property id in its upper 16 bits and a value type in its lower 16: 0x0037001F is id
// 0x0037 as UTF-16 text (001F), and 0x0037001E is the same id as 8-bit text.
TEST(MapiProperties, LookUpByTypeAndThroughSubObjects)
{
    auto msg = NewSet();
    msg->SetString(0x0037001F, QStringLiteral("top"));
    auto r = AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
    auto inner = NewSet();
    inner->SetString(0x0E1D001F, QStringLiteral("deep"));
    AddEmbedded(*msg, QStringLiteral("Inner"), inner);

    // The second argument lets another string type of the same id match, so asking for 001E finds
    // the value stored as 001F.
    EXPECT_EQ(msg->GetString(0x0037001E, true), QStringLiteral("top"));
    EXPECT_EQ(msg->GetString(0x0037001E, false), QString()); // exact type only
    EXPECT_EQ(msg->GetString(0x3003001F), QString());       // top level only
    // The third argument extends the search to sub-objects; here the recipient supplies the
    // address that the message itself lacks.
    EXPECT_EQ(msg->GetString(0x3003001F, false, true), QStringLiteral("bob@example.org"));
    EXPECT_EQ(msg->GetString(0x0E1D001F, false, true), QStringLiteral("deep"));
    // The set's own property wins over a sub-object's.
    r->SetString(0x0037001F, QStringLiteral("recipient"));
    EXPECT_EQ(msg->GetString(0x0037001F, false, true), QStringLiteral("top"));
}

TEST(MapiProperties, MsgFileRoundTripKeepsEveryKindOfValue)
{
    auto msg = NewSet();
    // The last letter of the word is written \x65 because a plain e after \x9F would be read as
    // one more hex digit of that escape.
    msg->SetString(0x0037001F, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"));
    msg->SetString(0x0070001E, QString::fromUtf8("caf\xC3\xA9"));
    msg->SetInt32(0x3FDE0003, 1251);
    // The half day is exact in binary, so the conversion to the file's time format and back should
    // not lose anything by rounding.
    msg->SetDate(0x00390040, 45000.5);
    msg->Set(0x10130102, QByteArray("<p>x</p>"));
    AddRecipient(*msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.org"));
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
    // ASSERT rather than EXPECT, since the lines after it index into the list and must not run
    // when it is shorter.
    ASSERT_EQ(m.Recipients.size(), 1u);
    EXPECT_EQ(m.Recipients[0]->GetString(0x3001001F), QStringLiteral("Bob"));
    ASSERT_EQ(m.Attachments.size(), 2u);
    EXPECT_EQ(m.Attachments[0]->GetBytes(0x37010102), QByteArray("\x00\x01\x02", 3));
    // An embedded message is held in the attachment's data property 0x3701 with the object type
    // 000D, where a plain file has the binary type 0102.
    const TMapiProperty *obj = m.Attachments[1]->Find(0x3701000D);
    ASSERT_TRUE(obj && obj->Object);
    EXPECT_EQ(obj->Object->GetString(0x0037001F), QStringLiteral("inner subject"));

    // The named-property map: entry i is the tag 0x8000 + i.
    EXPECT_EQ(file.EntryCount(), 2);
    // 0x8083 was given second, so it is entry 1 and gets the id 0x8001; the lower half 001F is the
    // string type.
    EXPECT_EQ(file.FindTag(0x8083), 0x8001001Fu);
    // An id that is not in the map gives the tag 0.
    EXPECT_EQ(file.FindTag(0x9999), 0u);
    EXPECT_EQ(file.FindEntry(0x8000001F).value_or(0), 0x8005u);
    // The map has entries 0 and 1, so 0x8002 is one past its end; 0x0037 on the next line lies
    // below 0x8000 and is no named property at all.
    EXPECT_FALSE(file.FindEntry(0x8002001F));
    EXPECT_FALSE(file.FindEntry(0x0037001F));
}

TEST(MapiProperties, EightBitStringsUseTheItemsCodePage)
{
    auto msg = NewSet();
    // Set stores the bytes as they are, while SetString would take a QString and leave the
    // encoding to the code under test.
    msg->Set(0x0037001E, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2")); // "Привет" in windows-1251
    // This property names the code page by which the reader must decode the bytes above; under a
    // Western code page they would come out as accented Latin letters.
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
    // The right signature is not enough: the rest of this header is zeros and describes no usable
    // file.
    EXPECT_FALSE(file.LoadFromBytes(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')));
    // Cut inside the first block after the 512-byte header, so the header is intact but what it
    // points to is missing.
    EXPECT_FALSE(file.LoadFromBytes(good.left(700)));
    // After failed loads Root can still be dereferenced and holds no properties.
    EXPECT_TRUE(file.Root->Props().empty());
    // A complete header alone does not count as a compound file.
    EXPECT_FALSE(IsCompoundFile(good.left(512)));
    EXPECT_TRUE(IsCompoundFile(good));
}

TEST(MapiProperties, StructureNestedTooDeeplyFailsWithAClearError)
{
    const int bound = TExtSMMSGFile::MaxStorageDepth;
    const QString levels = QStringLiteral("The MSG file nests its storages more than %1 levels deep").arg(bound);
    // The expected text is taken from the check itself, so this test follows a change of its
    // wording. The last case must fail with this message and not with the one about levels.
    const QString walk = TOleDirectoryCheck{TOleDirectoryCheck::TooDeep}.Refusal();
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        QString Error; // empty: the file loads
    } cases[] = {
        {"recipients nested as deep as allowed", TOleTestWriter::NestedItem(bound), {}},
        {"recipients nested one deeper", TOleTestWriter::NestedItem(bound + 1), levels},
        {"attachments nested thousands deep", TOleTestWriter::NestedItem(3000, "__attach_version1.0_#00000000"), levels},
        {"storages nested deeper than libgsf may walk", TOleTestWriter::NestedItem(TOleDirectoryCheck::MaxWalkDepth), walk},
    };
    for (const TCase &c : cases) {
        TExtSMMSGFile file;
        try {
            // Excessive nesting is reported by an exception, unlike the damaged files above, for
            // which LoadFromBytes returns false.
            EXPECT_TRUE(file.LoadFromBytes(c.Data)) << c.Name;
            // Reached only when nothing was thrown, which is right just for the case without an
            // expected error.
            EXPECT_TRUE(c.Error.isEmpty()) << c.Name;
        } catch (const EMsgStructureError &e) {
            EXPECT_EQ(e.Message(), c.Error) << c.Name;
        }
    }
}

// The writer chains a storage's entries; a storage the reader would refuse
// for its length is not written at all, wherever it is.
TEST(MapiProperties, WriterLeavesOutWhatCouldNotBeReadBack)
{
    auto wide = NewSet();
    // Each attachment is a storage of its own beside the others, so their number alone makes the
    // chain too long, without any deep nesting.
    for (int i = 0; i < TOleDirectoryCheck::MaxWalkDepth; ++i)
        AddAttachment(*wide, QString(), "x");
    // An empty result is how the writer reports that it refused the item.
    EXPECT_TRUE(Write(*wide).isEmpty());
    auto outer = NewSet();
    AddEmbedded(*outer, QStringLiteral("wide"), wide);
    // The outer item has a single attachment, yet the whole write is refused because of the
    // storage inside it.
    EXPECT_TRUE(Write(*outer).isEmpty());
}

TEST(MapiProperties, MultiValuedPropertiesAsLaidOutInAnMsgFile)
{
    // Fixed-size values in one stream (a stray last byte is no value); the
    // variable-size ones as a length stream and one stream per value, named
    // in either case; a value stream that is missing gives an empty value.
    const QByteArray data = RawCompound({
        {"__properties_version1.0", QByteArray(32, '\0')},
        {"__substg1.0_3A401003", Le(7, 4) + Le(0xFFFFFFFF, 4) + Le(70000, 4) + "x"},
        {"__substg1.0_3A41101F", Le(8, 4) + Le(6, 4)},
        {"__substg1.0_3A41101F-00000000", Utf16z("Red")},
        {"__substg1.0_3a41101f-00000001", Utf16z("Bl")},
        {"__substg1.0_3A421102", Le(3, 4) + Le(0, 4) + Le(2, 4) + Le(0, 4) + Le(1, 4) + Le(0, 4)},
        {"__substg1.0_3A421102-00000000", "abc"},
        {"__substg1.0_3A421102-00000002", "z"},
    });
    TExtSMMSGFile file;
    ASSERT_TRUE(file.LoadFromBytes(data));
    const TMapiPropertySet &m = *file.Root;
    // The 1000 bit in the type marks a list, here of 32-bit integers. They are signed, so
    // 0xFFFFFFFF reads as -1.
    EXPECT_EQ(m.GetStrings(0x3A401003), QStringList({"7", "-1", "70000"}));
    EXPECT_EQ(m.GetStrings(0x3A41101F), QStringList({"Red", "Bl"}));
    // Asking for the single-valued type with other types allowed finds the list and joins its
    // values with "; ".
    EXPECT_EQ(m.GetString(0x3A41001F, true), "Red; Bl");
    ASSERT_TRUE(m.Find(0x3A421102));
    // Lengths of binary values take 8 bytes each, the length in the first four, so the stream
    // announces 3, 2 and 1 bytes. The second value has no stream and comes out empty, but keeps
    // its place so that "z" stays third.
    EXPECT_EQ(m.Find(0x3A421102)->Values, std::vector<QByteArray>({"abc", "", "z"}));
    EXPECT_FALSE(m.GetInteger(0x3A401003)); // a list is not one number
}

TEST(MapiProperties, MultiValuedPropertiesSurviveAnMsgFile)
{
    const QByteArray clsid = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    struct TCase
    {
        quint32 Tag;
        // The values are raw bytes as stored, with strings including their terminating zero, so
        // that they can be compared without any decoding.
        std::vector<QByteArray> Values;
    } cases[] = {
        {0x3A401002, {Le(1, 2), Le(0xFFFF, 2), Le(3, 2)}},
        {0x3A411003, {Le(1, 4)}},
        {0x3A421014, {Le(1ULL << 40, 8), Le(2, 8)}},
        {0x3A43101E, {QByteArray("one\0", 4), QByteArray("\0", 1)}},
        {0x3A44101F, {Utf16z(QString::fromUtf8("Grün")), Utf16z("x")}},
        {0x3A451102, {QByteArray("\x00\x01", 2), QByteArray(), QByteArray(70, 'b')}},
        {0x3A461040, {Le(132000000000000000ULL, 8)}},
        {0x3A471048, {clsid, clsid}},
        {0x3A48101F, {}},
    };
    // On the item itself and on an embedded message, which is written as an
    // MSG file of its own when it is saved.
    auto msg = NewSet();
    auto inner = NewSet();
    inner->SetString(0x001A001F, "IPM.Note");
    for (const TCase &c : cases) {
        SetMulti(*msg, c.Tag, c.Values);
        SetMulti(*inner, c.Tag, c.Values);
    }
    AddEmbedded(*msg, "Inner", inner);
    TExtSMMSGFile file;
    ASSERT_TRUE(file.LoadFromBytes(Write(*msg)));
    TExtSMMSGFile innerFile;
    // The embedded message is also written on its own, so its lists pass through both ways of
    // storing it.
    ASSERT_TRUE(innerFile.LoadFromBytes(WriteMsgFile(*inner, {})));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Tag);
        // The same lists are expected in three places: the item, the inner message saved as its
        // own file, and the inner message read from within the item.
        for (const TMapiPropertySet *set : {file.Root.get(), innerFile.Root.get(),
                                            file.Root->Attachments[0]->Find(0x3701000D)->Object.get()}) {
            const TMapiProperty *p = set->Find(c.Tag);
            // This holds for 0x3A48101F too: a list without values must come back as a property
            // with no values, not vanish.
            ASSERT_TRUE(p);
            EXPECT_EQ(p->Values, c.Values);
        }
    }
    // Decoding to text drops the terminating zeros that the raw values above still carry.
    EXPECT_EQ(file.Root->GetStrings(0x3A44101F), QStringList({QString::fromUtf8("Grün"), "x"}));
}
