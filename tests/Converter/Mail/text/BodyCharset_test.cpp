#include "text/BodyCharset.h"
#include "text/MailTextFile.h"
#include "text/CharsetTexts.h"
#include "message/FileMailMsg.h"
#include "mime/MimeMessage.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <iconv.h>

using namespace MailCharset;

namespace {

QByteArray Encode(const QString &text, const char *charset)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, iconv_t(-1)) << charset;
    QByteArray out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char *o = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1)) << charset;
    iconv_close(cd);
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

struct TSample
{
    const char *Charset; // iconv name
    const char *Declared; // as a message or page names it
    QString Text;
};

const TSample Samples[] = {
    {"WINDOWS-1251", "windows-1251", QStringLiteral("Привет мир! Как дела? Это письмо о встрече в пятницу.")},
    {"WINDOWS-1252", "windows-1252", QStringLiteral("Le café crème coûte 10 € à l'hôtel, très cher.")},
    {"ISO-8859-7", "iso-8859-7", QStringLiteral("Γειά σου κόσμε! Η συνάντηση είναι την Παρασκευή.")},
    {"SHIFT_JIS", "Shift_JIS", QStringLiteral("こんにちは世界。今日はいい天気ですね。明日の会議は午後三時からです。")},
    {"UTF-8", "utf-8", QStringLiteral("Grüße – Привет – 你好 – 10 €")},
};

QByteArray Page(const QByteArray &head, const QByteArray &body)
{
    return "<html><head>" + head + "<title>t</title></head><body><p>" + body + "</p></body></html>";
}

} // namespace

// Each place a charset can be named, for each charset, over HTML and text
// bodies: the part's Content-Type, a byte-order mark, the page's meta
// (http-equiv or charset), UTF-8 by itself, and the guess.
TEST(BodyCharsetTest, EveryPlaceACharsetIsNamed)
{
    for (const TSample &s : Samples) {
        SCOPED_TRACE(s.Charset);
        const QByteArray bytes = Encode(s.Text, s.Charset);
        const QByteArray declared(s.Declared);
        const QString expectedPage = QStringLiteral("<p>") + s.Text + QStringLiteral("</p>");
        // The part names it.
        EXPECT_TRUE(DecodeBody(Page("", bytes), QString::fromLatin1(declared), TBodyKind::Html).contains(expectedPage));
        EXPECT_EQ(DecodeBody(bytes, QString::fromLatin1(declared), TBodyKind::Text), s.Text);
        // The page names it, in either form, and a comment before does not count.
        for (const QByteArray &meta : {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + declared + "\">",
                                       "<META HTTP-EQUIV=content-type CONTENT='text/html;charset=" + declared + "'>",
                                       "<!-- <meta charset=\"koi8-r\"> --><meta charset=" + declared + " />"}) {
            SCOPED_TRACE(meta.constData());
            EXPECT_TRUE(DecodeBody(Page(meta, bytes), QString(), TBodyKind::Html).contains(expectedPage));
        }
        // Nothing names it: UTF-8 is taken as such, the others are guessed.
        EXPECT_TRUE(DecodeBody(Page("", bytes), QString(), TBodyKind::Html).contains(expectedPage));
        EXPECT_EQ(DecodeBody(bytes, QString(), TBodyKind::Text), s.Text);
    }
    // A byte-order mark names UTF-8 or UTF-16 over a page's meta.
    const QString text = Samples[0].Text;
    const QByteArray meta = "<meta charset=windows-1252>";
    EXPECT_TRUE(DecodeBody("\xEF\xBB\xBF" + Page(meta, text.toUtf8()), QString(), TBodyKind::Html).contains(text));
    const QString page16 = QString::fromLatin1(Page(meta, "x")).replace(u'x', text);
    QByteArray utf16le = "\xFF\xFE" + Encode(page16, "UTF-16LE");
    EXPECT_TRUE(DecodeBody(utf16le, QString(), TBodyKind::Html).contains(text));
    EXPECT_EQ(DecodeBody("\xFE\xFF" + Encode(text, "UTF-16BE"), QString(), TBodyKind::Text), text);
}

// The order: Content-Type over the page's meta, the meta over UTF-8 that
// happens to be valid, an unknown meta name skipped.
TEST(BodyCharsetTest, FirstPlaceThatNamesACharsetWins)
{
    const QString cyrillic = Samples[0].Text;
    const QByteArray cp1251 = Encode(cyrillic, "WINDOWS-1251");
    const QByteArray metaGreek = "<meta charset=\"iso-8859-7\">";
    EXPECT_TRUE(DecodeBody(Page(metaGreek, cp1251), QStringLiteral("windows-1251"), TBodyKind::Html).contains(cyrillic));
    // "Ã©" as UTF-8 bytes, declared windows-1252 by the page: the page wins.
    const QByteArray utf8 = QStringLiteral("Ã©").toUtf8();
    EXPECT_TRUE(DecodeBody(Page("<meta charset=windows-1252>", utf8), QString(), TBodyKind::Html)
                    .contains(QStringLiteral("ÃƒÂ©")));
    EXPECT_TRUE(DecodeBody(Page("<meta charset=no-such-charset>", utf8), QString(), TBodyKind::Html)
                    .contains(QStringLiteral("<p>Ã©</p>")));
    // A meta past the first 1024 bytes is not read, nor a meta in a text body.
    const QByteArray late = Page(QByteArray(1100, ' ') + "<meta charset=windows-1251>", cp1251);
    EXPECT_TRUE(HtmlMetaCharset(late).isEmpty());
    EXPECT_EQ(HtmlMetaCharset("<meta name=\"charset\" content=\"x\"><meta charset=utf-16>"), QStringLiteral("UTF-8"));
    // Western text is guessed windows-1252, not another Latin code page.
    EXPECT_EQ(DecodeBody(Encode(QStringLiteral("<html><body><p>café crème € 10</p></body></html>"), "WINDOWS-1252"),
                         QString(), TBodyKind::Html),
              QStringLiteral("<html><body><p>café crème € 10</p></body></html>"));
    EXPECT_EQ(DecodeBody(Encode(QStringLiteral("café crème € 10"), "WINDOWS-1252"), QString(), TBodyKind::Text),
              QStringLiteral("café crème € 10"));
}

// The reader decodes an HTML part that names its charset only in its page.
TEST(BodyCharsetTest, HtmlPartWithMetaOnly)
{
    InitializeMailModules();
    const QByteArray html = Page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
                                 Encode(QStringLiteral("Привет мир"), "WINDOWS-1251"));
    const QByteArray mail = "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/html\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html + "\r\n";
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(mail);
    buffer->open(QIODevice::ReadOnly);
    const auto msg = TFileMailMsgRequest::Create(buffer)->OpenMessage();
    ASSERT_TRUE(msg);
    // The HTML body escapes what is not ASCII.
    EXPECT_TRUE(msg->Body(mbtHTML).contains(QStringLiteral("&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;")))
        << msg->Body(mbtHTML).toStdString();
}

// Text that names no charset, in the code page of its language: a line and
// a letter of several paragraphs, as a text body, an HTML page and a raw
// header value.
TEST(BodyCharsetTest, UndeclaredTextReadsInTheCodePageOfItsLanguage)
{
    for (const TCharsetText &t : CharsetTexts()) {
        for (const QString &text : {t.Line, QString(t.Letter).replace(u'\n', QLatin1String("\r\n"))}) {
            SCOPED_TRACE(std::string(t.Language) + " " + t.Charset + " " + text.left(20).toStdString());
            const QByteArray bytes = EncodeCharsetText(text, t.Charset);
            ASSERT_FALSE(bytes.isEmpty());
            EXPECT_EQ(DecodeBody(bytes, QString(), TBodyKind::Text), text);
            const QByteArray page = "<html><head><style>body { font-family: Arial, sans-serif; }</style></head>"
                                    "<body><div class=\"moz-text\"><p>" + bytes + "</p></div></body></html>";
            EXPECT_TRUE(DecodeBody(page, QString(), TBodyKind::Html).contains(text));
            if (text == t.Line) {
                EXPECT_EQ(DecodeHeader(bytes), text);
            }
        }
    }
}

// An undeclared Shift_JIS body longer than the guess looks at, cut there
// inside a pair (as a long letter of a Japanese mail program is): it is
// known by its form and read whole, every line to the last.
TEST(BodyCharsetTest, ALongShiftJisBodyCutInsideAPairIsKnownByItsForm)
{
    const QString line = QStringLiteral("会議の予定について確認をお願いします。資料は明日送ります。\r\n");
    QString text = QStringLiteral("x"); // puts the lead bytes at odd places
    while (text.size() * 2 < DetectLimit + DetectLimit / 4)
        text += line;
    text += QStringLiteral("最後の行です。\r\n");
    const QByteArray bytes = Encode(text, "CP932");
    ASSERT_GT(bytes.size(), DetectLimit);
    const auto lead = static_cast<unsigned char>(bytes[DetectLimit - 1]);
    ASSERT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) << int(lead);
    EXPECT_EQ(GuessCharset(bytes), QStringLiteral("Shift_JIS"));
    const QString read = DecodeBody(bytes, QString(), TBodyKind::Text);
    EXPECT_EQ(read.size(), text.size());
    EXPECT_TRUE(read == text);
}

// Encoded words in a charset whose decoder the MIME library cannot run
// safely are read as the charset it extends, keeping their length; other
// labels stay as they are.
TEST(BodyCharsetTest, EncodedWordsInAnUnsafeCharsetAreRelabelled)
{
    const struct
    {
        const char *Text, *Guarded;
    } cases[] = {
        {"=?ISO-2022-CN-EXT?B?S0EbS0EKSEoPTCsO?=", "=?ISO2022CN*XXXXX?B?S0EbS0EKSEoPTCsO?="},
        {"Re: =?iso-2022-cn-ext*zh?Q?x?= =?ISO2022CNEXT?B?eA==?=", "Re: =?ISO2022CN*XXXXXXXX?Q?x?= =?ISO2022CN*XX?B?eA==?="},
        {"\"=?Iso_2022-Cn-Ext//IGNORE?B?eA==?=\" <a@b.example>", "\"=?ISO2022CN*XXXXXXXXXXXXX?B?eA==?=\" <a@b.example>"},
        {"=?ISO-2022-CN?B?eA==?= =?UTF-8?B?eA==?= =?ISO-2022-CN-EXTRA?B?eA==?=",
         "=?ISO-2022-CN?B?eA==?= =?UTF-8?B?eA==?= =?ISO-2022-CN-EXTRA?B?eA==?="},
        {"=?ISO-2022-CN-EXT broken", "=?ISO-2022-CN-EXT broken"},
        // iconv drops blanks and bytes above ASCII from a name, whatever
        // the label's length; a folded label keeps its line break.
        {"=?ISO-2022-CN-\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF"
         "\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF"
         "\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF" "EXT?B?eA==?=",
         "=?ISO2022CN*XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX?B?eA==?="},
        {"=?ISO-2022-CN-\r\n EXT?B?eA==?=", "=?ISO2022CN*XX\r\n XXX?B?eA==?="},
        {"=?ISO-2022-CN- EXT?B?eA==?=", "=?ISO2022CN*XX XXX?B?eA==?="},
        {"=?ISO-2022-CN-\r\nEXT?B?eA==?=", "=?ISO-2022-CN-\r\nEXT?B?eA==?="},
        // A spelling the MIME library itself turns into the unsafe name.
        {"=?ISO02022-CN-EXT?B?eA==?=", "=?ISO2022CN*XXXXX?B?eA==?="},
        // A word is found by its "=?" among other "=" and "?" (quoted-
        // printable lines, questions), right after them and at the end.
        {"Is it?=20=3D=?ISO-2022-CN-EXT?B?eA==?==\n?", "Is it?=20=3D=?ISO2022CN*XXXXX?B?eA==?==\n?"},
        {"==?ISO-2022-CN-EXT?Q?x?=", "==?ISO2022CN*XXXXX?Q?x?="},
        {"?\?=?ISO-2022-CN-EXT?Q?x?=", "?\?=?ISO2022CN*XXXXX?Q?x?="},
        {"a=?", "a=?"},
        {"=?ISO-2022-CN-EXT?=?ISO-2022-CN-EXT?Q?x?=", "=?ISO2022CN*XXXXX?=?ISO2022CN*XXXXX?Q?x?="},
    };
    for (const auto &c : cases) {
        const QByteArray guarded = GuardEncodedWords(c.Text);
        EXPECT_EQ(guarded, QByteArray(c.Guarded)) << c.Text;
        EXPECT_EQ(guarded.size(), qsizetype(qstrlen(c.Text)));
    }
    // The library then reads such words without reading past them.
    const QString subject = DecodeHeader("=?ISO-2022-CN-EXT?B?S0EbS0EKSEoPTCsO?= =?ISO-2022-CN-EXT?B?GyQpQQ5SOw8=?=");
    EXPECT_TRUE(subject.contains(QStringLiteral("\u4E00"))) << subject.toStdString();
}

// The MIME library opens and closes a converter for every encoded word; the
// C library unloads a module closed a few converters ago. The converter of a
// charset met in a parse stays loaded, so that the next word of it does not
// load the module anew. (Our own reading takes "iso-8859-1" for
// windows-1252, as browsers do: only the library's converter needs the
// ISO-8859-1 module.)
TEST(BodyCharsetTest, ConverterOfAnEncodedWordsCharsetStaysLoaded)
{
    const auto loaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/ISO8859-1.so");
    };
    TMimeMessage msg;
    msg.SetSource(QByteArray("From: a@b.example\nSubject: =?iso-8859-1?Q?Pr=FCfung?=\n\ntext\n"));
    EXPECT_FALSE(msg.Subject.isEmpty());
    // Each close of another converter counts towards unloading the idle ones.
    for (const char *other : {"ISO-8859-7", "ARMSCII-8", "ISO-8859-5", "CP1257", "ISO-8859-7"})
        if (const iconv_t cd = iconv_open("UTF-8", other); cd != iconv_t(-1))
            iconv_close(cd);
    EXPECT_TRUE(loaded());
}

// ISO-2022 text is 7-bit, so it is valid ASCII and UTF-8 too: its escapes
// name it before any other reading of undeclared text.
TEST(BodyCharsetTest, Iso2022TextIsKnownByItsEscapes)
{
    const struct
    {
        QByteArray Bytes;
        const char *Charset;
    } cases[] = {
        {"\x1B$B$3$s$K$A$O\x1B(B", "ISO-2022-JP"},
        {"\x1B$@$3$s\x1B(J", "ISO-2022-JP"},
        {"\x1B$B$3\x1B(B \x1B$(D0!\x1B(B", "ISO-2022-JP-2"},
        {"\x1B(I1\x1B(B", "ISO-2022-JP-3"},
        // JIS-Roman alone, as encoders write the yen sign.
        {"Price \x1B(J\\500", "ISO-2022-JP"},
        // Half-width katakana beside a Chinese or Korean set: the one
        // decoder that reads them all; beside JIS X 0213 the other one.
        {"\x1B$A\x30\x21\x1B(B \x1B(I12\x1B(B", "ISO-2022-JP-2"},
        {"\x1B(I1\x1B(B \x1B$(C\x30\x21\x1B(B", "ISO-2022-JP-2"},
        {"\x1B(I1\x1B(B \x1B$(Q\x30\x21\x1B(B", "ISO-2022-JP-3"},
        // No decoder reads both JIS X 0213 and GB 2312.
        {"\x1B$(Q\x30\x21\x1B(B \x1B$A\x30\x21\x1B(B", ""},
        // ASCII that holds a designation by chance does not decode as
        // double-byte text: blanks and odd runs.
        {"This \x1B$Bis not\x1B(B what it seems", ""},
        {"This \x1B$Bis no\x1B(B joke", ""},
        {"\x1B$B$3$s\x1B(B", "ISO-2022-JP"},
        // A fold inside a run; a single shift to G2.
        {"\x1B$B$3$s\r\n $K$A\x1B(B", "ISO-2022-JP"},
        {"\x1B$B$3\x1B(B \x1B.A\x1BNA\x1B$B$s\x1B(B", "ISO-2022-JP-2"},
        {"\x1B$)C\x0E\x30\x21\x0F", "ISO-2022-KR"},
        {"\x1B$)A\x0E\x3D\x3B\x0F", "ISO-2022-CN"},
        // Terminal colours and 8-bit bytes are no ISO-2022 text.
        {"\x1B[1mbold\x1B[0m", ""},
        {"\x1B$B$3$s\x1B(B \xE9", ""},
        {"plain", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bytes.toStdString());
        EXPECT_EQ(MailCharset::EscapeCharset(c.Bytes), QLatin1String(c.Charset));
    }
    const QByteArray jis = "\x1B$B$3$s$K$A$O!\";3ED$G$9!#\x1B(B\r\n";
    for (const auto kind : {MailCharset::TBodyKind::Text, MailCharset::TBodyKind::Html})
        EXPECT_EQ(MailCharset::DecodeBody(jis, QString(), kind), QStringLiteral("こんにちは、山田です。\r\n"));
    const struct
    {
        QByteArray Bytes;
        QString Text;
    } texts[] = {
        {"Price \x1B(J\\500", QStringLiteral("Price ¥500")},
        {"\x1B$A\x30\x21\x1B(B \x1B(I12\x1B(B", QStringLiteral("啊 ｱｲ")},
        {"\x1B(I1\x1B(B \x1B$(C\x30\x21\x1B(B", QStringLiteral("ｱ 가")},
        {"This \x1B$Bis not\x1B(B what it seems", QStringLiteral("This \x1B$Bis not\x1B(B what it seems")},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.Bytes.toStdString());
        EXPECT_EQ(MailCharset::DecodeBody(t.Bytes, QString(), MailCharset::TBodyKind::Text), t.Text);
        EXPECT_EQ(MailCharset::DecodeUndeclared(t.Bytes), t.Text);
        EXPECT_EQ(DecodeTextBytes(t.Bytes), t.Text);
    }
    // A declared charset still comes first.
    EXPECT_EQ(MailCharset::DecodeBody(jis, QStringLiteral("us-ascii"), MailCharset::TBodyKind::Text).left(1),
              QStringLiteral("\x1B"));
}

// A mail as old Japanese mailers write it: no charset anywhere, a raw
// ISO-2022 subject with half-width katakana beside Korean, a body whose only
// escape is JIS-Roman for the yen sign; and one in ASCII that holds ESC "$B"
// by chance.
TEST(BodyCharsetTest, UndeclaredIso2022MailReadsInTheDecoderOfItsSets)
{
    InitializeMailModules();
    const auto open = [](const QByteArray &mail) {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(mail);
        buffer->open(QIODevice::ReadOnly);
        return TFileMailMsgRequest::Create(buffer)->OpenMessage();
    };
    const auto jis = open("From: a@example.jp\r\nSubject: \x1B(I6C\x1B(B \x1B$(C\x30\x21\x1B(B\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
                          "Price \x1B(J\\500\x1B(B per piece\r\n");
    ASSERT_TRUE(jis);
    EXPECT_EQ(jis->Subject(), QStringLiteral("ｶﾃ 가"));
    EXPECT_EQ(jis->Body(mbtText).trimmed(), QStringLiteral("Price ¥500 per piece"));
    const auto ascii = open("From: a@example.org\r\nSubject: plain\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain\r\n\r\nThis \x1B$Bis not\x1B(B what it seems\r\n");
    ASSERT_TRUE(ascii);
    EXPECT_TRUE(ascii->Body(mbtText).contains(QStringLiteral("is not"))) << ascii->Body(mbtText).toStdString();
}

// A few Russian names and a subject, undeclared, in either of the two code
// pages that hold the alphabet with its cases swapped, "ё" included: the
// reading whose words start with capitals is the text. Greek names whose
// Windows Cyrillic reading starts its words with capitals just as well are
// still read as Greek.
TEST(BodyCharsetTest, ShortUndeclaredNamesAreReadInThePageTheirCapitalsFit)
{
    const QString russian = QStringLiteral("Мария Соколова <s0@example.ru>\nFwd: счёт заказ Ёлкин\n");
    const QString greek = QStringLiteral("Γιώργος Οικονόμου <g@example.gr>\nπρόγραμμα για το κόμμα\n");
    const struct
    {
        QString Text;
        const char *Charset;
        const char *Guess; // empty: whichever page reads the text
    } cases[] = {
        {russian, "WINDOWS-1251", "windows-1251"},
        {russian, "KOI8-R", "KOI8-R"},
        {greek, "WINDOWS-1253", ""},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = Encode(c.Text, c.Charset);
        if (*c.Guess) {
            EXPECT_EQ(GuessCharset(bytes), QLatin1String(c.Guess)) << c.Charset;
        }
        EXPECT_EQ(DecodeBody(bytes, QString(), TBodyKind::Text), c.Text) << c.Charset;
    }
}
