#include "text/CharsetReading.h"
#include "text/MailCharset.h"
#include "xCodePage.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <string_view>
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
    {u"áéíóöőúüű", u""},               // Hungarian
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
    // Asked for every reading weighed: the length first, the letters after.
    for (const TLatinPage &page : LatinPages)
        if (const QLatin1String pageName(page.Name);
            name.size() == pageName.size() && name.compare(pageName, Qt::CaseInsensitive) == 0)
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

bool IsCyrillicAt(QStringView text, qsizetype i)
{
    return IsLetterAt(text, i) && text[i].script() == QChar::Script_Cyrillic;
}

// Cyrillic letters of languages that no one line writes together: those
// of Serbian and Macedonian (ђ ј љ њ ћ џ ѓ ѕ ќ) beside the letters these
// two lack (ь ъ ы э ё щ я ю й), and those of Ukrainian (є ї ґ) beside the
// letters only Russian and Belarusian write (ы э ъ ё).
int CyrillicMisfits(QStringView reading)
{
    int misfits = 0;
    bool southern = false, northern = false, ukrainian = false, russian = false;
    // Line by line, without a list of the lines: each line's end (and the
    // text's) counts that line's letters.
    for (qsizetype i = 0, n = reading.size(); i <= n; ++i) {
        if (i == n || reading[i] == u'\n') {
            misfits += (southern && northern) + (ukrainian && russian);
            southern = northern = ukrainian = russian = false;
            continue;
        }
        const QChar ch = reading[i];
        // ASCII is no Cyrillic: most of a header's characters end here.
        if (ch.unicode() < 0x80 || ch.script() != QChar::Script_Cyrillic)
            continue;
        // Looked up inline: every Cyrillic letter of a reading passes here.
        const char16_t c = ch.toLower().unicode();
        const auto in = [c](std::u16string_view letters) { return letters.find(c) != std::u16string_view::npos; };
        southern = southern || in(u"ђјљњћџѓѕќ");
        northern = northern || in(u"ьъыэёщяюй");
        ukrainian = ukrainian || in(u"єїґ");
        russian = russian || in(u"ыэъё");
    }
    return misfits;
}

// Greek words that modern spelling rules out: a word of two letters or
// more ends in a vowel, "ν", "ς" or "ρ", and "ς" ends it; a word of five
// letters or more carries an accent; the iota subscript stands under a
// letter, never alone.
int GreekMisfits(QStringView reading)
{
    static const QStringView vowels(u"αεηιουωάέήίόύώϊϋΐΰ");
    static const QStringView accented(u"άέήίόύώΐΰ");
    int misfits = 0;
    const qsizetype n = reading.size();
    for (qsizetype i = 0; i < n;) {
        if (reading[i].unicode() < 0x80 || !reading[i].isLetter() || reading[i].script() != QChar::Script_Greek) {
            misfits += reading[i].unicode() == 0x037A;
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool accent = false, upperAfterFirst = false, inner = false;
        while (i < n && reading[i].isLetter() && reading[i].script() == QChar::Script_Greek) {
            const QChar c = reading[i].toLower();
            accent = accent || accented.contains(c);
            upperAfterFirst = upperAfterFirst || (i > start && reading[i].isUpper());
            inner = inner || (c == u'ς' && i + 1 < n && reading[i + 1].isLetter());
            misfits += reading[i].unicode() == 0x037A;
            ++i;
        }
        const qsizetype length = i - start;
        // Words in capitals drop their accents.
        if (length < 2 || upperAfterFirst)
            continue;
        const QChar last = reading[i - 1];
        misfits += inner;
        misfits += !vowels.contains(last) && last != u'ν' && last != u'ς' && last != u'ρ';
        misfits += length >= 5 && !accent;
    }
    return misfits;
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
    // Icelandic "þ" ends no word.
    if (c == u'þ' && final)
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
        // The dotted capital I has no small letter of its own outside Turkish.
        const char16_t c = ch.unicode() == 0x0130 ? u'ı' : ch.toLower().unicode();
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
        } else if (c == u'\u00B7') {
            // A middle dot stands between letters only in Catalan "l·l".
            const bool catalan = i > 0 && i + 1 < n && reading[i - 1].toLower() == u'l' && reading[i + 1].toLower() == u'l';
            misfits += !catalan && (IsLetterAt(reading, i - 1) || IsLetterAt(reading, i + 1));
        } else if (c == u'\u00B0') {
            // Degrees follow a number ("20°C", "20 °C"), never a letter.
            const bool number = i > 0 && (reading[i - 1].isDigit() || (reading[i - 1] == u' ' && i > 1 && reading[i - 2].isDigit()));
            misfits += IsLetterAt(reading, i - 1) || (IsLetterAt(reading, i + 1) && !number);
        } else if (QStringView(u"\u201C\u201D\u201E\u2039\u203A\u00AB\u00BB").contains(QChar(c))
                   && IsLetterAt(reading, i - 1) && IsLetterAt(reading, i + 1)) {
            // Double quotes stand at a word's edge, never inside it.
            ++misfits;
        } else if ((c == u'\u00BB' && IsCyrillicAt(reading, i + 1)) || (c == u'\u00AB' && IsCyrillicAt(reading, i - 1))) {
            // Cyrillic text opens quotes with "«" and closes them with "»".
            ++misfits;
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
        int turns = 0, capitals = 0;
        bool smallAfterCapitals = false;
        // ASCII letters are Latin; only the others ask the tables.
        const auto scriptOf = [](QChar c) { return c.unicode() < 0x80 ? QChar::Script_Latin : c.script(); };
        QChar::Script script = scriptOf(reading[i]);
        for (bool small = false; i < n && reading[i].isLetter(); ++i) {
            const QChar c = reading[i];
            const QChar::Script letterScript = scriptOf(c);
            wide = wide || c.unicode() >= 0x80;
            turns += (c.isUpper() && small) + (letterScript != script);
            // Capitals then small letters ("ХЕГф"): a word is written in
            // capitals, or with one capital first.
            capitals += c.isUpper() && !small;
            smallAfterCapitals = smallAfterCapitals || (c.isLower() && capitals >= 2);
            small = c.isLower();
            script = letterScript;
        }
        turns += smallAfterCapitals;
        misfits += wide ? turns : 0;
    }
    // A letter above ASCII just before a digit ("Ł250" for "£250").
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QChar c = reading[i];
        misfits += c.unicode() >= 0x80 && c.isLetter() && c.category() != QChar::Letter_Other && c.unicode() != 0x00B5
                   && reading[i + 1].isDigit();
    }
    return misfits + CyrillicMisfits(reading) + GreekMisfits(reading);
}

// The letters above ASCII just before a digit, which SymbolMisfits counts.
int LettersBeforeDigits(QStringView reading)
{
    int count = 0;
    for (qsizetype i = 0; i + 1 < reading.size(); ++i) {
        const QChar c = reading[i];
        count += c.unicode() >= 0x80 && c.isLetter() && c.category() != QChar::Letter_Other && c.unicode() != 0x00B5
                 && reading[i + 1].isDigit();
    }
    return count;
}


bool IsDoubleByteCharset(const QString &name)
{
    static const char *const names[] = {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "GB18030", "GBK", "GB2312", "Big5",
                                        "EUC-TW", "EUC-KR", "UHC", "CP949", "JOHAB", "ISO-2022-KR", "ISO-2022-CN",
                                        // other labels of the same charsets, as parts declare them
                                        "CP932", "Windows-31J", "SJIS", "x-sjis", "MS_Kanji", "CP936", "EUC-CN",
                                        "CP950", "Big5-HKSCS", "ks_c_5601-1987", "x-euc-jp"};
    for (const char *n : names)
        if (const QLatin1String label(n); name.size() == label.size() && name.compare(label, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Which letters that only Turkish writes a reading has: none, only the
// dotless i, or also "ş", "ğ" or the dotted capital İ.
enum class TTurkishLetters { None, DotlessI, Marked };

TTurkishLetters TurkishLetters(QStringView reading)
{
    TTurkishLetters own = TTurkishLetters::None;
    for (const QChar c : reading) {
        if (QStringView(u"İşŞğĞ").contains(c))
            return TTurkishLetters::Marked;
        if (c == u'ı')
            own = TTurkishLetters::DotlessI;
    }
    return own;
}

// Characters that the writers of each double-byte charset use most: the
// commonest of the language (in Chinese, Japanese and Korean alike the
// words of office mail among them) and those of its names. Their rows
// hold several thousand characters each, in the order of their readings,
// not of their use; a few words of one language read in another's charset
// are characters that language seldom writes.
const char16_t FamiliarSimplified[] =
    u"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天"
    u"而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与"
    u"高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次"
    u"东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马"
    u"命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风"
    u"战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条"
    u"院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息"
    u"写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专"
    u"石若兵弟谁校读志飞观争究包组造落视济喜离虽坐集编宝谈府拉黑且随格尽讲布杀微怕母调局根曾准团段终乐切级克精哪官示"
    u"冷域刘陈杨赵吴徐孙朱胡郭罗郑梁谢宋唐韩冯邓曹彭肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范廖贾夏韦"
    u"付方邹孟熊秦邱尹薛雷侯龙陶黎贺顾郝龚邵钱严戴莫孔汤伟娜敏静丽磊洋勇艳杰娟涛超秀霞刚桂芳燕玲梅晓辉鹏飞丹婷雪"
    u"慧颖佳琳欣怡浩宇轩博涵晨阳峰波斌健俊凯亮琴兰凤英萍红芬洁莉莹玉珍议通知查收附件票季节项目计划安排申假试问邮";
const char16_t FamiliarTraditional[] =
    u"的一是不了人我在有他這中大來上國個到說們為子和你地出道也時年得就那要下以生會自著去之過家學對可她裡後小麼心多天"
    u"而能好都然沒日於起還發成事只作當想看文無開手十用主行方又如前所本見經頭面公同三已老從動兩長知民樣現分將外但身些與"
    u"高意進把法此實回二理美點月明其種聲全工己話兒者向情部正名定女問力機給等幾很業最間新什打便位因重被走電四第門相次"
    u"東政海口使教西再平真聽世氣信北少關並內加化由卻代軍產入先山五太水萬市眼體別處總才場師書比住員九笑性通目華報立馬"
    u"命張活難神數件安表原車白應路期叫死常提感金何更反合放做系計或司利受光王果親界及今京務制解各任至清物台象記邊共風"
    u"戰干接它許八特覺望直服毛林題建南度統色字請交愛讓認算論百吃義科怎元社術結六功指思非流每青管夫連遠資隊跟帶花快條"
    u"院變聯言權往展該領傳近留紅治決周保達辦運武半候七必城父強步完革深區即求品士轉量空甚眾技輕程告江語英基派滿式李息"
    u"寫呢識極令黃德收臉錢黨倒未持取設始版雙歷越史商千片容研像找友孩站廣改議形委早房音火際則首單據導影失拿網香似斯專"
    u"石若兵弟誰校讀志飛觀爭究包組造落視濟喜離雖坐集編寶談府拉黑且隨格盡講布殺微怕母調局根曾準團段終樂切級克精哪官示"
    u"冷域陳劉楊趙吳徐孫朱胡郭羅鄭梁謝宋唐韓馮鄧曹彭蕭田董袁潘蔣蔡余杜葉程蘇魏呂丁任沈姚盧姜崔鍾譚陸汪范廖賈夏韋"
    u"方鄒孟熊秦邱尹薛雷侯龍陶黎賀顧郝龔邵嚴戴莫孔湯淑芬雅婷宗翰玲俊傑怡君哲惠豪偉娟珮琪瑋翔宏昌銘豐慧欣佩珊麗"
    u"您請附週價訂單確認財務表專案進度更新稿約試排假季申";
const char16_t FamiliarJapanese[] =
    u"日本人大年一中出子見上生月分時行事自社者地業方新場員立開手力問代明動京目通言理体田主題意不作用度強公持野以思家"
    u"世多正安院心界教文元重近考画海売知道集別物使品計死特私始朝運終台広住無真有口少町料工建空急止送切転研足究楽起着"
    u"店病質待試族銀早映親験英医仕去味写字答夜音注帰古歌買悪図週室歩風紙黒花春赤青館屋色走秋夏習駅洋旅服夕借曜飲肉貸"
    u"堂鳥飯勉冬昼茶弟牛魚兄犬妹姉漢佐藤鈴木高橋渡辺伊山村小林加吉松井清水斎森池阿部石前岡長谷坂近遠和美郎太健直由咲"
    u"誠翔恵雄夫幸香織奈京都府県市区会議報告請求見積書送付連絡資料申請出張注文納品挨拶調整願様疲予定確認件回答検討";
const char16_t FamiliarKorean[] =
    u"가각간갈감강개거건걸검게겠격견결경계고곡공과관광교구국군권규그극근글금기긴길김까나난날남내너널네녀년노논농누눈"
    u"는늘니다단달담당대더던데도독동되된될두드든들등디라란람랑래러런렇려력련령례로록론료루류르를름리린림립마만많말맞"
    u"매머먼메면명모목무문물미민밀바박반발방배백번법베변별병보복본부북분불비빈빠사산살삼상새생서석선설성세소속손송수"
    u"숙순술스습승시식신실심십아안알암압앙애야약양어억언얼엄업없었에여역연열염영예오온올와완왕외요용우운울원월위유육"
    u"윤으은을음응의이익인일임입있자작잔장재저적전절점정제조족존종좌주죽준중즈즐증지직진질집짓차착찬참창채책처천철청"
    u"체초총최추축출충취치친칙카코크타탁태터테토통투트특파판패평포표품프피필하학한할함합항해했행향허헌험현협형혜호혼"
    u"홍화확환활황회효후훈휘휴희히힘빈준훈은윤혁";

int FamiliarCharacters(QStringView reading, const char16_t *familiar)
{
    const QStringView list(familiar);
    int count = 0;
    for (const QChar c : reading)
        count += c.unicode() >= 0x80 && list.contains(c);
    return count;
}

bool DecodesWhole(QByteArrayView bytes, const char *iconvName)
{
    QString text;
    return DecodeBytes(QByteArray::fromRawData(bytes.data(), bytes.size()), QByteArray(iconvName), TBadBytes::Fail,
                       text);
}

// Whether every byte above ASCII is one of a pair of Shift_JIS (CP932), at
// least two, at most a quarter of them beyond the common kanji: the form of
// a few Japanese names, whose second bytes are mostly ASCII letters and
// punctuation. Latin and Cyrillic letters above ASCII are single bytes of
// half-width katakana there, or lead rare kanji and private characters.
bool ShiftJisPairs(QByteArrayView bytes)
{
    TShiftJisForm form;
    return ReadShiftJisForm(bytes, form) && form.Pairs >= 2 && 4 * form.Rare <= form.Pairs
           && DecodesWhole(bytes, "CP932");
}

// Whether every byte above ASCII is one of a pair of GBK, at least two,
// read as text of which a quarter or more are the commonest characters of
// Chinese: the form of names with characters beyond GB 2312 (their first
// bytes 0x81-0xA0 are no EUC form).
bool GbkPairs(QByteArrayView bytes)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
        ++pairs;
    }
    if (pairs < 2 || !DecodesWhole(bytes, "GBK"))
        return false;
    const QString reading = Decode(QByteArray::fromRawData(bytes.data(), bytes.size()), QStringLiteral("GBK"));
    return 4 * FamiliarCharacters(reading, FamiliarSimplified) >= pairs;
}

} // namespace

bool ReadShiftJisForm(QByteArrayView bytes, TShiftJisForm &form)
{
    form = {};
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        // Lead bytes of the code page's pairs; F0-F9 lead private ones, the
        // bytes between are single (half-width katakana) or unmapped.
        const bool leads = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF) || (lead >= 0xFA && lead <= 0xFC);
        if (!leads || i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC)
            return false;
        ++form.Pairs;
        form.HighTrails += trail >= 0x80;
        // Symbols, kana and the first level of kanji end at 0x9872.
        form.Rare += lead > 0x98 || (lead == 0x98 && trail >= 0x9F) || (lead >= 0x85 && lead <= 0x87);
    }
    return true;
}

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
    // The Turkish one is always asked: the detectors take Turkish names for
    // Western text, whose code page puts Icelandic letters where it has
    // the letters only Turkish writes.
    QStringList candidates{QStringLiteral("windows-1252"), QStringLiteral("windows-1250"), QStringLiteral("ISO-8859-2"),
                           QStringLiteral("windows-1254")};
    if (LatinPage(detected) && !candidates.contains(detected, Qt::CaseInsensitive))
        candidates << detected;
    QString best;
    int bestMisfits = 0, bestCommon = 0;
    bool centralFits = false;
    QString turkish;
    TTurkishLetters turkishLetters = TTurkishLetters::None;
    QString hungarian;
    for (const QString &candidate : std::as_const(candidates)) {
        const TLatinPage *page = LatinPage(candidate);
        const QString reading = candidate == QLatin1String("windows-1252") ? AnsiToString(text) : Decode(text, candidate);
        const TFit fit = LinesFit(reading, page->Languages);
        // The code pages of fewer mail programs (Baltic, Turkish, and more
        // so the older Nordic, Maltese and Romanian ones) need their
        // letters' word against the default one: a few letters of those
        // languages are those of Western names too.
        const int misfits = fit.Misfits + SymbolMisfits(reading) + page->Cost;
        if (misfits == page->Cost) {
            centralFits = centralFits || (page->Languages & Bit(Czech));
            if ((page->Languages & Bit(Turkish)) && turkish.isEmpty()) {
                turkishLetters = TurkishLetters(reading);
                if (turkishLetters != TTurkishLetters::None)
                    turkish = candidate;
            }
            if ((page->Languages & Bit(Hungarian)) && hungarian.isEmpty()
                && std::any_of(reading.cbegin(), reading.cend(),
                               [](QChar c) { return QStringView(u"őűŐŰ").contains(c); }))
                hungarian = candidate;
        }
        if (best.isEmpty() || misfits < bestMisfits || (misfits == bestMisfits && fit.Common > bestCommon)) {
            best = candidate;
            bestMisfits = misfits;
            bestCommon = fit.Common;
        }
    }
    // Turkish text is told by the letters only it writes: in the Western
    // code page the same bytes are Icelandic letters (ı ş ğ as ý þ ð), in
    // the Central European ones Czech, Romanian and Croatian letters (ý ţ
    // đ). A Turkish reading with them that fits is taken over a Western
    // one, and over a Central European one where it has "ş" or "ğ" (or a
    // dotted capital İ), which no Central European word has where Turkish
    // writes them; "ı" alone reads as Czech "ý" just as well.
    if (!turkish.isEmpty() && (turkishLetters == TTurkishLetters::Marked || !centralFits))
        best = turkish;
    // So is Hungarian, by "ő" and "ű", which only it writes: the Western
    // code page has "õ" and "û" in their places, letters of Portuguese and
    // French words that read alike otherwise. A Central European reading
    // that fits with them is taken over a Western one.
    else if (!hungarian.isEmpty() && (LatinPage(best)->Languages & Bit(French)) && !(LatinPage(best)->Languages & Bit(Hungarian)))
        best = hungarian;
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
        // Hiragana and katakana fill these rows only so far; Big5 has
        // common characters all along its row 0xA4.
        const bool kanaRow = (lead == 0xA4 && trail <= 0xF3) || (lead == 0xA5 && trail <= 0xF6);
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
    // The Latin one is the one its letters pick: a pair of a letter above
    // ASCII and an ASCII letter has Big5's form ("Mirosław" in ISO-8859-2).
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    const QString latin = LatinCodePageByLetters(raw, QString());
    for (const QString &page : {detected, QStringLiteral("windows-1252"), latin, QStringLiteral("windows-1251"),
                                QStringLiteral("KOI8-R")}) {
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
        const char16_t *Familiar;
    };
    // Where the rows and the characters tell nothing, in this order.
    const TCandidate candidates[] = {{euc, chinese, "GBK", "GBK", FamiliarSimplified},
                                     {big5, taiwanese, "Big5", "BIG5", FamiliarTraditional},
                                     {euc, japanese, "EUC-JP", "EUC-JP", FamiliarJapanese},
                                     {euc, korean, "EUC-KR", "CP949", FamiliarKorean}};
    const TCandidate *best = nullptr;
    int bestFamiliar = 0;
    for (const TCandidate &c : candidates) {
        if (!c.Form || !common(c.Common) || !DecodesWhole(bytes, c.Iconv))
            continue;
        const QString name = QLatin1String(c.Name);
        // A second byte in ASCII is Big5's.
        if (lowTrail && name == QLatin1String("Big5"))
            return name;
        // The charset whose reading has the most characters its writers
        // use often (kana are Japanese's own), then the one whose common
        // rows hold the most pairs. Big5 has common characters where
        // EUC-JP has kana.
        const int familiar = FamiliarCharacters(Decode(raw, name), c.Familiar)
                             + (name == QLatin1String("EUC-JP") ? kana : 0);
        if (!best || familiar > bestFamiliar || (familiar == bestFamiliar && c.Common > best->Common)) {
            best = &c;
            bestFamiliar = familiar;
        }
    }
    if (!best || lowTrail)
        return {};
    return QLatin1String(best->Name);
}

int NoTextCharacters(QStringView reading)
{
    int count = 0;
    for (qsizetype i = 0; i < reading.size(); ++i) {
        const QChar c = reading[i];
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u < 0xA0) || u == 0xFFFD || c.category() == QChar::Other_PrivateUse)
            ++count;
        else if (u >= 0x2500 && u <= 0x259F && (IsLetterAt(reading, i - 1) || IsLetterAt(reading, i + 1)))
            ++count;
    }
    return count;
}

namespace {

// A reading's weight against the others: characters that no text has
// outweigh any number of misfits of letters.
// A reading's weight against the others: its misfits, each character that
// no text has among them. A reading with such characters gives way to one
// without them that has no more misfits in all; not to one whose letters
// are of no language (a Western text with a stray byte that its code page
// leaves unmapped is no Cyrillic text).
int ReadingWeight(const QString &reading, const QString &charset)
{
    const int noText = NoTextCharacters(reading);
    const int misfits = IsDoubleByteCharset(charset) ? 0 : SingleByteMisfits(reading, charset);
    return qMax(noText, misfits);
}

QString Reading(const QByteArray &bytes, const QString &charset)
{
    return charset.compare(QLatin1String("windows-1252"), Qt::CaseInsensitive) == 0 ? AnsiToString(bytes)
                                                                                    : Decode(bytes, charset);
}

} // namespace

namespace {

// Whether a reading has a misfit that SymbolMisfits counts whatever stands
// around it, found in one pass: a control character, a symbol (no
// punctuation of words, none of the marks weighed by where they stand)
// touching a letter or a character above ASCII, or two letters side by
// side of different scripts (a word that holds one above ASCII).
bool HasPlainMisfit(QStringView reading)
{
    const qsizetype n = reading.size();
    const auto scriptOf = [](QChar c) { return c.unicode() < 0x80 ? QChar::Script_Latin : c.script(); };
    const auto touches = [&reading, n](qsizetype k) {
        return k >= 0 && k < n && (reading[k].unicode() >= 0x80 || reading[k].isLetter());
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = reading[i];
        const char16_t c = ch.unicode();
        if (c < 0x80)
            continue;
        if (ch.isLetter()) {
            if (i > 0 && reading[i - 1].isLetter() && scriptOf(reading[i - 1]) != ch.script())
                return true;
            continue;
        }
        if ((c < 0xA0) || c == 0xFFFD || ch.category() == QChar::Other_Control)
            return true;
        if (c == u'\u00BF' || c == u'\u00A1' || c == u'\u00B7' || c == u'\u00B0' || IsWordPunctuation(c))
            continue;
        if (touches(i - 1) || touches(i + 1))
            return true;
    }
    return false;
}

} // namespace

bool ReadsAsScriptText(const QString &reading, const QString &codePage)
{
    // Every kind of misfit counts zero or more: the cheaper looks come
    // first, and a misfit any of them finds tells the answer.
    if (NoTextCharacters(reading) > 0 || HasPlainMisfit(reading) || GreekMisfits(reading) > 0)
        return false;
    return SingleByteMisfits(reading, codePage) == LettersBeforeDigits(reading);
}

QString ReadingCharset(QByteArrayView bytes, const QString &guessed, const std::function<QStringList()> &ranked)
{
    // Enough of a text to judge it by, cut at a line end (a double-byte
    // character is never cut there).
    QByteArrayView view = bytes.first(qMin(bytes.size(), LettersLimit));
    if (view.size() < bytes.size())
        if (const qsizetype lf = view.lastIndexOf('\n'); lf >= 0)
            view = view.first(lf + 1);
    const QByteArray text = QByteArray::fromRawData(view.data(), view.size());
    const QString own = guessed.isEmpty() ? QStringLiteral("windows-1252") : guessed;
    const QString ownReading = Reading(text, own);
    const int noText = NoTextCharacters(ownReading);
    // The detectors are sure of longer texts: their answer gives way there
    // only where it reads characters that no text has, never for a few odd
    // letters or symbols (whose count is then not needed).
    constexpr qsizetype ShortText = 256;
    if (noText == 0 && std::count_if(view.begin(), view.end(), [](char c) { return c & 0x80; }) > ShortText)
        return guessed;
    const bool doubleByte = IsDoubleByteCharset(own);
    const int misfits = doubleByte ? 0 : SingleByteMisfits(ownReading, own);
    const int weight = qMax(noText, misfits);
    if (weight == 0)
        return guessed;
    // A code page of a script of its own (Cyrillic, Greek, Hebrew, Arabic)
    // whose reading has no character that no text has, and no misfit but
    // letters before digits ("заказ0", a number glued to a word), is the
    // text's: every other reading of those bytes puts a letter or a symbol
    // at those places too, so scoring them tells nothing more.
    if (noText == 0 && !doubleByte && !IsLatinCodePage(own) && misfits == LettersBeforeDigits(ownReading))
        return guessed;
    // The double-byte charsets first, where the bytes are pairs of their
    // EUC or Big5 forms: a double-byte answer of a detector is mostly
    // right in its kind, and a single-byte reading of such pairs is
    // letters of no language. Then the code pages of the other scripts,
    // and the Latin one whose letters fit.
    QStringList candidates;
    if (const QString pairs = DoubleByteCharsetByForm(view, QString()); !pairs.isEmpty())
        candidates << pairs;
    if (ranked)
        candidates << ranked();
    if (IsDoubleByteCharset(guessed))
        candidates << QStringLiteral("Big5") << QStringLiteral("GBK") << QStringLiteral("EUC-KR")
                   << QStringLiteral("EUC-JP") << QStringLiteral("Shift_JIS");
    candidates << QStringLiteral("windows-1251") << QStringLiteral("KOI8-U") << QStringLiteral("KOI8-R")
               << QStringLiteral("windows-1253") << QStringLiteral("ISO-8859-7") << QStringLiteral("windows-1255")
               << QStringLiteral("windows-1256");
    // The Latin code page whose letters fit, worked out only when the
    // candidates before it leave a reading to beat.
    const qsizetype latinAt = candidates.size();
    candidates << QString();
    // Last, pairs of Shift_JIS or GBK whose second bytes may be ASCII: a
    // single-byte reading without misfits is taken before them.
    if (ShiftJisPairs(view))
        candidates << QStringLiteral("Shift_JIS");
    if (GbkPairs(view))
        candidates << QStringLiteral("GBK");
    QString best = guessed;
    int bestWeight = weight;
    for (qsizetype k = 0; k < candidates.size() && bestWeight > 0; ++k) {
        if (k == latinAt) {
            const QString latin = LatinCodePageByLetters(text, QString());
            candidates[k] = latin.isEmpty() ? QStringLiteral("windows-1252") : latin;
        }
        const QString &candidate = candidates[k];
        if (candidate.compare(own, Qt::CaseInsensitive) == 0)
            continue;
        static const QHash<QString, const char *> iconvNames = {
            {QStringLiteral("Big5"), "BIG5"}, {QStringLiteral("GBK"), "GBK"}, {QStringLiteral("EUC-KR"), "CP949"},
            {QStringLiteral("EUC-JP"), "EUC-JP"}, {QStringLiteral("Shift_JIS"), "CP932"}};
        if (const auto it = iconvNames.constFind(candidate); it != iconvNames.cend() && !DecodesWhole(view, *it))
            continue;
        const QString reading = Reading(text, candidate);
        if (NoTextCharacters(reading) > 0)
            continue;
        if (const int w = ReadingWeight(reading, candidate); w < bestWeight) {
            best = candidate;
            bestWeight = w;
        }
    }
    return best;
}

} // namespace MailCharset
