// Attachments of a mail larger than the preview reads, as a user meets them
// in the real main window: the mail named on the command line, its
// attachment clicked in the preview's header, saved with the tape's Save
// and Save all through the file windows, typed into with the keys. What is
// written is checked by md5 against what the mail holds.
#include "E2EProgram.h"

#include "FileMailMsg.h"
#include "main/BrannocMain.h"
#include "preview/frMailAttachment.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"
#include "framework/GuiFileText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace E2E;

namespace {

// Data that every offset tells apart, made and hashed piece by piece.
class TPayload
{
public:
    explicit TPayload(char Seed) : FState(2463534242u + quint32(Seed)) {}
    QByteArray Next(qint64 Size)
    {
        QByteArray data(Size, Qt::Uninitialized);
        for (qint64 i = 0; i < Size; ++i) {
            FState ^= FState << 13;
            FState ^= FState >> 17;
            FState ^= FState << 5;
            data[i] = char(FState);
        }
        FHash.addData(data);
        return data;
    }
    QByteArray Md5() const { return FHash.result().toHex(); }

private:
    quint32 FState;
    QCryptographicHash FHash{QCryptographicHash::Md5};
};

QByteArray FileMd5(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&f);
    return hash.result().toHex();
}

struct TBigMail
{
    QByteArray BigMd5, SmallMd5;
    qint64 BigSize = 0, SmallSize = 0;
};

// A mail of about 135 MB as mail programs write it: a text body, a 100 MB
// attachment in base64 lines with CR LF, and a small one after it, which
// begins far past the preview's read.
TBigMail WriteBigMail(const QString &Path)
{
    TBigMail mail;
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return mail;
    f.write("From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: The survey data\r\n"
            "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nThe data is attached.\r\n--==part\r\n"
            "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    TPayload big(7);
    mail.BigSize = qint64(100) << 20;
    // 57 bytes make one line of 76 characters.
    constexpr qint64 Piece = 57 * 16384;
    for (qint64 done = 0; done < mail.BigSize; done += Piece) {
        const QByteArray encoded = big.Next(qMin(Piece, mail.BigSize - done)).toBase64();
        QByteArray lines;
        lines.reserve(encoded.size() + encoded.size() / 38);
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            lines += encoded.mid(i, 76) + "\r\n";
        f.write(lines);
    }
    mail.BigMd5 = big.Md5();
    TPayload small(9);
    const QByteArray second = small.Next(20000);
    mail.SmallSize = second.size();
    mail.SmallMd5 = small.Md5();
    QByteArray tail = "--==part\r\nContent-Type: application/octet-stream; name=\"second.bin\"\r\n"
                      "Content-Disposition: attachment; filename=\"second.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = second.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        tail += encoded.mid(i, 76) + "\r\n";
    tail += "--==part--\r\n";
    f.write(tail);
    return mail;
}

TMailInfoFrame *Preview()
{
    return Main() ? Main()->findChild<TMailInfoFrame *>() : nullptr;
}

// What the preview shows, for messages.
QString PreviewState()
{
    QString state;
    OnGui([&] {
        TMailInfoFrame *frame = Preview();
        if (!frame) {
            state = QStringLiteral("no preview");
            return;
        }
        const auto msg = frame->Message();
        state = QStringLiteral("message %1, attachments %2, no mail %3, header height %4, header %5")
                    .arg(msg ? msg->Subject() : QStringLiteral("none"))
                    .arg(msg && msg->Attaches() ? msg->Attaches()->Count() : -1)
                    .arg(frame->NoMail())
                    .arg(frame->HeaderContentHeight())
                    .arg(frame->HeaderHtml().right(600));
    });
    return state;
}

// The place of the attachment link Index in the header's page, in the
// header view's pixels; none until the page shows it.
std::optional<QPoint> AttachmentLinkAt(int Index)
{
    std::optional<QPoint> at;
    bool done = false;
    OnGui([&] {
        TMailInfoFrame *frame = Preview();
        if (!frame || !frame->HeaderView()) {
            done = true;
            return;
        }
        frame->HeaderView()->page()->runJavaScript(
            QStringLiteral("(function(){var a=document.querySelector('a[href=\"%1\"] .attach_name');"
                           "if(!a)return null;var r=a.getBoundingClientRect();"
                           "return [r.left+Math.min(r.width/2,20),r.top+r.height/2];})()")
                .arg(Index),
            QWebEngineScript::ApplicationWorld, [&](const QVariant &Result) {
                const QVariantList xy = Result.toList();
                if (xy.size() == 2)
                    at = QPoint(int(xy[0].toDouble()), int(xy[1].toDouble()));
                done = true;
            });
    });
    WaitUntil([&] { return done; }, 30000);
    return at;
}

// Clicks the tape's tool button of Action.
bool ClickTapeButton(QAction *(TMailAttachmentTapeFrame::*Action)() const)
{
    return ClickWidget([Action](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
        auto *frame = Preview();
        if (!frame || frame->window() != Active || !frame->AttachmentTape())
            return nullptr;
        QAction *action = (frame->AttachmentTape()->*Action)();
        for (auto *button : frame->AttachmentTape()->findChildren<QToolButton *>())
            if (button->defaultAction() == action && button->isVisible())
                return button;
        return nullptr;
    });
}

// Types a path into the file window that is active and presses Enter.
bool TypePathIntoFileWindow(const QString &Path)
{
    bool focused = false;
    OnGui([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeWindow());
        if (!dialog)
            return;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return;
        edit->setFocus();
        focused = edit->hasFocus();
    });
    if (!focused)
        return false;
    if (!PressKey(Qt::Key_A, Qt::ControlModifier) || !TypeText(Path))
        return false;
    // The typed text reaches the field before Enter takes it.
    const bool typed = WaitUntil([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeWindow());
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        return edit && edit->text() == Path;
    });
    if (!typed) {
        QString shown;
        OnGui([&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeWindow());
            auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            shown = edit ? edit->text() : QStringLiteral("(no field)");
        });
        ADD_FAILURE() << "the file window's field shows " << shown.toStdString();
        return false;
    }
    // A completion the window offers is closed first: Enter is the field's.
    bool completing = false;
    OnGui([&] { completing = QApplication::activePopupWidget() != nullptr; });
    if (completing && !PressKey(Qt::Key_Escape))
        return false;
    return PressKey(Qt::Key_Return);
}

class AttachmentsWhole : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const QString stray = CloseStrayWindows();
        EXPECT_TRUE(stray.isEmpty()) << stray.toStdString();
    }
    QTemporaryDir FDir;
};

} // namespace

// The tape and the header list both attachments with their whole sizes;
// Save writes the 100 MB attachment whole, Save all writes both whole.
TEST_F(AttachmentsWhole, AnAttachmentPastThePreviewsReadIsSavedWhole)
{
    const QString folder = FDir.path() + QStringLiteral("/mail");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/survey.eml");
    const TBigMail mail = WriteBigMail(file);
    ASSERT_GT(QFileInfo(file).size(), TFileMailMsgRequest::PreviewMaxBytes * 2);

    // Named on the command line, as a user opens it from a file manager.
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil(
        [] {
            TMailInfoFrame *frame = Preview();
            return frame && frame->Message() && frame->Message()->Attaches()
                   && frame->Message()->Attaches()->Count() == 2 && frame->HeaderContentHeight() > 0
                   && frame->HeaderHtml().contains(QLatin1String("second&#46;bin"));
        },
        120000))
        << SnapshotScreen(QStringLiteral("no-preview")).toStdString() << PreviewState().toStdString();
    QString header;
    // The page's text, its dots as the page writes them.
    OnGui([&] { header = Preview()->HeaderHtml().replace(QLatin1String("&#46;"), QLatin1String(".")); });
    EXPECT_TRUE(header.contains(HumanFileSize(mail.BigSize))) << header.toStdString();
    EXPECT_TRUE(header.contains(HumanFileSize(mail.SmallSize))) << header.toStdString();

    // The first attachment's link in the header: the tape shows it.
    std::optional<QPoint> link;
    for (int attempt = 0; attempt < 100 && !link; ++attempt) {
        link = AttachmentLinkAt(0);
        if (!link)
            Pause(200);
    }
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(ClickWidget([&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
        TMailInfoFrame *frame = Preview();
        if (!frame || frame->window() != Active)
            return nullptr;
        At = *link;
        return frame->HeaderView();
    }));
    ASSERT_TRUE(WaitUntil([] { return Preview()->SelectedAttachment() == 0 && Preview()->AttachmentTape()->isVisible(); },
                          120000))
        << SnapshotScreen(QStringLiteral("no-tape")).toStdString();
    SnapshotScreen(QStringLiteral("tape"));

    // Save, the name typed into the save window.
    const QString saved = FDir.path() + QStringLiteral("/saved.bin");
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(saved));
    ASSERT_TRUE(WaitForMainWindowActive(120000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(saved).size() == mail.BigSize; }, 120000))
        << QFileInfo(saved).size();
    EXPECT_EQ(FileMd5(saved), mail.BigMd5);

    // Save all into a folder of its own, chosen in the folder window.
    const QString all = FDir.path() + QStringLiteral("/all");
    QDir().mkpath(all);
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSaveAll));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save all attachments"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(all));
    // A folder's path typed and Enter opens it in the window; Enter again
    // (the field empty) takes the folder open.
    if (WaitForActiveWindow(QStringLiteral("Save all attachments"), 2000)) {
        SnapshotScreen(QStringLiteral("folder-window"));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
    }
    ASSERT_TRUE(WaitUntil([&] { return QDir(all).entryList(QDir::Files).size() == 2; }, 120000))
        << QDir(all).entryList(QDir::Files).join(u' ').toStdString();
    // The summary is told; OK closes it.
    if (!WaitForMainWindowActive(2000)) {
        SnapshotScreen(QStringLiteral("save-all-told"));
        const QString texts = ActiveWindowTexts().join(u' ');
        EXPECT_TRUE(texts.contains(QLatin1String("2"))) << texts.toStdString();
        ASSERT_TRUE(ClickButton(QStringLiteral("OK")));
    }
    EXPECT_EQ(QDir(all).entryList(QDir::Files), QStringList({QStringLiteral("big.bin"), QStringLiteral("second.bin")}));
    EXPECT_EQ(FileMd5(all + QStringLiteral("/big.bin")), mail.BigMd5);
    EXPECT_EQ(FileMd5(all + QStringLiteral("/second.bin")), mail.SmallMd5);
}
