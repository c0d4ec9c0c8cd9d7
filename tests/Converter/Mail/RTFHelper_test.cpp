#include "RTFHelper.h"
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char *kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Cyr;}"
    "{\\f2\\fnil\\fcharset238 CE;}{\\f3\\fnil\\fcharset162 TR;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;}";

QString Rtf(const char *body)
{
    return QString::fromLatin1(kHeader) + QString::fromLatin1(body) + QLatin1Char('}');
}

} // namespace

TEST(RtfReader, TextOfParagraphsCharsetsAndUnicode)
{
    struct Case { const char *Body; const char *Text; } cases[] = {
        {"\\pard Hello\\par World\\par", "Hello\r\nWorld"},
        {"caf\\'e9 \\f1\\'e0\\f2\\'e8", "caf\xC3\xA9 \xD0\xB0\xC4\x8D"},
        {"\\f3 K\\'fdz", "K\xC4\xB1z"}, // windows-1254, not ISO Latin-3
        {"\\uc1\\u8217?s \\u-3913?x", "\xE2\x80\x99s \xEF\x82\xB7x"},
        {"a\\tab b\\line c", "a\tb\r\nc"},
        {"{\\*\\unknowndest hidden}{\\info{\\title T}}shown", "shown"},
        {"x\\{y\\}\\\\z\\~w", "x{y}\\z\xC2\xA0w"},
        {"\\uc2\\u12354\\'82\\'a0after", "\xE3\x81\x82" "after"},
        // Characters outside the basic plane: two UTF-16 units, each with its
        // fallback; a half alone, a number no unit has, a fallback a brace ends.
        {"TAK \\uc1\\u-10179?\\u-8694?!", "TAK \xF0\x9F\x98\x8A!"},
        {"\\uc1\\u-10179 ?\\u-8694 ?", "\xF0\x9F\x98\x8A"},
        {"\\u-10179?x \\u-8694?y", "\xEF\xBF\xBDx \xEF\xBF\xBDy"},
        {"\\u70000?z \\u-40000?w", "\xEF\xBF\xBDz \xEF\xBF\xBDw"},
        {"{\\uc3\\u8364}kept", "\xE2\x82\xAC" "kept"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RTFToText(Rtf(c.Body)), QString::fromUtf8(c.Text)) << c.Body;
}

TEST(RtfReader, NotRtf)
{
    // Plain text still goes through the reader for text; it yields nothing.
    EXPECT_EQ(RTFToText(QStringLiteral("just text")), QString());
    EXPECT_EQ(RTFToText(QStringLiteral("ab")), QString());
    // For HTML, a control character in third place means "no RTF": unchanged.
    const QString binary = QStringLiteral("ab\x01zzzz");
    EXPECT_EQ(RTFToHTML(binary, QString()), binary);
    EXPECT_EQ(RTFToInlineHTML(QStringLiteral("<p>no rtf</p>")), QString());
}

TEST(RtfReader, HtmlKeepsRealLinksAndAddsAutomaticOnesOnlyWithoutThem)
{
    const QString withField = Rtf("{\\field{\\*\\fldinst HYPERLINK \"http://a.example/?x=1&y=2\"}{\\fldrslt site}} "
                                  "{www.b.example}");
    const QString html1 = RTFToHTML(withField, QString());
    EXPECT_TRUE(html1.contains(QLatin1String("<a href=\"http://a.example/?x=1&amp;y=2\">"))) << qPrintable(html1);
    EXPECT_FALSE(html1.contains(QLatin1String("http://www.b.example")));

    // An item is a run of one style; the whole run is the link.
    const QString bare = Rtf("{\\b www.b.example}{ plain }{\\i https://c.example/<x>}");
    const QString html2 = RTFToHTML(bare, QString());
    EXPECT_TRUE(html2.contains(QLatin1String("<a href=\"http://www.b.example\">"))) << qPrintable(html2);
    // The link text and target are escaped.
    EXPECT_TRUE(html2.contains(QLatin1String("<a href=\"https://c.example/&lt;x&gt;\">"))) << qPrintable(html2);
    EXPECT_FALSE(html2.contains(QLatin1String("<x>")));
    EXPECT_FALSE(html2.contains(QLatin1String("href=\"http://&nbsp;plain")));
}

TEST(RtfReader, StylesAsClassesOrInline)
{
    const QString rtf = Rtf("\\pard\\qc{\\b\\cf1 Bold red}\\par");
    const QString classes = RTFToHTML(rtf, QString());
    EXPECT_TRUE(classes.contains(QLatin1String("font-weight: bold"))) << qPrintable(classes);
    EXPECT_TRUE(classes.contains(QLatin1String("class=\"rvts"))) << qPrintable(classes);
    EXPECT_TRUE(classes.contains(QLatin1String("color: #ff0000")));

    const QString inlined = RTFToInlineHTML(rtf);
    EXPECT_TRUE(inlined.contains(QLatin1String("<p style=\"text-align: center\">"))) << qPrintable(inlined);
    EXPECT_TRUE(inlined.contains(QLatin1String("style=\"font-family: 'Arial'; font-size: 12pt; font-weight: bold; color: #ff0000\">Bold red")))
        << qPrintable(inlined);
    EXPECT_FALSE(inlined.contains(QLatin1String("<style")));
}

TEST(RtfReader, PicturesBecomeFilesUnderTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rtf = Rtf("a{\\pict\\pngblip\\picw10\\pich10\\picwgoal150\\pichgoal300 89504e47}b");
    const QString html = RTFToHTML(rtf, dir.path());
    const QString expected = dir.path() + QStringLiteral("/1.png");
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1\" width=\"10\" height=\"20\"").arg(expected))) << qPrintable(html);
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\x89PNG"));
    // A second export into the same folder does not overwrite the first picture.
    const QString again = RTFToHTML(rtf, dir.path());
    EXPECT_TRUE(again.contains(QLatin1String("/2.png"))) << qPrintable(again);
    // Without a folder no file is written and the picture is left out.
    EXPECT_FALSE(RTFToHTML(rtf, QString()).contains(QLatin1String("<img")));
}

// Pictures of megabytes (far past any read or write chunk) are written whole;
// a user's file and a name this run has written are passed over, and no
// temporary file stays beside them.
TEST(RtfReader, LargePicturesNeverTakeATakenName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QByteArray> pictures;
    QString body = QStringLiteral("a");
    for (quint32 seed : {7u, 8u}) {
        QByteArray data(3 * 1024 * 1024 / 2 + seed, Qt::Uninitialized);
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        data.replace(0, 4, "\x89PNG");
        pictures << data;
        body += QStringLiteral("{\\pict\\pngblip\\picw10\\pich10 ") + QString::fromLatin1(data.toHex()) + u'}';
    }
    body += u'b';
    const QString mine = dir.filePath(QStringLiteral("1.png"));
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the user's picture") > 0);
    }
    TOutputRun run;
    TOutputRun::Reserve(dir.filePath(QStringLiteral("2.png")));
    const QString html = RTFToHTML(Rtf(body.toLatin1().constData()), dir.path());
    for (int k = 0; k < 2; ++k) {
        const QString name = dir.filePath(QStringLiteral("%1.png").arg(k + 3));
        EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1\"").arg(name))) << k;
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == pictures[k]) << k;
    }
    QFile file(mine);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the user's picture"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("1.png"), QStringLiteral("3.png"), QStringLiteral("4.png")}));
}
