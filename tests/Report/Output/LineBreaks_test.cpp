#include "LineBreaks.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::vector<bool> Kept(TLineBreaks &Breaks, const QString &Text)
{
    std::vector<char> out(size_t(Text.size()) + 1);
    Breaks.Find(Text, reinterpret_cast<bool *>(out.data()));
    return {out.begin(), out.end()};
}

std::vector<bool> Finders(const QString &Text)
{
    std::vector<char> out(size_t(Text.size()) + 1);
    TLineBreaks::FindWhole(Text, reinterpret_cast<bool *>(out.data()));
    return {out.begin(), out.end()};
}

std::string BreaksShown(const QString &Text)
{
    return QString(Text).replace(QChar::LineSeparator, u'|').toStdString();
}

// Characters of every kind of place the finder tells apart in the Latin
// blocks: letters, digits, the punctuation that opens, closes, joins or
// ends, prefixes and postfixes of numbers, signs, quotation marks, hyphens
// and dashes, the no-break space, the line separator and the euro sign.
const char16_t Alphabet[] = u"aZkeq\u00E9\u00DF\u0141\u01C4\u0250" // letters (U+0250 is outside)
                            u"0379"
                            u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
                            u"\u00A0\u00A1\u00A2\u00A3\u00A7\u00AB\u00AD\u00B0\u00B1\u00B4\u00B6\u00B7"
                            u"\u00BB\u00BF\u00D7\u00F7"
                            u"\u2010\u2011\u2013\u2014\u2018\u2019\u201A\u201C\u201D\u201E\u2020\u2022"
                            u"\u2024\u2026\u2027\u20AC\u2028";

} // namespace

TEST(LineBreaksTest, FindsTheFindersBreaksInTextsOfEveryKind)
{
    // Numbers reach across blanks and punctuation; blanks after the start
    // or a hard break; texts the kept decisions do not take.
    const char16_t *cases[] = {
        u"Plain words that wrap over a few lines",
        u"1 2 x",
        u"ab 1 2 3 cd 4 ef",
        u"$(12.50) and -5 or +7, 50 % of 1,000.5 \u20AC",
        u"Meet at 10:30, room 4-B (floor 2); call +49 30 1234-5",
        u"2024-03-05T08:30:00Z / 1/2 - 3 / x=5+3 <4> |6| ~7",
        u"a-1 b-2 c/3 d.4 e,5 (6) [7] {8}",
        u"\u2028 1 2",
        u"  12 ab",
        u"  (x) y",
        u"x\u2028\u2028  \u2028y \u2028 z",
        u"\u00AB quoted \u00BB \u00BFy? \u00A1z! 5\u00B0 \u00B112 3\u00D74 6\u00F72",
        u"dash\u2014dash en\u2013dash \u2018q\u2019 \u201Cq\u201D x\u2026y a\u00A0b",
        u"http://example.org/a/b?c=1&d=2#e",
        u"ends in a digit 9",
        u"9",
        u" ",
        u"   ",
        u"\u2028",
        u"Ж and a tab\tor a control \u0001 go to the finder 12",
        u"surrogate \U0001F600 12",
    };
    TLineBreaks breaks;
    for (const char16_t *text : cases) {
        const QString t = QString::fromUtf16(text);
        EXPECT_EQ(Kept(breaks, t), Finders(t)) << BreaksShown(t);
    }
    // The empty text has no place to break.
    EXPECT_EQ(Kept(breaks, QString()), std::vector<bool>{false});

    // Longer than the buffers kept in place: many stretches with digits
    // parted by words, one stretch of numbers of over a thousand
    // characters, and a text of several thousand characters.
    QString stretches, numbers, body;
    for (int i = 0; i < 60; ++i) {
        stretches += QStringLiteral("item %1-%2, then words ").arg(i).arg(i * 7);
        numbers += QStringLiteral("%1.%2 / (%3) ").arg(i * 13).arg(i % 10).arg(-i);
        body += QStringLiteral("Line %1 of the body: \u00ABquoted\u00BB text, 50% off $%2.99!\u2028").arg(i).arg(i * 3);
    }
    for (const QString &t : {stretches, numbers, body + body + body})
        EXPECT_EQ(Kept(breaks, t), Finders(t)) << t.size() << " characters";
}

TEST(LineBreaksTest, FindsTheFindersBreaksInMadeUpTexts)
{
    // One set of kept decisions for all, as a report keeps one per font.
    TLineBreaks breaks;
    const QString alphabet = QString::fromUtf16(Alphabet);
    std::mt19937 random(20261216);
    for (int round = 0; round < 60000; ++round) {
        const int length = 1 + int(random() % (round % 10 == 0 ? 300 : 24));
        QString text;
        for (int i = 0; i < length; ++i) {
            const unsigned pick = random() % 100;
            // Blanks and letters most often, as in real text.
            if (pick < 25)
                text += u' ';
            else if (pick < 45)
                text += QChar(char16_t(u'a' + random() % 26));
            else
                text += alphabet[qsizetype(random() % unsigned(alphabet.size()))];
        }
        const std::vector<bool> expected = Finders(text);
        ASSERT_EQ(Kept(breaks, text), expected) << BreaksShown(text);
    }
}
