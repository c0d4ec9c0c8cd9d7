// Encoded words in random texts of many charsets, split as writers split
// them, read by every route a header takes: each word decoded by itself,
// the bytes of adjacent words of one charset joined, labels read as the
// Windows supersets mail programs write under them. The words are made and
// checked with ICU's converters, an encoder and decoder independent of the
// charset service under test.
#include "message/FileMailMsg.h"
#include "text/MailHeaderText.h"
#include "rows/MailListHead.h"
#include "message/MailPreviewRead.h"
#include "rows/MailListRow.h"
#include "rows/MailReportRow.h"
#include "mime/MimeMessage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unicode/ucnv.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- ICU

struct TIcu
{
    UConverter *Cv = nullptr;
    explicit TIcu(const char *name)
    {
        UErrorCode e = U_ZERO_ERROR;
        Cv = ucnv_open(name, &e);
        if (U_FAILURE(e))
            Cv = nullptr;
        if (Cv) {
            ucnv_setFromUCallBack(Cv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
            ucnv_setToUCallBack(Cv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        }
    }
    ~TIcu()
    {
        if (Cv)
            ucnv_close(Cv);
    }
    TIcu(const TIcu &) = delete;
    TIcu &operator=(const TIcu &) = delete;

    // The bytes of text, or null when the charset cannot hold all of it.
    QByteArray Encode(const QString &text) const
    {
        ucnv_reset(Cv);
        char buffer[256];
        UErrorCode e = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(Cv, buffer, sizeof buffer, reinterpret_cast<const UChar *>(text.utf16()),
                                          int32_t(text.size()), &e);
        return U_SUCCESS(e) ? QByteArray(buffer, n) : QByteArray();
    }
    // The text of bytes, or null when they are not valid in the charset.
    QString Decode(const QByteArray &bytes) const
    {
        ucnv_reset(Cv);
        std::vector<UChar> buffer(size_t(bytes.size()) * 2 + 16);
        UErrorCode e = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(Cv, buffer.data(), int32_t(buffer.size()), bytes.constData(),
                                        int32_t(bytes.size()), &e);
        return U_SUCCESS(e) ? QString(reinterpret_cast<const QChar *>(buffer.data()), n) : QString();
    }
};

// ---------------------------------------------------------------- charsets

// Characters the texts are made of; each charset takes those ICU's converter
// of it holds. The Windows rows (NEC's ①, ㈱, Ⅲ, №, ㍉, the IBM 髙, 﨑,
// CP949's 똠, GBK's 镕, CP950's 碁) are among them.
const QString &Pool()
{
    static const QString pool = QString::fromUtf8(
        "abcdefghijkmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_=?!()+'"
        "äöüßéèêçñÅØæ€„“”‘’–—…čďěňřšťžůČŠŽąęłńśźżŁğĞıİşŞ"
        "абвгдежзийклмнопрстуфхцчшщъыьэюяАБВЁёґєіїҐЄІЇ"
        "αβγδεζηθλμπσωΑΒΓΔΩάέ"
        "日本語の件名山田商事御中見積書漢字カタカナｶﾀｶﾅ①②⑳㈱Ⅲⅰ№㍉髙﨑「」、。"
        "똠방각하회의안내가나다한국어"
        "简体中文镕堃喆中華民國繁體碁銹");
    return pool;
}

enum class TKind { Plain, Iso2022Jp };

struct TCharset
{
    const char *Label; // as writers put it in the word
    const char *Icu;   // ICU's converter of the charset meant
    TKind Kind = TKind::Plain;
};

const std::vector<TCharset> &Charsets()
{
    static const std::vector<TCharset> charsets = {
        {"UTF-8", "UTF-8"},
        {"utf-8", "UTF-8"},
        {"ISO-8859-1", "ISO-8859-1"},
        {"iso-8859-2", "ISO-8859-2"},
        {"ISO-8859-5", "ISO-8859-5"},
        {"iso-8859-7", "ISO-8859-7"},
        {"iso-8859-9", "ISO-8859-9"},
        {"windows-1250", "windows-1250"},
        {"windows-1251", "windows-1251"},
        {"windows-1252", "windows-1252"},
        {"windows-1254", "windows-1254"},
        {"KOI8-R", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"shift_jis", "windows-31j"},
        {"Shift_JIS", "windows-31j"},
        {"ISO-2022-JP", "windows-31j", TKind::Iso2022Jp},
        {"iso-2022-jp", "windows-31j", TKind::Iso2022Jp},
        {"euc-kr", "windows-949"},
        {"ks_c_5601-1987", "windows-949"},
        {"gb2312", "GBK"},
        {"GB2312", "GBK"},
        {"big5", "windows-950"},
    };
    return charsets;
}

// A charset's characters: each with its bytes (ISO-2022-JP's by the code
// page its rows are placed in).
struct TRepertoire
{
    std::vector<QString> Characters;
    std::vector<QByteArray> Bytes;
};

// The NEC-selected pair (lead 0xED or 0xEE) that Windows writes for a
// character ICU places in the IBM rows (lead 0xFA to 0xFC): ISO-2022-JP
// reaches only the former. Those of the pool, as the code page lists them.
QByteArray NecSelected(const QString &character)
{
    static const std::map<QString, QByteArray> pairs = {
        {QString::fromUtf8("髙"), QByteArray("\xEE\xE0")},
        {QString::fromUtf8("﨑"), QByteArray("\xED\x95")},
    };
    const auto it = pairs.find(character);
    return it == pairs.end() ? QByteArray() : it->second;
}

TRepertoire RepertoireOf(const TCharset &charset)
{
    TIcu icu(charset.Icu);
    TRepertoire r;
    if (!icu.Cv)
        return r;
    for (qsizetype i = 0; i < Pool().size(); ++i) {
        const QString c = Pool().mid(i, 1);
        QByteArray bytes = icu.Encode(c);
        if (bytes.isEmpty() || icu.Decode(bytes) != c)
            continue;
        if (charset.Kind == TKind::Iso2022Jp && bytes.size() == 2 && uchar(bytes[0]) >= 0xFA)
            bytes = NecSelected(c);
        if (bytes.isEmpty())
            continue;
        r.Characters.push_back(c);
        r.Bytes.push_back(bytes);
    }
    return r;
}

// Shift_JIS bytes of characters as ISO-2022-JP: a pair by its JIS row and
// cell, half-width katakana in their own set, ASCII between; the stream
// ends in ASCII.
QByteArray ToIso2022Jp(const QByteArray &sjis)
{
    enum { Ascii, Kana, Jis } set = Ascii;
    QByteArray out;
    auto to = [&](decltype(set) next, const char *escape) {
        if (set != next)
            out += escape;
        set = next;
    };
    for (qsizetype i = 0; i < sjis.size(); ++i) {
        const uchar b = uchar(sjis[i]);
        if (b < 0x80) {
            to(Ascii, "\x1B(B");
            out += char(b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            to(Kana, "\x1B(I");
            out += char(b - 0x80);
        } else {
            const uchar t = uchar(sjis[++i]);
            int row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2;
            int cell;
            if (t >= 0x9F) {
                ++row;
                cell = t - 0x9F;
            } else {
                cell = t - (t >= 0x80 ? 0x41 : 0x40);
            }
            to(Jis, "\x1B$B");
            out += char(0x21 + row);
            out += char(0x21 + cell);
        }
    }
    to(Ascii, "\x1B(B");
    return out;
}

// ---------------------------------------------------------------- words

QByteArray QEncoded(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.' || c == '-')
            out += c;
        else if (c == ' ')
            out += '_';
        else
            out += '=' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

QByteArray Word(const char *label, const QByteArray &bytes, bool base64)
{
    return QByteArray("=?") + label + (base64 ? "?B?" + bytes.toBase64() : "?Q?" + QEncoded(bytes)) + "?=";
}

struct TText
{
    QString Text;      // what it reads
    QByteArray Header; // its encoded words, separated by the given blank
};

// Texts in one to four runs of a charset each; a run's characters split
// into words at random characters, and, for one in three runs, also at
// random bytes inside a character (each word of ISO-2022-JP ending in
// ASCII but where a pair is cut).
TText RandomText(QRandomGenerator &r, const std::vector<TRepertoire> &repertoires, const QByteArray &blank)
{
    TText t;
    QList<QByteArray> words;
    const int runs = 1 + r.bounded(4);
    for (int run = 0; run < runs; ++run) {
        size_t c = 0;
        do
            c = size_t(r.bounded(int(Charsets().size())));
        while (repertoires[c].Characters.empty());
        const TCharset &charset = Charsets()[c];
        const TRepertoire &rep = repertoires[c];
        const int length = 1 + r.bounded(14);
        QList<QByteArray> characters;
        for (int i = 0; i < length; ++i) {
            const size_t k = size_t(r.bounded(int(rep.Characters.size())));
            t.Text += rep.Characters[k];
            characters += rep.Bytes[k];
        }
        const bool byBytes = r.bounded(3) == 0;
        if (!byBytes) {
            // Words of whole characters.
            QByteArray bytes;
            for (qsizetype i = 0; i < characters.size(); ++i) {
                bytes += characters[i];
                if (i + 1 == characters.size() || r.bounded(3) == 0) {
                    const QByteArray encoded = charset.Kind == TKind::Iso2022Jp ? ToIso2022Jp(bytes) : bytes;
                    words += Word(charset.Label, encoded, r.bounded(2));
                    bytes.clear();
                }
            }
        } else {
            // Words cut at any byte.
            QByteArray bytes;
            for (const QByteArray &b : characters)
                bytes += b;
            if (charset.Kind == TKind::Iso2022Jp)
                bytes = ToIso2022Jp(bytes);
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype take = 1 + r.bounded(int(qMin<qsizetype>(bytes.size() - at, 9)));
                words += Word(charset.Label, bytes.mid(at, take), r.bounded(2));
                at += take;
            }
        }
    }
    t.Header = words.join(blank);
    return t;
}

std::vector<TRepertoire> Repertoires()
{
    std::vector<TRepertoire> out;
    for (const TCharset &c : Charsets())
        out.push_back(RepertoireOf(c));
    return out;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Every charset has its characters, the Windows rows among them, and ICU
// reads back what the words were made of.
TEST(HeaderWords, TheIndependentCoderHoldsTheCharsets)
{
    const auto repertoires = Repertoires();
    for (size_t c = 0; c < Charsets().size(); ++c)
        EXPECT_GE(repertoires[c].Characters.size(), 20u) << Charsets()[c].Label;
    const auto has = [&](const char *label, const char *text) {
        for (size_t c = 0; c < Charsets().size(); ++c)
            if (qstrcmp(Charsets()[c].Label, label) == 0)
                for (const QString &ch : repertoires[c].Characters)
                    if (ch == QString::fromUtf8(text))
                        return true;
        return false;
    };
    for (const char *c : {"①", "㈱", "Ⅲ", "№", "㍉", "髙", "﨑"}) {
        EXPECT_TRUE(has("shift_jis", c)) << c;
        EXPECT_TRUE(has("ISO-2022-JP", c)) << c;
    }
    EXPECT_TRUE(has("euc-kr", "똠"));
    EXPECT_TRUE(has("gb2312", "镕"));
    EXPECT_TRUE(has("big5", "碁"));
}

// Random texts through the header text service: each word by itself, the
// bytes of adjacent words of one charset joined.
TEST(HeaderWords, RandomTextsDecodeWordByWord)
{
    const auto repertoires = Repertoires();
    QRandomGenerator r(20261217);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        const TText t = RandomText(r, repertoires, r.bounded(2) ? " " : "\t ");
        const QString decoded = MailHeaderText::DecodeWords(t.Header);
        if (decoded != t.Text) {
            ++failures;
            ADD_FAILURE() << t.Header.constData() << "\n  reads " << decoded.toStdString() << "\n  wrote "
                          << t.Text.toStdString();
        }
    }
}

// The same texts as a folded Subject and a sender's name, through the
// list's head read, the list's request, and the report's walk and parse.
TEST(HeaderWords, RandomTextsReadAlikeByEveryRoute)
{
    InitializeMailModules();
    const auto repertoires = Repertoires();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator r(1217);
    for (int i = 0; i < 60; ++i) {
        TText subject = RandomText(r, repertoires, "\n ");
        TText name = RandomText(r, repertoires, r.bounded(2) ? "\n\t" : " ");
        SCOPED_TRACE(subject.Header.toStdString() + "\n" + name.Header.toStdString());
        const QByteArray mail = "From: " + name.Header + " <sender@example.org>\nTo: bob@example.com\nSubject: "
                                + subject.Header + "\nDate: Tue, 5 Mar 2024 08:30:00 +0100\nMIME-Version: 1.0\n"
                                + "Content-Type: text/plain; charset=us-ascii\n\nHello.\n";
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(i));
        ASSERT_TRUE(WriteBytes(path, mail));
        const QString subjectText = subject.Text, nameText = name.Text.trimmed();

        TMailListRow head, whole;
        ASSERT_EQ(MailListHead::ReadFile(path, TMailRowOptions(), head), MailListHead::TResult::Read);
        EXPECT_EQ(head.Subject, subjectText);
        if (!nameText.isEmpty()) {
            EXPECT_EQ(head.Sender, nameText);
        }
        ASSERT_TRUE(MailListRow::ReadByRequest(path, TMailRowOptions(), whole));
        EXPECT_EQ(whole.Subject, subjectText);
        EXPECT_EQ(head, whole);

        TMailListRow walked, parsed;
        QString walkedBody, parsedBody;
        ASSERT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 32767, walked, walkedBody));
        ASSERT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), 32767, parsed, parsedBody));
        EXPECT_EQ(walked.Subject, subjectText);
        EXPECT_EQ(walked, parsed);
    }
}

namespace {

// Text in ISO-2022-JP as Windows mail programs write it, NEC's rows and the
// IBM extensions NEC chose included.
QByteArray Iso2022Jp(const QString &text)
{
    TIcu cp932("windows-31j");
    QByteArray sjis;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QByteArray bytes = cp932.Encode(text.mid(i, 1));
        if (bytes.size() == 2 && uchar(bytes[0]) >= 0xFA)
            bytes = NecSelected(text.mid(i, 1));
        sjis += bytes;
    }
    return ToIso2022Jp(sjis);
}

QByteArray Encoded(const char *icu, const QString &text)
{
    return TIcu(icu).Encode(text);
}

// A mail as every route reads it: the list's head and request, the report's
// walk and parse (which must agree), the preview, and the message opened
// whole as Save all and the outputs read it.
struct TRead
{
    TMailListRow Head, Whole, Walked, Parsed;
    QString WalkedBody, ParsedBody, PreviewText, PreviewSubject, Subject;
    QStringList Attachments, PreviewAttachments;
    std::vector<TMailAddressItem> To;
};

// A row as readable text, for comparisons that say what differs.
std::string RowText(const TMailListRow &row)
{
    return QStringLiteral("from=[%1] to=[%2] cc=[%3] subject=[%4] attach=%5")
        .arg(row.Sender, row.To, row.CC, row.Subject)
        .arg(int(row.Attachments))
        .toStdString();
}

TRead ReadEveryRoute(const QString &path)
{
    TRead r;
    TMailListRow head;
    if (MailListHead::ReadFile(path, TMailRowOptions(), head) == MailListHead::TResult::Read)
        r.Head = head;
    EXPECT_TRUE(MailListRow::ReadByRequest(path, TMailRowOptions(), r.Whole));
    if (!r.Head.Subject.isEmpty() || !r.Head.Sender.isEmpty()) {
        EXPECT_EQ(RowText(r.Head), RowText(r.Whole));
        EXPECT_EQ(r.Head, r.Whole);
    }
    EXPECT_TRUE(MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 32767, r.Walked, r.WalkedBody));
    EXPECT_TRUE(MailReportRow::ReadByParse(path, nullptr, TMailRowOptions::Report(), 32767, r.Parsed, r.ParsedBody));
    EXPECT_EQ(RowText(r.Walked), RowText(r.Parsed));
    EXPECT_EQ(r.Walked, r.Parsed);
    EXPECT_EQ(r.WalkedBody.toStdString(), r.ParsedBody.toStdString());
    const TMailPreviewContent preview = ReadMailPreview(path);
    if (preview.Msg) {
        r.PreviewText = preview.Text;
        r.PreviewSubject = preview.Msg->Subject();
        for (int i = 0; preview.Msg->Attaches() && i < preview.Msg->Attaches()->Count(); ++i)
            r.PreviewAttachments << preview.Msg->Attaches()->GetAttach(i)->FileName();
    }
    if (const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage()) {
        r.Subject = msg->Subject();
        for (int i = 0; msg->Attaches() && i < msg->Attaches()->Count(); ++i)
            r.Attachments << msg->Attaches()->GetAttach(i)->FileName();
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        TMimeMessage msg;
        msg.SetSource(f.readAll());
        for (int i = 0; i < msg.ToList->Count(); ++i)
            r.To.push_back(*msg.ToList->Item(i));
    }
    return r;
}

QByteArray MailOf(const QByteArray &head, const QByteArray &body = "Hello.\n")
{
    return "From: Ann <ann@example.org>\nTo: bob@example.com\nDate: Tue, 5 Mar 2024 08:30:00 +0100\n"
           "MIME-Version: 1.0\n"
           + head + "\n" + body;
}

QByteArray WithAttachment(const QByteArray &subject, const QByteArray &disposition)
{
    return MailOf("Subject: " + subject
                      + "\nContent-Type: multipart/mixed; boundary=\"b1\"\n",
                  "--b1\nContent-Type: text/plain; charset=utf-8\n\nSee the file.\n--b1\n"
                  "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
                      + disposition + "\n\nJVBERi0xLjQK\n--b1--\n");
}

} // namespace

// The shapes of the named programs' headers, each read right by every route.
TEST(HeaderWords, ShapesAsProgramsWriteThem)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int file = 0;
    auto read = [&](const QByteArray &mail) {
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(++file));
        EXPECT_TRUE(WriteBytes(path, mail));
        return ReadEveryRoute(path);
    };
    const auto u = [](const char *s) { return QString::fromUtf8(s); };

    // Subjects of several B words, the first padded.
    struct TSubject
    {
        const char *Why;
        QByteArray Header;
        QString Text;
    };
    const QString japanese =
        u("日本語の件名がとても長い場合にはPythonのemailパッケージがエンコードワードを複数に分割します。ここで確認。");
    const std::vector<TSubject> subjects = {
        {"two padded words", "=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IFdvcmxk?=", u("Hello World")},
        {"a Python subject",
         "=?utf-8?b?5pel5pys6Kqe44Gu5Lu25ZCN44GM44Go44Gm44KC6ZW344GE5aC05ZCI?=\n"
         " =?utf-8?b?44Gr44GvUHl0aG9u44GuZW1haWzjg5Hjg4PjgrHjg7zjgrjjgYzjgqjjg7PjgrM=?=\n"
         " =?utf-8?b?44O844OJ44Ov44O844OJ44KS6KSH5pWw44Gr5YiG5Ymy44GX44G+44GZ44CC44GT?=\n"
         " =?utf-8?b?44GT44Gn56K66KqN44CC?=",
         japanese},
        {"ISO-2022-JP with NEC's row", Word("ISO-2022-JP", Iso2022Jp(u("㈱山田商事 御中")), true), u("㈱山田商事 御中")},
        {"ISO-2022-JP, two padded words",
         Word("iso-2022-jp", Iso2022Jp(u("①髙橋")), true) + "\n " + Word("iso-2022-jp", Iso2022Jp(u("﨑Ⅲ№㍉")), true),
         u("①髙橋﨑Ⅲ№㍉")},
        {"CP949 hangul under ks_c_5601-1987",
         Word("ks_c_5601-1987", Encoded("windows-949", u("똠방각하 회의")), true) + " "
             + Word("ks_c_5601-1987", Encoded("windows-949", u(" 안내")), true),
         u("똠방각하 회의 안내")},
        {"CP949 hangul under euc-kr", Word("euc-kr", Encoded("windows-949", u("똠방각하")), false), u("똠방각하")},
        {"GBK under gb2312", Word("gb2312", Encoded("GBK", u("镕堃喆")), true) + " " + Word("gb2312", Encoded("GBK", u("中文")), true),
         u("镕堃喆中文")},
        {"CP950 under big5", Word("big5", Encoded("windows-950", u("碁銹")), true) + " " + Word("big5", Encoded("windows-950", u("繁體")), true),
         u("碁銹繁體")},
        {"KOI8-R", Word("koi8-r", Encoded("KOI8-R", u("Привет")), true) + " " + Word("koi8-r", Encoded("KOI8-R", u(", мир")), true),
         u("Привет, мир")},
        {"windows-1252", Word("windows-1252", Encoded("windows-1252", u("Café")), true) + " " + Word("windows-1252", Encoded("windows-1252", u(" €5")), true),
         u("Café €5")},
        {"a folded subject keeps no tab", "Quarterly\n\treport\n\tfor March", u("Quarterly report for March")},
    };
    for (const TSubject &s : subjects) {
        SCOPED_TRACE(s.Why);
        const TRead r = read(MailOf("Subject: " + s.Header + "\nContent-Type: text/plain; charset=utf-8\n"));
        EXPECT_EQ(r.Whole.Subject, s.Text);
        EXPECT_EQ(r.Walked.Subject, s.Text);
        EXPECT_EQ(r.PreviewSubject, s.Text);
        EXPECT_EQ(r.Subject, s.Text);
    }

    // A sender's name in two words, as Python writes it: the list's Sender
    // cell, the report and the message.
    {
        const TRead r = read("From: =?utf-8?b?0JDQu9C10LrRgdCw0L3QtNGA0LAg0JrQvtC90YHRgtCw0L3RgtC40L3QvtCy?=\n"
                             " =?utf-8?b?0L3QsCDQn9GA0LXQvtCx0YDQsNC20LXQvdGB0LrQsNGP?= <a@example.org>\n"
                             "To: bob@example.com\nSubject: x\nDate: Tue, 5 Mar 2024 08:30:00 +0100\n\nHello.\n");
        const QString name = u("Александра Константиновна Преображенская");
        EXPECT_EQ(r.Whole.Sender, name);
        EXPECT_TRUE(r.Walked.Sender.contains(name)) << r.Walked.Sender.toStdString();
    }

    // Attachment names, as Save all, the preview and the outputs read them.
    struct TName
    {
        const char *Why;
        QByteArray Disposition;
        QString Text;
    };
    const std::vector<TName> names = {
        {"two UTF-8 words", "Content-Disposition: attachment;\n filename=\"=?UTF-8?B?6KaL?= =?UTF-8?B?56mN5pu4LnBkZg==?=\"",
         u("見積書.pdf")},
        {"CP932 under shift_jis", "Content-Disposition: attachment; filename=\"" + Word("shift_jis", Encoded("windows-31j", u("髙橋.pdf")), true) + "\"",
         u("髙橋.pdf")},
        {"NEC's row under shift_jis", "Content-Disposition: attachment; filename=\"" + Word("shift_jis", Encoded("windows-31j", u("Ⅲ期.pdf")), true) + "\"",
         u("Ⅲ期.pdf")},
        {"continuations with a piece missing",
         "Content-Disposition: attachment;\n filename*0*=utf-8''%E8%A6%8B%E7%A9;\n filename*1*=%8D.pdf;\n filename*3*=x.pdf",
         u("見積.pdf")},
        {"continuations missing a piece inside a character",
         "Content-Disposition: attachment;\n filename*0*=utf-8''%E8%A6%8B%E7%A9;\n filename*2*=%8D.pdf",
         u("見.pdf")}, // the type's extension added
    };
    for (const TName &n : names) {
        SCOPED_TRACE(n.Why);
        const TRead r = read(WithAttachment("Files", n.Disposition));
        EXPECT_EQ(r.Attachments, QStringList{n.Text});
        EXPECT_EQ(r.PreviewAttachments, QStringList{n.Text});
    }

    // Bodies: ISO-2022-JP with NEC's rows, old spellings of charset names,
    // a no-break space after a label.
    struct TBody
    {
        const char *Why;
        QByteArray Head;
        QByteArray Body;
        QString Subject;
        QString Text;
    };
    const QString jBody = u("①会議室の予約について\n②備考：髙橋さん（﨑）\nよろしくお願いします。\n");
    const QString ruBody = u("Добрый день! Счёт во вложении.\n");
    const std::vector<TBody> bodies = {
        {"ISO-2022-JP body", "Subject: x\nContent-Type: text/plain; charset=\"ISO-2022-JP\"\n", Iso2022Jp(jBody), u("x"), jBody},
        {"win-1251", "Subject: x\nContent-Type: text/plain; charset=\"win-1251\"\n", Encoded("windows-1251", ruBody), u("x"), ruBody},
        {"cp-1251", "Subject: x\nContent-Type: text/plain; charset=cp-1251\n", Encoded("windows-1251", ruBody), u("x"), ruBody},
        {"windows1251", "Subject: x\nContent-Type: text/plain; charset=windows1251\n", Encoded("windows-1251", ruBody), u("x"), ruBody},
        {"a no-break space after shift_jis",
         "Subject: " + Encoded("windows-31j", u("御見積書の件")) + "\nContent-Type: text/plain; charset=\"shift_jis\xA0\"\n",
         Encoded("windows-31j", u("御見積書をお送りします。\n")), u("御見積書の件"), u("御見積書をお送りします。\n")},
    };
    for (const TBody &b : bodies) {
        SCOPED_TRACE(b.Why);
        const TRead r = read(MailOf(b.Head, b.Body));
        EXPECT_EQ(r.Walked.Subject, b.Subject);
        EXPECT_EQ(r.Whole.Subject, b.Subject);
        const auto lines = [](QString s) { return s.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed(); };
        EXPECT_EQ(lines(r.WalkedBody), lines(b.Text));
        EXPECT_EQ(lines(r.PreviewText), lines(b.Text));
    }

    // A stray byte inside a label: no known label, read alike by the walk
    // and the parse (ReadEveryRoute compares them).
    for (const char *label : {"shift\xD0_jis", "u\xD0nicode", "koi8\xD0-r"}) {
        SCOPED_TRACE(label);
        read(MailOf("Subject: " + Encoded("windows-31j", u("件名")) + "\nContent-Type: text/plain; charset=\"" + label
                        + "\"\n",
                    Encoded("windows-31j", u("本文です。\n"))));
    }

    // An address list with an encoded comma in a display name, as Python
    // folds it: the comma is the name's.
    {
        const TRead r = read("From: Ann <ann@example.org>\nTo: Someone Long Name Here <r00@example.org>,\n"
                             " =?utf-8?q?M=C3=BCller=2C?= Re <r01@example.org>\nSubject: x\n"
                             "Date: Tue, 5 Mar 2024 08:30:00 +0100\n\nHello.\n");
        ASSERT_EQ(r.To.size(), 2u);
        EXPECT_EQ(r.To[0].Name, u("Someone Long Name Here"));
        EXPECT_EQ(r.To[1].Name, u("Müller, Re"));
        EXPECT_EQ(r.To[1].Email, u("r01@example.org"));
        const TRead c = read("From: Ann <ann@example.org>\nTo: \"Ann\" <r00@example.org>,\n =?utf-8?q?=2C?= Re\n"
                             " =?utf-8?b?0KDRg9GB?= <r01@example.org>\nSubject: x\n"
                             "Date: Tue, 5 Mar 2024 08:30:00 +0100\n\nHello.\n");
        ASSERT_EQ(c.To.size(), 2u);
        EXPECT_EQ(c.To[1].Name, u(", Re Рус"));
    }
}
