/*
 * Builds the mail input the tests feed in, either as raw bytes or as objects in memory. The
 * functions return the complete bytes of a mail file, which a test then writes to disk or hands to
 * a reader. The fake classes skip the readers: a TFakeMessage hands out its TFakeAttachList, which
 * hands out whatever attachments the test put in. They give fixed answers, some of them null or
 * empty, so code under test has to cope with a message that has little to say.
 */
#pragma once
// Small mail files the list and preview tests write for themselves.
#include "outlook/ExtSMMSG.h"
#include "model/MailMsgObj.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QtEndian>

// A MIME message: headers, then a body (a whole MIME body with its own
// Content-Type when Mime is set).
inline QByteArray MimeMail(const QByteArray &Headers, const QByteArray &Body)
{
    // The headers need to end in one line break before the blank line that closes them. "Subject:
    // x" and "Subject: x\r\n" therefore both give "Subject: x\r\n\r\n" and then the body.
    QByteArray text = Headers;
    if (!text.endsWith("\r\n"))
        text += "\r\n";
    return text + "\r\n" + Body;
}

// An HTML message with a cid picture, a remote picture and two more
// attachments; Extra goes into the HTML body.
inline QByteArray HtmlMailWithParts(const QByteArray &Extra = QByteArray())
{
    // A 1 x 1 PNG.
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // The related part, holding the HTML and its cid picture, is nested inside the mixed one and
    // must be closed with --REL-- before the next --OUT. The line break before a boundary belongs
    // to the boundary, so notes.txt holds the 10 bytes "some notes". The subject and the last file
    // name carry markup and path steps, which matter to code that shows or saves them. Extra is
    // inserted unescaped.
    return "From: \"Anna-Lena van Dijk\" <anna@example.org>\r\n"
           "To: Bob <bob@example.com>, carol@example.com\r\n"
           "Cc: Dave <dave@example.net>\r\n"
           "Subject: Pictures <b>and</b> parts\r\n"
           "Date: Tue, 3 Mar 2026 10:20:30 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
           "--OUT\r\n"
           "Content-Type: multipart/related; boundary=\"REL\"\r\n\r\n"
           "--REL\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n"
           "<html><body><p>Hello <b>there</b></p><img src=\"cid:pic1@x\" id=\"inline\">"
           + Extra + "</body></html>\r\n"
           "--REL\r\n"
           "Content-Type: image/png\r\nContent-ID: <pic1@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + png.toBase64() + "\r\n"
           "--REL--\r\n"
           "--OUT\r\n"
           "Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
           "some notes\r\n"
           "--OUT\r\n"
           "Content-Type: application/octet-stream; name=\"../../evil<b>.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"../../evil<b>.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + QByteArray("%PDF-1.4 test").toBase64() + "\r\n"
           "--OUT--\r\n";
}

// An Outlook item whose only body is RTF.
inline QByteArray RtfOnlyMsg(const QString &Subject, const QByteArray &RtfText)
{
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, Subject);
    msg.SetString(0x0042001F, QStringLiteral("Rita Rich"));
    msg.SetString(0x0C1A001F, QStringLiteral("Rita Rich"));
    msg.SetString(0x0C1F001F, QStringLiteral("rita@example.org"));
    msg.SetString(0x5D01001F, QStringLiteral("rita@example.org"));
    msg.SetDate(0x00390040, 46000.5);
    // RtfText goes in as it is, so its braces must balance and its control words must be valid
    // RTF.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n" + RtfText + "\\par}";
    // The RTF is preceded by a 16-byte header, little-endian. The first field counts what follows
    // it, 12 more header bytes and the text; the second counts the text alone. For 100 bytes of
    // RTF they are 112 and 100, and the property takes 116 bytes. The last four bytes stay zero.
    QByteArray stored(16, '\0');
    qToLittleEndian<quint32>(quint32(rtf.size() + 12), stored.data());
    qToLittleEndian<quint32>(quint32(rtf.size()), stored.data() + 4);
    qToLittleEndian<quint32>(0x414C454D, stored.data() + 8); // stored uncompressed
    msg.Set(0x10090102, stored + rtf);
    return WriteMsgFile(msg, {});
}

// A message made in the test, for the attachment cases the readers do not
// produce on purpose (an attachment without content).
class TFakeAttach : public IMailAttach
{
public:
    // A null Data leaves the attachment without content, while a pointer to an empty array gives
    // content of 0 bytes; these are two different cases. The buffer keeps its own QByteArray, so
    // Data need not outlive the call. It is not opened here.
    TFakeAttach(QString Name, const QByteArray *Data) : FName(std::move(Name))
    {
        if (Data) {
            auto buffer = std::make_shared<QBuffer>();
            buffer->setData(*Data);
            FContent = buffer;
        }
    }
    QString FileName() override { return FName; }
    // Each call returns the same device, so callers share its open state and read position.
    std::shared_ptr<QIODevice> Content() override { return FContent; }
    QString ContentID() override { return {}; }
    QString ContentType() override { return {}; }
    QString ContentDisposition() override { return {}; }
    QString ContentLocation() override { return {}; }
    std::shared_ptr<IMailMessage> AsMailMessage() override { return nullptr; }

private:
    QString FName;
    std::shared_ptr<QIODevice> FContent;
};

class TFakeAttachList : public TCustomMailAttachList
{
public:
    std::vector<std::shared_ptr<IMailAttach>> Items;
    std::shared_ptr<IMailAttach> GetAttach(int index) override
    {
        // An index outside the list gives null; the range is checked before the cast, so a
        // negative index never turns into a huge one.
        return index >= 0 && index < int(Items.size()) ? Items[size_t(index)] : nullptr;
    }
    int Count() override { return int(Items.size()); }
};

class TFakeMessage : public IMailMessage
{
public:
    TFakeMessage() = default;
    explicit TFakeMessage(std::vector<std::shared_ptr<IMailAttach>> Attaches) { List->Items = std::move(Attaches); }
    // Initialised before the body of either constructor runs, which is why the second one can
    // already fill List->Items.
    std::shared_ptr<TFakeAttachList> List = std::make_shared<TFakeAttachList>();
    std::shared_ptr<IMailRecipient> Sender() override { return std::make_shared<TEmptySender>(); }
    QString SenderIP() override { return {}; }
    QString Subject() override { return QStringLiteral("Fake"); }
    // Null, not an empty list.
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType Type) override { return Type == mbtText ? QStringLiteral("text") : QString(); }
    TDateTime Date(TMailDateType) override { return 0; }
    QString Headers() override { return {}; }
    std::shared_ptr<IMailAttachList> Attaches() override { return List; }
};

