#include "preview/MailInfoHtml.h"

#include "../Mail/outlook/MsgTestWriter.h"
#include "message/FileMailMsg.h"
#include "framework/GuiFileText.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "preview/frEMLInfo.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The attachments of every kind, as the mail programs carry them: their
// names and the bytes a saved copy holds.
struct TAttachmentKinds
{
    QByteArray Pdf, Text, Binary, Picture;
    TAttachmentKinds()
    {
        // A PDF of 12,345 bytes ("12 KB").
        Pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        while (Pdf.size() < 12345 - 6)
            Pdf += "1 0 obj << /Type /Catalog >> endobj\n";
        Pdf.truncate(12345 - 6);
        Pdf += "%%EOF\n";
        // Text of 303 bytes on one line, with characters that
        // quoted-printable escapes (and soft line breaks).
        Text = "Totals = 42 \xE2\x82\xAC;";
        while (Text.size() < 303)
            Text += " notes = ok;";
        Text.truncate(303);
        // 3.4 MB of bytes that do not compress: larger than every buffer
        // and probe on the way.
        Binary.resize(3565158);
        QRandomGenerator random(50);
        random.fillRange(reinterpret_cast<quint32 *>(Binary.data()), Binary.size() / 4);
        QImage image(240, 120, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QBuffer buffer(&Picture);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
};

QByteArray Base64Lines(const QByteArray &Data)
{
    const QByteArray b64 = Data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray QuotedPrintable(const QByteArray &Data)
{
    QByteArray out;
    int column = 0;
    for (qsizetype i = 0; i < Data.size(); ++i) {
        const uchar c = uchar(Data[i]);
        if (c == '\r' && i + 1 < Data.size() && Data[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            column = 0;
            continue;
        }
        const QByteArray piece = (c == '=' || c > 126) ? "=" + QByteArray::number(c, 16).toUpper() : QByteArray(1, char(c));
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

// The forwarded message inside both mails.
QByteArray InnerMail()
{
    return "From: Olga <olga@example.org>\r\nTo: bob@example.com\r\nSubject: The forwarded one\r\n"
           "Date: Mon, 2 Mar 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           + QByteArray(4000, 'w') + "\r\n";
}

QByteArray EmlWithEveryKind(const TAttachmentKinds &K)
{
    const auto part = [](const QByteArray &Type, const QByteArray &Name, const QByteArray &Encoding, const QByteArray &Body) {
        return "--B\r\nContent-Type: " + Type + "; name=\"" + Name + "\"\r\nContent-Disposition: attachment; filename=\"" + Name
               + "\"\r\n" + (Encoding.isEmpty() ? QByteArray() : "Content-Transfer-Encoding: " + Encoding + "\r\n") + "\r\n"
               + Body + "\r\n";
    };
    return "From: Anna <anna@example.org>\r\nTo: Bob <bob@example.com>\r\nSubject: Every kind\r\n"
           "Date: Tue, 3 Mar 2026 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the attachments.\r\n"
           + part("application/pdf", "report.pdf", "base64", Base64Lines(K.Pdf))
           + part("text/plain", "notes.txt", "quoted-printable", QuotedPrintable(K.Text))
           + part("application/octet-stream", "data.bin", "base64", Base64Lines(K.Binary))
           + part("image/png", "photo.png", "base64", Base64Lines(K.Picture))
           + "--B\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"forwarded.eml\"\r\n\r\n"
           + InnerMail() + "--B--\r\n";
}

// An Outlook item with the same attachments, each with the properties
// Outlook writes: method, names, extension, MIME type, rendering position
// and the recorded size.
QByteArray MsgWithEveryKind(const TAttachmentKinds &K, qint64 &EmbeddedRecorded)
{
    using namespace MsgTest;
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Every kind"));
    msg.SetString(0x0042001F, QStringLiteral("Anna"));
    msg.SetString(0x0C1F001F, QStringLiteral("anna@example.org"));
    msg.SetString(0x1000001F, QStringLiteral("See the attachments."));
    msg.SetDate(0x00390040, 46000.5);
    AddRecipient(msg, QStringLiteral("Bob"), QStringLiteral("SMTP"), QStringLiteral("bob@example.com"));
    const auto byValue = [&msg](const QString &Name, const QString &Mime, const QByteArray &Data) {
        auto a = AddAttachment(msg, Name, Data);
        a->SetInt32(0x37050003, 1); // by value
        a->SetString(0x3704001F, Name.left(8));
        a->SetString(0x3703001F, Name.mid(Name.lastIndexOf(u'.')));
        a->SetString(0x370E001F, Mime);
        a->SetInt32(0x370B0003, -1);
        a->SetInt32(0x0E200003, qint32(Data.size() + 200)); // the whole object, a little more than the data
    };
    byValue(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), K.Pdf);
    byValue(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), K.Text);
    byValue(QStringLiteral("data.bin"), QStringLiteral("application/octet-stream"), K.Binary);
    byValue(QStringLiteral("photo.png"), QStringLiteral("image/png"), K.Picture);
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("The forwarded one"));
    inner->SetString(0x1000001F, QString(4000, u'w'));
    auto embedded = AddEmbedded(msg, QStringLiteral("The forwarded one"), inner);
    embedded->SetInt32(0x37050003, 5); // an embedded message
    EmbeddedRecorded = WriteMsgFile(*inner, {}).size();
    embedded->SetInt32(0x0E200003, qint32(EmbeddedRecorded));
    return WriteMsgFile(msg, {});
}

std::shared_ptr<IMailAttach> AttachNamed(IMailMessage &Msg, const QString &Name)
{
    const auto list = Msg.Attaches();
    for (int i = 0; list && i < list->Count(); ++i)
        if (const auto a = list->GetAttach(i); a && a->FileName() == Name)
            return a;
    return nullptr;
}

QString Names(IMailMessage &Msg)
{
    QStringList names;
    const auto list = Msg.Attaches();
    for (int i = 0; list && i < list->Count(); ++i)
        names << list->GetAttach(i)->FileName();
    return names.join(u',');
}

} // namespace

// The preview lists a message's attachments without their data; each kind
// still shows its size in human units, the size a saved copy has.
TEST(AttachmentSizes, EveryKindShowsItsSizeWithoutItsData)
{
    InitializeMailModules();
    QTemporaryDir dir;
    const TAttachmentKinds kinds;
    qint64 embedded = 0;
    const QString eml = WriteTestFile(dir.path() + QStringLiteral("/kinds.eml"), EmlWithEveryKind(kinds));
    const QString msg = WriteTestFile(dir.path() + QStringLiteral("/kinds.msg"), MsgWithEveryKind(kinds, embedded));
    ASSERT_FALSE(eml.isEmpty());
    ASSERT_FALSE(msg.isEmpty());

    const struct
    {
        const char *Format;
        const char *Kind;
        const char *Name;
        qint64 Size;    // -1: the size of the data opened with the message
        const char *Text; // as the header shows it; null: HumanFileSize(Size)
    } rows[] = {
        {"eml", "pdf", "report.pdf", 12345, "12 KB"},
        {"eml", "text", "notes.txt", 303, "303 bytes"},
        {"eml", "binary", "data.bin", 3565158, "3.4 MB"},
        {"eml", "picture", "photo.png", kinds.Picture.size(), nullptr},
        {"eml", "attached mail", "forwarded.eml", -1, nullptr},
        {"msg", "pdf", "report.pdf", 12345, "12 KB"},
        {"msg", "text", "notes.txt", 303, "303 bytes"},
        {"msg", "binary", "data.bin", 3565158, "3.4 MB"},
        {"msg", "picture", "photo.png", kinds.Picture.size(), nullptr},
        // An embedded item: the size the item records for it.
        {"msg", "attached mail", "The forwarded one.msg", embedded, nullptr},
    };
    for (const char *format : {"eml", "msg"}) {
        const QString path = QLatin1String(format) == QLatin1String("eml") ? eml : msg;
        // As the preview opens it, and as a page that needs the data does.
        const auto listed = TFileMailMsgRequest::Create(path, false)->OpenMessage();
        const auto whole = TFileMailMsgRequest::Create(path, true)->OpenMessage();
        ASSERT_TRUE(listed && whole) << format;
        const QString header = BuildMailHeaderHtml(*listed, QString());
        for (const auto &row : rows) {
            if (QLatin1String(row.Format) != QLatin1String(format))
                continue;
            SCOPED_TRACE(std::string(row.Format) + " " + row.Kind);
            const QString name = QString::fromUtf8(row.Name);
            const auto attach = AttachNamed(*listed, name);
            ASSERT_TRUE(attach) << Names(*listed).toStdString();
            const auto full = AttachNamed(*whole, name);
            ASSERT_TRUE(full && full->Content());
            const qint64 expected = row.Size >= 0 ? row.Size : full->Content()->size();
            EXPECT_GT(expected, 0);
            if (row.Size >= 0 && QLatin1String(row.Kind) != QLatin1String("attached mail")) {
                EXPECT_EQ(full->Content()->size(), row.Size); // what a saved copy holds
            EXPECT_EQ(AttachmentSize(attach), expected);
            }
            const QString text = row.Text ? QString::fromUtf8(row.Text) : HumanFileSize(expected);
            EXPECT_TRUE(header.contains(QStringLiteral("<span class=\"attach_name\">") + HTMLEncode(name, 0)
                                        + QStringLiteral("</span><span class=\"attach_size\"> (") + HTMLEncode(text, 0)
                                        + QStringLiteral(")</span>")))
                << text.toStdString() << "\n" << header.toStdString();
        }
        // Listed without their data, a MIME file's attachments give their
        // whole content when it is asked for, from the part.
        const auto list = listed->Attaches();
        for (int i = 0; QLatin1String(format) == QLatin1String("eml") && i < list->Count(); ++i) {
            const auto a = list->GetAttach(i);
            const auto full = AttachNamed(*whole, a->FileName());
            ASSERT_TRUE(a->Content() && full) << a->FileName().toStdString();
            EXPECT_EQ(a->Content()->readAll(), full->Content()->readAll()) << a->FileName().toStdString();
        }
    }
}

// The preview pane opens the file without attachment data and shows every
// size in its header.
TEST(AttachmentSizes, ThePreviewHeaderShowsThem)
{
    TGuiTestServices services;
    InitializeMailModules();
    QTemporaryDir dir;
    const TAttachmentKinds kinds;
    const QString eml = WriteTestFile(dir.path() + QStringLiteral("/kinds.eml"), EmlWithEveryKind(kinds));
    TEMLInfoFrame frame;
    frame.resize(1000, 700);
    frame.show();
    QCoreApplication::processEvents();
    const int loads = frame.BodyLoads();
    frame.FileChanged(eml);
    // A file of this size is read beside the window: the header comes with it.
    ASSERT_TRUE(WaitUntil([&] { return frame.HeaderHtml().contains(QLatin1String("report&#46;pdf")); }, 60000))
        << frame.HeaderHtml().toStdString();
    const QString header = frame.HeaderHtml();
    for (const char *text : {"report&#46;pdf (12 KB)", "notes&#46;txt (303 bytes)", "data&#46;bin (3&#46;4 MB)"})
        EXPECT_TRUE(header.contains(QLatin1String(text))) << text << "\n" << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("photo&#46;png (") + HTMLEncode(HumanFileSize(kinds.Picture.size()), 0)));
    EXPECT_TRUE(header.contains(QStringLiteral("forwarded&#46;eml (")));
    ASSERT_TRUE(WaitUntil([&] { return frame.BodyLoads() > loads; }, 60000));
    QElapsedTimer settle;
    settle.start();
    WaitUntil([&] { return settle.elapsed() > 1000; }, 3000);
    Snapshot(&frame, QStringLiteral("attachment-sizes"));
}

// A winmail.dat cut before an attachment's data: the header says the
// attachment is damaged, never that it is empty.
TEST(AttachmentSizes, ADamagedAttachmentSaysSoInPlaceOfASize)
{
    InitializeMailModules();
    QTemporaryDir dir;
    using W = TTnefTestWriter;
    W w;
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "points")});
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    w.Attribute(2, W::attAttachTitle, QByteArray("generpts.src") + '\0');
    w.Attribute(2, 0x00068011, QByteArray(600, '\x11')); // the metafile before the data
    w.Attribute(2, W::attAttachData, QByteArray(3000, 'p'));
    const QString path =
        WriteTestFile(dir.path() + QStringLiteral("/winmail.dat"), w.Data().left(w.Data().size() - 3200));
    const auto msg = TFileMailMsgRequest::Create(path, false)->OpenMessage();
    ASSERT_TRUE(msg);
    const QString header = BuildMailHeaderHtml(*msg, QString());
    // The note gives way to the name in a narrow pane, as a note does.
    EXPECT_TRUE(header.contains(QStringLiteral("</span><span class=\"attach_size attach_note\"> (")
                                + HTMLEncode(QStringLiteral("damaged: The TNEF data ends inside this attachment"), 0)))
        << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("0 bytes"))) << header.toStdString();
}
