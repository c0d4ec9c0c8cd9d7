#include "xCodePage.h"
#include <gtest/gtest.h>

TEST(CodePage, DecodesWindowsCodePagesByNumberAndName)
{
    struct Case
    {
        int CodePage;
        const char *Charset;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {1252, "windows-1252", QByteArray("\x80 caf\xE9"), QStringLiteral(u"\u20AC caf\u00E9")},
        {1251, "windows-1251", QByteArray("\xCF\xF0\xE8"), QStringLiteral(u"\u041F\u0440\u0438")},
        {936, "gb2312", QByteArray("\xC4\xE3\xBA\xC3"), QStringLiteral(u"\u4F60\u597D")},
        {932, "shift_jis", QByteArray("\x93\xFA\x96\x7B"), QStringLiteral(u"\u65E5\u672C")},
        {65001, "utf-8", QByteArray("\xC3\xA9"), QStringLiteral(u"\u00E9")},
        {28592, "ISO-8859-2", QByteArray("\xB1"), QStringLiteral(u"\u0105")},
    };
    for (const Case &c : cases) {
        bool ok = false;
        EXPECT_EQ(DecodeCodePage(c.Bytes, c.CodePage, &ok), c.Text) << c.CodePage;
        EXPECT_TRUE(ok);
        EXPECT_EQ(DecodeCharset(c.Bytes, c.Charset, &ok), c.Text) << c.Charset;
        EXPECT_TRUE(ok);
        bool exact = false;
        EXPECT_EQ(EncodeCodePage(c.Text, c.CodePage, &exact), c.Bytes) << c.CodePage;
        EXPECT_TRUE(exact);
    }
}

TEST(CodePage, BadBytesAndUnknownCharsets)
{
    bool ok = false;
    // A cut-off double-byte sequence at the end and an invalid UTF-8 byte.
    EXPECT_EQ(DecodeCodePage(QByteArray("a\xC4"), 936, &ok), QStringLiteral(u"a\uFFFD"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCharset(QByteArray("x\xFFy"), "UTF-8"), QStringLiteral(u"x\uFFFDy"));

    EXPECT_TRUE(DecodeCharset("abc", "no-such-charset", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CodePageCharsetName(424242).isEmpty());
    EXPECT_TRUE(DecodeCodePage("abc", 0, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(CodePage, EncodingMarksWhatTheCharsetCannotHold)
{
    bool exact = true;
    EXPECT_EQ(EncodeCodePage(QStringLiteral(u"a\u4F60b"), 1252, &exact), QByteArray("a?b"));
    EXPECT_FALSE(exact);
    // A character outside the basic plane is one replacement, not two.
    EXPECT_EQ(EncodeCodePage(QStringLiteral(u"x\U0001F600y"), 1252, &exact), QByteArray("x?y"));
    EXPECT_FALSE(exact);
    // Wide targets get a wide replacement.
    EXPECT_EQ(EncodeCharset(QStringLiteral(u"\U0001F600"), "UTF-16LE", &exact),
              QByteArray("\x3D\xD8\x00\xDE", 4));
    EXPECT_TRUE(exact);
    QString lone;
    lone += QChar(0xD800);
    EncodeCharset(lone, "UTF-8", &exact);
    EXPECT_FALSE(exact);
}

TEST(CodePage, StatefulEncodingReturnsToAscii)
{
    bool exact = false;
    const QByteArray jis = EncodeCodePage(QStringLiteral(u"\u65E5"), 50220, &exact);
    EXPECT_TRUE(exact);
    EXPECT_TRUE(jis.endsWith("\x1B(B")) << jis.toHex().constData();
    EXPECT_EQ(DecodeCodePage(jis, 50220), QStringLiteral(u"\u65E5"));
}
