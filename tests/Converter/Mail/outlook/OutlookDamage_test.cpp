#include "message/BodyTextFixtures.h"

#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "outlook/OleDirectoryCheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Outlook items as other programs leave them: copied in part, with a damaged
// table or directory, empty, or with a compressed RTF body whose checksum is
// wrong; and RTF bodies spelled as RTF writers spell them, in an MSG file
// and in a TNEF stream.

using namespace BodyTextFixtures;

namespace {

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

quint32 Le32At(const QByteArray &data, qsizetype at)
{
    const auto *u = reinterpret_cast<const unsigned char *>(data.constData() + at);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// The text of an HTML body: character references read, tags left out.
QString ShownText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression refs(QStringLiteral("&#(\\d+);"));
    QString text = html;
    text.remove(tags);
    QString out;
    qsizetype last = 0;
    for (auto it = refs.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const char32_t code = char32_t(m.captured(1).toUInt());
        out += QString::fromUcs4(&code, 1);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// An item as Outlook writes it: a letter of a few thousand bytes in an HTML
// body carried in compressed RTF, with an attachment, so that the file spans
// several blocks, its small-block stream and its table.
QByteArray LetterItem(const QByteArray &compressedRtf, const QString &plain = QString(), int rows = 400)
{
    auto msg = OutlookItem(QStringLiteral("Quarterly figures"), QStringLiteral("Anna Nowak"));
    if (!compressedRtf.isEmpty())
        msg->Set(0x10090102, compressedRtf);
    if (!plain.isEmpty())
        msg->SetString(0x1000001F, plain);
    QByteArray table;
    for (int i = 0; i < rows; ++i)
        table += "row " + QByteArray::number(i) + ";" + QByteArray::number(i * 37) + "\r\n";
    MsgTest::AddAttachment(*msg, QStringLiteral("figures.csv"), table);
    return MsgTest::Write(*msg);
}

QByteArray LetterRtf()
{
    return EncapsulatedHtml("p {margin:0}", LetterParagraphsRtf());
}

class OutlookDamageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMailModules();
        ASSERT_TRUE(Dir.isValid());
    }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    // The error the preview shows for the file, empty when it opens.
    static QString OpenError(const QString &path)
    {
        try {
            ReadMailPreview(path);
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }
    QTemporaryDir Dir;
};

} // namespace

// A file copied in part says that it is cut short, wherever the copy ended:
// within the header, in the table, in the directory, in a stream's data, or
// within the last block.
TEST_F(OutlookDamageTest, AFileCutShortSaysSo)
{
    const QByteArray item = LetterItem(CompressRTFForTest(LetterRtf()));
    ASSERT_GT(item.size(), 4 * 512);
    const QString whole = Write(QStringLiteral("whole.msg"), item);
    ASSERT_TRUE(OpenError(whole).isEmpty());
    const qsizetype dirAt = 512 + qsizetype(Le32At(item, 0x30)) * 512;
    const qsizetype fatAt = 512 + qsizetype(Le32At(item, 0x4C)) * 512;
    for (const qsizetype cut : {qsizetype(100), qsizetype(512), fatAt, fatAt + 200, dirAt, dirAt + 128,
                                item.size() / 2, item.size() - 512, item.size() - 1}) {
        SCOPED_TRACE(cut);
        const QString path = Write(QStringLiteral("cut-%1.msg").arg(cut), item.left(cut));
        EXPECT_EQ(OpenError(path), QStringLiteral("The file is cut short: ") + path);
        EXPECT_EQ(TOleDirectoryCheck::Diagnose(item.left(cut)), TOleDirectoryCheck::CutShort);
    }
    EXPECT_EQ(TOleDirectoryCheck::Diagnose(item), TOleDirectoryCheck::NoDamage);

    // A large item cut to a small part of it: its tables claim far more
    // blocks than are left.
    const QByteArray large = LetterItem(CompressRTFForTest(LetterRtf()), QString(), 30000);
    ASSERT_GT(large.size(), 400 * 1024);
    ASSERT_TRUE(OpenError(Write(QStringLiteral("large.msg"), large)).isEmpty());
    for (const qsizetype cut : {qsizetype(4096), qsizetype(32 * 1024), large.size() / 2}) {
        SCOPED_TRACE(cut);
        const QString path = Write(QStringLiteral("large-cut-%1.msg").arg(cut), large.left(cut));
        EXPECT_EQ(OpenError(path), QStringLiteral("The file is cut short: ") + path);
    }
}

// A damaged allocation table or directory under an intact header says which.
TEST_F(OutlookDamageTest, ADamagedTableOrDirectorySaysWhich)
{
    const QByteArray item = LetterItem(CompressRTFForTest(LetterRtf()));
    const qsizetype dirAt = 512 + qsizetype(Le32At(item, 0x30)) * 512;
    const qsizetype fatAt = 512 + qsizetype(Le32At(item, 0x4C)) * 512;
    struct Case
    {
        const char *Name;
        qsizetype At;
        QString Error;
    } cases[] = {
        {"table.msg", fatAt, QStringLiteral("The file's allocation table is damaged: ")},
        {"directory.msg", dirAt, QStringLiteral("The file's directory is damaged: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray damaged = item;
        damaged.replace(c.At, 512, QByteArray(512, '\xAB'));
        const QString path = Write(QString::fromLatin1(c.Name), damaged);
        EXPECT_EQ(OpenError(path), c.Error + path);
    }
}

// Damage of the allocation table and the directory of a whole file says
// what it is, and no more: a table that marks blocks past the file's end as
// table blocks (as some writers reserve them) is no damage, and the file
// opens as other readers open it.
TEST_F(OutlookDamageTest, EachDamageOfAWholeFileSaysWhatItIs)
{
    const QByteArray item = LetterItem(CompressRTFForTest(LetterRtf()));
    ASSERT_EQ(Le32At(item, 0x2C), 1u); // one table block
    const qsizetype fatAt = 512 + qsizetype(Le32At(item, 0x4C)) * 512;
    const quint32 dirStart = Le32At(item, 0x30);
    const quint32 blocks = quint32((item.size() - 512) / 512);
    ASSERT_LT(blocks, 128u);
    ASSERT_NE(Le32At(item, fatAt + 4 * qsizetype(dirStart)), 0xFFFFFFFEu); // a directory of several blocks
    auto withTable = [&](const std::function<void(QByteArray &)> &change) {
        QByteArray fat = item.mid(fatAt, 512);
        change(fat);
        QByteArray damaged = item;
        damaged.replace(fatAt, 512, fat);
        return damaged;
    };
    auto put = [](QByteArray &fat, quint32 entry, quint32 value) {
        for (int i = 0; i < 4; ++i)
            fat[4 * entry + i] = char((value >> (8 * i)) & 0xFF);
    };
    const QString table = QStringLiteral("The file's allocation table is damaged: ");
    const QString directory = QStringLiteral("The file's directory is damaged: ");
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        QString Error; // empty: it opens
    } cases[] = {
        {"zeroed table", withTable([](QByteArray &fat) { fat.fill('\0'); }), table},
        {"table that leads every block to itself",
         withTable([&](QByteArray &fat) {
             for (quint32 i = 0; i < 128; ++i)
                 put(fat, i, i);
         }),
         table},
        {"table of 0xFF bytes", withTable([](QByteArray &fat) { fat.fill('\xFF'); }), table},
        {"directory chain cut after its first block", withTable([&](QByteArray &fat) { put(fat, dirStart, 0xFFFFFFFE); }),
         directory},
        {"blocks past the end marked as table blocks",
         withTable([&](QByteArray &fat) {
             for (quint32 i = blocks; i < 128; ++i)
                 put(fat, i, 0xFFFFFFFD);
         }),
         QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Write(QString::fromLatin1(c.Name) + QStringLiteral(".msg"), c.Data);
        EXPECT_EQ(OpenError(path), c.Error.isEmpty() ? QString() : c.Error + path);
    }
    // A file of a few bytes that begin an item's signature is an item cut
    // short, not a message of no text.
    const QByteArray signature = QByteArray::fromHex("D0CF11E0A1B11AE1");
    for (int n = 1; n < 8; ++n) {
        SCOPED_TRACE(n);
        const QString path = Write(QStringLiteral("tiny-%1.msg").arg(n), signature.left(n));
        EXPECT_EQ(OpenError(path), QStringLiteral("The file is cut short: ") + path);
    }
}

// An empty file named as an item is no message: it says that it is empty.
TEST_F(OutlookDamageTest, AnEmptyItemSaysSo)
{
    const QString path = Write(QStringLiteral("empty.msg"), QByteArray());
    EXPECT_EQ(OpenError(path), QStringLiteral("The file is empty: ") + path);
}

// A compressed RTF body whose checksum is wrong: read when its data decodes
// cleanly; when it does not, the plain body stands in, and without one the
// body says that it could not be read.
TEST_F(OutlookDamageTest, AWrongRtfChecksum)
{
    const QByteArray good = CompressRTFForTest(LetterRtf());
    QByteArray wrongSum = good;
    wrongSum[12] = char(wrongSum[12] ^ 0x33);
    QByteArray damagedData = wrongSum;
    damagedData[damagedData.size() - 2] = char(damagedData[damagedData.size() - 2] ^ 0x01);
    const QString letter = QStringLiteral("Przesyłam harmonogram na przyszły tydzień");

    auto open = [&](const char *name, const QByteArray &rtf, const QString &plain) {
        return TFileMailMsgRequest::Create(Write(QString::fromLatin1(name), LetterItem(rtf, plain)), true)->OpenMessage();
    };
    const auto intact = open("sum.msg", wrongSum, QString());
    ASSERT_TRUE(intact);
    EXPECT_TRUE(ShownText(intact->Body(mbtHTML)).contains(letter)) << intact->Body(mbtHTML).toStdString();

    const auto withPlain = open("plain.msg", damagedData, QStringLiteral("The plain letter"));
    ASSERT_TRUE(withPlain);
    EXPECT_TRUE(withPlain->Body(mbtHTML).isEmpty());
    EXPECT_TRUE(withPlain->Body(mbtText).contains(QStringLiteral("The plain letter")));

    const auto alone = open("alone.msg", damagedData, QString());
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->Body(mbtText).contains(
        QStringLiteral("The body of this message could not be read: its compressed RTF data is damaged.")))
        << alone->Body(mbtText).toStdString();
    // The preview's Text page shows it.
    const TMailPreviewContent preview = ReadMailPreview(Dir.filePath(QStringLiteral("alone.msg")));
    EXPECT_TRUE(preview.Text.contains(QStringLiteral("could not be read"))) << preview.Text.toStdString();
}

// RTF as writers spell it, in an item and in a TNEF stream: the second byte
// of a double-byte character written as a plain letter, control words the
// HTML does not use.
TEST_F(OutlookDamageTest, RtfSpellingsInItemsAndTnef)
{
    const QByteArray japanese = "\\'93\\'fa\\'96\\{\\'8c\\'ea\\'82\\'cc\\'83e\\'83X\\'83g\\'95\\\\\\'8e\\'a6";
    const QByteArray hello = "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2";
    const QByteArray fonts = "\r\n{\\f5\\fswiss\\fcharset204 Calibri;}\r\n{\\f6\\fnil\\fcharset128 MS Gothic;}";
    const QByteArray paragraphs = EncapsulatedParagraph("{\\f6 " + japanese + "}")
                                  + EncapsulatedParagraph("{\\f5\\lang1049 " + hello + "}")
                                  + EncapsulatedParagraph("{\\b\\i\\ul Hello}");
    const QByteArray rtf = CompressRTFForTest(EncapsulatedHtml("p {margin:0}", paragraphs, fonts));
    auto item = OutlookItem(QStringLiteral("Spellings"), QStringLiteral("Anna Nowak"));
    item->Set(0x10090102, rtf);
    const QString msgPath = Write(QStringLiteral("spellings.msg"), MsgTest::Write(*item));
    const QString tnefPath = Write(QStringLiteral("winmail.dat"),
                                   TnefOf(QStringLiteral("Spellings"), QStringLiteral("Anna Nowak"), QString(), rtf, {}));
    for (const QString &path : {msgPath, tnefPath}) {
        SCOPED_TRACE(path.toStdString());
        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg);
        const QString shown = ShownText(msg->Body(mbtHTML));
        EXPECT_TRUE(shown.contains(QStringLiteral("日本語のテスト表示"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Привет"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Hello"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char('\\'))) << shown.toStdString();
    }
}
