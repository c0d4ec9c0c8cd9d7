#include "text/CharsetConv.h"
#include "text/unitCharsetMap.h"

#include <gtest/gtest.h>

TEST(CharsetConv, FindsDecodersByNameAndCodePage)
{
    EXPECT_EQ(CodecByName(QStringLiteral("UTF-8"))->IconvName, QByteArray("UTF-8"));
    EXPECT_EQ(CodecByCodePage(1251)->IconvName, QByteArray("CP1251"));
    EXPECT_EQ(CodecByCodePage(1201)->IconvName, QByteArray("UTF-16BE"));
    EXPECT_EQ(CodecByCodePage(1257).value_or(TCharsetCodec{}).IconvName, QByteArray("CP1257"));
    EXPECT_FALSE(CodecByCodePage(12345));
    EXPECT_TRUE(CodecByName(QStringLiteral("windows-1257")));
    EXPECT_FALSE(CodecByName(QStringLiteral("x-unknown")));
    // The names cards, calendars and mail write for East Asian charsets.
    const struct { const char *Label; const char *Iconv; } names[] = {
        {"SHIFT_JIS", "CP932"}, {"Shift_JIS", "CP932"}, {"SJIS", "CP932"}, {"x-sjis", "CP932"},
        {"EUC-JP", "EUC-JP"}, {"GB2312", "GB18030"}, {"EUC-KR", "CP949"}, {"ks_c_5601-1987", "CP949"},
        {"windows-cp1251", "CP1251"}, {"iso8859-2", "ISO-8859-2"}, {"ISO_8859-5:1988", "ISO-8859-5"},
        {"\"koi8-r\"", "KOI8-R"}, {"big5", "BIG5-HKSCS"}, {"win-1251", "CP1251"},
        {"windows1251", "CP1251"}, {"cp-1251", "CP1251"}, {"shift_jis\xA0", "CP932"}, {"iso-2022-jp", "ISO-2022-JP"},
    };
    for (const auto &n : names)
        EXPECT_EQ(CodecByName(QLatin1String(n.Label)).value_or(TCharsetCodec{}).IconvName, QByteArray(n.Iconv)) << n.Label;
    // A label that would give iconv options or no label is none.
    EXPECT_FALSE(CodecByName(QStringLiteral("UTF-8//IGNORE")));
    EXPECT_FALSE(CodecByName(QString()));
    // A stray byte inside a label makes it none, whether the label comes as
    // bytes or as text made of them.
    EXPECT_FALSE(CodecByName(QString::fromLatin1("shift\xD0_jis")));
    EXPECT_FALSE(CodecByName(QString::fromUtf8("shift\xD0_jis")));
    EXPECT_FALSE(CodecByName(QString::fromLatin1("koi8\xD0-r")));
}

TEST(CharsetConv, DecodeWithCodecSkipsInvalidBytes)
{
    EXPECT_EQ(DecodeWithCodec(QByteArray("a\xC3\xA9\xFF" "b"), CodecByName(QStringLiteral("utf-8"))),
              QString::fromUtf8("a\xC3\xA9" "b"));
    EXPECT_EQ(DecodeWithCodec(QByteArray("\xE9\x80"), std::nullopt), QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"));
    // A cut-off sequence at the end is dropped.
    EXPECT_EQ(DecodeWithCodec(QByteArray("x\xE2\x82"), CodecByCodePage(65001)), QStringLiteral("x"));
}

TEST(CharsetConv, AnsiRoundTripKeepsEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
    EXPECT_EQ(StringToAnsi(QString::fromUtf8("\xE2\x82\xAC\xE4\xB8\x80")), QByteArray("\x80?"));
}

TEST(CharsetConv, StrictDecodingFailsOnUnknownPagesAndBadBytes)
{
    QString out;
    EXPECT_FALSE(DecodeCodePageStrict("abc", 12345, out));
    EXPECT_FALSE(DecodeCodePageStrict("\xFF", 65001, out));
    ASSERT_TRUE(DecodeCodePageStrict("\xC0", 1251, out));
    EXPECT_EQ(out, QString(QChar(0x0410)));
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("ISO-8859-2")), 28592);
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("nonsense")), 0);
    // Every spelling the charset service knows has its code page.
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("SJIS")), 932);
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("windows-cp1251")), 1251);
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("iso8859-5")), 28595);
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("csEUCKR")), 949);
    EXPECT_EQ(CodePageOfCharsetName(QStringLiteral("x-euc-jp")), 51932);
}

TEST(CharsetMap, FontCharsetsGiveTheirWindowsCodePages)
{
    EXPECT_EQ(EnsureCharsetTable().size(), 38u);
    // Every font charset of the Windows font interface maps to its Windows
    // code page (Turkish, Arabic and Baltic text is windows-1254, -1256 and
    // -1257, not the ISO pages the table also lists under those charsets).
    struct Case { unsigned char CharSet; int CodePage; } cases[] = {
        {0, 1252},   {1, GetLocaleAnsiCodePage()}, {2, 42},     {77, 10000}, {128, 932},  {129, 949},
        {130, 1361}, {134, 936},   {136, 950},   {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
        {178, 1256}, {186, 1257},  {204, 1251},  {222, 874},  {238, 1250}, {255, 437},
        {3, DefaultCodePage()}, {100, DefaultCodePage()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharsetToCodePage(c.CharSet), c.CodePage) << int(c.CharSet);
}
