#include "CharsetReading.h"
#include "MimeMessage.h"
#include "xCodePage.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <utility>

namespace MailCharset {
namespace {

// The letters above ASCII that each language writes (small letters), those
// it uses often (about one letter in two thousand or more) apart from the
// others. The letters of a code page's text are those of one of them.
struct TLanguage
{
    const char16_t *Common;
    const char16_t *Rare;
};

enum TLanguageId : unsigned {
    French, Spanish, Portuguese, Italian, Catalan, German, Dutch, Danish, Swedish, Finnish, Icelandic,
    Czech, Slovak, Polish, Hungarian, Slovene, Croatian, Romanian,
    Lithuanian, Latvian, Estonian, Turkish, Maltese, Esperanto, LanguageCount
};

constexpr std::array<TLanguage, LanguageCount> Languages = {{
    {u"àâçéèêùû", u"ëîïôüÿœæ"},       // French
    {u"áéíñóú", u"ü"},                 // Spanish
    {u"áâãàçéêíóôõú", u"ü"},           // Portuguese
    {u"àèéìòù", u"íóúî"},              // Italian
    {u"àçéèíòóú", u"ïü"},              // Catalan
    {u"äöüß", u"é"},                   // German
    {u"", u"éëïèöüáóíúêâô"},           // Dutch
    {u"æøå", u"éóôèò"},                // Danish and Norwegian
    {u"åäö", u"é"},                    // Swedish
    {u"äö", u"åšž"},                   // Finnish
    {u"áéíóúýþðæö", u""},              // Icelandic
    {u"áčéěířšúůýž", u"ďňťó"},         // Czech
    {u"áčéíľšťúýžô", u"äďĺňóŕ"},       // Slovak
    {u"ąćęłńóśż", u"ź"},               // Polish
    {u"áéíóöőúü", u"ű"},               // Hungarian
    {u"čšž", u"ćđ"},                   // Slovene
    {u"čćđšž", u""},                   // Croatian
    {u"ăâîşţșț", u""},                 // Romanian
    {u"ąčęėįšųūž", u""},               // Lithuanian
    {u"āčēģīķļņšūž", u"ō"},            // Latvian
    {u"äöõüšž", u""},                  // Estonian
    {u"çğıöşü", u"âîû"},               // Turkish
    {u"ċġħżàèìòù", u""},               // Maltese
    {u"ĉĝĥĵŝŭ", u""},                  // Esperanto
}};

constexpr quint32 Bit(TLanguageId id)
{
    return quint32(1) << id;
}

constexpr quint32 Western = Bit(French) | Bit(Spanish) | Bit(Portuguese) | Bit(Italian) | Bit(Catalan) | Bit(German)
                            | Bit(Dutch) | Bit(Danish) | Bit(Swedish) | Bit(Finnish) | Bit(Icelandic);
constexpr quint32 CentralEuropean = Bit(Czech) | Bit(Slovak) | Bit(Polish) | Bit(Hungarian) | Bit(Slovene)
                                    | Bit(Croatian) | Bit(Romanian) | Bit(German);
constexpr quint32 Baltic = Bit(Lithuanian) | Bit(Latvian) | Bit(Estonian) | Bit(Danish) | Bit(Swedish) | Bit(Finnish)
                           | Bit(German);

// The Latin code pages a detector names, with the languages written in them.
struct TLatinPage
{
    const char *Name;
    quint32 Languages;
    int Cost = 0; // what its letters must read better by, in misfits, than the default code page's
};
const TLatinPage LatinPages[] = {
    {"windows-1252", Western},
    {"ISO-8859-1", Western},
    {"ISO-8859-15", Western | Bit(Estonian)},
    {"windows-1250", CentralEuropean},
    {"ISO-8859-2", CentralEuropean},
    {"ISO-8859-16", Bit(Romanian) | Bit(Polish) | Bit(Hungarian) | Bit(Croatian) | Bit(Slovene) | Bit(German)
                        | Bit(French) | Bit(Italian), 2},
    {"ISO-8859-3", Bit(Maltese) | Bit(Esperanto) | Bit(German), 2},
    {"ISO-8859-4", Baltic, 2},
    {"ISO-8859-10", Baltic | Bit(Icelandic) | Bit(Danish), 2},
    {"ISO-8859-13", Baltic | Bit(Polish), 1},
    {"windows-1257", Baltic | Bit(Polish), 1},
    {"ISO-8859-9", (Western & ~Bit(Icelandic)) | Bit(Turkish), 1},
    {"windows-1254", (Western & ~Bit(Icelandic)) | Bit(Turkish), 1},
};

const TLatinPage *LatinPage(const QString &name)
{
    for (const TLatinPage &page : LatinPages)
        if (name.compare(QLatin1String(page.Name), Qt::CaseInsensitive) == 0)
            return &page;
    return nullptr;
}

// For each letter, the languages that write it and those that write it often.
struct TLetterMasks
{
    QHash<char16_t, quint32> Writes, Often;

    TLetterMasks()
    {
        for (unsigned id = 0; id < LanguageCount; ++id) {
            for (const char16_t *p = Languages[id].Common; *p; ++p) {
                Writes[*p] |= quint32(1) << id;
                Often[*p] |= quint32(1) << id;
            }
            for (const char16_t *p = Languages[id].Rare; *p; ++p)
                Writes[*p] |= quint32(1) << id;
        }
    }
};

const TLetterMasks &LetterMasks()
{
    static const TLetterMasks masks;
    return masks;
}

// Punctuation that stands beside letters in any text.
bool IsWordPunctuation(char16_t c)
{
    static const char16_t marks[] = u"\u00A0\u2019\u2018\u201C\u201D\u00AB\u00BB\u201E\u201A\u2039\u203A\u2013\u2014"
                                    u"\u2026\u00B7\u00B0\u00AA\u00BA\u20AC\u00A3\u00B4\u0060\u00AD";
    for (const char16_t m : marks)
        if (m && m == c)
            return true;
    return false;
}

bool IsLetterAt(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() && text[i].isLetter();
}

// How the letters of a reading fit the languages of its page: the letters
// no one of them writes with the others, and the letters the best fitting
// one writes often.
struct TFit
{
    int Misfits = 0;
    int Common = 0;
};

bool IsVowel(char16_t c)
{
    return QStringView(u"aeiouyáéíóúýàèìòùâêîôûäëïöüãõåæøœąęėįųūāēīōőű").contains(QChar(c));
}

// The languages whose spelling puts a letter nowhere but where it stands
// between prev and next (small letters; 0 at a word's end): an Italian
// accent ends a word ("così", "città"); Spanish "ñ" comes before a vowel;
// Polish "ń", "ć", "ś", "ź" never do (before a vowel it writes "ni", "ci");
// Czech "ě" follows b, d, f, m, n, p, t or v; "ř" comes before no "y".
// Prev and next are small letters too.
quint32 SpellingAllows(char16_t c, char16_t prev, char16_t next)
{
    quint32 refused = 0;
    const bool final = !QChar(next).isLetter();
    if (!final && QStringView(u"àèéìòù").contains(QChar(c)))
        refused |= Bit(Italian);
    if (c == u'ñ' && !IsVowel(next))
        refused |= Bit(Spanish);
    if (QStringView(u"ńćśź").contains(QChar(c)) && IsVowel(next))
        refused |= Bit(Polish);
    if (c == u'ě' && !QStringView(u"bdfmnptv").contains(QChar(prev)))
        refused |= Bit(Czech);
    if (c == u'ř' && (next == u'y' || next == u'ý'))
        refused |= Bit(Czech);
    // A French or Catalan "è" comes before no vowel.
    if (c == u'è' && IsVowel(next))
        refused |= Bit(French) | Bit(Catalan);
    // Portuguese "õ" is the first of "õe" or "õi".
    if (c == u'õ' && next != u'e' && next != u'i')
        refused |= Bit(Portuguese);
    // The diaeresis parts a vowel from the vowel before it.
    if ((c == u'ï' || c == u'ë') && !IsVowel(prev))
        refused |= Bit(French) | Bit(Catalan) | Bit(Dutch);
    // Nordic vowels follow no vowel; "ð" begins no word.
    if ((c == u'æ' || c == u'ø' || c == u'å') && IsVowel(prev))
        refused |= Bit(Danish) | Bit(Swedish) | Bit(Finnish) | Bit(Icelandic);
    if (c == u'ð' && !QChar(prev).isLetter())
        refused |= Bit(Icelandic);
    return ~refused;
}

TFit LettersFit(QStringView reading, quint32 languages)
{
    const TLetterMasks &masks = LetterMasks();
    std::array<int, LanguageCount> missing{}, often{};
    const qsizetype n = reading.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = reading[i];
        if (ch.unicode() < 0x80 || !ch.isLetter())
            continue;
        const char16_t c = ch.toLower().unicode();
        const char16_t prev = i > 0 ? reading[i - 1].toLower().unicode() : 0;
        const char16_t next = i + 1 < n ? reading[i + 1].toLower().unicode() : 0;
        const quint32 allowed = SpellingAllows(c, prev, next);
        const quint32 writes = masks.Writes.value(c) & allowed, common = masks.Often.value(c) & allowed;
        for (unsigned id = 0; id < LanguageCount; ++id) {
            if (!(languages & (quint32(1) << id)))
                continue;
            if (!(writes & (quint32(1) << id)))
                ++missing[id];
            else if (common & (quint32(1) << id))
                ++often[id];
        }
    }
    TFit best{-1, 0};
    for (unsigned id = 0; id < LanguageCount; ++id) {
        if (!(languages & (quint32(1) << id)))
            continue;
        if (best.Misfits < 0 || missing[id] < best.Misfits || (missing[id] == best.Misfits && often[id] > best.Common))
            best = {missing[id], often[id]};
    }
    return best.Misfits < 0 ? TFit{} : best;
}

// The same line by line: each line is one text (a header's fields are a
// line each), of one language, which may differ from line to line.
TFit LinesFit(QStringView reading, quint32 languages)
{
    TFit fit;
    for (const QStringView line : reading.split(u'\n')) {
        const TFit lineFit = LettersFit(line, languages);
        fit.Misfits += lineFit.Misfits;
        fit.Common += lineFit.Common;
    }
    return fit;
}

// Misfits that are no letters: control characters anywhere, symbols where
// they touch a letter or another character above ASCII, and words whose
// letters turn from small to capital.
int SymbolMisfits(QStringView reading)
{
    int misfits = 0;
    const qsizetype n = reading.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = reading[i];
        if (ch.unicode() < 0x80 || ch.isLetter())
            continue;
        const char16_t c = ch.unicode();
        if ((c >= 0x80 && c < 0xA0) || c == 0xFFFD || ch.category() == QChar::Other_Control) {
            ++misfits;
        } else if (c == u'\u00BF' || c == u'\u00A1') {
            // Opens a question or an exclamation: never after a letter.
            misfits += IsLetterAt(reading, i - 1);
        } else if (!IsWordPunctuation(c)) {
            const auto touches = [&reading, n](qsizetype k) {
                return k >= 0 && k < n && (reading[k].isLetter() || reading[k].unicode() >= 0x80);
            };
            misfits += touches(i - 1) || touches(i + 1);
        }
    }
    // In words with a letter above ASCII, each capital after a small letter
    // ("áÒéÍ") and each change of script ("Дііq").
    for (qsizetype i = 0; i < n;) {
        if (!reading[i].isLetter()) {
            ++i;
            continue;
        }
        bool wide = false;
        int turns = 0;
        QChar::Script script = reading[i].script();
        for (bool small = false; i < n && reading[i].isLetter(); ++i) {
            const QChar c = reading[i];
            wide = wide || c.unicode() >= 0x80;
            turns += (c.isUpper() && small) + (c.script() != script);
            small = c.isLower();
            script = c.script();
        }
        misfits += wide ? turns : 0;
    }
    return misfits;
}

// Enough of a text to judge its letters by.
constexpr qsizetype LettersLimit = 64 * 1024;

bool IsDoubleByteCharset(const QString &name)
{
    static const char *const names[] = {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "GB18030", "GBK", "GB2312", "Big5",
                                        "EUC-TW", "EUC-KR", "UHC", "CP949", "JOHAB", "ISO-2022-KR", "ISO-2022-CN"};
    for (const char *n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool DecodesWhole(QByteArrayView bytes, const char *iconvName)
{
    QString text;
    return DecodeBytes(QByteArray::fromRawData(bytes.data(), bytes.size()), QByteArray(iconvName), TBadBytes::Fail,
                       text);
}

} // namespace

bool IsLatinCodePage(const QString &name)
{
    return LatinPage(name) != nullptr;
}

int SingleByteMisfits(const QString &reading, const QString &codePage)
{
    int misfits = SymbolMisfits(reading);
    if (const TLatinPage *page = LatinPage(codePage))
        misfits += LinesFit(reading, page->Languages).Misfits;
    return misfits;
}

QString LatinCodePageByLetters(const QByteArray &bytes, const QString &detected)
{
    const QByteArray text = bytes.left(LettersLimit);
    // In this order where readings fit alike: the default code page first.
    QStringList candidates{QStringLiteral("windows-1252"), QStringLiteral("windows-1250"), QStringLiteral("ISO-8859-2")};
    if (LatinPage(detected) && !candidates.contains(detected, Qt::CaseInsensitive))
        candidates << detected;
    QString best;
    int bestMisfits = 0, bestCommon = 0;
    for (const QString &candidate : std::as_const(candidates)) {
        const TLatinPage *page = LatinPage(candidate);
        const QString reading = candidate == QLatin1String("windows-1252") ? AnsiToString(text) : Decode(text, candidate);
        const TFit fit = LinesFit(reading, page->Languages);
        // The code pages of fewer mail programs (Baltic, Turkish, and more
        // so the older Nordic, Maltese and Romanian ones) need their
        // letters' word against the default one: a few letters of those
        // languages are those of Western names too.
        const int misfits = fit.Misfits + SymbolMisfits(reading) + page->Cost;
        if (best.isEmpty() || misfits < bestMisfits || (misfits == bestMisfits && fit.Common > bestCommon)) {
            best = candidate;
            bestMisfits = misfits;
            bestCommon = fit.Common;
        }
    }
    // "No idea" stays so where the default code page reads best.
    return detected.isEmpty() && best == QLatin1String("windows-1252") ? QString() : best;
}

QString DoubleByteCharsetByForm(QByteArrayView bytes, const QString &detected)
{
    if (IsDoubleByteCharset(detected))
        return {};
    // Whether every byte above ASCII is one of a pair of the form, and how
    // many pairs are characters (not the rows of symbols) in each charset's
    // rows of common characters.
    bool euc = true, big5 = true, lowTrail = false;
    int characters = 0, kana = 0, japanese = 0, chinese = 0, korean = 0, taiwanese = 0, eightBit = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        ++eightBit;
        if (i + 1 >= n)
            return {};
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        ++eightBit;
        if (lead == 0x8E && trail >= 0xA1 && trail <= 0xDF) {
            // Half-width katakana of EUC-JP.
            big5 = false;
            ++characters;
            ++kana;
            ++japanese;
            continue;
        }
        const bool eucPair = lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE;
        const bool big5Pair = lead >= 0xA1 && lead <= 0xF9 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
        euc = euc && eucPair;
        big5 = big5 && big5Pair;
        if (!euc && !big5)
            return {};
        lowTrail = lowTrail || trail < 0x80;
        if (lead <= 0xA3)
            continue; // punctuation, symbols, full-width letters: in every one of them
        ++characters;
        const bool kanaRow = lead == 0xA4 || lead == 0xA5;
        kana += kanaRow;
        japanese += kanaRow || (lead >= 0xB0 && (lead < 0xCF || (lead == 0xCF && trail <= 0xD3)));
        chinese += lead >= 0xB0 && (lead < 0xD7 || (lead == 0xD7 && trail <= 0xF9));
        korean += lead >= 0xB0 && lead <= 0xC8;
        taiwanese += (lead >= 0xA4 && lead < 0xC6) || (lead == 0xC6 && trail <= 0x7E);
    }
    if (characters < 2)
        return {};
    // Bytes that read as text in a single-byte code page (the detector's,
    // or one of the most written Western and Cyrillic ones) are that text.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    for (const QString &page : {detected, QStringLiteral("windows-1252"), QStringLiteral("windows-1251"), QStringLiteral("KOI8-R")}) {
        if (page.isEmpty())
            continue;
        const QString reading = page == QLatin1String("windows-1252") ? AnsiToString(raw) : Decode(raw, page);
        if (SingleByteMisfits(reading, page) * 16 <= eightBit)
            return {};
    }
    const auto common = [characters](int count) { return count * 4 >= characters * 3; };
    struct TCandidate
    {
        bool Form;
        int Common;
        const char *Name, *Iconv;
    };
    // Where the rows tell nothing, in this order.
    const TCandidate candidates[] = {{euc, chinese, "GBK", "GBK"},
                                     {big5, taiwanese, "Big5", "BIG5"},
                                     {euc, japanese, "EUC-JP", "EUC-JP"},
                                     {euc, korean, "EUC-KR", "EUC-KR"}};
    const TCandidate *best = nullptr;
    for (const TCandidate &c : candidates) {
        if (!c.Form || !common(c.Common) || !DecodesWhole(bytes, c.Iconv))
            continue;
        const QString name = QLatin1String(c.Name);
        // Kana are Japanese; a second byte in ASCII is Big5's.
        if ((kana > 0 && name == QLatin1String("EUC-JP")) || (lowTrail && name == QLatin1String("Big5")))
            return name;
        if (!best || c.Common > best->Common)
            best = &c;
    }
    if (!best || (kana > 0 && euc) || lowTrail)
        return {};
    return QLatin1String(best->Name);
}

} // namespace MailCharset
