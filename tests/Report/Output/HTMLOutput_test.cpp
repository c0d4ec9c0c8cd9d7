#include "HTMLOutput.h"
#include "ReportTestTable.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList ColumnsHTMLOutput{QStringLiteral("FileIcon"), QStringLiteral("FileName"), QStringLiteral("Subject"),
                          QStringLiteral("Date"),     QStringLiteral("Size"),     QStringLiteral("HasAttach")};

// Writes the report into a file as the report task does: through a file
// that replaces the destination only when it is complete.
QString WriteHTMLOutput(TWriterFixture &Fixture, const QString &FileName)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    THTMLOutput().Process(file, *Fixture.Report, Fixture.Table.Data, nullptr);
    return file.commit() ? FileName : QString();
}

} // namespace

TEST(HTMLOutputTest, WritesOneTableAndItsPictures)
{
    TWriterFixture fixture(ColumnsHTMLOutput);
    QTemporaryDir dir;
    const QString file = WriteHTMLOutput(fixture, dir.filePath(QStringLiteral("Mail report.v2.html")));
    ASSERT_FALSE(file.isEmpty());
    const QByteArray html = ReadTestFile(file);
    EXPECT_EQ(html, ReadTestFile(FixturePath(QStringLiteral("report/mail.html"))));

    // Hostile names and subjects come out as text.
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;.eml"));
    EXPECT_FALSE(html.contains("\x1b"));

    const QString images = dir.filePath(QStringLiteral("Mail report.v2_Images"));
    EXPECT_EQ(HTMLImagesFolder(file), images);
    const QStringList pictures = QDir(images).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(pictures, (QStringList{QStringLiteral("FileIcon_3.png"), QStringLiteral("FileIcon_4.png"),
                                     QStringLiteral("FileIcon_5.png")}));
    const QImage icon(images + QStringLiteral("/FileIcon_5.png"));
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(Qt::red));

    // Written again: the pictures are replaced, other files stay, nothing
    // is left beside the folder.
    WriteTestFile(images + QStringLiteral("/FileIcon_3.png"), "old");
    WriteTestFile(images + QStringLiteral("/notes.txt"), "mine");
    ASSERT_FALSE(WriteHTMLOutput(fixture, file).isEmpty());
    EXPECT_EQ(QDir(images).entryList(QDir::Files, QDir::Name), pictures + QStringList{QStringLiteral("notes.txt")});
    EXPECT_FALSE(QImage(images + QStringLiteral("/FileIcon_3.png")).isNull());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

// Cells are looked at eight code units at a time: markup and control
// characters are escaped wherever they fall in a long text (every gap
// between two of them up to more than a block, two side by side), and
// every other character, those beside the control ranges too, stays.
TEST(HTMLOutputTest, EveryCharacterEscapedWhereverItFalls)
{
    const QList<char16_t> special = {u'<', u'>', u'&', u'"', 0x01, 0x1B, 0x1F, 0x7F, 0x85, 0x9F};
    const QList<char16_t> plain = {u'\t', u'\n', u'\r', u' ', u'\'', 0x7E, 0xA0, 0x2028, 0xFFFD, 0x3C3C};
    QString text, expected;
    const auto add = [&](char16_t u) {
        text += QChar(u);
        if (u == u'<')
            expected += QStringLiteral("&lt;");
        else if (u == u'>')
            expected += QStringLiteral("&gt;");
        else if (u == u'&')
            expected += QStringLiteral("&amp;");
        else if (u == u'"')
            expected += QStringLiteral("&quot;");
        else if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F))
            expected += QChar(0xFFFD);
        else
            expected += QChar(u);
    };
    text = expected = QStringLiteral("Start");
    for (qsizetype k = 0; k < special.size() * 20; ++k) {
        add(special[k % special.size()]);
        for (qsizetype gap = 0; gap < k % 19; ++gap)
            add(plain[(k + gap) % plain.size()]);
    }
    TWriterFixture fixture({QStringLiteral("Subject")});    fixture.SetCell(2, QStringLiteral("Subject"), text);
    QTemporaryDir dir;
    const QString file = WriteHTMLOutput(fixture, dir.filePath(QStringLiteral("escaped.html")));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(ReadTestFile(file)).contains(expected));
}

TEST(HTMLOutputTest, WithoutPicturesNoFolder)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    QTemporaryDir dir;
    const QString file = WriteHTMLOutput(fixture, dir.filePath(QStringLiteral("plain.html")));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("plain_Images"))));
    EXPECT_TRUE(ReadTestFile(file).contains("<td class=\"f5\">=cmd|' /C calc'!A0</td>"));
}

TEST(HTMLOutputTest, FailuresAreReported)
{
    TWriterFixture fixture(ColumnsHTMLOutput);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        THTMLOutput().Process(buffer, *fixture.Report, fixture.Table.Data, nullptr);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Only file stream supported"));
    }

    // The pictures' folder cannot be made: a file has its name.
    QTemporaryDir dir;
    WriteTestFile(dir.filePath(QStringLiteral("r_Images")), "in the way");
    QSaveFile file(dir.filePath(QStringLiteral("r.html")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_THROW(THTMLOutput().Process(file, *fixture.Report, fixture.Table.Data, nullptr), Exception);
    file.cancelWriting();
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("r.html"))));
}
