#pragma once
// Mails whose attachment is named in a national charset, in each of the
// spellings mail programs write such a name: raw 8-bit bytes (or ISO-2022
// escapes) quoted, encoded words (RFC 2047) quoted or not, an extended
// value (RFC 2231) with its charset or with an empty one, continuations
// percent-encoded or raw (split inside a character where the charset has
// pairs), and the name in Content-Type alone, plain or extended.
#include "tasks/MailMsgHTML.h"
#include "tasks/MailTask.h"
#include "xFileUtil.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace AttachmentNameFixtures {

// A name and a subject in one charset.
struct TNamed
{
    const char *Label;  // as mail programs write it in Content-Type and RFC 2231 values
    QByteArray Name;    // the file name's bytes in that charset
    QByteArray Subject; // a subject in it, long enough to be told by its bytes
    QString Text;       // the name as text
    QString SubjectText;
};

inline std::vector<TNamed> Charsets()
{
    return {
        {"shift_jis", "\x8C\xA9\x90\xCF\x8F\x91\x81i\x89\xFC\x92\xF9\x94\xC5\x81j.pdf",
         "\x8C\xA9\x90\xCF\x8F\x91\x82\xCC\x91\x97\x95t\x82\xC9\x82\xC2\x82\xA2\x82\xC4",
         QStringLiteral("見積書（改訂版）.pdf"), QStringLiteral("見積書の送付について")},
        {"koi8-r", "\xE4\xCF\xC7\xCF\xD7\xCF\xD2 \xD0\xCF\xD3\xD4\xC1\xD7\xCB\xC9.pdf",
         "\xE4\xCF\xC7\xCF\xD7\xCF\xD2 \xCE\xC1 \xD0\xCF\xD3\xD4\xC1\xD7\xCB\xD5 \xCF\xC2\xCF\xD2\xD5\xC4\xCF\xD7\xC1\xCE\xC9\xD1",
         QStringLiteral("Договор поставки.pdf"), QStringLiteral("Договор на поставку оборудования")},
        {"windows-1251", "\xD1\xF7\xB8\xF2-\xF4\xE0\xEA\xF2\xF3\xF0\xE0 \xB9" "15.pdf",
         "\xD1\xF7\xB8\xF2 \xE7\xE0 \xEC\xE0\xF0\xF2 \xE8 \xE0\xEA\xF2 \xF1\xE2\xE5\xF0\xEA\xE8",
         QStringLiteral("Счёт-фактура №15.pdf"), QStringLiteral("Счёт за март и акт сверки")},
        {"gbk", "\xB1\xA8\xBC\xDB\xB5\xA5_\xD7\xEE\xD6\xD5\xB0\xE6.pdf",
         "\xB9\xD8\xD3\xDA\xCF\xEE\xC4\xBF\xBD\xF8\xB6\xC8\xB5\xC4\xB1\xA8\xBC\xDB\xB5\xA5",
         QStringLiteral("报价单_最终版.pdf"), QStringLiteral("关于项目进度的报价单")},
        {"big5", "\xB3\xF8\xBB\xF9\xB3\xE6_\xB3\xCC\xB2\xD7\xAA\xA9.pdf",
         "\xB7|\xC4\xB3\xB3q\xAA\xBE\xA1G\xB3\xF8\xBB\xF9\xB3\xE6", QStringLiteral("報價單_最終版.pdf"),
         QStringLiteral("會議通知：報價單")},
        {"iso-2022-jp", "\x1B$B8+@Q=q!J2~D{HG!K\x1B(B.pdf", "\x1B$B8+@Q=q$NAwIU$K$D$$$F\x1B(B",
         QStringLiteral("見積書（改訂版）.pdf"), QStringLiteral("見積書の送付について")},
    };
}

inline QByteArray PercentEncoded(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '.' || c == '-' || c == '_')
            out += c;
        else
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// One way of writing the name: the parameters after the attachment's
// Content-Type and Content-Disposition values.
struct TSpelling
{
    const char *Name;
    QByteArray TypeParameters;
    QByteArray DispositionParameters;
};

inline std::vector<TSpelling> Spellings(const TNamed &n)
{
    const QByteArray label(n.Label), bytes = n.Name;
    // Continuations split the bytes in two, inside a character where the
    // charset has pairs of bytes (programs cut by bytes): in the third, or
    // in the fourth after the escape.
    const qsizetype half = label == "iso-2022-jp" ? 10 : 5;
    const QByteArray word = "=?" + label + "?B?" + bytes.toBase64() + "?=";
    const QByteArray extended = label + "''" + PercentEncoded(bytes);
    return {
        {"raw bytes", "; name=\"" + bytes + "\"", "; filename=\"" + bytes + "\""},
        {"raw bytes in name= alone", "; name=\"" + bytes + "\"", ""},
        {"encoded word in quotes", "; name=\"" + word + "\"", "; filename=\"" + word + "\""},
        {"encoded word without quotes", "; name=" + word, "; filename=" + word},
        {"extended value", "", "; filename*=" + extended},
        {"extended value without a charset", "", "; filename*=''" + PercentEncoded(bytes)},
        {"encoded continuations", "",
         ";\r\n filename*0*=" + label + "''" + PercentEncoded(bytes.left(half)) + ";\r\n filename*1*="
             + PercentEncoded(bytes.mid(half))},
        {"raw continuations", "",
         ";\r\n filename*0=\"" + bytes.left(half) + "\";\r\n filename*1=\"" + bytes.mid(half) + "\""},
        {"extended name= alone", "; name*=" + extended, ""},
    };
}

// How the message tells its charset.
enum class TDeclared {
    TextPart,      // the header is ASCII; the text part declares the charset
    RawSubject,    // the subject is raw bytes of it too, and the text part declares it
    Undeclared,    // the subject is raw bytes of it; nothing declares it
};

// A letter with a PDF attached, as a mail program writes it.
inline QByteArray Mail(const TNamed &n, const TSpelling &s, TDeclared declared)
{
    const QByteArray subject = declared == TDeclared::TextPart ? QByteArray("Quotation") : n.Subject;
    const QByteArray charset = declared == TDeclared::Undeclared ? QByteArray() : "; charset=" + QByteArray(n.Label);
    const QByteArray encoding = QByteArray(n.Label) == "iso-2022-jp" ? "7bit" : "8bit";
    return "From: Sales <sales@example.org>\r\nTo: buyer@example.com\r\nSubject: " + subject
           + "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"----=_Part_0_1\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n\r\n------=_Part_0_1\r\n"
             "Content-Type: text/plain" + charset + "\r\nContent-Transfer-Encoding: " + encoding
           + "\r\n\r\nPlease find the quotation attached.\r\n\r\n------=_Part_0_1\r\n"
             "Content-Type: application/pdf" + s.TypeParameters
           + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment" + s.DispositionParameters
           + "\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n\r\n------=_Part_0_1--\r\n";
}

// The header block an HTML output of the message writes, with its
// attachments listed.
inline QString OutputHeaderHtml(const std::shared_ptr<IMailMessage> &msg)
{
    TMailProperties options;
    options.SetConvertType(MailOptions::mctHTML);
    options.SetFields(MailOptions::mitSender | MailOptions::mitSubject);
    options.SetcmdAttachInfo(true);
    TMailPageParts parts;
    parts.Attaches = msg->Attaches();
    TMailMsgHTML page(msg, parts, options);
    page.Start();
    page.CreateHeader();
    QString html;
    page.Finish(html);
    return html;
}

// How an output's header block lists an attachment of that name.
inline QString OutputAttachmentCell(const QString &name)
{
    return QStringLiteral("<td id=\"attach_text\">") + HTMLEncode(name) + QStringLiteral("</td>");
}

} // namespace AttachmentNameFixtures
