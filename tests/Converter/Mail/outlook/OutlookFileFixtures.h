#pragma once
// Files shaped as mail programs write them, for the tests of what the
// preview, the printed page and the mail outputs show of them:
//  - a card as a TNEF stream ("winmail.dat"): an HTML body carried in
//    compressed RTF, white text on a background picture and colour, inline
//    pictures referenced by content id (8-bit and Unicode ids, one in angle
//    brackets), each attachment with the properties an Outlook client
//    writes (MIME tag, content id, rendering flags, hidden);
//  - an Outlook item with an embedded message that records no size and an
//    empty attachment;
//  - an iCalendar invitation whose texts carry RFC 5545 escapes;
//  - mail of a sender with a quoted display name in each reader's format;
//  - a card in Outlook's rich-text format: white text on a page colour,
//    the page's background as the Word editor writes it (a background
//    shape whose fill is the colour).
#include "outlook/ExtSMMSG.h"
#include "MsgTestWriter.h"
#include "PictureTestFiles.h"
#include "TnefTestWriter.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace RealFiles {

// A picture of that size in a format the image writers know: a gradient
// with a few shapes, so that it compresses as a photograph would not be
// trivial.
inline QByteArray Picture(const char *Format, int W, int H, QColor Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, W, H);
    g.setColorAt(0, Color);
    g.setColorAt(1, Color.darker(160));
    p.fillRect(image.rect(), g);
    p.setPen(Color.lighter(140));
    for (int i = 0; i < 40; ++i)
        p.drawEllipse(QPoint((i * 97) % W, (i * 53) % H), 5 + i % 17, 5 + i % 11);
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, Format, 85);
    return bytes;
}

// HTML as Outlook carries it in RTF: every tag in an htmltag group, the
// text between them as RTF text.
inline QByteArray EncapsulatedHtml(const QByteArray &Html)
{
    const auto escape = [](const QByteArray &Text) {
        QByteArray out;
        for (const char c : Text) {
            if (c == '\\' || c == '{' || c == '}')
                out += '\\';
            if (c == '\r' || c == '\n')
                continue;
            out += c;
        }
        return out;
    };
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
                     "{\\colortbl\\red0\\green0\\blue0;\\red255\\green255\\blue255;}\r\n";
    qsizetype i = 0;
    while (i < Html.size()) {
        if (Html[i] == '<') {
            const qsizetype end = Html.indexOf('>', i);
            rtf += "{\\*\\htmltag84 " + escape(Html.mid(i, end + 1 - i)) + "}\r\n";
            i = end + 1;
        } else {
            const qsizetype next = Html.indexOf('<', i);
            rtf += escape(Html.mid(i, (next < 0 ? Html.size() : next) - i));
            i = next < 0 ? Html.size() : next;
        }
    }
    return rtf + "}";
}

struct TCard
{
    QByteArray Background = Picture("JPEG", 800, 600, QColor(0x0B, 0x3D, 0x2E)); // dark green
    QByteArray Tree = Picture("PNG", 220, 260, QColor(0xD0, 0x10, 0x10));        // red
    QByteArray Star = Picture("PNG", 120, 120, QColor(0xF0, 0xC0, 0x20));        // gold
    QByteArray Letter = QByteArray("Dear all,\r\nthe party starts at eight.\r\n").repeated(40);
    QByteArray BackgroundId = "image001.jpg@01DA3A1B.5C7E2E20";
    QByteArray TreeId = "image002.png@01DA3A1B.5C7E2E20";
    QString StarId = QStringLiteral("star@card.example");
};

// The card as an Outlook client writes winmail.dat.
inline QByteArray OutlookCardTnef(const TCard &C = TCard())
{
    using W = TTnefTestWriter;
    const QByteArray html =
        "<html xmlns:v=\"urn:schemas-microsoft-com:vml\"><head>"
        "<meta http-equiv=Content-Type content=\"text/html; charset=us-ascii\">"
        "<style>p.MsoNormal {margin:0cm; font-size:11.0pt; font-family:\"Calibri\",sans-serif;} "
        "body {font-family:Calibri;}</style></head>"
        "<body lang=EN-US link=\"#0563C1\" vlink=\"#954F72\" background=\"cid:" + C.BackgroundId
        + "\" bgcolor=\"#0B3D2E\" style='word-wrap:break-word'>"
          "<div class=WordSection1><p class=MsoNormal><span style='color:white;font-size:28.0pt'>"
          "Merry Christmas and a happy new year</span></p>"
          "<p class=MsoNormal><img width=220 height=260 id=\"Picture_1\" src=\"cid:" + C.TreeId + "\" alt=\"tree\">"
        "<img width=120 height=120 id=\"Picture_2\" src=\"cid:" + C.StarId.toLatin1() + "\"></p>"
        "<p class=MsoNormal><span style='color:white'>With warm wishes from the whole team</span></p></div>"
        "</body></html>";
    const QDateTime sent(QDate(2023, 12, 22), QTime(9, 15), QTimeZone::utc());
    W w;
    w.Attribute(1, W::attOemCodepage, W::Le32(1252) + W::Le32(437));
    w.Attribute(1, W::attMessageClass, QByteArray("IPM.Microsoft Mail.Note") + '\0');
    w.Attribute(1, W::attSubject, QByteArray("Merry Christmas") + '\0');
    w.Attribute(1, W::attDateSent, W::LegacyDate(sent));
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Merry Christmas"),
               W::Str8(0x0042001E, "Bob Example"), W::Str8(0x0065001E, "bob@example.com"),
               W::Str8(0x0064001E, "SMTP"), W::Date(0x00390040, sent), W::Int32(0x3FDE0003, 1252),
               W::Binary(0x10090102, CompressRTFForTest(EncapsulatedHtml(html))), W::Int32(0x0E1F000B, 1)});
    // The pictures of the body: rendered in it, hidden from the list.
    const auto picture = [&](const QByteArray &Name, const QByteArray &Mime, const QByteArray &Data,
                             const W::TProp &Id) {
        w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        w.Attribute(2, W::attAttachTitle, Name + '\0');
        w.Attribute(2, W::attAttachData, Data);
        w.Attribute(2, W::attAttachment,
                    W::Block({W::Str8(0x3704001E, Name), W::Str8(0x3707001E, Name),
                              W::Str8(0x3703001E, Name.mid(Name.lastIndexOf('.'))), W::Binary(0x37010102, Data),
                              W::Int32(0x37050003, 1), W::Str8(0x370E001E, Mime), Id, W::Int32(0x37140003, 4),
                              W::Int32(0x7FFE000B, 1), W::Int32(0x370B0003, 0xFFFFFFFF),
                              W::Int32(0x0E200003, quint32(Data.size()))}));
    };
    picture("image001.jpg", "image/jpeg", C.Background, W::Str8(0x3712001E, C.BackgroundId));
    picture("image002.png", "image/png", C.Tree, W::Str8(0x3712001E, C.TreeId));
    picture("image003.png", "image/png", C.Star, W::Unicode(0x3712001F, u'<' + C.StarId + u'>'));
    // And one ordinary attachment.
    w.WrittenAttachment("letter.txt", C.Letter, sent);
    return w.Data();
}

// An Outlook item with an embedded message that records no size and an
// empty attachment, besides an ordinary one.
inline QByteArray MsgWithEmbeddedAndEmpty(QByteArray *EmbeddedItem = nullptr)
{
    using namespace MsgTest;
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Forwarding two things"));
    msg.SetString(0x0042001F, QStringLiteral("Bob Example"));
    msg.SetString(0x0C1F001F, QStringLiteral("bob@example.com"));
    msg.SetString(0x1000001F, QStringLiteral("See attached."));
    msg.SetDate(0x00390040, 45283.4);
    AddRecipient(msg, QStringLiteral("Anna"), QStringLiteral("SMTP"), QStringLiteral("anna@example.org"));
    auto empty = AddAttachment(msg, QStringLiteral("empty.txt"), QByteArray());
    empty->SetInt32(0x37050003, 1);
    empty->SetString(0x370E001F, QStringLiteral("text/plain"));
    auto notes = AddAttachment(msg, QStringLiteral("notes.txt"), QByteArray("line of notes\r\n").repeated(300));
    notes->SetInt32(0x37050003, 1);
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("The inner one"));
    inner->SetString(0x1000001F, QString(6000, u'i'));
    AddAttachment(*inner, QStringLiteral("inner.pdf"), QByteArray("%PDF-1.4\n").append(QByteArray(9000, 'p')));
    auto embedded = AddEmbedded(msg, QStringLiteral("The inner one"), inner);
    embedded->SetInt32(0x37050003, 5); // an embedded message, no PR_ATTACH_SIZE
    if (EmbeddedItem)
        *EmbeddedItem = WriteMsgFile(*inner, {});
    return WriteMsgFile(msg, {});
}

// An invitation as calendar programs send it: escaped commas, semicolons,
// backslashes and line breaks in its texts, a folded description.
inline QByteArray EscapedInvitation()
{
    return "BEGIN:VCALENDAR\r\n"
           "PRODID:-//Example Corp//Calendar 16.0//EN\r\n"
           "VERSION:2.0\r\n"
           "METHOD:REQUEST\r\n"
           "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16011028T030000\r\n"
           "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
           "BEGIN:VEVENT\r\n"
           "ORGANIZER;CN=\"Bob Example\":mailto:bob@example.com\r\n"
           "ATTENDEE;ROLE=REQ-PARTICIPANT;CN=\"Anna Example\":mailto:anna@example.org\r\n"
           "DESCRIPTION;LANGUAGE=en-US:Agenda:\\n1. Numbers\\, costs and risks\\n2. Plans\\; next steps\\n"
           "Files are in \\\\\\\\server\\\\budget\\nSee you the\r\n"
           " re.\\n\r\n"
           "UID:040000008200E00074C5B7101A82E00800000000\r\n"
           "SUMMARY;LANGUAGE=en-US:Budget review\\, Q1\\; please bring numbers\r\n"
           "DTSTART;TZID=W. Europe Standard Time:20241210T100000\r\n"
           "DTEND;TZID=W. Europe Standard Time:20241210T113000\r\n"
           "CLASS:PUBLIC\r\nPRIORITY:5\r\n"
           "LOCATION;LANGUAGE=en-US:Room 4\\, second floor\r\n"
           "STATUS:CONFIRMED\r\n"
           "BEGIN:VALARM\r\nDESCRIPTION:REMINDER\\, soon\r\nTRIGGER;RELATED=START:-PT15M\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
           "END:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

// A message of a sender whose display name the header quotes, in the
// formats the readers take.
inline QByteArray QuotedSenderEml()
{
    return "From: \"Bob Example\" <bob@example.com>\r\n"
           "To: \"Example, Anna\" <anna@example.org>, carl@example.net\r\n"
           "Subject: Quoted names\r\nDate: Fri, 22 Dec 2023 09:15:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hello</p>\r\n";
}

inline QByteArray QuotedSenderMsg()
{
    using namespace MsgTest;
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Quoted names"));
    msg.SetString(0x0042001F, QStringLiteral("Bob Example"));
    msg.SetString(0x5D01001F, QStringLiteral("bob@example.com"));
    msg.SetString(0x1000001F, QStringLiteral("Hello"));
    msg.SetString(0x0E04001F, QStringLiteral("Example, Anna"));
    AddRecipient(msg, QStringLiteral("Example, Anna"), QStringLiteral("SMTP"), QStringLiteral("anna@example.org"));
    return WriteMsgFile(msg, {});
}

inline QByteArray QuotedSenderTnef()
{
    using W = TTnefTestWriter;
    W w;
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, "Quoted names"),
               W::Str8(0x0042001E, "Bob Example"), W::Str8(0x0064001E, "SMTP"),
               W::Str8(0x0065001E, "bob@example.com"), W::Str8(0x1000001E, "Hello")});
    return w.Data();
}

// The page colour of the rich-text card: dark green, 0x0B3D2E.
inline QColor RtfCardColor()
{
    return QColor(0x0B, 0x3D, 0x2E);
}

// A card written in Outlook's rich-text format: white text on a page
// colour, an Outlook item whose body is RTF only (with the plain text
// Outlook stores beside it).
inline QByteArray RtfCardMsg()
{
    const QColor c = RtfCardColor();
    // The fill is a COLORREF: blue, green, red from the high byte down.
    const QByteArray fill = QByteArray::number(c.blue() << 16 | c.green() << 8 | c.red());
    const QByteArray rtf =
        "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\stshfloch31506"
        "\\stshfhich31506\\stshfbi31507\\deflang1033\\deflangfe1033\\themelang1033\\themelangfe0\\themelangcs0"
        "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}\r\n"
        "{\\f37\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020f0502020204030204}Calibri;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;"
        "\\red0\\green255\\blue0;\\red255\\green0\\blue255;\\red255\\green0\\blue0;"
        "\\red255\\green255\\blue0;\\red255\\green255\\blue255;}\r\n"
        "{\\*\\defchp \\f37\\fs22 }{\\*\\defpap \\ql \\li0\\ri0\\sa160\\sl259\\slmult1 }\r\n"
        "{\\stylesheet{\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\f37\\fs22 \\snext0 Normal;}}\r\n"
        "{\\*\\rsidtbl \\rsid1536283}{\\mmathPr\\mmathFont34\\mbrkBin0}\r\n"
        "{\\info{\\author Bob Example}{\\operator Bob Example}{\\creatim\\yr2023\\mo12\\dy22\\hr9\\min10}}\r\n"
        "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\\gutter0\\ltrsect \r\n"
        "\\widowctrl\\ftnbj\\aenddoc\\trackmoves0\\trackformatting1\\donotembedsysfont0\\relyonvml0"
        "\\viewkind5\\viewscale100\\viewbksp1\\rsidroot1536283 \r\n"
        "{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0\\shpfhdr0\\shpbxmargin"
        "\\shpbxignore\\shpbymargin\\shpbyignore\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1025"
        "{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
        "{\\sp{\\sn fillColor}{\\sv " + fill + "}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 0}}"
        "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}"
        "{\\sp{\\sn fLayoutInCell}{\\sv 1}}}}}\r\n"
        "\\fet0{\\*\\ftnsep \\ltrpar \\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\f37\\fs22 "
        "{\\chftnsep \\par }}\\ltrpar \\sectd \\ltrsect\\linex0\\sectdefaultcl\\sftnbj \r\n";
    QByteArray paragraphs;
    for (int i = 0; i < 12; ++i) // \cf8: white
        paragraphs += "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\f37\\fs22 "
                      "{\\rtlch\\fcs1 \\af37\\afs56 \\ltrch\\fcs0 \\fs56\\cf8\\insrsid1536283 "
                      "Merry Christmas and a happy new year}{\\rtlch\\fcs1 \\af37 \\ltrch\\fcs0 \\cf8\\insrsid1536283 "
                      "\\par }\r\n";
    const QByteArray body = rtf + paragraphs
                            + "{\\*\\themedata 504b030414000600080000002100e9de0fbfff0000001c020000130000005b436f6e74656e74}"
                              "}\r\n";
    using namespace MsgTest;
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Season's greetings"));
    msg.SetString(0x0042001F, QStringLiteral("Bob Example"));
    msg.SetString(0x5D01001F, QStringLiteral("bob@example.com"));
    msg.SetString(0x0E04001F, QStringLiteral("Anna Example"));
    msg.SetString(0x1000001F, QStringLiteral("Merry Christmas and a happy new year\r\n").repeated(12));
    msg.SetDate(0x00390040, 45282.38);
    SetRtf(msg, body);
    AddRecipient(msg, QStringLiteral("Anna Example"), QStringLiteral("SMTP"), QStringLiteral("anna@example.org"));
    return WriteMsgFile(msg, {});
}

} // namespace RealFiles
