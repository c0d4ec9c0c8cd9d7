#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "message/MimeMailMsg.h"
#include "message/SMimeTestMaker.h"
#include "../../../fuzz/MimeCutCheck.h"

#include <QBuffer>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TOuterRecipient : public IMailRecipient
{
public:
    QString Caption() override { return "Alice <alice@example.org>"; }
    QString Name() override { return "Alice"; }
    QString EMail() override { return "alice@example.org"; }
    TMailAddressType EMailType() override { return matSMTP; }
};

class TOuterList : public TCustomMailRecipientList
{
public:
    std::shared_ptr<IMailRecipient> GetRecipient(int) override { return std::make_shared<TOuterRecipient>(); }
    int Count() override { return 1; }
};

// The outer message of a smime.p7m attachment.
class TOuterMessage : public IMailMessage
{
public:
    std::shared_ptr<IMailRecipient> Sender() override { return std::make_shared<TOuterRecipient>(); }
    QString SenderIP() override { return "192.0.2.1"; }
    QString Subject() override { return "Outer subject"; }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType t) override
    {
        return t == mrtTo ? std::make_shared<TOuterList>() : nullptr;
    }
    QString Body(TMailBodyType) override { return "outer body"; }
    TDateTime Date(TMailDateType t) override { return t == mdClientSubmit ? 44000.5 : 1; }
    QString Headers() override { return "Subject: Outer subject"; }
    std::shared_ptr<IMailAttachList> Attaches() override { return nullptr; }
};

const QByteArray kAlternative =
    "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n"
    "--R\r\nContent-Type: multipart/alternative; boundary=\"A\"\r\n\r\n"
    "--A\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello \xC3\xA9t\xC3\xA9\r\n"
    "--A\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Hello</p>\r\n--A--\r\n"
    "--R\r\nContent-Type: image/png\r\nContent-ID: <pic1>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--R--\r\n";

std::unique_ptr<TMimeFileMsg> OpenMimeMailMsg(const QByteArray &bytes, bool withOuter = true)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(bytes.size() / 2); // the reader starts from the beginning
    return std::make_unique<TMimeFileMsg>("smime.p7m", buffer, withOuter ? std::make_shared<TOuterMessage>() : nullptr);
}

TEST(MimeMailMsg, OpaqueSignedPayloadShowsItsPartsAndTheOuterEnvelope)
{
    ASSERT_TRUE(Maker().Ok) << "the openssl command is needed";
    const QByteArray signedDer = Maker().SignOpaque(kAlternative);
    EXPECT_EQ(UnwrapSMimePayload(signedDer).Kind, TSMimePayload::Signed);
    auto msg = OpenMimeMailMsg(signedDer);
    EXPECT_FALSE(msg->IsEncrypted());
    EXPECT_EQ(msg->Body(mbtText), QString::fromUtf8("Hello été"));
    EXPECT_EQ(msg->Body(mbtHTML), "<p>Hello</p>");
    EXPECT_EQ(msg->Body(mbtRTF), "");
    EXPECT_EQ(msg->Subject(), "Outer subject");
    EXPECT_EQ(msg->Headers(), "Subject: Outer subject");
    EXPECT_EQ(msg->SenderIP(), "192.0.2.1");
    EXPECT_EQ(msg->Sender()->EMail(), "alice@example.org");
    ASSERT_TRUE(msg->Recipients(mrtTo));
    EXPECT_EQ(msg->Recipients(mrtTo)->Count(), 1);
    EXPECT_FALSE(msg->Recipients(mrtCC));
    EXPECT_DOUBLE_EQ(msg->Date(mdClientSubmit), 44000.5);
    EXPECT_EQ(msg->Date(mdDelivery), 0);

    // Only the picture has a content id or a disposition.
    auto list = msg->Attaches();
    ASSERT_EQ(list->Count(), 1);
    auto pic = list->GetAttach(0);
    EXPECT_EQ(pic->ContentType(), "image/png");
    EXPECT_EQ(pic->ContentID(), "<pic1>");
    EXPECT_EQ(pic->AsMailMessage(), nullptr);
    EXPECT_EQ(pic->ContentLocation(), "");
    EXPECT_EQ(pic->Content()->readAll(), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_THROW(list->GetAttach(1), EListError);
    EXPECT_EQ(msg->Attaches(), list);

    // The attachment keeps its data after the message is gone.
    msg.reset();
    pic->Content()->seek(0);
    EXPECT_EQ(pic->Content()->readAll().size(), 8);
}

TEST(MimeMailMsg, EncryptedPayloadSaysSo)
{
    ASSERT_TRUE(Maker().Ok);
    auto msg = OpenMimeMailMsg(Maker().Encrypt("Content-Type: text/plain\r\n\r\nsecret\r\n"));
    EXPECT_TRUE(msg->IsEncrypted());
    EXPECT_EQ(msg->Body(mbtText), "This message is encrypted");
    EXPECT_EQ(msg->Body(mbtHTML), "<h1 style=\"color:red\">This message is encrypted</h1>");
    EXPECT_EQ(msg->Body(mbtRTF), "");
    EXPECT_EQ(msg->Subject(), "Outer subject");
    // The encrypted data stays with the message, so that a copy of it can
    // still be decrypted.
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    const auto p7m = msg->Attaches()->GetAttach(0);
    EXPECT_EQ(p7m->FileName(), "smime.p7m");
    EXPECT_EQ(p7m->ContentType(), "application/pkcs7-mime");
    const QByteArray data = p7m->Content()->readAll();
    EXPECT_GT(data.size(), 100);
    EXPECT_FALSE(data.contains("secret"));
}

// An encrypted message file, opened the way the preview opens it (no
// attachment data): its envelope, the encrypted line, and its smime.p7m as
// an attachment whose data is the encrypted bytes; larger than the reader's
// line buffer.
TEST(MimeMailMsg, EncryptedFileOpensWithItsPayloadAsAttachment)
{
    InitializeMailModules();
    ASSERT_TRUE(Maker().Ok);
    const QByteArray encrypted = Maker().Encrypt("Content-Type: text/plain\r\n\r\n" + QByteArray(40000, 's') + "\r\n");
    const QByteArray mail = "From: \"Berg, Anna\" <anna@example.org>\r\nTo: bob@example.org\r\n"
                            "Subject: Sealed\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
                            "Content-Disposition: attachment; filename=smime.p7m\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"
                            + encrypted.toBase64() + "\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("sealed.eml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(mail) == mail.size());
    f.close();
    for (bool attachNeeded : {false, true}) {
        const auto msg = TFileMailMsgRequest::Create(path, attachNeeded)->OpenMessage();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->Subject(), "Sealed");
        EXPECT_EQ(msg->Sender()->EMail(), "anna@example.org");
        EXPECT_EQ(msg->Body(mbtText), "This message is encrypted");
        const auto attaches = msg->Attaches();
        ASSERT_EQ(attaches->Count(), 1);
        EXPECT_EQ(attaches->GetAttach(0)->FileName(), "smime.p7m");
        const auto content = attaches->GetAttach(0)->Content();
        ASSERT_TRUE(content);
        content->seek(0);
        EXPECT_EQ(content->readAll(), encrypted);
    }
}

TEST(MimeMailMsg, SignedPlainTextIsNotTakenForEncrypted)
{
    ASSERT_TRUE(Maker().Ok);
    // One plain text part: readable, so it is shown, not called encrypted.
    for (const char *form : {"DER", "PEM"}) {
        auto msg = OpenMimeMailMsg(Maker().SignOpaque("Content-Type: text/plain\r\n\r\nJust text\r\n", form));
        EXPECT_FALSE(msg->IsEncrypted()) << form;
        EXPECT_EQ(msg->Body(mbtText), "Just text") << form;
    }
}

TEST(MimeMailMsg, FileOpenedDirectly)
{
    ASSERT_TRUE(Maker().Ok);
    const QByteArray inner = "Content-Type: text/plain\r\nContent-Disposition: inline\r\n\r\nInner text\r\n";
    // A whole S/MIME message saved as a file: the envelope is its header.
    QByteArray smime = Maker().SignOpaque(inner, "SMIME");
    smime.prepend("From: Bob <bob@example.org>\r\nSubject: Direct\r\nDate: Tue, 1 Jun 2021 10:00:00 +0000\r\n");
    auto msg = OpenMimeMailMsg(smime, false);
    EXPECT_FALSE(msg->IsEncrypted());
    EXPECT_EQ(msg->Subject(), "Direct");
    EXPECT_EQ(msg->Sender()->EMail(), "bob@example.org");
    EXPECT_TRUE(msg->Headers().contains("Subject: Direct"));
    EXPECT_GT(msg->Date(mdClientSubmit), 0);
    EXPECT_EQ(msg->Body(mbtText), "Inner text");
    // The inline disposition makes the text part an attachment too.
    EXPECT_EQ(msg->Attaches()->Count(), 1);

    // A bare DER or base64 .p7m file.
    const QByteArray der = Maker().SignOpaque(inner);
    for (const QByteArray &bytes : {der, der.toBase64(QByteArray::Base64Encoding) + "\r\n"}) {
        auto direct = OpenMimeMailMsg(bytes, false);
        EXPECT_EQ(direct->Body(mbtText), "Inner text");
        EXPECT_EQ(direct->Subject(), "");
        EXPECT_EQ(direct->Sender()->Caption(), "");
        ASSERT_TRUE(direct->Recipients(mrtTo));
        EXPECT_EQ(direct->Recipients(mrtTo)->Count(), 0);
    }
}

TEST(MimeMailMsg, PayloadThatIsNoCmsIsReadAsMime)
{
    EXPECT_EQ(UnwrapSMimePayload("garbage \x01\x02").Kind, TSMimePayload::Plain);
    EXPECT_EQ(UnwrapSMimePayload(QByteArray("\x30\x80\x06\x09", 4)).Kind, TSMimePayload::Plain);
    auto msg = OpenMimeMailMsg(kAlternative);
    EXPECT_FALSE(msg->IsEncrypted());
    EXPECT_EQ(msg->Body(mbtHTML), "<p>Hello</p>");
    EXPECT_EQ(OpenMimeMailMsg("")->Body(mbtText), "");
}

TEST(MimeMailMsg, ContentThatIsNoMessageStaysAFile)
{
    ASSERT_TRUE(Maker().Ok);
    const QByteArray pdf = "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n";
    const QByteArray signedPdf = Maker().SignOpaque(pdf);
    // Under an envelope: a payload that is no CMS, and signed data that is
    // no MIME entity, are kept as the smime.p7m file they came as.
    for (const QByteArray &payload : {QByteArray("garbage \x01\x02 no cms"), signedPdf}) {
        auto msg = OpenMimeMailMsg(payload);
        EXPECT_FALSE(msg->IsEncrypted());
        EXPECT_EQ(msg->Subject(), "Outer subject");
        EXPECT_EQ(msg->Body(mbtText), "");
        ASSERT_EQ(msg->Attaches()->Count(), 1);
        auto file = msg->Attaches()->GetAttach(0);
        EXPECT_EQ(file->FileName(), "smime.p7m");
        EXPECT_EQ(file->ContentDisposition(), "attachment");
        EXPECT_EQ(file->Content()->readAll(), payload);
    }
    // Without one, no message is made.
    EXPECT_THROW(OpenMimeMailMsg(signedPdf, false), EInvalidMailFormat);
    EXPECT_THROW(OpenMimeMailMsg("%PDF-1.4 not signed", false), EInvalidMailFormat);
}

QString WriteTemp(const QString &name, const QByteArray &bytes)
{
    const QString path = Maker().Path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(MimeMailMsg, OpensThroughTheMailFileRequest)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const QByteArray smime = "From: Carol <carol@example.org>\r\nTo: Dan <dan@example.org>\r\nSubject: Signed\r\n"
                             + Maker().SignOpaque(kAlternative, "SMIME");
    // The only attachment is smime.p7m: the S/MIME message takes its place,
    // with the outer envelope.
    auto request = TFileMailMsgRequest::Create(WriteTemp("signed.eml", smime), true);
    auto msg = request->OpenMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Subject(), "Signed");
    EXPECT_EQ(msg->Sender()->EMail(), "carol@example.org");
    ASSERT_TRUE(msg->Recipients(mrtTo));
    ASSERT_EQ(msg->Recipients(mrtTo)->Count(), 1);
    EXPECT_EQ(msg->Recipients(mrtTo)->GetRecipient(0)->EMail(), "dan@example.org");
    EXPECT_EQ(msg->Body(mbtHTML), "<p>Hello</p>");
    EXPECT_EQ(msg->Attaches()->Count(), 1);
    EXPECT_FALSE(request->MailMessage4());

    // The envelope was copied: it outlives the request.
    auto sender = msg->Sender();
    msg.reset();
    request.reset();
    EXPECT_EQ(sender->EMail(), "carol@example.org");

    // A .p7m file opened directly.
    auto direct = TFileMailMsgRequest::Create(WriteTemp("direct.p7m", Maker().SignOpaque(kAlternative)), true)->OpenMessage();
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->Body(mbtHTML), "<p>Hello</p>");
    auto encrypted = TFileMailMsgRequest::Create(WriteTemp("secret.smime", Maker().Encrypt("x")), true)->OpenMessage();
    EXPECT_EQ(encrypted->Body(mbtText), "This message is encrypted");
}

// A signed or encrypted mail cut short: S/MIME data that the file ends
// inside is not read as the whole S/MIME message. The message stays as read,
// says that the file ends inside it, and hands nothing out as whole.
TEST(MimeMailMsg, AWrapperTheFileEndsInsideIsNotUnwrapped)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const QByteArray head = "From: Carol <carol@example.org>\r\nTo: Dan <dan@example.org>\r\nSubject: Sealed\r\n";
    const struct
    {
        const char *Name;
        QByteArray Mail;
    } mails[] = {
        {"opaque signed", head + Maker().SignOpaque(kAlternative, "SMIME")},
        {"encrypted", head + Maker().EncryptMime(kAlternative)},
    };
    // A point inside a base64 group of the data, from about where given.
    const auto insideGroup = [](const QByteArray &mail, qsizetype from) {
        for (qsizetype at = from; at < mail.size(); ++at) {
            const qsizetype lineStart = mail.lastIndexOf('\n', at - 1) + 1;
            if (mail[at - 1] != '\r' && mail[at - 1] != '\n' && (at - lineStart) % 4 == 2)
                return at;
        }
        return qsizetype(-1);
    };
    for (const auto &m : mails) {
        SCOPED_TRACE(m.Name);
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(WriteTemp("whole.eml", m.Mail));
        EXPECT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        qsizetype data = m.Mail.indexOf("\n\n", head.size());
        if (const qsizetype crlf = m.Mail.indexOf("\r\n\r\n", head.size()); crlf >= 0 && (data < 0 || crlf < data))
            data = crlf;
        ASSERT_GT(data, 0);
        const struct
        {
            const char *Where;
            qsizetype At;
        } cuts[] = {
            {"in the wrapper's header", data - 10},
            {"in its first data line", insideGroup(m.Mail, data + 12)},
            {"in the middle of its data", insideGroup(m.Mail, m.Mail.size() / 2)},
        };
        for (const auto &cut : cuts) {
            SCOPED_TRACE(cut.Where);
            ASSERT_GT(cut.At, 0);
            const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(WriteTemp("cut.eml", m.Mail.left(cut.At)));
            EXPECT_EQ(read.MessageReason, QStringLiteral("The mail file ends inside the message"));
            for (const auto &a : read.Attachments) {
                EXPECT_FALSE(a.Given) << qPrintable(a.Name);
                EXPECT_FALSE(a.Reason.isEmpty()) << qPrintable(a.Name);
            }
        }
    }
}

// The content of a signed or encrypted mail with an attachment of its own.
const QByteArray kWithAttachment =
    "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
    "--M\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n"
    "--M\r\nContent-Type: application/octet-stream; name=\"figures.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"figures.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    + QByteArray(1500, '\x5A').toBase64() + "\r\n--M--\r\n";

// Base64 in lines of 76 characters, as mail programs write it.
QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// A mail that is one S/MIME part (smime.p7m), its data in DER or in BER of
// open lengths, cut at every line end of its data and at every 61st byte:
// wherever the data stops before the end its structure states, the data is
// damaged ("The mail file ends inside this attachment") and the message
// says the file ends inside it, whether or not the start could be
// unwrapped; nothing is handed out with other bytes than the whole file's.
TEST(MimeMailMsg, ACutOnePartSMimeMailIsDamagedWhereverItsDataStops)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const struct
    {
        const char *Name;
        QByteArray Data;
        const char *Type;
    } shapes[] = {
        {"opaque signed, definite", Maker().SignOpaque(kWithAttachment), "signed-data"},
        {"opaque signed, indefinite", Maker().SignOpaque(kWithAttachment, "DER", true), "signed-data"},
        {"enveloped, definite", Maker().Encrypt(kWithAttachment), "enveloped-data"},
        {"enveloped, indefinite", Maker().Encrypt(kWithAttachment, true), "enveloped-data"},
    };
    const QString reason = QStringLiteral("The mail file ends inside this attachment");
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.Name);
        ASSERT_FALSE(shape.Data.isEmpty());
        const QByteArray head = "From: Carol <carol@example.org>\r\nTo: Dan <dan@example.org>\r\nSubject: Sealed\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type="
                                + QByteArray(shape.Type)
                                + "; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n";
        const QByteArray mail = head + Base64Lines(shape.Data);
        // What may be handed out: the whole file's attachments, and the
        // S/MIME data whole.
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(WriteTemp("whole.eml", mail));
        EXPECT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        QMap<QString, QByteArray> allowed{{QStringLiteral("smime.p7m"), shape.Data}};
        for (const auto &a : whole.Attachments) {
            EXPECT_TRUE(a.Given) << qPrintable(a.Name + u' ' + a.Reason);
            allowed.insert(a.Name, a.Bytes);
        }
        std::vector<qsizetype> cuts;
        for (qsizetype at = head.size() + 2; at < mail.size(); at += 61)
            cuts.push_back(at);
        for (qsizetype at = mail.indexOf('\n', head.size()); at >= 0 && at + 1 < mail.size(); at = mail.indexOf('\n', at + 1))
            cuts.push_back(at + 1);
        int damaged = 0;
        for (const qsizetype at : cuts) {
            const QString file = WriteTemp("cut.eml", mail.left(at));
            for (const bool start : {false, true}) {
                SCOPED_TRACE(testing::Message() << "cut at " << at << (start ? ", read from a start" : ""));
                const MimeCutCheck::TRead read =
                    start ? MimeCutCheck::ReadFileStart(file, qMax<qint64>(1, at / 2)) : MimeCutCheck::ReadFile(file);
                // A cut of the last line end alone leaves the data whole.
                if (at < mail.size() - 2) {
                    EXPECT_EQ(read.MessageReason, QStringLiteral("The mail file ends inside the message"));
                }
                for (const auto &a : read.Attachments) {
                    if (a.Given) {
                        EXPECT_TRUE(allowed.contains(a.Name) && allowed.value(a.Name) == a.Bytes)
                            << qPrintable(a.Name) << " handed out as " << a.Bytes.size() << " bytes";
                    } else {
                        EXPECT_EQ(a.Reason, reason) << qPrintable(a.Name);
                        damaged += a.Name == QLatin1String("smime.p7m");
                    }
                }
            }
        }
        EXPECT_GT(damaged, 0);
    }
}

// A .p7m file opened directly (the file's route and the preview's), its
// data in DER, in BER of open lengths or as PEM text, cut at every Nth byte:
// wherever the data stops before the end its structure states the file is
// refused as one that ends inside the message, also where the start alone
// would unwrap (signed content streamed before its signatures); data whole
// to its stated end opens as the whole file does.
TEST(MimeMailMsg, ACutP7mFileIsRefusedWhereverItsDataStops)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const struct
    {
        const char *Name;
        QByteArray Data;
    } shapes[] = {
        {"opaque signed, definite", Maker().SignOpaque(kWithAttachment)},
        {"opaque signed, indefinite", Maker().SignOpaque(kWithAttachment, "DER", true)},
        {"enveloped, definite", Maker().Encrypt(kWithAttachment)},
        {"enveloped, indefinite", Maker().Encrypt(kWithAttachment, true)},
        {"opaque signed, PEM text", Maker().SignOpaque(kWithAttachment, "PEM")},
    };
    const QString reason = QStringLiteral("The mail file ends inside the message");
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.Name);
        ASSERT_GT(shape.Data.size(), 100);
        const MimeCutCheck::TRead whole = MimeCutCheck::ReadFile(WriteTemp("whole.p7m", shape.Data));
        ASSERT_TRUE(whole.MessageReason.isEmpty()) << qPrintable(whole.MessageReason);
        ASSERT_FALSE(whole.Attachments.empty());
        // PEM text holds the whole structure once its end line begins.
        const qsizetype pemEnd = shape.Data.indexOf("-----END");
        const qsizetype dataEnd = pemEnd >= 0 ? pemEnd + 8 : shape.Data.size();
        // PEM text is told from its "-----BEGIN" on.
        const qsizetype first = pemEnd >= 0 ? 10 : 1;
        std::vector<qsizetype> cuts{first, first + 1, shape.Data.size() - 1};
        for (qsizetype at = first + 2; at < shape.Data.size(); at += qMax<qsizetype>(1, shape.Data.size() / 40))
            cuts.push_back(at);
        int refused = 0;
        for (const qsizetype at : cuts) {
            const QString file = WriteTemp("cut.p7m", shape.Data.left(at));
            for (const bool start : {false, true}) {
                SCOPED_TRACE(testing::Message() << "cut at " << at << (start ? ", read from a start" : ""));
                const MimeCutCheck::TRead read =
                    start ? MimeCutCheck::ReadFileStart(file, qMax<qsizetype>(1, at / 2)) : MimeCutCheck::ReadFile(file);
                if (at < dataEnd) {
                    EXPECT_TRUE(read.MessageReason.startsWith(reason)) << qPrintable(read.MessageReason);
                    EXPECT_TRUE(read.Attachments.empty()) << read.Attachments.size() << " attachments";
                    ++refused;
                } else {
                    EXPECT_TRUE(MimeCutCheck::Faults(whole, read, true).isEmpty())
                        << qPrintable(MimeCutCheck::Faults(whole, read, true).join(u'\n'));
                }
            }
        }
        EXPECT_GT(refused, 40);
    }
}

// S/MIME data attached among other parts of a mail that closes: data that
// stops before the end its structure states is damaged, the rest whole.
TEST(MimeMailMsg, ShortSMimeDataAttachedInAMultipartIsDamaged)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const QByteArray data = Maker().SignOpaque("%PDF-1.4\n" + QByteArray(3000, 'x') + "\n%%EOF\n");
    const QByteArray streamed = Maker().Encrypt("secret", true);
    const auto mail = [](const QByteArray &p7m, const char *type) {
        return "From: Carol <carol@example.org>\r\nSubject: Contract\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nSigned contract attached.\r\n"
               "--b\r\nContent-Type: " + QByteArray(type) + "; name=contract.pdf.p7m\r\n"
               "Content-Disposition: attachment; filename=contract.pdf.p7m\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n"
               + Base64Lines(p7m) + "--b--\r\n";
    };
    const struct
    {
        const char *Name;
        QByteArray Mail;
        QByteArray Given; // empty: refused
    } cases[] = {
        {"whole", mail(data, "application/pkcs7-mime"), data},
        {"short by a byte", mail(data.chopped(1), "application/pkcs7-mime"), {}},
        {"half", mail(data.left(data.size() / 2), "application/x-pkcs7-mime"), {}},
        {"open lengths, whole", mail(streamed, "application/octet-stream"), streamed},
        {"open lengths, without its last end-of-contents", mail(streamed.chopped(2), "application/octet-stream"), {}},
        {"no CMS data at all", mail("plain words, no structure", "application/pkcs7-mime"), "plain words, no structure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const MimeCutCheck::TRead read = MimeCutCheck::ReadFile(WriteTemp("m.eml", c.Mail));
        EXPECT_TRUE(read.MessageReason.isEmpty()) << qPrintable(read.MessageReason);
        ASSERT_EQ(read.Attachments.size(), 1u);
        EXPECT_EQ(read.Attachments[0].Given, !c.Given.isEmpty()) << qPrintable(read.Attachments[0].Reason);
        if (c.Given.isEmpty())
            EXPECT_EQ(read.Attachments[0].Reason, QStringLiteral("The mail file ends inside this attachment"));
        else
            EXPECT_EQ(read.Attachments[0].Bytes, c.Given);
    }
}

TEST(MimeMailMsg, SignedDocumentAttachmentStaysAFileAttachment)
{
    ASSERT_TRUE(Maker().Ok);
    InitializeMailModules();
    const QByteArray signedPdf = Maker().SignOpaque("%PDF-1.4\n%%EOF\n");
    const QByteArray eml = "From: Carol <carol@example.org>\r\nSubject: Contract\r\n"
                           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nSigned contract attached.\r\n"
                           "--b\r\nContent-Type: application/pkcs7-mime; name=contract.pdf.p7m\r\n"
                           "Content-Disposition: attachment; filename=contract.pdf.p7m\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"
                           + signedPdf.toBase64() + "\r\n--b--\r\n";
    auto msg = TFileMailMsgRequest::Create(WriteTemp("contract.eml", eml), true)->OpenMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Body(mbtText), "Signed contract attached.\r\n");
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    auto file = msg->Attaches()->GetAttach(0);
    EXPECT_EQ(file->FileName(), "contract.pdf.p7m");
    EXPECT_EQ(file->Content()->readAll(), signedPdf);
    EXPECT_FALSE(file->AsMailMessage());

    // A wrapper whose only attachment is smime.p7m holding no CMS keeps it.
    const QByteArray wrapper = "From: Carol <carol@example.org>\r\nSubject: Odd\r\n"
                               "Content-Type: application/pkcs7-mime; name=smime.p7m\r\n"
                               "Content-Disposition: attachment; filename=smime.p7m\r\n\r\nnot cms at all\r\n";
    auto odd = TFileMailMsgRequest::Create(WriteTemp("odd.eml", wrapper), true)->OpenMessage();
    EXPECT_EQ(odd->Subject(), "Odd");
    ASSERT_EQ(odd->Attaches()->Count(), 1);
    EXPECT_EQ(odd->Attaches()->GetAttach(0)->FileName(), "smime.p7m");
    EXPECT_TRUE(odd->Attaches()->GetAttach(0)->Content()->readAll().startsWith("not cms at all"));
}

} // namespace
