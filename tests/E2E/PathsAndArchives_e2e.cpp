// Paths as they leave the program and arrive in it, and the entries of ZIP
// archives, as a user meets them in the real main window: Copy Path of a
// file whose name is no UTF-8 (beside its U+FFFD look-alike), a "file:" URL
// named on the command line, and an archive whose entries a reader gives
// up or folds together, each entry listed and opened.
#include "E2EProgram.h"

#include "FileNameBytes.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "main/BrannocMain.h"
#include "main/ShellFolderTree.h"
#include "preview/frMailInfo.h"
#include "framework/xTaskDialog.h"
#include "xShell.h"

#include "RawNameFiles.h"
#include "ZipTestWriter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace E2E;

namespace {

QByteArray Mail(const QByteArray &Subject)
{
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: " + Subject +
           "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "Hello.\r\n";
}

// The list's rows as the list shows them, sorted (rows of one name sort
// together).
QStringList SortedRows()
{
    QStringList names = ListedNames(true);
    names.sort();
    return names;
}

// The list's row that shows Name, a folder row when Name ends with "/".
QWidget *Row(const QString &Name, std::optional<QPoint> &At)
{
    TListBrowseFrame *list = List();
    if (!list)
        return nullptr;
    const bool folder = Name.endsWith(u'/');
    const QString shown = folder ? Name.chopped(1) : Name;
    TFileViewTree *view = list->View();
    for (int node : view->NodesInOrder())
        if (view->CellText(node, view->MainColumn()) == shown && view->IsFolderNode(node) == folder) {
            At = view->visualRect(view->model()->index(view->NodeRow(node), view->MainColumn())).center();
            return view->viewport();
        }
    return nullptr;
}

// What the preview shows: its file and its message's subject.
bool PreviewShows(const QString &File, const QString &Subject)
{
    bool shows = false;
    OnGui([&] {
        auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        shows = info && !info->NoMail() && (File.isEmpty() || info->FileName() == File) && info->Message()
                && info->Message()->Subject() == Subject;
    });
    return shows;
}

// The preview's file and header, for messages.
QString PreviewState()
{
    QString state;
    OnGui([&] {
        if (auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame()))
            state = DisplayFileName(info->FileName()) + (info->NoMail() ? QStringLiteral(" (no mail) ") : QStringLiteral(" "))
                    + (info->Message() ? info->Message()->Subject() : QStringLiteral("<no message>"));
    });
    return state;
}

// A click on the row Name; the preview then shows the mail of Subject.
void PreviewRow(const QString &Name, const QString &Subject)
{
    ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return Row(Name, At); }))
        << "no row " << Name.toStdString() << ": " << SortedRows().join(u',').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return PreviewShows(QString(), Subject); }))
        << Name.toStdString() << " does not preview " << Subject.toStdString() << "; it shows "
        << PreviewState().toStdString() << SnapshotScreen(QStringLiteral("no-preview")).toStdString();
}

QString ItemsShown()
{
    QString text;
    OnGui([&] { text = Main()->liFileCount()->text(); });
    return text;
}

// The desktop as on a machine where nothing is set up to open files.
QMutex RefusedLock;
QStringList Refused;

bool RefuseOpen(const QUrl &Url)
{
    QMutexLocker lock(&RefusedLock);
    Refused << LocalFileOfUrl(Url);
    return false;
}

class PathsAndArchives : public TProgramTest
{
};

} // namespace

// Open on a file whose name is no UTF-8, with no program to open it: the
// message names the file as the list does ("\xE9"), Copy Path copies text
// that leads to that file (not to its U+FFFD look-alike beside it), and the
// desktop was asked for that file.
TEST_F(PathsAndArchives, CopyPathOfANameThatIsNoUtf8NamesItsBytes)
{
    const QString src = FDir.path() + QStringLiteral("/latin");
    ASSERT_TRUE(QDir().mkpath(src));
    const QByteArray raw("caf\xe9.eml"), lookAlike("caf\xef\xbf\xbd.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(src, raw), Mail("Latin named")));
    ASSERT_TRUE(WriteRawFile(RawPath(src, lookAlike), Mail("Look-alike")));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    const QString rawPath = src + u'/' + DecodeFileName(raw);
    const QString shown = QStringLiteral("caf\\xE9.eml");

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(src));
    ASSERT_TRUE(WaitUntil([&] { return SortedRows() == QStringList{shown, QString::fromUtf8(lookAlike)}; }))
        << SortedRows().join(u',').toStdString();

    // No opener: the hook declines, and no "xdg-open" can be started.
    QTemporaryDir noPrograms;
    QByteArray path;
    OnGui([&] {
        path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(noPrograms.path()));
    });
    const std::shared_ptr<void> restorePath(nullptr, [&](void *) { OnGui([&] { qputenv("PATH", path); }); });
    {
        QMutexLocker lock(&RefusedLock);
        Refused.clear();
    }
    SetOpenUrlHook(&RefuseOpen);
    ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return Row(shown, At); }, StepLimit, true));
    QString told;
    ASSERT_TRUE(WaitUntil([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeWindow());
        if (!box || box->objectName() != QLatin1String("NoFileOpener"))
            return false;
        told = box->text() + u'\n' + box->informativeText();
        return true;
    })) << "no message; windows: " << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("no-opener-latin1-name"));
    EXPECT_TRUE(told.contains(QStringLiteral("No program is set to open this file."))) << told.toStdString();
    EXPECT_TRUE(told.endsWith(u'\n' + src + QStringLiteral("/caf\\xE9.eml"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QChar(0xFFFD))) << told.toStdString();
    {
        QMutexLocker lock(&RefusedLock);
        EXPECT_EQ(Refused, QStringList{rawPath});
    }

    OnGui([] { QGuiApplication::clipboard()->clear(); });
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy Path")));
    ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
    QString copied;
    OnGui([&] { copied = QGuiApplication::clipboard()->text(); });
    EXPECT_EQ(LocalFileOfUrl(copied.toUtf8()), rawPath) << copied.toStdString();
    EXPECT_NE(QFile::encodeName(copied), RawPath(src, lookAlike));
}

// "quillmont file:///.../caf%E9.eml": the file the URL's escapes spell is
// previewed and focused in its listed folder; the look-alike beside it is
// not.
TEST_F(PathsAndArchives, AFileUrlOnTheCommandLineOpensItsFile)
{
    const QString src = FDir.path() + QStringLiteral("/by url");
    ASSERT_TRUE(QDir().mkpath(src));
    const QByteArray raw("caf\xe9.eml"), lookAlike("caf\xef\xbf\xbd.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(src, raw), Mail("Latin named")));
    ASSERT_TRUE(WriteRawFile(RawPath(src, lookAlike), Mail("Look-alike")));
    ASSERT_TRUE(WriteRawFile(RawPath(src, "plain.eml"), Mail("Plain")));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    const QString rawPath = src + u'/' + DecodeFileName(raw);
    const QString url = QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(src).toPercentEncoding("/"))
                        + QStringLiteral("/caf%E9.eml");

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram(url)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return PreviewShows(rawPath, QStringLiteral("Latin named")); }))
        << "the preview does not show the file of the URL";
    EXPECT_TRUE(ListShown());
    ASSERT_TRUE(WaitUntil([&] { return ListSettled(3) && FocusedRowName() == QStringLiteral("caf\\xE9.eml"); }))
        << "focused: " << FocusedRowName().toStdString() << "; rows: " << SortedRows().join(u',').toStdString();
    EXPECT_EQ(ItemsShown(), QStringLiteral("3"));
    Pause(500);
    SnapshotScreen(QStringLiteral("file-url-parameter"));

    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
}

// The text of the message box that is the active window; empty when none
// is.
QString ActiveMessage()
{
    QString text;
    OnGui([&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeWindow()))
            text = box->text();
    });
    return text;
}

// "quillmont PARAMETER" where the parameter names no file: a path that is
// not there, a "file:" URL whose escape spells no byte or a NUL, or whose
// path (its query and fragment no part of it) is not there. The user is
// told, the parameter named as given, and the window shows what it shows
// without one. A ZIP archive named so opens as the folder it is listed as.
TEST_F(PathsAndArchives, AParameterThatNamesNoFileIsToldAndAnArchiveOpensAsItsFolder)
{
    const QString src = FDir.path() + QStringLiteral("/given");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(src + QStringLiteral("/50%.eml"), Mail("Half")));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(src + QStringLiteral("/gone.eml"), Mail("Not this one")));
    const QString url = QString::fromLatin1(UrlOfLocalFile(src).toEncoded());
    // A name that begins with "-" is a file's name, not an option.
    OnGui([&] { QDir::setCurrent(src); });
    const std::shared_ptr<void> back(nullptr, [](void *) { OnGui([] { QDir::setCurrent(QDir::homePath()); }); });
    const QStringList parameters{src + QStringLiteral("/nonexist.eml"), QStringLiteral("-nonexist.eml"), url + QStringLiteral("/50%.eml"),
                                 url + QStringLiteral("/nonexist.eml?gone.eml"), url + QStringLiteral("/nonexist.eml#gone.eml"),
                                 url + QStringLiteral("/gone.eml%00.eml")};
    ASSERT_NO_FATAL_FAILURE(ShowList());
    for (const QString &parameter : parameters) {
        SCOPED_TRACE(parameter.toStdString());
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram(parameter)) << VisibleWindows().toStdString();
        QString told;
        ASSERT_TRUE(WaitUntil([&] { return !(told = ActiveMessage()).isEmpty(); }))
            << "nothing told; windows: " << VisibleWindows().toStdString();
        SnapshotScreen(QStringLiteral("parameter-names-no-file"));
        EXPECT_TRUE(told.contains(u'"' + parameter + u'"')) << told.toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
        OnGui([] { EXPECT_TRUE(Main()->Parameter().isEmpty()); });
        // No mail is shown: the preview is empty, or shows the folder the
        // window opened without a parameter (once it is listed), never the
        // file the parameter named.
        const QString state = PreviewState();
        EXPECT_TRUE(state.endsWith(QStringLiteral(" (no mail) <no message>"))) << state.toStdString();
        EXPECT_FALSE(state.contains(QLatin1String(".eml"))) << state.toStdString();
    }

    const QString zip = src + QStringLiteral("/box.zip");
    ASSERT_TRUE(WriteRawZip(zip, {{"one.eml", Mail("Zipped one")}, {"two.eml", Mail("Zipped two")}}));
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram(zip)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return SortedRows() == QStringList{QStringLiteral("one.eml"), QStringLiteral("two.eml")} && ListSettled(2); }))
        << SortedRows().join(u',').toStdString();
    EXPECT_TRUE(ListShown());
    OnGui([&] { EXPECT_EQ(Main()->ListedFolder(), zip); });
    EXPECT_TRUE(ActiveMessage().isEmpty()) << ActiveMessage().toStdString();
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("two.eml"), At); }));
    ASSERT_TRUE(WaitUntil([] { return PreviewShows(QString(), QStringLiteral("Zipped two")); })) << PreviewState().toStdString();
    Pause(500);
    SnapshotScreen(QStringLiteral("archive-parameter"));

    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
}

// "quillmont -notes.eml" in the file's folder, and "quillmont
// .../box.zip/inbox/entry.eml" as the program's own messages name an
// archive's entry: each previews its mail at once, lists its folder (the
// tree focusing the archive, the list showing the folder inside it) and
// focuses its row; nothing is told. A folder inside an archive opens as
// that folder; a click on another row previews that row.
TEST_F(PathsAndArchives, AFileNamedWithADashAndAnArchiveEntryOnTheCommandLineOpen)
{
    const QString src = FDir.path() + QStringLiteral("/named");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(src + QStringLiteral("/-notes.eml"), Mail("Dash named")));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(src + QStringLiteral("/plain.eml"), Mail("Plain")));
    const QString zip = src + QStringLiteral("/box.zip");
    ASSERT_TRUE(WriteRawZip(zip, {{"top.eml", Mail("Top entry")},
                                  {"inbox/entry.eml", Mail("Inner entry")},
                                  {"inbox/other.eml", Mail("Other entry")}}));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    const auto noMessage = [] {
        Pause(300);
        EXPECT_TRUE(ActiveMessage().isEmpty()) << ActiveMessage().toStdString();
    };

    // Started in the file's folder, as a user types it.
    OnGui([&] { QDir::setCurrent(src); });
    const std::shared_ptr<void> back(nullptr, [](void *) { OnGui([] { QDir::setCurrent(QDir::homePath()); }); });
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram(QStringLiteral("-notes.eml"))) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return PreviewShows(src + QStringLiteral("/-notes.eml"), QStringLiteral("Dash named")); }))
        << PreviewState().toStdString() << SnapshotScreen(QStringLiteral("dash-not-shown")).toStdString();
    ASSERT_TRUE(WaitUntil([] { return ListSettled(3) && FocusedRowName() == QStringLiteral("-notes.eml"); }))
        << "focused: " << FocusedRowName().toStdString() << "; rows: " << SortedRows().join(u',').toStdString();
    noMessage();
    SnapshotScreen(QStringLiteral("dash-parameter"));

    const struct
    {
        QString Parameter, Folder, Focused, Subject;
        QStringList Rows;
    } entries[] = {
        {zip + QStringLiteral("/inbox/entry.eml"), zip + QStringLiteral("/inbox/"), QStringLiteral("entry.eml"),
         QStringLiteral("Inner entry"), {QStringLiteral("entry.eml"), QStringLiteral("other.eml")}},
        {zip + QStringLiteral("/top.eml"), zip, QStringLiteral("top.eml"), QStringLiteral("Top entry"),
         {QStringLiteral("inbox/"), QStringLiteral("top.eml")}},
        {zip + QStringLiteral("/inbox"), zip + QStringLiteral("/inbox/"), QString(), QString(),
         {QStringLiteral("entry.eml"), QStringLiteral("other.eml")}},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.Parameter.toStdString());
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram(e.Parameter)) << VisibleWindows().toStdString();
        if (!e.Subject.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return PreviewShows(QString(), e.Subject); }))
                << PreviewState().toStdString() << SnapshotScreen(QStringLiteral("entry-not-shown")).toStdString();
        }
        ASSERT_TRUE(WaitUntil([&] { return SortedRows() == e.Rows && ListSettled(e.Rows.size()); }))
            << SortedRows().join(u',').toStdString();
        OnGui([&] {
            EXPECT_EQ(Main()->ListedFolder(), e.Folder);
            EXPECT_EQ(Main()->ShellTree()->SelectedPath(), zip);
        });
        if (!e.Focused.isEmpty()) {
            EXPECT_TRUE(WaitUntil([&] { return FocusedRowName() == e.Focused; })) << FocusedRowName().toStdString();
        }
        noMessage();
        SnapshotScreen(QStringLiteral("entry-parameter"));
    }
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("other.eml"), QStringLiteral("Other entry")));

    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
}

// An archive as zip tools write one, with the entries a reader may give up
// or fold together: a name flagged UTF-8 whose bytes are Latin-1, a file
// "a.eml" beside entries under "a.eml/", and a flagged "é.eml" file beside
// a code-page-437 "é.eml/" folder. Every entry is a row; each file row
// previews its own mail, each folder row opens to its mail.
TEST_F(PathsAndArchives, EveryEntryOfAZipArchiveIsARowThatOpens)
{
    const QString src = FDir.path() + QStringLiteral("/zipped");
    ASSERT_TRUE(QDir().mkpath(src));
    const QList<TRawZipEntry> entries{
        {"one.eml", Mail("Plain one")},
        {"caf\xe9.eml", Mail("Flagged Latin-1"), true},
        {"a.eml", Mail("File a")},
        {"a.eml/inner.eml", Mail("Inside a")},
        {"\xc3\xa9.eml", Mail("Flagged e"), true},
        {"\x82.eml/x.eml", Mail("Inside code page e")},
    };
    ASSERT_TRUE(WriteRawZip(src + QStringLiteral("/odd.zip"), entries));
    const QString e = QStringLiteral("\u00e9.eml");
    const QString flagged = QStringLiteral("caf\u0398.eml"); // its bytes as code page 437 reads them
    QStringList top{QStringLiteral("one.eml"), flagged, QStringLiteral("a.eml"), QStringLiteral("a.eml/"), e, e + u'/'};
    top.sort();

    const auto openArchive = [&] {
        ASSERT_NO_FATAL_FAILURE(GoTo(src));
        ASSERT_TRUE(WaitUntil([] { return SortedRows() == QStringList{QStringLiteral("odd.zip/")}; }))
            << SortedRows().join(u',').toStdString();
        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return Row(QStringLiteral("odd.zip/"), At); },
                                StepLimit, true));
        ASSERT_TRUE(WaitUntil([&] { return SortedRows() == top && ListSettled(6); }))
            << SortedRows().join(u',').toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(openArchive());
    EXPECT_EQ(ItemsShown(), QStringLiteral("6"));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("one.eml"), QStringLiteral("Plain one")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(flagged, QStringLiteral("Flagged Latin-1")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("a.eml"), QStringLiteral("File a")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(e, QStringLiteral("Flagged e")));
    Pause(500);
    SnapshotScreen(QStringLiteral("zip-entries"));

    const struct
    {
        QString Folder, Inner, Subject;
    } folders[] = {{QStringLiteral("a.eml/"), QStringLiteral("inner.eml"), QStringLiteral("Inside a")},
                   {e + u'/', QStringLiteral("x.eml"), QStringLiteral("Inside code page e")}};
    for (const auto &f : folders) {
        SCOPED_TRACE(f.Folder.toStdString());
        ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return Row(f.Folder, At); }, StepLimit, true));
        ASSERT_TRUE(WaitUntil([&] { return SortedRows() == QStringList{f.Inner} && ListSettled(1); }))
            << SortedRows().join(u',').toStdString();
        ASSERT_NO_FATAL_FAILURE(PreviewRow(f.Inner, f.Subject));
        ASSERT_NO_FATAL_FAILURE(openArchive());
    }
}

// An archive as a hand-made or damaged one may be: its end record counts
// fewer entries than it holds, its comment holds the end record's
// signature, it holds a link made on Linux, a device, a ZIP archive and
// names that lead out of it. Each row opens the mail its name says, the
// link opens what it names, the left-out entries are counted beside the
// item count, and the archive inside says what it is.
TEST_F(PathsAndArchives, ArchiveEntriesOpenUnderTheirOwnNames)
{
    const QString src = FDir.path() + QStringLiteral("/odd archive");
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(WriteTestZip(FDir.path() + QStringLiteral("/inner.zip"), {{"x.eml", Mail("Inner")}}));
    const QList<TRawZipEntry> entries{
        {"anna.eml", Mail("Anna's mail")},
        {"bert-\xe9.eml", Mail("Bert's mail"), true},
        {"inbox/report.eml", Mail("The report"), false, {}, 0100644},
        {"latest.eml", "inbox/report.eml", false, {}, 0120777},
        {"tty.eml", {}, false, {}, 0020644},
        {"inner.zip", ReadTestFile(FDir.path() + QStringLiteral("/inner.zip"))},
        {"../escape.eml", Mail("Escaped")},
        {"/etc/abs.eml", Mail("Absolute")},
    };
    ASSERT_TRUE(WriteRawZip(src + QStringLiteral("/odd.zip"), entries, {2, "PK\x05\x06 made by hand, no end record"}));
    const QString bert = QStringLiteral("bert-\u0398.eml");
    QStringList top{QStringLiteral("anna.eml"), bert, QStringLiteral("inbox/"), QStringLiteral("latest.eml"),
                    QStringLiteral("inner.zip")};
    top.sort();

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(src));
    ASSERT_TRUE(WaitUntil([] { return SortedRows() == QStringList{QStringLiteral("odd.zip/")}; }))
        << SortedRows().join(u',').toStdString();
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return Row(QStringLiteral("odd.zip/"), At); },
                            StepLimit, true));
    // The archive inside is left to the filter's row at first.
    const QString filtered = QStringLiteral("<some files are filtered, double click to show them>");
    QStringList mails = top;
    mails.removeAll(QStringLiteral("inner.zip"));
    mails.prepend(filtered);
    ASSERT_TRUE(WaitUntil([&] { return SortedRows() == mails; })) << SortedRows().join(u',').toStdString();
    ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return Row(filtered, At); }, StepLimit, true));
    ASSERT_TRUE(WaitUntil([&] { return SortedRows() == top && ListSettled(5); })) << SortedRows().join(u',').toStdString();
    EXPECT_EQ(ItemsShown(), QStringLiteral("5"));
    QString note;
    OnGui([&] { note = Main()->liListNote()->text(); });
    EXPECT_EQ(note, QStringLiteral("2 entries not listed: their names lead out of the archive; 1 entry not listed: it "
                                   "is a link or device, not a file of the archive"));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("anna.eml"), QStringLiteral("Anna's mail")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(bert, QStringLiteral("Bert's mail")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("latest.eml"), QStringLiteral("The report")));
    Pause(300);
    SnapshotScreen(QStringLiteral("zip-own-names"));

    // The archive inside: a double click says what it is, by its name in
    // the archive.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return Row(QStringLiteral("inner.zip"), At); },
                            StepLimit, true));
    QString told;
    ASSERT_TRUE(WaitUntil([&] {
        QStringList texts = ActiveWindowTexts();
        OnGui([&] {
            if (QWidget *active = QApplication::activeWindow())
                for (TTaskDialogText *block : active->findChildren<TTaskDialogText *>())
                    texts << block->Text();
        });
        told = texts.join(u'\n');
        return told.contains(QStringLiteral("ZIP archive inside"));
    })) << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("zip-inside-zip"));
    EXPECT_TRUE(told.contains(QStringLiteral("\"inner.zip\" is a ZIP archive inside the archive \"") + src
                              + QStringLiteral("/odd.zip\"")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("No such file"))) << told.toStdString();
    ASSERT_TRUE(PressKey(Qt::Key_Escape));
    ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
    EXPECT_TRUE(OpenedFiles().isEmpty()) << OpenedFiles().join(u',').toStdString();
    // Its preview holds no temporary copy of it either.
    EXPECT_TRUE(WaitUntil([] { return PreviewState() == QStringLiteral(" (no mail) <no message>"); }))
        << PreviewState().toStdString();
}

// An archive as archives made on Linux hold entries whose names differ
// only in letter case, and a download of one cut off before its central
// directory. A click on each row previews that row's own mail, in any
// order; the row of the entry the cut falls into says what is wrong with
// it, not where its copy would have been.
TEST_F(PathsAndArchives, EachRowOfNamesThatDifferInCasePreviewsItsOwnMail)
{
    const QString src = FDir.path() + QStringLiteral("/cased");
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(WriteTestZip(src + QStringLiteral("/case.zip"), {{"report.eml", Mail("Lower report")},
                                                                {"Report.eml", Mail("Upper Report")},
                                                                {"dup.eml", Mail("Lower dup")},
                                                                {"DUP.eml", Mail("Upper DUP")}}));
    QStringList rows{QStringLiteral("report.eml"), QStringLiteral("Report.eml"), QStringLiteral("dup.eml"),
                     QStringLiteral("DUP.eml")};
    rows.sort();
    // The download: its last mail cut in the middle, no directory after it.
    const QString whole = FDir.path() + QStringLiteral("/whole.zip");
    ASSERT_TRUE(WriteTestZip(whole, {{"first.eml", Mail("First whole")}, {"second.eml", Mail("Second whole")},
                                     {"third.eml", Mail("Third cut") + QByteArray(4000, 'x')}}, false));
    const QByteArray bytes = ReadTestFile(whole);
    const qsizetype third = bytes.indexOf("third.eml");
    ASSERT_GT(third, 0);
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(src + QStringLiteral("/cut.zip"), bytes.left(third + 2000)));

    const auto openArchive = [&](const QString &Archive, const QStringList &Rows) {
        ASSERT_NO_FATAL_FAILURE(GoTo(src));
        ASSERT_TRUE(WaitUntil([] {
            return SortedRows() == QStringList{QStringLiteral("case.zip/"), QStringLiteral("cut.zip/")};
        })) << SortedRows().join(u',').toStdString();
        ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return Row(Archive + u'/', At); }, StepLimit,
                                true));
        ASSERT_TRUE(WaitUntil([&] { return SortedRows() == Rows && ListSettled(int(Rows.size())); }))
            << SortedRows().join(u',').toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(openArchive(QStringLiteral("case.zip"), rows));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("report.eml"), QStringLiteral("Lower report")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("Report.eml"), QStringLiteral("Upper Report")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("report.eml"), QStringLiteral("Lower report")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("DUP.eml"), QStringLiteral("Upper DUP")));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("dup.eml"), QStringLiteral("Lower dup")));
    Pause(300);
    SnapshotScreen(QStringLiteral("zip-names-by-case"));

    ASSERT_NO_FATAL_FAILURE(openArchive(QStringLiteral("cut.zip"),
                                        {QStringLiteral("first.eml"), QStringLiteral("second.eml"), QStringLiteral("third.eml")}));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("second.eml"), QStringLiteral("Second whole")));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return Row(QStringLiteral("third.eml"), At); }));
    QString page;
    ASSERT_TRUE(WaitUntil([&] {
        OnGui([&] {
            auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
            page = info && info->NoMail() ? QTextDocumentFragment::fromHtml(info->BodyHtmlShown()).toPlainText() : QString();
        });
        return page.contains(QStringLiteral("The archive is cut short: this entry is incomplete."));
    })) << PreviewState().toStdString() << " " << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("tarrowind-"))) << page.toStdString();
    SnapshotScreen(QStringLiteral("zip-cut-entry"));
    ASSERT_NO_FATAL_FAILURE(PreviewRow(QStringLiteral("first.eml"), QStringLiteral("First whole")));
}
