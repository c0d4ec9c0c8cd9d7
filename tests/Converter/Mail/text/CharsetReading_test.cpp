#include "text/BodyCharset.h"
#include "text/CharsetReading.h"
#include "mime/MimeMessage.h"
#include "xCodePage.h"

#include <gtest/gtest.h>

// Undeclared 8-bit text too short for the statistical detectors: a few
// names, a subject, a line of text. Its letters tell the Latin code page
// where the detectors answer a Central European, Baltic or Nordic one for
// Western text (and the reverse), and the form of its bytes tells an EUC
// charset or Big5 where they answer a single-byte code page.

namespace {

struct TReadingText
{
    QByteArray Bytes;
    QString Text;
};

// The text the guess reads, as the readers of undeclared text decode it.
QString GuessedReading(const QByteArray &bytes)
{
    const QString charset = MailCharset::GuessCharset(bytes);
    return charset.isEmpty() ? AnsiToString(bytes) : MailCharset::Decode(bytes, charset);
}

} // namespace

TEST(CharsetReading, WesternTextReadsWestern)
{
    // Each of these read as Central European, Baltic, Nordic or Esperanto
    // text ("Loďc", "ŕ demain", "Núńez", "Seņal", "Ĝystein") before.
    const TReadingText texts[] = {
        {"Lo\xEF" "c Martin", QStringLiteral("Loïc Martin")},
        {"Bonjour, \xE0 demain.\nN\xFAria", QStringLiteral("Bonjour, à demain.\nNúria")},
        {"N\xFA\xF1" "ez", QStringLiteral("Núñez")},
        {"Se\xF1" "al", QStringLiteral("Señal")},
        {"Presupuesto a\xF1o", QStringLiteral("Presupuesto año")},
        {"Salut, \xE7" "a va ?\n\xD8ystein", QStringLiteral("Salut, ça va ?\nØystein")},
        {"S\xF8ren J\xF8rgensen\nR\xE9union \xE0 demain", QStringLiteral("Søren Jørgensen\nRéunion à demain")},
        {"Tr\xE8s bien, merci.\nJes\xFAs", QStringLiteral("Très bien, merci.\nJesús")},
        {"Ol\xE1, tudo bem?\n\xD8ystein", QStringLiteral("Olá, tudo bem?\nØystein")},
        {"Voil\xE0 le document.\n\xC5sa", QStringLiteral("Voilà le document.\nÅsa")},
        {"Ana\xEFs Casta\xF1o", QStringLiteral("Anaïs Castaño")},
        {"\xCD\xF1igo G\xF3mez", QStringLiteral("Íñigo Gómez")},
        {"\xC5sa M\xFCller", QStringLiteral("Åsa Müller")},
        {"J\xE9r\xF4me Casta\xF1o", QStringLiteral("Jérôme Castaño")},
        {"Hola, nos vemos ma\xF1" "ana.\nJo\xEBl", QStringLiteral("Hola, nos vemos mañana.\nJoël")},
        {"M\xE5rten Se\xF1orans", QStringLiteral("Mårten Señorans")},
        {"M\xFCller Ib\xE1\xF1" "ez\nRe: R\xE9union", QStringLiteral("Müller Ibáñez\nRe: Réunion")},
        {"Jes\xFAs Ma\xF1\xE9\nCompte rendu", QStringLiteral("Jesús Mañé\nCompte rendu")},
        {"Fran\xE7ois Dupont", QStringLiteral("François Dupont")},
        {"Zo\xEB M\xFCller\nPr\xFC" "fung", QStringLiteral("Zoë Müller\nPrüfung")},
        {"\xBFQu\xE9 tal? \x93" "Caf\xE9\x94 \x96 10 \x80", QStringLiteral("¿Qué tal? “Café” – 10 €")},
    };
    for (const TReadingText &t : texts) {
        EXPECT_EQ(GuessedReading(t.Bytes), t.Text) << GuessedReading(t.Bytes).toStdString();
        // Read together as a header's raw fields are.
        EXPECT_EQ(MailCharset::Decode(t.Bytes, MailCharset::HeaderCharset("Subject: " + t.Bytes + "\n", QString())),
                  t.Text)
            << MailCharset::HeaderCharset("Subject: " + t.Bytes + "\n", QString()).toStdString();
    }
}

TEST(CharsetReading, CentralEuropeanTextStaysCentralEuropean)
{
    // "přeji hezký den", "Čeština" and "Szőke" read as Western text before.
    const TReadingText texts[] = {
        {"D\xECkuji", QStringLiteral("Děkuji")},
        {"p\xF8" "eji hezk\xFD den", QStringLiteral("přeji hezký den")},
        {"Pawe\xB3 Ga\xB3\xB9zka", QStringLiteral("Paweł Gałązka")},
        {"\xA3\xF3" "d\x9F", QStringLiteral("Łódź")},
        {"Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1", QStringLiteral("Zażółć gęślą jaźń")},
        {"P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2", QStringLiteral("Příliš žluťoučký kůň")},
        {"\xC8" "e\x9Atina", QStringLiteral("Čeština")},
        {"Ji\xF8\xED Nov\xE1k\nPorada z\xEDtra", QStringLiteral("Jiří Novák\nPorada zítra")},
        {"Tom\xE1\x9A Dvo\xF8\xE1k\nRe: Nab\xED" "dka", QStringLiteral("Tomáš Dvořák\nRe: Nabídka")},
        {"Zolt\xE1n Sz\xF5ke\n\xC9rtekezlet", QStringLiteral("Zoltán Szőke\nÉrtekezlet")},
        {"Spotkanie w \x9Crod\xEA\nKrzysztof W\xF3jcik", QStringLiteral("Spotkanie w środę\nKrzysztof Wójcik")},
    };
    for (const TReadingText &t : texts)
        EXPECT_EQ(GuessedReading(t.Bytes), t.Text) << GuessedReading(t.Bytes).toStdString();
}

// Kana, Big5's second bytes in ASCII and pairs in the rows of common
// characters that only GBK has tell the charset of a few characters; a
// reading of them in a single-byte code page has symbols, box-drawing
// characters and letters of both cases inside words. Cyrillic and Greek
// text whose bytes happen to pair stays so.
TEST(CharsetReading, ShortDoubleByteTextIsToldByItsForm)
{
    const TReadingText texts[] = {
        {"\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF", QStringLiteral("会議の件")},                                      // EUC-JP
        {"\xA4\xB4\xB3\xCE\xC7\xA7\xA4\xAF\xA4\xC0\xA4\xB5\xA4\xA4", QStringLiteral("ご確認ください")},      // EUC-JP
        {"\xBB\xE1\xD2\xE9\xCD\xA8\xD6\xAA", QStringLiteral("会议通知")},                                      // GB2312
        {"\xC7\xEB\xB2\xE9\xCA\xD5", QStringLiteral("请查收")},                                                // GB2312
        {"\xC3\xF7\xCC\xEC\xBF\xAA\xBB\xE1", QStringLiteral("明天开会")},                                      // GB2312
        {"\xB7|\xC4\xB3\xB3q\xAA\xBE", QStringLiteral("會議通知")},                                            // Big5
        {"\xA9\xFA\xA4\xD1\xB6}\xB7|", QStringLiteral("明天開會")},                                            // Big5
        {"\xD0\xD2\xC9\xD7\xC5\xD4", QStringLiteral("привет")},                                                // KOI8-R
        {"\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2, \xEF\xF0\xE8\xE2\xE5\xF2", QStringLiteral("Иван Петров, привет")}, // windows-1251
    };
    for (const TReadingText &t : texts)
        EXPECT_EQ(GuessedReading(t.Bytes), t.Text) << GuessedReading(t.Bytes).toStdString();
    // Pairs that every one of these charsets reads as common characters
    // (佐藤花子 in EUC-JP) are told apart by the characters each language
    // writes often; a double-byte charset the detector names stands.
    const QByteArray kanji = "\xBA\xB4\xC6\xA3\xB2\xD6\xBB\xD2";
    EXPECT_TRUE(MailCharset::DoubleByteCharsetByForm(kanji, QStringLiteral("EUC-JP")).isEmpty());
    EXPECT_EQ(MailCharset::DoubleByteCharsetByForm(kanji, QString()), QStringLiteral("EUC-JP"));
}

// Windows Cyrillic that a detector takes for the Macintosh code page
// ("—чЄт" for "Счёт"): the Macintosh code page keeps its capitals where
// Windows has punctuation, which such text does not use.
TEST(CharsetReading, WindowsCyrillicIsNotTheMacintoshCodePage)
{
    EXPECT_EQ(GuessedReading("\xD1\xF7\xB8\xF2 \xE7\xE0 \xEC\xE0\xF0\xF2"), QStringLiteral("Счёт за март"));
}
