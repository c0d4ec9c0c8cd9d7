#include "MailHeaderText.h"
#include "MimeMessage.h"
#include "MimeParts.h"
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

// The decoder gives the MIME library's own answer for every kind of
// encoded-word text, odd and broken ones included.
TEST(MailHeaderText, DecodesAsTheMimeLibraryDoes)
{
    InitializeMimeLibrary();
    const char *const cases[] = {
        "=?utf-8?q?Gr=C3=BC=C3=9Fe?= aus =?iso-8859-1?q?K=F6ln?=",
        "=?utf-8?B?w5w=?= =?utf-8?B?YmVy?=",    // white space between words goes
        "=?utf-8?q?=C3?= =?utf-8?q?=BC?=",      // a character split between words
        "=?utf-8?q?a=?= =?utf-8?q?3D?=",         // an escape split between words
        "=?us-ascii?q?caf=E9?=",                 // an invalid byte is "?"
        "=?windows-1252?q?=81x?=",               // so is an undefined code
        "=?shift_jis?q?=82?=",                   // a sequence cut off goes
        "=?x-unknown?q?caf=E9?= =?bogus?q?=E9?=", // charsets the library reads its own way
        "=?iso-8859-1?q?=00x?= after",           // a decoded NUL ends the text
        "glued=?utf-8?q?x?=text",
        "=?utf-8*de?q?Sprache?=",
        "=?=?utf-8?q?x?=",
    };
    for (const char *c : cases)
        EXPECT_EQ(MailHeaderText::DecodeWords(c), MailHeaderText::DecodeWordsByLibrary(c)) << c;
    QRandomGenerator r(20240305);
    int differ = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray s = WordsText(r);
        if (MailHeaderText::DecodeWords(s) != MailHeaderText::DecodeWordsByLibrary(s) && ++differ < 5)
            ADD_FAILURE() << s.constData();
    }
    EXPECT_EQ(differ, 0);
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
