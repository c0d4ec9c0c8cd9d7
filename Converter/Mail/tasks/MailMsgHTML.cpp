/*
 * Builds the HTML page of one message: a head with the style sheet, a header table, the body and a
 * table of pictures. Start, CreateHeader, CreateBody, EmbedImages and Finish run in that order and
 * append to one text buffer, which spills to a temporary file when it grows large. Bodies are
 * escaped or scrubbed first, and then links and inline pictures are resolved for HTML output, or
 * page breaks inserted for the others. The steps share the set of used ids, the odd/even row
 * switch and the empty flag, which decides whether Finish hands out a page at all.
 */
#include "tasks/MailMsgHTML.h"
#include "FileNameBytes.h"
#include "message/CleverMailHelper.h"
#include "text/MailBodyLook.h"
#include "text/MailHtmlScrub.h"
#include "model/MailMsgObj.h"
#include "tasks/MailTask.h"
#include "model/MeetingIntf.h"
#include "model/MimeTypes.h"
#include "TemplateEngine.h"
#include "Exceptions.h"
#include "Formats/Image/PictureFormat.h"
#include "cmProp.h"
#include "xDateFormat.h"
#include "xFileUtil.h"
#include "xGetText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

using namespace MailOptions;

namespace {

constexpr const char *CRLF = "\r\n";

QString Tr(const char *Text)
{
    // The text itself is the lookup key and is read as Latin-1, so keys must stay within that
    // character set.
    return TGetText::Instance().dgettext(QStringLiteral("default"), QString::fromLatin1(Text));
}

QString Enc(const QString &s)
{
    // CreateHeader counts on line breaks coming out of this as numeric references, which it then
    // turns into break tags. Escape below leaves line breaks alone, which TextBody needs.
    return HTMLEncode(s);
}

// "&", "<", ">" and the quote as references; everything else as it is.
QString Escape(const QString &s)
{
    return s.toHtmlEscaped();
}

bool IsBlank(const QString &s)
{
    // An empty line counts as blank too, but a no-break space does not.
    for (QChar c : s)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

// A backslash is dropped and the character after it kept; a backslash at
// the end stays.
QString RemoveEscapes(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        // The character after the backslash is copied without being examined, so a doubled
        // backslash yields a single one instead of vanishing.
        if (s[i] == u'\\' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// A sender or recipient as the list and the preview show it, encoded: the
// name without the quoting of the header syntax (its quotes, and the
// backslashes that escape a character), then the address.
QString EncShown(const std::shared_ptr<IMailRecipient> &R)
{
    if (!R)
        return QString();
    QString name = R->Name().trimmed();
    // A name wholly in quotes goes on with its backslashes untouched. The size test keeps a single
    // quote character from counting as both the opening and the closing one.
    if (!(name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')))
        name = RemoveEscapes(name);
    const QString text = AddressDisplayText(name, R->EMail());
    // When name and address together give nothing to show, the caption stands in.
    return Enc(text.isEmpty() ? AddressDisplayName(QString(), R->Caption()) : text);
}

QString MailtoEncode(const QString &Address)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(Address, "@"));
}

// A picture's bytes; none for a picture too large to show.
QByteArray ReadAll(const std::shared_ptr<IMailAttach> &Attach, qint64 Limit)
{
    QByteArray data;
    ReadAttachContent(Attach, data, Limit);
    return data;
}

int ListCount(const std::shared_ptr<IMailAttachList> &List)
{
    // A missing list counts as empty, which lets the callers loop without a null test of their
    // own.
    return List ? List->Count() : 0;
}

} // namespace

// ------------------------------------------------------------------ helpers

QString EncodePageURL(const QString &Text)
{
    // Everything printable stays but the characters that have a meaning in
    // an address or in HTML; "-" is encoded too, as the links always were.
    return QString::fromLatin1(QUrl::toPercentEncoding(Text, "!$'()*,/:;=@[\\]._~", "-"));
}

namespace {

// CSS text without @page rules and "page" declarations.
QString DropPageCss(const QString &Css)
{
    static const QRegularExpression atPage(QStringLiteral("@page\\b"), QRegularExpression::CaseInsensitiveOption);
    // The look-behind spares names that merely end in "page", such as "my-page:", and
    // "page-break-before:" does not match because the colon must follow the word. "page: a; color:
    // red" becomes "color: red".
    static const QRegularExpression property(QStringLiteral("(?<![-\\w])page\\s*:[^;}\"']*;?\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString css;
    qsizetype from = 0;
    for (auto it = atPage.globalMatch(Css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A match inside a rule that was already dropped lies before the copy position and is
        // passed over.
        if (m.capturedStart() < from)
            continue;
        css += QStringView(Css).mid(from, m.capturedStart() - from);
        // The rule ends with the brace that closes its block (margin boxes
        // nest blocks inside it), or with a ";" before any block.
        qsizetype i = m.capturedEnd();
        // For "@page { @top-left { x } margin: 0 } p {}" the depth runs 1, 2, 1, 0, and copying
        // resumes just before " p {}". A block that never closes takes the rest of the sheet with
        // it.
        int depth = 0;
        for (; i < Css.size(); ++i) {
            const QChar c = Css[i];
            if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (--depth <= 0) {
                    ++i;
                    break;
                }
            } else if (c == u';' && depth == 0) {
                ++i;
                break;
            }
        }
        from = i;
    }
    css += QStringView(Css).mid(from);
    return css.replace(property, QString());
}

} // namespace

QString DropPageRules(const QString &Html)
{
    // Both things to be removed contain this word, so a page without it can skip the searches
    // below.
    if (!Html.contains(QLatin1String("page"), Qt::CaseInsensitive))
        return Html;
    // The lazy middle group stops at the first closing tag, so two style blocks are handled
    // separately and the markup between them is not read as CSS.
    static const QRegularExpression style(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // The attribute is looked for only inside a tag that has one, which keeps "style=" in running
    // text untouched.
    static const QRegularExpression tag(QStringLiteral("<[A-Za-z][^>]*\\bstyle\\s*=[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(QStringLiteral("(\\bstyle\\s*=\\s*)(\"[^\"]*\"|'[^']*')"),
                                              QRegularExpression::CaseInsensitiveOption);
    using TReplace = std::function<QString(const QRegularExpressionMatch &)>;
    // Copies the text between matches and puts the result of With in place of each match.
    // Replacements are not searched again.
    auto replaceEach = [](const QString &Text, const QRegularExpression &Re, const TReplace &With) -> QString {
        QString out;
        qsizetype from = 0;
        for (auto it = Re.globalMatch(Text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(Text).mid(from, m.capturedStart() - from);
            out += With(m);
            from = m.capturedEnd();
        }
        out += QStringView(Text).mid(from);
        return out;
    };
    const QString styled = replaceEach(Html, style, TReplace([](const QRegularExpressionMatch &m) {
        return m.captured(1) + DropPageCss(m.captured(2)) + m.captured(3);
    }));
    return replaceEach(styled, tag, TReplace([&](const QRegularExpressionMatch &t) {
        return replaceEach(t.captured(0), attribute, TReplace([](const QRegularExpressionMatch &a) {
            const QString value = a.captured(2);
            // The pattern requires both quotes, so the value has at least two characters. The
            // quotes come off for the cleaning and the same ones go back on.
            return a.captured(1) + value.front() + DropPageCss(value.mid(1, value.size() - 2)) + value.back();
        }));
    }));
}

TTempStringStream::TTempStringStream()
{
    // Only the name pattern is set here. The file comes into being with the first Flush, so a
    // small page stays in memory.
    FStream.setFileTemplate(QDir::tempPath() + QStringLiteral("/mailpage-XXXXXX"));
}

void TTempStringStream::Add(const QString &S)
{
    if (!S.isEmpty())
        FBuffer += S;
    // Every piece gets a line end, an empty one too.
    FBuffer += QLatin1String(CRLF);
    // The size counts UTF-16 units, so the limit of 262144 units means 524288 bytes are written at
    // a time.
    if (FBuffer.size() >= 256 * 1024)
        Flush();
}

void TTempStringStream::Flush()
{
    if (FBuffer.isEmpty())
        return;
    if (!FOpen)
        FOpen = FStream.open();
    // The units go out as raw memory, without conversion. Text reads them back the same way, so
    // the two must change together.
    const qint64 bytes = FBuffer.size() * qint64(sizeof(QChar));
    if (!FOpen || FStream.write(reinterpret_cast<const char *>(FBuffer.constData()), bytes) != bytes)
        throw Exception(QStringLiteral("Cannot write the temporary page file: ") + FStream.errorString());
    // Keeps its memory for the next piece.
    FBuffer.truncate(0);
}

QString TTempStringStream::Text()
{
    // Nothing has spilled, so the buffer is the whole page.
    if (!FOpen)
        return FBuffer;
    // The rest of the buffer has to reach the file before it is read from the start, or the end of
    // the page would be lost.
    Flush();
    FStream.seek(0);
    const QByteArray data = FStream.readAll();
    // Makes a copy of the characters, so the result does not depend on the byte array that goes
    // away here.
    return QString(reinterpret_cast<const QChar *>(data.constData()), data.size() / qsizetype(sizeof(QChar)));
}

TCSSLoader &TCSSLoader::Instance()
{
    // One instance serves all pages, which is what lets the sheet cached by Load be reused from
    // message to message.
    static TCSSLoader loader;
    return loader;
}

QString TCSSLoader::Load(const TMailProperties &Properties)
{
    // The cached sheet serves only while both the object's address and its GUID are the same. A
    // changed setting that alters neither does not reach the page.
    if (FProperties == &Properties && FLastGUID == Properties.GUID())
        return FCSS;
    FProperties = &Properties;
    FLastGUID = Properties.GUID();

    QString name;
    // The order is a precedence: the black-and-white sheet for a TIFF of that kind wins over the
    // user's external sheet, and that over default.css in the user data folder. With none of them
    // the name stays empty.
    if (Properties.ConvertType() == mctTIFF && Properties.TIFF() && Properties.TIFF()->IsBW())
        name = QStringLiteral("res:MAILCSSBW");
    else if (Properties.UseExternalCSS())
        name = Properties.ExternalCSSFile();
    else if (PathExists(UserDataFolder() + QStringLiteral("/default.css")))
        name = UserDataFolder() + QStringLiteral("/default.css");

    QString css;
    bool loaded = false;
    // After this prefix of nine characters the name is not a path but the style sheet itself.
    if (name.startsWith(QLatin1String("internal:"))) {
        css = name.mid(9);
        loaded = true;
    } else if (!name.isEmpty()) {
        // "res:MAILCSSBW" is opened as ":/rcdata/MAILCSSBW" from the program's resources; other
        // names are file paths.
        QFile file(name.startsWith(QLatin1String("res:")) ? QStringLiteral(":/rcdata/") + name.mid(4) : name);
        if (file.open(QIODevice::ReadOnly)) {
            css = QString::fromUtf8(file.readAll());
            loaded = true;
        }
    }
    // The flag is tested and not the text, so a sheet that opened but is empty stays empty. Only a
    // missing name or a file that does not open brings in the default.
    if (!loaded)
        css = Properties.GetDefaultCSS();

    // Only the two page-size macros are filled; anything else in brackets
    // (an attribute selector of a user's sheet) stays as it was written.
    TTemplate tpl(css, {}, QStringLiteral("[]:"));
    const TPaperProperties *paper = Properties.HTMLProperties()->Paper();
    for (TMacro &m : tpl) {
        // Both sizes are one pixel less than the paper: a width of 794 pixels fills in 793.
        if (m.IsName(QStringLiteral("pagewidth")))
            m.Value = QString::number(paper->WidthI(Paper::puPixels) - 1);
        else if (m.IsName(QStringLiteral("pageheight")))
            m.Value = QString::number(paper->HeightI(Paper::puPixels) - 1);
        else
            m.Value = m.Source();
    }
    FCSS = tpl.Value();
    return FCSS;
}

QString TArialReplace::Replace(const QString &Html)
{
    // A font name matches only between a colon or comma and a comma or closing brace, so the words
    // in running text mostly stay. "font-family: Arial, serif" becomes "font-family: Arial Unicode
    // MS, serif".
    static const QRegularExpression fonts(QStringLiteral("([:,][\\s]*)(Arial|Verdana|Helvetica)([\\s]*[},])"));
    QString out = Html;
    out.replace(fonts, QStringLiteral("\\1Arial Unicode MS\\3"));
    return out;
}

// ------------------------------------------------------------------ page

TMailMsgHTML::TMailMsgHTML(std::shared_ptr<IMailMessage> Msg, TMailPageParts Parts,
                           const TMailProperties &Properties)
    : FMsg(std::move(Msg)), FParts(std::move(Parts)), FProperties(Properties)
{
}

bool TMailMsgHTML::IsHTMLOutput() const
{
    return FProperties.ConvertType() == mctHTML || FProperties.ConvertType() == mctXHTML;
}

// Each call flips the switch, so an entry that spans several table rows must call this once and
// reuse the result. The first call after Start gives the odd class.
QString TMailMsgHTML::RowClass()
{
    const QString c = FOddHeader ? QStringLiteral("header_row_odd") : QStringLiteral("header_row_even");
    FOddHeader = !FOddHeader;
    return c;
}

// An id may occur only once in a page, so the first use of a name gets it as id and later uses get
// it as class. The second "to_row" becomes class="header_row_even to_row", and a style sheet has
// to address both forms.
QString TMailMsgHTML::Ident(const QString &Name, const QString &Classes)
{
    if (!FIds.contains(Name)) {
        FIds.insert(Name);
        return Classes.isEmpty() ? QStringLiteral("id=\"%1\"").arg(Name)
                                 : QStringLiteral("class=\"%1\" id=\"%2\"").arg(Classes, Name);
    }
    return Classes.isEmpty() ? QStringLiteral("class=\"%1\"").arg(Name)
                             : QStringLiteral("class=\"%1 %2\"").arg(Classes, Name);
}

// The cell is left open and the caller closes it. Caption goes in as markup, so the caller encodes
// it; MeetingRows uses this to pass a bold tag.
QString TMailMsgHTML::CaptionCell(const QString &Name, const QString &Caption)
{
    return QStringLiteral("<td ") + Ident(Name, QStringLiteral("title")) + QStringLiteral(" nowrap width=15%>")
           + Caption;
}

// Meant to be called once for an object: the flags and ids are reset, but text already collected
// is kept.
void TMailMsgHTML::Start()
{
    FOddHeader = true;
    FEmpty = true;
    FIds.clear();
    FText.Add(QStringLiteral("<head>"));
    FText.Add(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\" />"));
    FText.Add(QStringLiteral("<style type=\"text/css\">"));
    FText.Add(TCSSLoader::Instance().Load(FProperties));
    FText.Add(QStringLiteral("</style>"));
    FText.Add(QStringLiteral("</head>"));
}

void TMailMsgHTML::CreateHeader()
{
    // The mask removes the body from the chosen fields. If nothing else was chosen there is no
    // table.
    if (Supports<IFakeMailMessage>(FMsg) || !(FProperties.Fields() & ~TMailFields(mitBody)))
        return;
    FText.Add(QStringLiteral("<table ") + Ident(QStringLiteral("header_table")) + u'>');
    if (Supports<IMeeting>(FMsg))
        MeetingRows();
    else
        MessageRows();
    if (FProperties.Attach().testFlag(aotInfo)
        && (ListCount(FParts.Attaches) || ListCount(FParts.AttachMsg) || ListCount(FParts.AttachDocuments)))
        AttachmentRows();
    if (FProperties.Fields().testFlag(mitRFCHeaders)) {
        QString headers = FMsg->Headers();
        // Line ends are first made uniform, so that a lone line feed and a full pair both end as
        // the same two references. "a", line feed, "b" thus becomes "a", a break tag and "b".
        headers.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\n', QLatin1String(CRLF));
        QString text = Enc(headers);
        // Done after the encoding, which would otherwise turn the break tags into visible text.
        text.replace(QLatin1String("&#13;&#10;"), QLatin1String("<br>\r\n"));
        FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("rfcheaders_row"), RowClass()) + u'>'
                  + CaptionCell(QStringLiteral("rfcheaders_caption"), Enc(Tr("Headers"))) + QStringLiteral(": </td>")
                  + QStringLiteral("<td ") + Ident(QStringLiteral("rfcheaders_text")) + u'>' + text
                  + QStringLiteral("</td></tr>"));
    }
    FText.Add(QStringLiteral("</table>"));
    // A header table alone makes the page worth writing, even when the body has no text.
    FEmpty = false;
}

void TMailMsgHTML::MessageRows()
{
    const TMailFields fields = FProperties.Fields();
    if (fields.testFlag(mitSender)) {
        const std::shared_ptr<IMailRecipient> sender = FMsg->Sender();
        QString address = sender ? sender->EMail() : QString();
        // A sender without an address still gets a link, built from the caption.
        if (address.isEmpty() && sender)
            address = sender->Caption();
        QString row = QStringLiteral("<tr ") + Ident(QStringLiteral("from_row"), RowClass()) + u'>'
                      + CaptionCell(QStringLiteral("from_caption"), Enc(Tr("From"))) + QStringLiteral(": </td><td ")
                      + Ident(QStringLiteral("from_text")) + QStringLiteral("><a href=\"mailto:")
                      + MailtoEncode(address) + QStringLiteral("\">") + EncShown(sender) + QStringLiteral("</a>");
        if (fields.testFlag(mitSenderIP) && !FMsg->SenderIP().isEmpty())
            row += QStringLiteral(" [") + Enc(FMsg->SenderIP()) + u']';
        FText.Add(row + QStringLiteral("</td></tr>"));
    }
    // The To row appears even without recipients, while CC and BCC appear only when they have
    // some.
    if (fields.testFlag(mitRecipient))
        RecipientRows(QStringLiteral("to"), Tr("To"), mrtTo, true);
    if (fields.testFlag(mitCC))
        RecipientRows(QStringLiteral("cc"), Tr("CC"), mrtCC, false);
    if (fields.testFlag(mitBCC))
        RecipientRows(QStringLiteral("bcc"), Tr("BCC"), mrtBCC, false);
    if (fields.testFlag(mitDate))
        FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("date_row"), RowClass()) + u'>'
                  + CaptionCell(QStringLiteral("date_caption"), Enc(Tr("Date"))) + QStringLiteral(": </td><td ")
                  + Ident(QStringLiteral("date_text")) + u'>'
                  + Enc(TMailTask::FormatMailDate(FMsg->Date(mdClientSubmit), fields.testFlag(mitDateUTC)))
                  + QStringLiteral("</td></tr>"));
    if (fields.testFlag(mitSubject))
        FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("subject_row"), RowClass()) + u'>'
                  + CaptionCell(QStringLiteral("subject_caption"), Enc(Tr("Subject"))) + QStringLiteral(": </td><td ")
                  + Ident(QStringLiteral("subject_text")) + u'>' + Enc(FMsg->Subject()) + QStringLiteral("</td></tr>"));
}

void TMailMsgHTML::MeetingRows()
{
    // CreateHeader comes here only when the message supports this interface, so the pointer is not
    // tested again.
    const std::shared_ptr<IMeeting> meeting = Supports<IMeeting>(FMsg);
    const std::shared_ptr<IMailRecipient> sender = FMsg->Sender();
    FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("from_row"), RowClass()) + u'>'
              + CaptionCell(QStringLiteral("from_caption"), QStringLiteral("<b>") + Enc(Tr("From")))
              + QStringLiteral(": </b></td><td ") + Ident(QStringLiteral("from_text"))
              + QStringLiteral("><a href=\"mailto:") + MailtoEncode(sender ? sender->EMail() : QString())
              + QStringLiteral("\">") + EncShown(sender) + QStringLiteral("</a></td></tr>"));
    // A meeting reuses the three recipient kinds under other captions. These rows are written
    // whatever header fields were chosen.
    RecipientRows(QStringLiteral("to"), Tr("Required"), mrtTo, true);
    RecipientRows(QStringLiteral("cc"), Tr("Optional"), mrtCC, false);
    RecipientRows(QStringLiteral("bcc"), Tr("Resource"), mrtBCC, false);
    FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("subject_row"), RowClass()) + u'>'
              + CaptionCell(QStringLiteral("subject_caption"), QStringLiteral("<b>") + Enc(Tr("Subject")))
              + QStringLiteral(": </b></td><td ") + Ident(QStringLiteral("subject_text")) + u'>'
              + Enc(FMsg->Subject()) + QStringLiteral("</td></tr>"));
    FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("location_row"), RowClass()) + u'>'
              + CaptionCell(QStringLiteral("location_caption"), QStringLiteral("<b>Location"))
              + QStringLiteral(": </b></td><td>") + Enc(meeting->Location()) + QStringLiteral("</td></tr>"));
    const TDateTime start = meeting->AppoitmentStart();
    const TDateTime end = meeting->AppoitmentEnd();
    // Zero stands for a time that is not set. The whole part of a value is its day, so 45000.375
    // to 45000.5 falls on one day and the end is shown as a time only; on another day it is shown
    // in full.
    QString range = start != 0 ? FormatDateTime(QStringLiteral("c"), start) : QString();
    if (end != 0)
        range += QStringLiteral(" - ")
                 + FormatDateTime(int(end) == int(start) ? QStringLiteral("tt") : QStringLiteral("c"), end);
    FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("date_row"), RowClass()) + u'>'
              + CaptionCell(QStringLiteral("date_caption"), QStringLiteral("<b>When"))
              + QStringLiteral(": </b></td><td>") + Enc(range) + QStringLiteral("</td></tr>"));
}

void TMailMsgHTML::RecipientRows(const QString &Name, const QString &Caption, TMailRecipientType Type,
                                 bool ShowEmpty)
{
    const std::shared_ptr<IMailRecipientList> list = FMsg->Recipients(Type);
    // A missing list gives no row at all; ShowEmpty matters only for a list that exists and has no
    // entries.
    if (!list || (list->Count() == 0 && !ShowEmpty))
        return;
    // Taken once for the group, so all recipients of one kind share the same row colour and the
    // next group gets the other.
    const QString rowClass = RowClass();
    QString row = QStringLiteral("<tr ") + Ident(Name + QStringLiteral("_row"), rowClass) + u'>'
                  + CaptionCell(Name + QStringLiteral("_caption"), Enc(Caption)) + QStringLiteral(": </td>");
    if (list->Count() == 0) {
        FText.Add(row + QStringLiteral("<td ") + Ident(QStringLiteral("empty_cell")) + QStringLiteral(">&nbsp;</td></tr>"));
        return;
    }
    for (int i = 0; i < list->Count(); ++i) {
        const std::shared_ptr<IMailRecipient> r = list->GetRecipient(i);
        // Only the first recipient's row carries the caption. The later ones are built anew with
        // an empty caption cell to keep the columns aligned.
        if (i > 0)
            row = QStringLiteral("<tr ") + Ident(Name + QStringLiteral("_row"), rowClass) + QStringLiteral("><td ")
                  + Ident(Name + QStringLiteral("_caption")) + QStringLiteral(" />");
        FText.Add(row + QStringLiteral("<td ") + Ident(Name + QStringLiteral("_text"))
                  + QStringLiteral(" nowrap><a href=\"mailto:") + MailtoEncode(r ? r->EMail() : QString())
                  + QStringLiteral("\">") + EncShown(r)
                  + QStringLiteral("</a></td></tr>"));
    }
}

QString TMailMsgHTML::LinkText(const std::shared_ptr<IMailAttach> &Attach, int Index)
{
    // Without a callback the address is empty, which AttachmentRows reads as a name without a
    // link.
    return FParts.AttachURL ? FParts.AttachURL(Attach, Index) : QString();
}

void TMailMsgHTML::AttachmentRows()
{
    const QString rowClass = RowClass();
    const TAttachOptions attach = FProperties.Attach();
    // A link needs a target: either the attachments are saved, or the output is a PDF that carries
    // them.
    const bool links = attach.testFlag(aotSave) || (attach.testFlag(aotAttachPDF) && FProperties.ConvertType() == mctPDF);
    int number = 0;
    bool first = true;
    for (const auto &list : {FParts.Attaches, FParts.AttachMsg, FParts.AttachDocuments}) {
        // The number runs on through all three lists while i starts again in each. Lists of 2, 1
        // and 1 entries hand out the indexes 0, 1, 2 and 3.
        for (int i = 0; i < ListCount(list); ++i, ++number) {
            const std::shared_ptr<IMailAttach> a = list->GetAttach(i);
            QString start, end;
            const QString url = links ? LinkText(a, number) : QString();
            if (!url.isEmpty()) {
                // HTML output uses the address as it was handed out; for the other outputs it is
                // written as a file address.
                start = QStringLiteral("<a href=\"") + (IsHTMLOutput() ? QString() : QStringLiteral("file://"))
                        + EncodePageURL(url) + QStringLiteral("\">");
                end = QStringLiteral("</a>");
            }
            const QString name = a ? Enc(a->FileName()) : QString();
            // The caption belongs to the first attachment of the whole table, not of each list.
            if (first)
                FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("attach_row"), rowClass) + QStringLiteral("><td ")
                          + Ident(QStringLiteral("attach_caption"), QStringLiteral("title")) + u'>'
                          + Enc(Tr("Attachments")) + QStringLiteral(": </td><td ") + Ident(QStringLiteral("attach_text"))
                          + u'>' + start + name + end + QStringLiteral("</td></tr>"));
            else
                FText.Add(QStringLiteral("<tr ") + Ident(QStringLiteral("attach_row"), rowClass) + QStringLiteral("><td ")
                          + Ident(QStringLiteral("attach_caption")) + QStringLiteral(" /><td ")
                          + Ident(QStringLiteral("attach_text")) + u'>' + start + name + end + QStringLiteral("</td></tr>"));
            first = false;
        }
    }
}

QString TMailMsgHTML::TextBody()
{
    const QString text = FMsg->Body(mbtText);
    const std::shared_ptr<IMailRecipient> sender = FMsg->Sender();
    const std::shared_ptr<IMailRecipientList> to = FMsg->Recipients(mrtTo);
    QString body;
    // With no sender caption, no subject and an empty list of To recipients, only the first 10240
    // characters are shown, and line breaks get no tags.
    if ((!sender || sender->Caption().isEmpty()) && FMsg->Subject().isEmpty() && to && to->Count() == 0) {
        body = Escape(text.left(10240));
    } else if (const auto m4 = Supports<IMailMessage4>(FMsg); m4 && m4->BodyStrings(mbtText)) {
        const QStringList &lines = *m4->BodyStrings(mbtText);
        // Cut runs of more than 1000 blank lines to their first line, and
        // the blank lines at the end to one.
        int last = int(lines.size());
        while (last > 0 && IsBlank(lines[last - 1]))
            --last;
        // For the lines "a", "", "", "" the last text line leaves 1 in last and keep becomes 2, so
        // "a" and one blank line remain. Without blank lines at the end nothing is cut.
        const int keep = last < lines.size() ? last + 1 : last;
        int i = 0;
        while (i < keep) {
            if (IsBlank(lines[i])) {
                int j = i;
                while (j < keep && IsBlank(lines[j]))
                    ++j;
                const int run = j - i;
                // A run of exactly 1000 blank lines stays whole; 1001 shrink to one.
                const int take = run > 1000 ? 1 : run;
                for (int k = 0; k < take; ++k)
                    body += Escape(lines[i + k]) + QLatin1String("<br>\r\n");
                i = j;
            } else {
                body += Escape(lines[i]) + QLatin1String("<br>\r\n");
                ++i;
            }
        }
    } else {
        // Escaping comes first, as it would otherwise spoil the break tags put in on the next
        // line.
        body = Escape(text);
        body.replace(QLatin1String("\r\n"), QLatin1String("<br>\r\n"));
    }
    // The visible text is tested, because break tags alone would make a body of blank lines look
    // filled. The flag is only ever cleared here, so content found earlier still counts.
    if (!HTMLToText(body).trimmed().isEmpty())
        FEmpty = false;
    return body;
}

QString TMailMsgHTML::HtmlBody()
{
    QString body = FMsg->Body(mbtHTML);
    if (!HTMLToText(body).trimmed().isEmpty())
        FEmpty = false;
    // The invisible left-to-right mark becomes a blank.
    body.replace(QChar(0x200E), u' ');
    // A body cut off just before its final bracket gets it back, so that the end tag is complete
    // for the steps that follow.
    if (body.endsWith(QLatin1String("</html"), Qt::CaseInsensitive))
        body += u'>';
    // The page rules are dropped from the scrubbed text, so they are looked for in what will
    // really be shown.
    body = DropPageRules(ScrubActiveHtml(body));
    if (body.contains(QLatin1String("<meta"), Qt::CaseInsensitive))
        body = PrepareMeta(body);
    return body;
}

QString TMailMsgHTML::PrepareMeta(const QString &Body)
{
    QString body = Body;
    // The page declares UTF-8 in its own head, and the body's declaration could contradict that.
    // Only the first tag that starts in exactly this form, in either letter case, is taken out.
    const int p = int(body.indexOf(QLatin1String("<meta http-equiv=\"Content-Type\""), 0, Qt::CaseInsensitive));
    if (p >= 0) {
        // If the tag never closes, everything from its start is removed.
        const int gt = int(body.indexOf(u'>', p));
        body.remove(p, (gt < 0 ? body.size() : gt + 1) - p);
    }
    return TArialReplace::Replace(body);
}

QString TMailMsgHTML::InsertPageBreaks(const QString &Body) const
{
    const TMailLayoutProperties *layout = FProperties.Layout();
    if (!layout || layout->InsertPageBreak.isEmpty())
        return Body;
    // A user's pattern runs with a match limit, so that a pattern that
    // backtracks badly gives up instead of hanging the job.
    const QRegularExpression re(QStringLiteral("(*LIMIT_MATCH=1000000)(") + layout->InsertPageBreak + u')');
    // A pattern that does not compile leaves the body as it is. The limit in front must stay the
    // very first thing in the pattern, since it is recognised only there.
    if (!re.isValid())
        return Body;
    const QString mark = QStringLiteral("<div style=\"page-break-before: always\" />");
    const bool before = layout->InsertPosition == pbpBefore;
    QString out;
    qsizetype copied = 0;
    auto it = re.globalMatch(Body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Nothing of the body is lost, the mark only goes between. In "aXb" with the pattern "X"
        // it lands at 1, ahead of the "X", or at 2, behind it.
        const qsizetype at = before ? m.capturedStart() : m.capturedEnd();
        out += QStringView(Body).mid(copied, at - copied);
        out += mark;
        copied = at;
    }
    out += QStringView(Body).mid(copied);
    return out;
}

QString TMailMsgHTML::LinkWebAddresses(const QString &Body)
{
    // Quotes and angle brackets count as blanks here because they end an address just as white
    // space does.
    auto isBlank = [](QChar c) {
        return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'"' || c == u'\'' || c == u'<'
               || c == u'>';
    };
    QString text = Body;
    for (const char *scheme : {"http://", "https://"}) {
        const QLatin1String prefix(scheme);
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        for (;;) {
            const qsizetype p = text.indexOf(prefix, i);
            if (p < 0) {
                out += QStringView(text).mid(i);
                break;
            }
            out += QStringView(text).mid(i, p - i);
            const QChar before = p > 0 ? text[p - 1] : QChar();
            qsizetype e = p;
            while (e < text.size() && !isBlank(text[e]))
                ++e;
            const QStringView address = QStringView(text).mid(p, e - p);
            // A quote or an equals sign in front marks an attribute value, which is copied
            // unchanged; a link inside it would break the tag.
            if (before == u'"' || before == u'\'' || before == u'=') {
                out += address;
                i = e;
                continue;
            }
            qsizetype b = e;
            while (b < text.size() && isBlank(text[b]))
                ++b;
            const QStringView blanks = QStringView(text).mid(e, b - e);
            if (!blanks.contains(u'>')) {
                out += QLatin1String("<A HRef='");
                out += address;
                out += QLatin1String("'>");
                out += address;
                out += QLatin1String("</A>");
                out += blanks;
                i = b;
            } else {
                qsizetype lt = text.indexOf(u'<', b);
                if (lt < 0)
                    lt = text.size();
                out += QStringView(text).mid(p, lt - p);
                i = lt;
            }
        }
        text = out;
    }
    return text;
}

QString TMailMsgHTML::DataURI(const std::shared_ptr<IMailAttach> &Attach) const
{
    // An empty result is the answer for every failure here as well as for the option being off,
    // and the callers then fall back to a link.
    if (!FProperties.IsEmbeddImages())
        return QString();
    QByteArray data = ReadAll(Attach, MaxPictureBytes);
    if (data.isEmpty())
        return QString();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // A picture of a recognised type goes in with its original bytes. Anything else is decoded
    // below and stored as PNG.
    const QString type = ImageTypeMime(DetectImageType(buffer));
    if (!type.isEmpty())
        return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64());
    // The reader the content calls for (a TGA picture is no icon).
    const QByteArray format = PictureFormat(buffer, QFileInfo(Attach->FileName()).suffix());
    if (format.isEmpty())
        return QString();
    QImageReader reader(&buffer, format);
    // Keeps the reader to the format determined above instead of letting it choose one by itself.
    reader.setDecideFormatFromContent(false);
    // The limit is in megabytes of decoded picture. At four bytes a pixel, 10000 by 10000 pixels
    // need about 381 and are refused, so no data address results.
    reader.setAllocationLimit(256);
    const QImage image = reader.read();
    if (image.isNull())
        return QString();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString TMailMsgHTML::ReplaceInlineReferences(const QString &Body)
{
    QString text = Body;
    auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    for (int n = 0; n < ListCount(FParts.HTMLImages); ++n) {
        const std::shared_ptr<IMailAttach> a = FParts.HTMLImages->GetAttach(n);
        if (!a)
            continue;
        // The embedded picture is preferred, and its link is used when there is none. The index
        // counts within the inline pictures only, unlike the running number in AttachmentRows.
        QString replacement = DataURI(a);
        if (replacement.isEmpty())
            replacement = EncodePageURL(LinkText(a, n));
        QStringList refs;
        // A body can name a picture by its content id or, after "\htmlbase ", by its file name.
        // Each form is searched through the whole text, whose result goes on to the next.
        if (!a->ContentID().isEmpty())
            refs << QStringLiteral("cid:") + a->ContentID();
        if (!a->FileName().isEmpty())
            refs << QStringLiteral("\\htmlbase ") + a->FileName();
        for (const QString &ref : refs) {
            QString out;
            qsizetype i = 0;
            for (;;) {
                const qsizetype p = text.indexOf(ref, i, Qt::CaseInsensitive);
                if (p < 0) {
                    out += QStringView(text).mid(i);
                    break;
                }
                out += QStringView(text).mid(i, p - i);
                const qsizetype e = p + ref.size();
                // "cid:img1" is not the start of "cid:img10".
                const QChar next = e < text.size() ? text[e] : QChar(u' ');
                // The reference is part of a longer name, so it is copied as it stands. The end of
                // the text counts as a blank and ends a name.
                if (next.isLetterOrNumber() || next == u'.' || next == u'@' || next == u'-' || next == u'_') {
                    out += QStringView(text).mid(p, ref.size());
                } else if (p > 0 && isQuote(text[p - 1])) {
                    out += replacement;
                } else {
                    // Without a quote in front the address gets its own pair, so src=cid:x becomes
                    // src="..." with the address inside.
                    out += u'"' + replacement + u'"';
                }
                i = e;
            }
            text = out;
        }
    }
    return text;
}

void TMailMsgHTML::CreateBody()
{
    if (Supports<IFakeMailMessage>(FMsg) || !FProperties.Fields().testFlag(mitBody))
        return;
    // The line separates the body from the header table, so it is left out when the body is the
    // only chosen field.
    if (FProperties.Fields() & ~TMailFields(mitBody))
        FText.Add(QStringLiteral("<hr>"));
    QString body, look;
    // Asked for once and kept, because a second call would answer with a class. The selector
    // passed to TakeBodyLook has to fit the attribute written on the element below.
    const QString ident = Ident(QStringLiteral("msg_body"));
    // HTML wins over plain text. With neither, the element is still written but stays empty, and
    // the empty flag is left as it was.
    if (!FMsg->Body(mbtHTML).isEmpty()) {
        body = HtmlBody();
        // The body's background and text colour go to the element that holds
        // it: on the page's own body they would cover the header block too.
        look = TakeBodyLook(body, ident.startsWith(QLatin1String("id=")) ? QStringLiteral("#msg_body")
                                                                         : QStringLiteral(".msg_body"));
    } else if (!FMsg->Body(mbtText).isEmpty()) {
        body = TextBody();
    }
    if (IsHTMLOutput()) {
        // Web links come first. In the other order LinkWebAddresses would also search the picture
        // addresses that were just put in.
        body = ReplaceInlineReferences(LinkWebAddresses(body));
        // The look was taken out of the body, so its background picture needs the same replacement
        // on its own.
        look = ReplaceInlineReferences(look);
    } else {
        body = InsertPageBreaks(body);
    }
    // Escaping matters here, since the replacement above may have put double quotes into the look,
    // and they would end the style attribute.
    FText.Add(QStringLiteral("<div ") + ident
              + (look.isEmpty() ? QString() : QStringLiteral(" style=\"") + look.toHtmlEscaped() + u'"') + u'>');
    FText.Add(body);
    FText.Add(QStringLiteral("</div>"));
}

QString TMailMsgHTML::PictureSize(const std::shared_ptr<IMailAttach> &Attach) const
{
    QByteArray data = ReadAll(Attach, MaxPictureBytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = PictureFormat(buffer, QFileInfo(Attach->FileName()).suffix());
    // An empty result leaves the size out of the picture's tag. The same happens below when the
    // reader reports no usable size.
    if (format.isEmpty())
        return QString();
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // Only the size is asked for, so the picture itself is not fetched from the reader.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QString();
    const TPaperProperties *paper = FProperties.HTMLProperties()->Paper();
    const TRect r = FitRect(false, false, paper->WidthI(Paper::puPixels), paper->HeightI(Paper::puPixels),
                            size.width(), size.height());
    // The blank at the end separates these attributes from the src that EmbedImages writes
    // directly after them.
    return QStringLiteral("width=%1 height=%2 ").arg(r.Right - r.Left).arg(r.Bottom - r.Top);
}

void TMailMsgHTML::EmbedImages()
{
    if (!FProperties.Attach().testFlag(aotEmbedImages) || ListCount(FParts.AttachImages) == 0)
        return;
    FText.Add(QStringLiteral("<table ") + Ident(QStringLiteral("image_table")) + u'>');
    for (int n = 0; n < FParts.AttachImages->Count(); ++n) {
        const std::shared_ptr<IMailAttach> a = FParts.AttachImages->GetAttach(n);
        QString source = IsHTMLOutput() ? DataURI(a) : QStringLiteral("attach://") + QString::number(n);
        // Reached when an HTML page has no data address for the picture, so it is linked instead.
        if (!source.startsWith(QLatin1String("data:")) && !source.startsWith(QLatin1String("attach:")))
            source = EncodePageURL(LinkText(a, n));
        FText.Add(QStringLiteral("<tr><td><img class=mail_image ") + PictureSize(a) + QStringLiteral("src=\"") + source
                  + QStringLiteral("\"></td></tr>"));
    }
    FText.Add(QStringLiteral("</table>"));
    // Pictures alone are enough for a page, even without header fields or body text.
    FEmpty = false;
}

void TMailMsgHTML::Finish(QString &Text)
{
    // The flag was cleared by a header table, by visible body text or by the picture table. If
    // none of them came, the caller gets an empty text, and TMailHTMLTask::ConvertMail then adds
    // no page.
    Text = FEmpty ? QString() : FText.Text();
}
