#include "outlook/RTFHelper.h"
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

// The font switches of RTF as Word and Outlook write them, read in the
// font's code page: groups restore the font before them, \plain gives the
// default font, and the font table may come in any form RTF allows.
TEST(RtfReader, FontSwitchesAndFontTablesInEveryForm)
{
    const QByteArray b = "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"; // "Привет" in windows-1251
    const QString ru = QStringLiteral("Привет"), latin = QStringLiteral("Ïðèâåò");
    const QByteArray cyrillic = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                                "{\\f4\\fswiss\\fcharset204 Calibri;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
                                "\\viewkind4\\uc1\\pard\\f0\\fs22 ";
    QByteArray manyFonts;
    for (int f = 10; f < 50; ++f)
        manyFonts += "{\\f" + QByteArray::number(f) + "\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}"
                     "Times New Roman;}\r\n";
    struct Case
    {
        QByteArray Rtf;
        QString Text;
    } cases[] = {
        {cyrillic + "{\\f4 " + b + "}" + b + "}", ru + latin},
        {cyrillic + "\\f4 " + b + "\\f0 " + b + "}", ru + latin},
        {cyrillic + "{\\f4\\fs28\\lang1049 " + b + "}}", ru},
        {cyrillic + "\\f4\\'cf\\'f0\\'e8\\f0\\'e2}", QStringLiteral("Приâ")},
        {cyrillic + "{\\f4 x\\plain " + b + "}}", QStringLiteral("x") + latin},
        {cyrillic + "{\\f4\\uc2 \\u1055\\'3f\\'3fx}}", QStringLiteral("Пx")},
        {"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl\\f0\\fswiss\\fcharset0 Arial;\\f4\\fswiss\\fcharset204 Calibri;}"
         "\\pard\\f0 {\\f4 " + b + "}}", ru},
        {"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f4\\fnil\\cpg1251 Calibri;}}"
         "\\pard\\f0 {\\f4 " + b + "}}", ru},
        {"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}\r\n" + manyFonts +
             "{\\f4\\fcharset204 Calibri;}}\\pard\\f0 {\\f4 " + b + "}}", ru},
        {"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f4\\fcharset1 Calibri;}}"
         "\\pard\\f0 {\\f4 " + b + "}{\\f0 " + b + "}}", ru + latin},
        {"{\\rtf1\\ansi\\ansicpg1252\\deff4{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f4\\fcharset204 Calibri;}}"
         "\\pard " + b + "}", ru},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RTFToText(QString::fromLatin1(c.Rtf)).toStdString(), c.Text.toStdString()) << c.Rtf.constData();
}

namespace {

// A page background as Word writes it: a shape whose fill is the colour
// (a COLORREF: 0x2E3D0B is red 0x0B, green 0x3D, blue 0x2E).
QByteArray BackgroundGroup(const QByteArray &fill, const QByteArray &more = {})
{
    return "{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0\\shpfhdr0\\shpbxmargin"
           "\\shpbxignore\\shpbymargin\\shpbyignore\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1025"
           "{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
           "{\\sp{\\sn fillColor}{\\sv " + fill + "}}" + more +
           "{\\sp{\\sn lineWidth}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn bWMode}{\\sv 9}}"
           "{\\sp{\\sn fBackground}{\\sv 1}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}}}}";
}

} // namespace

// The page's background colour becomes the body's; white text on it stays
// white, and nothing of the shape shows as text.
TEST(RtfReader, ThePageBackgroundIsTheBodys)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}}"
                            "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;}";
    const QByteArray text = "\\pard\\plain\\f0\\fs28\\cf2 Merry Christmas\\par}";
    const QByteArray dark = "<body style=\"background-color: #0b3d2e\">";
    struct Case
    {
        const char *Name;
        QByteArray Rtf;
        const char *Body;
    } cases[] = {
        {"filled", head + "\\viewkind1\\viewbksp1 " + BackgroundGroup("3030283", "{\\sp{\\sn fFilled}{\\sv 1}}") + text,
         dark},
        {"filled by default", head + BackgroundGroup("3030283") + text, dark},
        {"a picture fill keeps its colour",
         head + BackgroundGroup("3030283", "{\\sp{\\sn fillType}{\\sv 3}}{\\sp{\\sn fillBlip}{\\sv "
                                           "{\\pict\\pngblip\\picw1\\pich1 89504e47}}}") + text,
         dark},
        {"not filled", head + BackgroundGroup("3030283", "{\\sp{\\sn fFilled}{\\sv 0}}") + text, "<body>"},
        {"not shown", head + "\\viewbksp0 " + BackgroundGroup("3030283") + text, "<body>"},
        {"a scheme colour", head + BackgroundGroup("268435473") + text, "<body>"},
        {"none", head + text, "<body>"},
    };
    for (const Case &c : cases) {
        const QString rtf = QString::fromLatin1(c.Rtf);
        for (const QString &html : {RTFToInlineHTML(rtf), RTFToHTML(rtf, QString())}) {
            EXPECT_TRUE(html.contains(QLatin1String(c.Body))) << c.Name << "\n" << html.toStdString();
            EXPECT_EQ(html.count(QLatin1String("<body")), 1) << c.Name;
            for (const char *never : {"fillColor", "3030283", "shapeType", "<img"})
                EXPECT_FALSE(html.contains(QLatin1String(never))) << c.Name << " " << never;
        }
        const QString inlined = RTFToInlineHTML(rtf);
        EXPECT_TRUE(inlined.contains(QLatin1String("color: #ffffff\">Merry&nbsp;Christmas")) ||
                    inlined.contains(QLatin1String("color: #ffffff\">Merry Christmas")))
            << c.Name << "\n" << inlined.toStdString();
        EXPECT_EQ(RTFToText(rtf), QStringLiteral("Merry Christmas")) << c.Name;
    }
}
