#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OutlookMsg2.h"
#include "rows/MailListRow.h"
#include "rows/MailReportRow.h"
#include "text/EncodingFamilies.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

// Text in every charset label mail uses, on every place a mail carries text
// (encoded words B and Q, raw 8-bit fields, RFC 2231 and encoded-word
// attachment names, the body), read by every route the program reads a
// file by: the list's row, the whole message, the list's request, the
// preview, the report's row and the names the attachment tape shows; and
// the same for Outlook items and TNEF streams in the Windows code pages.
// Every route gives the text written, as ICU reads it.

namespace LabelRoutes {

using namespace EncodingFamilies;

// What a mail carries, as a person reads it.
struct TWritten
{
    QString Subject;
    QString SenderName;
    QString SenderAddress;
    QString Body;
    QStringList Names;
};

// What one route gives of a file: the fields it has.
struct TRead
{
    std::optional<QString> Subject, Sender, FullSender, Body;
    std::optional<QStringList> Names;
    std::optional<bool> Attachments;
};

void SetRow(TRead &read, const TMailListRow &row, bool full)
{
    read.Subject = row.Subject;
    (full ? read.FullSender : read.Sender) = row.Sender;
    read.Attachments = row.Attachments;
}

QStringList NamesOf(const std::shared_ptr<IMailMessage> &msg)
{
    QStringList names;
    if (const auto list = msg ? msg->Attaches() : nullptr)
        for (int i = 0; i < list->Count(); ++i)
            names << list->GetAttach(i)->FileName();
    return names;
}

// A body as the routes end it: without the line breaks around it.
QString Trimmed(const QString &body)
{
    QString t = body;
    while (!t.isEmpty() && (t.back() == u'\n' || t.back() == u'\r'))
        t.chop(1);
    return t;
}

using TRoute = std::pair<const char *, std::function<TRead(const QString &)>>;

const std::vector<TRoute> &Routes()
{
    static const std::vector<TRoute> routes = {
        {"list row",
         [](const QString &path) {
             TRead r;
             TMailListRow row, full;
             if (MailListRow::ReadFile(path, TMailRowOptions(), row))
                 SetRow(r, row, false);
             if (MailListRow::ReadFile(path, TMailRowOptions::Report(), full))
                 r.FullSender = full.Sender;
             return r;
         }},
        {"whole message",
         [](const QString &path) {
             TRead r;
             TMailListRow row;
             if (MailListRow::ReadByRequest(path, TMailRowOptions(), row))
                 SetRow(r, row, false);
             return r;
         }},
        // What the list reads a file over 32 MB by when its head does not
        // answer.
        {"list request",
         [](const QString &path) {
             TRead r;
             TMailListRow row;
             if (MailListRow::ReadByListRequest(path, TMailRowOptions(), row))
                 SetRow(r, row, false);
             return r;
         }},
        {"preview",
         [](const QString &path) {
             TRead r;
             const TMailPreviewContent content = ReadMailPreview(path);
             SetRow(r, MailListRow::RowOf(content.Msg, {}), false);
             r.Body = Trimmed(content.Text);
             r.Names = NamesOf(content.Msg);
             return r;
         }},
        {"report row",
         [](const QString &path) {
             TRead r;
             TMailListRow row;
             QString body;
             if (MailReportRow::Read(path, nullptr, TMailRowOptions::Report(), 4000, row, body))
                 SetRow(r, row, true);
             r.Body = Trimmed(body);
             return r;
         }},
        // The names the tape shows and Save hands out: the message opened
        // with its attachments.
        {"tape",
         [](const QString &path) {
             TRead r;
             r.Names = NamesOf(TFileMailMsgRequest::Create(path, true)->OpenMessage());
             return r;
         }},
    };
    return routes;
}

// Every route reads the file as written.
void ExpectEveryRoute(const QString &path, const TWritten &w, const std::string &what)
{
    const QString full = MailFullAddress(w.SenderName, w.SenderAddress);
    for (const auto &[route, read] : Routes()) {
        const TRead got = read(path);
        const std::string where = what + ", " + route + ": ";
        if (got.Subject) {
            EXPECT_EQ(got.Subject->toStdString(), w.Subject.toStdString()) << where << "subject";
        }
        if (got.Sender) {
            EXPECT_EQ(got.Sender->toStdString(), w.SenderName.toStdString()) << where << "sender";
        }
        if (got.FullSender) {
            EXPECT_EQ(got.FullSender->toStdString(), full.toStdString()) << where << "sender's full address";
        }
        if (got.Body) {
            EXPECT_EQ(got.Body->toStdString(), w.Body.toStdString()) << where << "body";
        }
        if (got.Names) {
            EXPECT_EQ(got.Names->join(u'|').toStdString(), w.Names.join(u'|').toStdString()) << where << "attachment names";
        }
        if (got.Attachments) {
            EXPECT_EQ(*got.Attachments, !w.Names.isEmpty()) << where << "attachment mark";
        }
        EXPECT_TRUE(got.Subject || got.Names) << where << "no reading";
    }
}

QByteArray QEncoded(const QByteArray &bytes)
{
    QByteArray q;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            q += c;
        else
            q += '=' + QByteArray(1, c).toHex().toUpper();
    }
    return q;
}

// The places of a mail's text, each written as one kind of writer writes
// them.
enum class TShape {
    WordsB,  // B encoded words; a base64 body
    WordsQ,  // Q encoded words; a quoted-printable body
    Raw,     // raw 8-bit fields, name and body, the label on the text part only
    Long,    // a public list's shape: a long folded To before the subject,
             // folded words, the text in an alternative with its HTML
    Late,    // raw fields, the text part after an attachment larger than
             // the first reads of a file's head (within the list request's
             // 2000 lines, which is all it reads of a file over 32 MB)
    Far,     // the same with the text part past those 2000 lines
};

const char *ShapeName(TShape shape)
{
    static const char *const names[] = {"B words", "Q words", "raw fields", "long header", "text after attachment",
                                        "text past line 2000"};
    return names[int(shape)];
}

QByteArray Mail(TShape shape, const char *label, const TSample &text, const TSample &from, const TSample &name,
                QRandomGenerator &r)
{
    const QByteArray cs(label);
    QByteArray head;
    const char only = shape == TShape::WordsQ ? 'Q' : shape == TShape::WordsB ? 'B' : 0;
    const bool late = shape == TShape::Late || shape == TShape::Far;
    if (shape == TShape::Raw || late) {
        head = "From: " + from.Bytes + " <ann@example.org>\r\nSubject: " + text.Bytes + "\r\n";
    } else {
        head = "From: " + EncodedWords(from, label, r, only) + " <ann@example.org>\r\n";
        if (shape == TShape::Long) {
            head += "To: ";
            for (int i = 0; i < 1500; ++i)
                head += "\"Person " + QByteArray::number(i) + "\" <p" + QByteArray::number(i) + "@example.com>,\r\n ";
            head += "last@example.com\r\n";
        }
        head += "Subject: " + EncodedWords(text, label, r, only) + "\r\n";
    }
    head += "Date: Tue, 5 Mar 2024 08:30:00 +0100\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n";
    QByteArray textPart = "Content-Type: text/plain; charset=" + cs + "\r\n";
    switch (shape) {
    case TShape::WordsB:
        textPart += "Content-Transfer-Encoding: base64\r\n\r\n" + text.Bytes.toBase64() + "\r\n";
        break;
    case TShape::WordsQ:
        textPart += "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QEncoded(text.Bytes) + "\r\n";
        break;
    case TShape::Raw:
    case TShape::Long:
    case TShape::Late:
    case TShape::Far:
        textPart += "Content-Transfer-Encoding: 8bit\r\n\r\n" + text.Bytes + "\r\n";
        break;
    }
    if (shape == TShape::Long)
        textPart = "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n" + textPart
                   + "--alt\r\nContent-Type: text/html; charset=" + cs + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                   + "<html><body><p>" + text.Bytes + "</p></body></html>\r\n--alt--\r\n";
    const QByteArray pdf = "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n";
    QByteArray large;
    if (late) {
        const QByteArray line = QByteArray(57, 'x').toBase64() + "\r\n";
        large = "--mix\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=large.bin\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n"
                + line.repeated(shape == TShape::Far ? 2500 : 1500);
    }
    QByteArray parts = head + large + "--mix\r\n" + textPart + "--mix\r\nContent-Type: application/pdf\r\n"
                       + "Content-Disposition: attachment;\r\n filename*=" + cs + "''" + Percent(name.Bytes) + ".pdf\r\n"
                       + pdf + "--mix\r\nContent-Type: application/pdf; name=\"" + EncodedWords(name, label, r, only)
                       + ".pdf\"\r\nContent-Disposition: attachment\r\n" + pdf;
    // A name in raw bytes, in the charset of the fields.
    if (shape != TShape::WordsB && shape != TShape::WordsQ && shape != TShape::Long)
        parts += "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + text.Bytes
                 + ".pdf\"\r\n" + pdf;
    return parts + "--mix--\r\n";
}

// An Outlook item and a TNEF stream whose 8-bit strings are in a Windows
// code page, as mail programs on Windows write them.
QByteArray OutlookItem(bool tnef, int codePage, const QByteArray &text)
{
    const QByteArray data = "%PDF-1.4\n";
    const QByteArray name = text + ".pdf";
    if (tnef) {
        using W = TTnefTestWriter;
        W w;
        w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, text), W::Str8(0x0042001E, text),
                   W::Str8(0x0065001E, "ann@example.org"), W::Str8(0x0064001E, "SMTP"), W::Str8(0x1000001E, text),
                   W::Int32(0x3FFD0003, quint32(codePage))});
        w.WrittenAttachment(name, data, QDateTime(QDate(2024, 3, 5), QTime(7, 30), Qt::UTC));
        return w.Data();
    }
    auto msg = MsgTest::NewSet();
    msg->Set(0x001A001E, "IPM.Note");
    for (const quint32 tag : {0x0037001Eu, 0x0042001Eu, 0x1000001Eu})
        msg->Set(tag, text);
    msg->Set(0x0065001E, "ann@example.org");
    msg->Set(0x0064001E, "SMTP");
    msg->SetInt32(0x3FFD0003, codePage);
    auto attach = MsgTest::AddAttachment(*msg, QString(), data);
    attach->Set(0x3707001E, name);
    attach->SetInt32(0x37050003, 1);
    return MsgTest::Write(*msg);
}

} // namespace LabelRoutes

TEST(MailListRow, EveryLabelReadsAlikeOnEveryRoute)
{
    using namespace LabelRoutes;
    InitializeMailModules();
    InitializeOutlookMsg();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator r(106);
    // ISO-2022-JP's escapes are seven bits: no UTF-8 text.
    const auto utf8 = [](const QByteArray &b) {
        return std::any_of(b.begin(), b.end(), [](char c) { return c & 0x80; }) && QString::fromUtf8(b).toUtf8() == b;
    };
    for (const TFamily &f : Families()) {
        int differing = 0;
        const TAlphabet a = Alphabet(f, CharsetIconvName(f.Label), differing);
        const TSample superset = IcuSample(f.Icu, QString::fromUtf16(f.Superset));
        if (superset.Text.isEmpty()) {
            ADD_FAILURE() << f.Label << ": ICU does not write the superset's sample";
            continue;
        }
        const TSample blank = IcuSample(f.Icu, QStringLiteral(" "));
        for (const TShape shape : {TShape::WordsB, TShape::WordsQ, TShape::Raw, TShape::Long, TShape::Late, TShape::Far}) {
            // Raw fields carry words (a guess weighs them); encoded words
            // and names, which name their charset, random characters too.
            const bool late = shape == TShape::Late || shape == TShape::Far;
            const bool raw = shape == TShape::Raw || late;
            const TSample text = raw ? superset : Joined(Joined(superset, blank), Sample(a, r, 6, true));
            const TSample from = raw ? superset : Joined(Sample(a, r, 3, true), Joined(blank, superset));
            const TSample name = Sample(a, r, 5, true);
            // A raw field that is UTF-8 as well is read as UTF-8.
            if (raw && QByteArrayView(f.Label) != "utf-8" && (utf8(text.Bytes) || utf8(from.Bytes)))
                continue;
            const QString path = dir.filePath(QStringLiteral("%1-%2.eml").arg(QLatin1String(f.Label)).arg(int(shape)));
            ASSERT_TRUE(MsgTest::WriteFile(path, Mail(shape, f.Label, text, from, name, r)));
            TWritten written{text.Text, from.Text, QStringLiteral("ann@example.org"), text.Text,
                             {name.Text + QStringLiteral(".pdf"), name.Text + QStringLiteral(".pdf")}};
            if (raw)
                written.Names << text.Text + QStringLiteral(".pdf");
            if (late)
                written.Names.prepend(QStringLiteral("large.bin"));
            ExpectEveryRoute(path, written, std::string(f.Label) + ", " + ShapeName(shape));
        }
    }
    // The code pages of Windows mail programs, in Outlook items and TNEF
    // streams, with the characters each has beyond the ISO sets.
    const struct
    {
        int CodePage;
        const char *Icu;
        const char16_t *Text;
    } pages[] = {
        {1252, "windows-1252", u"Rechnung € 100 – “Bitte prüfen”"},
        {1250, "windows-1250", u"„Zpráva“ – Łódź € 100"},
        {1251, "windows-1251", u"«Отчёт» № 5 – €"},
        {874, "windows-874", u"สวัสดี “ครับ” €"},
        {936, "windows-936", u"吉野家 €100 报告"},
        {950, "windows-950", u"會議 € 通知"},
        {932, "windows-31j", u"①㈱ 髙﨑 会議"},
        {949, "windows-949", u"똠방각하 회의"},
    };
    for (const auto &p : pages) {
        const TSample text = IcuSample(p.Icu, QString::fromUtf16(p.Text));
        if (text.Text.isEmpty()) {
            ADD_FAILURE() << p.CodePage << ": ICU does not write the sample";
            continue;
        }
        const TWritten written{text.Text, text.Text, QStringLiteral("ann@example.org"), text.Text,
                               {text.Text + QStringLiteral(".pdf")}};
        for (const bool tnef : {true, false}) {
            const QString path = dir.filePath(QStringLiteral("cp%1.%2").arg(p.CodePage).arg(tnef ? "dat" : "msg"));
            ASSERT_TRUE(MsgTest::WriteFile(path, OutlookItem(tnef, p.CodePage, text.Bytes)));
            ExpectEveryRoute(path, written, (tnef ? "TNEF code page " : "Outlook item code page ") + std::to_string(p.CodePage));
        }
    }
}
