// A forwarded Outlook item whose own bytes were cut, attached to a mail and
// to an item, as a user meets it in the real main window (under a window
// manager): the mail named on the command line, the item's link clicked in
// the preview's header; the item's page says why it shows no message.
#include "../Converter/Mail/outlook/MsgTestWriter.h" // first: the compound-file library's headers come before Qt's
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "preview/frEMLInfo.h"
#include "preview/frMailAttachment.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"

#include <QDir>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <optional>

using namespace E2E;

namespace {

// An item with a note and a picture attached, of a few blocks.
QByteArray SurveyItem()
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("The survey notes are attached."));
    AddAttachment(*msg, QStringLiteral("notes.txt"), QByteArray(9000, 'n'))->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("photo.jpg"), QByteArray(20000, 'p'))->SetInt32(0x37050003, 1);
    return Write(*msg);
}

QByteArray MailForwarding(const QByteArray &Item)
{
    QByteArray lines;
    const QByteArray base64 = Item.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 76)
        lines += base64.mid(i, 76) + "\r\n";
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Fw: Site survey\r\n"
           "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"==out\"\r\n\r\n--==out\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nForwarded as it came.\r\n--==out\r\n"
           "Content-Type: application/vnd.ms-outlook; name=\"fwd.msg\"\r\n"
           "Content-Disposition: attachment; filename=\"fwd.msg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + lines + "--==out--\r\n";
}

QByteArray ItemForwarding(const QByteArray &Item)
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Fw: Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("Forwarded as it came."));
    AddAttachment(*msg, QStringLiteral("fwd.msg"), Item)->SetInt32(0x37050003, 1);
    return Write(*msg);
}

TMailInfoFrame *Preview()
{
    return Main() ? Main()->findChild<TMailInfoFrame *>() : nullptr;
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

// A click on the attachment link Index of the header; once more when the
// page does not open within a few seconds (the header laid out again
// between finding the link and the click moves it).
bool OpenAttachmentPage(int Index)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::optional<QPoint> link;
        for (int i = 0; i < 100 && !link; ++i) {
            link = AttachmentLinkAt(Index);
            if (!link)
                Pause(200);
        }
        if (!link)
            return false;
        const bool clicked = ClickWidget([&](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
            TMailInfoFrame *frame = Preview();
            if (!frame || frame->window() != Active)
                return nullptr;
            At = *link;
            return frame->HeaderView();
        });
        if (clicked && WaitUntil([Index] { return Preview()->SelectedAttachment() == Index && Preview()->AttachmentPage(Index); },
                                 15000))
            return true;
    }
    return false;
}

// What the page of attachment Index shows: its own error, or the state of
// the message page it holds.
QString PageText(int Index)
{
    QString text;
    OnGui([&] {
        TMailAttachmentFrame *page = Preview() ? Preview()->AttachmentPage(Index) : nullptr;
        if (!page)
            return;
        if (page->ErrorShown())
            text = page->ErrorText();
        else if (auto *mail = qobject_cast<TEMLInfoFrame *>(page->InfoFrame()))
            text = mail->BodyHtmlShown();
    });
    return text;
}

class AttachedItemCut : public TProgramTest, public ::testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_P(AttachedItemCut, ItsPageSaysWhy)
{
    TWindowManager wm;
    QString error;
    ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(HideList());
    const QByteArray item = SurveyItem();
    const QByteArray cut = item.left(item.size() - 6000); // its last blocks lost
    const QString name = QString::fromLatin1(GetParam());
    const QString folder = FDir.path() + QStringLiteral("/mail");
    QDir().mkpath(folder);
    const QString file = folder + u'/' + name;
    WriteTestFile(file, name.endsWith(QLatin1String(".msg")) ? ItemForwarding(cut) : MailForwarding(cut));

    ASSERT_TRUE(RestartProgram(file)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil(
        [] {
            TMailInfoFrame *frame = Preview();
            return frame && frame->Message() && frame->Message()->Attaches()
                   && frame->Message()->Attaches()->Count() == 1 && frame->HeaderContentHeight() > 0
                   && frame->HeaderHtml().contains(QLatin1String("fwd&#46;msg"));
        },
        120000))
        << SnapshotScreen(QStringLiteral("no-preview")).toStdString();
    ASSERT_TRUE(OpenAttachmentPage(0)) << SnapshotScreen(QStringLiteral("no-attachment-page")).toStdString();
    ASSERT_TRUE(WaitUntil([] { return PageText(0).contains(QLatin1String("cut short")); }, 60000))
        << PageText(0).toStdString() << SnapshotScreen(QStringLiteral("page")).toStdString();
    // And stays so once what the new page queued has run.
    Pause(1000);
    EXPECT_TRUE(PageText(0).contains(QLatin1String("cut short"))) << PageText(0).toStdString();
    EXPECT_FALSE(PageText(0).contains(QLatin1String("No mail to view")));
    SnapshotScreen(QStringLiteral("page-") + name);
}

INSTANTIATE_TEST_SUITE_P(Containers, AttachedItemCut, ::testing::Values("forward.eml", "forward.msg"),
                         [](const ::testing::TestParamInfo<const char *> &Info) {
                             return std::string(QByteArray(Info.param).endsWith(".msg") ? "InAnItem" : "InAMail");
                         });
