// The window the program opens by itself (1280 x 800), on a desktop with a
// window manager, as a new user meets it: the folder tree names the open
// folder and its parent however deep they lie, and the folders a user
// clicks next (the open folder's children and siblings) by their names;
// the panes get their widths back when the window narrows and grows again,
// also after a restart in between; and the preview's first width shows the
// sender, the date with its time and the start of every attachment's name,
// its least width the sender's name in whole words above the date and the
// subject.
#include "E2EProgram.h"
#include "FolderTreeNames.h"

#include "main/BrannocMain.h"
#include "main/ShellFolderTree.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "preview/frEMLInfo.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <memory>

using namespace E2E;

namespace {

// A mail whose header fills the preview: a long sender's name, a date, and
// three attachments with long names.
QByteArray MailWithAttachments()
{
    QByteArray mail = "From: =?UTF-8?Q?J=C3=B8ran_=C3=98yvindsen?= <joran@example.org>\r\n"
                      "To: Bob <bob@example.org>\r\nSubject: Harbour figures\r\n"
                      "Date: Thu, 20 May 2004 14:33:07 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
                      "Content-Type: text/plain\r\n\r\nThe figures are attached.\r\n";
    const char *const names[] = {"Quarterly figures for the harbour board.txt", "Minutes of the May meeting.txt",
                                 "Notes on the new quay.txt"};
    for (const char *name : names) {
        mail += QByteArray("--==part\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                           "filename=\"")
                + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + QByteArray(584, 'x').toBase64() + "\r\n";
    }
    return mail + "--==part--\r\n";
}

class WindowPanes : public TProgramTest
{
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        QString error;
        ASSERT_TRUE(FWindowManager.Start(error)) << qPrintable(error);
        ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
        // The program as it starts for a new user, under the manager.
        ASSERT_NO_FATAL_FAILURE(StartAfresh());
        QSize screen;
        OnGui([&] {
            FDefaultSize = Main()->size();
            screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        });
        // The program's own default size, 1280 x 800 on this screen.
        EXPECT_NEAR(FDefaultSize.width(), screen.width() * 4 / 5, 40);
        EXPECT_NEAR(FDefaultSize.height(), screen.height() * 4 / 5, 60);
    }

    // A folder listed and its first mail previewed.
    void OpenFolder(const QString &Folder)
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([&Folder] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Main()->InfoFrame());
            return info && info->FileName().startsWith(Folder + u'/') && !info->Loading() && Main()->pnInfo()->isVisible();
        }, 60000)) << "the folder's first mail was not previewed";
    }

    // A folder Name of the test's folder holding one mail, listed and its
    // mail previewed.
    void OpenFolderOfOneMail(const QString &Name)
    {
        const QString folder = FDir.path() + u'/' + Name;
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/first.eml"), SmallMail("First")));
        ASSERT_NO_FATAL_FAILURE(OpenFolder(folder));
    }

    // The main window resized as the user drags its frame (the manager
    // gives the size); false when it does not come.
    static bool ResizeWindow(const QSize &Size)
    {
        OnGui([Size] { Main()->resize(Size); });
        if (!WaitUntil([Size] { return Main()->size() == Size; }))
            return false;
        // Laid out at that size (the toolbar's labels gone or back) before
        // the next click aims at a button.
        return OnGui([] { QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); });
    }

    // The widths of the tree's and the preview's panes.
    static void Panes(int &Tree, int &Preview)
    {
        OnGui([&] {
            Tree = Main()->Splitter()->sizes().value(0);
            Preview = Main()->pnInfo()->width();
        });
    }

    TWindowManager FWindowManager;
    QSize FDefaultSize;
};

// The folders whose names the tree does not show whole, with the reason;
// empty when every one reads whole. A name reads whole when the text
// rectangle the style paints it in lies inside the tree's pane and the
// text cut to it is the text itself.
QString CutTreeNames(const QStringList &Folders)
{
    QString fault;
    OnGui([&] {
        TShellFolderTree *tree = Main()->ShellTree();
        if (!tree) {
            fault = QStringLiteral("no tree");
            return;
        }
        const QRect pane = tree->viewport()->rect();
        for (const QString &folder : Folders) {
            const QModelIndex index = tree->Model()->index(QDir::cleanPath(folder));
            const QRect rect = tree->visualRect(index);
            if (!index.isValid() || !rect.isValid()) {
                fault += folder + QStringLiteral(": no row; ");
                continue;
            }
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.rect = rect;
            option.font = tree->font();
            option.fontMetrics = QFontMetrics(tree->font());
            option.text = index.data(Qt::DisplayRole).toString();
            option.icon = index.data(Qt::DecorationRole).value<QIcon>();
            option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
            option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            option.textElideMode = tree->textElideMode();
            const QRect text = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
            const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
            const int shown = qMin(text.right(), pane.right()) - qMax(text.left(), pane.left()) + 1 - 2 * margin;
            const QString cut = option.fontMetrics.elidedText(option.text, Qt::ElideRight, shown);
            if (text.left() < pane.left() || !pane.contains(QPoint(text.left(), rect.center().y())) || cut != option.text)
                fault += QStringLiteral("%1 shown as \"%2\" (text at %3..%4, pane 0..%5); ")
                             .arg(option.text, cut)
                             .arg(text.left())
                             .arg(text.right())
                             .arg(pane.right());
        }
    });
    return fault;
}

// The open folder four levels below the test's folder (itself some levels
// below the root) reads by name in the tree of the default window, and so
// does its parent; so do the parent and its own parent after a click on
// the parent.
TEST_F(WindowPanes, TheOpenFolderAndItsParentReadByNameInTheTree)
{
    const QString mail = FDir.path() + QStringLiteral("/Mail");
    const QString inbox = mail + QStringLiteral("/Inbox");
    const QString projects = inbox + QStringLiteral("/Projects");
    const QString deep = projects + QStringLiteral("/Reports");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(deep + QStringLiteral("/first.eml"), SmallMail("First")));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(projects + QStringLiteral("/second.eml"), SmallMail("Second")));
    int treeWidth = 0;
    OnGui([&] { treeWidth = Main()->Splitter()->sizes().value(0); });
    // The tree as narrow as the window first gives it.
    EXPECT_LE(treeWidth, 160);

    ASSERT_NO_FATAL_FAILURE(GoTo(deep));
    ASSERT_TRUE(WaitUntil([&] { return Main()->ShellTree()->SelectedPath() == deep; })) << "the tree did not open it";
    QString fault;
    EXPECT_TRUE(WaitUntil([&] { return (fault = CutTreeNames({deep, projects})).isEmpty(); }, 5000))
        << fault.toStdString() << SnapshotScreen(QStringLiteral("tree-cut")).toStdString();
    SnapshotScreen(QStringLiteral("tree-deep-folder"));

    ASSERT_TRUE(ClickTreeFolder(projects));
    ASSERT_TRUE(WaitUntil([&] { return Main()->ShellTree()->SelectedPath() == projects; })) << "the click did not open it";
    EXPECT_TRUE(WaitUntil([&] { return (fault = CutTreeNames({projects, inbox})).isEmpty(); }, 5000))
        << fault.toStdString() << SnapshotScreen(QStringLiteral("tree-cut-after-click")).toStdString();
}

// The window narrowed to 800 x 600 takes room from the tree and the
// preview for the list; grown again (by its frame, or maximized) it gives
// them their widths back.
TEST_F(WindowPanes, ThePanesGetTheirWidthsBackWhenTheWindowGrowsAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenFolderOfOneMail(QStringLiteral("Panes")));
    int tree = 0, preview = 0;
    const auto panes = [&] { Panes(tree, preview); };
    panes();
    const int tree0 = tree, preview0 = preview;
    ASSERT_GT(tree0, 0);
    ASSERT_GT(preview0, 0);

    for (const bool maximize : {false, true}) {
        SCOPED_TRACE(maximize ? "grown by maximizing" : "grown by its frame");
        ASSERT_TRUE(ResizeWindow(QSize(800, 600))) << VisibleWindows().toStdString();
        // The list keeps its room: the others gave some of theirs.
        EXPECT_TRUE(WaitUntil([&] {
            panes();
            return tree < tree0 || preview < preview0;
        }, 5000)) << "tree " << tree << ", preview " << preview;
        SnapshotScreen(maximize ? QStringLiteral("narrowed-again") : QStringLiteral("narrowed"));
        if (maximize) {
            OnGui([] { Main()->showMaximized(); });
            ASSERT_TRUE(WaitUntil([this] { return Main()->width() > FDefaultSize.width(); })) << "not maximized";
        } else {
            ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
        }
        EXPECT_TRUE(WaitUntil([&] {
            panes();
            return tree == tree0 && preview == preview0;
        }, 5000)) << "tree " << tree << " (had " << tree0 << "), preview " << preview << " (had " << preview0 << ")";
        SnapshotScreen(maximize ? QStringLiteral("maximized") : QStringLiteral("grown"));
        if (maximize) {
            // Back to the size it had before, then to its own.
            OnGui([] { Main()->showNormal(); });
            ASSERT_TRUE(WaitUntil([] { return Main()->size() == QSize(800, 600); })) << "not back to its size";
            ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
        }
    }
}

// A click on the tree's expand mark of Folder, which must be shown.
bool ClickTreeExpandMark(const QString &Folder)
{
    return ClickWidget([Folder](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TShellFolderTree *tree = Main()->ShellTree();
        const QModelIndex index = tree ? tree->Model()->index(QDir::cleanPath(Folder)) : QModelIndex();
        const QRect rect = index.isValid() ? tree->visualRect(index) : QRect();
        const QPoint at(rect.left() - tree->indentation() / 2, rect.center().y());
        if (!rect.isValid() || !tree->viewport()->rect().contains(at))
            return nullptr;
        At = at;
        return tree->viewport();
    });
}

// ~/Mail/Inbox with four folders whose names share their starts, one of
// them holding folders of its own. With Inbox open and its folders shown
// (a click on its expand mark), every one of them and Inbox's siblings read
// by name, at the window's own size and at 800 x 600 (the tree at its
// least width): whole where the pane has room, else cut keeping what tells
// them apart, each starting in the pane. So do they when one of them is
// opened by a click, and its own folders when the key Right shows them.
TEST_F(WindowPanes, TheFoldersAUserClicksNextReadByNameInTheTree)
{
    const QString mail = QDir::homePath() + QStringLiteral("/Mail");
    const QString inbox = mail + QStringLiteral("/Inbox");
    const QString archive = inbox + QStringLiteral("/Archive 2024");
    const std::shared_ptr<void> cleanUp(nullptr, [mail](void *) { QDir(mail).removeRecursively(); });
    for (const char *name : {"Accounts payable", "Accounts receivable", "Archive 2023", "Archive 2024"})
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(inbox + u'/' + QLatin1String(name) + QStringLiteral("/a.eml"), SmallMail(name)));
    for (const char *name : {"Clients", "Projects"})
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(archive + u'/' + QLatin1String(name) + QStringLiteral("/b.eml"), SmallMail(name)));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(mail + QStringLiteral("/Sent/c.eml"), SmallMail("Sent")));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(inbox + QStringLiteral("/first.eml"), SmallMail("First")));
    for (const QSize size : {FDefaultSize, QSize(800, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        const QString name = QStringLiteral("tree-%1x%2").arg(size.width()).arg(size.height());
        ASSERT_TRUE(ResizeWindow(size)) << VisibleWindows().toStdString();
        ASSERT_NO_FATAL_FAILURE(GoTo(inbox));
        ASSERT_TRUE(WaitUntil([&] { return Main()->ShellTree()->SelectedPath() == inbox; })) << "the tree did not open it";
        bool expanded = false;
        OnGui([&] { expanded = Main()->ShellTree()->isExpanded(Main()->ShellTree()->currentIndex()); });
        if (!expanded) {
            ASSERT_TRUE(ClickTreeExpandMark(inbox)) << SnapshotScreen(name + QStringLiteral("-no-mark")).toStdString();
        }
        QString faults;
        QStringList shown;
        const auto readable = [&](const QStringList &Folders) {
            return WaitUntil([&] {
                shown.clear();
                return (faults = FolderRowFaults(*Main()->ShellTree(), Folders, &shown)).isEmpty();
            }, 5000);
        };
        EXPECT_TRUE(readable({inbox, mail})) << faults.toStdString() << " | " << shown.join(u'|').toStdString()
                                             << SnapshotScreen(name + QStringLiteral("-children-cut")).toStdString();
        SnapshotScreen(name + QStringLiteral("-children"));

        ASSERT_TRUE(ClickTreeFolder(archive)) << SnapshotScreen(name + QStringLiteral("-no-row")).toStdString();
        ASSERT_TRUE(WaitUntil([&] { return Main()->ShellTree()->SelectedPath() == archive; })) << "the click did not open it";
        EXPECT_TRUE(readable({inbox})) << faults.toStdString() << " | " << shown.join(u'|').toStdString()
                                       << SnapshotScreen(name + QStringLiteral("-siblings-cut")).toStdString();
        // Closed first when an earlier pass opened it: Right then opens it.
        const auto open = [] { return Main()->ShellTree()->isExpanded(Main()->ShellTree()->currentIndex()); };
        bool wasOpen = false;
        OnGui([&] { wasOpen = open(); });
        if (wasOpen) {
            ASSERT_TRUE(PressKey(Qt::Key_Left));
            QString focus;
            ASSERT_TRUE(WaitUntil([&] {
                focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QLatin1Char(' ')
                                                          + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                                    : QStringLiteral("none");
                return !open();
            })) << "the key did not close it; focus: " << focus.toStdString()
                << SnapshotScreen(name + QStringLiteral("-not-closed")).toStdString();
        }
        ASSERT_TRUE(PressKey(Qt::Key_Right));
        ASSERT_TRUE(WaitUntil(open)) << "the key did not open it";
        EXPECT_TRUE(readable({inbox, archive})) << faults.toStdString() << " | " << shown.join(u'|').toStdString()
                                                << SnapshotScreen(name + QStringLiteral("-grandchildren-cut")).toStdString();
        SnapshotScreen(name + QStringLiteral("-siblings"));
    }
    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
}

// The window quit at 801 x 595, where the tree and the preview gave room to
// the list, and started again: grown to its own size, the tree and the
// preview have their widths back.
TEST_F(WindowPanes, ThePanesGetTheirWidthsBackAfterARestartInANarrowWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenFolderOfOneMail(QStringLiteral("Restart")));
    int tree = 0, preview = 0;
    const auto panes = [&] { Panes(tree, preview); };
    panes();
    const int tree0 = tree, preview0 = preview;
    const QSize narrow(801, 595);
    ASSERT_TRUE(ResizeWindow(narrow)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        panes();
        return tree < tree0 && preview < preview0;
    }, 5000)) << "tree " << tree << ", preview " << preview;

    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    QSize size;
    ASSERT_TRUE(WaitUntil([&] {
        size = Main()->size();
        return size == narrow && List() && List()->View()->isVisible();
    })) << "size " << size.width() << " x " << size.height();
    // Still narrow: the list keeps its room.
    EXPECT_TRUE(WaitUntil([&] {
        panes();
        return tree < tree0 && preview < preview0;
    }, 5000)) << "tree " << tree << ", preview " << preview;
    SnapshotScreen(QStringLiteral("restarted-narrow"));

    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        panes();
        return tree == tree0 && preview == preview0;
    }, 5000)) << "tree " << tree << " (had " << tree0 << "), preview " << preview << " (had " << preview0 << ")";
    SnapshotScreen(QStringLiteral("restarted-grown"));
}

// What Script (an expression of the header page's own world of our code)
// answers, as text.
QString AskHeader(const QString &Script)
{
    // The page's answer may come after this call has given up on it.
    struct TAnswer
    {
        QString Text;
        bool Done = false;
    };
    const auto state = std::make_shared<TAnswer>();
    OnGui([state, Script] {
        auto *frame = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        if (!frame || !frame->HeaderView()) {
            state->Text = QStringLiteral("no preview");
            state->Done = true;
            return;
        }
        frame->HeaderView()->page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [state](const QVariant &Result) {
            state->Text = Result.isValid() ? Result.toString() : QStringLiteral("the page answered nothing");
            state->Done = true;
        });
    });
    // A page that loads anew meanwhile drops the call: asked again.
    if (!WaitUntil([state] { return state->Done; }, 3000))
        return QStringLiteral("no answer from the page in time");
    QString answer;
    OnGui([&] { answer = state->Text; });
    return answer;
}

// What of the preview's header is cut: the sender's name, the date with
// its time, and the first letters of each attachment's name; empty when
// nothing is (then "|" and how many attachment names the page shows). The
// date must have its time.
QString CutHeaderParts()
{
    return AskHeader(QStringLiteral(
        "(function(){try{var out=[];"
        "function whole(c){var e=document.querySelector(c);if(!e){out.push('no '+c);return;}"
        "if(e.scrollWidth>e.clientWidth||e.getBoundingClientRect().right>window.innerWidth)"
        "out.push(c+' cut: '+e.textContent+' ('+e.clientWidth+' of '+e.scrollWidth+' px)');}"
        "whole('.from_name');whole('.sent_date');"
        "var d=document.querySelector('.sent_date');"
        "if(d&&!/[0-9]:[0-9][0-9]/.test(d.textContent))out.push('no time in the date: '+d.textContent);"
        "var names=document.querySelectorAll('.attach_name');"
        "names.forEach(function(a){var t=a.firstChild;if(!t){out.push('an empty name');return;}"
        "var r=document.createRange();r.setStart(t,0);r.setEnd(t,Math.min(8,t.length));"
        "var e=a.getBoundingClientRect(),q=r.getBoundingClientRect();"
        "if(q.right>e.right+0.5||q.right>window.innerWidth)"
        "out.push('attachment cut: '+a.textContent+' ('+Math.round(e.width)+' px)');});"
        "return out.join('; ')+'|'+names.length;}catch(e){return 'script: '+e;}})()"));
}

// How the header shows the sender's name, the date and the subject;
// empty when the name's words are each on one line, in view and clear of
// the layout buttons over the header (Buttons, in the header's
// coordinates), and the date (with its time, not cut) and the subject
// (its start) lie within the header's height.
QString HeaderReadingFaults(const QRect &Buttons)
{
    return AskHeader(QStringLiteral(
        "(function(){try{var out=[],W=window.innerWidth,H=window.innerHeight,B=[%1,%2,%3,%4];"
        "var n=document.querySelector('.from_name .name_lines')||document.querySelector('.from_name');"
        "if(!n||!n.firstChild)return 'no name';"
        "var t=n.firstChild,re=/\\S+/g,m;"
        "while((m=re.exec(t.textContent))){var r=document.createRange();r.setStart(t,m.index);"
        "r.setEnd(t,m.index+m[0].length);var rs=r.getClientRects();"
        "if(rs.length!==1){out.push('\\u201c'+m[0]+'\\u201d broken in '+rs.length+' pieces');continue;}"
        "var q=rs[0];if(q.left<0||q.right>W+0.5||q.bottom>H+0.5)out.push(m[0]+' out of view');"
        "if(q.right>B[0]&&q.left<B[2]&&q.bottom>B[1]&&q.top<B[3])out.push(m[0]+' under the layout buttons');}"
        "function inView(c){var e=document.querySelector(c);if(!e){out.push('no '+c);return null;}"
        "var q=e.getBoundingClientRect();if(q.top<0||q.bottom>H+0.5)"
        "out.push(c+' out of view ('+Math.round(q.top)+'..'+Math.round(q.bottom)+' of '+H+')');return e;}"
        "var d=inView('.sent_date');if(d&&(d.scrollWidth>d.clientWidth||!/[0-9]:[0-9][0-9]/.test(d.textContent)))"
        "out.push('date cut: '+d.textContent);"
        "var h=inView('h1');if(h&&h.clientWidth<40)out.push('no room for the subject');"
        "return out.join('; ');}catch(e){return 'script: '+e;}})()")
                         .arg(Buttons.left())
                         .arg(Buttons.top())
                         .arg(Buttons.right() + 1)
                         .arg(Buttons.bottom() + 1));
}

// A mail from a sender with a long name of long words.
QByteArray MailFromALongName()
{
    return "From: =?UTF-8?Q?Gu=C3=B0r=C3=BAn_Vilhj=C3=A1lmsd=C3=B3ttir_=C3=9Eorsteinsd=C3=B3ttir?= <gudrun@example.org>\r\n"
           "To: Bob <bob@example.org>\r\nSubject: Quarterly figures for the harbour board\r\n"
           "Date: Thu, 20 May 2004 14:33:07 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n\r\nThe figures.\r\n";
}

// The preview at the window's own size and at its least width (200 px, the
// window at 800 x 600): the sender's long name goes on to further lines
// between its words, never inside one nor under the layout buttons, and
// the date with its time and the subject stay in view.
TEST_F(WindowPanes, TheSendersNameBreaksBetweenWordsAndTheDateAndSubjectStayInView)
{
    const QString folder = FDir.path() + QStringLiteral("/Names");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/long.eml"), MailFromALongName()));
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder));
    for (const QSize size : {FDefaultSize, QSize(800, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(ResizeWindow(size)) << VisibleWindows().toStdString();
        int preview = 0;
        QRect buttons;
        ASSERT_TRUE(WaitUntil([&] {
            auto *frame = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
            preview = Main()->pnInfo()->width();
            if (!frame || !frame->HeaderView() || frame->HeaderContentHeight() <= 0)
                return false;
            const QWidget *tb = frame->ToolbarPanel();
            buttons = QRect(frame->HeaderView()->mapFrom(frame, tb->mapTo(frame, QPoint(0, 0))), tb->size());
            return size != FDefaultSize ? preview <= 200 : true;
        }, 30000)) << "preview " << preview;
        // Asked from this thread: the page answers through the window's loop.
        QString faults;
        for (int tries = 0; tries < 50 && !(faults = HeaderReadingFaults(buttons)).isEmpty(); ++tries)
            Pause(200);
        EXPECT_EQ(faults.toStdString(), "") << SnapshotScreen(QStringLiteral("name-broken")).toStdString();
        SnapshotScreen(QStringLiteral("header-%1").arg(preview));
    }
    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
}

// The preview as the default window first shows it, at the right: the
// sender's name, the date with its time and the start of each of three
// attachments' names read.
TEST_F(WindowPanes, ThePreviewsFirstWidthShowsTheDateWithItsTimeAndTheStartOfAttachmentNames)
{
    const QString folder = FDir.path() + QStringLiteral("/Figures");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/figures.eml"), MailWithAttachments()));
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder));
    int preview = 0, window = 0, tree = 0;
    bool right = false;
    OnGui([&] {
        preview = Main()->pnInfo()->width();
        tree = Main()->ShellTree()->window() == Main() ? Main()->ShellTree()->width() : 0;
        window = Main()->width();
        right = Main()->pnInfo()->mapTo(Main(), QPoint()).x() > window / 2;
    });
    EXPECT_TRUE(right) << "the preview is not the right pane";
    // Its first width, not one the test gave it.
    EXPECT_NEAR(preview, (window - tree) / 4, 8);
    // The header measured: its page has loaded.
    ASSERT_TRUE(WaitUntil([] {
        auto *frame = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        return frame && frame->HeaderContentHeight() > 0;
    }, 30000)) << "the header did not load";
    // Asked from this thread: the page answers through the window's loop.
    QString cut;
    for (int tries = 0; tries < 50 && (cut = CutHeaderParts()) != QLatin1String("|3"); ++tries)
        Pause(200);
    EXPECT_EQ(cut.toStdString(), "|3") << SnapshotScreen(QStringLiteral("header-cut")).toStdString();
    SnapshotScreen(QStringLiteral("preview-first-width"));
}

} // namespace
