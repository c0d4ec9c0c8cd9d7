/*
 * Builds small MIME mails in memory and opens them through the same request that reads mail files,
 * so tests need no fixture on disk. A test fills in the fields it cares about, calls Build for the
 * raw bytes and hands those to OpenTestMail. The PrintTo overloads let GoogleTest show Qt strings
 * as text when a comparison fails.
 */
#pragma once
// Small mail messages made in the tests themselves: MIME text with parts,
// opened through the mail file request.
#include "message/FileMailMsg.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

struct TTestPart
{
    QString Name;       // empty: a nameless part
    QByteArray Type;    // content type
    // A message/ part takes the finished bytes of another mail here, for example the result of
    // Build(1).
    QByteArray Data;    // raw data (base64-encoded in the message, except messages)
    QByteArray Cid;     // content id without brackets, or empty
};

struct TTestMail
{
    QString Subject = QStringLiteral("Hello");
    QString From = QStringLiteral("Ann Smith <ann@example.com>");
    QString To = QStringLiteral("Bob Jones <bob@example.com>");
    QString Cc = {};
    QByteArray Date = "Mon, 14 Dec 2026 10:30:00 +0000";
    QString Text = QStringLiteral("plain text body");
    QString Html = {}; // empty: no HTML body
    QList<TTestPart> Parts = {};

    // Depth goes into the boundary and nowhere else. A mail nested in another needs its own depth:
    // Build(1) uses "=_b1_tw", so its closing line cannot end the outer "=_b0_tw" multipart early.
    QByteArray Build(int Depth = 0) const
    {
        const QByteArray boundary = "=_b" + QByteArray::number(Depth) + "_tw";
        QByteArray m;
        m += "From: " + From.toUtf8() + "\r\nTo: " + To.toUtf8() + "\r\n";
        if (!Cc.isEmpty())
            m += "Cc: " + Cc.toUtf8() + "\r\n";
        m += "Subject: =?utf-8?B?" + Subject.toUtf8().toBase64() + "?=\r\nDate: " + Date + "\r\nMIME-Version: 1.0\r\n";
        m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        // The text part is written even when Text is empty, so the multipart has at least one
        // part.
        m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + Text.toUtf8() + "\r\n";
        if (!Html.isEmpty())
            m += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + Html.toUtf8() + "\r\n";
        for (const TTestPart &p : Parts) {
            m += "--" + boundary + "\r\nContent-Type: " + p.Type;
            if (!p.Name.isEmpty())
                m += "; name=\"" + p.Name.toUtf8() + "\"";
            m += "\r\n";
            if (!p.Cid.isEmpty())
                m += "Content-ID: <" + p.Cid + ">\r\n";
            // A content id alone decides the disposition: with one the part is inline, without one
            // it is an attachment.
            m += "Content-Disposition: " + QByteArray(p.Cid.isEmpty() ? "attachment" : "inline");
            if (!p.Name.isEmpty())
                m += "; filename=\"" + p.Name.toUtf8() + "\"";
            m += "\r\n";
            // Embedded messages go in as they are, since MIME does not allow base64 for
            // message/rfc822.
            if (p.Type.startsWith("message/")) {
                m += "\r\n" + p.Data + "\r\n";
            } else {
                m += "Content-Transfer-Encoding: base64\r\n\r\n";
                const QByteArray b64 = p.Data.toBase64();
                // Lines hold at most 76 characters, the MIME limit. 57 data bytes fill one line
                // exactly; 58 bytes encode to 80 characters, giving a second line of 4.
                for (qsizetype i = 0; i < b64.size(); i += 76)
                    m += b64.mid(i, 76) + "\r\n";
            }
        }
        m += "--" + boundary + "--\r\n";
        return m;
    }
};

// Readable failures: texts and lists of texts as they are.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList &List, std::ostream *Out)
{
    *Out << '{' << List.join(QStringLiteral(", ")).toStdString() << '}';
}

inline std::shared_ptr<IMailMessage> OpenTestMail(const QByteArray &Data)
{
    // The buffer is shared with the request and holds its own reference to the bytes, so a
    // temporary from Build can be passed. setData has to come before open, because QBuffer ignores
    // it on an open device.
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(Data);
    buffer->open(QIODevice::ReadOnly);
    return TFileMailMsgRequest::Create(buffer)->OpenMessage();
}
