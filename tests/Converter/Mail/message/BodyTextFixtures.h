#pragma once
// Mail files whose bodies test how text reaches the preview and the list:
// a charset whose decoder reports an error after it took its whole input,
// text that names no charset, emoji in an Outlook item's RTF body, and
// characters above ASCII inside a page's style sheet. Each is made as the
// programs that write such files make them (headers, parts, an Outlook
// item's properties, compressed RTF, a TNEF stream), at a realistic size.
#include "../text/CharsetTexts.h"
#include "../outlook/MsgTestWriter.h"
#include "TnefTestWriter.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace BodyTextFixtures {

struct TCase
{
    QString FileName;      // as it is saved: its extension picks the reader
    QByteArray Data;
    QString From;          // the list's sender (not checked when empty)
    QString Subject;       // the list's subject
    QStringList HtmlShows; // text the HTML view shows (none: no HTML body)
    QString TextShows;     // text the Text view shows (empty: no text body)
    QStringList HtmlKeeps; // pieces of the HTML body kept as written (a style sheet)
    QStringList HtmlNever; // what the HTML body must not hold
};

// The header block of a message as a mail program sends it.
inline QByteArray MailHead(const QByteArray &from, const QByteArray &subject, const QByteArray &contentType,
                           const QByteArray &encoding = "8bit")
{
    return "Return-Path: <sender@example.org>\r\n"
           "Received: from mail.example.org (mail.example.org [192.0.2.10])\r\n"
           "\tby mx.example.net (Postfix) with ESMTPS id 4WcD2x1Vz9z;\r\n"
           "\tMon, 1 Jul 2024 10:00:02 +0200 (CEST)\r\n"
           "Message-ID: <20240701080000.4711@example.org>\r\n"
           "Date: Mon, 1 Jul 2024 10:00:00 +0200\r\n"
           "From: " + from + "\r\n"
           "To: Bob Smith <bob@example.net>\r\n"
           "Subject: " + subject + "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: " + contentType + "\r\n"
           "Content-Transfer-Encoding: " + encoding + "\r\n"
           "X-Mailer: Example Mail 7.2\r\n\r\n";
}

inline QByteArray CrLf(const QString &text)
{
    return QString(text).replace(u'\n', QLatin1String("\r\n")).toUtf8();
}

// The twelve bytes after which glibc's ISO-2022-CN-EXT decoder reports an
// error with its whole input taken, and what it makes of them before.
inline QByteArray CnExtErrorAtEnd() { return QByteArray("KA\x1bKA\nHJ\x0fL+\x0e"); }
// The character U+4E00 in ISO-2022-CN (and -EXT): designation, shift out,
// the two bytes, shift in.
inline QByteArray CnExtOne() { return QByteArray("\x1b$)A\x0eR;\x0f"); }

// An Outlook item's properties as mail programs store them.
inline std::shared_ptr<TMapiPropertySet> OutlookItem(const QString &subject, const QString &senderName)
{
    auto msg = MsgTest::NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, subject);
    msg->SetString(0x0042001F, senderName);
    msg->SetString(0x0065001F, QStringLiteral("anna.nowak@example.org"));
    msg->SetString(0x0064001F, QStringLiteral("SMTP"));
    msg->SetString(0x0E04001F, QStringLiteral("Bob Smith"));
    MsgTest::AddRecipient(*msg, QStringLiteral("Bob Smith"), QStringLiteral("SMTP"), QStringLiteral("bob@example.net"));
    return msg;
}

// The properties of an item as a TNEF stream, the way Outlook sends them.
inline QByteArray TnefOf(const QString &subject, const QString &senderName, const QString &text,
                         const QByteArray &compressedRtf, const QByteArray &html)
{
    using W = TTnefTestWriter;
    W w;
    w.Attribute(1, W::attMessageClass, "IPM.Note\0");
    std::vector<W::TProp> props = {W::Unicode(0x0037001F, subject), W::Unicode(0x0042001F, senderName),
                                   W::Unicode(0x0065001F, QStringLiteral("anna.nowak@example.org")),
                                   W::Unicode(0x0064001F, QStringLiteral("SMTP"))};
    if (!text.isEmpty())
        props.push_back(W::Unicode(0x1000001F, text));
    if (!compressedRtf.isEmpty())
        props.push_back(W::Binary(0x10090102, compressedRtf));
    if (!html.isEmpty())
        props.push_back(W::Binary(0x10130102, html));
    w.Message(props);
    return w.Data();
}

// Outlook's encapsulation of an HTML page in RTF: tags in htmltag groups,
// the text between them with the RTF-only parts marked off.
// moreFonts: entries of the font table after the five Outlook always writes.
inline QByteArray EncapsulatedHtml(const QByteArray &style, const QByteArray &paragraphs,
                                   const QByteArray &moreFonts = {})
{
    return "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\fbidis \\deff0{\\fonttbl\r\n"
           "{\\f0\\fswiss\\fcharset0 Arial;}\r\n{\\f1\\fmodern Courier New;}\r\n{\\f2\\fnil\\fcharset2 Symbol;}\r\n"
           "{\\f3\\fmodern\\fcharset0 Courier New;}\r\n{\\f4\\fswiss\\fcharset0 \"Segoe UI Emoji\";}" + moreFonts + "}\r\n"
           "{\\colortbl\\red0\\green0\\blue0;\\red5\\green99\\blue193;}\r\n"
           "\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n"
           "{\\*\\htmltag19 <html>}\r\n{\\*\\htmltag34 <head>}\r\n"
           "{\\*\\htmltag1 \\par }\r\n{\\*\\htmltag241 <style>" + style + "</style>}\r\n"
           "{\\*\\htmltag41 </head>}\r\n{\\*\\htmltag2 \\par }\r\n"
           "{\\*\\htmltag50 <body lang=\"PL\" link=\"#0563C1\" vlink=\"#954F72\">}\\htmlrtf \\lang1045 \\htmlrtf0 \r\n"
           "{\\*\\htmltag96 <div class=\"WordSection1\">}\\htmlrtf {\\htmlrtf0 \r\n" + paragraphs +
           "{\\*\\htmltag104 </div>}\\htmlrtf }\\htmlrtf0 \r\n"
           "{\\*\\htmltag58 </body>}\r\n{\\*\\htmltag27 </html>}\r\n{\\*\\htmltag3 \\par }}\r\n";
}

// One paragraph of an encapsulated page.
inline QByteArray EncapsulatedParagraph(const QByteArray &rtfText)
{
    return "{\\*\\htmltag64 <p class=\"MsoNormal\">}\\htmlrtf {\\htmlrtf0 " + rtfText +
           "{\\*\\htmltag244 <o:p>}{\\*\\htmltag252 </o:p>}\\htmlrtf \\par\r\n}\\htmlrtf0 \r\n"
           "{\\*\\htmltag72 </p>}\r\n";
}

inline const QByteArray &EmojiRtf() { static const QByteArray rtf = "\\uc1\\u-10179?\\u-8694?"; return rtf; }

// A signature and a few paragraphs, as a real letter has around its point.
inline QByteArray LetterParagraphsRtf()
{
    QByteArray out;
    for (const char *p : {"Dzi\\u281?kuj\\u281? za szybk\\u261? odpowied\\u378?.",
                          "Przesy\\u322?am harmonogram na przysz\\u322?y tydzie\\u324? oraz list\\u281? uczestnik\\'f3w.",
                          "Pozdrawiam serdecznie,", "Anna Nowak"})
        out += EncapsulatedParagraph(p);
    return out;
}

// Text in a code page as RTF writes it: bytes above ASCII as \'hh.
inline QByteArray RtfBytes(const QString &text, const char *charset)
{
    QByteArray out;
    for (const char c : EncodeCharsetText(text, charset)) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += "\\'" + QByteArray::number(static_cast<unsigned char>(c), 16);
    }
    return out;
}

inline std::vector<TCase> Cases()
{
    std::vector<TCase> cases;
    const QString anna = QStringLiteral("Anna Nowak");

    // A charset whose decoder reports an error after it took its whole
    // input: as the charset of a text part, in an HTML page's meta, and as
    // the charset of encoded words in the subject and the sender's name.
    cases.push_back({QStringLiteral("cn-ext-text.eml"),
                     MailHead("Li Wei <li.wei@example.cn>", "Quarterly figures", "text/plain; charset=ISO-2022-CN-EXT",
                              "base64") + CnExtErrorAtEnd().toBase64() + "\r\n",
                     QStringLiteral("Li Wei"), QStringLiteral("Quarterly figures"), {}, QStringLiteral("HJL+"), {}, {}});
    {
        // The page's bytes end with those twelve (no transfer encoding adds a
        // line end), and nothing before designates a second character set.
        const QByteArray html = "<html><head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                "charset=ISO-2022-CN-EXT\">\r\n<title>Figures</title></head>\r\n<body>\r\n"
                                "<p>Quarterly figures attached.</p>\r\n<p>Revenue grew in every region.</p>\r\n"
                                "</body></html>\r\n" + CnExtErrorAtEnd();
        cases.push_back({QStringLiteral("cn-ext-meta.eml"),
                         MailHead("Li Wei <li.wei@example.cn>", "Figures", "multipart/alternative; boundary=\"alt-1\"") +
                             "This is a multi-part message in MIME format.\r\n\r\n--alt-1\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n\r\nQuarterly figures attached.\r\n\r\n"
                             "--alt-1\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                             html.toBase64() + "\r\n--alt-1--\r\n",
                         QStringLiteral("Li Wei"), QStringLiteral("Figures"),
                         {QStringLiteral("Quarterly figures attached."), QStringLiteral("Revenue grew in every region.")},
                         QStringLiteral("Quarterly figures attached."), {}, {}});
    }
    cases.push_back({QStringLiteral("cn-ext-words.eml"),
                     MailHead("=?ISO-2022-CN-EXT?B?" + CnExtErrorAtEnd().toBase64() + "?= <li.wei@example.cn>",
                              "=?ISO-2022-CN-EXT?B?" + CnExtOne().toBase64() + "?= report",
                              "text/plain; charset=us-ascii") + "Report attached.\r\n",
                     QString(), QStringLiteral("\u4E00 report"), {}, QStringLiteral("Report attached."), {}, {}});

    // Text that names no charset: a line and a letter in each language's
    // code page, the subject raw in the same code page; two letters as
    // HTML pages that name none either.
    for (const TCharsetText &t : CharsetTexts()) {
        const QByteArray subject = EncodeCharsetText(t.Line, t.Charset);
        const QString tag = QString::fromLatin1(t.Language) + u'-' + QString::fromLatin1(t.Charset).toLower();
        for (const QString &body : {t.Line, t.Letter}) {
            const bool letter = body == t.Letter;
            cases.push_back({tag + (letter ? QStringLiteral("-letter.eml") : QStringLiteral("-line.eml")),
                             MailHead("Anna Nowak <anna@example.org>", subject, "text/plain") +
                                 EncodeCharsetText(QString(body).replace(u'\n', QLatin1String("\r\n")), t.Charset) +
                                 "\r\n",
                             anna, t.Line, {}, body.split(u'\n').first(), {}, {}});
        }
        if (qstrcmp(t.Language, "pl") == 0 || qstrcmp(t.Charset, "KOI8-R") == 0) {
            const QByteArray page = "<html><head><style>p { margin: 0 0 1em 0; }</style></head><body>\r\n<p>" +
                                    EncodeCharsetText(QString(t.Letter).replace(u'\n', QLatin1String("<br>\r\n")),
                                                      t.Charset) +
                                    "</p>\r\n</body></html>\r\n";
            cases.push_back({tag + QStringLiteral("-page.eml"),
                             MailHead("Anna Nowak <anna@example.org>", subject, "text/html") + page, anna, t.Line,
                             {t.Letter.split(u'\n').first(), t.Letter.split(u'\n').last()},
                             t.Letter.split(u'\n').first(), {}, {}}); // the one part is the text body too
        }
    }

    // Emoji in an Outlook item's RTF body: two UTF-16 units written
    // negative, each with its fallback, as Outlook writes them, in HTML it
    // encapsulated and in plain RTF; the plain-text property beside it.
    const QString tak = QStringLiteral("TAK \U0001F60A");
    const QByteArray fromHtml =
        EncapsulatedHtml("p.MsoNormal \\{margin:0cm;font-size:11.0pt;font-family:\"Calibri\",sans-serif\\}",
                         EncapsulatedParagraph("TAK \\htmlrtf }\\htmlrtf0 \\htmlrtf {\\f4 \\htmlrtf0 " + EmojiRtf() +
                                               "\\htmlrtf }\\htmlrtf0 ") +
                             LetterParagraphsRtf());
    const QByteArray plainRtf = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset238 Calibri;}"
                                "{\\f1\\fnil\\fcharset0 Segoe UI Emoji;}}\r\n"
                                "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
                                "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang1045 TAK {\\f1 " + EmojiRtf() +
                                "}\\par\r\nDzi\\'eakuj\\'ea za szybk\\'b9 odpowied\\'9f.\\par\r\nAnna Nowak\\par\r\n}\r\n";
    const QString text = tak + QStringLiteral("\r\n\r\nDziękuję za szybką odpowiedź.\r\n\r\nAnna Nowak\r\n");
    const QStringList never = {QStringLiteral("\\u-10179"), QStringLiteral("u-8694"), QStringLiteral("&#55357;")};
    for (const auto &[name, rtf] : {std::pair{QStringLiteral("emoji-fromhtml"), fromHtml},
                                    std::pair{QStringLiteral("emoji-rtf"), plainRtf}}) {
        auto msg = OutlookItem(QStringLiteral("Re: Spotkanie"), anna);
        msg->SetString(0x1000001F, text);
        MsgTest::SetRtf(*msg, rtf);
        cases.push_back({name + QStringLiteral(".msg"), MsgTest::Write(*msg), anna, QStringLiteral("Re: Spotkanie"),
                         {tak, QStringLiteral("Dziękuję za szybką odpowiedź.")}, tak, {}, never});
    }
    cases.push_back({QStringLiteral("emoji-fromhtml.dat"),
                     TnefOf(QStringLiteral("Re: Spotkanie"), anna, text, CompressRTFForTest(fromHtml), {}), anna,
                     QStringLiteral("Re: Spotkanie"), {tak, QStringLiteral("Dziękuję za szybką odpowiedź.")}, tak, {},
                     never});

    // Characters above ASCII in a page's style sheet: kept as they are
    // there, references only in the text.
    const QString arrow = QStringLiteral("content: \"→ é\"");
    const QByteArray styledPage =
        "<html><head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<style type=\"text/css\">\r\n<!--\r\nbody { font-family: Calibri, sans-serif; }\r\n"
        "p.note::before { " + arrow.toUtf8() + "; color: #c00; }\r\n-->\r\n</style>\r\n</head>\r\n<body>\r\n"
        "<p>Dzień dobry,</p>\r\n<p class=\"note\" title=\"Uwaga – ważne\">Proszę o potwierdzenie do środy.</p>\r\n"
        "<p>Pozdrawiam<br>\r\nAnna Nowak</p>\r\n</body></html>\r\n";
    const QStringList styledShows = {QStringLiteral("Dzień dobry,"), QStringLiteral("Proszę o potwierdzenie do środy.")};
    const QStringList styledNever = {QStringLiteral("&#8594;"), QStringLiteral("&#233;\"")};
    cases.push_back({QStringLiteral("style.eml"),
                     MailHead("Anna Nowak <anna@example.org>", "Potwierdzenie", "text/html; charset=utf-8") + styledPage,
                     anna, QStringLiteral("Potwierdzenie"), styledShows, styledShows.first(), {arrow}, styledNever});
    {
        auto msg = OutlookItem(QStringLiteral("Potwierdzenie"), anna);
        msg->Set(0x10130102, styledPage);
        msg->Set(0x3FDE0003, MsgTest::Le(65001, 4));
        cases.push_back({QStringLiteral("style.msg"), MsgTest::Write(*msg), anna, QStringLiteral("Potwierdzenie"),
                         styledShows, QString(), {arrow}, styledNever});
    }
    {
        auto msg = OutlookItem(QStringLiteral("Potwierdzenie"), anna);
        MsgTest::SetRtf(*msg, EncapsulatedHtml("p.MsoNormal::before \\{content: \"\\u8594?\\'a0\\'e9\"\\}",
                                               EncapsulatedParagraph("Prosz\\u281? o potwierdzenie.") +
                                                   LetterParagraphsRtf()));
        cases.push_back({QStringLiteral("style-fromhtml.msg"), MsgTest::Write(*msg), anna,
                         QStringLiteral("Potwierdzenie"), {QStringLiteral("Proszę o potwierdzenie.")}, QString(),
                         {QStringLiteral("content: \"→\u00A0é\"")}, {QStringLiteral("&#8594;")}});
    }

    // Russian paragraphs in an item of a Western Outlook: the document in
    // windows-1252, the text under a Cyrillic font (f5), which Outlook
    // switches to in each of the forms RTF allows; and the same text in
    // RTF that encapsulates nothing.
    {
        const QString greeting = QStringLiteral("Добрый день, коллеги!");
        const QString moved = QStringLiteral("Совещание перенесено на пятницу.");
        const QByteArray g = RtfBytes(greeting, "WINDOWS-1251"), m = RtfBytes(moved, "WINDOWS-1251");
        const QByteArray cyrillicFont = "\r\n{\\f5\\fswiss\\fcharset204 Calibri;}";
        const QString subject = QStringLiteral("Совещание");
        const QString ivan = QStringLiteral("Ivan Petrov");
        const QStringList shows = {greeting, moved};
        // "Ïð" and "Äî": the bytes read as windows-1252.
        const QStringList never = {QStringLiteral("&#207;&#240;"), QStringLiteral("&#196;&#238;"), QStringLiteral("Ïð"),
                                   QStringLiteral("Äî")};
        const struct
        {
            const char *Name;
            QByteArray Paragraphs;
        } forms[] = {
            {"ru-htmlrtf-blank", EncapsulatedParagraph("\\htmlrtf {\\f5\\lang1049 \\htmlrtf0 " + g + "\\htmlrtf }\\htmlrtf0 ") +
                                     EncapsulatedParagraph("\\htmlrtf {\\f5\\lang1049 \\htmlrtf0 " + m + "\\htmlrtf }\\htmlrtf0 ")},
            {"ru-group", EncapsulatedParagraph("{\\f5 " + g + "}") + EncapsulatedParagraph("{\\f5 " + m + "}")},
            {"ru-htmlrtf-no-group", EncapsulatedParagraph("\\htmlrtf \\f5\\htmlrtf0 " + g) +
                                        EncapsulatedParagraph("\\htmlrtf \\f5\\htmlrtf0 " + m)},
        };
        for (const auto &form : forms) {
            const QByteArray rtf = EncapsulatedHtml("p.MsoNormal \\{margin:0cm;font-family:\"Calibri\",sans-serif\\}",
                                                    form.Paragraphs, cyrillicFont);
            auto msg = OutlookItem(subject, ivan);
            MsgTest::SetRtf(*msg, rtf);
            cases.push_back({QString::fromLatin1(form.Name) + QStringLiteral("-fromhtml.msg"), MsgTest::Write(*msg),
                             ivan, subject, shows, QString(), {}, never});
            cases.push_back({QString::fromLatin1(form.Name) + QStringLiteral("-fromhtml.dat"),
                             TnefOf(subject, ivan, QString(), CompressRTFForTest(rtf), {}), ivan, subject, shows,
                             QString(), {}, never});
        }
        const QByteArray plainRtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl"
                                    "{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset204 Calibri;}}\r\n"
                                    "{\\*\\generator Riched20 16.0.17928}\\viewkind4\\uc1 \r\n"
                                    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 {\\f1\\lang1049 " + g +
                                    "}\\par\r\n\\f1\\lang1049 " + m + "\\f0\\lang9\\par\r\n}\r\n";
        auto msg = OutlookItem(subject, ivan);
        MsgTest::SetRtf(*msg, plainRtf);
        cases.push_back({QStringLiteral("ru-rtf.msg"), MsgTest::Write(*msg), ivan, subject, shows, QString(), {}, never});
    }
    return cases;
}

} // namespace BodyTextFixtures
