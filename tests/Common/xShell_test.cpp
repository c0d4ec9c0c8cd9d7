#include "xShell.h"
#include "xFileUtil.h"
#include "TestSupport.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

// ---------------------------------------------------------------------------
// Shell links, made by the test support's link writer.

TEST(ShellLinks, TargetsOfLocalNetworkAndRelativeLinks)
{
    TLinkFields local;
    local.LocalBase = "C:\\Users\\Me\\";
    local.Suffix = "Caf\xE9.doc";
    EXPECT_EQ(ReadShellLinkPaths(MakeShellLink(local)).Local, QStringLiteral(u"C:\\Users\\Me\\Caf\u00E9.doc"));

    TLinkFields wide;
    wide.UnicodeLocalBase = QStringLiteral(u"D:\\\u65E5\u672C\\x.txt");
    wide.WithIdList = false;
    EXPECT_EQ(ReadShellLinkPaths(MakeShellLink(wide)).Local, wide.UnicodeLocalBase);

    TLinkFields both = local;
    both.NetName = "\\\\server\\share";
    both.Suffix = "dir\\f.txt";
    const TShellLinkPaths paths = ReadShellLinkPaths(MakeShellLink(both));
    EXPECT_EQ(paths.Network, QStringLiteral("\\\\server\\share\\dir\\f.txt"));

    QTemporaryDir dir;
    // The network path wins, as with the shell's UNC-priority query.
    EXPECT_EQ(GetShellLinkTarget(WriteTestFile(dir.path() + QStringLiteral("/both.lnk"), MakeShellLink(both))),
              paths.Network);
    EXPECT_EQ(GetShellLinkTarget(WriteTestFile(dir.path() + QStringLiteral("/local.lnk"), MakeShellLink(local))),
              QStringLiteral(u"C:\\Users\\Me\\Caf\u00E9.doc"));

    // Only a relative path: resolved against the link's folder, which is the
    // one form that leads to a file on Linux.
    TLinkFields relative;
    relative.RelativePath = QStringLiteral(u"..\\docs\\r\u00E9sum\u00E9.txt");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/links")));
    EXPECT_EQ(GetShellLinkTarget(WriteTestFile(dir.path() + QStringLiteral("/links/rel.lnk"), MakeShellLink(relative))),
              dir.path() + QStringLiteral(u"/docs/r\u00E9sum\u00E9.txt"));
}

TEST(ShellLinks, DamagedOrForeignFilesGiveNothing)
{
    TLinkFields local;
    local.LocalBase = "C:\\a.txt";
    const QByteArray good = MakeShellLink(local);
    QTemporaryDir dir;
    EXPECT_TRUE(GetShellLinkTarget(dir.path() + QStringLiteral("/missing.lnk")).isEmpty());
    EXPECT_TRUE(GetShellLinkTarget(WriteTestFile(dir.path() + QStringLiteral("/text.lnk"), "not a link")).isEmpty());
    // Every cut of a good link is read without running past its end.
    for (qsizetype n = 0; n < good.size(); ++n) {
        const TShellLinkPaths p = ReadShellLinkPaths(good.left(n));
        EXPECT_TRUE(p.Local.isEmpty()) << n;
    }
    // Offsets that point outside the block.
    QByteArray bad = good;
    PutLinkU32(bad, 76 + 6 + 16, 0x7FFFFFF0); // local base path offset
    EXPECT_TRUE(ReadShellLinkPaths(bad).Local.isEmpty());
    QByteArray wrongClass = good;
    wrongClass[5] = 0x15;
    EXPECT_TRUE(ReadShellLinkPaths(wrongClass).Local.isEmpty());
    // A target longer than 1024 characters is cut.
    TLinkFields longOne;
    longOne.LocalBase = "C:\\" + QByteArray(2000, 'x');
    EXPECT_EQ(GetShellLinkTarget(WriteTestFile(dir.path() + QStringLiteral("/long.lnk"), MakeShellLink(longOne))).size(), 1024);
}

// ---------------------------------------------------------------------------
// Opening documents and links: fake "xdg-open" and "dbus-send" on PATH
// record their arguments, one per line.

namespace {

class FakeDesktop
{
public:
    explicit FakeDesktop(int dbusExit)
    {
        const QString bin = FDir.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        Script(bin + QStringLiteral("/xdg-open"), FDir.path() + QStringLiteral("/xdg-open.log"), 0);
        Script(bin + QStringLiteral("/dbus-send"), FDir.path() + QStringLiteral("/dbus-send.log"), dbusExit);
        FOldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + FOldPath);
    }
    ~FakeDesktop() { qputenv("PATH", FOldPath); }

    // The arguments a tool got, waiting a little for a detached one.
    QStringList Args(const char *tool, int waitMs = 5000) const
    {
        const QString log = FDir.path() + QLatin1Char('/') + QLatin1String(tool) + QStringLiteral(".log");
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(log + QStringLiteral(".done")) && t.elapsed() < waitMs)
            QThread::msleep(20);
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

private:
    static void Script(const QString &path, const QString &log, int exitCode)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + QFile::encodeName(log)
                + "'; done\ntouch '" + QFile::encodeName(log) + ".done'\nexit " + QByteArray::number(exitCode)
                + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir FDir;
    QByteArray FOldPath;
};

QStringList Messages;
void RecordMessage(const QString &text)
{
    Messages << text;
}

} // namespace

TEST(ShellOpen, LinksGoToTheOpenerAsOneArgument)
{
    FakeDesktop desktop(0);
    const QString link = QStringLiteral("https://example.org/a b?q=1;rm -rf ~&x=\"y\"");
    EXPECT_TRUE(OpenURL(link));
    const QStringList args = desktop.Args("xdg-open");
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(QUrl(args[0]), QUrl(link));
}

TEST(ShellOpen, OtherSchemesAreRefusedWithTheMessage)
{
    FakeDesktop desktop(0);
    SetMessageHook(RecordMessage);
    Messages.clear();
    for (const char *link : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "-h", "http://"}) {
        EXPECT_FALSE(OpenURL(QString::fromLatin1(link))) << link;
    }
    ASSERT_EQ(Messages.size(), 5);
    EXPECT_EQ(Messages[0], QStringLiteral("Please, open link \rfile:///etc/passwd\rfor more details"));
    EXPECT_FALSE(OpenURL(QStringLiteral("ftp://x"), QStringLiteral("Own message")));
    EXPECT_EQ(Messages.back(), QStringLiteral("Own message"));
    EXPECT_TRUE(desktop.Args("xdg-open", 300).isEmpty());
    SetMessageHook(nullptr);
}

namespace {
QStringList FailedLinks;
void RecordFailedLink(const QString &link)
{
    FailedLinks << link;
}
} // namespace

// No program to open links (no opener on the path): the user is told so in
// plain words, or the installed hook offers the link to copy.
TEST(ShellOpen, ALinkNoProgramOpensSaysSo)
{
    QTemporaryDir empty;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    SetMessageHook(RecordMessage);
    Messages.clear();
    EXPECT_FALSE(OpenURL(QStringLiteral("https://example.org/a")));
    EXPECT_FALSE(OpenURL(QStringLiteral(" mailto:someone@example.org")));
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_EQ(Messages[0], QStringLiteral("No program is set to open web links.\rhttps://example.org/a"));
    EXPECT_EQ(Messages[1], QStringLiteral("No program is set to open e-mail links.\rmailto:someone@example.org"));
    SetLinkFailedHook(RecordFailedLink);
    FailedLinks.clear();
    EXPECT_FALSE(OpenURL(QStringLiteral("http://example.org/b")));
    EXPECT_EQ(FailedLinks, QStringList{QStringLiteral("http://example.org/b")});
    EXPECT_EQ(Messages.size(), 2);
    // A refused link is no missing program.
    EXPECT_FALSE(OpenURL(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(FailedLinks.size(), 1);
    SetLinkFailedHook(nullptr);
    SetMessageHook(nullptr);
    qputenv("PATH", oldPath);
}

namespace {
QStringList FailedPaths;
void RecordFailedPath(const QString &path)
{
    FailedPaths << path;
}
} // namespace

// No program to open files or folders (no opener, no file manager): Open
// and Show in Folder say so instead of doing nothing, through the hook
// that offers the path to copy, or as a message without it.
TEST(ShellOpen, AFileOrFolderNothingOpensSaysSo)
{
    QTemporaryDir empty, dir;
    const QString doc = WriteTestFile(dir.path() + QStringLiteral("/report.pdf"), "x");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    SetMessageHook(RecordMessage);
    Messages.clear();
    EXPECT_EQ(ShellExecuteFile(doc), seNoAssociation);
    EXPECT_EQ(ShellExecuteFile(dir.path()), seNoAssociation);
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_EQ(Messages[0], QStringLiteral("No program is set to open this file.\r") + doc);
    EXPECT_EQ(Messages[1], QStringLiteral("No program is set to open folders.\r") + dir.path());
    SetOpenFailedHook(RecordFailedPath);
    FailedPaths.clear();
    EXPECT_FALSE(ShowFileInFolder(doc));
    EXPECT_EQ(ShellExecuteFile(QStringLiteral("report.pdf"), QString(), dir.path()), seNoAssociation);
    EXPECT_EQ(FailedPaths, (QStringList{dir.path(), doc}));
    // A missing file is no missing program.
    EXPECT_EQ(ShellExecuteFile(dir.path() + QStringLiteral("/gone.pdf")), seFileNotFound);
    EXPECT_EQ(FailedPaths.size(), 2);
    EXPECT_EQ(Messages.size(), 2);
    SetOpenFailedHook(nullptr);
    SetMessageHook(nullptr);
    qputenv("PATH", oldPath);
}

namespace {
QList<QUrl> HookedUrls;
bool HookAccepts(const QUrl &url)
{
    HookedUrls << url;
    return true;
}
} // namespace

TEST(ShellOpen, TheInstalledHookComesFirst)
{
    FakeDesktop desktop(0);
    SetOpenUrlHook(HookAccepts);
    HookedUrls.clear();
    EXPECT_TRUE(OpenURL(QStringLiteral("mailto:someone@example.org")));
    QTemporaryDir dir;
    const QString doc = WriteTestFile(dir.path() + QStringLiteral("/doc.txt"), "x");
    EXPECT_EQ(ShellExecuteFile(doc), seOK);
    SetOpenUrlHook(nullptr);
    ASSERT_EQ(HookedUrls.size(), 2);
    EXPECT_EQ(HookedUrls[0], QUrl(QStringLiteral("mailto:someone@example.org")));
    EXPECT_EQ(HookedUrls[1], QUrl::fromLocalFile(doc));
    EXPECT_TRUE(desktop.Args("xdg-open", 300).isEmpty());
}

TEST(ShellOpen, ShellExecuteFileOpensDocumentsByAbsolutePath)
{
    FakeDesktop desktop(0);
    QTemporaryDir dir;
    WriteTestFile(dir.path() + QStringLiteral("/-h"), "x");
    EXPECT_EQ(ShellExecuteFile(QStringLiteral("missing.doc"), QString(), dir.path()), seFileNotFound);
    EXPECT_EQ(ShellExecuteFile(QStringLiteral("-h"), QStringLiteral("--evil"), dir.path()), seOK);
    // A name that looks like an option arrives as a path, and the parameters
    // are not passed on.
    EXPECT_EQ(desktop.Args("xdg-open"), QStringList{dir.path() + QStringLiteral("/-h")});
}

TEST(ShellOpen, ShowFileInFolderAsksTheFileManager)
{
    FakeDesktop desktop(0);
    QTemporaryDir dir;
    const QString file = WriteTestFile(dir.path() + QStringLiteral("/a,b c.txt"), "x");
    EXPECT_FALSE(ShowFileInFolder(dir.path() + QStringLiteral("/missing")));
    EXPECT_TRUE(ShowFileInFolder(file));
    const QStringList args = desktop.Args("dbus-send");
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[5], QStringLiteral("org.freedesktop.FileManager1.ShowItems"));
    // The comma is escaped: dbus-send would split the array at it.
    EXPECT_EQ(args[6], QStringLiteral("array:string:") + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).replace(
                                                            QLatin1Char(','), QStringLiteral("%2C")));
    EXPECT_FALSE(args[6].mid(13).contains(QLatin1Char(',')));
    EXPECT_TRUE(desktop.Args("xdg-open", 300).isEmpty());
}

TEST(ShellOpen, ShowFileInFolderFallsBackToTheFolder)
{
    FakeDesktop desktop(1); // no file manager answers
    QTemporaryDir dir;
    const QString file = WriteTestFile(dir.path() + QStringLiteral("/f.txt"), "x");
    EXPECT_TRUE(ShowFileInFolder(file));
    EXPECT_EQ(desktop.Args("xdg-open"), QStringList{dir.path()});
}

// A document whose name is no UTF-8 goes to the opener by its bytes (as its
// URL), never as the path of its U+FFFD look-alike.
TEST(ShellOpen, ANameThatIsNoUtf8OpensItself)
{
    FakeDesktop desktop(0);
    QTemporaryDir dir;
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xe9.txt"), "x"));
    const QString file = dir.path() + u'/' + DecodeFileName("caf\xe9.txt");
    EXPECT_EQ(ShellExecuteFile(file), seOK);
    const QString folder = QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/"));
    EXPECT_EQ(desktop.Args("xdg-open"), QStringList{QStringLiteral("file://") + folder + QStringLiteral("/caf%E9.txt")});
}

// Show in Folder of a file whose name is no UTF-8, in a folder whose name
// is none either: the file manager is asked for the file by its bytes, and
// without a file manager the folder opens by its bytes; nothing names a
// U+FFFD look-alike.
TEST(ShellOpen, ShowInFolderOfANameThatIsNoUtf8NamesItsBytes)
{
    QTemporaryDir dir;
    ASSERT_EQ(::mkdir(RawPath(dir.path(), "d\xfcr").constData(), 0700), 0);
    const QString folder = dir.path() + u'/' + DecodeFileName("d\xfcr");
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "d\xfcr/caf\xe9.txt"), "x"));
    const QString file = folder + QStringLiteral("/") + DecodeFileName("caf\xe9.txt");
    const QString encoded = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/"))
                            + QStringLiteral("/d%FCr");
    {
        FakeDesktop desktop(0);
        EXPECT_TRUE(ShowFileInFolder(file));
        const QStringList args = desktop.Args("dbus-send");
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[6], QStringLiteral("array:string:") + encoded + QStringLiteral("/caf%E9.txt"));
    }
    {
        FakeDesktop desktop(1);
        EXPECT_TRUE(ShowFileInFolder(file));
        EXPECT_EQ(desktop.Args("xdg-open"), QStringList{encoded});
    }
    RemoveRawTree(QFile::encodeName(dir.path()));
}
