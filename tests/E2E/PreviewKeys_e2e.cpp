// The preview pane by keys and at the window's first size, as a user meets
// it on a desktop with a window manager: the body scrolls by the keys in
// every layout, Tab goes from the list into the body and on to the
// attachment page's buttons, an attachment is saved by the keys alone, and
// an attachment's page leaves its document room to be read in the window
// as it first opens.
#include "E2EProgram.h"
#include "PdfTestWriter.h"

#include "main/BrannocMain.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "preview/frEMLInfo.h"
#include "preview/frImageInfo.h"
#include "preview/frMailAttachment.h"
#include "preview/frMailInfo.h"
#include "preview/frPDFView.h"
#include "preview/MailWebView.h"
#include "preview/TapeGrid.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace E2E;

namespace {

TMailInfoFrame *Preview()
{
    return Main() ? qobject_cast<TMailInfoFrame *>(Main()->InfoFrame()) : nullptr;
}

QByteArray Base64Lines(const QByteArray &Data)
{
    QByteArray out;
    const QByteArray encoded = Data.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

QByteArray PdfBytes(const QString &Folder)
{
    const QString path = Folder + QStringLiteral("/made.pdf");
    if (!MakeTestPdf(path, {{QSizeF(595, 842), QColor(0xE0, 0xF0, 0xFF), QStringLiteral("Harbour figures, page one")}}))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray PngBytes()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(0x40, 0x80, 0xC0));
    QPainter painter(&image);
    painter.fillRect(100, 100, 200, 150, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The names of the five attachments, in order: a PDF document, a picture,
// and three texts.
const char *const AttachmentNames[] = {"Quarterly figures of the harbour board.pdf", "photo.png",
                                       "Minutes of the May meeting.txt", "Notes on the new quay.txt",
                                       "Timetable of the ferries.txt"};

// A mail whose header is as tall as a header gets: a sender's name of
// three lines, long recipients, and five attachments; its HTML body is
// long enough to scroll a good way.
QByteArray FullMail(const QString &Folder, bool Html = true)
{
    QByteArray mail = "From: Maximiliana Theodora Wilhelmina von Hohenberg-Radziwill zu Lichtenstein-Waldburg "
                      "<max.hohenberg@harbour-board.example.org>\r\n"
                      "To: Bartholomew Fitzgerald-Montgomery <bart@example.org>, Cornelia Vanderbilt-Ashworth "
                      "<cornelia@example.org>\r\n"
                      "Subject: Figures of the harbour board for the second half of the year, with the minutes\r\n"
                      "Date: Thu, 20 May 2004 14:33:07 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n";
    if (Html) {
        mail += "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
        for (int i = 1; i <= 200; ++i)
            mail += "<p>Paragraph " + QByteArray::number(i) + " of the figures.</p>";
        mail += "<p id=\"last\">The last paragraph.</p></body></html>\r\n";
    } else {
        mail += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
        for (int i = 1; i <= 200; ++i)
            mail += "Line " + QByteArray::number(i) + " of the figures.\r\n";
    }
    const QByteArray contents[] = {PdfBytes(Folder), PngBytes(), QByteArray(600, 'm'), QByteArray(700, 'n'),
                                   QByteArray(800, 't')};
    const char *const types[] = {"application/pdf", "image/png", "text/plain", "text/plain", "text/plain"};
    for (int i = 0; i < 5; ++i)
        mail += QByteArray("--==part\r\nContent-Type: ") + types[i] + "\r\nContent-Disposition: attachment; filename=\""
                + AttachmentNames[i] + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(contents[i]);
    return mail + "--==part--\r\n";
}

// The place of the attachment link Index in the header's page, in the
// header view's pixels; none until the page shows it.
std::optional<QPoint> AttachmentLinkAt(int Index)
{
    std::optional<QPoint> at;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto point = std::make_shared<std::optional<QPoint>>();
    OnGui([&] {
        TMailInfoFrame *frame = Preview();
        if (!frame || !frame->HeaderView()) {
            *done = true;
            return;
        }
        frame->HeaderView()->page()->runJavaScript(
            QStringLiteral("(function(){var a=document.querySelector('a[href=\"%1\"] .attach_name');"
                           "if(!a)return null;a.scrollIntoView({block:'nearest'});var r=a.getBoundingClientRect();"
                           "return [r.left+Math.min(r.width/2,20),r.top+r.height/2];})()")
                .arg(Index),
            QWebEngineScript::ApplicationWorld, [done, point](const QVariant &Result) {
                const QVariantList xy = Result.toList();
                if (xy.size() == 2)
                    *point = QPoint(int(xy[0].toDouble()), int(xy[1].toDouble()));
                *done = true;
            });
    });
    WaitUntil([&] { return bool(*done); }, 30000);
    at = *point;
    return at;
}

// Opens the page of attachment Index by a click on its link.
bool OpenAttachmentPageByMouse(int Index)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::optional<QPoint> link;
        for (int i = 0; i < 50 && !link; ++i) {
            link = AttachmentLinkAt(Index);
            if (!link)
                Pause(200);
        }
        if (!link)
            return false;
        if (!ClickWidget([&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
                TMailInfoFrame *frame = Preview();
                if (!frame || frame->window() != Active)
                    return nullptr;
                At = *link;
                return frame->HeaderView();
            }))
            continue;
        if (WaitUntil([Index] { return Preview()->SelectedAttachment() == Index && Preview()->AttachmentTape()->isVisible(); },
                      10000))
            return true;
    }
    return false;
}

// What has the keys, for messages.
QString FocusName()
{
    QString name;
    OnGui([&name] {
        QWidget *w = QApplication::focusWidget();
        name = w ? w->objectName() + u':' + QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("none");
        for (QWidget *p = w ? w->parentWidget() : nullptr; p && p != Main(); p = p->parentWidget())
            if (!p->objectName().isEmpty()) {
                name += QStringLiteral(" in ") + p->objectName();
                break;
            }
    });
    return name;
}


// How far the page a web view shows is scrolled down (-1 when unknown).
int WebScrollY(TMailWebView *View)
{
    auto result = std::make_shared<std::atomic<int>>(-2);
    OnGui([&] {
        if (!View) {
            *result = -1;
            return;
        }
        View->page()->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                                    [result](const QVariant &Y) { *result = int(Y.toDouble()); });
    });
    WaitUntil([&] { return *result != -2; }, 10000);
    return *result;
}

// How far the body the preview shows is scrolled down: the HTML page, or
// the text view.
int BodyScrolled()
{
    TMailWebView *web = nullptr;
    int text = -1;
    OnGui([&] {
        TMailInfoFrame *frame = Preview();
        if (!frame)
            return;
        if (frame->CurrentPage() == TMailInfoFrame::pgHTML)
            web = frame->BodyView();
        else if (frame->CurrentPage() == TMailInfoFrame::pgText)
            text = frame->BodyTextView()->verticalScrollBar()->value();
    });
    return web ? WebScrollY(web) : text;
}

// Waits until Condition holds, checked on the test's thread (it may look
// at the windows itself, with OnGui); false at the time limit.
bool Poll(const std::function<bool()> &Condition, int LimitMs = 5000)
{
    for (int waited = 0;; waited += 100) {
        if (Condition())
            return true;
        if (waited >= LimitMs)
            return false;
        Pause(100);
    }
}

// Whether the keys are on W or inside it.
bool KeysWithin(const std::function<QWidget *()> &W)
{
    return WaitUntil([&W] {
        QWidget *w = W();
        QWidget *focus = QApplication::focusWidget();
        return w && focus && (focus == w || w->isAncestorOf(focus));
    }, 5000);
}

QWidget *Body()
{
    return Preview() ? Preview()->DocumentWidget() : nullptr;
}

// The tape's button of Action.
QWidget *TapeButton(QAction *(TMailAttachmentTapeFrame::*Action)() const)
{
    TMailInfoFrame *frame = Preview();
    if (!frame || !frame->AttachmentTape())
        return nullptr;
    QAction *action = (frame->AttachmentTape()->*Action)();
    for (auto *button : frame->AttachmentTape()->findChildren<QToolButton *>())
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}

// Whether the keys' widget shows a mark of them: a focus frame of ours is
// shown over it (or over the control it is part of).
bool KeysShown()
{
    bool shown = false;
    OnGui([&] {
        for (QWidget *w = QApplication::focusWidget(); w && !shown; w = w->parentWidget())
            for (QWidget *mark : w->findChildren<QWidget *>(QStringLiteral("FocusMark"), Qt::FindDirectChildrenOnly))
                shown = shown || mark->isVisible();
    });
    return shown;
}

// Types a path into the file window that is active and presses Enter.
bool TypePathIntoFileWindow(const QString &Path)
{
    bool focused = false;
    OnGui([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeWindow());
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit)
            return;
        edit->setFocus();
        focused = edit->hasFocus();
    });
    if (!focused || !PressKey(Qt::Key_A, Qt::ControlModifier) || !TypeText(Path))
        return false;
    if (!WaitUntil([&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeWindow());
            auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            return edit && edit->text() == Path;
        }))
        return false;
    bool completing = false;
    OnGui([&] { completing = QApplication::activePopupWidget() != nullptr; });
    if (completing && !PressKey(Qt::Key_Escape))
        return false;
    return PressKey(Qt::Key_Return);
}

// The bytes of attachment Index of the mail shown.
QByteArray AttachmentBytes(int Index)
{
    QByteArray bytes;
    OnGui([&] {
        const auto attach = Preview() && Preview()->Message() ? Preview()->Message()->Attaches()->GetAttach(Index) : nullptr;
        const auto content = attach ? attach->Content() : nullptr;
        if (content && (content->isOpen() || content->open(QIODevice::ReadOnly))) {
            content->seek(0);
            bytes = content->readAll();
        }
    });
    return bytes;
}

class PreviewKeys : public TProgramTest
{
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        QString error;
        ASSERT_TRUE(FWindowManager.Start(error)) << qPrintable(error);
        ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartAfresh());
    }

    static bool ResizeWindow(const QSize &Size)
    {
        OnGui([Size] {
            if (Main()->isMaximized())
                Main()->showNormal();
            Main()->resize(Size);
        });
        if (!WaitUntil([Size] { return !Main()->isMaximized() && Main()->size() == Size; }))
            return false;
        return OnGui([] { QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); });
    }

    // A folder listed and its first mail previewed, its header measured.
    void OpenFolder(const QString &Folder, int Attachments)
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([&] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Main()->InfoFrame());
            return info && info->FileName().startsWith(Folder + u'/') && !info->Loading() && Main()->pnInfo()->isVisible()
                   && info->HeaderContentHeight() > 0 && info->AttachmentPageCount() == Attachments;
        }, 60000)) << "the folder's first mail was not previewed" << SnapshotScreen(QStringLiteral("not-previewed")).toStdString();
    }


    // The body has the keys: Down, End and Page Down scroll it, Home goes
    // back to its top.
    static void ExpectBodyScrollsByKeys(const char *Where)
    {
        SCOPED_TRACE(Where);
        ASSERT_TRUE(KeysWithin(&Body)) << "the keys are at " << FocusName().toStdString()
                                       << SnapshotScreen(QStringLiteral("keys-not-in-body")).toStdString();
        EXPECT_TRUE(KeysShown()) << "the body does not show that it has the keys";
        ASSERT_TRUE(PressKey(Qt::Key_Home));
        ASSERT_TRUE(Poll([] { return BodyScrolled() == 0; }, 5000)) << BodyScrolled();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(PressKey(Qt::Key_Down));
        int down = 0;
        EXPECT_TRUE(Poll([&] { return (down = BodyScrolled()) > 0; }, 5000))
            << "Down did not scroll the body; keys at " << FocusName().toStdString()
            << SnapshotScreen(QStringLiteral("down-does-nothing")).toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_PageDown));
        int page = 0;
        EXPECT_TRUE(Poll([&] { return (page = BodyScrolled()) > down; }, 5000)) << down << " then " << page;
        ASSERT_TRUE(PressKey(Qt::Key_End));
        int end = 0;
        EXPECT_TRUE(Poll([&] { return (end = BodyScrolled()) > page; }, 5000)) << page << " then " << end;
        ASSERT_TRUE(PressKey(Qt::Key_Home));
        EXPECT_TRUE(Poll([] { return BodyScrolled() == 0; }, 5000));
    }

    // The first key pressed after the start, with no click or Tab before
    // it, scrolls the body.
    static void ExpectFirstKeyScrolls(const char *Where)
    {
        SCOPED_TRACE(Where);
        ASSERT_EQ(BodyScrolled(), 0);
        ASSERT_TRUE(PressKey(Qt::Key_Down));
        int down = 0;
        EXPECT_TRUE(Poll([&] { return (down = BodyScrolled()) > 0; }, 5000))
            << "the first Down did not scroll the body; keys at " << FocusName().toStdString()
            << SnapshotScreen(QStringLiteral("first-down-does-nothing")).toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_PageDown));
        int page = 0;
        EXPECT_TRUE(Poll([&] { return (page = BodyScrolled()) > down; }, 5000)) << down << " then " << page;
    }

    // From the body (which has the keys) Tab goes on to the header's links:
    // Enter on the first opens its page; Tab goes on to the tape's Save,
    // Space presses it, and the name typed in the save window gets the
    // attachment whole. Every Tab shows where the keys are.
    void SaveFirstAttachmentByKeys(const QString &Target)
    {
        ASSERT_TRUE(KeysWithin(&Body)) << FocusName().toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        ASSERT_TRUE(KeysWithin([] { return Preview() ? static_cast<QWidget *>(Preview()->HeaderView()) : nullptr; }))
            << "Tab from the body went to " << FocusName().toStdString();
        Pause(300);
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([] { return Preview()->SelectedAttachment() == 0 && Preview()->AttachmentTape()->isVisible(); }))
            << "Enter on the first link opened no page" << SnapshotScreen(QStringLiteral("enter-opens-nothing")).toStdString();
        SnapshotScreen(QStringLiteral("page-opened-by-keys"));
        QStringList stops;
        bool atSave = false;
        for (int press = 0; press < 20 && !atSave; ++press) {
            ASSERT_TRUE(PressKey(Qt::Key_Tab));
            Pause(150);
            stops << FocusName();
            OnGui([&] { atSave = QApplication::focusWidget() == TapeButton(&TMailAttachmentTapeFrame::miSave); });
        }
        ASSERT_TRUE(atSave) << "Tab did not reach Save: " << stops.join(u' ').toStdString();
        EXPECT_TRUE(KeysShown()) << "Save does not show that it has the keys";
        SnapshotScreen(QStringLiteral("save-has-the-keys"));
        ASSERT_TRUE(PressKey(Qt::Key_Space));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(TypePathIntoFileWindow(Target));
        ASSERT_TRUE(WaitForMainWindowActive(30000)) << VisibleWindows().toStdString();
        const QByteArray wanted = AttachmentBytes(0);
        ASSERT_FALSE(wanted.isEmpty());
        EXPECT_TRUE(WaitUntil([&] { return ReadTestFile(Target) == wanted; }, 30000)) << Target.toStdString();
    }

    // The main window's layout: the preview below or right of the list.
    static void SwitchLayout(TInfoLayout Layout)
    {
        OnGui([Layout] { Main()->SwitchInfoLayout(Layout); });
        ASSERT_TRUE(WaitUntil([Layout] { return Main()->InfoLayout() == Layout && Main()->pnInfo()->isVisible(); }));
    }

    // File > Exit and the program started again with Parameter.
    static void QuitAndRestart(const QString &Parameter = QString())
    {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram(Parameter)) << VisibleWindows().toStdString();
    }

    // The preview alone, showing File (started with it).
    void StartWithPreviewAlone(const QString &File)
    {
        ASSERT_NO_FATAL_FAILURE(HideList());
        ASSERT_NO_FATAL_FAILURE(QuitAndRestart(File));
        ASSERT_TRUE(WaitUntil([&] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Main()->InfoFrame());
            return info && info->FileName() == File && !info->Loading() && info->HeaderContentHeight() > 0
                   && info->BodyLoads() > 0;
        }, 60000)) << "the mail was not previewed" << SnapshotScreen(QStringLiteral("alone-not-previewed")).toStdString();
        Pause(500);
    }

    TWindowManager FWindowManager;
};

// The window as it first opens on a screen of 1280 x 800 (1024 x 640): a
// PDF attachment's page and a picture's page leave at least half the
// preview pane's height to the document, with a header of three-line names
// and five attachments, and the tape's buttons stay in view.
TEST_F(PreviewKeys, TheAttachmentPageIsReadableAtTheDefaultSize)
{
    const QString folder = FDir.path() + QStringLiteral("/Board");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/figures.eml"), FullMail(FDir.path())));
    ASSERT_TRUE(ResizeWindow(QSize(1024, 640)));
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 5));
    SnapshotScreen(QStringLiteral("default-size-mail"));
    int pane = 0;
    OnGui([&] { pane = Main()->pnInfo()->height(); });
    ASSERT_GT(pane, 300);

    for (int index : {0, 1}) {
        SCOPED_TRACE(AttachmentNames[index]);
        ASSERT_TRUE(OpenAttachmentPageByMouse(index)) << SnapshotScreen(QStringLiteral("no-page")).toStdString();
        // The document: the PDF file's page view, or the picture's frame
        // (the picture above its details).
        int document = 0, header = 0;
        QString fault;
        const bool readable = WaitUntil([&] {
            TMailAttachmentFrame *page = Preview()->AttachmentPage(index);
            TInfoFrame *nested = page ? page->InfoFrame() : nullptr;
            auto *pdf = qobject_cast<TPDFViewFrame *>(nested);
            QWidget *shown = pdf ? static_cast<QWidget *>(pdf->View()) : nested;
            document = shown && shown->isVisible() ? shown->height() : 0;
            header = Preview()->HeaderView()->height();
            // The tape's buttons lie whole inside the preview.
            fault.clear();
            const QRect paneRect = Main()->pnInfo()->rect();
            using TActionOf = QAction *(TMailAttachmentTapeFrame::*)() const;
            for (const TActionOf action : {&TMailAttachmentTapeFrame::miSave, &TMailAttachmentTapeFrame::miSaveAll,
                                           &TMailAttachmentTapeFrame::miPrint}) {
                QWidget *button = TapeButton(action);
                const QRect r = button ? QRect(button->mapTo(Main()->pnInfo(), QPoint(0, 0)), button->size()) : QRect();
                if (!button || !button->isVisible() || !paneRect.contains(r))
                    fault += (button ? button->objectName() : QStringLiteral("a button")) + QStringLiteral(" cut; ");
            }
            return document * 2 >= pane && fault.isEmpty();
        }, 10000);
        // The link of the page shown stays in view in the lower header.
        const auto linkInView = [] {
            auto result = std::make_shared<std::atomic<int>>(-1);
            OnGui([&] {
                Preview()->HeaderView()->page()->runJavaScript(
                    QStringLiteral("(function(){var a=document.querySelector('td.attach > div.active');if(!a)return 0;"
                                   "var r=a.getBoundingClientRect();return r.top>=-2&&r.bottom<=window.innerHeight+2?1:0;})()"),
                    QWebEngineScript::ApplicationWorld, [result](const QVariant &V) { *result = V.toInt(); });
            });
            for (int i = 0; i < 50 && *result < 0; ++i)
                Pause(100);
            return *result == 1;
        };
        bool inView = false;
        for (int i = 0; i < 30 && !(inView = linkInView()); ++i)
            Pause(200);
        EXPECT_TRUE(inView) << SnapshotScreen(QStringLiteral("link-out-of-view-%1").arg(index)).toStdString();
        EXPECT_TRUE(readable) << "the document has " << document << " px of a pane of " << pane << " (header " << header
                              << "); " << fault.toStdString()
                              << SnapshotScreen(QStringLiteral("page-too-low-%1").arg(index)).toStdString();
        SnapshotScreen(QStringLiteral("default-size-attachment-%1").arg(index));
    }

    // Back on the body the header has its room again.
    int onPage = 0;
    OnGui([&] { onPage = Preview()->HeaderView()->height(); });
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TPageGrid *strip = Preview() ? Preview()->PageStrip() : nullptr;
        if (strip)
            At = strip->CellRect(TMailInfoFrame::pgHTML).center();
        return strip;
    }));
    EXPECT_TRUE(WaitUntil([&] { return Preview()->CurrentPage() == TMailInfoFrame::pgHTML && Preview()->HeaderView()->height() > onPage; }))
        << "the header stayed at " << onPage;

    // Pictures of the page at other sizes, for the eye.
    ASSERT_TRUE(OpenAttachmentPageByMouse(0));
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600), QSize(800, 600)}) {
        ASSERT_TRUE(ResizeWindow(size));
        Pause(1500);
        SnapshotScreen(QStringLiteral("attachment-page-%1x%2").arg(size.width()).arg(size.height()));
    }
}

// The preview alone (started with a mail, as from a file manager): the
// body has the keys at once and scrolls by them, for an HTML mail and for
// a plain text one, and again after the list was switched on and off.
// Tab from the body reaches the attachment page's Save, every stop
// showing that it has the keys, and the attachment is saved by keys alone.
TEST_F(PreviewKeys, ThePreviewAloneTakesTheKeys)
{
    const QString folder = FDir.path() + QStringLiteral("/Alone");
    const QString html = folder + QStringLiteral("/figures.eml");
    const QString text = folder + QStringLiteral("/long-body.eml");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(html, FullMail(FDir.path())));
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(text, FullMail(FDir.path(), false)));

    ASSERT_NO_FATAL_FAILURE(StartWithPreviewAlone(text));
    SnapshotScreen(QStringLiteral("alone-text"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstKeyScrolls("plain text, at start"));
    ASSERT_NO_FATAL_FAILURE(ExpectBodyScrollsByKeys("plain text, at start"));

    ASSERT_NO_FATAL_FAILURE(StartWithPreviewAlone(html));
    SnapshotScreen(QStringLiteral("alone-html"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstKeyScrolls("HTML, at start"));
    ASSERT_NO_FATAL_FAILURE(ExpectBodyScrollsByKeys("HTML, at start"));

    // The list on and off again: the body has the keys again.
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(HideList());
    Pause(500);
    ASSERT_NO_FATAL_FAILURE(ExpectBodyScrollsByKeys("HTML, after the list on and off"));

    // Tab round the preview alone: every stop is the preview's and shows
    // that it has the keys (the header's links with their focus ring, the
    // rest with a frame), and Tab comes back to the body.
    QStringList stops;
    bool back = false;
    for (int press = 0; press < 14 && !back; ++press) {
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        Pause(200);
        bool inPreview = false, inHeader = false;
        OnGui([&] {
            QWidget *focus = QApplication::focusWidget();
            inPreview = focus && Preview()->isAncestorOf(focus);
            inHeader = focus && Preview()->HeaderView()->isAncestorOf(focus);
            back = focus && Body() && (focus == Body() || Body()->isAncestorOf(focus));
        });
        stops << FocusName();
        EXPECT_TRUE(inPreview) << "Tab " << press + 1 << " left the preview: " << stops.join(u' ').toStdString();
        EXPECT_TRUE(inHeader || KeysShown()) << "Tab " << press + 1 << " to " << stops.last().toStdString()
                                             << " shows nothing" << SnapshotScreen(QStringLiteral("alone-tab-%1").arg(press + 1)).toStdString();
    }
    EXPECT_TRUE(back) << "Tab did not come back to the body: " << stops.join(u' ').toStdString();

    ASSERT_NO_FATAL_FAILURE(SaveFirstAttachmentByKeys(FDir.path() + QStringLiteral("/saved-alone.pdf")));
    ASSERT_NO_FATAL_FAILURE(ShowList());
}

// In the list layouts (the preview right of the list, then below it) Tab
// goes from the list into the body, which scrolls by the keys, and
// Shift+Tab back; the first attachment is saved by keys alone; Ctrl+S on
// its page saves it too, and the menu key on its link offers Save, Open
// and Print.
TEST_F(PreviewKeys, TheKeysGoFromTheListIntoTheBodyAndSaveInEveryLayout)
{
    // The program goes on to the next suites: it is left in the layout it
    // starts in, also when a step fails.
    struct TBackToTheRight
    {
        ~TBackToTheRight()
        {
            OnGui([] { Main()->SwitchInfoLayout(ilRight); });
        }
    } backToTheRight;
    const QString folder = FDir.path() + QStringLiteral("/Layouts");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/figures.eml"), FullMail(FDir.path())));
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 5));
    for (const TInfoLayout layout : {ilRight, ilBottom}) {
        SCOPED_TRACE(layout == ilRight ? "preview right" : "preview below");
        ASSERT_NO_FATAL_FAILURE(SwitchLayout(layout));
        Pause(500);
        SnapshotScreen(layout == ilRight ? QStringLiteral("layout-right") : QStringLiteral("layout-below"));
        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return FirstRow(At); }));
        ASSERT_TRUE(KeysWithin([] { return List() ? static_cast<QWidget *>(List()->View()) : nullptr; }));
        // Back to the mail's body first (an attachment's page was open).
        OnGui([] { Preview()->SelectPage(TMailInfoFrame::pgHTML); });
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        ASSERT_NO_FATAL_FAILURE(ExpectBodyScrollsByKeys("Tab from the list"));
        ASSERT_TRUE(PressKey(Qt::Key_Tab, Qt::ShiftModifier));
        EXPECT_TRUE(KeysWithin([] { return List() ? static_cast<QWidget *>(List()->View()) : nullptr; }))
            << "Shift+Tab from the body went to " << FocusName().toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        ASSERT_TRUE(KeysWithin(&Body));
        const QString target = FDir.path() + (layout == ilRight ? QStringLiteral("/saved-right.pdf") : QStringLiteral("/saved-below.pdf"));
        ASSERT_NO_FATAL_FAILURE(SaveFirstAttachmentByKeys(target));
    }

    // Ctrl+S with the page shown: its attachment is saved.
    ASSERT_TRUE(PressKey(Qt::Key_S, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
    const QString byCtrlS = FDir.path() + QStringLiteral("/saved-ctrl-s.pdf");
    ASSERT_TRUE(TypePathIntoFileWindow(byCtrlS));
    ASSERT_TRUE(WaitForMainWindowActive(30000)) << VisibleWindows().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ReadTestFile(byCtrlS) == AttachmentBytes(0); }, 30000));

    // The menu key on the second link (Tab from the body to the first,
    // Tab again): the attachment's menu.
    OnGui([] { Preview()->SelectPage(TMailInfoFrame::pgHTML); });
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return FirstRow(At); }));
    ASSERT_TRUE(PressKey(Qt::Key_Tab));
    ASSERT_TRUE(KeysWithin(&Body));
    ASSERT_TRUE(PressKey(Qt::Key_Tab));
    Pause(300);
    ASSERT_TRUE(PressKey(Qt::Key_Tab));
    Pause(300);
    ASSERT_TRUE(PressKey(Qt::Key_Menu));
    QStringList items;
    ASSERT_TRUE(WaitUntil([&] {
        items.clear();
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu)
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    items << action->text();
        return menu && menu == Preview()->AttachmentMenu();
    })) << "the menu key opened no attachment menu" << SnapshotScreen(QStringLiteral("menu-key")).toStdString();
    SnapshotScreen(QStringLiteral("attachment-menu"));
    EXPECT_EQ(items.mid(0, 3), (QStringList{QStringLiteral("Save"), QStringLiteral("Open"), QStringLiteral("Print")}));
    // Open: the second attachment goes to the desktop's program.
    ASSERT_TRUE(PressKey(Qt::Key_Down));
    ASSERT_TRUE(PressKey(Qt::Key_Down));
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    EXPECT_TRUE(WaitUntil([] {
        for (const QString &opened : OpenedFiles())
            if (opened.endsWith(QLatin1String("/photo.png")))
                return true;
        return false;
    })) << OpenedFiles().join(u' ').toStdString();
}

} // namespace
