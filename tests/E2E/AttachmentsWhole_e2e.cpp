// Attachments of a mail larger than the preview reads, as a user meets them
// in the real main window: the mail named on the command line, its
// attachment clicked in the preview's header, saved with the tape's Save
// and Save all through the file windows, typed into with the keys. What is
// written is checked by md5 against what the mail holds.
#include "E2EProgram.h"
#include "../Converter/Mail/outlook/LargeItemWriter.h"
#include "../Converter/Mail/message/SMimeTestMaker.h"

#include "message/FileMailMsg.h"
#include "main/BrannocMain.h"
#include "preview/frEMLInfo.h"
#include "preview/frMailAttachment.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"
#include "preview/TapeGrid.h"
#include "framework/GuiFileText.h"

#include <QApplication>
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

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>

using namespace E2E;

namespace {

// Data that every offset tells apart, made and hashed piece by piece.
class TPayload
{
public:
    explicit TPayload(char Seed) : FState(2463534242u + quint32(Seed)) {}
    QByteArray Next(qint64 Size)
    {
        // Eight bytes a step: gigabytes are made in seconds.
        QByteArray data(Size, Qt::Uninitialized);
        qint64 i = 0;
        for (; i + 8 <= Size; i += 8) {
            const quint64 word = Step();
            std::memcpy(data.data() + i, &word, 8);
        }
        for (const quint64 word = Step(); i < Size; ++i)
            data[i] = char(word >> (8 * (i % 8)));
        FHash.addData(data);
        return data;
    }
    QByteArray Md5() const { return FHash.result().toHex(); }

private:
    quint64 Step()
    {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return FState;
    }
    quint64 FState;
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
TBigMail WriteBigMail(const QString &Path, qint64 BigSize = qint64(100) << 20,
                      const QByteArray &Subject = "The survey data")
{
    TBigMail mail;
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return mail;
    f.write("From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: " + Subject + "\r\n"
            "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nThe data is attached.\r\n--==part\r\n"
            "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    TPayload big(7);
    mail.BigSize = BigSize;
    // 57 bytes make one line of 76 characters.
    constexpr qint64 Piece = 57 * 65536;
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

// Waits until the preview lists Count attachments, its header measured and
// naming Last (as the page writes it, dots as "&#46;").
bool PreviewListed(int Count, const QString &Last, int LimitMs = 120000)
{
    return WaitUntil(
        [&] {
            TMailInfoFrame *frame = Preview();
            return frame && frame->Message() && frame->Message()->Attaches()
                   && frame->Message()->Attaches()->Count() == Count && frame->HeaderContentHeight() > 0
                   && frame->HeaderHtml().contains(Last);
        },
        LimitMs);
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

// Clicks (twice with Double) the attachment link Index of the header.
bool ClickAttachmentLink(int Index, bool Double = false)
{
    std::optional<QPoint> link;
    for (int attempt = 0; attempt < 100 && !link; ++attempt) {
        link = AttachmentLinkAt(Index);
        if (!link)
            Pause(200);
    }
    return link && ClickWidget([&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
               TMailInfoFrame *frame = Preview();
               if (!frame || frame->window() != Active)
                   return nullptr;
               At = *link;
               return frame->HeaderView();
           },
           StepLimit, Double);
}

// Opens the page of attachment Index by a click on its link: once more when
// the tape does not show within a few seconds (the header laid out again
// between finding the link and the click moves it). False when it never
// shows.
bool OpenAttachmentPage(int Index)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!ClickAttachmentLink(Index))
            continue;
        if (WaitUntil([Index] { return Preview()->SelectedAttachment() == Index && Preview()->AttachmentTape()->isVisible(); },
                      15000))
            return true;
    }
    return false;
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

// After a folder's path was typed and Enter pressed in the folder window:
// when the window opened the folder rather than taking it, Enter again takes
// it. (What follows may show a window of the same title: the writing's
// progress, the failure told.)
bool AcceptFolderWindow()
{
    Pause(500);
    bool folderWindow = false;
    OnGui([&] { folderWindow = qobject_cast<QFileDialog *>(QApplication::activeWindow()) != nullptr; });
    return !folderWindow || PressKey(Qt::Key_Return);
}

class AttachmentsWhole : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const QString stray = CloseStrayWindows();
        EXPECT_TRUE(stray.isEmpty()) << stray.toStdString();
    }
    void TouchedThenRewritten(qint64 BigBytes);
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
    ASSERT_TRUE(PreviewListed(2, QStringLiteral("second&#46;bin")))
        << SnapshotScreen(QStringLiteral("no-preview")).toStdString() << PreviewState().toStdString();
    QString header;
    // The page's text, its dots as the page writes them.
    OnGui([&] { header = Preview()->HeaderHtml().replace(QLatin1String("&#46;"), QLatin1String(".")); });
    EXPECT_TRUE(header.contains(HumanFileSize(mail.BigSize))) << header.toStdString();
    EXPECT_TRUE(header.contains(HumanFileSize(mail.SmallSize))) << header.toStdString();

    // The first attachment's link in the header: the tape shows it.
    ASSERT_TRUE(ClickAttachmentLink(0));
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
    ASSERT_TRUE(AcceptFolderWindow());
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

namespace {

// A mail of two attachments, "first.bin" and "second.bin", as mail programs
// write it; First bytes in the first (past the preview's read when large).
QByteArray TwoAttachments(qint64 First, char Seed)
{
    TPayload payload(Seed);
    QByteArray mail = "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Two files\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"==b\"\r\n\r\n--==b\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\nTwo files.\r\n";
    for (const auto &[name, size] : {std::pair{"first.bin", First}, std::pair{"second.bin", qint64(7)}}) {
        mail += QByteArray("--==b\r\nContent-Type: application/octet-stream; name=\"") + name
                + "\"\r\nContent-Disposition: attachment; filename=\"" + name
                + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray encoded = payload.Next(size).toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            mail += encoded.mid(i, 76) + "\r\n";
    }
    return mail + "--==b--\r\n";
}

// Waits for a window other than the main one, answers its texts and
// closes it with OK.
QString ToldAndClosed()
{
    QString texts;
    if (!WaitUntil([] { return QApplication::activeWindow() && QApplication::activeWindow() != Main(); }, 60000))
        return QStringLiteral("(nothing told) ") + VisibleWindows() + u' ' + SnapshotScreen(QStringLiteral("nothing-told"));
    SnapshotScreen(QStringLiteral("told"));
    texts = WindowTexts().join(u' ');
    if (!ClickButton(QStringLiteral("OK")))
        texts += QStringLiteral(" (no OK)");
    WaitForMainWindowActive(30000);
    return texts;
}


} // namespace

// The ways another program changes a mail file after it was shown.
enum class TChange { Deleted, Cut, Replaced };

struct TChangeCase
{
    TChange Change;
    bool PastTheRead; // the first attachment past the preview's read
};

class AMailChangedSinceItWasShown : public TProgramTest, public ::testing::WithParamInterface<TChangeCase>
{
};

// A mail deleted, cut short or replaced by another program after it was
// shown, small or past the preview's read: Save, Save all, Print and the
// page of an attachment each tell what happened to the file, and nothing
// is left under the name chosen.
TEST_P(AMailChangedSinceItWasShown, IsToldNotHandedOut)
{
    // The window as a new user meets it, whatever the suites before left,
    // the mail opened alone (no list of its folder follows the change).
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(HideList());
    const QString folder = FDir.path() + QStringLiteral("/mail");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/two.eml");
    const qint64 first = GetParam().PastTheRead ? TFileMailMsgRequest::PreviewMaxBytes / 4 * 3 + 1000000 : 7;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TwoAttachments(first, 1));
    }
    const char *told = "";
    std::function<void()> change;
    switch (GetParam().Change) {
    case TChange::Deleted:
        change = [&] { QFile::remove(file); };
        told = "was deleted since it was shown";
        break;
    case TChange::Cut:
        change = [&] { QFile(file).resize(QFileInfo(file).size() * 2 / 3); };
        told = "was cut short since it was shown";
        break;
    case TChange::Replaced:
        change = [&] {
            QFile other(file + QStringLiteral(".new"));
            other.open(QIODevice::WriteOnly);
            other.write(TwoAttachments(5000, 3));
            other.close();
            QFile::remove(file);
            QFile::rename(file + QStringLiteral(".new"), file);
        };
        told = "was replaced since it was shown";
        break;
    }
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    ASSERT_TRUE(PreviewListed(2, QStringLiteral("second&#46;bin")))
        << PreviewState().toStdString();
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();
    change();

    // Save: told, and no file under the name typed.
    const QString saved = FDir.path() + QStringLiteral("/saved.bin");
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(saved));
    QString texts = ToldAndClosed();
    EXPECT_TRUE(texts.contains(QLatin1String(told))) << texts.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saved));

    // Save all: told for each, the folder stays empty.
    const QString all = FDir.path() + QStringLiteral("/all");
    QDir().mkpath(all);
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSaveAll))
        << SnapshotScreen(QStringLiteral("no-save-all")).toStdString() << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save all attachments"), 30000));
    ASSERT_TRUE(TypePathIntoFileWindow(all));
    ASSERT_TRUE(AcceptFolderWindow());
    texts = ToldAndClosed();
    EXPECT_TRUE(texts.contains(QLatin1String(told))) << texts.toStdString();
    EXPECT_TRUE(QDir(all).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Print: told before any printer is asked for.
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miPrint));
    texts = ToldAndClosed();
    EXPECT_TRUE(texts.contains(QLatin1String(told))) << texts.toStdString();

    // The other attachment's page says why it shows nothing.
    ASSERT_TRUE(ClickAttachmentLink(1));
    ASSERT_TRUE(WaitUntil(
        [&] {
            TMailAttachmentFrame *page = Preview()->AttachmentPage(1);
            return page && page->ErrorShown() && page->ErrorText().contains(QLatin1String(told));
        },
        60000))
        << SnapshotScreen(QStringLiteral("page")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, AMailChangedSinceItWasShown,
                         ::testing::Values(TChangeCase{TChange::Deleted, false}, TChangeCase{TChange::Cut, false},
                                           TChangeCase{TChange::Replaced, false}, TChangeCase{TChange::Deleted, true},
                                           TChangeCase{TChange::Cut, true}, TChangeCase{TChange::Replaced, true}),
                         [](const ::testing::TestParamInfo<TChangeCase> &Info) {
                             const char *change = Info.param.Change == TChange::Deleted ? "Deleted"
                                                  : Info.param.Change == TChange::Cut   ? "Cut"
                                                                                        : "Replaced";
                             return std::string(change) + (Info.param.PastTheRead ? "PastTheRead" : "Small");
                         });

class ACutSignedMail : public TProgramTest
{
protected:
    QTemporaryDir FDir;
};

// An opaque-signed mail (its one part the signed data, smime.p7m) cut short
// at a line end of its data, as a download cut off leaves it: the mail's
// own structure reads as whole, but the signed data stops before the end it
// states. The header and the tape call it damaged, and Save tells why and
// writes nothing.
TEST_F(ACutSignedMail, IsCalledDamagedAndNotSaved)
{
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(HideList());
    TSMimeMaker maker;
    ASSERT_TRUE(maker.Ok);
    const QByteArray content = "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\n"
                               "Content-Type: text/plain\r\n\r\nThe signed figures.\r\n--in\r\n"
                               "Content-Type: application/octet-stream; name=\"figures.bin\"\r\n"
                               "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                               + QByteArray(6000, 'f').toBase64() + "\r\n--in--\r\n";
    const QByteArray data = maker.SignOpaque(content);
    ASSERT_FALSE(data.isEmpty());
    QByteArray mail = "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Signed figures\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=signed-data; "
                      "name=\"smime.p7m\"\r\nContent-Disposition: attachment; filename=\"smime.p7m\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = data.toBase64();
    // Whole lines of the first half of the data: whole base64 groups.
    for (qsizetype i = 0; i < encoded.size() / 2; i += 76)
        mail += encoded.mid(i, 76) + "\r\n";
    const QString file = FDir.path() + QStringLiteral("/signed.eml");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mail);
    }
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    ASSERT_TRUE(PreviewListed(1, QStringLiteral("smime&#46;p7m"))) << PreviewState().toStdString();
    QString header;
    OnGui([&] { header = Preview()->HeaderHtml(); });
    EXPECT_TRUE(header.contains(QLatin1String("damaged"))) << header.toStdString();

    // The tape names it with why it is damaged.
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();
    QString tip;
    OnGui([&] { tip = Preview()->AttachmentTape()->View()->toolTip(); });
    EXPECT_TRUE(tip.contains(QLatin1String("damaged: The mail file ends inside this attachment"))) << tip.toStdString();
    SnapshotScreen(QStringLiteral("cut-signed-mail"));

    // Save: told why, and no file under the name typed.
    const QString saved = FDir.path() + QStringLiteral("/saved.p7m");
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(saved));
    const QString texts = ToldAndClosed();
    EXPECT_TRUE(texts.contains(QLatin1String("ends inside this attachment"))) << texts.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saved));
}

namespace {

// The progress window of a Save, on the GUI thread; none while it is not shown.
QWidget *SaveProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("AttachmentProgressDialog"))
            return w;
    return nullptr;
}

class LargeMail : public TProgramTest
{
protected:
    void TearDown() override
    {
        // A run whose program has ended has no windows to look at.
        if (!ProgramEnded())
            TProgramTest::TearDown();
    }

    // The steps, in the run whose program quits (Folder holds large/big.eml).
    void Steps(const QString &Folder)
    {
        TWindowManager wm;
        QString error;
        ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
        const QString file = Folder + QStringLiteral("/large/big.eml");
        ASSERT_NO_FATAL_FAILURE(ShowList());
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder + QStringLiteral("/large")));
        ASSERT_TRUE(WaitUntil([] { return ListSettled(1); }, 120000)) << ListedNames().join(u',').toStdString();

        // Its row clicked: the header, the text and the tape show while the
        // rest of its parts is still read, the size of the cut one said to
        // be counted.
        const qint64 clicked = SteadyMs();
        ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("big.eml"), At); }));
        bool partsPending = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                TMailInfoFrame *frame = Preview();
                auto *info = qobject_cast<TEMLInfoFrame *>(frame);
                if (!frame || !info || frame->HeaderContentHeight() <= 0
                    || !frame->HeaderHtml().contains(QLatin1String("The whole survey")))
                    return false;
                partsPending = info->ReadingParts();
                return true;
            },
            60000))
            << PreviewState().toStdString();
        std::printf("header shown after %lld ms\n", static_cast<long long>(SteadyMs() - clicked));
        EXPECT_TRUE(partsPending) << "the header waited for the whole file";
        SnapshotScreen(QStringLiteral("large-shown"));

        // The attachment's link double-clicked: its page reads it beside the
        // window, which answers meanwhile.
        ASSERT_TRUE(ClickAttachmentLink(0, true));
        qint64 slowest = 0;
        int answered = 0;
        for (int i = 0; i < 30; ++i) {
            const qint64 asked = SteadyMs();
            if (OnGui([] {}, 2000))
                ++answered;
            slowest = qMax(slowest, SteadyMs() - asked);
            Pause(50);
        }
        std::printf("the window answered within %lld ms\n", static_cast<long long>(slowest));
        EXPECT_EQ(answered, 30);
        SnapshotScreen(QStringLiteral("large-page"));

        // Save, cancelled in its progress window: nothing is left.
        const QString saved = Folder + QStringLiteral("/saved/big.bin");
        QDir().mkpath(QFileInfo(saved).absolutePath());
        const auto saveTo = [&](const QString &Target) {
            ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
            ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
            ASSERT_TRUE(TypePathIntoFileWindow(Target));
        };
        ASSERT_NO_FATAL_FAILURE(saveTo(saved));
        ASSERT_TRUE(WaitUntil([] { return SaveProgress() != nullptr; }, 60000)) << VisibleWindows().toStdString();
        SnapshotScreen(QStringLiteral("save-progress"));
        ASSERT_TRUE(WaitUntil([] {
            QWidget *progress = SaveProgress();
            if (progress && QApplication::activeWindow() != progress)
                progress->activateWindow();
            return progress && QApplication::activeWindow() == progress;
        }));
        ASSERT_TRUE(ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(WaitUntil([] { return !SaveProgress(); }, 60000));
        ASSERT_TRUE(WaitForMainWindowActive(30000)) << VisibleWindows().toStdString();
        EXPECT_TRUE(FileNames(QFileInfo(saved).absolutePath()).isEmpty())
            << FileNames(QFileInfo(saved).absolutePath()).join(u',').toStdString();

        // Save again, to its end.
        ASSERT_NO_FATAL_FAILURE(saveTo(saved));
        ASSERT_TRUE(WaitUntil([] { return SaveProgress() != nullptr; }, 60000));
        ASSERT_TRUE(WaitUntil([] { return !SaveProgress(); }, 600000)) << "the save did not end";
        ASSERT_TRUE(WaitForMainWindowActive(30000)) << VisibleWindows().toStdString();
        std::printf("saved %lld bytes\n", static_cast<long long>(QFileInfo(saved).size()));

        // Quit while a third save runs: asked, Yes, and the program ends at
        // once; the save leaves nothing.
        ASSERT_NO_FATAL_FAILURE(saveTo(Folder + QStringLiteral("/quit/big.bin")));
        ASSERT_TRUE(WaitUntil([] { return SaveProgress() != nullptr; }, 60000));
        ASSERT_TRUE(WaitUntil([] {
            QWidget *progress = SaveProgress();
            if (progress && QApplication::activeWindow() != progress)
                progress->activateWindow();
            return progress && QApplication::activeWindow() == progress;
        }));
        ASSERT_TRUE(PressKey(Qt::Key_Q, Qt::ControlModifier));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Quit"), 10000)) << VisibleWindows().toStdString();
        std::printf("quit asked at %lld\n", static_cast<long long>(SteadyMs()));
        std::fflush(stdout);
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        for (int waited = 0; !ProgramEnded() && waited < 60000; waited += 20)
            Pause(20);
        ASSERT_TRUE(ProgramEnded()) << "the program did not quit";
        std::printf("loop ended at %lld\n", static_cast<long long>(SteadyMs()));
    }
};

} // namespace

// A mail of 1.2 GB: its header shows while the rest of it is read, the
// window answers while its 900 MB attachment's page reads it, Save shows
// its progress with Cancel (which leaves nothing) and writes the whole (by
// md5), and a quit during a Save ends the program at once, leaving nothing
// of that save.
TEST_F(LargeMail, IsShownAtOnceSavedWholeBesideTheWindowAndQuitAtOnce)
{
    if (const QByteArray run = qgetenv(QuittingRunVariable); !run.isEmpty()) {
        Steps(QString::fromLocal8Bit(run));
        return;
    }
    const QString folder = FDir.path();
    // About 1.2 GB, its first attachment 900 MB.
    const QString file = folder + QStringLiteral("/large/big.eml");
    const TBigMail mail = WriteBigMail(file, qint64(900) << 20, "The whole survey");
    ASSERT_GT(QFileInfo(file).size(), qint64(1200) << 20);
    QDir().mkpath(folder + QStringLiteral("/quit"));
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(RunQuittingRun(folder, output));
    const qint64 ended = SteadyMs();
    const qint64 shown = PrintedValue(output, "header shown after "), answered = PrintedValue(output, "answered within "),
                 asked = PrintedValue(output, "quit asked at "), loopEnded = PrintedValue(output, "loop ended at ");
    ASSERT_GE(shown, 0);
    // The program's own figures are in the benchmark; these bounds hold in a
    // build with the sanitizers on a busy machine.
    EXPECT_LT(shown, 5000) << "the header showed " << shown << " ms after the click";
    EXPECT_LT(answered, 500) << "the window answered within " << answered << " ms";
    EXPECT_EQ(FileMd5(folder + QStringLiteral("/saved/big.bin")), mail.BigMd5);
    ASSERT_GT(asked, 0);
    ASSERT_GT(loopEnded, 0);
    EXPECT_LT(loopEnded - asked, 2000) << "the window closed " << loopEnded - asked << " ms after Yes";
    EXPECT_LT(ended - asked, 8000) << "the program ended " << ended - asked << " ms after Yes";
    EXPECT_TRUE(FileNames(folder + QStringLiteral("/quit")).isEmpty())
        << FileNames(folder + QStringLiteral("/quit")).join(u',').toStdString();
}

namespace {

class LargeOutlookItem : public TProgramTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

// An Outlook item of 317 MB holding 300 MB and 20 KB, and a winmail.dat of
// 629 MB holding 600 MB and 20 KB, as the programs that write them lay them
// out: the header lists both attachments with their whole sizes, Save
// writes the large one whole and Save all both (by md5).
TEST_P(LargeOutlookItem, AttachmentsAreListedAndSavedWhole)
{
    const bool tnef = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(HideList());
    constexpr qint64 MB = qint64(1) << 20;
    const std::vector<LargeItem::TAttachment> attachments = {
        {tnef ? QStringLiteral("big600.bin") : QStringLiteral("big300.bin"),
         LargeItem::TPattern{(tnef ? 600 : 300) * MB, 1, 4 * MB}},
        {QStringLiteral("small20k.bin"), LargeItem::TPattern{20 * 1024, 2}},
    };
    const QString folder = FDir.path() + QStringLiteral("/item");
    QDir().mkpath(folder);
    const QString file = folder + (tnef ? QStringLiteral("/winmail.dat") : QStringLiteral("/big.msg"));
    ASSERT_TRUE(tnef ? LargeItem::WriteTnef(file, QStringLiteral("Six hundred"), attachments)
                     : LargeItem::WriteMsg(file, QStringLiteral("Three hundred"), attachments));
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    const QString small = QStringLiteral("small20k&#46;bin");
    ASSERT_TRUE(PreviewListed(2, small))
        << PreviewState().toStdString();
    QString header;
    OnGui([&] { header = Preview()->HeaderHtml().replace(QLatin1String("&#46;"), QLatin1String(".")); });
    EXPECT_TRUE(header.contains(HumanFileSize(attachments[0].Data.Size()))) << header.toStdString();
    EXPECT_TRUE(header.contains(HumanFileSize(attachments[1].Data.Size()))) << header.toStdString();

    // Save of the large one.
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();
    const QString saved = FDir.path() + QStringLiteral("/saved.bin");
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(saved));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(saved).size() == attachments[0].Data.Size() && !SaveProgress(); },
                          300000))
        << QFileInfo(saved).size();
    ASSERT_TRUE(WaitForMainWindowActive(30000)) << VisibleWindows().toStdString();
    EXPECT_EQ(FileMd5(saved), attachments[0].Data.Md5());

    // Save all of both.
    const QString all = FDir.path() + QStringLiteral("/all");
    QDir().mkpath(all);
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSaveAll));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save all attachments"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(all));
    ASSERT_TRUE(AcceptFolderWindow());
    // Its progress shows while the large one is written; then the summary.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(all + u'/' + attachments[1].Name) && !SaveProgress(); }, 300000))
        << FileNames(all).join(u',').toStdString();
    const QString told = ToldAndClosed();
    EXPECT_TRUE(told.contains(QLatin1String("2 attachment(s) saved."))) << told.toStdString();
    EXPECT_EQ(FileMd5(all + u'/' + attachments[0].Name), attachments[0].Data.Md5());
    EXPECT_EQ(FileMd5(all + u'/' + attachments[1].Name), attachments[1].Data.Md5());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeOutlookItem, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                             return std::string(Info.param ? "Tnef600MB" : "Msg300MB");
                         });

// A mail of 1.2 GB whose 20 KB attachment lies past the preview's read:
// Save all, chosen while the rest of the mail is still read, waits for it
// beside the window and saves both attachments whole (by md5).
TEST_F(AttachmentsWhole, SaveAllWhileTheRestOfTheMailIsReadSavesEveryAttachment)
{
    const QString folder = FDir.path() + QStringLiteral("/rest");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/rest.eml");
    const TBigMail mail = WriteBigMail(file, qint64(900) << 20, "The rest being read");
    ASSERT_GT(QFileInfo(file).size(), qint64(1200) << 20);

    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    // The header lists the first attachment while the rest is read.
    bool pendingWhenShown = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Preview());
            if (!info || info->HeaderContentHeight() <= 0 || !info->HeaderHtml().contains(QLatin1String("big&#46;bin")))
                return false;
            pendingWhenShown = info->ReadingParts();
            return true;
        },
        120000))
        << PreviewState().toStdString();
    ASSERT_TRUE(pendingWhenShown) << "the rest was read before the header showed";
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();

    const QString all = FDir.path() + QStringLiteral("/all");
    QDir().mkpath(all);
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSaveAll));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save all attachments"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(all));
    ASSERT_TRUE(AcceptFolderWindow());
    bool pendingWhenSaved = false;
    OnGui([&] { pendingWhenSaved = qobject_cast<TEMLInfoFrame *>(Preview())->ReadingParts(); });
    std::printf("the rest was %s when Save all began\n", pendingWhenSaved ? "still read" : "read");
    // Its progress shows while the rest is read and the files are written;
    // then the summary.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return QFileInfo(all + QStringLiteral("/second.bin")).size() == mail.SmallSize
                   && QFileInfo(all + QStringLiteral("/big.bin")).size() == mail.BigSize && !SaveProgress();
        },
        600000))
        << FileNames(all).join(u',').toStdString() << SnapshotScreen(QStringLiteral("rest-save-all")).toStdString();
    const QString told = ToldAndClosed();
    EXPECT_TRUE(told.contains(QLatin1String("2 attachment(s) saved."))) << told.toStdString();
    EXPECT_EQ(FileNames(all), QStringList({QStringLiteral("big.bin"), QStringLiteral("second.bin")}));
    EXPECT_EQ(FileMd5(all + QStringLiteral("/big.bin")), mail.BigMd5);
    EXPECT_EQ(FileMd5(all + QStringLiteral("/second.bin")), mail.SmallMd5);
    // The header lists both with their sizes.
    ASSERT_TRUE(PreviewListed(2, QStringLiteral("second&#46;bin"), 60000)) << PreviewState().toStdString();
}

// A shown mail touched by a backup or sync tool (its times set, its bytes
// the same) is still the mail shown: Save and Save all write its
// attachments whole. Four bytes rewritten inside an attachment with the
// old modification time put back are refused as a change, nothing saved.
// BigBytes is the large attachment's size: a mail past the preview's read
// is proven beside the window once its rest is read.
void AttachmentsWhole::TouchedThenRewritten(qint64 BigBytes)
{
    const QString folder = FDir.path() + QStringLiteral("/touched");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/touched.eml");
    const TBigMail mail = WriteBigMail(file, BigBytes, "Touched");
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    ASSERT_TRUE(PreviewListed(2, QStringLiteral("second&#46;bin"), 120000)) << PreviewState().toStdString();
    ASSERT_TRUE(WaitUntil(
        [] {
            bool busy = true;
            OnGui([&] {
                const auto *info = qobject_cast<TEMLInfoFrame *>(Preview());
                busy = !info || info->ReadingParts() || info->ProvingFile();
            });
            return !busy;
        },
        120000));
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();

    // touch: the times now, the bytes as they were.
    const QByteArray path = QFile::encodeName(file);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    Pause(50); // past the file system's clock tick
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), nullptr, 0), 0);

    const auto saveTo = [&](const QString &Target) {
        ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSave));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save attach as"), 30000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(TypePathIntoFileWindow(Target));
    };
    const QString saved = FDir.path() + QStringLiteral("/saved.bin");
    ASSERT_NO_FATAL_FAILURE(saveTo(saved));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(saved).size() == mail.BigSize && !SaveProgress(); }, 120000))
        << QFileInfo(saved).size() << ' ' << SnapshotScreen(QStringLiteral("touched-save")).toStdString();
    ASSERT_TRUE(WaitForMainWindowActive(30000)) << WindowTexts().join(u' ').toStdString();
    EXPECT_EQ(FileMd5(saved), mail.BigMd5);

    const QString all = FDir.path() + QStringLiteral("/all");
    QDir().mkpath(all);
    ASSERT_TRUE(ClickTapeButton(&TMailAttachmentTapeFrame::miSaveAll));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Save all attachments"), 30000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypePathIntoFileWindow(all));
    ASSERT_TRUE(AcceptFolderWindow());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(all + QStringLiteral("/second.bin")) && !SaveProgress(); },
                          120000))
        << FileNames(all).join(u',').toStdString();
    QString told = ToldAndClosed();
    EXPECT_TRUE(told.contains(QLatin1String("2 attachment(s) saved."))) << told.toStdString();
    EXPECT_EQ(FileMd5(all + QStringLiteral("/big.bin")), mail.BigMd5);
    EXPECT_EQ(FileMd5(all + QStringLiteral("/second.bin")), mail.SmallMd5);

    // Four characters of the large attachment's lines rewritten in place,
    // the old modification time put back.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 at = f.size() / 2;
        ASSERT_TRUE(f.seek(at));
        QByteArray line = f.read(100);
        const qsizetype run = line.indexOf("\r\n") + 2; // the start of a line
        ASSERT_GT(run, 1);
        QByteArray four = line.mid(run, 4);
        for (char &c : four)
            c = c == 'A' ? 'B' : 'A';
        ASSERT_TRUE(f.seek(at + run));
        ASSERT_EQ(f.write(four), 4);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    const QString again = FDir.path() + QStringLiteral("/again.bin");
    ASSERT_NO_FATAL_FAILURE(saveTo(again));
    told = ToldAndClosed();
    EXPECT_TRUE(told.contains(QLatin1String("was changed since it was shown"))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(again));
}

TEST_F(AttachmentsWhole, ATouchedMailIsHandedOutAndOneRewrittenBehindItsOldTimeIsNot)
{
    // About 27 MB: read whole by the preview.
    TouchedThenRewritten(qint64(20) << 20);
}

TEST_F(AttachmentsWhole, ATouchedMailPastThePreviewsReadIsHandedOutAndOneRewrittenIsNot)
{
    // About 137 MB: its rest read and its bytes proven beside the window;
    // the rewrite falls past the preview's read.
    TouchedThenRewritten(qint64(100) << 20);
}

// A large mail cut short by another program while the rest of it is read
// beside the window: the list says the rest could not be read, and why,
// where it said the size was being counted.
TEST_F(AttachmentsWhole, AMailCutWhileItsRestIsReadIsToldOnTheList)
{
    const QString folder = FDir.path() + QStringLiteral("/cut");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/cut.eml");
    WriteBigMail(file, qint64(400) << 20, "Cut while read");
    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    bool pending = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Preview());
            if (!info || info->HeaderContentHeight() <= 0 || !info->HeaderHtml().contains(QLatin1String("big&#46;bin")))
                return false;
            pending = info->ReadingParts();
            // Cut at once, while the rest is read.
            if (pending)
                QFile(file).resize(QFileInfo(file).size() / 2);
            return true;
        },
        120000))
        << PreviewState().toStdString();
    ASSERT_TRUE(pending) << "the rest was read before the header showed";
    ASSERT_TRUE(WaitUntil(
        [] {
            auto *info = qobject_cast<TEMLInfoFrame *>(Preview());
            return info && !info->ReadingParts() && info->HeaderHtml().contains(QLatin1String("could not be read"));
        },
        300000))
        << PreviewState().toStdString();
    QString header;
    OnGui([&] { header = Preview()->HeaderHtml(); });
    EXPECT_TRUE(header.contains(QLatin1String("cut short since it was shown"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QLatin1String("size being counted"))) << header.toStdString();
    SnapshotScreen(QStringLiteral("cut-while-read"));
}
