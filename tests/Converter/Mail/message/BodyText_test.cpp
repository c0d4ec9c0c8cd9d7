#include "message/BodyTextFixtures.h"

#include "message/FileMailMsg.h"
#include "model/MailBodyText.h"
#include "rows/MailListRow.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The text of an HTML body as a reader sees it: tags left out, character
// references read.
QString ShownText(const QString &html)
{
    QString text = html;
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    static const QRegularExpression refs(QStringLiteral("&#(\\d+);"));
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
    return out.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Where the fuzz targets keep their seeds, by the kind of file.
QString SeedFolder(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".msg")))
        return QStringLiteral("MsgReader");
    if (fileName.endsWith(QLatin1String(".dat")))
        return QStringLiteral("tnef");
    return QStringLiteral("mime_message");
}

} // namespace

// What the preview's body views and the list's row get of each file: no
// crash on a charset whose decoder errs after its whole input, text that
// names no charset in its language's code page, emoji of RTF bodies as
// characters, style sheets as written.
TEST(BodyText, ViewsAndListRowOfEveryFile)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With TARROWIND_WRITE_SEEDS naming the fuzz folder (tests/fuzz), the
    // files also become seeds of the fuzz targets of their readers.
    const QString seeds = qEnvironmentVariable("TARROWIND_WRITE_SEEDS");
    for (const BodyTextFixtures::TCase &c : BodyTextFixtures::Cases()) {
        SCOPED_TRACE(c.FileName.toStdString());
        const QString path = WriteTestFile(dir.path() + u'/' + c.FileName, c.Data);
        ASSERT_FALSE(path.isEmpty());
        if (!seeds.isEmpty()) {
            WriteTestFile(seeds + u'/' + SeedFolder(c.FileName) + u'/' + c.FileName, c.Data);
            if (c.FileName.endsWith(QLatin1String(".eml")))
                WriteTestFile(seeds + QStringLiteral("/mail_list_head/") + c.FileName, c.Data);
        }

        const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(msg);
        const QString html = msg->Body(mbtHTML);
        EXPECT_EQ(html.isEmpty(), c.HtmlShows.isEmpty());
        const QString shown = ShownText(html);
        for (const QString &piece : c.HtmlShows)
            EXPECT_TRUE(shown.contains(piece)) << piece.toStdString() << "\n" << shown.toStdString();
        for (const QString &piece : c.HtmlKeeps)
            EXPECT_TRUE(html.contains(piece)) << piece.toStdString() << "\n" << html.toStdString();
        for (const QString &piece : c.HtmlNever)
            EXPECT_FALSE(html.contains(piece)) << piece.toStdString() << "\n" << html.toStdString();
        // What the Text tab shows: a message without a text body shows its page's text.
        const QString text = MailBodyText(*msg);
        for (const QString &piece : c.TextShows.isEmpty() ? c.HtmlShows : QStringList{c.TextShows})
            EXPECT_TRUE(text.contains(piece)) << piece.toStdString() << "\n" << text.toStdString();

        // The list's row of the file.
        TMailListRow row;
        ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
        EXPECT_EQ(row.Subject, c.Subject);
        if (!c.From.isEmpty()) {
            EXPECT_EQ(row.Sender, c.From);
        }
    }
}
