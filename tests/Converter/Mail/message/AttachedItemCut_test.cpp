#include "outlook/MsgTestWriter.h" // first: the compound-file library's headers come before Qt's

#include "../../../fuzz/MailCutWalk.h"
#include "message/FileMailMsg.h"
#include "outlook/OleDirectoryCheck.h"
#include "TnefTestWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Outlook items attached to a mail, to another item or to a message
// attached to a mail, their own bytes cut short as a forward of a cut
// download leaves them. The attached message is opened by the route every
// container takes to its attached messages: it is read whole or refused
// with the reason the same item gives when it is opened as a file, never
// shown as a whole message whose lost attachments are listed and handed
// out empty or short.

namespace {

QByteArray Lines(const QByteArray &line, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += line + ' ' + QByteArray::number(i) + "\r\n";
    return out;
}

QByteArray Binary(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 16);
    }
    return out;
}

QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// An item as a mail program writes one: a body, a recipient, a text file
// and a picture by value (in the large blocks), a short note (in the small
// ones), and a forwarded message with an attachment of its own.
QByteArray ForwardedItem()
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Site survey, second round"));
    msg->SetString(0x1000001F, QString::fromLatin1(Lines("The survey notes are attached.", 30)));
    AddRecipient(*msg, QStringLiteral("Bo Marsh"), QStringLiteral("SMTP"), QStringLiteral("bo@example.org"));
    AddAttachment(*msg, QStringLiteral("report.txt"), Lines("row;value;note", 400))->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("photo.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + Binary(21000, 7))
        ->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("short.txt"), Lines("short", 12))->SetInt32(0x37050003, 1);
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("Earlier notes"));
    inner->SetString(0x1000001F, QStringLiteral("See the plan."));
    AddAttachment(*inner, QStringLiteral("plan.txt"), Lines("plan step", 300))->SetInt32(0x37050003, 1);
    AddEmbedded(*msg, QStringLiteral("earlier.msg"), inner)->SetInt32(0x37050003, 5);
    return Write(*msg);
}

QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// A mail that forwards the item as an attachment.
QByteArray MailWith(const QByteArray &item)
{
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\n"
           "Subject: Fw: Site survey\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"==outer\"\r\n\r\n"
           "--==outer\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nForwarded as it came.\r\n"
           "--==outer\r\nContent-Type: application/vnd.ms-outlook; name=\"fwd.msg\"\r\n"
           "Content-Disposition: attachment; filename=\"fwd.msg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + Base64Lines(item) + "--==outer--\r\n";
}

// A mail that forwards, as a message, a mail that forwards the item.
QByteArray MailInMailWith(const QByteArray &item)
{
    return "From: Cy Lund <cy@example.org>\r\nTo: Ada Quill <ada@example.org>\r\n"
           "Subject: Fw: Fw: Site survey\r\nDate: Tue, 08 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"==top\"\r\n\r\n"
           "--==top\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee below.\r\n"
           "--==top\r\nContent-Type: message/rfc822; name=\"inner.eml\"\r\n"
           "Content-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n"
           + MailWith(item) + "--==top--\r\n";
}

// An item with the item attached to it as a file.
QByteArray ItemWith(const QByteArray &item)
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Fw: Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("Forwarded as it came."));
    AddAttachment(*msg, QStringLiteral("fwd.msg"), item)->SetInt32(0x37050003, 1);
    return Write(*msg);
}

struct TWrap
{
    const char *Name;     // the outer file's name
    std::function<QByteArray(const QByteArray &)> Make;
    QStringList Path;     // the attachments that lead to the item, outermost first
};

const std::vector<TWrap> &Wraps()
{
    static const std::vector<TWrap> wraps{
        {"mail.eml", MailWith, {QStringLiteral("fwd.msg")}},
        {"outer.msg", ItemWith, {QStringLiteral("fwd.msg")}},
        {"digest.eml", MailInMailWith, {QStringLiteral("inner.eml"), QStringLiteral("fwd.msg")}},
    };
    return wraps;
}

std::shared_ptr<IMailAttach> AttachNamed(const std::shared_ptr<IMailMessage> &msg, const QString &name)
{
    const auto attaches = msg ? msg->Attaches() : nullptr;
    for (int i = 0; attaches && i < attaches->Count(); ++i)
        if (attaches->GetAttach(i)->FileName() == name)
            return attaches->GetAttach(i);
    return nullptr;
}

// What the route gave: the reason of a refusal, empty for a message.
QString Refusal(const std::function<std::shared_ptr<IMailMessage>()> &open)
{
    try {
        if (!open())
            return QStringLiteral("(no message and no reason)");
        return QString();
    } catch (const Exception &e) {
        return e.Message().isEmpty() ? QStringLiteral("(refused without a reason)") : e.Message();
    }
}

class AttachedItemCutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMailModules();
        ASSERT_TRUE(Dir.isValid());
    }
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString sub = Dir.filePath(QString::number(++FCount));
        QDir().mkpath(sub);
        const QString path = sub + u'/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    MailCutWalk::TOpen Opener(const QString &name)
    {
        return [this, name](const QByteArray &bytes) -> std::shared_ptr<IMailMessage> {
            return TFileMailMsgRequest::Create(WriteFile(name, bytes), true)->OpenMessage();
        };
    }
    // The attachment that holds the item, reached through the messages its
    // wrap attaches it in.
    std::shared_ptr<IMailAttach> ItemAttach(const std::shared_ptr<IMailMessage> &outer, const TWrap &wrap)
    {
        std::shared_ptr<IMailMessage> msg = outer;
        std::shared_ptr<IMailAttach> a;
        for (const QString &name : wrap.Path) {
            a = AttachNamed(msg, name);
            if (!a)
                return nullptr;
            if (name != wrap.Path.last())
                msg = a->AsMailMessage();
        }
        return a;
    }
    QTemporaryDir Dir;
    int FCount = 0;
};

} // namespace

// The item cut after every Nth byte, attached whole in each wrap: the
// attachment is the cut bytes, handed out as they were attached; the
// message it opens as is refused with the reason its file gives, or is the
// whole item's message, every attachment of it (and of its embedded
// message) handed out with the whole item's bytes.
TEST_F(AttachedItemCutTest, CutItemOpensWholeOrIsRefusedWithTheFileReason)
{
    const QByteArray item = ForwardedItem();
    ASSERT_GT(item.size(), 30000);
    ASSERT_EQ(TOleDirectoryCheck::Diagnose(item), TOleDirectoryCheck::NoDamage);
    std::vector<qsizetype> cuts;
    for (qsizetype at = 1; at < item.size(); at += item.size() / 90)
        cuts.push_back(at);
    for (const qsizetype at : {qsizetype(7), qsizetype(511), qsizetype(513), item.size() - 1})
        cuts.push_back(at);
    for (const TWrap &wrap : Wraps()) {
        SCOPED_TRACE(wrap.Name);
        const QString prefix = wrap.Path.join(u'/') + u'/';
        const auto whole = MailCutWalk::HandOutAll(Opener(QString::fromLatin1(wrap.Name)), wrap.Make(item));
        for (const char *place : {"report.txt", "photo.jpg", "short.txt", "earlier.msg", "earlier.msg/plan.txt"}) {
            const auto it = whole.find(prefix + QLatin1String(place));
            ASSERT_NE(it, whole.end()) << place;
            EXPECT_TRUE(it->second.Given) << place << ": " << it->second.Reason.toStdString();
        }
        int refused = 0;
        for (const qsizetype at : cuts) {
            SCOPED_TRACE(at);
            const QByteArray cut = item.left(at);
            const QByteArray outer = wrap.Make(cut);
            // What the item says opened as a file.
            const QString path = WriteFile(QStringLiteral("fwd.msg"), cut);
            const QString asFile = Refusal([&] { return TFileMailMsgRequest::Create(path, true)->OpenMessage(); });
            // What the attached item says.
            const auto outerMsg = Opener(QString::fromLatin1(wrap.Name))(outer);
            ASSERT_TRUE(outerMsg);
            const auto attach = ItemAttach(outerMsg, wrap);
            ASSERT_TRUE(attach);
            const QString attached = Refusal([&] { return attach->AsMailMessage(); });
            EXPECT_EQ(attached.isEmpty(), asFile.isEmpty()) << "as a file: " << asFile.toStdString()
                                                            << "\nattached: " << attached.toStdString();
            if (!attached.isEmpty()) {
                ++refused;
                EXPECT_TRUE(asFile.startsWith(attached)) << "as a file: " << asFile.toStdString()
                                                         << "\nattached: " << attached.toStdString();
            }
            // Every attachment the cut hands out is the whole item's.
            MailCutWalk::THandOuts got = MailCutWalk::HandOutAll(Opener(QString::fromLatin1(wrap.Name)), outer);
            const auto self = got.find(wrap.Path.join(u'/'));
            ASSERT_NE(self, got.end());
            EXPECT_TRUE(self->second.Given) << self->second.Reason.toStdString();
            EXPECT_EQ(self->second.Md5, Md5(cut));
            MailCutWalk::THandOuts inside;
            for (const auto &[key, h] : got)
                if (key.startsWith(prefix))
                    inside[key] = h;
            const QStringList faults = MailCutWalk::CheckCut(whole, inside);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
        EXPECT_GT(refused, int(cuts.size()) / 2);
    }
}

// The mail cut inside the part that holds the attached message: what was
// read of the part is not the message, which is refused with the part's
// reason, whatever the bytes read would open as.
TEST_F(AttachedItemCutTest, MessageOfACutPartIsRefusedWithThePartsReason)
{
    const QByteArray item = ForwardedItem();
    for (const TWrap &wrap : Wraps()) {
        if (QByteArray(wrap.Name).endsWith(".msg"))
            continue; // an item cut short is refused whole, as a file
        SCOPED_TRACE(wrap.Name);
        const QByteArray outer = wrap.Make(item);
        const QByteArray first = Base64Lines(item).left(76);
        const qsizetype partAt = outer.indexOf(first);
        const qsizetype partEnd = outer.lastIndexOf("--==outer--");
        ASSERT_GT(partAt, 0);
        ASSERT_GT(partEnd, partAt);
        for (const qsizetype at : {partAt + 80, partAt + (partEnd - partAt) / 2, partEnd - 3, partEnd + 4}) {
            SCOPED_TRACE(at);
            const auto outerMsg = Opener(QString::fromLatin1(wrap.Name))(outer.left(at));
            ASSERT_TRUE(outerMsg);
            // The outermost attachment on the way that the cut falls in.
            std::shared_ptr<IMailMessage> msg = outerMsg;
            for (const QString &name : wrap.Path) {
                const auto a = AttachNamed(msg, name);
                ASSERT_TRUE(a) << name.toStdString();
                auto *part = dynamic_cast<IMailAttachWhole *>(a.get());
                ASSERT_TRUE(part);
                if (!part->CutReason().isEmpty()) {
                    EXPECT_EQ(Refusal([&] { return a->AsMailMessage(); }), part->CutReason());
                    if (name.endsWith(QLatin1String(".eml"))) {
                        EXPECT_EQ(Refusal([&] { return part->PlacedMessage(); }), part->CutReason());
                    }
                    break;
                }
                ASSERT_NE(name, wrap.Path.last()) << "the cut part says it is whole";
                msg = a->AsMailMessage();
            }
        }
    }
}

// A winmail.dat whose forwarded message is embedded (its own TNEF stream),
// cut at every Nth byte: the embedded message opens where the stream holds
// it whole; where the stream ends inside it, it is no message: it is
// refused with the damage its attachment tells, never opened from what was
// read of it.
TEST_F(AttachedItemCutTest, EmbeddedMessageOfACutTnefStreamIsRefusedWithItsDamage)
{
    using W = TTnefTestWriter;
    const auto head = [](W &w, const QByteArray &subject) {
        w.Attribute(1, W::attMessageClass, QByteArray("IPM.Microsoft Mail.Note") + '\0');
        w.Attribute(1, W::attSubject, subject + '\0');
        w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, subject),
                   W::Str8(0x1000001E, Lines("The body of " + subject, 20))});
    };
    W inner;
    head(inner, "Earlier notes");
    inner.WrittenAttachment("plan.txt", Lines("plan step", 200), QDateTime(QDate(2026, 12, 7), QTime(10, 0), Qt::UTC));
    W outer;
    head(outer, "Fw: Site survey");
    outer.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    outer.Attribute(2, W::attAttachTitle, QByteArray("earlier.msg") + '\0');
    outer.Attribute(2, W::attAttachment,
                    W::Block({W::Str8(0x3001001E, "earlier.msg"), W::Int32(0x37050003, 5), W::Message(inner.Data())}));
    const QByteArray whole = outer.Data();
    const auto open = Opener(QStringLiteral("winmail.dat"));
    {
        const auto a = AttachNamed(open(whole), QStringLiteral("earlier.msg"));
        ASSERT_TRUE(a);
        const auto msg = a->AsMailMessage();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->Subject(), QStringLiteral("Earlier notes"));
    }
    int told = 0;
    for (qsizetype at = 1; at < whole.size(); at += whole.size() / 150) {
        SCOPED_TRACE(at);
        std::shared_ptr<IMailMessage> msg;
        try {
            msg = open(whole.left(at));
        } catch (const Exception &) {
            continue; // cut before the stream holds a message
        }
        const auto a = msg ? AttachNamed(msg, QStringLiteral("earlier.msg")) : nullptr;
        auto *part = dynamic_cast<IMailAttachWhole *>(a.get());
        if (!part || part->CutReason().isEmpty())
            continue;
        try {
            EXPECT_FALSE(a->AsMailMessage()) << "opened from what was read of it";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), part->CutReason());
            ++told;
        }
    }
    EXPECT_GT(told, 0);
}
