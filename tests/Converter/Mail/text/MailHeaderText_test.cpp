#include "text/MailHeaderText.h"
#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "xCodePage.h"

#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QByteArray Pick(QRandomGenerator &r, const std::vector<QByteArray> &from)
{
    return from[size_t(r.bounded(int(from.size())))];
}

// Header texts of encoded words (runs in one charset, words split inside a
// character or an escape, unknown and odd charsets, broken payloads), glued
// and spaced words, 8-bit text.
QByteArray WordsText(QRandomGenerator &r)
{
    static const std::vector<QByteArray> charsets = {
        "utf-8", "UTF-8", "iso-8859-1", "ISO-8859-2", "windows-1252", "windows-1250", "koi8-r", "us-ascii",
        "gb2312", "shift_jis", "iso-2022-jp", "utf-16", "x-unknown", "bogus-cs", "utf8", "latin1", "big5", "utf-8*en"};
    static const std::vector<QByteArray> base64 = {"SGVsbG8=", "w5xiZXJzaWNodA==", "4oKs", "AA==", "gY2PkJ0=", "/+8=",
                                                   "5L2g5aW9", "SGVs", "bG8=", "====", "ab", "wA==", "8J+YgA==",
                                                   "GyRCJEgbKEI=", "8J+Y", "gA=="};
    static const std::vector<QByteArray> quoted = {"Hello", "Gr=C3=BC=C3=9Fe", "caf=E9", "=3D=3F", "_x_", "=", "=C",
                                                   "=C3", "=ZZ", "a=", "=00", "=81=8D", "=E2=82", "=AC", "?", "=e9",
                                                   "=F0=9F=98=80"};
    static const std::vector<QByteArray> plain = {"Re:", "hello", "a=?b", "=?", "?=", "=?utf-8?", "=?utf-8?q?",
                                                  "Gr\xC3\xBC\xC3\x9F", "(c)", "x=?utf-8?q?y?=z", "=?utf-8?Q?a b?=",
                                                  "=?utf-8?q?a?==?utf-8?q?b?=", "=?=?utf-8?q?x?="};
    static const std::vector<QByteArray> blanks = {" ", "  ", "\t", " \t ", ""};
    QByteArray s;
    const int parts = 1 + r.bounded(6);
    for (int k = 0; k < parts; ++k) {
        if (k)
            s += Pick(r, blanks);
        if (r.bounded(10) < 6) {
            const bool b = r.bounded(2);
            QByteArray payload;
            for (int j = 1 + r.bounded(3); j > 0; --j)
                payload += b ? Pick(r, base64) : Pick(r, quoted);
            s += "=?" + Pick(r, charsets) + (b ? "?B?" : "?q?") + payload + "?=";
        } else {
            s += Pick(r, plain);
        }
    }
    return s;
}

} // namespace

// Odd and broken encoded-word texts: each word is decoded by itself (an
// escape split between words is no escape), bad bytes are "?", unknown
// charsets read as UTF-8 or the fallback, a decoded NUL ends the text.
TEST(MailHeaderText, OddAndBrokenWords)
{
    InitializeMimeLibrary();
    const struct
    {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"=?utf-8?q?Gr=C3=BC=C3=9Fe?= aus =?iso-8859-1?q?K=F6ln?=", "Grüße aus Köln"},
        {"=?utf-8?B?w5w=?= =?utf-8?B?YmVy?=", "Über"},         // white space between words goes
        {"=?utf-8?q?=C3?= =?utf-8?q?=BC?=", "ü"},               // a character split between words
        {"=?utf-8?B?w5w=?= =?utf-8?Q?ber?=", "Über"},           // B and Q words of one charset join
        {"=?utf-8?q?=C3?= =?iso-8859-1?q?=BC?=", "?¼"},         // other charsets do not
        {"=?utf-8?q?a=?= =?utf-8?q?3D?=", "a=3D"},              // an escape is not split between words
        {"=?us-ascii?q?caf=E9?=", "café"},                      // ASCII labels read as windows-1252
        {"=?windows-1252?q?=81x?=", "\xC2\x81x"},             // an undefined code is its C1 control
        {"=?utf-8?q?caf=E9?=", "caf?"},                         // an invalid byte is "?"
        {"=?shift_jis?q?=82?=", ""},                            // a sequence cut off goes
        {"=?shift_jis?q?=82=FF=82=A0?=", "?あ"},                // a bad pair is one "?"
        {"=?ks_c_5601-1987?q?=81=FF=B0=A1?=", "?가"},          // in every double-byte code page
        {"=?gb2312?q?=81=FF=D6=D0?=", "?中"},
        {"=?big5?q?=A4=FF=A4=A4?=", "?中"},
        {"=?x-unknown?q?caf=C3=A9?= =?bogus?q?=C3=A9?=", "caféé"}, // unknown charsets: UTF-8 when it is
        {"=?iso-8859-1?q?=00x?= after", ""},                    // a decoded NUL ends the text
        {"glued=?utf-8?q?x?=text", "gluedxtext"},
        {"=?utf-8*de?q?Sprache?=", "Sprache"},
        {"=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IFdvcmxk?=", "Hello World"}, // a padded word ends no text
        {"=?utf-8?B?SGVsbG8=?==?utf-8?B?IFdvcmxk?=", "Hello World"},
        {"=?shift\xD0_jis?B?gqA=?=", "\xE2\x80\x9A\xC2\xA0"}, // a stray byte makes no label: the fallback
        // Words whose writer left the padding off keep their last bytes.
        {"=?utf-8?B?6KaL56mN5pu4LnBkZg?=", "見積書.pdf"},
        {"=?utf-8?B?0JDQu9C10LrRgdCw0L3QtNGA0LA?=", "Александра"},
        {"=?utf-8?B?0J7RgtGH0ZHRgiDQt9CwINC80LDQuQ?=", "Отчёт за май"},
        {"=?utf-8?B?w5w?= =?utf-8?B?YmVy?=", "Über"},
        {"=?utf-8?B?YQ?=", "a"},
        {"=?utf-8?B?YWI?=", "ab"},
        {"=?utf-8?B?Y?=", ""}, // one character holds no byte
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailHeaderText::DecodeWords(c.Text), QString::fromUtf8(c.Expected)) << c.Text;
}

// Threads decode at once with converters of their own, kept open from word
// to word, and get the answers one thread gets.
TEST(MailHeaderText, ThreadsKeepTheirConverters)
{
    InitializeMimeLibrary();
    QRandomGenerator r(7);
    std::vector<QByteArray> texts;
    std::vector<QString> expected;
    for (int i = 0; i < 2000; ++i) {
        texts.push_back(WordsText(r));
        expected.push_back(MailHeaderText::DecodeWords(texts.back()));
    }
    std::atomic<int> differ{0}, converters{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < texts.size(); ++i)
                    differ += MailHeaderText::DecodeWords(texts[i]) != expected[i];
            converters = qMax(converters.load(), CachedConverterCount());
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(differ, 0);
    // A few charsets, each opened once per thread, not once per word.
    EXPECT_GT(converters, 0);
    EXPECT_LE(converters, MaxCachedConverters);
}

// Header values decode through the same routine: subjects, names.
TEST(MailHeaderText, HeaderValuesUseIt)
{
    EXPECT_EQ(MailCharset::DecodeHeader("=?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n =?utf-8?q?_aus_K=C3=B6ln?="),
              QString::fromUtf8("Grüße aus Köln"));
    EXPECT_EQ(MailCharset::DecodeHeader("plain text"), "plain text");
}
