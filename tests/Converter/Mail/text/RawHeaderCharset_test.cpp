#include "mime/AttachmentNameFixtures.h"
#include "message/FileMailMsg.h"
#include "rows/MailListHead.h"
#include "rows/MailListRow.h"
#include "tasks/MailMsgHTML.h"
#include "text/BodyCharset.h"
#include "CharsetTexts.h"
#include "tasks/MailTask.h"
#include "xFileUtil.h"
#include "message/MailPreviewRead.h"
#include "rows/MailReportRow.h"
#include "mime/MimeMessage.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Header fields written as raw 8-bit bytes, without encoded words, as mail
// programs of the 1990s and some webmail gateways still send them, and text
// in ISO-2022-JP that declares no charset: every reader of the message (the
// list's head, the list request, the report and the preview) reads all its
// fields alike.

namespace {

bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Alone, this subject reads as Greek to a detector.
const QByteArray Koi8Subject = "Re: \xF3\xDE\xA3\xD4";                                                      // Re: Счёт
const QByteArray Koi8Sender = "\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7";                                  // Иван Петров
const QByteArray Koi8To = "\xED\xC1\xD2\xC9\xD1 \xF3\xCF\xCB\xCF\xCC\xCF\xD7\xC1";                          // Мария Соколова
const QByteArray Koi8Body = "\xE4\xCF\xC2\xD2\xD9\xCA \xC4\xC5\xCE\xD8, \xED\xC1\xD2\xC9\xD1!";             // Добрый день, Мария!
const QByteArray SjisSubject = "\x96\xBE\x93\xFA\x82\xCC\x89\xEF\x8B" "c\x82\xC9\x82\xC2\x82\xA2\x82\xC4"; // 明日の会議について
const QByteArray SjisSender = "\x8ER\x93" "c\x91\xBE\x98Y";                                               // 山田太郎
const QByteArray SjisTo = "\x8D\xB2\x93\xA1\x89\xD4\x8Eq";                                                // 佐藤花子
// Kanji alone, too short for the detectors to know.
const QByteArray SjisKanjiSender = "\x8D\xB2\x93\xA1\x89\xD4\x8Eq";                                       // 佐藤花子
const QByteArray SjisKanjiTo = "\x93" "c\x92\x86\x8C\x92";                                                // 田中健
const QByteArray SjisKanjiSubject = "\x95\xCF\x8DX\x88\xC4\x8C\x8F\x88\xC4\x8C\x8F\x8C_\x96\xF1\x97\x5C\x92\xE8" "74"; // 変更案件案件契約予定74
const QByteArray JisBody = "\x1B$B$3$s$K$A$O!\";3ED$G$9!#\x1B(B";                                        // こんにちは、山田です。
const QByteArray JisSubject = "\x1B$B2q5D$N7o\x1B(B";                                                     // 会議の件

// A single-part message as a mail program that writes raw 8-bit headers
// sends it (CR LF line ends). ContentType empty: no Content-Type field.
QByteArray SinglePart(const QByteArray &sender, const QByteArray &to, const QByteArray &subject,
                      const QByteArray &contentType, const QByteArray &body)
{
    QByteArray mail = "Return-Path: <ivan@example.ru>\r\nFrom: " + sender + " <ivan@example.ru>\r\nTo: " + to
                      + " <maria@example.ru>\r\nSubject: " + subject
                      + "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0300\r\nMIME-Version: 1.0\r\n";
    if (!contentType.isEmpty())
        mail += "Content-Type: " + contentType + "\r\nContent-Transfer-Encoding: 8bit\r\n";
    return mail + "X-Mailer: Mailer 1.2\r\n\r\n" + body + "\r\n";
}

// A text and HTML alternative, both parts declaring Shift_JIS, the header
// fields raw.
QByteArray Alternative()
{
    return "From: " + SjisSender + " <yamada@example.jp>\r\nTo: " + SjisTo + " <sato@example.jp>\r\nSubject: "
           + SjisSubject
           + "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/alternative; boundary=\"----=_NextPart_000_0001\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n\r\n------=_NextPart_000_0001\r\n"
             "Content-Type: text/plain; charset=\"shift_jis\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           + SjisSender + "\r\n\r\n------=_NextPart_000_0001\r\n"
                          "Content-Type: text/html; charset=\"shift_jis\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                          "<html><body><p>"
           + SjisSender + "</p></body></html>\r\n\r\n------=_NextPart_000_0001--\r\n";
}

struct TRawHeaderCase
{
    const char *Name;
    QByteArray Bytes;
    QString Subject, Sender, To, Body;
};

} // namespace

TEST(RawHeaderCharset, EveryReaderReadsTheFieldsOfAMessageAlike)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString subjectRu = QStringLiteral("Re: Счёт"), senderRu = QStringLiteral("Иван Петров"),
                  toRu = QStringLiteral("Мария Соколова"), bodyRu = QStringLiteral("Добрый день, Мария!");
    const TRawHeaderCase cases[] = {
        // The text part declares the charset of the raw fields.
        {"koi8-declared.eml", SinglePart(Koi8Sender, Koi8To, Koi8Subject, "text/plain; charset=koi8-r", Koi8Body),
         subjectRu, senderRu, toRu, bodyRu},
        {"sjis-declared.eml", Alternative(), QStringLiteral("明日の会議について"), QStringLiteral("山田太郎"),
         QStringLiteral("佐藤花子"), QStringLiteral("山田太郎")},
        // Nothing declared: one guess over all the raw fields together.
        {"koi8-undeclared.eml", SinglePart(Koi8Sender, Koi8To, Koi8Subject, "text/plain", Koi8Body), subjectRu,
         senderRu, toRu, bodyRu},
        {"koi8-no-content-type.eml", SinglePart(Koi8Sender, Koi8To, Koi8Subject, QByteArray(), Koi8Body), subjectRu,
         senderRu, toRu, bodyRu},
        {"sjis-undeclared.eml", SinglePart(SjisSender, SjisTo, SjisSubject, "text/plain", SjisSubject + "\r\n" + SjisSender),
         QStringLiteral("明日の会議について"), QStringLiteral("山田太郎"), QStringLiteral("佐藤花子"),
         QStringLiteral("明日の会議について")},
        // Names and a subject in kanji alone, with a text part that
        // declares nothing: the fields are known by their form.
        {"sjis-kanji-undeclared.eml",
         SinglePart(SjisKanjiSender, SjisKanjiTo, SjisKanjiSubject, "text/plain", SjisSubject + "\r\n" + SjisSender),
         QStringLiteral("変更案件案件契約予定74"), QStringLiteral("佐藤花子"), QStringLiteral("田中健"),
         QStringLiteral("明日の会議について")},
        // ISO-2022-JP without a charset, in the body and in a raw subject.
        {"jis-undeclared.eml", SinglePart("Yamada", "Sato", JisSubject, "text/plain", JisBody),
         QStringLiteral("会議の件"), QStringLiteral("Yamada"), QStringLiteral("Sato"),
         QStringLiteral("こんにちは、山田です。")},
    };
    for (const TRawHeaderCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));

        // The list's row, by the head or by the list request.
        TMailListRow row;
        ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
        EXPECT_EQ(row.Subject, c.Subject);
        EXPECT_EQ(row.Sender, c.Sender);
        EXPECT_EQ(row.To, c.To);
        TMailListRow head;
        if (MailListHead::ReadFile(path, TMailRowOptions(), head) == MailListHead::TResult::Read) {
            EXPECT_EQ(head.Subject, c.Subject);
            EXPECT_EQ(head.Sender, c.Sender);
            EXPECT_EQ(head.To, c.To);
        }

        // The report's row, with the raw header lines, and its Body.
        for (const bool walk : {true, false}) {
            TMailListRow reportRow;
            QString body;
            if (walk)
                ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 10000, reportRow, body));
            else
                ASSERT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), 10000, reportRow, body));
            EXPECT_EQ(reportRow.Subject, c.Subject);
            EXPECT_TRUE(reportRow.Sender.contains(c.Sender)) << reportRow.Sender.toStdString();
            EXPECT_TRUE(reportRow.To.contains(c.To)) << reportRow.To.toStdString();
            EXPECT_TRUE(reportRow.Headers.contains(c.Subject)) << reportRow.Headers.toStdString();
            EXPECT_TRUE(reportRow.Headers.contains(c.Sender)) << reportRow.Headers.toStdString();
            EXPECT_TRUE(body.contains(c.Body)) << body.toStdString();
        }

        // The preview: its message, its header lines and its Text page.
        const TMailPreviewContent preview = ReadMailPreview(path);
        ASSERT_TRUE(preview.Msg);
        EXPECT_EQ(preview.Msg->Subject(), c.Subject);
        EXPECT_EQ(preview.Msg->Sender()->Name(), c.Sender);
        EXPECT_TRUE(preview.Headers.contains(c.Subject)) << preview.Headers.toStdString();
        EXPECT_TRUE(preview.Headers.contains(c.To)) << preview.Headers.toStdString();
        EXPECT_TRUE(preview.Text.contains(c.Body)) << preview.Text.toStdString();
        EXPECT_FALSE(preview.Text.contains(QChar(0x1B)));
    }
}

// The charset of the raw fields: the text part's when it reads them, else
// one guess over them all; a field in UTF-8 stays UTF-8 beside them.
TEST(RawHeaderCharset, TheHeaderCharsetOfABlock)
{
    const QByteArray koi8 = "From: " + Koi8Sender + " <ivan@example.ru>\nSubject: " + Koi8Subject + "\n";
    EXPECT_EQ(MailCharset::HeaderCharset(koi8, QStringLiteral("koi8-r")), QStringLiteral("koi8-r"));
    EXPECT_EQ(MailCharset::HeaderCharset(koi8, QString()).toUpper(), QStringLiteral("KOI8-R"));
    // A declared charset that cannot hold the bytes is not theirs.
    EXPECT_EQ(MailCharset::HeaderCharset(koi8, QStringLiteral("us-ascii")).toUpper(), QStringLiteral("KOI8-R"));
    EXPECT_EQ(MailCharset::HeaderCharset(koi8, QStringLiteral("utf-8")).toUpper(), QStringLiteral("KOI8-R"));
    EXPECT_TRUE(MailCharset::HeaderCharset("From: ann@example.org\nSubject: plain\n", QStringLiteral("koi8-r")).isEmpty());
    EXPECT_EQ(MailCharset::HeaderCharset("Subject: " + JisSubject + "\n", QString()), QStringLiteral("ISO-2022-JP"));
    EXPECT_EQ(MailCharset::HeaderCharset("Subject: Gr\xC3\xBC\xC3\x9F" "e\n", QStringLiteral("iso-8859-1")),
              QStringLiteral("UTF-8"));

    // Within a message's scope a field in UTF-8 stays UTF-8 and the others
    // are read in the header charset.
    const MailCharset::THeaderCharsetScope scope(QStringLiteral("koi8-r"));
    EXPECT_EQ(MailCharset::DecodeHeader(Koi8Subject), QStringLiteral("Re: Счёт"));
    EXPECT_EQ(MailCharset::DecodeHeader("Gr\xC3\xBC\xC3\x9F" "e"), QStringLiteral("Grüße"));
    EXPECT_EQ(MailCharset::DecodeHeader("=?utf-8?q?Gr=C3=BC=C3=9Fe?= " + Koi8Sender),
              QStringLiteral("Grüße Иван Петров"));
}

// Russian names and a subject with a number glued to its last word (as a
// ticket or order number is): the number is no sign of another charset, so
// the block reads in its own Cyrillic code page, declared or guessed; a
// declared Cyrillic code page that reads the bytes with words of inverted
// case is not theirs.
TEST(RawHeaderCharset, CyrillicFieldsWithNumbersReadInTheirCodePage)
{
    const QString sender = QStringLiteral("Иван Петров"), subject = QStringLiteral("график бюджет8249");
    const auto block = [&](const char *charset) {
        const QByteArray sub = EncodeCharsetText(subject, charset), from = EncodeCharsetText(sender, charset);
        return "From: " + from + " <s8249@example.ru>\nTo: " + from + " <u49@example.ru>\nSubject: " + sub + "\n";
    };
    const struct
    {
        const char *written, *declared, *expected;
    } cases[] = {
        {"KOI8-R", "", "KOI8-R"},
        {"KOI8-R", "koi8-r", "koi8-r"},
        {"windows-1251", "windows-1251", "windows-1251"},
        {"windows-1251", "", "windows-1251"},
        // Declared as the other code page: its reading has words of inverted case.
        {"KOI8-R", "windows-1251", "KOI8-R"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.written) + " declared " + c.declared);
        const QByteArray bytes = block(c.written);
        const QString charset = MailCharset::HeaderCharset(bytes, QLatin1String(c.declared));
        EXPECT_EQ(charset.toUpper(), QString::fromLatin1(c.expected).toUpper());
        const MailCharset::THeaderCharsetScope scope(charset);
        EXPECT_EQ(MailCharset::DecodeHeader(bytes.mid(bytes.indexOf("Subject: ") + 9).chopped(1)), subject);
    }
}

// Thai and pointed Hebrew fields read under their label: Thai vowels and
// tones and Hebrew points are marks, which are no symbols between letters.
// Latin text under the same labels shows its accented letters as marks or
// letters of the script inside Latin words, and is not taken for theirs.
TEST(RawHeaderCharset, FieldsWithMarksReadUnderTheirLabel)
{
    const struct
    {
        const char16_t *text;
        const char *written, *declared;
        bool declaredReads; // the label is the fields' charset
    } cases[] = {
        {u"สวัสดี “ครับ” € …", "CP874", "tis-620", true},
        {u"ประชุมวันที่ ๕", "CP874", "windows-874", true},
        {u"ใบแจ้งหนี้ เลขที่ 42", "CP874", "iso-8859-11", true},
        {u"Café Müller à côté", "windows-1252", "tis-620", false},
        {u"שָׁלוֹם לְכֻלָּם ₪", "CP1255", "windows-1255", true},
        {u"Café à côté", "windows-1252", "windows-1255", false},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString() + " declared " + c.declared);
        const QByteArray bytes = EncodeCharsetText(text, c.written);
        ASSERT_FALSE(bytes.isEmpty());
        const QString charset = MailCharset::HeaderCharset("Subject: " + bytes + "\n", QLatin1String(c.declared));
        EXPECT_EQ(charset == QLatin1String(c.declared), c.declaredReads) << charset.toStdString();
        const MailCharset::THeaderCharsetScope scope(charset);
        EXPECT_EQ(MailCharset::DecodeHeader(bytes), text);
    }
}

// Raw values in Shift_JIS are known by their form, also where they are too
// short for the detectors; Latin and Cyrillic text that the code page
// happens to read (an accented letter before an ASCII letter is a pair) and
// the other East Asian charsets are not taken for it.
TEST(RawHeaderCharset, ShortShiftJisValuesAreKnownByTheirForm)
{
    const struct
    {
        const char *Name;
        QByteArray Values;
        bool ShiftJis;
    } cases[] = {
        {"kanji names and subject", SjisKanjiSender + "\n" + SjisKanjiTo + "\n" + SjisKanjiSubject + "\n", true},
        {"two names", SjisKanjiSender + "\n" + SjisKanjiTo + "\n", true},
        {"鈴木一郎", "\x97\xE9\x96\xD8\x88\xEA\x98Y", true},
        {"高橋美咲", "\x8D\x82\x8B\xB4\x94\xFC\x8D\xE7", true},
        {"kana and kanji", SjisSubject, true},
        // One pair is too little to tell.
        {"one kanji", "\x93" "c", false},
        {"Frédéric Lefèvre", "Fr\xE9" "d\xE9ric Lef\xE8vre", false},
        {"informação", "informa\xE7\xE3o", false},
        {"It’s Frédéric’s “Thérèse”", "It\x92s Fr\xE9" "d\xE9ric\x92s \x93Th\xE9r\xE8se\x94", false},
        {"Hélène, Benoît Agnès", "H\xE9l\xE8ne\nBeno\xEEt Agn\xE8s", false},
        {"Grüße aus München", "Gr\xFC\xDF" "e aus M\xFCnchen", false},
        {"Paweł Gałązka – święto (1250)", "Pawe\xB3 Ga\xB3\xB9zka \x96 \x9Cwi\xEAto", false},
        {"привет всем (1251)", "\xEF\xF0\xE8\xE2\xE5\xF2 \xE2\xF1\xE5\xEC", false},
        {"Иван Петров (KOI8-R)", Koi8Sender, false},
        {"张伟 王芳 会议通知 (GBK)", "\xD5\xC5\xCE\xB0 \xCD\xF5\xB7\xBC \xBB\xE1\xD2\xE9\xCD\xA8\xD6\xAA", false},
        {"陳大文 會議通知 (Big5)", "\xB3\xAF\xA4j\xA4\xE5 \xB7|\xC4\xB3\xB3q\xAA\xBE", false},
        {"김민준 이서연 회의 일정 (EUC-KR)",
         "\xB1\xE8\xB9\xCE\xC1\xD8 \xC0\xCC\xBC\xAD\xBF\xAC \xC8\xB8\xC0\xC7 \xC0\xCF\xC1\xA4", false},
        {"佐藤花子 田中健 会議 (EUC-JP)", "\xBA\xB4\xC6\xA3\xB2\xD6\xBB\xD2 \xC5\xC4\xC3\xE6\xB7\xF2 \xB2\xF1\xB5\xC4", false},
        // A lead byte at the end, and a pair the code page leaves unmapped.
        {"cut pair", SjisKanjiSender + "\x8D", false},
        {"unmapped pair", SjisKanjiSender + "\x85\x40", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MailCharset::ShiftJisByForm(c.Values), c.ShiftJis);
        const QString charset = MailCharset::HeaderCharset("Subject: " + c.Values + "\n", QString());
        EXPECT_EQ(charset.compare(QLatin1String("Shift_JIS"), Qt::CaseInsensitive) == 0, c.ShiftJis)
            << charset.toStdString();
    }
    // A Latin text part's charset is no hint for bytes at 0x80-0x9F, its
    // control characters: the pairs' form decides.
    EXPECT_EQ(MailCharset::HeaderCharset("From: " + SjisKanjiSender + "\n", QStringLiteral("iso-8859-1")),
              QStringLiteral("Shift_JIS"));
}

// A few names and a subject in KOI8-R that a detector takes for Greek (or
// Windows Cyrillic for KOI8-R) read with their words' case the wrong way
// round ("εΜΕΞΑ χΟΜΛΟΧΑ"): the reading whose words have their case right is
// taken. Greek stays Greek.
TEST(RawHeaderCharset, KoiAndOtherCodePagesAreToldApartByTheLettersCase)
{
    const struct
    {
        const char *Name;
        QByteArray Block;
        const char *Charset;
    } cases[] = {
        {"KOI8-R read as Greek by a detector",
         "From: \xE5\xCC\xC5\xCE\xC1 \xF7\xCF\xCC\xCB\xCF\xD7\xC1 <s6164@example.ru>\nTo: \xE5\xCC\xC5\xCE\xC1 "
         "\xF7\xCF\xCC\xCB\xCF\xD7\xC1 <u14@example.ru>\nSubject: Re: \xCF\xD4\xDE\xA3\xD4 \xD0\xC9\xD3\xD8\xCD\xCF "
         "\xCF\xD4\xDE\xA3\xD4" "6164\n",
         "KOI8-R"},
        {"KOI8-R, another",
         "From: \xE5\xCC\xC5\xCE\xC1 \xF7\xCF\xCC\xCB\xCF\xD7\xC1 <s8564@example.ru>\nTo: \xEF\xCC\xD8\xC7\xC1 "
         "\xEB\xD5\xDA\xCE\xC5\xC3\xCF\xD7\xC1 <u14@example.ru>\nSubject: Fwd: \xD3\xDE\xA3\xD4 \xCF\xD4\xDE\xA3\xD4" "8564\n",
         "KOI8-R"},
        {"Greek",
         "Subject: \xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xC3\xE9\xFE\xF1\xE3\xEF, \xF4\xE1 \xEB\xDD\xEC\xE5 \xE1\xFD\xF1\xE9\xEF\n"
         "From: \xCD\xDF\xEA\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2 <n@example.gr>\n",
         "ISO-8859-7"},
        {"KOI8-R as written", "From: " + Koi8Sender + " <ivan@example.ru>\nSubject: " + Koi8Subject + "\n", "KOI8-R"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MailCharset::HeaderCharset(c.Block, QString()).toUpper(), QString::fromLatin1(c.Charset).toUpper());
    }
    // Windows Cyrillic, which reads with inverted case in KOI8-R, stays
    // Windows Cyrillic.
    EXPECT_EQ(MailCharset::GuessCharset("\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2, \xCC\xE0\xF0\xE8\xFF "
                                        "\xD1\xEE\xEA\xEE\xEB\xEE\xE2\xE0")
                  .toLower(),
              QStringLiteral("windows-1251")); // Иван Петров, Мария Соколова
}

// Raw bytes are found wherever they stand: in the eight-byte steps and in
// the tail, with bytes on either side of ESC and 0x80 that are near them
// (0x1A, 0x1C, 0x7F, 0x00) found nowhere.
TEST(RawHeaderCharset, RawBytesAreFoundAtEveryPlace)
{
    for (const qsizetype size : {1, 7, 8, 9, 16, 23, 64}) {
        const QByteArray ascii(size, 'a');
        EXPECT_FALSE(MailCharset::HasRawHeaderBytes(ascii)) << size;
        for (qsizetype at = 0; at < size; ++at) {
            for (const char near : {'\x1A', '\x1C', '\x7F', '\0', '\x01'}) {
                QByteArray block = ascii;
                block[at] = near;
                EXPECT_FALSE(MailCharset::HasRawHeaderBytes(block)) << size << " " << at << " " << int(near);
            }
            for (const char raw : {'\x1B', '\x80', '\xFF', '\xC3'}) {
                QByteArray block = ascii;
                block[at] = raw;
                EXPECT_TRUE(MailCharset::HasRawHeaderBytes(block)) << size << " " << at << " " << int(uchar(raw));
            }
        }
    }
    EXPECT_FALSE(MailCharset::HasRawHeaderBytes(QByteArrayView()));
}

// A forwarded message keeps its own fields' charset: its raw subject names
// the attachment and opens as the message reads it, whatever the outer
// message's fields are in.
TEST(RawHeaderCharset, AnAttachedMessageReadsItsOwnFields)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray inner = "From: " + Koi8Sender + " <ivan@example.ru>\r\nSubject: " + Koi8Subject
                             + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n" + Koi8Body + "\r\n";
    const QByteArray outer = "From: Ren\xE9 <rene@example.fr>\r\nSubject: Caf\xE9 et fichier\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                             "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nVoil\xE0.\r\n--b\r\n"
                             "Content-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n";
    const QString path = dir.filePath(QStringLiteral("forward.eml"));
    ASSERT_TRUE(WriteFileBytes(path, outer));
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Subject(), QStringLiteral("Café et fichier"));
    EXPECT_EQ(msg->Sender()->Name(), QStringLiteral("René"));
    const auto attaches = msg->Attaches();
    ASSERT_TRUE(attaches);
    ASSERT_EQ(attaches->Count(), 1);
    EXPECT_EQ(attaches->GetAttach(0)->FileName(), QStringLiteral("Re_ Счёт.eml"));
    const auto attached = attaches->GetAttach(0)->AsMailMessage();
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->Subject(), QStringLiteral("Re: Счёт"));
    EXPECT_EQ(attached->Sender()->Name(), QStringLiteral("Иван Петров"));
}

namespace {

// A letter with a PDF attached, its fields and the attachment's file name
// written as raw bytes, as mail programs that write raw headers write them.
QByteArray WithRawNamedAttachment(const QByteArray &sender, const QByteArray &subject, const QByteArray &charset,
                                  const QByteArray &fileName)
{
    return "From: " + sender + " <sender@example.org>\r\nTo: team@example.org\r\nSubject: " + subject
           + "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
             "Content-Type: text/plain; charset="
           + charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + subject
           + "\r\n--b1\r\nContent-Type: application/pdf; name=\"" + fileName
           + "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + fileName
           + "\"\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n--b1--\r\n";
}

// The same with the name only in Content-Type, as some programs write it.
QByteArray WithRawTypeName(const QByteArray &sender, const QByteArray &subject, const QByteArray &fileName)
{
    QByteArray mail = WithRawNamedAttachment(sender, subject, "koi8-r", fileName);
    mail.replace("attachment; filename=\"" + fileName + "\"", "attachment");
    return mail;
}

} // namespace

// Attachment names written as raw bytes, unencoded, read in the message's
// header charset as its subject and sender are: in the list of attachments
// the preview shows and in what Save hands out.
TEST(RawHeaderCharset, AttachmentNamesReadAsTheFields)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray sjisName = "\x8C\xA9\x90\xCF\x8F\x91.pdf";                 // 見積書.pdf
    const QByteArray koi8Name = "\xF3\xDE\xA3\xD4.pdf";                         // Счёт.pdf
    const QByteArray cp1251Name = "\xD1\xF7\xB8\xF2.pdf";                       // Счёт.pdf
    const QByteArray jisName = "\x1B$B8+@Q=q\x1B(B.pdf";                        // 見積書.pdf
    const QByteArray cp1251Sender = "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2"; // Иван Петров
    const QByteArray cp1251Subject = "\xD1\xF7\xB8\xF2 \xE7\xE0 \xEC\xE0\xF0\xF2"; // Счёт за март
    const QString quote = QStringLiteral("見積書.pdf"), bill = QStringLiteral("Счёт.pdf");
    struct Case
    {
        const char *Name;
        QByteArray Bytes;
        QString Subject, Attachment;
    } cases[] = {
        {"sjis.eml", WithRawNamedAttachment(SjisSender, SjisSubject, "shift_jis", sjisName),
         QStringLiteral("明日の会議について"), quote},
        {"koi8.eml", WithRawNamedAttachment(Koi8Sender, Koi8Subject, "koi8-r", koi8Name), QStringLiteral("Re: Счёт"), bill},
        {"cp1251.eml", WithRawNamedAttachment(cp1251Sender, cp1251Subject, "windows-1251", cp1251Name),
         QStringLiteral("Счёт за март"), bill},
        {"jis.eml", WithRawNamedAttachment("Yamada", JisSubject, "iso-2022-jp", jisName), QStringLiteral("会議の件"),
         quote},
        {"koi8-type-name.eml", WithRawTypeName(Koi8Sender, Koi8Subject, koi8Name), QStringLiteral("Re: Счёт"), bill},
        // A second byte that is "\\" inside the quotes is the character's, not an escape.
        {"sjis-backslash.eml", WithRawNamedAttachment(SjisSender, SjisSubject, "shift_jis", "\x95\x5C\x8E\xA6.pdf"),
         QStringLiteral("明日の会議について"), QStringLiteral("表示.pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        // The preview's message and its list of attachments.
        const TMailPreviewContent preview = ReadMailPreview(path);
        ASSERT_TRUE(preview.Msg);
        EXPECT_EQ(preview.Msg->Subject(), c.Subject);
        ASSERT_TRUE(preview.Msg->Attaches());
        ASSERT_EQ(preview.Msg->Attaches()->Count(), 1);
        EXPECT_EQ(preview.Msg->Attaches()->GetAttach(0)->FileName(), c.Attachment);
        // The message with its attachments' data, as Save, Save all and the
        // outputs read it.
        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg && msg->Attaches() && msg->Attaches()->Count() == 1);
        const auto attach = msg->Attaches()->GetAttach(0);
        EXPECT_EQ(attach->FileName(), c.Attachment);
        ASSERT_TRUE(attach->Content());
        EXPECT_TRUE(attach->Content()->readAll().startsWith("%PDF-1.4"));
        // The header block of an output lists the attachment by that name.
        const QString html = AttachmentNameFixtures::OutputHeaderHtml(msg);
        EXPECT_TRUE(html.contains(AttachmentNameFixtures::OutputAttachmentCell(c.Attachment))) << html.toStdString();
    }
}

namespace {

// The row, Body and preview of a file as every reader gives them.
struct TReadings
{
    TMailListRow List, Walked, Parsed;
    QString WalkedBody, ParsedBody;
    TMailPreviewContent Preview;
};

TReadings ReadEveryWay(const QString &path)
{
    TReadings r;
    EXPECT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), r.List));
    EXPECT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 32767, r.Walked, r.WalkedBody));
    EXPECT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), 32767, r.Parsed, r.ParsedBody));
    r.Preview = ReadMailPreview(path);
    return r;
}

} // namespace

// A meeting request whose one text part is its calendar: the calendar's
// charset is not the header's (its declaration of iso-8859-1 holds every
// byte), so the raw subject is guessed, by the list, the report and the
// preview alike.
TEST(RawHeaderCharset, ALoneCalendarPartDeclaresNoCharsetOfTheHeader)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray subject = "\xF1\xEE\xE2\xE5\xF9\xE0\xED\xE8\xE5 \xE2 \xEF\xFF\xF2\xED\xE8\xF6\xF3"; // совещание в пятницу
    const QByteArray mail = "From: organizer@example.ru\r\nTo: team@example.ru\r\nSubject: " + subject
                            + "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"cal\"\r\n\r\n--cal\r\n"
                              "Content-Type: text/calendar; charset=iso-8859-1; method=REQUEST\r\n"
                              "Content-Transfer-Encoding: 7bit\r\n\r\nBEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\n"
                              "BEGIN:VEVENT\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n--cal--\r\n";
    const QString path = dir.filePath(QStringLiteral("meeting.eml"));
    ASSERT_TRUE(WriteFileBytes(path, mail));
    const TReadings r = ReadEveryWay(path);
    const QString expected = QStringLiteral("совещание в пятницу");
    EXPECT_EQ(r.List.Subject, expected);
    EXPECT_EQ(r.Walked.Subject, expected);
    EXPECT_EQ(r.Walked, r.Parsed);
    EXPECT_EQ(r.WalkedBody, r.ParsedBody);
    EXPECT_TRUE(r.WalkedBody.contains(QStringLiteral("BEGIN:VCALENDAR")));
    ASSERT_TRUE(r.Preview.FileMsg);
    EXPECT_EQ(r.Preview.FileMsg->Subject(), expected);
}

// A charset label with a stray byte ("shift_jis" and a byte above ASCII) is
// the label the parse reads, for the report's walk too: the Body reads as
// the preview shows it.
TEST(RawHeaderCharset, ALabelWithAStrayByteIsReadAlike)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"; // こんにちは
    int file = 0;
    for (const QByteArray &label : {QByteArray("shift_jis\x82"), QByteArray("\"shift\x82_jis\""), QByteArray("\x82shift_jis")}) {
        for (const bool multipart : {false, true}) {
            SCOPED_TRACE(label.toStdString() + (multipart ? " in a multipart" : ""));
            QByteArray mail = "From: a@example.jp\r\nSubject: greeting\r\nMIME-Version: 1.0\r\n";
            const QByteArray part = "Content-Type: text/plain; charset=" + label
                                    + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n";
            if (multipart)
                mail += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" + part
                        + "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nxx\r\n--b--\r\n";
            else
                mail += part;
            const QString path = dir.filePath(QStringLiteral("%1.eml").arg(++file));
            ASSERT_TRUE(WriteFileBytes(path, mail));
            const TReadings r = ReadEveryWay(path);
            EXPECT_EQ(r.Walked, r.Parsed);
            EXPECT_EQ(r.WalkedBody, r.ParsedBody);
            EXPECT_TRUE(r.WalkedBody.startsWith(QStringLiteral("こんにちは"))) << r.WalkedBody.toStdString();
            EXPECT_TRUE(r.Preview.Text.startsWith(QStringLiteral("こんにちは"))) << r.Preview.Text.toStdString();
        }
    }
}
