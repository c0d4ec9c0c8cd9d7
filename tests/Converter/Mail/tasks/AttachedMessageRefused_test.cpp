#include "outlook/MsgTestWriter.h" // first: the compound-file library's headers come before Qt's

// An Outlook item attached to a mail whose own bytes were cut short: the
// attached message refuses to open. The mail is converted all the same, the
// item kept as the bytes attached, and the job's log says why once.
#include "tasks/AttachedMessage.h"
#include "tasks/MailEMLInfo.h"
#include "tasks/MailTaskFakes.h"
#include "tasks/MailTestMessages.h"

#include <gtest/gtest.h>

using namespace MailOptions;

namespace {

// An item with a body and an attachment in the large blocks, cut in half:
// its directory lies past the cut.
QByteArray CutItem()
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("The notes are attached."));
    QByteArray notes;
    for (int i = 0; i < 600; ++i)
        notes += "row " + QByteArray::number(i) + ";value;note\r\n";
    AddAttachment(*msg, QStringLiteral("notes.txt"), notes)->SetInt32(0x37050003, 1);
    const QByteArray whole = Write(*msg);
    return whole.left(whole.size() / 2);
}

TTestMail MailWithCutItem(const QByteArray &item)
{
    TTestMail m;
    m.Subject = QStringLiteral("outer");
    m.Parts = {{QStringLiteral("fwd.msg"), "application/vnd.ms-outlook", item, {}}};
    return m;
}

std::shared_ptr<IMailAttach> FirstAttach(const std::shared_ptr<IMailMessage> &msg)
{
    const auto attaches = msg ? msg->Attaches() : nullptr;
    return attaches && attaches->Count() > 0 ? attaches->GetAttach(0) : nullptr;
}

} // namespace

// The helper: a refusal is no message, its reason handed on; a message and
// an attachment that is none pass as they are, with no word.
TEST(AttachedMessageOrNone, RefusalIsNoMessageWithItsReason)
{
    InitializeMailModules();
    const auto cut = FirstAttach(OpenTestMail(MailWithCutItem(CutItem()).Build()));
    ASSERT_TRUE(cut);
    ASSERT_THROW(cut->AsMailMessage(), Exception);
    QStringList reasons;
    const TMessageRefused note = [&](const std::shared_ptr<IMailAttach> &a, const QString &reason) {
        EXPECT_EQ(a, cut);
        reasons << reason;
    };
    EXPECT_FALSE(AttachedMessageOrNone(cut, note));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_FALSE(reasons[0].trimmed().isEmpty());
    EXPECT_FALSE(AttachedMessageOrNone(cut, {})); // no one to tell: still no message

    TTestMail inner;
    inner.Subject = QStringLiteral("forwarded");
    TTestMail outer;
    outer.Parts = {{QStringLiteral("fwd.eml"), "message/rfc822", inner.Build(1), {}},
                   {QStringLiteral("a.txt"), "text/plain", "text", {}}};
    const auto msg = OpenTestMail(outer.Build());
    const auto attaches = msg->Attaches();
    ASSERT_EQ(attaches->Count(), 2);
    const auto opened = AttachedMessageOrNone(attaches->GetAttach(0), note);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Subject(), QStringLiteral("forwarded"));
    EXPECT_FALSE(AttachedMessageOrNone(attaches->GetAttach(1), note));
    EXPECT_FALSE(AttachedMessageOrNone(nullptr, note));
    EXPECT_EQ(reasons.size(), 1);
}

// The EML writer carries the refused item as the bytes attached and says so.
TEST(AttachedMessageOrNone, EmlWriterKeepsTheRefusedItemAsItsBytes)
{
    InitializeMailModules();
    const QByteArray item = CutItem();
    QStringList reasons;
    const TMailInfo info(OpenTestMail(MailWithCutItem(item).Build()), {}, 0,
                         [&](const std::shared_ptr<IMailAttach> &, const QString &reason) { reasons << reason; });
    const auto written = OpenTestMail(info.ToBytes());
    const auto a = FirstAttach(written);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FileName(), QStringLiteral("fwd.msg"));
    const auto content = a->Content();
    ASSERT_TRUE(content);
    content->seek(0);
    EXPECT_EQ(content->readAll(), item);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_FALSE(reasons[0].trimmed().isEmpty());
}

class AttachedMessageRefusedTask : public TMailTaskFixture
{
protected:
    void SetUp() override
    {
        TMailTaskFixture::SetUp();
        props.SetUseFileNameTemplate(false);
    }
    // The log's warnings about the attached item as a message.
    QStringList Warnings() const
    {
        QStringList found;
        for (const QString &l : log)
            if (l.startsWith(QStringLiteral("%1|fwd.msg|The attached message").arg(int(liWarning))))
                found << l;
        return found;
    }
    QByteArray Item = CutItem();
};

// Each way a task weighs attached messages: converted by a nested task,
// saved through the EML writer, or saved as they are.
TEST_F(AttachedMessageRefusedTask, MailIsConvertedAndTheItemKeptAsAttached)
{
    struct TCase
    {
        const char *Name;
        TMailConvertType Type;
        TAttachOptions Attach;
        bool Eml;
    };
    const TCase cases[] = {
        {"converted messages, paged output", mctPDF, aotConvertMsg | aotSave, false},
        {"converted messages, HTML", mctHTML, aotConvertMsg | aotSave, false},
        {"saved through the EML writer", mctHTML, aotSave, true},
        {"converted documents", mctPDF, aotConvertDocuments | aotSave, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        TFakeMailTask::Commits.clear();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        props.List()->Clear();
        props.SetConvertType(c.Type);
        props.SetAttach(c.Attach);
        EMLTaskClass() = c.Eml ? MakeTaskClass<TFakeEMLTask>(QStringLiteral("TFakeEMLTask")) : TTaskClass();
        Add(QStringLiteral("a.eml"), MailWithCutItem(Item));
        ASSERT_TRUE(Run()) << log.join(u'\n').toStdString();
        ASSERT_EQ(TFakeMailTask::Commits.size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(TFakeMailTask::Commits[0].second, QStringLiteral("outer"));
        // Where the options put saved attachments: beside the output or
        // in its folder.
        const QStringList files = Files(out);
        const auto saved = std::find_if(files.begin(), files.end(),
                                        [](const QString &f) { return f.endsWith(QLatin1String("fwd.msg")); });
        ASSERT_NE(saved, files.end()) << files.join(u' ').toStdString();
        EXPECT_EQ(Read(*saved), Item) << saved->toStdString();
        const QStringList warned = Warnings();
        ASSERT_EQ(warned.size(), 1) << log.join(u'\n').toStdString();
        EXPECT_TRUE(warned[0].contains(QStringLiteral("The attached message cannot be opened and is kept as attached: ")))
            << warned[0].toStdString();
    }
}
