#include "xShell.h"
#include "xFileUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// A shell link made byte by byte after the published format.

void Put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray U32(quint32 v)
{
    QByteArray b(4, 0);
    Put32(b, 0, v);
    return b;
}

QByteArray Utf16Z(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    return b + QByteArray(2, 0);
}

struct LinkSpec
{
    QByteArray LocalBase;       // ANSI
    QByteArray Suffix;          // ANSI
    QByteArray NetName;         // ANSI
    QString UnicodeLocalBase;   // when set, the header carries Unicode offsets
    QString RelativePath;       // Unicode string data
    bool WithIdList = true;
};

QByteArray MakeLink(const LinkSpec &spec)
{
    enum { HasIdList = 1, HasLinkInfo = 2, HasRelative = 8, IsUnicode = 0x80 };
    quint32 flags = IsUnicode;
    if (spec.WithIdList)
        flags |= HasIdList;
    const bool haveInfo = !spec.LocalBase.isEmpty() || !spec.NetName.isEmpty() || !spec.UnicodeLocalBase.isEmpty();
    if (haveInfo)
        flags |= HasLinkInfo;
    if (!spec.RelativePath.isEmpty())
        flags |= HasRelative;

    QByteArray link(76, 0);
    Put32(link, 0, 0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    memcpy(link.data() + 4, clsid, 16);
    Put32(link, 20, flags);
    if (spec.WithIdList) {
        link += QByteArray("\x04\x00", 2); // 4 bytes of ID list: one empty item and the terminator
        link += QByteArray(4, 0);
    }
    if (haveInfo) {
        const bool unicode = !spec.UnicodeLocalBase.isEmpty();
        const quint32 headerSize = unicode ? 0x24 : 0x1C;
        QByteArray body;
        auto offset = [&] { return quint32(headerSize + body.size()); };
        const quint32 volume = offset();
        body += U32(0x11) + U32(3) + U32(0x1234) + U32(0x10) + QByteArray(1, 0);
        const quint32 local = offset();
        body += spec.LocalBase + QByteArray(1, 0);
        quint32 network = 0;
        if (!spec.NetName.isEmpty()) {
            network = offset();
            body += U32(0x14 + spec.NetName.size() + 1) + U32(2) + U32(0x14) + U32(0) + U32(0x20000)
                    + spec.NetName + QByteArray(1, 0);
        }
        const quint32 suffix = offset();
        body += spec.Suffix + QByteArray(1, 0);
        quint32 localUnicode = 0;
        if (unicode) {
            localUnicode = offset();
            body += Utf16Z(spec.UnicodeLocalBase);
        }
        QByteArray info(headerSize, 0);
        Put32(info, 4, headerSize);
        Put32(info, 8, (spec.LocalBase.isEmpty() && !unicode ? 0 : 1) | (network ? 2 : 0));
        Put32(info, 12, volume);
        Put32(info, 16, local);
        Put32(info, 20, network);
        Put32(info, 24, suffix);
        if (unicode) {
            Put32(info, 28, localUnicode);
            Put32(info, 32, 0);
        }
        info += body;
        Put32(info, 0, quint32(info.size()));
        link += info;
    }
    if (!spec.RelativePath.isEmpty()) {
        const qsizetype n = spec.RelativePath.size();
        link += char(n & 0xFF);
        link += char(n >> 8);
        link += Utf16Z(spec.RelativePath).chopped(2);
    }
    return link;
}

QString WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(ShellLinks, TargetsOfLocalNetworkAndRelativeLinks)
{
    LinkSpec local;
    local.LocalBase = "C:\\Users\\Me\\";
    local.Suffix = "Caf\xE9.doc";
    EXPECT_EQ(ReadShellLinkPaths(MakeLink(local)).Local, QStringLiteral(u"C:\\Users\\Me\\Caf\u00E9.doc"));

    LinkSpec wide;
    wide.UnicodeLocalBase = QStringLiteral(u"D:\\\u65E5\u672C\\x.txt");
    wide.WithIdList = false;
    EXPECT_EQ(ReadShellLinkPaths(MakeLink(wide)).Local, wide.UnicodeLocalBase);

    LinkSpec both = local;
    both.NetName = "\\\\server\\share";
    both.Suffix = "dir\\f.txt";
    const TShellLinkPaths paths = ReadShellLinkPaths(MakeLink(both));
    EXPECT_EQ(paths.Network, QStringLiteral("\\\\server\\share\\dir\\f.txt"));

    QTemporaryDir dir;
    // The network path wins, as with the shell's UNC-priority query.
    EXPECT_EQ(GetShellLinkTarget(WriteFile(dir.path() + QStringLiteral("/both.lnk"), MakeLink(both))),
              paths.Network);
    EXPECT_EQ(GetShellLinkTarget(WriteFile(dir.path() + QStringLiteral("/local.lnk"), MakeLink(local))),
              QStringLiteral(u"C:\\Users\\Me\\Caf\u00E9.doc"));

    // Only a relative path: resolved against the link's folder, which is the
    // one form that leads to a file on Linux.
    LinkSpec relative;
    relative.RelativePath = QStringLiteral(u"..\\docs\\r\u00E9sum\u00E9.txt");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/links")));
    EXPECT_EQ(GetShellLinkTarget(WriteFile(dir.path() + QStringLiteral("/links/rel.lnk"), MakeLink(relative))),
              dir.path() + QStringLiteral(u"/docs/r\u00E9sum\u00E9.txt"));
}

TEST(ShellLinks, DamagedOrForeignFilesGiveNothing)
{
    LinkSpec local;
    local.LocalBase = "C:\\a.txt";
    const QByteArray good = MakeLink(local);
    QTemporaryDir dir;
    EXPECT_TRUE(GetShellLinkTarget(dir.path() + QStringLiteral("/missing.lnk")).isEmpty());
    EXPECT_TRUE(GetShellLinkTarget(WriteFile(dir.path() + QStringLiteral("/text.lnk"), "not a link")).isEmpty());
    // Every cut of a good link is read without running past its end.
    for (qsizetype n = 0; n < good.size(); ++n) {
        const TShellLinkPaths p = ReadShellLinkPaths(good.left(n));
        EXPECT_TRUE(p.Local.isEmpty()) << n;
    }
    // Offsets that point outside the block.
    QByteArray bad = good;
    Put32(bad, 76 + 6 + 16, 0x7FFFFFF0); // local base path offset
    EXPECT_TRUE(ReadShellLinkPaths(bad).Local.isEmpty());
    QByteArray wrongClass = good;
    wrongClass[5] = 0x15;
    EXPECT_TRUE(ReadShellLinkPaths(wrongClass).Local.isEmpty());
    // A target longer than 1024 characters is cut.
    LinkSpec longOne;
    longOne.LocalBase = "C:\\" + QByteArray(2000, 'x');
    EXPECT_EQ(GetShellLinkTarget(WriteFile(dir.path() + QStringLiteral("/long.lnk"), MakeLink(longOne))).size(), 1024);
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
    const QString doc = WriteFile(dir.path() + QStringLiteral("/doc.txt"), "x");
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
    WriteFile(dir.path() + QStringLiteral("/-h"), "x");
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
    const QString file = WriteFile(dir.path() + QStringLiteral("/a,b c.txt"), "x");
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
    const QString file = WriteFile(dir.path() + QStringLiteral("/f.txt"), "x");
    EXPECT_TRUE(ShowFileInFolder(file));
    EXPECT_EQ(desktop.Args("xdg-open"), QStringList{dir.path()});
}
