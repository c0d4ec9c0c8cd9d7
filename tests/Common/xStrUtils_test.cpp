/*
 * Checks the parsers that cut a text into pieces at delimiters given as one character, a set or a
 * string. They are read either in a loop or step by step with Next and Eof. A run of delimiters
 * separates only once, and delimiters at either end add no empty piece.
 */
#include "xStrUtils.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace {
// shared_ptr has no begin or end of its own, so this loop needs the free overloads that go with
// IStringParser.
QStringList Pieces(const std::shared_ptr<IStringParser> &parser)
{
    QStringList out;
    for (const QString &piece : parser)
        out << piece;
    return out;
}
}

TEST(TStringParser, RunsOfDelimitersAreOneSeparator)
{
    EXPECT_EQ(Pieces(CreateStringParserChar(QStringLiteral(";;a;;b;"), u';')),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(Pieces(CreateStringParserChar(QString(), u';')).isEmpty());
    EXPECT_TRUE(Pieces(CreateStringParserChar(QStringLiteral(";;;"), u';')).isEmpty());
    EXPECT_EQ(Pieces(CreateStringParser(QStringLiteral("a b,c"), TCharSet{u' ', u','})),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(TStringParser, NextAndEOF)
{
    auto parser = CreateStringParserChar(QStringLiteral(" x  y "), u' ');
    EXPECT_FALSE(parser->Eof());
    // The leading blank is already passed before the first call of Next.
    EXPECT_EQ(*parser->Current(), QChar(u'x'));
    EXPECT_EQ(parser->Next(), QStringLiteral("x"));
    EXPECT_EQ(parser->Next(), QStringLiteral("y"));
    EXPECT_TRUE(parser->Eof());
    EXPECT_EQ(parser->Next(), QString());
}

TEST(TStringParser, EmbeddedZeroEndsText)
{
    QString text = QStringLiteral("a;b");
    text += QChar(0);
    text += QStringLiteral("c");
    // The text stops at the zero character, so the last piece is "b" and the "c" behind it is
    // lost.
    EXPECT_EQ(Pieces(CreateStringParserChar(text, u';')), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(TStringParser, DelimiterStringTakesLowEightBits)
{
    // U+013B has the low byte 0x3B, the code of ';'.
    auto parser = CreateStringParserStr(QStringLiteral("a;b"), QString(QChar(0x013B)));
    EXPECT_EQ(Pieces(parser), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // ...but the character itself stays above 255 and never delimits.
    auto other = CreateStringParserStr(QString(QChar(0x013B)) + QStringLiteral("x"), QStringLiteral(";"));
    EXPECT_EQ(Pieces(other).size(), 1);
}

TEST(TStringParser, TextOutlivesCallerTemporary)
{
    // The upper-case string is a temporary that dies at the end of this statement, so the parser
    // must hold the text itself until Pieces reads it.
    auto parser = CreateStringParserChar(QStringLiteral("one,two").toUpper(), u',');
    EXPECT_EQ(Pieces(parser), (QStringList{QStringLiteral("ONE"), QStringLiteral("TWO")}));
}
