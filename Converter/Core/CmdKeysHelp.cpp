/*
 * Builds the HTML help of a command-key table as one string. Text joins the head, styles, usage,
 * notes and options header, then AddKeys passes the keys to AddKeyItem, which appends the visible
 * ones; the derived pages replace single pieces and keep this order. A key with value names is
 * drawn by GetToggle, GetKeyTail and GetValueList together, and on the folding page each closes
 * what the one before it opened, so an override of one has to match the others. The category page
 * walks the categories in place of the table and relies on the sort made in the constructor.
 */
#include "CmdKeysHelp.h"

#include "CmdKeys.h"
#include "ConvCmdKeys.h"
#include "xFileUtil.h"
#include "xGetText.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const QString CR = QStringLiteral("\r");

} // namespace

TCommandKeysHelp::TCommandKeysHelp(TCommandKeys *Keys) : FKeys(Keys)
{
    // A null table is accepted here and by FormatOfId, but building the page reads the table and
    // needs a real one.
    if (FKeys)
        FKeys->SortCategories();
}

QString TCommandKeysHelp::HelpString(const QString &Text)
{
    // The translation is looked up with the braces still as written. They must become angle
    // brackets before the encoding, because heKeepMarkup spares only real markup: a "{b}" in the
    // text reaches the encoder as a bold tag.
    QString s = TranslateDefault(Text);
    s.replace(QLatin1Char('{'), QLatin1Char('<'));
    s.replace(QLatin1Char('}'), QLatin1Char('>'));
    return HTMLEncode(s, heKeepMarkup);
}

QString TCommandKeysHelp::GetValueHelp(const TPropertyRecord &Record) const
{
    // A value without a description is explained by its short name.
    return HelpString(Record.Description.isEmpty() ? Record.ShortName : Record.Description);
}

QString TCommandKeysHTMLHelp::Text() const
{
    QString page = GetHead() + GetStyle() + GetUsage() + GetNotes() + GetOptionsHeader();
    AddKeys(page);
    return page;
}

QString TCommandKeysHTMLHelp::GetHead() const
{
    return QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
}

QString TCommandKeysHTMLHelp::GetStyle() const
{
    // The class names are those the other methods put on their elements, so a rename has to be
    // made in both places. key_img shifts the plus or minus image 18 pixels to the left of its
    // normal place.
    return QStringLiteral("<STYLE type=\"text/css\">"
                          "body {font-family: Calibri; font-size: 12pt}"
                          ".key {color: black; font-weight: bold}"
                          ".key_desc {color: black}"
                          ".key_off {color: gray}"
                          ".key_img {position: relative; left: -18px}"
                          ".cmd {color: DeepSkyBlue; font-weight: bold; font-size: 120%}"
                          ".cmd_comment {font-weight: bold}"
                          ".macro {font-weight: bold}"
                          ".macro_sample {color: Goldenrod; font-weight: bold}"
                          "</STYLE>");
}

QString TCommandKeysHTMLHelp::GetUsageArgs() const
{
    // The angle brackets are already entities because GetUsage inserts this text without encoding
    // it; an override has to return finished HTML too.
    return QStringLiteral(" \"&lt;source&gt;\" \"&lt;destination&gt;\" &lt;options&gt;");
}

QString TCommandKeysHTMLHelp::GetUsage() const
{
    return QStringLiteral("<basefont face=\"Calibri\">") + HelpString(QStringLiteral("Usage of the command line prompt is follows:")) +
           QStringLiteral("<p class=\"cmd\">") +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toHtmlEscaped() + QLatin1Char(' ') +
           GetUsageArgs() + QStringLiteral("</p><p class=\"cmd_comment\">") +
           HelpString(QStringLiteral("Be sure to use quotations for any folders or file names with spaces.")) +
           QStringLiteral("</p>") + CR;
}

QString TCommandKeysHTMLHelp::GetOptionsHeader() const
{
    // The list opened here takes the items that AddKeys appends next.
    return QStringLiteral("<P><b>") + HelpString(QStringLiteral("Options:")) + QStringLiteral("</b>") + CR +
           QStringLiteral("<UL>") + CR;
}

namespace {

// Formats get their link numbers on first use; a number is never reused
// while the process runs.
QHash<const TPropertyFormat *, int> &FormatIds()
{
    // As a local static the map is made on the first call and shared by all help objects, so a
    // format keeps its number when another object builds the page again.
    static QHash<const TPropertyFormat *, int> ids;
    return ids;
}

} // namespace

int TCommandKeysHTMLHelp::FormatId(const TPropertyFormat *Format)
{
    // The counter is raised before it is stored, so numbers start at 1: the first format asked for
    // gets 1, the second 2, and asking for the first again still gives 1.
    static int next = 0;
    auto it = FormatIds().find(Format);
    if (it == FormatIds().end())
        it = FormatIds().insert(Format, ++next);
    return *it;
}

TPropertyFormat *TCommandKeysHTMLHelp::FormatOfId(int Id) const
{
    // Searching the table and not the map means that only a format this table holds can be
    // returned. The comparison also numbers formats that had no number yet.
    for (int i = 0; FKeys && i < FKeys->CommandCount(); ++i) {
        TPropertyFormat *f = FKeys->Commands(i)->Format.get();
        if (f && FormatId(f) == Id)
            return f;
    }
    return nullptr;
}

QString TCommandKeysHTMLHelp::GetToggle(const TCommandRecord *Record) const
{
    if (!Record->Format)
        return QString();
    // The link target is "prop" and the number, such as prop3, which FormatOfId turns back into
    // the format. The image shows the present state: minus for an expanded list, plus for a
    // collapsed one.
    return QStringLiteral("<a href=prop") + QString::number(FormatId(Record->Format.get())) +
           QStringLiteral(" class=\"key_img\">") +
           (Record->Format->Visible() ? QStringLiteral("<img src=\"minus.gif\">") : QStringLiteral("<img src=\"plus.gif\">")) +
           QStringLiteral("</a>");
}

QString TCommandKeysHTMLHelp::GetValueItems(const TCommandRecord *Record) const
{
    QString out;
    if (!Record->Format)
        return out;
    for (int i = 0; i < Record->Format->Count(); ++i) {
        const TPropertyRecord &r = Record->Format->Items(i);
        // The short name is escaped here, while GetValueHelp returns text that is already encoded.
        // The enclosing list is left to GetValueList, since the pages wrap the items differently.
        out += QStringLiteral("<li><font color=Navy><b>  ") + r.ShortName.toHtmlEscaped() + QStringLiteral("</b></font> - ") +
               GetValueHelp(r);
    }
    return out;
}

QString TCommandKeysHTMLHelp::GetValueList(const TCommandRecord *Record) const
{
    // A collapsed list is left out of the page altogether, so expanding it takes a SetVisible call
    // on the format and a newly built page.
    if (!Record->Format || !Record->Format->Visible())
        return QString();
    return QStringLiteral("<UL>") + GetValueItems(Record) + QStringLiteral("</UL>");
}

void TCommandKeysHTMLHelp::AddKeyItem(const TCommandRecord *Record, QString &Page) const
{
    if (!FKeys->IsHelpCommandVisible(Record))
        return;
    QString name = Record->ShortName;
    // Leading prefix characters are dropped because the item prints its own dash: "-r" and "r"
    // both appear as -r.
    while (!name.isEmpty() && (name.front() == u'-' || name.front() == u'/' || name.front() == u'\\'))
        name.remove(0, 1);
    // Escaping comes before the off suffix is added, otherwise the tags of the suffix would be
    // escaped as well.
    name = name.toHtmlEscaped();
    if (FKeys->IsHelpCanOff(Record))
        name += QStringLiteral("<span class=\"key_off\">:off</span>");
    const QString toggle = GetToggle(Record);
    Page += QStringLiteral("<li>") + toggle + QStringLiteral("<span class=\"key\"> -") + name +
            QStringLiteral("</span><span class=\"key_desc\"> - ") + HelpString(Record->Description) +
            QStringLiteral("</span>") + CR;
    if (!Record->Comment.isEmpty())
        Page += QStringLiteral("<br><font color=gray>") + TranslateDefault(Record->Comment) + QStringLiteral("</font>") + CR;
    // The tail is tied to the toggle because the folding page has opened a link that only the tail
    // closes. Name, description and comment lie between the two and so belong to the clickable
    // part.
    if (!toggle.isEmpty())
        Page += GetKeyTail();
    if (Record->Format)
        Page += GetValueList(Record);
}

void TCommandKeysHTMLHelp::AddKeys(QString &Page) const
{
    for (int i = 0; i < FKeys->CommandCount(); ++i)
        AddKeyItem(FKeys->Commands(i), Page);
}

QString TCommandKeysDHTMLHelp::GetHead() const
{
    // The script folds the node right after the clicked link, so the block from GetKeyTail must
    // follow the link with nothing in between. That block starts without a display style, so the
    // first click takes the else branch, hiding the list and showing plus.gif; the second shows it
    // again with minus.gif. The image is swapped only while it is the first child of the link.
    return CR + QStringLiteral("<SCRIPT LANGUAGE=\"JavaScript\">\r"
                               "function Toggle(node) {\r"
                               "  var next = node.nextSibling;\r"
                               "  if (next.style.display == 'none') {\r"
                               "    next.style.display = 'block';\r"
                               "    if (node.childNodes.length > 0 && node.childNodes.item(0).nodeName == 'IMG')\r"
                               "      node.childNodes.item(0).src = 'minus.gif';\r"
                               "  } else {\r"
                               "    next.style.display = 'none';\r"
                               "    if (node.childNodes.length > 0 && node.childNodes.item(0).nodeName == 'IMG')\r"
                               "      node.childNodes.item(0).src = 'plus.gif';\r"
                               "  }\r"
                               "}\r"
                               "</SCRIPT>");
}

QString TCommandKeysDHTMLHelp::GetOptionsHeader() const
{
    return QStringLiteral("<P><b>") + HelpString(QStringLiteral("Options:")) + QStringLiteral("</b>") + CR +
           QStringLiteral("<UL style=\"list-style: none\">") + CR;
}

QString TCommandKeysDHTMLHelp::GetToggle(const TCommandRecord *Record) const
{
    if (!Record->Format)
        return QString();
    // The link stays open until GetKeyTail. Visible is not asked, since this page starts with its
    // lists expanded, hence the fixed minus image.
    return QStringLiteral("<A onClick=\"Toggle(this)\" style=\"cursor: hand\" class=\"key_img\"><IMG SRC=\"minus.gif\">");
}

QString TCommandKeysDHTMLHelp::GetKeyTail() const
{
    return QStringLiteral("</A><DIV>");
}

QString TCommandKeysDHTMLHelp::GetValueList(const TCommandRecord *Record) const
{
    // The list is written whatever Visible says, because the script can only fold what is on the
    // page. The last tag closes the block opened by GetKeyTail; both are written just for keys
    // with a format, so the tags pair up.
    return QStringLiteral("<UL style=\"list-style: none\">") + GetValueItems(Record) + QStringLiteral("</UL></DIV>");
}

QString TConverterCommandKeysHTMLHelp::GetValueHelp(const TPropertyRecord &Record) const
{
    // The placeholder is filled after the translation, so a translated phrase may put it anywhere.
    // A long name of "PDF" gives "convert to PDF" when the phrase is untranslated.
    const QString text = Record.Description.isEmpty()
                             ? TranslateDefault(QStringLiteral("convert to %s")).replace(QStringLiteral("%s"), Record.LongName)
                             : TranslateDefault(Record.Description);
    return HTMLEncode(text);
}

QString TConverterCommandKeysHTMLHelp::GetNotes() const
{
    QString out = TranslateDefault(QStringLiteral("Note you can use macros in the destination path")) + QStringLiteral(":") +
                  QStringLiteral("<UL><li>&nbsp;<span class=\"macro\">&lt;DATE[:format]&gt;</span> - ") +
                  TranslateDefault(QStringLiteral("current date, default format is ")) + QStringLiteral("yyyymmdd") +
                  QStringLiteral("<li>&nbsp;<span class=\"macro\">&lt;TIME[:format]&gt;</span> - ") +
                  TranslateDefault(QStringLiteral("current time, default format is ")) + QStringLiteral("hhmmss") +
                  QStringLiteral("</UL>");
    // The sample needs the converter's own table with job options present; for another table the
    // notes end after the macro list.
    auto *conv = dynamic_cast<TConverterCommandKeys *>(FKeys);
    if (conv && conv->Properties())
        out += QStringLiteral("<p class=\"macro_sample\">") + TranslateDefault(QStringLiteral("For example: destination")) +
               QStringLiteral(" \"/home/&lt;DATE&gt;_&lt;TIME:hhmm&gt;\" ") + TranslateDefault(QStringLiteral("produce file")) +
               QLatin1Char(' ') + conv->ProcessDestinationMacro(QStringLiteral("/home/<DATE>_<TIME:hhmm>")).toHtmlEscaped() +
               QStringLiteral("</p>");
    return out;
}

void TCategoryCommandKeysHTMLHelp::AddKeys(QString &Page) const
{
    for (int c = 0; c < FKeys->CategoryCount(); ++c) {
        const TCommandKeyCategory *category = FKeys->Categories(c);
        // Heading and tail do not depend on the keys, so a category whose keys are all hidden
        // still shows them.
        Page += GetCategoryHead(category);
        for (int k = 0; k < category->Count(); ++k)
            AddKeyItem(category->Keys(k), Page);
        Page += GetCategoryTail(category);
    }
}

QString TCategoryCommandKeysHTMLHelp::GetCategoryHead(const TCommandKeyCategory *Category) const
{
    if (Category->Name().isEmpty())
        return QString();
    return QStringLiteral("<h1>") + HelpString(Category->Name()) + QStringLiteral("</h1>");
}

QString TCategoryCommandKeysHTMLHelp::GetCategoryTail(const TCommandKeyCategory *) const
{
    return QStringLiteral("<hr>");
}
