#pragma once
// Mail files of the shapes that nest one message in another or frame their
// data with a stated length, made here for the tests of files cut short:
// Outlook items in a mail, in an item and in a TNEF stream, a mail in a mail
// (under a multipart and as the one body), S/MIME data of one part, TNEF
// attachments with their properties before the data, after it or none, and
// UTF-16 mail files. Include "outlook/MsgTestWriter.h" first: the
// compound-file library's headers come before Qt's.
#include "outlook/MsgTestWriter.h"
#include "SMimeTestMaker.h"
#include "TnefTestWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace CutShapes {

inline QByteArray Lines(const QByteArray &line, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += line + ' ' + QByteArray::number(i) + "\r\n";
    return out;
}

inline QByteArray Binary(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 16);
    }
    return out;
}

inline QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// A small Outlook item: a body, a text file and a picture by value, and a
// forwarded message with an attachment of its own.
inline QByteArray Item()
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("The survey notes are attached."));
    AddAttachment(*msg, QStringLiteral("report.txt"), Lines("row;value;note", 60))->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("photo.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + Binary(5000, 7))
        ->SetInt32(0x37050003, 1);
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("Earlier notes"));
    inner->SetString(0x1000001F, QStringLiteral("See the plan."));
    AddAttachment(*inner, QStringLiteral("plan.txt"), Lines("plan step", 40))->SetInt32(0x37050003, 1);
    AddEmbedded(*msg, QStringLiteral("earlier.msg"), inner)->SetInt32(0x37050003, 5);
    return Write(*msg);
}

inline QByteArray Head(const QByteArray &subject)
{
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: " + subject
           + "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
}

// A multipart mail: a text, then each part (its header lines and body).
inline QByteArray Multipart(const QByteArray &subject, const QByteArray &boundary, const std::vector<QByteArray> &parts)
{
    QByteArray out = Head(subject) + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary
                     + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the attachments.\r\n";
    for (const QByteArray &part : parts)
        out += "--" + boundary + "\r\n" + part;
    return out + "--" + boundary + "--\r\n";
}

inline QByteArray FilePart(const QByteArray &type, const QByteArray &name, const QByteArray &data)
{
    return "Content-Type: " + type + "; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" + name
           + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(data);
}

inline QByteArray MessagePart(const QByteArray &name, const QByteArray &mail)
{
    return "Content-Type: message/rfc822; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" + name
           + "\"\r\n\r\n" + mail;
}

// A mail with two attachments of its own, to be attached to another.
inline QByteArray InnerMail()
{
    return Multipart("Earlier notes", "==inner",
                     {FilePart("text/plain", "plan.txt", Lines("plan step", 30)),
                      FilePart("application/octet-stream", "data.bin", Binary(900, 3))});
}

inline QByteArray MsgInEml(const QByteArray &item)
{
    return Multipart("Fw: Site survey", "==outer", {FilePart("application/vnd.ms-outlook", "fwd.msg", item)});
}

inline QByteArray MsgInMsg(const QByteArray &item)
{
    using namespace MsgTest;
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Fw: Site survey"));
    msg->SetString(0x1000001F, QStringLiteral("Forwarded as it came."));
    AddAttachment(*msg, QStringLiteral("fwd.msg"), item)->SetInt32(0x37050003, 1);
    return Write(*msg);
}

inline void TnefHead(TTnefTestWriter &w, const QByteArray &subject)
{
    using W = TTnefTestWriter;
    w.Attribute(1, W::attMessageClass, QByteArray("IPM.Microsoft Mail.Note") + '\0');
    w.Attribute(1, W::attSubject, subject + '\0');
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, subject), W::Str8(0x1000001E, "The body.")});
}

inline const QDateTime &When()
{
    static const QDateTime at(QDate(2026, 12, 7), QTime(10, 0), Qt::UTC);
    return at;
}

// A TNEF stream that forwards a message embedded in it (its own stream),
// that message with an attachment of its own.
inline QByteArray MsgInTnef()
{
    using W = TTnefTestWriter;
    W inner;
    TnefHead(inner, "Earlier notes");
    inner.WrittenAttachment("plan.txt", Lines("plan step", 40), When());
    W outer;
    TnefHead(outer, "Fw: Site survey");
    outer.WrittenAttachment("notes.txt", Lines("note", 20), When());
    outer.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    outer.Attribute(2, W::attAttachTitle, QByteArray("earlier.msg") + '\0');
    outer.Attribute(2, W::attAttachment,
                    W::Block({W::Str8(0x3001001E, "earlier.msg"), W::Int32(0x37050003, 5), W::Message(inner.Data())}));
    return outer.Data();
}

enum class TTnefOrder { PropertiesFirst, PropertiesLast, NoProperties };

// A TNEF stream of three attachments by value, the properties of each
// (their name and method) written in the order given or not at all.
inline QByteArray TnefAttachments(TTnefOrder order)
{
    using W = TTnefTestWriter;
    W w;
    TnefHead(w, "Three files");
    const std::vector<std::pair<QByteArray, QByteArray>> files{
        {"first.txt", Lines("first", 30)}, {"second.bin", Binary(1500, 11)}, {"third.txt", Lines("third", 10)}};
    for (const auto &[name, data] : files) {
        const QByteArray props = W::Block({W::Str8(0x3707001E, name), W::Str8(0x3704001E, name),
                                           W::Int32(0x37050003, 1), W::Int32(0x0E200003, quint32(data.size()))});
        w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        if (order == TTnefOrder::PropertiesFirst)
            w.Attribute(2, W::attAttachment, props);
        w.Attribute(2, W::attAttachTitle, name + '\0');
        w.Attribute(2, W::attAttachData, data);
        if (order == TTnefOrder::PropertiesLast)
            w.Attribute(2, W::attAttachment, props);
    }
    return w.Data();
}

// A mail in a mail: under a multipart, or as the outer mail's one body.
inline QByteArray EmlInEmlMultipart()
{
    return Multipart("Fw: Earlier notes", "==top", {MessagePart("inner.eml", InnerMail())});
}

inline QByteArray EmlInEmlOneBody()
{
    return Head("Fw: Earlier notes") + "Content-Type: message/rfc822\r\n\r\n" + InnerMail();
}

// S/MIME data (a .p7m file as it is): a text and an attachment signed with
// their content or enveloped, DER or BER of open lengths. Empty when no key
// could be made.
enum class TSMime { Signed, Enveloped };

inline QByteArray SMimeData(TSMime kind, bool indefinite)
{
    TSMimeMaker &maker = Maker();
    if (!maker.Ok)
        return {};
    const QByteArray content = "Content-Type: multipart/mixed; boundary=\"s1\"\r\n\r\n--s1\r\nContent-Type: text/plain\r\n\r\n"
                               "Signed text.\r\n--s1\r\n"
                               + FilePart("text/plain", "signed.txt", Lines("signed line", 20)) + "--s1--\r\n";
    return kind == TSMime::Signed ? maker.SignOpaque(content, "DER", indefinite) : maker.Encrypt(content, indefinite);
}

// A mail that is one S/MIME part (smime.p7m) of that data.
inline QByteArray OnePartSMime(TSMime kind, bool indefinite)
{
    const QByteArray data = SMimeData(kind, indefinite);
    if (data.isEmpty())
        return {};
    const QByteArray type = kind == TSMime::Signed ? "signed-data" : "enveloped-data";
    return Head("Sealed") + "Content-Type: application/pkcs7-mime; smime-type=" + type
           + "; name=\"smime.p7m\"\r\nContent-Disposition: attachment; filename=\"smime.p7m\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n"
           + Base64Lines(data);
}

// Mail text as a UTF-16 file (little-endian, with its byte-order mark).
inline QByteArray Utf16File(const QByteArray &text)
{
    const QString s = QString::fromLatin1(text);
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

inline QByteArray Utf16OnePart(const QByteArray &data)
{
    return Utf16File(Head("Wide") + "Content-Type: application/octet-stream; name=\"u16.bin\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\n"
                     + Base64Lines(data));
}

inline QByteArray Utf16Multipart(const QByteArray &data)
{
    return Utf16File(Multipart("Wide", "w", {FilePart("application/octet-stream", "u16.bin", data),
                                            FilePart("text/plain", "after.txt", "After it.\r\n")}));
}

// A boundary-like line ended by a lone CR inside the first attachment (no
// boundary in the whole file), another attachment after it.
inline QByteArray LoneCr()
{
    return "From: a@example.org\nSubject: Lone\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\n"
           "Content-Type: application/octet-stream; name=\"a.bin\"\n\nfirst line\n"
           "--m1\roC more of a.bin\nend of a\n--m1\r\n"
           "Content-Type: text/plain; name=\"b.txt\"\nContent-Disposition: attachment\n\nb\n--m1--\n";
}

} // namespace CutShapes
