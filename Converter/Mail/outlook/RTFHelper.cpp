/*
 * Turns RTF text into HTML or plain text. ReadRtf first parses the source into a TRtfDocument of
 * paragraphs and items; ToText then flattens it, or THtmlWriter walks it and returns a complete
 * page. The writer gathers the style classes while it builds the body, so the head with the style
 * block is put together only afterwards. Picture files are written to disk as a side effect of
 * that same walk, and only when an image prefix has been set.
 */
#include "outlook/RTFHelper.h"
#include "FileNameBytes.h"

#include "outlook/RtfReader.h"
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Escapes the double quote as well as the markup characters, so the result fits both element text
// and the double-quoted attributes built below. A single quote passes through unchanged, which
// keeps the quoted font name in an inline style intact.
QString HtmlEscape(const QString &s)
{
    QString out;
    out.reserve(s.size() + 16);
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

// Runs of blanks keep their width in HTML: every second blank is a no-break one.
QString HtmlText(const QString &s)
{
    // Escaping has to come first: the no-break entities added below would otherwise have their
    // ampersand escaped and show up as text.
    QString escaped = HtmlEscape(s);
    QString out;
    out.reserve(escaped.size());
    // Starting as if a blank came before makes a leading blank a no-break one, since HTML would
    // drop a plain blank at the start of a paragraph.
    bool prevBlank = true;
    for (QChar c : escaped) {
        if (c == QLatin1Char(' ')) {
            // Three blanks after a letter come out as plain, no-break, plain, so no two plain
            // blanks meet and collapse.
            out += prevBlank ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            prevBlank = !prevBlank;
        } else {
            out += c;
            prevBlank = false;
        }
    }
    return out;
}

// Takes 0xRRGGBB and pads to six digits, so 0x00FF00 gives #00ff00. Callers test for a negative
// value, meaning no colour, before they call.
QString ColorText(int rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// The returned string also serves as the identity of a style: Attr compares it to find an existing
// class, so equal styles must give their parts in the same order. It is never empty, because the
// font size is always included.
QString TextCss(const TRtfTextStyle &s)
{
    QStringList parts;
    if (!s.FontName.isEmpty()) {
        // The name goes between single quotes into a rule that the style block prints unescaped,
        // so characters that could end the quotes, the declaration, the rule or the element are
        // taken out.
        QString name = s.FontName;
        name.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'))
            .remove(QLatin1Char('<')).remove(QLatin1Char('>')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        parts << QStringLiteral("font-family: '%1'").arg(name);
    }
    // FontSize counts half points: 24 gives 12pt and 21 gives 10.5pt.
    parts << QStringLiteral("font-size: %1pt").arg(s.FontSize / 2.0);
    if (s.Bold) parts << QStringLiteral("font-weight: bold");
    if (s.Italic) parts << QStringLiteral("font-style: italic");
    // Both lines must share one declaration, because a second text-decoration would replace the
    // first instead of adding to it.
    if (s.Underline || s.Strike)
        parts << QStringLiteral("text-decoration: %1").arg(
            s.Underline && s.Strike ? QStringLiteral("underline line-through")
                                    : s.Underline ? QStringLiteral("underline") : QStringLiteral("line-through"));
    if (s.Superscript) parts << QStringLiteral("vertical-align: super");
    if (s.Subscript) parts << QStringLiteral("vertical-align: sub");
    if (s.Color >= 0) parts << QStringLiteral("color: ") + ColorText(s.Color);
    if (s.BackColor >= 0) parts << QStringLiteral("background-color: ") + ColorText(s.BackColor);
    return parts.join(QStringLiteral("; "));
}

// Gives an empty string for a left-aligned paragraph without indent, which Write takes as the sign
// to use a bare p element without a class.
QString ParaCss(const TRtfParagraph &p)
{
    QStringList parts;
    static const char *const align[] = {"left", "center", "right", "justify"};
    // The table is indexed by the enum value, so its order has to follow that of the alignment
    // enum.
    if (p.Align != TRtfParagraph::paLeft)
        parts << QStringLiteral("text-align: ") + QLatin1String(align[p.Align]);
    // The indent is in twips, 15 to a pixel at 96 dpi: 720 becomes 48px.
    if (p.LeftIndent > 0)
        parts << QStringLiteral("margin-left: %1px").arg(p.LeftIndent / 15);
    return parts.join(QStringLiteral("; "));
}

// Puts line breaks between paragraphs and not after the last one. Link targets and pictures leave
// no trace in the text.
QString ToText(const TRtfDocument &doc)
{
    QString out;
    for (qsizetype i = 0; i < doc.Paragraphs.size(); ++i) {
        if (i > 0)
            out += QLatin1String("\r\n");
        for (const TRtfItem &item : doc.Paragraphs[i].Items) {
            switch (item.Kind) {
            case TRtfItem::ikText: out += item.Text; break;
            case TRtfItem::ikTab: out += QLatin1Char('\t'); break;
            case TRtfItem::ikLineBreak: out += QLatin1String("\r\n"); break;
            case TRtfItem::ikPicture: break;
            }
        }
    }
    return out;
}

// The bare link an item's text stands for, or empty.
QString AutoLink(const QString &text)
{
    // Without a scheme the href would be taken as a path relative to the page, so one is put in
    // front.
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("http://") + text;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https:/"), Qt::CaseInsensitive))
        return text;
    return {};
}

// Holds the state of one document: the class lists and the picture number keep growing during
// Write, so each document gets a fresh writer. The public options must be set before Write is
// called.
class THtmlWriter
{
public:
    bool Inline = false;
    bool AutoLinks = false;
    QString ImagePrefix; // empty: no picture files
    int PictureNo = 0;

    QString Write(const TRtfDocument &doc)
    {
        // The body comes first because writing it fills TextClasses and ParaClasses, which the
        // head prints afterwards.
        QString body;
        for (const TRtfParagraph &p : doc.Paragraphs) {
            const QString pcss = ParaCss(p);
            body += pcss.isEmpty() ? QStringLiteral("<p>") : Attr(QStringLiteral("p"), pcss, ParaClasses, QStringLiteral("rvps"));
            // A p element without content collapses to no height; the break keeps the empty line
            // visible.
            if (p.Items.isEmpty())
                body += QLatin1String("<br>");
            for (const TRtfItem &item : p.Items)
                body += Item(item);
            body += QLatin1String("</p>\r\n");
        }
        QString head = QStringLiteral("<!DOCTYPE html>\r\n<html><head>\r\n"
                                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n");
        if (!Inline && (!TextClasses.isEmpty() || !ParaClasses.isEmpty())) {
            head += QLatin1String("<style type=\"text/css\">\r\n");
            for (qsizetype i = 0; i < TextClasses.size(); ++i)
                head += QStringLiteral(".rvts%1 { %2 }\r\n").arg(i).arg(TextClasses[i]);
            for (qsizetype i = 0; i < ParaClasses.size(); ++i)
                head += QStringLiteral(".rvps%1 { %2 }\r\n").arg(i).arg(ParaClasses[i]);
            head += QLatin1String("</style>\r\n");
        }
        // The page's background colour is the body's, as an HTML mail sets
        // it: the preview shows it, and the message page takes it off the
        // body for the element that holds the body.
        const QString bodyTag = doc.Background < 0 ? QStringLiteral("<body>")
                                                   : QStringLiteral("<body style=\"background-color: %1\">")
                                                         .arg(ColorText(doc.Background));
        return head + QStringLiteral("</head>\r\n") + bodyTag + QStringLiteral("\r\n") + body
               + QStringLiteral("</body></html>\r\n");
    }

private:
    // The position in the list is the number in the class name, so entries may only be appended,
    // never removed or reordered, while a body is being written.
    QStringList TextClasses;
    QStringList ParaClasses;

    // Builds the opening tag for a style. Inline puts the CSS into the tag itself; otherwise the
    // first new style gets number 0, the next 1, and a repeated style reuses the number it already
    // has.
    QString Attr(const QString &tag, const QString &css, QStringList &classes, const QString &prefix)
    {
        if (Inline)
            return QStringLiteral("<%1 style=\"%2\">").arg(tag, HtmlEscape(css));
        qsizetype n = classes.indexOf(css);
        if (n < 0) {
            classes << css;
            n = classes.size() - 1;
        }
        return QStringLiteral("<%1 class=\"%2%3\">").arg(tag, prefix).arg(n);
    }

    QString Item(const TRtfItem &item)
    {
        switch (item.Kind) {
        // HTML would collapse a tab character to one blank, so a fixed run of eight no-break
        // blanks stands in for it.
        case TRtfItem::ikTab: return QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
        case TRtfItem::ikLineBreak: return QStringLiteral("<br>");
        case TRtfItem::ikPicture: return Picture(item);
        case TRtfItem::ikText: break;
        }
        const QString span = Attr(QStringLiteral("span"), TextCss(item.Style), TextClasses, QStringLiteral("rvts"))
                             + HtmlText(item.Text) + QStringLiteral("</span>");
        QString link = item.Link;
        // A link from a field wins; the text is examined only when the item has none and AutoLinks
        // is on.
        if (link.isEmpty() && AutoLinks)
            link = AutoLink(item.Text);
        if (link.isEmpty())
            return span;
        return QStringLiteral("<a href=\"%1\">").arg(HtmlEscape(link)) + span + QStringLiteral("</a>");
    }

    QString Picture(const TRtfItem &item)
    {
        if (ImagePrefix.isEmpty())
            return {};
        // Never overwrite a file that is already there, nor a picture this
        // run wrote: a name taken meanwhile moves on to the next number.
        QString path;
        // The inner loop passes over names this run already uses, and NewOnly refuses a file that
        // exists on disk. If 1.png is taken, the next attempt is 2.png; the counter is shared by
        // all picture types.
        for (;;) {
            do {
                path = ImagePrefix + QString::number(++PictureNo) + QLatin1Char('.') + item.PictureExt;
            } while (TOutputRun::InUse(path));
            TOutputFile file(path, TOutputReplace::NewOnly);
            if (file.Valid() && file.Write(item.Picture) && file.Commit())
                break;
            // When the write failed although nothing has that name, another number would not help,
            // so the picture is left out. Without this exit an unwritable folder would keep the
            // loop running forever.
            if (!PathExists(path))
                return {};
        }
        QString img = QStringLiteral("<img src=\"%1\"").arg(HtmlEscape(path));
        // The size is given only when both sides are known; otherwise the picture shows at its
        // natural size.
        if (item.Width > 0 && item.Height > 0)
            img += QStringLiteral(" width=\"%1\" height=\"%2\"").arg(item.Width).arg(item.Height);
        img += QStringLiteral(" alt=\"\">");
        if (!item.Link.isEmpty())
            img = QStringLiteral("<a href=\"%1\">").arg(HtmlEscape(item.Link)) + img + QStringLiteral("</a>");
        return img;
    }
};

} // namespace

// Resets AnchorCount before any early return, so it never keeps the value of a previous call. The
// result of ReadRtf is not tested: a source without an RTF header leaves an empty document, which
// gives empty text or a page without paragraphs.
QString TRTFHelper::RtfExport(const QString &source, const QString &imgFolder, bool isHTML)
{
    AnchorCount = 0;
    const QString head = source.left(6);
    // Also guarantees that the third character, tested next, exists.
    if (head.size() < 3)
        return {};
    // In HTML mode only, a source that does not begin as RTF and has a control character in third
    // place is handed back unchanged.
    if (isHTML && head.compare(QLatin1String("{\\rtf1"), Qt::CaseInsensitive) != 0 && head[2].unicode() < 32)
        return source;
    TRtfDocument doc;
    ReadRtf(source, doc);
    AnchorCount = doc.LinkCount;
    if (!isHTML)
        return ToText(doc);
    THtmlWriter writer;
    // Addresses in the text are made into links only when the document has no hyperlink fields of
    // its own.
    writer.AutoLinks = AnchorCount == 0;
    if (!imgFolder.isEmpty())
        writer.ImagePrefix = imgFolder.endsWith(QLatin1Char('/')) ? imgFolder : imgFolder + QLatin1Char('/');
    return writer.Write(doc);
}

QString RTFToHTML(const QString &source, const QString &imgFolder)
{
    TRTFHelper helper;
    return helper.RtfExport(source, imgFolder, true);
}

QString RTFToText(const QString &source)
{
    TRTFHelper helper;
    return helper.RtfExport(source, QString(), false);
}

// Tests the result of ReadRtf, unlike RtfExport, so a source that is no RTF gives an empty string
// and not an empty page. With no image prefix and AutoLinks off, pictures are dropped and only
// field links appear.
QString RTFToInlineHTML(const QString &source)
{
    TRtfDocument doc;
    if (!ReadRtf(source, doc))
        return {};
    THtmlWriter writer;
    writer.Inline = true;
    return writer.Write(doc);
}
