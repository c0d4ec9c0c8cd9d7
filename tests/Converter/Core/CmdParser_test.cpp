/*
 * Feeds command lines to TCmdParser and compares the flat list of "name=value" strings it gives
 * back. A table of lines drives one parameterised test, while two plain tests cover rejected words
 * and the constructor that takes arguments already split. The tests share one key list, and each
 * calls Execute before it looks at a result or an error.
 */
#include "CmdParser.h"

#include <gtest/gtest.h>

namespace {

// The dash in a stored name shows in the result: "-r" is listed as "-r=" and leaves the next word
// alone, while "limit" is stored bare and takes the next word as its value, giving "limit=5".
const QStringList kKeys = {QStringLiteral("-r"),     QStringLiteral("-r:off"),   QStringLiteral("-r:on"),
                           QStringLiteral("verbosity"), QStringLiteral("limit"), QStringLiteral("mail"),
                           QStringLiteral("list"),   QStringLiteral("log"),      QStringLiteral("-do")};

struct TParseCase
{
    // Starts with the program name, which gives no line of its own even when it is quoted and
    // holds a blank.
    const char *Cmd;
    QStringList Lines;
    // Differs from the number of "%n" lines: "prog -R:ON a" lists "%1=a" and still expects 0,
    // because the free item follows a key.
    int Unknown;
};

class CmdParserTable : public ::testing::TestWithParam<TParseCase>
{
};

TEST_P(CmdParserTable, GivesLinesAndFreeCount)
{
    const TParseCase &c = GetParam();
    TCmdParser parser(kKeys, QString::fromUtf8(c.Cmd));
    parser.Execute();
    EXPECT_EQ(parser.Params(), c.Lines) << c.Cmd;
    EXPECT_EQ(parser.UnknowParams(), c.Unknown) << c.Cmd;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CmdParserTable,
    ::testing::Values(
        TParseCase{"prog src.eml /out -r", {"%1=src.eml", "%2=/out", "-r="}, 2},
        TParseCase{"prog \"/My Mail\" /out", {"%1=/My Mail", "%2=/out"}, 2},
        // A key with or without its dash.
        TParseCase{"prog -verbosity detail", {"verbosity=detail"}, 0},
        TParseCase{"prog verbosity detail", {"verbosity=detail"}, 0},
        TParseCase{"prog -limit -5", {"limit=-5"}, 0},
        TParseCase{"prog -limit --5", {"limit=5"}, 0},
        TParseCase{"prog -r:off", {"-r:off="}, 0},
        TParseCase{"prog -R:ON a", {"-r:on=", "%1=a"}, 0},
        // A switch takes nothing after it: the quoted item stays whole.
        TParseCase{"prog -r \"/in box\"", {"-r=", "%1=/in box"}, 0},
        // A hyphen inside a word is part of it.
        TParseCase{"prog /home/my-mail x", {"%1=/home/my-mail", "%2=x"}, 2},
        TParseCase{"prog /data/2024-01-31 -mail x", {"%1=/data/2024-01-31", "mail=x"}, 1},
        // A key and its value written together.
        TParseCase{"prog a -r5", {"%1=a", "r=5"}, 1},
        TParseCase{"prog -limit10", {"limit=10"}, 0},
        // A leading slash makes a key only of an exact key name.
        TParseCase{"prog /r /lists", {"-r=", "%1=/lists"}, 0},
        TParseCase{"prog /r /list x", {"-r=", "list=x"}, 1},
        TParseCase{"prog /usr/bin/x", {"%1=/usr/bin/x"}, 1},
        // The list file stands for the source.
        TParseCase{"prog -list files.txt /out", {"list=files.txt", "%2=/out"}, 2},
        TParseCase{"prog -list \"files.txt\" /out", {"list=files.txt", "%1=/out"}, 0},
        TParseCase{"prog -log \"/tmp/a b.log\" x", {"log=/tmp/a b.log", "%1=x"}, 0},
        TParseCase{"prog \"\" a", {"%2=a"}, 2},
        TParseCase{"prog -limit", {"limit="}, 0},
        TParseCase{"\"/opt/my prog/x\" -do", {"-do="}, 0},
        TParseCase{"prog   \t ", {}, 0},
        TParseCase{"prog \"unterminated text", {"%1=unterminated text"}, 1}));

TEST(CmdParser, UnknownPrefixedWordIsAnError)
{
    // The bad word stands first, after a free item and after a switch, so its position cannot hide
    // it.
    for (const char *cmd : {"prog -xyz", "prog a.eml -xyz", "prog -r -zz"}) {
        TCmdParser parser(kKeys, QString::fromUtf8(cmd));
        try {
            parser.Execute();
            // Records a failure without throwing, so the handler below cannot swallow it.
            ADD_FAILURE() << cmd;
        } catch (const EInvalidParam &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unknown param "))) << cmd;
        }
    }
}

TEST(CmdParser, ArgumentsAreWordsAsGiven)
{
    // Blanks, quotes and "$" inside an argument must survive, since splitting or unquoting a
    // second time would break these paths.
    TCmdParser parser(kKeys, QStringList{QStringLiteral("prog"), QStringLiteral("/in/My \"Mail\""),
                                         QStringLiteral("-limit"), QStringLiteral("-5"), QStringLiteral("-log"),
                                         QStringLiteral("/tmp/it's $HOME.log"), QStringLiteral("-r")});
    parser.Execute();
    EXPECT_EQ(parser.Params(), (QStringList{QStringLiteral("%1=/in/My \"Mail\""), QStringLiteral("limit=-5"),
                                            QStringLiteral("log=/tmp/it's $HOME.log"), QStringLiteral("-r=")}));
    EXPECT_EQ(parser.UnknowParams(), 1);
}

} // namespace
