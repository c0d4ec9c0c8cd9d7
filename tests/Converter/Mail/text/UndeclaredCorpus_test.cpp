#include "text/BodyCharset.h"
#include "text/CharsetReading.h"
#include "mime/MimeMessage.h"
#include "TestSupport.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>
#include <iconv.h>
#include <iostream>

// Undeclared header fields of many languages, each alone, each in a code
// page its writers use: names and subjects as mail programs write them raw.
// A field read in the wrong charset is wrong text; one read with control,
// private-use or box-drawing characters among its letters is no text.

namespace {

QByteArray EncodeIn(const QString &text, const QByteArray &charset)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(charset.constData(), "UTF-8");
    if (cd == iconv_t(-1)) {
        ADD_FAILURE() << "no converter for " << charset.constData();
        return {};
    }
    QByteArray out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char *o = out.data();
    const bool done = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1);
    iconv_close(cd);
    EXPECT_TRUE(done) << charset.constData() << ": " << text.toStdString();
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

struct TCorpusField
{
    QString Language;
    QByteArray Charset;
    QString Text;
};

QList<TCorpusField> CorpusFields()
{
    QFile file(FixturePath(QStringLiteral("charset/undeclared-fields.txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<TCorpusField> fields;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cells = line.split('\t');
        EXPECT_EQ(cells.size(), 3) << line.toStdString();
        if (cells.size() == 3)
            fields.append({QString::fromUtf8(cells[0]), cells[1], QString::fromUtf8(cells[2])});
    }
    return fields;
}

bool IsBoxDrawingChar(QChar c)
{
    return (c.unicode() >= 0x2500 && c.unicode() <= 0x259F);
}

// The first character of a reading that no text has: a C1 control or a
// private-use character anywhere, a box-drawing character after a letter
// and before one; -1 without one.
qsizetype NoTextPosition(const QString &reading)
{
    for (qsizetype i = 0; i < reading.size(); ++i) {
        const QChar c = reading[i];
        if ((c.unicode() >= 0x80 && c.unicode() < 0xA0) || c.category() == QChar::Other_PrivateUse)
            return i;
        if (IsBoxDrawingChar(c) && i > 0 && i + 1 < reading.size() && reading[i - 1].isLetter() && reading[i + 1].isLetter())
            return i;
    }
    return -1;
}

} // namespace

TEST(UndeclaredCorpus, FieldsReadInTheirLanguages)
{
    // The fewest fields of each language read right. Before the guess
    // weighed readings with control, private-use and box-drawing characters
    // among letters, told Turkish and KOI8-U by their own letters, checked
    // the Central European reading of pairs of Big5's form and told the
    // double-byte charsets apart by the characters each language writes
    // often, ranked the readings that fit alike by the detector's
    // candidates and ruled out Greek words that Greek spelling does not
    // write, these were (of the fixture's fields): English 20, German 22,
    // French 23, Turkish 11, Polish/Czech 23, Russian 22, Ukrainian 12,
    // Greek 24, Hebrew 22, Arabic 23, Japanese 16, Chinese (simplified) 19,
    // Chinese (traditional) 22, Korean 10. Hungarian read 21 before its
    // own letters "ő" and "ű" told it from Western text.
    const QMap<QString, int> fewestRight = {
        {QStringLiteral("English"), 21},
        {QStringLiteral("German"), 22},
        {QStringLiteral("French"), 23},
        {QStringLiteral("Turkish"), 23},
        {QStringLiteral("Polish/Czech"), 24},
        {QStringLiteral("Russian"), 24},
        {QStringLiteral("Ukrainian"), 24},
        {QStringLiteral("Greek"), 24},
        {QStringLiteral("Hebrew"), 24},
        {QStringLiteral("Hungarian"), 24},
        {QStringLiteral("Arabic"), 24},
        {QStringLiteral("Japanese"), 24},
        {QStringLiteral("Chinese (simplified)"), 24},
        {QStringLiteral("Chinese (traditional)"), 25},
        {QStringLiteral("Korean"), 24},
    };
    const QList<TCorpusField> fields = CorpusFields();
    QMap<QString, QPair<int, int>> counts; // right, all
    for (const TCorpusField &field : fields) {
        const QByteArray bytes = EncodeIn(field.Text, field.Charset);
        const QString reading = MailCharset::DecodeUndeclared(bytes);
        auto &[right, all] = counts[field.Language];
        ++all;
        if (reading == field.Text)
            ++right;
        else
            std::cout << "  " << field.Language.toStdString() << " (" << field.Charset.constData()
                      << "): " << field.Text.toStdString() << " -> " << reading.toStdString() << '\n';
        const qsizetype bad = NoTextPosition(reading);
        EXPECT_LT(bad, 0) << field.Charset.constData() << ": " << field.Text.toStdString() << " read as "
                          << reading.toStdString() << " (U+" << std::hex << int(bad < 0 ? 0 : reading[bad].unicode()) << ")";
    }
    EXPECT_EQ(counts.size(), fewestRight.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        std::cout << it.key().toStdString() << ": " << it->first << " of " << it->second << '\n';
        EXPECT_GE(it->second, 20) << it.key().toStdString();
        ASSERT_TRUE(fewestRight.contains(it.key())) << it.key().toStdString();
        EXPECT_GE(it->first, fewestRight[it.key()]) << it.key().toStdString();
    }
}

TEST(UndeclaredCorpus, DeclaredLatinTextIsNoHintForBytesItReadsAsControls)
{
    // A text part declaring ISO-8859-1 beside raw attachment names that
    // other programs wrote in their own code pages: bytes 0x80-0x9F are
    // control characters in it, so it is no hint for them; names it reads
    // as text are read in it.
    struct TRawName
    {
        const char *Charset;
        QString Text;
    };
    const TRawName others[] = {
        {"CP932", QStringLiteral("資料.doc")},
        {"CP932", QStringLiteral("見積書.xlsx")},
        {"CP932", QStringLiteral("請求書の控え.pdf")},
        {"GBK", QStringLiteral("陶喆简历.doc")},
        {"GBK", QStringLiteral("王堃的报告.docx")},
        {"WINDOWS-1251", QStringLiteral("Ђорђе Петровић.doc")},
        {"WINDOWS-1251", QStringLiteral("Отчёт — май.xls")},
        {"WINDOWS-1251", QStringLiteral("Счёт №15 «Ромашка».pdf")},
    };
    const QString declared = QStringLiteral("iso-8859-1");
    for (const TRawName &name : others) {
        const QByteArray bytes = EncodeIn(name.Text, name.Charset);
        const QByteArray block = "Content-Type: application/octet-stream; name=\"" + bytes + "\"\n";
        const QString charset = MailCharset::HeaderCharset(block, declared);
        EXPECT_NE(charset, declared) << name.Text.toStdString();
        EXPECT_EQ(MailCharset::Decode(bytes, charset), name.Text) << name.Text.toStdString() << " in " << charset.toStdString();
    }
    const QString latin[] = {QStringLiteral("Prüfbericht Müller.pdf"), QStringLiteral("Réunion à Genève.docx"),
                             QStringLiteral("Año 2024 España.xls")};
    for (const QString &text : latin) {
        const QByteArray block = "Content-Type: application/octet-stream; name=\"" + EncodeIn(text, "WINDOWS-1252") + "\"\n";
        EXPECT_EQ(MailCharset::HeaderCharset(block, declared), declared) << text.toStdString();
    }
}

TEST(UndeclaredCorpus, DoubleByteAnswerWithPrivateUseCharactersIsSecondGuessed)
{
    // Big5 puts common characters where GBK and GB18030 keep private-use
    // ones (first bytes 0xA1-0xA7 before second bytes 0xA1): a detector's
    // GB18030 for such a body is not taken.
    const QString text = QStringLiteral("上個月我們在山上工作了一下，大家已經不太想下山了，這也是人之常情。小王說中午之前會把工作做完。");
    const QByteArray bytes = EncodeIn(text, "BIG5");
    EXPECT_GT(MailCharset::NoTextCharacters(MailCharset::Decode(bytes, QStringLiteral("GB18030"))), 0);
    const QString charset = MailCharset::ReadingCharset(bytes, QStringLiteral("GB18030"));
    EXPECT_EQ(charset, QStringLiteral("Big5"));
    EXPECT_EQ(MailCharset::Decode(bytes, charset), text);
    // A reading without such characters stands.
    EXPECT_EQ(MailCharset::ReadingCharset(EncodeIn(QStringLiteral("会议通知"), "GBK"), QStringLiteral("GB18030")),
              QStringLiteral("GB18030"));
}

TEST(UndeclaredCorpus, StrayUnmappedByteKeepsWesternText)
{
    // A byte windows-1252 leaves unmapped makes a Western text no other
    // script's: the readings in Cyrillic, Greek or Hebrew have more
    // misfits than the one odd character.
    QByteArray line = EncodeIn(QStringLiteral("Grüße aus München, schöne Grüße an Jürgen und Käthe.\n"), "WINDOWS-1252");
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += line;
    for (const QByteArray &bytes : {QByteArray("Gr\xFC\xDF" "e\x81 aus M\xFCnchen"), body + "\x81\n"}) {
        const QString charset = MailCharset::GuessCharset(bytes);
        EXPECT_TRUE(charset.isEmpty() || MailCharset::IsLatinCodePage(charset)) << charset.toStdString();
    }
}
