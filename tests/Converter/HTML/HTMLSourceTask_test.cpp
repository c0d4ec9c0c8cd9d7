/*
 * Checks which file TCustomHTMLTask::Convert hands to rendering: the source itself, the target of
 * a .url shortcut, a downloaded page, a UTF-8 rewrite, or what an extension class made.
 * TRecordTask takes the place of a renderer and keeps the name and contents it was given. After
 * Convert, the tests read those, the log lines, and how the task resolves references against the
 * page it last opened. One task serves a whole test, so loops that expect a skip look at a File
 * that is empty beforehand.
 */
#include "HTMLSourceTask.h"
#include "HTMProp.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Records what it was given to render, and the text of that file.
class TRecordTask : public TCustomHTMLTask
{
public:
    using TCustomHTMLTask::TCustomHTMLTask;
    QString File;
    QByteArray Text;

protected:
    TConvertResult InternalConvert(const QString &FileName, const QString &) override
    {
        File = FileName;
        // Read here and not in the test, because a temporary copy is already removed when Convert
        // returns.
        Text = ReadTestFile(FileName);
        return crOK;
    }
};

// Writes its output in both cases, so with Ok false the task must go by the returned value and not
// by whether the file exists.
class TPageExtension : public THTMLExtension
{
public:
    TPageExtension(TCustomHTMLTask &Task, bool Ok) : THTMLExtension(Task), FOk(Ok) {}
    bool ToHTML(const QString &Src, const QString &Dest) override
    {
        WriteTestFile(Dest, "<p>" + ReadTestFile(Src) + "</p>");
        return FOk;
    }

private:
    bool FOk;
};

class HTMLSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lines are kept as level number, bare file name and message; debug lines are dropped, so
        // an empty log means no complaint.
        props.OnLog = [this](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
            if (info != liDebug)
                log << QStringLiteral("%1|%2|%3").arg(int(info)).arg(QFileInfo(file).fileName(), msg);
        };
    }
    QString Write(const QString &Name, const QByteArray &Bytes) { return WriteTestFile(dir.path() + u'/' + Name, Bytes); }
    QTemporaryDir dir;
    THTMLConvertProperties props;
    TRecordTask task{&props};
    QStringList log;
};

} // namespace

TEST_F(HTMLSource, ShortcutWithoutAddressIsSkippedWithAWarning)
{
    // No URL key, a URL key in another section, and an empty value are treated alike. The .URL
    // ending shows that case does not matter.
    for (const QByteArray &text : {QByteArray("[InternetShortcut]\r\nIconIndex=0\r\n"),
                                   QByteArray("[Other]\r\nURL=http://127.0.0.1/\r\n"), QByteArray("[InternetShortcut]\r\nURL=\r\n")}) {
        log.clear();
        const QString src = Write(QStringLiteral("link.URL"), text);
        EXPECT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), crSkip);
        EXPECT_EQ(log, QStringList{QStringLiteral("3|link.URL|Cannot find URL")});
        EXPECT_TRUE(task.File.isEmpty());
    }
}

TEST_F(HTMLSource, ShortcutNamesWebPagesOrFilesInsideItsOwnFolderOnly)
{
    const QString secret = Write(QStringLiteral("secret.html"), "<p>secret</p>");
    const QString page = Write(QStringLiteral("links/page.html"), "<p>page</p>");
    const QString deep = Write(QStringLiteral("links/sub/deep.html"), "<p>deep</p>");
    // The link lies inside links but leads out of it, so the folder check must follow links and
    // not just compare names.
    QFile::link(secret, dir.path() + QStringLiteral("/links/escape.html"));
    const struct
    {
        QByteArray Url;
        QString Rendered; // empty: refused
    } cases[] = {
        {"page.html", page},
        {"sub\\deep.html", deep},
        {QUrl::fromLocalFile(page).toEncoded(), page},
        {page.toUtf8(), page},
        {secret.toUtf8(), {}},
        {QUrl::fromLocalFile(secret).toEncoded(), {}},
        {"../secret.html", {}},
        {"sub/../../secret.html", {}},
        {"escape.html", {}},
        {"/etc/hostname", {}},
        {"missing.html", {}},
        {"sub", {}},
        {"ftp://127.0.0.1/page.html", {}},
        {"javascript:alert(1)", {}},
    };
    for (const auto &c : cases) {
        log.clear();
        task.File.clear();
        const QString src = Write(QStringLiteral("links/s.url"), "[InternetShortcut]\r\nURL=" + c.Url + "\r\n");
        const TConvertResult result = task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr);
        if (c.Rendered.isEmpty()) {
            EXPECT_EQ(result, crSkip) << c.Url.toStdString();
            EXPECT_TRUE(task.File.isEmpty()) << c.Url.toStdString();
            ASSERT_EQ(log.size(), 1) << c.Url.toStdString();
            EXPECT_TRUE(log.first().startsWith(QStringLiteral("3|s.url|The shortcut names"))) << log.first().toStdString();
        } else {
            EXPECT_EQ(result, crOK) << c.Url.toStdString();
            EXPECT_EQ(task.File, c.Rendered) << c.Url.toStdString();
            EXPECT_TRUE(log.isEmpty()) << log.join(u',').toStdString();
        }
    }
}

TEST_F(HTMLSource, ShortcutToAWebPageIsDownloadedAndResolvesAgainstItsAddress)
{
    TTestServer server([](const QByteArray &) {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\nConnection: close\r\n\r\n<p>web</p>\n");
    });
    const QString src = Write(QStringLiteral("site.url"), "[InternetShortcut]\nURL=" + server.Url("/docs/sub/page.html").toUtf8() + "\n");
    ASSERT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), crOK);
    EXPECT_EQ(task.Text, QByteArray("<p>web</p>\n"));
    EXPECT_NE(task.File, src);
    // The root carries no port, while the resolved addresses below equal the server's own with its
    // port, so ResolveURL works from the page address and not from this root.
    EXPECT_EQ(task.URLRoot(), QStringLiteral("http://127.0.0.1"));
    // Relative references resolve against the page's full address.
    EXPECT_EQ(task.ResolveURL(QStringLiteral("pic.png"), false), server.Url("/docs/sub/pic.png"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("../up.css"), false), server.Url("/docs/up.css"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("/root.png"), false), server.Url("/root.png"));
    // A downloaded page pulls in no local file at all.
    EXPECT_FALSE(task.IsInsideSourceFolder(src));
}

TEST_F(HTMLSource, LocalSourceResolvesInsideItsFolderOnly)
{
    const QString src = Write(QStringLiteral("pages/a.html"), "<p>a</p>");
    // The space in the name tests decoding: b%20c.png must find it, and a file address with a
    // plain space must too.
    const QString pic = Write(QStringLiteral("pages/img/b c.png"), "png");
    const QString outside = Write(QStringLiteral("secret.txt"), "secret");
    QFile::link(outside, dir.path() + QStringLiteral("/pages/link.txt"));
    ASSERT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), crOK);
    EXPECT_EQ(task.File, src);
    EXPECT_EQ(task.URLRoot(), dir.path() + QStringLiteral("/pages"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("img/b%20c.png"), false), pic);
    EXPECT_EQ(task.ResolveURL(QStringLiteral("file://") + pic, false), pic);
    EXPECT_TRUE(task.IsInsideSourceFolder(pic));
    EXPECT_FALSE(task.IsInsideSourceFolder(task.ResolveURL(QStringLiteral("../secret.txt"), false)));
    EXPECT_FALSE(task.IsInsideSourceFolder(dir.path() + QStringLiteral("/pages/link.txt")));
    // A file that does not exist counts as outside, even under a name in the folder.
    EXPECT_FALSE(task.IsInsideSourceFolder(dir.path() + QStringLiteral("/pages/missing.png")));
}

TEST_F(HTMLSource, UTF16SourcesOfEitherOrderBecomeUTF8)
{
    const QString text = QStringLiteral("<p>\u0416 \u4E2D \U0001F600</p>");
    QByteArray le(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray be = le;
    // Swapping each pair of bytes turns the little-endian text into big-endian. The emoji is a
    // surrogate pair, four bytes, and survives only if both halves are read in order.
    for (qsizetype i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    // The third form has no mark, so its byte order must be found from the bytes. The rewritten
    // text starts with a UTF-8 mark in all three.
    for (const QByteArray &bytes : {QByteArray("\xFF\xFE") + le, QByteArray("\xFE\xFF") + be, le}) {
        const QString src = Write(QStringLiteral("u.html"), bytes);
        ASSERT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), crOK);
        EXPECT_EQ(task.Text, "\xEF\xBB\xBF" + text.toUtf8());
        EXPECT_FALSE(QFile::exists(task.File)); // the rewritten copy is gone
    }
    // UTF-8 stays as it is.
    const QString src = Write(QStringLiteral("u8.html"), text.toUtf8());
    ASSERT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), crOK);
    EXPECT_EQ(task.File, src);
}

TEST_F(HTMLSource, ExtensionClassesTurnOtherFormatsIntoHTML)
{
    const QString src = Write(QStringLiteral("n.note"), "note");
    for (bool ok : {true, false}) {
        // Registered as NOTE, used for n.note and removed as note: case does not count. The
        // registry is shared beyond this fixture, so each round removes its entry before the next
        // one and before other tests run.
        THTMLExtension::RegisterExtension({QStringLiteral("NOTE")}, [ok](TCustomHTMLTask &Task) {
            return std::unique_ptr<THTMLExtension>(std::make_unique<TPageExtension>(Task, ok));
        });
        task.File.clear();
        EXPECT_EQ(task.Convert(src, dir.path() + QStringLiteral("/o.pdf"), nullptr), ok ? crOK : crSkip);
        if (ok) {
            EXPECT_EQ(task.Text, QByteArray("<p>note</p>"));
            EXPECT_FALSE(QFile::exists(task.File));
        } else {
            EXPECT_TRUE(task.File.isEmpty());
        }
        THTMLExtension::UnregisterExtension({QStringLiteral("note")});
    }
    EXPECT_FALSE(THTMLExtension::Get(QStringLiteral("note")));
}
