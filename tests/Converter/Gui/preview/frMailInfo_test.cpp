#include "preview/frMailInfo.h"
#include "FileSizeLimit.h"
#include "framework/FileFailureTestSupport.h"
#include "../Mail/message/BodyTextFixtures.h"

#include "message/FileMailMsg.h"
#include "GuiTestSupport.h"
#include "preview/MailInfoHtml.h"
#include "preview/MailInfoImageTask.h"
#include "model/MailMsgObj.h"
#include "preview/MailTestMessages.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "xShell.h"

#include "xFileUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include "preview/TapeGrid.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include "preview/frMailAttachment.h"
#include <QToolBar>
#include <QMenu>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace {

// A web server on 127.0.0.1 answering every GET with a 1 x 1 PNG (or a
// body of the size asked for), counting the requests it got.
class TPictureServer : public QObject
{
public:
    TPictureServer()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = FServer.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray request = s->readAll();
                    if (!request.startsWith("GET "))
                        return;
                    const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
                    Paths << QString::fromLatin1(path);
                    if (request.toLower().contains("\r\ncookie:"))
                        ++CookiesSeen;
                    QByteArray body = QByteArray::fromBase64(
                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
                    if (path.startsWith("/big"))
                        body = QByteArray(TMailInfoImageTask::MaxPictureBytes + 1024, 'x');
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nSet-Cookie: track=1\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString Url(const QString &Path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(Path); }
    QStringList Paths;
    int CookiesSeen = 0;

private:
    QTcpServer FServer;
};

// What the desktop opener was asked to open.
QStringList &OpenedLinks()
{
    static QStringList links;
    return links;
}
bool RecordLink(const QUrl &Url)
{
    OpenedLinks() << Url.toString();
    return true;
}

class MailInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Dir.path() + u'/';
        InitializeMailModules();
        OpenedLinks().clear();
        SetOpenUrlHook(&RecordLink);
        Frame = std::make_unique<TMailInfoFrame>();
        Frame->resize(820, 620);
        Frame->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { SetOpenUrlHook(nullptr); }

    std::shared_ptr<IMailMessage> Open(const QString &Name, const QByteArray &Bytes)
    {
        const QString path = WriteTestFile(Root + Name, Bytes);
        return TFileMailMsgRequest::Create(path, true)->OpenMessage();
    }
    // Shows a message and waits until its body page has loaded.
    void Show(const std::shared_ptr<IMailMessage> &Msg)
    {
        const int loads = Frame->BodyLoads();
        Frame->Navigate(Msg);
        ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > loads; }, 60000));
    }
    // Runs our own script in the body page (the message's scripts are off).
    static QVariant Eval(QWebEnginePage *Page, const QString &Script)
    {
        QVariant result;
        bool done = false;
        Page->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, 30000);
        return result;
    }
    QVariant EvalBody(const QString &Script) { return Eval(Frame->BodyView()->page(), Script); }
    // Lets the view finish pending picture requests.
    static void Settle(int Ms = 300)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }

    TGuiTestServices Services;
    TClockSpeed Speed{1};
    QTemporaryDir Dir;
    QString Root;
    std::unique_ptr<TMailInfoFrame> Frame;
};

} // namespace

TEST(MailInfoHtml, Initials)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Anna-Lena van Dijk", "AD"}, {"", "~"}, {"   ", "~"}, {"bob", "B"}, {"123 456", ""},
        {"@home, 7 ernst", "HE"}, {"o'neil, mary", "OM"},
    };
    for (const auto &[text, initials] : cases)
        EXPECT_EQ(AvatarInitials(QString::fromUtf8(text)), QString::fromUtf8(initials)) << text;
}

TEST_F(MailInfoTest, StatesEmptyNoMailAndPages)
{
    ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > 0; }, 60000));
    EXPECT_TRUE(Frame->NoMail());
    EXPECT_TRUE(Frame->BodyHtmlShown().contains("No mail to view"));
    EXPECT_FALSE(Frame->HeaderView()->isVisible());
    EXPECT_FALSE(Frame->PageStrip()->isVisible());
    Snapshot(Frame.get(), "empty");

    Frame->Navigate(nullptr);
    EXPECT_TRUE(Frame->NoMail());
    EXPECT_TRUE(Frame->HeaderHtml().contains("No mail to show"));
    EXPECT_FALSE(Frame->PageEnabled(TMailInfoFrame::pgText));
    Settle(500);
    Snapshot(Frame.get(), "nomail");

    // Text only: the Text page and its cell are current.
    Frame->Navigate(Open("text.eml", MimeMail("From: t@example.org\r\nSubject: Plain", "just text\r\n")));
    EXPECT_FALSE(Frame->NoMail());
    EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgText);
    EXPECT_EQ(Frame->PageStrip()->Col(), 1);
    EXPECT_EQ(Frame->BodyTextView()->toPlainText().trimmed(), "just text");
    EXPECT_TRUE(Frame->HeadersTextView()->toPlainText().contains("Subject: Plain"));
    Settle(500);
    Snapshot(Frame.get(), "text");

    // Neither body: the HTML page with the empty text, the Text page off.
    Frame->Navigate(Open("none.eml", "From: n@example.org\r\nSubject: Nothing\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B--\r\n"));
    EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgHTML);
    EXPECT_FALSE(Frame->PageEnabled(TMailInfoFrame::pgText));
}

// A message that is one line of several megabytes (a damaged or padded
// file) shows the start of its text, in lines the view lays out quickly,
// and says that the rest is not shown.
TEST_F(MailInfoTest, AHugeTextShowsItsStartOnly)
{
    QByteArray body = "Start of the long line ";
    body += QByteArray(3 * 1024 * 1024, 'x');
    Frame->Navigate(Open("huge.eml", MimeMail("From: h@example.org\r\nSubject: Huge", body + "\r\n")));
    const QString shown = Frame->BodyTextView()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Start of the long line xxx")));
    EXPECT_LE(shown.size(), (1 << 20) + (1 << 20) / 2000 + 200);
    qsizetype longest = 0;
    for (const QString &line : shown.split(u'\n'))
        longest = qMax(longest, line.size());
    EXPECT_LE(longest, 2000) << "the view lays a long line out whole";
    EXPECT_TRUE(shown.endsWith(QStringLiteral("more characters, which are not shown here.]"))) << shown.right(120).toStdString();
    // A short text is shown whole, without the note.
    Frame->Navigate(Open("short.eml", MimeMail("From: s@example.org\r\nSubject: Short", "short text\r\n")));
    EXPECT_EQ(Frame->BodyTextView()->toPlainText().trimmed(), QStringLiteral("short text"));
}

// In a narrow pane a long attachment name gives way to its size: the name
// is cut with an ellipsis, the size stays whole, the tooltip has both.
TEST_F(MailInfoTest, ANarrowPaneCutsAttachmentNamesAndKeepsTheirSizes)
{
    const QByteArray name = "Quarterly financial statement for the northern region office, final version.pdf";
    Frame->resize(380, 620);
    Show(Open("narrow.eml", "From: a@example.org\r\nSubject: Figures\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
                            "See attached.\r\n--B\r\nContent-Type: application/pdf; name=\"" + name + "\"\r\n"
                            "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + QByteArray(15000, 'p')
                            + "\r\n--B\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
                            "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nnotes\r\n--B--\r\n"));
    QWebEnginePage *header = Frame->HeaderView()->page();
    ASSERT_TRUE(WaitUntil([&] { return Eval(header, "document.querySelectorAll('span.attach_size').length").toInt() == 2; }, 20000));
    // Within its cell: the size's right edge, and the name cut short.
    const QString probe = QStringLiteral(
        "(function(){var c=document.querySelector('td.attach');var n=c.querySelector('.attach_name');"
        "var z=c.querySelector('.attach_size');var cr=c.getBoundingClientRect(),zr=z.getBoundingClientRect();"
        "return [zr.right<=cr.right+0.5, zr.width>0, n.scrollWidth>n.clientWidth, c.title].join('|');})()");
    QStringList result;
    ASSERT_TRUE(WaitUntil([&] {
        result = Eval(header, probe).toString().split(u'|');
        return result.size() == 4 && result[0] == QLatin1String("true");
    }, 10000)) << result.join(u',').toStdString();
    EXPECT_EQ(result[1], QStringLiteral("true"));
    EXPECT_EQ(result[2], QStringLiteral("true"));
    EXPECT_TRUE(result[3].startsWith(QString::fromUtf8(name) + QStringLiteral(" ("))) << result[3].toStdString();
    Settle(300);
    Snapshot(Frame.get(), "narrow-attachments");
}

// The stops the frame gives the window's Tab ring: the body first (the
// page shown), the header's links, then, with an attachment's page, the
// tape's Save, Save all and Print; each marks itself while it has the
// keys. Ctrl+S saves the attachment whose page shows, else all of them;
// the attachment menu offers Save, Open and Print.
TEST_F(MailInfoTest, TheKeysReachTheBodyTheTapeAndSave)
{
    const QByteArray notes("the notes"), plan("the plan");
    auto msg = std::make_shared<TFakeMessage>();
    msg->List->Items = {std::make_shared<TFakeAttach>("notes.txt", &notes), std::make_shared<TFakeAttach>("plan.txt", &plan)};
    Frame->resize(500, 600);
    Frame->show();
    Frame->Navigate(msg);
    ASSERT_TRUE(WaitUntil([&] { return Frame->HeaderView()->isVisible(); }, 10000));
    const auto marked = [](QWidget *W) {
        for (QObject *child : W->children())
            if (child->objectName() == QLatin1String("FocusMark"))
                return true;
        return false;
    };
    for (const int page : {int(TMailInfoFrame::pgText), int(TMailInfoFrame::pgHeaders), int(TMailInfoFrame::pgHTML)}) {
        Frame->SelectPage(page);
        QWidget *body = Frame->DocumentWidget();
        ASSERT_NE(body, nullptr) << page;
        EXPECT_EQ(body, page == TMailInfoFrame::pgHTML   ? static_cast<QWidget *>(Frame->BodyView())
                        : page == TMailInfoFrame::pgText ? static_cast<QWidget *>(Frame->BodyTextView())
                                                         : static_cast<QWidget *>(Frame->HeadersTextView()));
        EXPECT_TRUE(marked(body)) << page;
        const QList<QWidget *> stops = Frame->TabStops();
        ASSERT_GE(stops.size(), 2) << page;
        EXPECT_EQ(stops[0], body);
        EXPECT_EQ(stops[1], Frame->HeaderView());
    }
    // The keys on the text view: its frame shows.
    Frame->SelectPage(TMailInfoFrame::pgText);
    Frame->activateWindow();
    Frame->BodyTextView()->setFocus();
    QWidget *mark = Frame->BodyTextView()->findChild<QWidget *>(QStringLiteral("FocusMark"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Frame->BodyTextView()->hasFocus(); }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return mark->isVisible(); }, 2000));
    Frame->HeaderView()->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return !mark->isVisible(); }, 2000));

    // Ctrl+S without an attachment's page: Save all asks for a folder.
    QStringList asked;
    {
        TModalAnswers answers([&](QWidget *Window) {
            asked << Window->windowTitle();
            Window->close();
        });
        Frame->SaveByKey();
        EXPECT_EQ(answers.Count(), 1);
    }
    // With the page of the second attachment: its stops follow the header,
    // and Ctrl+S asks where to save that one.
    Frame->SelectAttachment(1);
    TMailAttachmentTapeFrame *tape = Frame->AttachmentTape();
    const QList<QWidget *> stops = Frame->TabStops();
    for (QAction *action : {tape->miSave(), tape->miSaveAll(), tape->miPrint()}) {
        QWidget *button = tape->findChild<QToolBar *>()->widgetForAction(action);
        EXPECT_TRUE(stops.contains(button)) << action->text().toStdString();
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << action->text().toStdString();
        EXPECT_TRUE(marked(button)) << action->text().toStdString();
    }
    {
        TModalAnswers answers([&](QWidget *Window) {
            asked << Window->windowTitle();
            if (auto *dialog = qobject_cast<QFileDialog *>(Window))
                asked << QFileInfo(dialog->selectedFiles().value(0)).fileName();
            Window->close();
        });
        Frame->SaveByKey();
        EXPECT_EQ(answers.Count(), 1);
    }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Save all attachments"), QStringLiteral("Save attach as"), QStringLiteral("plan.txt")}));

    // The attachment menu of the first link.
    Frame->ShowAttachmentMenu(0, QPoint(10, 10));
    QMenu *menu = Frame->AttachmentMenu();
    ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 2000));
    QStringList items;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Save"), QStringLiteral("Open"), QStringLiteral("Print"), QStringLiteral("Copy")}));
    menu->close();
}

// A header block lower than its content (the preview below the list)
// scrolls with a bar that starts below the layout buttons over its top
// right corner: the corner stays white, the bar's thumb shows below it.
TEST_F(MailInfoTest, TheHeadersScrollBarLeavesTheCornerOfTheLayoutButtons)
{
    Frame->resize(420, 250);
    Show(Open("parts.eml", HtmlMailWithParts()));
    ASSERT_TRUE(WaitUntil([&] { return Frame->HeaderContentHeight() > 0; }, 20000));
    Settle(800);
    TMailWebView *header = Frame->HeaderView();
    ASSERT_GT(Frame->HeaderContentHeight(), header->height()) << "the block does not scroll";
    const QImage image = Frame->grab(QRect(header->mapTo(Frame.get(), QPoint(0, 0)), header->size())).toImage();
    const int x = image.width() - 6;
    int corner = 0, bar = 0;
    for (int y = 0; y < image.height(); ++y) {
        const bool white = qGray(image.pixel(x, y)) >= 250;
        if (y < TInfoFrame::ToolbarHeight && !white)
            ++corner;
        if (y > TInfoFrame::ToolbarHeight + 2 && !white)
            ++bar;
    }
    EXPECT_EQ(corner, 0) << "the scroll bar runs under the layout buttons";
    EXPECT_GT(bar, 4) << "no scroll bar below them";
    Snapshot(Frame.get(), "header-scroll-bar");
}

// While the sizes of a large mail's parts are still counted, the note
// that says so gives way to the attachment's name in a narrow pane: the
// name reads whole, the note is cut.
TEST_F(MailInfoTest, TheNoteOfASizeBeingCountedGivesWayToTheName)
{
    class TCounting : public TFakeMessage, public IMailWholeParts
    {
    public:
        bool WholePartsPending() override { return true; }
        bool ReadWholeParts(QString &) override { return false; }
        void AdoptWholeParts() override {}
    };
    auto msg = std::make_shared<TCounting>();
    msg->List->Items = {std::make_shared<TFakeAttach>("voyage plan.zip", nullptr)};
    Frame->resize(290, 620);
    Frame->Navigate(msg);
    ASSERT_TRUE(Frame->HeaderHtml().contains(QLatin1String("attach_note"))) << Frame->HeaderHtml().toStdString();
    QWebEnginePage *header = Frame->HeaderView()->page();
    const QString probe = QStringLiteral(
        "(function(){var n=document.querySelector('.attach_name');var z=document.querySelector('.attach_note');"
        "if(!n||!z)return '';return [n.scrollWidth<=n.clientWidth, z.scrollWidth>z.clientWidth].join('|');})()");
    QString result;
    EXPECT_TRUE(WaitUntil([&] { return (result = Eval(header, probe).toString()) == QLatin1String("true|true"); }, 20000))
        << "name whole | note cut: " << result.toStdString();
    Settle(300);
    Snapshot(Frame.get(), "size-being-counted");
}

// A damaged attachment's note (why it is damaged, in place of a size)
// gives way to its name in a narrow pane as well: the name reads whole.
TEST_F(MailInfoTest, TheNoteOfADamagedAttachmentGivesWayToTheName)
{
    class TCutAttach : public TFakeAttach, public IMailAttachWhole
    {
    public:
        using TFakeAttach::TFakeAttach;
        QString CutReason() override { return QStringLiteral("The TNEF data ends inside this attachment"); }
        qint64 WholeSize() override { return -1; }
        QString SourceChange() override { return QString(); }
    };
    const QByteArray start("only the start");
    auto msg = std::make_shared<TFakeMessage>();
    msg->List->Items = {std::make_shared<TCutAttach>("voyage plan.zip", &start)};
    Frame->resize(290, 620);
    Frame->Navigate(msg);
    ASSERT_TRUE(Frame->HeaderHtml().contains(QLatin1String("attach_note"))) << Frame->HeaderHtml().toStdString();
    QWebEnginePage *header = Frame->HeaderView()->page();
    const QString probe = QStringLiteral(
        "(function(){var n=document.querySelector('.attach_name');var z=document.querySelector('.attach_note');"
        "if(!n||!z)return '';return [n.scrollWidth<=n.clientWidth, n.clientWidth>0, z.scrollWidth>z.clientWidth].join('|');})()");
    QString result;
    EXPECT_TRUE(WaitUntil([&] { return (result = Eval(header, probe).toString()) == QLatin1String("true|true|true"); }, 20000))
        << "name whole | name shown | note cut: " << result.toStdString();
    Settle(300);
    Snapshot(Frame.get(), "damaged-note-gives-way");
}

TEST_F(MailInfoTest, HeaderBlockEncodesEveryTextAndListsAttachments)
{
    Show(Open("parts.eml", HtmlMailWithParts()));
    const QString header = Frame->HeaderHtml();
    EXPECT_TRUE(header.contains("<td class=\"from_name\" title=\"Anna&#45;Lena van Dijk\"><div class=\"name_lines\">Anna&#45;Lena van Dijk</div></td>"))
        << header.toStdString();
    EXPECT_TRUE(header.contains("anna&#64;example&#46;org"));
    EXPECT_TRUE(header.contains(">Pictures &lt;b&gt;and&lt;/b&gt; parts</h1>"));
    EXPECT_FALSE(header.contains("<b>and</b>"));
    EXPECT_TRUE(header.contains("Copy&#58;"));
    // Three attachments (the inline picture, notes, the pdf): two rows,
    // the second left open.
    EXPECT_EQ(header.count("<tr><td class=\"attach\""), 2);
    // Every size in human units, the whole label also as the tooltip.
    EXPECT_TRUE(header.contains("<div class=\"attach_type\">PDF</div><span class=\"attach_name\">evil&#95;b&#95;&#46;pdf</span>"
                                "<span class=\"attach_size\"> (13 bytes)</span>"))
        << header.toStdString();
    EXPECT_TRUE(header.contains("title=\"evil&#95;b&#95;&#46;pdf (13 bytes)\"")) << header.toStdString();
    EXPECT_TRUE(header.endsWith("</a></div></td></table>"));
    EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgHTML);
    EXPECT_TRUE(Frame->Pictures().contains(QLatin1String(AvatarPictureName)));

    // The cid picture is served from the message.
    ASSERT_TRUE(WaitUntil([&] { return EvalBody("document.getElementById('inline').naturalWidth").toInt() == 1; }, 20000));
    EXPECT_TRUE(Frame->Pictures().contains("cid:pic1@x"));

    // A click on an attachment link selects it and marks its box.
    QWebEnginePage *headerPage = Frame->HeaderView()->page();
    ASSERT_TRUE(WaitUntil([&] { return Eval(headerPage, "document.querySelector('a[href=\"1\"]') != null").toBool(); }, 20000));
    Eval(headerPage, "document.querySelector('a[href=\"1\"]').click()");
    ASSERT_TRUE(WaitUntil([&] { return Frame->SelectedAttachment() == 1; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return Eval(headerPage, "document.querySelectorAll('div.active').length").toInt() == 1; }, 20000));
    Settle(300);
    Snapshot(Frame.get(), "attachment-selected");
    Frame->SelectAttachment(2);
    EXPECT_EQ(Frame->SelectedAttachment(), 2);
    Frame->SelectAttachment(7);
    EXPECT_EQ(Frame->SelectedAttachment(), -1);
    Settle(500);
    Snapshot(Frame.get(), "message");

    // A message without copy recipients has no Copy table; To always.
    Show(Open("nocc.eml", MimeMail("From: x@example.org\r\nSubject: S", "b\r\n")));
    EXPECT_FALSE(Frame->HeaderHtml().contains("Copy&#58;"));
    EXPECT_TRUE(Frame->HeaderHtml().contains("To&#58;"));
    Settle(500);
    Snapshot(Frame.get(), "message-without-recipients");
}

// A click on an attachment link opens its page and leaves the header
// block as it was: the refused navigation of the link is no new page to
// measure, and a page measured again gives the same height.
TEST_F(MailInfoTest, AttachmentClicksKeepTheHeaderHeight)
{
    for (const QSize size : {QSize(820, 620), QSize(1000, 300)}) {
        Frame->resize(size);
        Show(Open("parts.eml", HtmlMailWithParts()));
        QWebEnginePage *headerPage = Frame->HeaderView()->page();
        ASSERT_TRUE(WaitUntil([&] { return Eval(headerPage, "document.querySelector('a[href=\"2\"]') != null").toBool(); }, 20000));
        Settle(500);
        const int height = Frame->HeaderView()->height();
        // Everything of the block is shown, the body keeps its room.
        EXPECT_GT(height, 60) << size.height();
        EXPECT_LE(height, std::max(Frame->height() / 2, Frame->height() - TMailInfoFrame::MinBodyHeight)) << size.height();
        // (The frame is no lower than its least size, which the block of
        // the page shown before sets.)
        EXPECT_GE(height, std::min(Frame->HeaderContentHeight(),
                                   std::max(Frame->height() / 2, Frame->height() - TMailInfoFrame::MinBodyHeight)))
            << size.height();
        // An attachment's page takes the room its document needs from the
        // block (at most); from one page to the next the block keeps it.
        int pageHeight = -1;
        for (int click = 0; click < 5; ++click) {
            const int index = click % 3;
            Eval(headerPage, QStringLiteral("document.querySelector('a[href=\"%1\"]').click()").arg(index));
            ASSERT_TRUE(WaitUntil([&] { return Frame->SelectedAttachment() == index; }, 20000));
            Settle(300);
            if (click == 0)
                pageHeight = Frame->HeaderView()->height();
            EXPECT_LE(Frame->HeaderView()->height(), height) << "click " << click << " at " << size.height();
            EXPECT_EQ(Frame->HeaderView()->height(), pageHeight) << "click " << click << " at " << size.height();
        }
        Snapshot(Frame.get(), QStringLiteral("header-after-clicks-%1").arg(size.height()));
    }
    // Back on the body the block has its whole height again.
    const int onPage = Frame->HeaderView()->height();
    QTest::mouseClick(Frame->PageStrip(), Qt::LeftButton, {}, Frame->PageStrip()->CellRect(TMailInfoFrame::pgHTML).center());
    ASSERT_TRUE(WaitUntil([&] { return Frame->CurrentPage() == TMailInfoFrame::pgHTML; }, 5000));
    Settle(300);
    EXPECT_GE(Frame->HeaderView()->height(), onPage);
    EXPECT_GE(Frame->HeaderView()->height(), std::min(Frame->HeaderContentHeight(), Frame->height() - TMailInfoFrame::MinBodyHeight));
}

// One message after another keeps the header block and the page strip on
// the screen: the body view is not resized while the next page loads (each
// resize makes the engine lay the old page out again), and a contact or
// no message still hides them.
TEST_F(MailInfoTest, TheNextMessageLeavesTheBodyViewsSizeAlone)
{
    struct TResizes : QObject
    {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *Event) override
        {
            if (Event->type() == QEvent::Resize)
                ++Count;
            return false;
        }
    } resizes;
    const QByteArray html = "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8";
    Show(Open("first.eml", MimeMail("From: x@example.org\r\nSubject: First\r\n" + html, "<p>one</p>\r\n")));
    // The first header measured and laid out (late on a busy machine).
    ASSERT_TRUE(WaitUntil([&] { return Frame->HeaderContentHeight() > 0; }, 20000));
    Settle(500);
    const QSize size = Frame->BodyView()->size();
    Frame->BodyView()->installEventFilter(&resizes);
    Show(Open("second.eml", MimeMail("From: y@example.org\r\nSubject: Second\r\n" + html, "<p>two</p>\r\n")));
    EXPECT_EQ(resizes.Count, 0);
    EXPECT_EQ(Frame->BodyView()->size(), size);
    EXPECT_TRUE(Frame->HeaderView()->isVisible());
    EXPECT_TRUE(Frame->PageStrip()->isVisible());
    EXPECT_TRUE(Frame->HeaderHtml().contains("Second"));
    Frame->BodyView()->removeEventFilter(&resizes);

    Frame->ClearView();
    EXPECT_FALSE(Frame->HeaderView()->isVisible());
    EXPECT_FALSE(Frame->PageStrip()->isVisible());
}

TEST_F(MailInfoTest, BodyIsDecodedOnceAndLabelsAreCachedByTheirName)
{
    // windows-1251 bytes that only the page's meta element declares: the
    // reader decodes them by it, and the view does not decode them again.
    Show(Open("charset.eml", "From: c@example.org\r\nSubject: Charset\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/html\r\n\r\n"
                             "<html><head><meta charset=\"windows-1251\"></head><body><p id=\"c\">"
                             "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0</p></body></html>\r\n"));
    EXPECT_EQ(EvalBody("document.getElementById('c').innerText").toString(), QString::fromUtf8("Привет мир"));

    const TMailResource first = Frame->ResolvePicture("sys://Label one");
    EXPECT_TRUE(first.Found);
    EXPECT_TRUE(Frame->Pictures().contains("sys://Label one"));
    const int size = Frame->Pictures().size();
    Frame->ResolvePicture("sys://Label one");
    EXPECT_EQ(Frame->Pictures().size(), size);
    // Only the exact prefix draws a label; web addresses are never answered
    // by the resolver.
    EXPECT_FALSE(Frame->ResolvePicture("SYS://Label").Found);
    EXPECT_FALSE(Frame->ResolvePicture("HTTP://example.org/a.png").Found);
    for (int i = 0; i < TMailInfoFrame::MaxLabelPictures * 2; ++i)
        Frame->ResolvePicture(QStringLiteral("sys://L%1").arg(i));
    EXPECT_LE(Frame->Pictures().size(), size + TMailInfoFrame::MaxLabelPictures);
}

TEST_F(MailInfoTest, PicturesWithoutATypeAreServedAsTheKindTheirBytesShow)
{
    struct Case
    {
        const char *Cid;
        QByteArray Data;
        const char *Type;
    };
    const Case cases[] = {
        {"tif@x", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(24, '\0'), "image/tiff"},
        {"tifmm@x", QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray(24, '\0'), "image/tiff"},
        {"jpg@x", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(24, '\0'), "image/jpeg"},
        {"gif@x", QByteArray("GIF89a") + QByteArray(24, '\0'), "image/gif"},
        {"png@x", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(24, '\0'), "image/png"},
        {"bmp@x", QByteArray("BM") + QByteArray(24, '\0'), "image/bmp"},
        {"txt@x", QByteArray("not a picture at all"), "application/octet-stream"},
    };
    QByteArray mail = "From: p@example.org\r\nSubject: Kinds\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related; boundary=\"REL\"\r\n\r\n"
                      "--REL\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>kinds</body></html>\r\n";
    for (const Case &c : cases)
        mail += QByteArray("--REL\r\nContent-Type: application/octet-stream\r\nContent-ID: <") + c.Cid
                + ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + c.Data.toBase64() + "\r\n";
    mail += "--REL--\r\n";
    Show(Open("kinds.eml", mail));
    for (const Case &c : cases) {
        const TMailResource res = Frame->ResolvePicture(QStringLiteral("cid:") + QLatin1String(c.Cid));
        ASSERT_TRUE(res.Found) << c.Cid;
        EXPECT_EQ(res.Data, c.Data) << c.Cid;
        EXPECT_EQ(res.ContentType.toStdString(), c.Type) << c.Cid;
    }
}

TEST_F(MailInfoTest, MessageScriptsFileLinksAndStrangeSchemesDoNothing)
{
    const QByteArray hostile =
        "<script>document.title='script ran'</script>"
        "<img id=\"local\" src=\"file:///etc/hostname\">"
        "<iframe src=\"file:///etc/passwd\"></iframe>"
        "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"
        "<a id=\"web\" href=\"https://example.org/x\">web</a>"
        "<a id=\"js\" href=\"javascript:document.title='link ran'\">js</a>"
        "<img src=\"x\" onerror=\"document.title='handler ran'\">";
    Show(Open("hostile.eml", HtmlMailWithParts(hostile)));
    Settle(500);
    QWebEnginePage *page = Frame->BodyView()->page();
    EXPECT_FALSE(page->title().contains("ran"));
    EXPECT_EQ(EvalBody("document.getElementById('local').naturalWidth").toInt(), 0);
    EXPECT_GT(Frame->BodyView()->MailPage()->Refused(), 0);
    // Clicks: only the web link reaches the opener.
    for (const char *id : {"file", "js", "web"})
        EvalBody(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    Settle(500);
    EXPECT_EQ(OpenedLinks(), QStringList({"https://example.org/x"}));
    EXPECT_FALSE(page->title().contains("ran"));
}

TEST_F(MailInfoTest, RemotePicturesWaitForTheUserAndKeepTheirLimits)
{
    TPictureServer server;
    const QByteArray extra = "<img id=\"r1\" src=\"" + server.Url("/a.png").toUtf8() + "\">"
                             "<img id=\"r2\" src=\"" + server.Url("/big.png").toUtf8().replace("http", "HTTP") + "\">";
    Show(Open("remote.eml", HtmlMailWithParts(extra)));
    ASSERT_TRUE(WaitUntil([&] { return Frame->IsRemoteBarVisible(); }, 20000));
    Settle(300);
    EXPECT_TRUE(server.Paths.isEmpty());
    Snapshot(Frame.get(), "remote-blocked");

    const int loads = Frame->BodyLoads();
    Frame->LoadRemotePictures();
    ASSERT_TRUE(WaitUntil([&] { return Frame->BodyLoads() > loads; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return EvalBody("document.getElementById('r1').naturalWidth").toInt() == 1; }, 20000));
    EXPECT_FALSE(Frame->IsRemoteBarVisible());
    ASSERT_TRUE(WaitUntil([&] { return server.Paths.contains("/big.png"); }, 20000));
    Settle(500);
    // Larger than the limit: refused, the picture stays missing.
    EXPECT_EQ(EvalBody("document.getElementById('r2').naturalWidth").toInt(), 0);
    EXPECT_EQ(server.CookiesSeen, 0);

    // The next message starts blocked again.
    server.Paths.clear();
    Show(Open("remote2.eml", HtmlMailWithParts(extra)));
    Settle(500);
    EXPECT_TRUE(server.Paths.isEmpty());
    EXPECT_EQ(Frame->ImageTask()->Started(), 0);
}

TEST_F(MailInfoTest, SaveAllKeepsNamesInsideNumbersTwinsAndReportsEmptyOnes)
{
    auto msg = std::make_shared<TFakeMessage>();
    const QByteArray a("first"), b("second"), c("third");
    msg->List->Items = {std::make_shared<TFakeAttach>("../../outside.txt", &a),
                        std::make_shared<TFakeAttach>("same.txt", &b),
                        std::make_shared<TFakeAttach>("same.txt", &c),
                        std::make_shared<TFakeAttach>("nothing.bin", nullptr),
                        std::make_shared<TFakeAttach>("", &a),
                        std::make_shared<TFakeAttach>(".gif", &b),
                        std::make_shared<TFakeAttach>(".bashrc", &c)};
    Frame->Navigate(msg);
    const QString folder = Root + "out";
    QDir().mkpath(folder);
    WriteTestFile(folder + "/same.txt", "kept");
    const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
    EXPECT_EQ(result.Written.size(), 6);
    // Unnamed attachments and names that would be hidden get a visible name.
    for (const char *name : {"attachment 5", "attachment 6.gif", "attachment 7.bashrc"})
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + QLatin1String(name))) << name;
    for (const QString &path : result.Written)
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith(u'.')) << path.toStdString();
    EXPECT_EQ(result.Empty, QStringList({"nothing.bin"}));
    EXPECT_TRUE(result.Failed.isEmpty());
    for (const QString &path : result.Written)
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << path.toStdString();
    EXPECT_EQ(LoadFileToBytes(folder + "/same.txt"), "kept");
    QStringList contents;
    for (const QString &path : result.Written)
        contents << QString::fromLatin1(LoadFileToBytes(path));
    EXPECT_EQ(contents, QStringList({"first", "second", "third", "first", "second", "third"}));
    // Twins and a name taken on disk get the one form of free names.
    QStringList names;
    for (const QString &path : result.Written)
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList({"outside.txt", "same (1).txt", "same (2).txt", "attachment 5", "attachment 6.gif",
                                  "attachment 7.bashrc"}));
    EXPECT_FALSE(QFileInfo::exists(folder + "/nothing.bin"));
    EXPECT_FALSE(QFileInfo::exists(Root + "outside.txt"));
    EXPECT_TRUE(result.Summary().contains("nothing.bin"));
}

// Attachments of megabytes (past the 1 MB copy chunk) are saved whole; on a
// full disk an attachment fails with the system's reason and leaves nothing
// in the folder, not even under a temporary name.
TEST_F(MailInfoTest, SaveAllOfLargeAttachmentsIsWholeOrNothing)
{
    QByteArray big(5 * 1024 * 1024 + 11, Qt::Uninitialized);
    for (qsizetype k = 0; k < big.size(); ++k)
        big[k] = char((k * 7919) >> 3);
    const QByteArray small("small");
    auto msg = std::make_shared<TFakeMessage>();
    msg->List->Items = {std::make_shared<TFakeAttach>("scan.tif", &big), std::make_shared<TFakeAttach>("note.txt", &small)};
    Frame->Navigate(msg);
    const QString folder = Root + "full";
    QDir().mkpath(folder);
    TSaveAllResult result;
    {
        TFileSizeLimit full(1024 * 1024);
        result = Frame->SaveAllAttachmentsTo(folder);
    }
    ASSERT_EQ(result.Failed.size(), 1);
    EXPECT_TRUE(result.Failed.first().startsWith("scan.tif: "));
    EXPECT_TRUE(result.Failed.first().endsWith(GetLastErrorText(EFBIG))) << result.Failed.first().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"note.txt"});

    result = Frame->SaveAllAttachmentsTo(folder);
    EXPECT_TRUE(result.Failed.isEmpty());
    EXPECT_TRUE(LoadFileToBytes(folder + "/scan.tif") == big);
    EXPECT_EQ(LoadFileToBytes(folder + "/note.txt"), "small");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({"note (1).txt", "note.txt", "scan.tif"}));
}

// An attachment of a message that could not be read whole holds only its
// start: Save and Save all refuse it with the reason and leave no file,
// and an attachment beside it is saved.
TEST_F(MailInfoTest, AnAttachmentReadOnlyInPartIsNeverHandedOut)
{
    class TCutAttach : public TFakeAttach, public IMailAttachWhole
    {
    public:
        using TFakeAttach::TFakeAttach;
        QString CutReason() override { return QStringLiteral("The file changed while it was read"); }
        qint64 WholeSize() override { return -1; }
        QString SourceChange() override { return QString(); }
    };
    const QByteArray start("only the start"), whole("whole");
    auto msg = std::make_shared<TFakeMessage>();
    msg->List->Items = {std::make_shared<TCutAttach>("big.bin", &start),
                        std::make_shared<TFakeAttach>("note.txt", &whole)};
    Frame->Navigate(msg);
    const QString folder = Root + "cut";
    QDir().mkpath(folder);
    const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
    ASSERT_EQ(result.Failed.size(), 1);
    EXPECT_TRUE(result.Failed.first().startsWith("big.bin: ")) << result.Failed.first().toStdString();
    EXPECT_TRUE(result.Failed.first().contains("The file changed while it was read"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"note.txt"});

    Frame->SelectAttachment(0);
    const QString target = folder + "/saved.bin";
    EXPECT_THROW(Frame->AttachmentTape()->SaveTo(target), EFileError);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"note.txt"});
}

// A large mail shown from its start, the rest of its parts still read:
// Save all waits for them (read beside the window), and saves every
// attachment, also those that join the list only then; a mail whose rest
// cannot be read says that the attachments past its start were not saved,
// and why, on the list too.
TEST_F(MailInfoTest, SaveAllWaitsForThePartsStillRead)
{
    class TPartlyRead : public TFakeMessage, public IMailWholeParts
    {
    public:
        bool WholePartsPending() override { return !Adopted; }
        bool ReadWholeParts(QString &Error) override
        {
            ReadOffTheWindow = QThread::currentThread() != qApp->thread();
            Error = Failure;
            return Failure.isEmpty();
        }
        void AdoptWholeParts() override
        {
            if (Adopted || !Failure.isEmpty())
                return;
            Adopted = true;
            List->Items.push_back(std::make_shared<TFakeAttach>("second.bin", &Second));
        }
        QString Failure;
        bool Adopted = false, ReadOffTheWindow = false;
        const QByteArray First{"the first, shown"}, Second{"the second, past the start"};
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the rest cannot be read" : "the rest is read");
        auto msg = std::make_shared<TPartlyRead>();
        msg->List->Items = {std::make_shared<TFakeAttach>("first.bin", &msg->First)};
        if (fails)
            msg->Failure = QStringLiteral("The mail file \"big.eml\" was cut short since it was shown");
        Frame->Navigate(msg);
        ASSERT_TRUE(Frame->HeaderHtml().contains(QLatin1String("first&#46;bin")));
        const QString folder = Root + (fails ? "cut" : "whole");
        QDir().mkpath(folder);
        const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
        EXPECT_TRUE(msg->ReadOffTheWindow);
        EXPECT_TRUE(result.Failed.isEmpty()) << result.Failed.join(u'\n').toStdString();
        if (!fails) {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"first.bin", "second.bin"}));
            EXPECT_EQ(LoadFileToBytes(folder + "/second.bin"), msg->Second);
            EXPECT_TRUE(result.NotRead.isEmpty());
            EXPECT_TRUE(result.Summary().startsWith("2 attachment(s) saved.")) << result.Summary().toStdString();
            // The list shows the part that joined.
            EXPECT_TRUE(Frame->HeaderHtml().contains(QLatin1String("second&#46;bin")));
        } else {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"first.bin"}));
            EXPECT_EQ(result.NotRead, msg->Failure);
            EXPECT_TRUE(result.Summary().contains(QLatin1String("were not saved: The mail file"))) << result.Summary().toStdString();
            EXPECT_EQ(result.FailureHeading(), QStringLiteral("1 attachment(s) saved; the rest of the mail could not be read"));
            EXPECT_EQ(Frame->WholePartsError(), msg->Failure);
            EXPECT_TRUE(Frame->HeaderHtml().contains(QLatin1String("could not be read"))) << Frame->HeaderHtml().toStdString();
        }
    }
}

// Save and Save all onto a disk with no room left: each tells, in the one
// form of failed writes, what failed, which file and why, and leaves
// nothing on the disk.
TEST_F(MailInfoTest, SavingOntoAFullDiskIsToldInTheOneFormOfFailedWrites)
{
    WITH_PRIVATE_MOUNTS();
    TSmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
    ASSERT_NO_FATAL_FAILURE(FillDisk(disk.Path()));
    const QString folder = QDir(disk.Path()).absolutePath();
    const QByteArray scan(200000, 's'), note("a short note");
    auto msg = std::make_shared<TFakeMessage>();
    msg->List->Items = {std::make_shared<TFakeAttach>("scan.tif", &scan), std::make_shared<TFakeAttach>("note.txt", &note)};
    Frame->Navigate(msg);
    Frame->SelectAttachment(0);

    const QString target = folder + QStringLiteral("/scan copy.tif");
    {
        TToldFailures told([&](QWidget *Window) { return ChooseInFileWindow(Window, target); });
        Frame->AttachmentTape()->miSave()->trigger();
        ASSERT_EQ(told.Told.size(), 1);
        ExpectFailureForm(told.Told[0], QStringLiteral("Cannot save the attachment"), target, ENOSPC);
    }
    {
        TToldFailures told([&](QWidget *Window) { return ChooseInFileWindow(Window, folder); });
        Frame->AttachmentTape()->miSaveAll()->trigger();
        ASSERT_EQ(told.Told.size(), 1);
        EXPECT_EQ(told.Told[0].Title, QStringLiteral("Save all attachments"));
        ExpectFailureForm(told.Told[0], QStringLiteral("2 of 2 attachments could not be saved"),
                          folder + QStringLiteral("/scan.tif"), ENOSPC);
        EXPECT_TRUE(told.Told[0].Text.contains(folder + QStringLiteral("/note.txt"))) << told.Told[0].Text.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
}

// The body views show what each file's body says: a charset whose decoder
// errs after its whole input shows what it could read, text that names no
// charset reads in its language, an RTF body's emoji is a character, a
// page's style sheet keeps its characters (what it puts before a paragraph
// reads as written, not as references).
TEST_F(MailInfoTest, BodyViewsShowTheTextOfEveryBody)
{
    for (const BodyTextFixtures::TCase &c : BodyTextFixtures::Cases()) {
        SCOPED_TRACE(c.FileName.toStdString());
        Show(Open(c.FileName, c.Data));
        if (!c.HtmlShows.isEmpty()) {
            EXPECT_EQ(Frame->CurrentPage(), TMailInfoFrame::pgHTML);
            const QString shown = EvalBody(QStringLiteral("document.body.innerText")).toString();
            for (const QString &piece : c.HtmlShows)
                EXPECT_TRUE(shown.contains(piece)) << piece.toStdString() << "\n" << shown.toStdString();
            EXPECT_FALSE(shown.contains(QLatin1String("\\u"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QLatin1String("&#"))) << shown.toStdString();
            for (const QString &keep : c.HtmlKeeps) {
                const QString before = EvalBody(QStringLiteral(
                    "(function(){var p=document.querySelector('p.note')||document.querySelector('p');"
                    "return p?getComputedStyle(p,'::before').content:'';})()")).toString();
                EXPECT_TRUE(before.contains(keep.section(u'"', 1, 1))) << before.toStdString();
            }
        }
        // A message without a text body shows its page's text there.
        const QString text = Frame->BodyTextView()->toPlainText();
        for (const QString &piece : c.TextShows.isEmpty() ? c.HtmlShows : QStringList{c.TextShows})
            EXPECT_TRUE(text.contains(piece)) << piece.toStdString() << "\n" << text.toStdString();
        if (c.FileName.startsWith(QLatin1String("emoji")) || c.FileName.startsWith(QLatin1String("style"))
            || c.FileName.startsWith(QLatin1String("pl-")) || c.FileName.startsWith(QLatin1String("cn-ext"))) {
            Settle(300);
            Snapshot(Frame.get(), QString(c.FileName).replace(u'.', u'-'));
        }
    }
}

// Attachment names written as raw bytes in a message whose fields are raw
// Shift_JIS or KOI8-R: the tape shows them as the subject reads, and Save all
// writes the files under those names.
TEST_F(MailInfoTest, RawAttachmentNamesInTheTapeAndOnDisk)
{
    struct Case
    {
        const char *File;
        QByteArray Subject, Charset, Name;
        QString Shown;
    } cases[] = {
        {"sjis.eml", "\x96\xBE\x93\xFA\x82\xCC\x89\xEF\x8B" "c", "shift_jis", "\x8C\xA9\x90\xCF\x8F\x91.pdf",
         QStringLiteral("見積書.pdf")},
        {"koi8.eml", "\xF3\xDE\xA3\xD4 \xDA\xC1 \xCD\xC1\xD2\xD4", "koi8-r", "\xF3\xDE\xA3\xD4.pdf",
         QStringLiteral("Счёт.pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.File);
        const QByteArray mail = "From: sender@example.org\r\nSubject: " + c.Subject
                                + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                  "--b1\r\nContent-Type: text/plain; charset=" + c.Charset
                                + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + c.Subject
                                + "\r\n--b1\r\nContent-Type: application/pdf; name=\"" + c.Name
                                + "\"\r\nContent-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"" + c.Name
                                + "\"\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n--b1--\r\n";
        Frame->Navigate(Open(QString::fromLatin1(c.File), mail));
        ASSERT_EQ(Frame->AttachmentPageCount(), 1);
        Frame->SelectAttachment(0);
        ASSERT_EQ(Frame->AttachmentTape()->View()->ItemCount(), 1);
        EXPECT_EQ(Frame->AttachmentTape()->View()->Item(0).Caption, c.Shown);
        const QString folder = Root + QString::fromLatin1(c.File) + QStringLiteral(".out");
        QDir().mkpath(folder);
        const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
        EXPECT_TRUE(result.Failed.isEmpty());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{c.Shown});
        EXPECT_EQ(LoadFileToBytes(folder + u'/' + c.Shown), QByteArray("%PDF-1.4\n%%EOF\n"));
    }
}

// A mail file that ends between its parts (a download cut off after an
// attachment's closing line) may have held more attachments than it
// lists: the header says so, and Save all saves what is listed and says
// that the rest was not saved, and why. A whole file says nothing of it.
TEST_F(MailInfoTest, AMailFileEndingBetweenItsPartsSaysAttachmentsMayBeMissing)
{
    const QByteArray head = "From: a@example.org\r\nSubject: Cut\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                            "See both.\r\n--b\r\nContent-Type: application/octet-stream; name=\"first.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--b\r\n";
    const QByteArray rest = "Content-Type: application/octet-stream; name=\"second.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nBgcICQ==\r\n--b--\r\n";
    const QString missing = QStringLiteral("attachments after the last one listed may be missing");
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut between the parts" : "whole");
        Frame->Navigate(Open(cut ? "cut.eml" : "whole.eml", cut ? head : head + rest));
        const QString header = Frame->HeaderHtml();
        EXPECT_TRUE(header.contains(QLatin1String("first&#46;bin"))) << header.toStdString();
        EXPECT_EQ(header.contains(missing), cut) << header.toStdString();
        const QString folder = Root + (cut ? "saved-cut" : "saved-whole");
        QDir().mkpath(folder);
        const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
        EXPECT_TRUE(result.Failed.isEmpty()) << result.Failed.join(u'\n').toStdString();
        EXPECT_EQ(LoadFileToBytes(folder + "/first.bin"), QByteArray("\x00\x01\x02\x03\x04\x05", 6));
        if (cut) {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"first.bin"}));
            EXPECT_TRUE(result.NotRead.contains(QLatin1String("ends inside the message"))) << result.NotRead.toStdString();
            // The file was read to its end: the user hears where it ends,
            // not that the rest could not be read.
            EXPECT_EQ(result.FailureHeading(),
                      QStringLiteral("1 attachment(s) saved. The mail file ends inside the message"));
            EXPECT_FALSE(result.Summary().contains(QLatin1String("could not be read"))) << result.Summary().toStdString();
            EXPECT_FALSE(result.Summary().contains(QLatin1String("past the part of the mail read")))
                << result.Summary().toStdString();
            EXPECT_TRUE(result.Summary().contains(QLatin1String("attachments after the last one listed may be missing")))
                << result.Summary().toStdString();
        } else {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"first.bin", "second.bin"}));
            EXPECT_TRUE(result.NotRead.isEmpty()) << result.NotRead.toStdString();
        }
    }
}

// A winmail.dat whose groups hold their properties before their data, cut
// between the second's properties and its data, and inside that data: the
// second attachment is listed by its name as damaged, never as empty, and
// Save all refuses it with the reason; a cut inside an attribute tells that
// attachments after the last one listed may be missing.
TEST_F(MailInfoTest, ATnefFileCutBeforeOrInsideAnAttachmentsDataRefusesItByName)
{
    using W = TTnefTestWriter;
    W w;
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Two files")});
    for (const QByteArray &name : {QByteArray("first.txt"), QByteArray("second.txt")}) {
        w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        w.Attribute(2, W::attAttachTitle, name + '\0');
        w.Attribute(2, W::attAttachment, W::Block({W::Str8(0x3707001E, name), W::Int32(0x37050003, 1)}));
        w.Attribute(2, W::attAttachData, "the lines of " + name);
    }
    const QByteArray whole = w.Data();
    const qsizetype secondData = whole.indexOf("the lines of second.txt") - 9;
    const QString missing = QStringLiteral("attachments after the last one listed may be missing");
    struct TCase
    {
        const char *Name;
        qsizetype Cut;
        bool Inside;
    } cases[] = {{"between the properties and the data", secondData, false},
                 {"inside the data", secondData + 15, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = QString::fromLatin1(c.Name).replace(u' ', u'-');
        QDir().mkpath(Root + file);
        Frame->Navigate(Open(file + "/winmail.dat", whole.left(c.Cut)));
        const QString header = Frame->HeaderHtml();
        EXPECT_TRUE(header.contains(QLatin1String("second&#46;txt"))) << header.toStdString();
        EXPECT_TRUE(header.contains(QLatin1String("ends inside this attachment"))) << header.toStdString();
        EXPECT_EQ(header.contains(missing), c.Inside) << header.toStdString();
        ASSERT_EQ(Frame->AttachmentPageCount(), 2);
        Frame->SelectAttachment(1);
        ASSERT_EQ(Frame->AttachmentTape()->View()->ItemCount(), 1);
        EXPECT_EQ(Frame->AttachmentTape()->View()->Item(0).Caption, QStringLiteral("second.txt"));
        const QString folder = Root + file + "/saved";
        QDir().mkpath(folder);
        const TSaveAllResult result = Frame->SaveAllAttachmentsTo(folder);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"first.txt"});
        EXPECT_EQ(LoadFileToBytes(folder + "/first.txt"), QByteArray("the lines of first.txt"));
        EXPECT_TRUE(result.Empty.isEmpty()) << result.Empty.join(u'\n').toStdString();
        ASSERT_EQ(result.Failed.size(), 1);
        EXPECT_TRUE(result.Failed.first().startsWith("second.txt: ")) << result.Failed.first().toStdString();
        EXPECT_TRUE(result.Failed.first().contains("The TNEF data ends inside this attachment"));
        EXPECT_EQ(result.NotRead.contains(QLatin1String("ends inside the message")), c.Inside)
            << result.NotRead.toStdString();
    }
}

// A narrow preview keeps what it says in view: at 281 px the blocked
// pictures' sentence goes on to further lines beside its button, never
// behind it; a 600-letter sender name without spaces leaves the date and
// the subject in view, with no horizontal scroll bar, at 300 and 400 px.
TEST_F(MailInfoTest, ANarrowPreviewKeepsItsSentencesAndALongNameInView)
{
    Frame->resize(281, 620);
    Show(Open("blocked.eml", HtmlMailWithParts("<img src=\"http://pictures.invalid/logo.png\">")));
    ASSERT_TRUE(WaitUntil([&] { return Frame->IsRemoteBarVisible(); }, 20000));
    Settle(300);
    QLabel *sentence = nullptr;
    for (QLabel *label : Frame->findChildren<QLabel *>())
        if (label->text().startsWith(QLatin1String("Pictures from the internet")))
            sentence = label;
    ASSERT_TRUE(sentence);
    QPushButton *button = nullptr;
    for (QPushButton *b : Frame->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Show pictures"))
            button = b;
    ASSERT_TRUE(button);
    EXPECT_LE(sentence->geometry().right(), button->geometry().left());
    // The whole sentence has room: on further lines, or on one.
    if (sentence->wordWrap())
        EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    else
        EXPECT_LE(sentence->fontMetrics().horizontalAdvance(sentence->text()), sentence->contentsRect().width());
    Snapshot(Frame.get(), "remote-bar-281");

    const QByteArray name(600, 'W');
    for (const int width : {300, 400}) {
        SCOPED_TRACE(width);
        Frame->resize(width, 620);
        Show(Open("long-name.eml", "From: " + name + " <w@example.org>\r\nSubject: Minutes\r\n"
                                   "Date: Thu, 20 May 2004 14:33:07 +0000\r\n\r\nText.\r\n"));
        QWebEnginePage *header = Frame->HeaderView()->page();
        const QString probe = QStringLiteral(
            "(function(){var d=document.querySelector('.sent_date'),h=document.querySelector('h1');"
            "if(!d||!h)return '';var w=document.documentElement.clientWidth,dr=d.getBoundingClientRect(),"
            "hr=h.getBoundingClientRect();return [document.documentElement.scrollWidth<=w, dr.width>0&&dr.right<=w+0.5,"
            "hr.width>0&&hr.right<=w+0.5].join('|');})()");
        QString result;
        EXPECT_TRUE(WaitUntil([&] {
            result = Eval(header, probe).toString();
            return result == QLatin1String("true|true|true");
        }, 10000)) << result.toStdString();
        Snapshot(Frame.get(), width == 300 ? "long-name-300" : "long-name-400");
    }
}
