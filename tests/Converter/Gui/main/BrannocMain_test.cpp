#include "main/BrannocMain.h"

#include "list/EMLFileStore.h"
#include "message/FileMailMsg.h"
#include "GuiTestSupport.h"
#include "preview/MailTestMessages.h"
#include "ProjectFixture.h"
#include "print/PrintTestPrinters.h"
#include "tasks/EMLProp.h"
#include "PDFFileOperations.h"
#include "tasks/dmEML.h"
#include "tasks/dmMail.h"
#include "main/SubMain.h"
#include "main/ShellFolderTree.h"
#include "wizards/WizardPathEdit.h"
#include "wizards/cmWizard.h"
#include "print/fmPrint.h"
#include "print/frPrintSettings.h"
#include "wizards/frBrannocWizardFolder.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "RawNameFiles.h"
#include "FileNameBytes.h"
#include "PictureTestFiles.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"
#include "framework/GuiClock.h"
#include "framework/GuiUtils.h"
#include "XMLIniIntf.h"
#include "cmProp.h"
#include "list/frEMLBrowse.h"
#include "preview/frEMLInfo.h"
#include "TnefTestWriter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QToolButton>
#include <QMenuBar>
#include <QMimeData>
#include <QDropEvent>
#include <QToolBar>
#include <QUrl>
#include <QPdfDocument>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

const QByteArray Scheme = R"(<converters wizard="Quillmont"><convert name="Copy" value="copy" image="copy"/>
<convert name="Delete" value="delete" image="delete"/></converters>
<wizard><page class="ViewerSelectFolder" caption="Destination" if="wizardShowFolder=True"/></wizard>
<layout><browse name="EMLBrowse"/><info name="EMLInfo" align="free" sizeable="true"/></layout>
<filter><item ext="msg;eml" name="E-Mail message files"/><item ext="dat;vcf;ics" name="Other mail files"/></filter>)";
const QByteArray Catalogue = R"(<columns><column name="FileName"/></columns>)";

QByteArray TnefMessage()
{
    using W = TTnefTestWriter;
    W w;
    w.Attribute(1, W::attDateSent, W::LegacyDate(QDateTime(QDate(2024, 3, 5), QTime(9, 15), QTimeZone::utc())));
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Wrapped topic"),
               W::Unicode(0x0042001F, QStringLiteral("Tia Nef") + QChar(0)), W::Str8(0x0065001E, "tia@example.org"),
               W::Str8(0x1000001E, "Body of the wrapped message")});
    return w.Data();
}

// A folder of one message of each kind the viewer reads.
void MakeMailFolder(const QString &Folder)
{
    ASSERT_TRUE(QDir().mkpath(Folder));
    for (const char *name : {"alternative.eml", "contact.vcf", "meeting.ics"})
        ASSERT_TRUE(QFile::copy(FixturePath(QStringLiteral("mail/") + QLatin1String(name)), Folder + u'/' + QLatin1String(name)));
    WriteTestFile(Folder + QStringLiteral("/memo.msg"), RtfOnlyMsg(QStringLiteral("Quarterly memo"), "Memo body"));
    WriteTestFile(Folder + QStringLiteral("/winmail.dat"), TnefMessage());
}

void Settle(int Ms)
{
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
}

// Drags a splitter's handle with the mouse, as the user does, until its
// first pane has Width (its height in a splitter of panes one above the
// other): only a drag tells the window what size the user wants a pane to
// keep (a programmatic setSizes is a shown size that the next resize may
// take back).
void DragSplitterTo(QSplitter *Splitter, int Width)
{
    QSplitterHandle *handle = Splitter->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint grip = handle->rect().center();
    const int by = Width - Splitter->sizes().value(0);
    const QPoint to = grip + (Splitter->orientation() == Qt::Horizontal ? QPoint(by, 0) : QPoint(0, by));
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QApplication::processEvents();
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(UserDataFolder() + QStringLiteral("/desktop.xml"));
        InitializeMailModules();
        SavedStore = FileStoreClass;
        RegisterEMLFileStore();
        Project = std::make_unique<TTestProject>(Scheme, Catalogue);
        Folder = Dir.path() + QStringLiteral("/Почта ü");
        MakeMailFolder(Folder);
    }
    void TearDown() override
    {
        Window.reset();
        Project.reset();
        FileStoreClass = SavedStore;
    }
    IXMLIni &Ini() { return *Project->Data()->DesktopIni(); }
    // The settings of a user who had the whole layout on.
    void WithFolderTree()
    {
        Ini().OpenKey(QStringLiteral("Desktop\\View"), true);
        Ini().WriteBool(QStringLiteral("FolderTree"), true);
        Ini().WriteBool(QStringLiteral("Preview"), true);
    }
    TBrannocMainForm *Open(const QString &Parameter = QString())
    {
        Window = std::make_unique<TBrannocMainForm>(Parameter);
        Window->resize(1280, 760);
        Window->show();
        QApplication::processEvents();
        return Window.get();
    }
    // A size that shows every part for pictures.
    void Enlarge()
    {
        Window->resize(1400, 800);
        QApplication::processEvents();
    }
    // Closes the window (its settings are saved) and starts the program's
    // data again from the saved file.
    void Restart()
    {
        Window->close();
        Window.reset();
        Project.reset();
        Project = std::make_unique<TTestProject>(Scheme, Catalogue);
    }
    TEMLBrowseFrame *List() const { return qobject_cast<TEMLBrowseFrame *>(Window->BrowseFrame()); }
    TEMLInfoFrame *Preview() const { return qobject_cast<TEMLInfoFrame *>(Window->InfoFrame()); }
    int RowOf(const QString &Name) const
    {
        TFileViewTree *view = List()->View();
        for (int node = 0; node < view->NodeCount(); ++node)
            if (view->CellText(node, view->MainColumn()) == Name)
                return node;
        return -1;
    }
    QString Cell(const QString &Name, const char *Field) const
    {
        const int node = RowOf(Name);
        return node < 0 ? QString() : List()->View()->CellText(node, List()->View()->ColByName(QLatin1String(Field)));
    }
    // Clicks a converter button of the toolbar.
    void RunConverterItem(const QString &Caption)
    {
        for (QAction *item : Window->tbConvert()->actions())
            if (item->text() == Caption) {
                item->trigger();
                return;
            }
        ADD_FAILURE() << "no converter " << Caption.toStdString();
    }
    QString FocusedName() const
    {
        TFileViewTree *view = List()->View();
        const int node = view->FocusedNode();
        return node == TFileViewTree::NoNode ? QString() : view->CellText(node, view->MainColumn());
    }

    TGuiTestServices Services;
    // Twice as fast: the wait for a listing (30 s on the clock) stays long
    // enough for a loaded machine.
    TClockSpeed Speed{2};
    QTemporaryDir Dir;
    QString Folder;
    std::unique_ptr<TTestProject> Project;
    std::unique_ptr<TBrannocMainForm> Window;
    TDataStoreClass SavedStore;
};

} // namespace

TEST_F(MainWindowTest, FirstStartShowsThePreviewAloneAFolderParameterItsListAndFocusDrivesThePreview)
{
    TBrannocMainForm *w = Open();
    EXPECT_FALSE(w->FolderTreeItem()->isChecked());
    EXPECT_TRUE(w->PreviewItem()->isChecked());
    EXPECT_FALSE(w->pgMain()->isVisible());
    EXPECT_FALSE(w->pnTree()->isVisible());
    EXPECT_TRUE(w->pnInfo()->isVisible());
    EXPECT_FALSE(w->barZoom()->isVisible());
    Snapshot(w, "preview-alone");

    // A folder named on the command line is to be seen: its list shows,
    // whatever layout was saved.
    Restart();
    w = Open(Folder);
    EXPECT_TRUE(w->FolderTreeItem()->isChecked());
    EXPECT_TRUE(w->pgMain()->isVisible());
    EXPECT_TRUE(w->pnTree()->isVisible());
    ASSERT_NE(w->ShellTree(), nullptr);
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Folder);
    // Sender, subject and date arrive from the store's workers (which read
    // them from EML and MSG files; the other kinds keep their file columns).
    ASSERT_TRUE(WaitUntil([&] {
        return Cell("memo.msg", "Subject") == "Quarterly memo" && Cell("alternative.eml", "Subject") == "Alternative test";
    }, 60000));
    EXPECT_EQ(List()->View()->NodeCount(), 5);
    EXPECT_EQ(w->liFileCount()->text(), QStringLiteral("5"));
    EXPECT_EQ(Cell("alternative.eml", "Sender"), QStringLiteral("Alice Example"));
    EXPECT_TRUE(Cell("memo.msg", "Sender").contains(QStringLiteral("Rita Rich")));
    for (const char *name : {"alternative.eml", "memo.msg"})
        EXPECT_FALSE(Cell(name, "Date").isEmpty()) << name;

    struct TShown
    {
        const char *File, *Text;
    };
    for (const TShown &s : {TShown{"memo.msg", "Quarterly memo"}, TShown{"winmail.dat", "Wrapped topic"},
                            TShown{"alternative.eml", "Alternative test"}, TShown{"contact.vcf", ""},
                            TShown{"meeting.ics", ""}}) {
        const int node = RowOf(QLatin1String(s.File));
        ASSERT_GE(node, 0) << s.File;
        List()->View()->SetFocusedNode(node);
        const QString path = Folder + u'/' + QLatin1String(s.File);
        ASSERT_TRUE(WaitUntil([&] { return Preview()->FileName() == path; }, 30000)) << s.File;
        if (QLatin1String(s.File).endsWith(QLatin1String(".vcf"))) {
            EXPECT_TRUE(WaitUntil([&] { return Preview()->ContactMode(); }, 30000));
        }
        if (*s.Text) {
            EXPECT_TRUE(WaitUntil([&] { return Preview()->HeaderHtml().contains(QLatin1String(s.Text)); }, 30000))
                << s.File;
        }
    }
    Enlarge();
    const int loads = Preview()->BodyLoads();
    List()->View()->SetFocusedNode(RowOf(QStringLiteral("alternative.eml")));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->BodyLoads() > loads; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->HeaderHtml().contains(QLatin1String("Alternative test")); }, 30000));
    Settle(2500);
    Snapshot(w, "viewer");
}

// On first use the columns up to the subject fill the pane: each as wide
// as its content allows, the subject taking the rest, and following the
// pane's width. A width set by hand and the order chosen stay across a
// restart.
TEST_F(MainWindowTest, ColumnsFitThePaneOnFirstUseAndTheUsersChoicesStay)
{
    // The list hidden at the first start is fitted when it shows.
    TBrannocMainForm *w = Open();
    w->resize(1280, 800);
    ASSERT_TRUE(w->ShellTree() == nullptr || !w->pnTree()->isVisible());
    w->FolderTreeItem()->trigger();
    ASSERT_TRUE(w->GoToFolder(Folder));
    ASSERT_TRUE(WaitUntil([&] {
        return Cell("memo.msg", "Subject") == "Quarterly memo" && Cell("alternative.eml", "Subject") == "Alternative test";
    }, 60000));
    Settle(500);
    TFileViewTree *view = List()->View();
    const auto column = [&](const char *Field) { return view->ColByName(QLatin1String(Field)); };
    const auto width = [&](const char *Field) { return view->columnWidth(column(Field)); };
    // The widest text of a column.
    const auto content = [&](const char *Field) {
        int widest = 0;
        for (int node = 0; node < view->NodeCount(); ++node)
            widest = std::max(widest, view->fontMetrics().horizontalAdvance(view->CellText(node, column(Field))));
        return widest;
    };
    // The width of the columns from the first to the subject.
    const auto upToSubject = [&] {
        int sum = 0;
        for (int c = 0; c < view->Model()->columnCount(); ++c)
            if (!view->isColumnHidden(c) && view->header()->visualIndex(c) <= view->header()->visualIndex(column("Subject")))
                sum += view->columnWidth(c);
        return sum;
    };
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        w->resize(size);
        Settle(300);
        const int pane = view->viewport()->width();
        EXPECT_NEAR(upToSubject(), pane, 2) << size.width();
        // Date, sender and recipients show their content, or a fair share
        // of the pane when it is too narrow for all (never a few pixels).
        for (const char *field : {"Date", "Sender", "RecipientTo"})
            EXPECT_GE(width(field), std::min(content(field), 100))
                << field << " at " << size.width();
        EXPECT_GE(width("Subject"), std::max(120, pane / 4 - 2)) << size.width();
        Snapshot(w, QStringLiteral("list-first-use-%1").arg(size.width()));
    }
    // A width set by hand stays, the subject still fills the pane.
    view->setColumnWidth(column("Sender"), 150);
    EXPECT_NEAR(upToSubject(), view->viewport()->width(), 2);
    view->SetSortColumn(column("Date"), Qt::DescendingOrder);
    const QString first = view->CellText(view->RowNode(0), view->MainColumn());
    Restart();

    w = Open();
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    view = List()->View();
    EXPECT_EQ(view->SortField(), QStringLiteral("Date"));
    EXPECT_EQ(view->SortDirection(), Qt::DescendingOrder);
    ASSERT_TRUE(WaitUntil([&] { return view->CellText(view->RowNode(0), view->MainColumn()) == first; }, 30000));
    EXPECT_EQ(width("Sender"), 150);
    EXPECT_TRUE(view->IsWidthByHand(column("Sender")));
    EXPECT_FALSE(view->IsWidthByHand(column("Date")));
}

namespace {

QByteArray Part(const QByteArray &Type, const QByteArray &Name, const QByteArray &Data)
{
    return "--OUT\r\nContent-Type: " + Type + "; name=\"" + Name + "\"\r\nContent-Disposition: attachment; filename=\""
           + Name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Data.toBase64() + "\r\n";
}

QByteArray MixedMail(const QByteArray &Headers, const QByteArray &Parts)
{
    return Headers + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
                     "--OUT\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                     "<html><body><p>Hello,</p><p>the files are attached.</p></body></html>\r\n"
           + Parts + "--OUT--\r\n";
}

// Messages as people get them: a sender and a subject longer than any
// pane, many recipients, attachments of several kinds.
void MakeLookFolder(const QString &Folder)
{
    ASSERT_TRUE(QDir().mkpath(Folder));
    const QByteArray photo = EncodePicture(TwoColourPicture(1200, 800), "JPEG");
    WriteTestFile(Folder + QStringLiteral("/long-sender.eml"),
                  MixedMail("From: \"Maximilian Alexander Bartholomew von Hohenzollern-Sigmaringen, Department of "
                            "Very Long Names\" <maximilian.alexander.bartholomew@department-of-very-long-names.example.org>\r\n"
                            "To: Anna <anna@example.org>, Bob Builder <bob@example.com>, carol@example.com, "
                            "Dave Dee <dave@example.net>, Eve <eve@example.org>, Frank <frank@example.org>\r\n"
                            "Cc: Grace Hopper <grace@example.org>, Heidi <heidi@example.org>\r\n"
                            "Subject: Minutes of the annual meeting of the committee on the naming of things, "
                            "with every attachment and a subject that no pane can show whole\r\n"
                            "Date: Tue, 3 Mar 2026 10:20:30 +0000\r\n",
                            Part("application/pdf", "Minutes of the annual meeting 2026.pdf", "%PDF-1.4 minutes")
                                + Part("text/plain", "notes.txt", QByteArray(303, 'n'))
                                + Part("image/jpeg", "photo.jpg", photo)
                                + Part("application/octet-stream", "archive.bin", QByteArray(3565158, 'z'))));
    WriteTestFile(Folder + QStringLiteral("/picture.eml"),
                  MixedMail("From: Photographer <photo@example.org>\r\nTo: you@example.org\r\nSubject: A picture\r\n"
                            "Date: Wed, 4 Mar 2026 08:00:00 +0000\r\n",
                            Part("image/jpeg", "landscape.jpg", photo)));
    WriteTestFile(Folder + QStringLiteral("/gif.eml"),
                  MixedMail("From: Gif Sender <gif@example.org>\r\nTo: you@example.org\r\nSubject: A GIF\r\n"
                            "Date: Thu, 5 Mar 2026 08:00:00 +0000\r\n",
                            Part("image/gif", "dot.gif", TinyGif())));
    const QByteArray inner = "From: Inner Sender <inner@example.org>\r\nTo: you@example.org\r\nSubject: The forwarded one\r\n"
                             "Date: Mon, 2 Mar 2026 07:00:00 +0000\r\nContent-Type: text/plain\r\n\r\nThe inner body.\r\n";
    WriteTestFile(Folder + QStringLiteral("/attached-mail.eml"),
                  MixedMail("From: Forwarder <fwd@example.org>\r\nTo: you@example.org\r\nSubject: Fw: The forwarded one\r\n"
                            "Date: Fri, 6 Mar 2026 09:00:00 +0000\r\n",
                            "--OUT\r\nContent-Type: message/rfc822; name=\"forwarded.eml\"\r\n"
                            "Content-Disposition: attachment; filename=\"forwarded.eml\"\r\n\r\n" + inner + "\r\n"));
}

} // namespace

// The main window as a user sees it: each layout at two screen sizes with
// a long sender, a picture, a GIF and an attached mail. The header block
// shows everything in one line each (cut with an ellipsis, never hidden),
// the layout buttons stay clear of it, and a picture attachment shows.
TEST_F(MainWindowTest, EveryLayoutShowsTheWholeHeaderAtCommonScreenSizes)
{
    const QString look = Dir.path() + QStringLiteral("/Inbox");
    MakeLookFolder(look);
    WithFolderTree();
    TBrannocMainForm *w = Open(look);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 4; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return Cell("picture.eml", "Subject") == "A picture"; }, 60000));
    struct TLayout
    {
        const char *Name;
        bool List;
        TInfoLayout Align;
    };
    const auto show = [&](const char *File) {
        const int loads = Preview()->BodyLoads();
        List()->View()->SetFocusedNode(RowOf(QLatin1String(File)));
        EXPECT_TRUE(WaitUntil([&] { return Preview()->BodyLoads() > loads; }, 30000)) << File;
        Settle(1200);
    };
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        for (const TLayout &layout : {TLayout{"right", true, ilRight}, TLayout{"bottom", true, ilBottom},
                                      TLayout{"preview-alone", false, ilRight}}) {
            if (w->FolderTreeItem()->isChecked() != layout.List)
                w->FolderTreeItem()->trigger();
            if (layout.List)
                w->SwitchInfoLayout(layout.Align);
            w->resize(size);
            Settle(300);
            if (!layout.List) {
                // With the list hidden, a file comes through File > Open.
                TModalAnswers answers([&](QWidget *Window) {
                    auto *dialog = qobject_cast<QFileDialog *>(Window);
                    ASSERT_NE(dialog, nullptr);
                    dialog->selectFile(look + QStringLiteral("/long-sender.eml"));
                    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                });
                const int loads = Preview()->BodyLoads();
                w->OpenItem()->trigger();
                ASSERT_TRUE(WaitUntil([&] { return Preview()->BodyLoads() > loads; }, 30000));
                Settle(1200);
            } else {
                show("long-sender.eml");
            }
            const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(QLatin1String(layout.Name));
            QWidget *header = Preview()->HeaderView();
            EXPECT_TRUE(header->isVisible()) << tag.toStdString();
            // Sender, date, subject, recipients and the attachments fit
            // (the header is measured once its page has loaded, which a
            // busy machine delays past the settling time).
            EXPECT_TRUE(WaitUntil([&] { return Preview()->HeaderContentHeight() > 100; }, 30000)) << tag.toStdString();
            Settle(300);
            EXPECT_GE(header->height(), Preview()->HeaderContentHeight()) << tag.toStdString();
            EXPECT_GE(Preview()->BodyView()->height(), 100) << tag.toStdString();
            Snapshot(w, QStringLiteral("look-") + tag + QStringLiteral("-long-sender"));
            if (!layout.List)
                continue;
            show("picture.eml");
            Preview()->SelectAttachment(0);
            Settle(1500);
            Snapshot(w, QStringLiteral("look-") + tag + QStringLiteral("-picture"));
            EXPECT_EQ(Preview()->HeaderView()->height(), header->height()) << tag.toStdString();
            show("gif.eml");
            Preview()->SelectAttachment(0);
            Settle(1000);
            Snapshot(w, QStringLiteral("look-") + tag + QStringLiteral("-gif"));
            show("attached-mail.eml");
            Preview()->SelectAttachment(0);
            Settle(1500);
            Snapshot(w, QStringLiteral("look-") + tag + QStringLiteral("-attached-mail"));
        }
    }
}

TEST_F(MainWindowTest, AMailFileParameterIsPreviewedAtOnceAndSelectedInItsFolder)
{
    WithFolderTree();
    const QString memo = Folder + QStringLiteral("/memo.msg");
    TBrannocMainForm *w = Open(memo);
    EXPECT_EQ(Preview()->FileName(), memo);
    EXPECT_TRUE(w->FolderTreeItem()->isChecked());
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Folder);
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("memo.msg"); }, 30000));
    EXPECT_EQ(List()->View()->NodeCount(), 5);
}

// As the program starts: the HTML views are held until the window's first
// paint. The window paints with a placeholder, then the views are made and
// the file named on the command line shows; nothing asked for meanwhile
// is lost.
TEST_F(MainWindowTest, WithTheViewsHeldTheWindowPaintsFirstAndTheParameterFileShowsAfter)
{
    WithFolderTree();
    const QString memo = Folder + QStringLiteral("/memo.msg");
    HoldWebViews();
    // A failed step leaves no hold to the tests after this one.
    const auto release = qScopeGuard([] { ReleaseWebViews(); });
    Window = std::make_unique<TBrannocMainForm>(memo);
    bool viewsAtPaint = true;
    bool painted = false;
    RunAfterFirstPaint(Window.get(), [&] {
        painted = true;
        viewsAtPaint = Preview()->HasViews();
    });
    RunAfterFirstPaint(Window.get(), [] { ReleaseWebViews(); });
    EXPECT_FALSE(Preview()->HasViews());
    EXPECT_EQ(Preview()->BodyView(), nullptr);
    Window->resize(1280, 760);
    Window->show();
    // The file is the preview's as the window shows; it is read when it can
    // be shown, after the first paint.
    EXPECT_EQ(Preview()->FileName(), memo);
    EXPECT_FALSE(Preview()->HasViews());
    EXPECT_TRUE(Preview()->HeaderHtml().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return painted; }, 30000));
    EXPECT_FALSE(viewsAtPaint);
    ASSERT_TRUE(WaitUntil([&] { return Preview()->HasViews(); }, 30000));
    EXPECT_FALSE(WebViewsHeld());
    ASSERT_TRUE(WaitUntil([&] { return Preview()->HeaderHtml().contains(QStringLiteral("Quarterly memo")); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->BodyLoads() > 0; }, 30000));
    EXPECT_TRUE(Preview()->BodyView()->isVisible());
    EXPECT_TRUE(Preview()->HeaderView()->isVisible());
    EXPECT_EQ(Preview()->CurrentPage(), TMailInfoFrame::pgHTML);
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("memo.msg"); }, 30000));
    // The views now take dropped files as the placeholders' owner would.
    EXPECT_TRUE(Preview()->BodyView()->acceptDrops());
    Settle(1500);
    Snapshot(Window.get(), "views-after-first-paint");
}

TEST_F(MainWindowTest, AHiddenFolderParameterMakesTheTreeListHiddenFolders)
{
    WithFolderTree();
    const QString hidden = Dir.path() + QStringLiteral("/.secret/mail");
    MakeMailFolder(hidden);
    TBrannocMainForm *w = Open(hidden);
    EXPECT_TRUE(w->ShellTree()->ShowHidden());
    EXPECT_EQ(w->ShellTree()->SelectedPath(), hidden);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
}

TEST_F(MainWindowTest, CloseAndReopenRestoresLayoutFolderAndColumns)
{
    WithFolderTree();
    TBrannocMainForm *w = Open();
    ASSERT_TRUE(w->ShellTree()->BrowseTo(Folder));
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    TFileViewTree *view = List()->View();
    view->setColumnWidth(view->ColByName(QStringLiteral("Subject")), 333);
    w->SwitchInfoLayout(ilBottom);
    DragSplitterTo(w->Splitter(), 310);
    const int treeWidth = w->pnTree()->width();
    ASSERT_EQ(treeWidth, 310);
    Restart();

    w = Open();
    EXPECT_TRUE(w->FolderTreeItem()->isChecked());
    EXPECT_TRUE(w->PreviewItem()->isChecked());
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Folder);
    EXPECT_EQ(w->InfoLayout(), ilBottom);
    EXPECT_EQ(w->pnTree()->width(), treeWidth);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    EXPECT_EQ(List()->View()->columnWidth(List()->View()->ColByName(QStringLiteral("Subject"))), 333);
    // "Go to folder" and the favourites browse the tree.
    EXPECT_FALSE(w->GoToFolder(Dir.path() + QStringLiteral("/missing")));
    EXPECT_TRUE(w->GoToFolder(Dir.path()));
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Dir.path());
    w->GoItem()->menu()->popup(QPoint(0, 0));
    EXPECT_EQ(w->FolderEdit()->text(), Dir.path());
    w->GoItem()->menu()->close();
    w->GoToFolder(Folder);
    w->miAddFavorite()->trigger();
    w->miAddFavorite()->trigger();
    ASSERT_EQ(w->FavoriteItems().size(), 2);
    EXPECT_EQ(w->FavoriteItems()[0]->text(), QStringLiteral("Почта ü"));
    EXPECT_EQ(w->FavoriteItems()[1]->text(), QStringLiteral("Почта ü (1)"));
    w->GoToFolder(Dir.path());
    w->FavoriteItems()[1]->trigger();
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Folder);
    // The path is kept as text.
    ASSERT_TRUE(Ini().OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(Ini().ReadString(QStringLiteral("Path"), QString()), Folder);
}

// The folder of the session is kept while the list is off, over restarts
// without a tree, and opens when the list comes back; the preview's width
// comes back to the pixel at every start (the splitter's handle is not
// the panes' room).
TEST_F(MainWindowTest, TheKeptFolderAndThePreviewsWidthSurviveLayoutsAndRestarts)
{
    WithFolderTree();
    TBrannocMainForm *w = Open();
    ASSERT_TRUE(w->GoToFolder(Folder));
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    const QList<int> sizes = w->pnMain()->sizes();
    DragSplitterTo(w->pnMain(), sizes[0] + sizes[1] - 327);
    ASSERT_EQ(w->pnInfo()->width(), 327);
    for (int start = 0; start < 3; ++start) {
        Restart();
        w = Open();
        EXPECT_EQ(w->pnInfo()->width(), 327) << "start " << start;
    }
    // The list off, two starts without a tree: the folder stays saved and
    // opens when the list comes back.
    w->FolderTreeItem()->trigger();
    Restart();
    w = Open();
    EXPECT_EQ(w->ShellTree(), nullptr);
    Restart();
    ASSERT_TRUE(Ini().OpenKey(QStringLiteral("Desktop"), false));
    EXPECT_EQ(Ini().ReadString(QStringLiteral("Path"), QString()), Folder);
    w = Open();
    w->FolderTreeItem()->trigger();
    ASSERT_NE(w->ShellTree(), nullptr);
    EXPECT_EQ(w->ShellTree()->SelectedPath(), Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    EXPECT_EQ(w->pnInfo()->width(), 327);
}

// Every folder shown gets its columns fitted to its rows' details (a
// change of folder once left them at their captions' widths), its first
// row focused and previewed once the details have ordered the list, and
// no search left over from the folder before.
TEST_F(MainWindowTest, EveryFolderShownFitsItsColumnsAndPreviewsItsFirstRow)
{
    const QString other = Dir.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Subjects that run against the names' order.
    for (int i = 1; i <= 6; ++i)
        WriteTestFile(other + QStringLiteral("/m%1.eml").arg(i),
                      "From: \"Cyrus Van Dellington of the Harbour Office\" <cyrus@harbour-logistics.example.com>\r\n"
                      "To: Ada Quillfeather <ada.quillfeather@northern-region.example.org>\r\nSubject: Part "
                          + QByteArray::number(10 - i) + "\r\nDate: Tue, 3 Mar 2026 10:20:30 +0000\r\n\r\nBody\r\n");
    WithFolderTree();
    TBrannocMainForm *w = Open();
    w->resize(1600, 900);
    ASSERT_TRUE(w->GoToFolder(Folder));
    ASSERT_TRUE(WaitUntil([&] { return List()->UpdateFinished() && List()->View()->NodeCount() == 5; }, 60000));
    TFileViewTree *view = List()->View();
    view->SetSortColumn(view->ColByName(QStringLiteral("Subject")));
    List()->SearchEdit()->setText(QStringLiteral("memo"));
    ASSERT_TRUE(WaitUntil([&] { return view->Model()->rowCount() == 1; }, 10000));

    ASSERT_TRUE(w->GoToFolder(other));
    ASSERT_TRUE(WaitUntil([&] { return List()->UpdateFinished() && view->NodeCount() == 6; }, 60000));
    EXPECT_TRUE(List()->SearchEdit()->text().isEmpty());
    EXPECT_EQ(view->Model()->rowCount(), 6);
    Settle(300);
    for (const char *field : {"Date", "Sender", "RecipientTo"}) {
        const int column = view->ColByName(QLatin1String(field));
        int content = 0;
        for (int node = 0; node < view->NodeCount(); ++node)
            content = std::max(content, view->fontMetrics().horizontalAdvance(view->CellText(node, column)));
        EXPECT_GE(view->columnWidth(column), std::min(content, 100)) << field;
    }
    // Sorted by the subject, the first row is m6.eml ("Part 4").
    EXPECT_EQ(view->NodeRow(view->FocusedNode()), 0);
    EXPECT_EQ(FocusedName(), QStringLiteral("m6.eml"));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->FileName() == other + QStringLiteral("/m6.eml"); }, 30000));
    Snapshot(w, "list-after-folder-change");
}

TEST_F(MainWindowTest, ViewMenuKeepsOneItemCheckedAndTheListFollowsFoldersAndFiles)
{
    TBrannocMainForm *w = Open();
    ASSERT_FALSE(w->FolderTreeItem()->isChecked());
    w->PreviewItem()->trigger(); // unchecks the last checked item
    EXPECT_TRUE(w->PreviewItem()->isChecked());

    w->FolderTreeItem()->trigger();
    EXPECT_TRUE(w->pgMain()->isVisible());
    ASSERT_NE(w->ShellTree(), nullptr);
    EXPECT_TRUE(w->ShellTree()->HasOnChange());
    EXPECT_TRUE(w->InfoLayoutToolbarFrame()->isVisible());
    w->FolderTreeItem()->trigger();
    EXPECT_FALSE(w->pgMain()->isVisible());
    EXPECT_FALSE(w->pnTree()->isVisible());
    EXPECT_FALSE(w->ShellTree()->HasOnChange());
    EXPECT_FALSE(w->InfoLayoutToolbarFrame()->isVisible());
    // The choice is kept.
    Restart();
    w = Open();
    EXPECT_FALSE(w->FolderTreeItem()->isChecked());
    EXPECT_TRUE(w->PreviewItem()->isChecked());
}

TEST_F(MainWindowTest, SavedFontSizesOutsideTheRangeAreIgnoredAndTheWheelStaysInside)
{
    struct TCase
    {
        int Saved;
        bool Taken;
    };
    WithFolderTree();
    const int initial = Open()->ShellTree()->FontSize();
    Window.reset();
    for (const TCase &c : {TCase{7, false}, TCase{25, false}, TCase{12, true}}) {
        SCOPED_TRACE(c.Saved);
        Ini().OpenKey(QStringLiteral("Desktop"), true);
        Ini().WriteInteger(QStringLiteral("FontSize"), c.Saved);
        TBrannocMainForm *w = Open();
        EXPECT_EQ(w->ShellTree()->FontSize(), c.Taken ? c.Saved : initial);
        Window.reset();
    }
    WithFolderTree();
    TBrannocMainForm *w = Open();
    TShellFolderTree *tree = w->ShellTree();
    auto wheel = [&](int Delta) {
        QWheelEvent event(QPointF(20, 20), tree->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, Delta),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree->viewport(), &event);
    };
    struct TWheel
    {
        int From, Delta, To;
    };
    for (const TWheel &c : {TWheel{10, 120, 11}, TWheel{24, 120, 24}, TWheel{8, -120, 8}, TWheel{9, -120, 8}}) {
        tree->SetFontSize(c.From);
        wheel(c.Delta);
        EXPECT_EQ(tree->FontSize(), c.To) << c.From << " " << c.Delta;
    }
}

TEST_F(MainWindowTest, TwoRefreshesInARowListTheFolderOnce)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    Settle(100);
    int listings = 0;
    QObject::connect(List(), &TFileBrowseFrame::ListingFinished, w, [&] { ++listings; });
    w->miRefresh()->trigger();
    w->miRefresh()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return listings >= 1; }, 30000));
    Settle(TMainForm::RefreshDelay + 300);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(w->miRefresh()->shortcut(), QKeySequence(Qt::Key_F5));
}

// File > Open starts in the folder shown, previews the file, and the list
// moves to the file's folder with the file selected; the title names it.
TEST_F(MainWindowTest, OpeningAMailFileShowsItInItsFolder)
{
    WithFolderTree();
    const QString other = Dir.path() + QStringLiteral("/other");
    MakeMailFolder(other);
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5; }, 30000));
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Почта ü \u2014 ") + TSubMainForm::ProgramTitle());
    EXPECT_EQ(w->OpenItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QStringList filters;
    QString startFolder;
    TModalAnswers answers([&](QWidget *Window) {
        auto *dialog = qobject_cast<QFileDialog *>(Window);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        startFolder = dialog->directory().absolutePath();
        dialog->selectFile(other + QStringLiteral("/alternative.eml"));
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    w->OpenItem()->trigger();
    EXPECT_EQ(answers.Count(), 1);
    EXPECT_EQ(startFolder, Folder);
    EXPECT_EQ(filters, QStringList({QStringLiteral("E-Mail message files (*.msg *.eml)"),
                                    QStringLiteral("Other mail files (*.dat *.vcf *.ics)"),
                                    QStringLiteral("All supported files (*.msg *.eml *.dat *.vcf *.ics)"),
                                    QStringLiteral("All files (*)")}));
    EXPECT_EQ(Preview()->FileName(), other + QStringLiteral("/alternative.eml"));
    EXPECT_EQ(w->ShellTree()->SelectedPath(), other);
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("alternative.eml"); }, 30000));
    EXPECT_EQ(Preview()->FileName(), other + QStringLiteral("/alternative.eml"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("alternative.eml \u2014 ") + TSubMainForm::ProgramTitle());
    // Exit has the desktop's key.
    EXPECT_EQ(w->miExit()->shortcut(), QKeySequence(QKeySequence::Quit));
}

// File > Open while a large folder is being listed (the window takes its
// events during the listing, and the dialog opens then): the list moves to
// the file's folder once that listing has ended and selects the file
// there, not the first row.
TEST_F(MainWindowTest, AFileOpenedWhileAFolderIsListedIsSelectedInItsFolder)
{
    WithFolderTree();
    const QString other = Dir.path() + QStringLiteral("/other");
    MakeMailFolder(other);
    const QString big = Dir.path() + QStringLiteral("/big");
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 0; i < 3000; ++i)
        ASSERT_FALSE(WriteTestFile(big + QStringLiteral("/m%1.eml").arg(i), "Subject: s\r\n\r\nbody\r\n").isEmpty());
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    TModalAnswers answers([&](QWidget *Window) {
        auto *dialog = qobject_cast<QFileDialog *>(Window);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(other + QStringLiteral("/meeting.ics")); // not the first row
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    // The user's command arrives as a posted event, which the listing's
    // pumps take wherever the listing runs (a timer of the test would not
    // fire while the listing runs inside a timer's handler that Qt orders
    // before it).
    bool opened = false;
    std::function<void()> poll;
    QObject poller; // pending calls go with it
    poll = [&] {
        if (opened)
            return;
        if (!List()->InProcess()) {
            QMetaObject::invokeMethod(&poller, poll, Qt::QueuedConnection);
            return;
        }
        opened = true;
        GuiClock::SetSpeed(2); // the window's own delays as the other tests have them
        w->OpenItem()->trigger();
    };
    QMetaObject::invokeMethod(&poller, poll, Qt::QueuedConnection);
    GuiClock::SetSpeed(1000); // the listing surely takes its events (every 40 us)
    ASSERT_TRUE(w->ShellTree()->BrowseTo(big));
    ASSERT_TRUE(WaitUntil([&] { return opened && answers.Count() == 1; }, 20000)) << "no File > Open during the listing " << List()->View()->NodeCount() << " " << GetPIDLPath(List()->CurrentPIDL()).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return w->ShellTree()->SelectedPath() == other && List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 60000));
    Settle(300);
    EXPECT_EQ(FocusedName(), QStringLiteral("meeting.ics"));
    // The preview follows the focus after the window's delay (late on a
    // busy machine), and stays there.
    EXPECT_TRUE(WaitUntil([&] { return Preview()->FileName() == other + QStringLiteral("/meeting.ics"); }, 10000))
        << Preview()->FileName().toStdString();
    Settle(300);
    EXPECT_EQ(FocusedName(), QStringLiteral("meeting.ics"));
    EXPECT_EQ(Preview()->FileName(), other + QStringLiteral("/meeting.ics"));
}

// A ZIP archive opens like a folder: by a double click on its row, by "Go
// to folder" and from the tree; its mails list with their columns and
// preview, and a folder inside it opens the same way.
TEST_F(MainWindowTest, AZipArchiveOpensLikeAFolder)
{
    WithFolderTree();
    RegisterFileList();
    const QString zip = Folder + QStringLiteral("/box.zip");
    ASSERT_TRUE(WriteTestZip(zip, {{"top.eml", MimeMail("From: \"Top Sender\" <t@example.org>\r\nSubject: On top\r\n"
                                                          "Date: Tue, 3 Mar 2026 10:20:30 +0000",
                                                          "top body\r\n")},
                                   {"inbox/inner.eml", LargeTestMail("Inside the box", 2 * 1024 * 1024)}}));
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("box.zip")) >= 0 && !List()->InProcess(); }, 30000));
    const auto doubleClick = [&](const QString &Name) {
        TFileViewTree *view = List()->View();
        const int node = RowOf(Name);
        ASSERT_GE(node, 0) << Name.toStdString();
        const QPoint at = view->visualRect(view->model()->index(view->NodeRow(node), view->MainColumn())).center();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(QStringLiteral("box.zip"));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("top.eml")) >= 0 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(List()->View()->NodeCount(), 2);
    EXPECT_EQ(w->ShellTree()->SelectedPath(), zip);
    EXPECT_EQ(w->ListedFolder(), zip);
    ASSERT_TRUE(WaitUntil([&] { return Cell("top.eml", "Subject") == "On top"; }, 30000));
    EXPECT_EQ(Cell("top.eml", "Sender"), "Top Sender");
    EXPECT_FALSE(Cell("top.eml", "Date").isEmpty());
    List()->View()->SetFocusedNode(RowOf(QStringLiteral("top.eml")));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->HeaderHtml().contains(QLatin1String("On top")); }, 30000));
    EXPECT_FALSE(Preview()->NoMail());

    // The folder row inside the archive asks for its folder as a double
    // click on it does (the click itself is the end-to-end test's).
    List()->DoFolderChange(zip + QStringLiteral("/inbox/"));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("inner.eml")) >= 0 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(w->ListedFolder(), zip + QStringLiteral("/inbox/"));
    EXPECT_EQ(w->ShellTree()->SelectedPath(), zip);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("inbox ")));
    ASSERT_TRUE(WaitUntil([&] { return Cell("inner.eml", "Subject") == "Inside the box"; }, 30000));
    Snapshot(w, "zip-inner-folder");

    // Away and back by "Go to folder", the archive's name typed in.
    EXPECT_TRUE(w->GoToFolder(Folder));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("memo.msg")) >= 0 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(w->ListedFolder(), Folder);
    EXPECT_TRUE(w->GoToFolder(zip + QStringLiteral("/inbox")));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("inner.eml")) >= 0 && !List()->InProcess(); }, 30000));
    // From the tree: the archive's folder, then the archive's own top.
    ASSERT_TRUE(w->ShellTree()->BrowseTo(Folder));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("memo.msg")) >= 0 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(w->ListedFolder(), Folder);
    ASSERT_TRUE(w->ShellTree()->BrowseTo(zip));
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("top.eml")) >= 0 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(w->ListedFolder(), zip);
    EXPECT_FALSE(w->GoToFolder(zip + QStringLiteral("/../../etc")));
}

namespace {

// Three mails with a sender, recipients and a date, as a folder's files and
// as the members of an archive.
QList<TZipTestEntry> ShareMails()
{
    return {{QStringLiteral("message1.eml"),
             MimeMail("From: \"Alice Example\" <alice@example.org>\r\nTo: Bob Builder <bob@example.com>\r\n"
                      "Subject: Quarterly report for the board\r\nDate: Tue, 3 Mar 2026 10:20:30 +0000",
                      "one\r\n")},
            {QStringLiteral("message2.eml"),
             MimeMail("From: \"Carol Longname-Smith\" <carol@example.net>\r\nTo: Dave <dave@example.org>, "
                      "Eve <eve@example.org>\r\nSubject: Re: Lunch on Friday\r\nDate: Wed, 4 Mar 2026 11:00:00 +0000",
                      "two\r\n")},
            {QStringLiteral("message3.eml"),
             MimeMail("From: \"Frank Sender\" <frank@example.com>\r\nTo: Grace <grace@example.org>\r\n"
                      "Subject: Invoice 2026-03 attached\r\nDate: Thu, 5 Mar 2026 12:00:00 +0000",
                      "three\r\n")}};
}

} // namespace

// A folder opened from a list of folders (a ZIP archive is one) shares the
// pane as the folder's own list does when the window opens on it: the list
// of folders alone, with nothing in the date, sender and recipient columns,
// does not fix their widths at their captions'.
TEST_F(MainWindowTest, AFolderOrArchiveOpenedFromAListOfFoldersFitsItsColumns)
{
    WithFolderTree();
    const QString parent = Dir.path() + QStringLiteral("/parent");
    const QString plain = parent + QStringLiteral("/plain");
    const QString zip = parent + QStringLiteral("/box.zip");
    ASSERT_TRUE(QDir().mkpath(plain));
    for (const TZipTestEntry &mail : ShareMails())
        WriteTestFile(plain + u'/' + mail.Name, mail.Data);
    ASSERT_TRUE(WriteTestZip(zip, ShareMails()));
    const QStringList fields{QStringLiteral("FileName"), QStringLiteral("Date"), QStringLiteral("Sender"),
                             QStringLiteral("RecipientTo"), QStringLiteral("Subject")};
    const auto detailsIn = [&] {
        return WaitUntil([&] {
            return !List()->InProcess() && RowOf(QStringLiteral("message3.eml")) >= 0
                   && Cell("message3.eml", "Subject") == "Invoice 2026-03 attached"
                   && Cell("message1.eml", "Sender") == "Alice Example";
        }, 30000);
    };
    const auto widths = [&] {
        TFileViewTree *view = List()->View();
        QMap<QString, int> result;
        for (const QString &field : fields)
            result.insert(field, view->columnWidth(view->ColByName(field)));
        return result;
    };

    // The folder's own list, the window opened on it.
    Open(plain);
    ASSERT_TRUE(detailsIn());
    Settle(300);
    const QMap<QString, int> own = widths();
    TFileViewTree *view = List()->View();
    // The reference itself is fitted to the details, not to the captions.
    for (const QString &field : {QStringLiteral("Date"), QStringLiteral("Sender"), QStringLiteral("RecipientTo")}) {
        const QString caption = view->ColumnField(view->ColByName(field))->DisplayLabel();
        EXPECT_GT(own.value(field), view->header()->fontMetrics().horizontalAdvance(caption) + 20) << field.toStdString();
    }
    Snapshot(Window.get(), "list-folder-own");

    struct TCase
    {
        const char *Name;
        QString Path;
    };
    for (const TCase &c : {TCase{"box.zip", zip}, TCase{"plain", plain}}) {
        Window.reset();
        QFile::remove(UserDataFolder() + QStringLiteral("/desktop.xml"));
        Project = std::make_unique<TTestProject>(Scheme, Catalogue);
        WithFolderTree();
        TBrannocMainForm *w = Open(parent);
        ASSERT_TRUE(WaitUntil([&] { return RowOf(QLatin1String(c.Name)) >= 0 && !List()->InProcess(); }, 30000)) << c.Name;
        Settle(300); // the rows in their order
        view = List()->View();
        const QPoint at = view->visualRect(view->model()->index(view->NodeRow(RowOf(QLatin1String(c.Name))), view->MainColumn())).center();
        // A user's double click presses first (QTest's alone does not).
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(detailsIn()) << c.Name;
        EXPECT_EQ(QDir::cleanPath(w->ListedFolder()), c.Path);
        // The refit follows the details within a moment, later on a busy
        // machine.
        const auto near = [&] {
            const QMap<QString, int> now = widths();
            return std::all_of(fields.begin(), fields.end(),
                               [&](const QString &F) { return std::abs(now.value(F) - own.value(F)) <= 12; });
        };
        WaitUntil(near, 5000);
        Settle(100);
        const QMap<QString, int> opened = widths();
        // The same share of the pane, give or take what the focused row's
        // frame and the order in which the details came make of a column.
        for (const QString &field : fields)
            EXPECT_NEAR(opened.value(field), own.value(field), 12) << c.Name << " " << field.toStdString();
        Snapshot(w, QStringLiteral("list-opened-%1").arg(QLatin1String(c.Name)));
    }
}

// A folder whose name is no UTF-8 is a row of the tree with its raw bytes
// spelt out; a click on it lists its files, whose names may be raw too,
// and the preview shows them.
TEST_F(MainWindowTest, AFolderNamedByBytesThatAreNoUtf8OpensFromTheTree)
{
    WithFolderTree();
    const QByteArray raw = RawPath(Dir.path(), "Ablage \xe9t\xe9");
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const auto cleanUp = qScopeGuard([&] {
        Window.reset();
        RemoveRawTree(raw);
    });
    ASSERT_TRUE(WriteRawFile(raw + "/r\xe9sum\xe9.eml",
                             MimeMail("From: \"Raw Sender\" <raw@example.org>\r\nSubject: Filed under a Latin-1 name", "body\r\n")));
    ASSERT_TRUE(WriteRawFile(raw + "/plain.eml", MimeMail("From: p@example.org\r\nSubject: Plain one", "body\r\n")));
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("memo.msg")) >= 0 && !List()->InProcess(); }, 30000));
    TShellFolderTree *tree = w->ShellTree();
    const QModelIndex row = tree->Model()->index(DecodeFileName(raw));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), QStringLiteral("Ablage \\xE9t\\xE9"));
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    const QString rawMail = QStringLiteral("r\\xE9sum\\xE9.eml");
    ASSERT_TRUE(WaitUntil([&] {
        return !List()->InProcess() && Cell(rawMail, "Subject") == QStringLiteral("Filed under a Latin-1 name");
    }, 30000));
    EXPECT_EQ(List()->View()->NodeCount(), 2);
    EXPECT_EQ(EncodeFileName(w->ListedFolder()), raw);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Ablage \\xE9t\\xE9 ")));
    List()->View()->SetFocusedNode(RowOf(rawMail));
    ASSERT_TRUE(WaitUntil([&] { return Preview()->HeaderHtml().contains(QLatin1String("Filed under a Latin")); }, 30000));
    EXPECT_EQ(EncodeFileName(Preview()->FileName()), raw + "/r\xe9sum\xe9.eml");
    Snapshot(w, "raw-folder");

    // "Go.." names the folder as the tree does, and Enter on that text
    // keeps to it (not to a U+FFFD look-alike).
    QMenu *go = w->findChild<QAction *>(QStringLiteral("miGo"))->menu();
    auto *edit = w->findChild<QLineEdit *>(QStringLiteral("edFolder"));
    ASSERT_TRUE(go && edit);
    emit go->aboutToShow();
    EXPECT_EQ(edit->text(), Dir.path() + QStringLiteral("/Ablage \\xE9t\\xE9"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !List()->InProcess(); }, 30000));
    EXPECT_EQ(EncodeFileName(w->ListedFolder()), raw);
    EXPECT_EQ(List()->View()->NodeCount(), 2);
}

TEST_F(MainWindowTest, CheckedFilesAreCopiedThroughTheWizard)
{
    WithFolderTree();
    const QString dest = Dir.path() + QStringLiteral("/copies");
    ASSERT_TRUE(QDir().mkpath(dest));
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    List()->CheckFile(Folder + QStringLiteral("/memo.msg"), true);
    List()->CheckFile(Folder + QStringLiteral("/alternative.eml"), true);
    // The wizard goes to the folder and starts; the progress window, which
    // shows when the copy takes a while, closes itself.
    bool wizardShown = false;
    TModalAnswers answers([&](QWidget *Window) {
        auto *wizard = qobject_cast<TCustomWizard *>(Window);
        if (!wizard)
            return;
        wizardShown = true;
        auto *page = qobject_cast<TBrannocWizardFolderFrame *>(wizard->CurrentFrame());
        if (!page) {
            ADD_FAILURE() << "no destination page";
            wizard->reject();
            return;
        }
        page->edFolder()->setText(dest);
        wizard->Button(wbStart)->click();
    });
    RunConverterItem(QStringLiteral("Copy"));
    EXPECT_TRUE(wizardShown);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files), QStringList({QStringLiteral("alternative.eml"), QStringLiteral("memo.msg")}));
    EXPECT_EQ(ReadTestFile(dest + QStringLiteral("/memo.msg")), ReadTestFile(Folder + QStringLiteral("/memo.msg")));
    EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("/memo.msg")));
    Snapshot(w, "after-copy");
}

TEST_F(MainWindowTest, DeleteMovesTheFocusedFileToTheTrashAndTheListFollows)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    List()->View()->SetFocusedNode(RowOf(QStringLiteral("winmail.dat")));
    ASSERT_EQ(FocusedName(), QStringLiteral("winmail.dat"));
    const QByteArray bytes = ReadTestFile(Folder + QStringLiteral("/winmail.dat"));
    RunConverterItem(QStringLiteral("Delete"));
    EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("/winmail.dat")));
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files/winmail.dat");
    EXPECT_EQ(ReadTestFile(trash), bytes);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 4 && !List()->InProcess(); }, 30000));
    EXPECT_EQ(RowOf(QStringLiteral("winmail.dat")), -1);
    EXPECT_EQ(w->liFileCount()->text(), QStringLiteral("4"));
    QFile::remove(trash);
}

// Drops: one folder opens in the tree and starts nothing; files dropped on
// the Delete button become a Delete job for exactly those files that the
// filter takes; a drop on the list runs the first converter (Copy).
TEST_F(MainWindowTest, DroppedFilesRunTheConverterTheyFellOn)
{
    WithFolderTree();
    const QString other = Dir.path() + QStringLiteral("/other");
    const QString dest = Dir.path() + QStringLiteral("/copied");
    ASSERT_TRUE(QDir().mkpath(dest));
    for (const char *name : {"x.eml", "y.eml", "notes.txt", "z.eml"})
        WriteTestFile(other + u'/' + QLatin1String(name), name);
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    const auto drop = [](QWidget *Target, const QPoint &At, const QStringList &Paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &p : Paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(At, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &enter);
        QDropEvent dropped(QPointF(At), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    };
    const auto buttonOf = [&](const QString &Caption) -> QWidget * {
        for (QAction *item : w->tbConvert()->actions())
            if (item->text() == Caption)
                return w->tbConvert()->widgetForAction(item);
        return nullptr;
    };
    // One folder on the tree.
    EXPECT_TRUE(drop(w->ShellTree()->viewport(), QPoint(5, 5), {other}));
    EXPECT_EQ(w->ShellTree()->SelectedPath(), other);
    // Files on Delete.
    QWidget *deleteButton = buttonOf(QStringLiteral("Delete"));
    ASSERT_NE(deleteButton, nullptr);
    EXPECT_TRUE(drop(w->tbConvert(), deleteButton->geometry().center(), {other + QStringLiteral("/x.eml"), other + QStringLiteral("/y.eml")}));
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(other + QStringLiteral("/y.eml")); }, 30000));
    EXPECT_EQ(QDir(other).entryList(QDir::Files), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("z.eml")}));

    // On the list: the first converter, Copy.
    TModalAnswers answers([&](QWidget *Window) {
        auto *wizard = qobject_cast<TCustomWizard *>(Window);
        if (!wizard)
            return;
        auto *page = qobject_cast<TBrannocWizardFolderFrame *>(wizard->CurrentFrame());
        ASSERT_NE(page, nullptr);
        page->edFolder()->setText(dest);
        wizard->Button(wbStart)->click();
    });
    ASSERT_TRUE(WaitUntil([&] { return !List()->InProcess(); }, 30000));
    EXPECT_TRUE(drop(List()->View()->viewport(), QPoint(10, 10), {other + QStringLiteral("/z.eml")}));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(dest + QStringLiteral("/z.eml")); }, 30000));
    EXPECT_EQ(QDir(dest).entryList(QDir::Files), QStringList{QStringLiteral("z.eml")});
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/z.eml")));
}

// The menu bar: File, Edit, View, Favorites, Process, Help; Edit holds the
// list's commands, Favorites "Go..", "Add Favorite" and the favourites.
TEST_F(MainWindowTest, EditAndFavoritesMenusShowTheirCommands)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() == 5 && !List()->InProcess(); }, 30000));
    QStringList menus;
    for (QAction *a : w->MenuBar()->actions())
        if (a->isVisible())
            menus << a->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                  QStringLiteral("F&avorites"), QStringLiteral("&Process"), QStringLiteral("&Help")}));
    emit w->miEdit()->aboutToShow();
    QStringList edit;
    for (QAction *a : w->miEdit()->actions())
        if (!a->isSeparator())
            edit << a->text();
    EXPECT_TRUE(edit.contains(QStringLiteral("Check all"))) << edit.join(u',').toStdString();
    // The commands for the rows come first, the toolbar's own actions.
    EXPECT_EQ(edit.mid(0, 5), (QStringList{QStringLiteral("Open"), QStringLiteral("Show in Folder"), QStringLiteral("Copy"),
                                           QStringLiteral("Delete"), QStringLiteral("Print")}))
        << edit.join(u',').toStdString();
    for (QAction *a : w->miEdit()->actions())
        if (a->text() == QLatin1String("Copy") || a->text() == QLatin1String("Print")) {
            EXPECT_TRUE(w->tbConvert()->actions().contains(a)) << a->text().toStdString();
        }
    // The rows' menu offers the Edit menu's own actions for the rows.
    List()->BuildRowMenu();
    QStringList rows;
    for (QAction *a : List()->OrderMenu()->actions()) {
        if (a->isSeparator())
            continue;
        rows << a->text();
        EXPECT_TRUE(w->miEdit()->actions().contains(a)) << a->text().toStdString();
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Open"), QStringLiteral("Show in Folder"), QStringLiteral("Copy"),
                                 QStringLiteral("Delete"), QStringLiteral("Print"), QStringLiteral("Check"),
                                 QStringLiteral("Uncheck")}));
    // The shared toolbar actions are drawn as menu entries with their
    // captions, not as the toolbar's buttons inside the menu.
    for (QMenu *menu : {w->miEdit(), List()->OrderMenu()}) {
        (void)menu->sizeHint(); // lays the entries out, asking each action for a widget
        EXPECT_TRUE(menu->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly).isEmpty()) << menu->title().toStdString();
    }
    // Opening the menu again neither doubles nor loses a command.
    const int count = w->miEdit()->actions().size();
    emit w->miEdit()->aboutToShow();
    EXPECT_EQ(w->miEdit()->actions().size(), count);
    // Check all from the menu checks the list's rows.
    for (QAction *a : w->miEdit()->actions())
        if (a->text() == QLatin1String("Check all"))
            a->trigger();
    int checked = 0;
    for (int node = 0; node < List()->View()->NodeCount(); ++node)
        checked += List()->View()->CheckState(node) == Qt::Checked;
    EXPECT_EQ(checked, 5);
    w->miAddFavoriteClick();
    emit w->miFavorites()->aboutToShow();
    QStringList favourites;
    for (QAction *a : w->miFavorites()->actions())
        if (!a->isSeparator())
            favourites << a->text();
    EXPECT_EQ(favourites, (QStringList{QStringLiteral("Go.."), QStringLiteral("Add Favorite"), QFileInfo(Folder).fileName()}));
}

TEST(MainWindowFilters, SeveralFileTypesGetAnAllSupportedEntry)
{
    TxmlParser parser;
    parser.LoadFromBytes(R"(<filter><item ext="msg;eml" name="Mail"/><item ext="vcf" name="Contacts"/><other/></filter>)");
    const auto root = parser.TakeRoot();
    EXPECT_EQ(TBrannocMainForm::OpenFileFilters(root->FindNode(QStringLiteral("filter"))),
              QStringList({QStringLiteral("Mail (*.msg *.eml)"), QStringLiteral("Contacts (*.vcf)"),
                           QStringLiteral("All supported files (*.msg *.eml *.vcf)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(TBrannocMainForm::OpenFileFilters(nullptr), QStringList({QStringLiteral("All files (*)")}));
}

TEST_F(MainWindowTest, PrintOpensThePrintWindowWithThePreviewedMessage)
{
    const QString memo = Folder + QStringLiteral("/memo.msg");
    TBrannocMainForm *w = Open(memo);
    ASSERT_TRUE(w->miPrint());
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    const auto savedProc = PrintWindowProc;
    QStringList files;
    bool mailJob = false;
    bool preview = false;
    QString type;
    PrintWindowProc = [&](TCustomProperties *Job) {
        mailJob = qobject_cast<TEMLProperties *>(Job) != nullptr;
        preview = Job->Preview();
        type = QString::fromLatin1(Job->ReadConvertTypeCmd());
        for (int i = 0; i < Job->List()->Count(); ++i)
            files << Job->List()->GetPath(i);
    };
    {
        // Without any printer the print window still opens: it prints to a
        // PDF file.
        TTestPrinters none{{}};
        w->miPrint()->trigger();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        EXPECT_EQ(files, QStringList{memo});
        files.clear();
    }
    TTestPrinters printers{{QStringLiteral("Front desk")}};
    w->miPrint()->trigger();
    PrintWindowProc = savedProc;
    ShowMessageProc = {};
    EXPECT_TRUE(mailJob);
    EXPECT_TRUE(preview);
    EXPECT_EQ(type.toLower(), QStringLiteral("pdf"));
    EXPECT_EQ(files, QStringList{memo});
}

// The whole road of printing: the chosen messages go through the mail output
// into one PDF, the print window shows it and prints every page.
TEST_F(MainWindowTest, ThreeMessagesPrintThroughThePrintWindow)
{
    ASSERT_TRUE(QFile::copy(FixturePath(QStringLiteral("mail/htmlattach.eml")), Folder + QStringLiteral("/htmlattach.eml")));
    const QString memo = Folder + QStringLiteral("/memo.msg");
    TBrannocMainForm *w = Open(memo);
    // The program's PDF layer combines, its mail data module opens the
    // messages the job asks for.
    RegisterOutputModules();
    const auto savedBuilder = ReportColumnsBuilder;
    RegisterMailProjectData();
    auto mailData = TProjectData::Create<TEMLProjectData>();
    const QString output = Dir.path() + QStringLiteral("/printed.pdf");
    TTestPrinters printers{{QStringLiteral("Front desk")}, output};
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    const auto pageCount = [](const QString &File) {
        QPdfDocument doc;
        return doc.load(File) == QPdfDocument::Error::None ? doc.pageCount() : -1;
    };
    int previewed = -1;
    QString temp;
    const auto savedProc = PrintWindowProc;
    PrintWindowProc = [&](TCustomProperties *Job) {
        // Two more chosen messages, each with the empty message slot that the
        // mail list gives its entries.
        for (const char *name : {"alternative.eml", "htmlattach.eml"}) {
            const int i = Job->List()->Add(Folder + u'/' + QLatin1String(name));
            Job->List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo);
        }
        TPrintForm form;
        ASSERT_TRUE(form.Prepare(Job));
        temp = form.TempFileName();
        EXPECT_TRUE(form.LastError().isEmpty()) << form.LastError().toStdString();
        previewed = pageCount(temp);
        form.resize(940, 693);
        form.show();
        Snapshot(&form, QStringLiteral("print-three-messages"));
        form.PrintSettingsFrame()->btnPrint()->click();
    };
    w->miPrint()->trigger();
    PrintWindowProc = savedProc;
    ShowMessageProc = {};
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    EXPECT_GE(previewed, 3);
    EXPECT_EQ(pageCount(output), previewed);
    EXPECT_FALSE(QFileInfo::exists(temp));
    mailData.reset();
    ReportColumnsBuilder = savedBuilder;
}

// A file whose name is Latin-1 bytes, beside its U+FFFD look-alike, on
// every way in: the program's argv, a dropped file URL with "%E9", and the
// Open dialog (which shows the look-alike's name for both). The file the
// user meant is the one acted on; where the dialog cannot tell them apart
// the user is told and nothing is opened.
TEST_F(MainWindowTest, ANameThatIsNoUtf8ArrivesByItsBytesOnEveryWayIn)
{
    WithFolderTree();
    const QString latin = Dir.path() + QStringLiteral("/latin");
    const QString alone = Dir.path() + QStringLiteral("/alone");
    ASSERT_TRUE(QDir().mkpath(latin) && QDir().mkpath(alone));
    const QByteArray raw("caf\xe9.eml"), lookAlike("caf\xef\xbf\xbd.eml"), single("gr\xfc\xdf.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(latin, raw), ReadTestFile(FixturePath(QStringLiteral("mail/alternative.eml")))));
    ASSERT_TRUE(WriteRawFile(RawPath(latin, lookAlike), "look-alike"));
    ASSERT_TRUE(WriteRawFile(RawPath(alone, single), "single"));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(Dir.path())); });
    const QString rawPath = latin + u'/' + DecodeFileName(raw);

    // argv: the parameter keeps its bytes.
    const QByteArray argvPath = RawPath(latin, raw);
    const char *argv[] = {"quillmont", argvPath.constData(), nullptr};
    TBrannocMainForm *w = Open(DecodeArguments(2, argv).value(0));
    EXPECT_EQ(Preview()->FileName(), rawPath);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("caf\\xE9.eml"))) << w->windowTitle().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("caf\\xE9.eml"); }, 30000));

    // The Open dialog answers the look-alike's name for both files: refused
    // with a message; in a folder where one file alone looks so, that file.
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    QString pick;
    TModalAnswers answers([&](QWidget *Window) {
        auto *dialog = qobject_cast<QFileDialog *>(Window);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(pick);
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    pick = latin + u'/' + QFile::decodeName(raw);
    w->OpenItem()->trigger();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.value(0).contains(QStringLiteral("Several files"))) << shown.value(0).toStdString();
    EXPECT_EQ(Preview()->FileName(), rawPath);
    pick = alone + u'/' + QFile::decodeName(single);
    w->OpenItem()->trigger();
    EXPECT_EQ(Preview()->FileName(), alone + u'/' + DecodeFileName(single));
    EXPECT_EQ(shown.size(), 1);
    // The list follows to the file's folder; once it shows the file there,
    // the preview still shows that file.
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("gr\\xFC\\xDF.eml"); }, 30000));
    EXPECT_EQ(Preview()->FileName(), alone + u'/' + DecodeFileName(single));
    // A name typed that names nothing opens nothing.
    pick = alone + QStringLiteral("/missing.eml");
    w->OpenItem()->trigger();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(Preview()->FileName(), alone + u'/' + DecodeFileName(single));
    ShowMessageProc = {};

    // A drop of "file:///.../caf%E9.eml" on Delete trashes that file alone.
    QWidget *deleteButton = nullptr;
    for (QAction *item : w->tbConvert()->actions())
        if (item->text() == QLatin1String("Delete"))
            deleteButton = w->tbConvert()->widgetForAction(item);
    ASSERT_NE(deleteButton, nullptr);
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), "file://" + QFile::encodeName(latin).toPercentEncoding("/") + "/caf%E9.eml\r\n");
    const QPoint at = deleteButton->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->tbConvert(), &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->tbConvert(), &dropped);
    ASSERT_TRUE(WaitUntil([&] { return !RawExists(RawPath(latin, raw)); }, 30000));
    EXPECT_EQ(ReadRawFile(RawPath(latin, lookAlike)), "look-alike");
}

// A "file:" URL on the command line names the file its escapes spell as
// bytes; a URL of another computer (or without a path) is refused with a
// message, and the window starts as it does without a parameter.
TEST_F(MainWindowTest, AFileUrlParameterOpensItsFileOrIsRefused)
{
    const QString raw = QStringLiteral("/tmp/caf") + DecodeFileName("\xe9") + QStringLiteral(".eml");
    const struct
    {
        QString Parameter;
        QString Path;
        bool Refused;
    } cases[] = {
        {"/tmp/a.eml", "/tmp/a.eml", false},
        {"mail/a.eml", "mail/a.eml", false},
        {"file:///tmp/a%20b.eml", "/tmp/a b.eml", false},
        {"FILE://localhost/tmp/a.eml", "/tmp/a.eml", false},
        {"file:///tmp/caf%E9.eml", raw, false},
        {"file:///tmp/caf%C3%A9.eml", QStringLiteral("/tmp/caf\u00e9.eml"), false},
        {"file://server/share/a.eml", "", true},
        {"file:a.eml", "", true},
        {"file:///tmp/a.eml?part=2#top", "/tmp/a.eml", false},
        {"file:///tmp/50%.eml", "", true},
        {"file:///tmp/a.eml%00.pdf", "", true},
    };
    for (const auto &c : cases) {
        QString refusal;
        EXPECT_EQ(TBrannocMainForm::CommandLinePath(c.Parameter, &refusal), c.Path) << c.Parameter.toStdString();
        EXPECT_EQ(!refusal.isEmpty(), c.Refused) << c.Parameter.toStdString();
    }

    WithFolderTree();
    const QString memo = Folder + QStringLiteral("/memo.msg");
    TBrannocMainForm *w = Open(QString::fromLatin1(UrlOfLocalFile(memo).toEncoded()));
    EXPECT_EQ(Preview()->FileName(), memo);
    ASSERT_TRUE(WaitUntil([&] { return FocusedName() == QStringLiteral("memo.msg"); }, 30000));
    EXPECT_EQ(List()->View()->NodeCount(), 5);

    Restart();
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    w = Open(QStringLiteral("file://elsewhere/mail/a.eml"));
    EXPECT_TRUE(w->Parameter().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, 5000));
    ShowMessageProc = {};
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.value(0).contains(QStringLiteral("file://elsewhere/mail/a.eml"))) << shown.value(0).toStdString();
}

// A parameter that names nothing (a path that is not there, a URL whose
// escape spells no byte or a NUL, or whose path without its query and
// fragment is not there) is told, naming it as given, and the window
// starts as it does without one; a URL's query and fragment do not stand
// in the way of its file. A ZIP archive opens as the folder the tree and
// the list show it as.
TEST_F(MainWindowTest, AParameterThatNamesNothingIsToldAndAnArchiveOpensAsItsFolder)
{
    WithFolderTree();
    // A file whose name holds "%", which a URL writes "%25".
    WriteTestFile(Folder + QStringLiteral("/50%.eml"), MimeMail("From: p@example.org\r\nSubject: Half", "x\r\n"));
    const QString folderUrl = QString::fromLatin1(UrlOfLocalFile(Folder).toEncoded());
    const QString memo = Folder + QStringLiteral("/memo.msg");
    const struct
    {
        QString Parameter;
        QString Opens; // the previewed file; empty: told
    } cases[] = {
        {Folder + QStringLiteral("/nonexist.eml"), QString()},
        {QStringLiteral("no/such/mail.eml"), QString()},
        {folderUrl + QStringLiteral("/50%.eml"), QString()},
        {folderUrl + QStringLiteral("/memo.msg%00.eml"), QString()},
        {folderUrl + QStringLiteral("/gone.eml?memo.msg"), QString()},
        {folderUrl + QStringLiteral("/gone.eml#memo.msg"), QString()},
        {folderUrl + QStringLiteral("/memo.msg?view=1#top"), memo},
        {folderUrl + QStringLiteral("/50%25.eml"), Folder + QStringLiteral("/50%.eml")},
    };
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    const auto restore = qScopeGuard([] { ShowMessageProc = {}; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Parameter.toStdString());
        if (Window)
            Restart();
        shown.clear();
        TBrannocMainForm *w = Open(c.Parameter);
        if (!c.Opens.isEmpty()) {
            EXPECT_EQ(Preview()->FileName(), c.Opens);
            Settle(300);
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(w->Parameter().isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, 5000));
        EXPECT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.value(0).contains(u'"' + DisplayFileName(c.Parameter) + u'"')) << shown.value(0).toStdString();
        EXPECT_TRUE(Preview()->FileName().isEmpty()) << Preview()->FileName().toStdString();
    }

    RegisterFileList();
    const QString zip = Folder + QStringLiteral("/box.zip");
    ASSERT_TRUE(WriteTestZip(zip, {{"top.eml", MimeMail("From: t@example.org\r\nSubject: On top", "top body\r\n")},
                                   {"inbox/inner.eml", MimeMail("From: i@example.org\r\nSubject: Inside", "x\r\n")}}));
    for (const QString &parameter : {zip, QString::fromLatin1(UrlOfLocalFile(zip).toEncoded())}) {
        SCOPED_TRACE(parameter.toStdString());
        Restart();
        shown.clear();
        TBrannocMainForm *w = Open(parameter);
        EXPECT_TRUE(w->FolderTreeItem()->isChecked());
        ASSERT_TRUE(WaitUntil([&] { return RowOf(QStringLiteral("top.eml")) >= 0 && !List()->InProcess(); }, 30000));
        EXPECT_EQ(w->ListedFolder(), zip);
        EXPECT_EQ(w->ShellTree()->SelectedPath(), zip);
        EXPECT_EQ(List()->View()->NodeCount(), 2);
        EXPECT_TRUE(Preview()->FileName().isEmpty()) << Preview()->FileName().toStdString();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    }

    // An entry named as the program's messages name one: previewed at once
    // (through its copy), its folder inside the archive listed with the
    // archive focused in the tree, the entry focused; a folder inside the
    // archive opens as that folder; an entry that is not there is told. A
    // file named with a leading "-", given relative to the current folder,
    // is previewed.
    WriteTestFile(Folder + QStringLiteral("/-dash.eml"), MimeMail("From: d@example.org\r\nSubject: Dashed", "x\r\n"));
    const QString current = QDir::currentPath();
    const auto back = qScopeGuard([current] { QDir::setCurrent(current); });
    QDir::setCurrent(Folder);
    const struct
    {
        QString Parameter, Listed, Focused, Subject;
    } entries[] = {
        {zip + QStringLiteral("/inbox/inner.eml"), zip + QStringLiteral("/inbox/"), QStringLiteral("inner.eml"), QStringLiteral("Inside")},
        {zip + QStringLiteral("/top.eml"), zip, QStringLiteral("top.eml"), QStringLiteral("On top")},
        {zip + QStringLiteral("/inbox"), zip + QStringLiteral("/inbox/"), QString(), QString()},
        {QStringLiteral("-dash.eml"), Folder, QStringLiteral("-dash.eml"), QStringLiteral("Dashed")},
        {zip + QStringLiteral("/inbox/gone.eml"), QString(), QString(), QString()},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.Parameter.toStdString());
        Restart();
        shown.clear();
        TBrannocMainForm *w = Open(e.Parameter);
        if (e.Listed.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, 5000));
            EXPECT_TRUE(shown.value(0).contains(u'"' + e.Parameter + u'"')) << shown.value(0).toStdString();
            continue;
        }
        if (!e.Subject.isEmpty()) {
            EXPECT_TRUE(WaitUntil([&] { return Preview()->Message() && Preview()->Message()->Subject() == e.Subject; }, 30000))
                << Preview()->FileName().toStdString();
        }
        ASSERT_TRUE(WaitUntil([&] { return List()->View()->NodeCount() > 0 && !List()->InProcess(); }, 30000));
        EXPECT_EQ(w->ListedFolder(), e.Listed);
        EXPECT_EQ(w->ShellTree()->SelectedPath(), e.Listed == Folder ? Folder : zip);
        if (!e.Focused.isEmpty()) {
            EXPECT_TRUE(WaitUntil([&] { return FocusedName() == e.Focused; }, 5000)) << FocusedName().toStdString();
            // The title names the file opened while its folder is shown.
            EXPECT_TRUE(w->windowTitle().startsWith(e.Focused + u' ')) << w->windowTitle().toStdString();
        }
        Settle(200);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    }
}

// The parameter among the arguments: the first, whatever it begins with;
// after "--" the one that follows.
TEST(MainWindowParameter, TheFirstArgumentNamesWhatToOpen)
{
    const struct
    {
        QStringList Arguments;
        QString Parameter;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("mail.eml")}, QStringLiteral("mail.eml")},
        {{QStringLiteral("-notes.eml"), QStringLiteral("other.eml")}, QStringLiteral("-notes.eml")},
        {{QStringLiteral("--"), QStringLiteral("-notes.eml")}, QStringLiteral("-notes.eml")},
        {{QStringLiteral("--")}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TBrannocMainForm::ParameterOfArguments(c.Arguments), c.Parameter) << c.Arguments.join(u' ').toStdString();
}

// A window narrowed takes room from the tree and the preview for the list;
// grown again (in steps, as a frame is dragged, or at once) it gives them
// back the widths they had, and no more.
TEST_F(MainWindowTest, TheTreeAndThePreviewGetTheirWidthsBackWhenTheWindowGrowsAgain)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    w->resize(1280, 800);
    Settle(100);
    ASSERT_TRUE(w->pnInfo()->isVisible());
    // A preview wider than its least width, whatever the test's screen.
    const QList<int> sizes = w->pnMain()->sizes();
    DragSplitterTo(w->pnMain(), sizes[0] + sizes[1] - 320);
    const int tree = w->Splitter()->sizes().value(0), preview = w->pnInfo()->width();
    ASSERT_EQ(preview, 320);
    ASSERT_GT(tree, 0);
    for (const int steps : {1, 4}) {
        SCOPED_TRACE(steps);
        w->resize(800, 600);
        Settle(50);
        EXPECT_LT(w->pnInfo()->width(), preview);
        for (int step = 1; step <= steps; ++step) {
            w->resize(800 + 480 * step / steps, 600 + 200 * step / steps);
            Settle(20);
        }
        EXPECT_EQ(w->Splitter()->sizes().value(0), tree);
        EXPECT_EQ(w->pnInfo()->width(), preview);
    }
}

// Below the list, the preview dragged to 432 px in a window 720 px high
// keeps that height: the window made 500 px high shows less of it, 720 px
// high again all of it; the settings keep the height wanted, and after a
// restart in the low window the preview has it back once the window is
// high again.
TEST_F(MainWindowTest, ThePreviewsHeightBelowTheListIsKeptOverALowWindowAndARestart)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    w->resize(1024, 720);
    Settle(100);
    w->InfoLayoutToolbarFrame()->miLayoutBottom()->trigger();
    ASSERT_EQ(w->InfoLayout(), ilBottom);
    Settle(50);
    const QList<int> sizes = w->pnMain()->sizes();
    DragSplitterTo(w->pnMain(), sizes[0] + sizes[1] - 432);
    ASSERT_EQ(w->pnInfo()->height(), 432);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "resized");
        w->resize(1024, 500);
        Settle(50);
        EXPECT_LT(w->pnInfo()->height(), 432);
        EXPECT_GT(w->pgMain()->height(), 40);
        if (restart) {
            Restart();
            ASSERT_TRUE(Ini().OpenKey(QStringLiteral("Desktop"), false));
            EXPECT_EQ(Ini().ReadString(QStringLiteral("Info"), QString()).section(u',', 1), QStringLiteral("432"));
            w = Open(Folder);
            w->resize(1024, 500);
            Settle(100);
            ASSERT_EQ(w->InfoLayout(), ilBottom);
            EXPECT_LT(w->pnInfo()->height(), 432);
        }
        w->resize(1024, 720);
        Settle(50);
        EXPECT_EQ(w->pnInfo()->height(), 432);
    }
}

// The tree dragged to 350 px and the preview to 318 px in a window 1024 px
// wide; narrowed to 800 px both give; the preview dragged to 300 px there
// keeps it as the window widens by a pixel (the tree gives instead), after
// a restart too; at 1024 px both have their widths again.
TEST_F(MainWindowTest, APaneDraggedInANarrowedWindowKeepsItsWidthAndTheOtherGives)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    w->resize(1024, 640);
    Settle(100);
    ASSERT_TRUE(w->pnInfo()->isVisible());
    DragSplitterTo(w->Splitter(), 350);
    QList<int> sizes = w->pnMain()->sizes();
    DragSplitterTo(w->pnMain(), sizes[0] + sizes[1] - 318);
    ASSERT_EQ(w->Splitter()->sizes().value(0), 350);
    ASSERT_EQ(w->pnInfo()->width(), 318);
    w->resize(800, 640);
    Settle(50);
    EXPECT_LT(w->Splitter()->sizes().value(0), 350);
    EXPECT_LT(w->pnInfo()->width(), 318);
    sizes = w->pnMain()->sizes();
    DragSplitterTo(w->pnMain(), sizes[0] + sizes[1] - 300);
    ASSERT_EQ(w->pnInfo()->width(), 300);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "widened");
        if (restart) {
            Restart();
            w = Open(Folder);
        }
        w->resize(801, 640);
        Settle(50);
        EXPECT_EQ(w->pnInfo()->width(), 300);
        EXPECT_LT(w->Splitter()->sizes().value(0), 350);
    }
    w->resize(1024, 640);
    Settle(50);
    EXPECT_EQ(w->Splitter()->sizes().value(0), 350);
    EXPECT_EQ(w->pnInfo()->width(), 300);
}

// The key after Alt (or in an open menu) that an item's "&" marks; none
// when it marks none.
QChar Accelerator(const QString &Text)
{
    for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
        if (Text[i] != u'&')
            continue;
        if (Text[i + 1] != u'&')
            return Text[i + 1].toLower();
        ++i;
    }
    return QChar();
}

// Every menu of the menu bar, and every item of each menu, has a key of its
// own: Alt+F opens File alone, O in File chooses "Open..." alone.
TEST_F(MainWindowTest, EveryMenuAndMenuItemHasItsOwnAccelerator)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    const auto clashes = [](const QList<QAction *> &Items) {
        QMap<QChar, QStringList> byKey;
        for (QAction *a : Items)
            if (a->isVisible() && !a->isSeparator() && !Accelerator(a->text()).isNull())
                byKey[Accelerator(a->text())] << a->text();
        QStringList out;
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
            if (it.value().size() > 1)
                out << it.value().join(QStringLiteral(" / "));
        return out.join(QStringLiteral("; ")).toStdString();
    };
    EXPECT_EQ(clashes(w->MenuBar()->actions()), "");
    for (QAction *bar : w->MenuBar()->actions()) {
        QMenu *menu = bar->menu();
        if (!menu || !bar->isVisible())
            continue;
        emit menu->aboutToShow();
        EXPECT_EQ(clashes(menu->actions()), "") << bar->text().toStdString();
    }
    EXPECT_EQ(Accelerator(w->miFile()->menuAction()->text()), u'f');
    EXPECT_EQ(Accelerator(w->OpenItem()->text()), u'o');
}

// The counter of the status bar counts the rows the search leaves: none
// for a text no name holds, one for "memo", every row again for no text.
TEST_F(MainWindowTest, TheItemCounterCountsTheRowsTheSearchShows)
{
    WithFolderTree();
    TBrannocMainForm *w = Open(Folder);
    ASSERT_TRUE(WaitUntil([&] { return List()->UpdateFinished() && List()->View()->NodeCount() == 5; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return w->liFileCount()->text() == QLatin1String("5"); }, 5000));
    const struct
    {
        const char *Search;
        int Rows;
    } cases[] = {{"no name holds this", 0}, {"memo", 1}, {"m", 4}, {"", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Search);
        List()->SearchEdit()->setText(QString::fromLatin1(c.Search));
        ASSERT_TRUE(WaitUntil([&] { return List()->View()->Model()->rowCount() == c.Rows; }, 10000))
            << List()->View()->Model()->rowCount();
        EXPECT_TRUE(WaitUntil([&] { return w->liFileCount()->text() == QString::number(c.Rows); }, 5000))
            << w->liFileCount()->text().toStdString();
    }
}
