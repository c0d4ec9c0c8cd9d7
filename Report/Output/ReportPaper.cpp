/*
 * Holds the paper size, margins and page title texts of a report, and fills in the macros of those
 * texts. Sizes and margins are kept in inches and converted when asked for. A change of size or
 * orientation goes through UpdateDimensions, which refreshes the stored oriented dimensions, while
 * a custom size is held apart in CustomPaperSize. Title texts keep their macros as typed, in the
 * object and in the XML; ExpandPageTitle puts the values in.
 */
#include "ReportPaper.h"
#include "xXML.h"

using namespace Paper;

namespace ReportPaper {

const QString TPaperProperties::CreditLine = QStringLiteral("Halvenport Corvantis");

namespace {
// Indexed by TPaperColontitul, so the order must follow that enumeration. The names are also the
// keys in the XML: after a renaming, texts stored under the old name are no longer found.
const char *const SlotNames[] = {"TopLeft", "TopCenter", "TopRight", "TopBottom",
                                 "BottomLeft", "BottomCenter", "BottomRight"};
const QString ColontitulNode = QStringLiteral("colontitul");
} // namespace

TPaperProperties::TPaperProperties()
{
    FColontitul[pcTopLeft] = QStringLiteral("[report_name]");
    FColontitul[pcTopRight] = CreditLine;
    FColontitul[pcTopBottom] = QStringLiteral("[folder]");
    FColontitul[pcBottomRight] = QStringLiteral("[page]/[pages]");
    UpdateDimensions();
}

void TPaperProperties::SetSize(TPaperSize Value)
{
    if (Value < papLetter || Value > papCustom)
        return;
    FSize = Value;
    UpdateDimensions();
}

void TPaperProperties::SetOrientation(TPrinterOrientation Value)
{
    // Any value other than landscape counts as portrait.
    FOrientation = Value == poLandscape ? poLandscape : poPortrait;
    UpdateDimensions();
}

void TPaperProperties::UpdateDimensions()
{
    // For a custom size FWidth and FHeight keep their last values; Width and Height read
    // CustomPaperSize instead.
    if (FSize == papCustom)
        return;
    const QSizeF size = OrientedSize(FSize, FOrientation);
    FWidth = size.width();
    FHeight = size.height();
}

QString TPaperProperties::MarginStr(TPaperMargin Margin) const
{
    return FormatDecimal(FMargins[Margin]);
}

void TPaperProperties::SetMarginStr(TPaperMargin Margin, const QString &Value)
{
    FMargins[Margin] = ReadMarginText(Value, false);
}

QString TPaperProperties::CustomPaperSizeStr() const
{
    // The empty text for a standard size matches SetCustomPaperSizeStr, which ignores an empty
    // one, so writing the property back changes nothing.
    if (FSize != papCustom)
        return QString();
    return FormatCustomSize(CustomPaperSize.Width, CustomPaperSize.Height);
}

void TPaperProperties::SetCustomPaperSizeStr(const QString &Value)
{
    if (Value.isEmpty())
        return;
    const TCustomSizeText size = ReadCustomSizeText(Value);
    CustomPaperSize.Width = size.Width;
    // A text with a width alone updates that width but does not switch the paper to custom.
    if (size.HasHeight) {
        CustomPaperSize.Height = size.Height;
        FSize = papCustom;
    }
}

double TPaperProperties::GetMargin(TPaperMargin Margin, TPaperUnit Units) const
{
    return InchToUnit(Units, FMargins[Margin]);
}

void TPaperProperties::SetMargin(std::initializer_list<TPaperMargin> Margins, double Inches)
{
    for (TPaperMargin m : Margins)
        FMargins[m] = Inches;
}

double TPaperProperties::Width(TPaperUnit Units) const
{
    // Taken from the size table without regard to FOrientation, so landscape does not exchange
    // width and height here.
    return InchToUnit(Units, FSize == papCustom ? CustomPaperSize.Width : PaperSizeInfo(FSize).Width);
}

double TPaperProperties::Height(TPaperUnit Units) const
{
    return InchToUnit(Units, FSize == papCustom ? CustomPaperSize.Height : PaperSizeInfo(FSize).Height);
}

int TPaperProperties::PaperNumber() const
{
    return PaperSizeInfo(FSize).PaperNumber;
}

QPageSize TPaperProperties::PageSize() const
{
    return PageSizeOf(FSize, CustomPaperSize.Width, CustomPaperSize.Height);
}

void TPaperProperties::SetColontitul(TPaperColontitul Idx, const QString &Value)
{
    if (Idx >= pcTopLeft && Idx <= pcBottomRight)
        FColontitul[Idx] = Value;
}

QString TPaperProperties::GetColontitul(TPaperColontitul Idx) const
{
    if (Idx < pcTopLeft || Idx > pcBottomRight)
        return QString();
    const QString &text = FColontitul[Idx];
    // Only the unchanged credit line in this slot is underlined, in the letter case it was entered
    // with; other texts are returned as they are.
    if (Idx == pcTopRight && text.compare(CreditLine, Qt::CaseInsensitive) == 0)
        return QStringLiteral("<u>") + text + QStringLiteral("</u>  ");
    return text;
}

void TPaperProperties::SaveToNode(TxmlNode *Root) const
{
    if (!Root)
        return;
    while (TxmlNode *old = Root->FindNode(ColontitulNode))
        Root->Delete(old);
    TxmlNode *node = Root->Add(ColontitulNode);
    // Saved through GetColontitul, so the credit line is stored with its underline markup. Once
    // loaded it no longer equals CreditLine, and so is not wrapped a second time.
    for (int i = pcTopLeft; i <= pcBottomRight; ++i)
        node->SetValues(QLatin1String(SlotNames[i]), GetColontitul(TPaperColontitul(i)));
}

void TPaperProperties::LoadFromNode(TxmlNode *Root)
{
    const TxmlNode *node = Root ? Root->FindNode(ColontitulNode) : nullptr;
    if (!node)
        return;
    for (int i = pcTopLeft; i <= pcBottomRight; ++i) {
        const QString name = QLatin1String(SlotNames[i]);
        // A slot without a stored value keeps its present text, such as the constructor's default.
        if (node->ValueExists(name))
            FColontitul[i] = node->GetValues(name);
    }
}

// One pass from left to right: "[page]/[pages]" on page 2 of 5 gives "2/5". Inserted values are
// not searched again, so a folder named "[date]" stays as it is.
QString ExpandPageTitle(const QString &Text, const TPageTitleValues &Values, bool HtmlValues)
{
    const std::pair<const char *, QString> macros[] = {
        {"[folder]", Values.Folder},
        {"[report_name]", Values.ReportName},
        {"[pages]", QString::number(Values.Pages)},
        {"[page]", QString::number(Values.Page)},
        {"[date]", Values.Date},
    };
    QString result;
    qsizetype i = 0;
    while (i < Text.size()) {
        bool replaced = false;
        if (Text[i] == u'[') {
            for (const auto &[name, value] : macros) {
                const QLatin1String macro(name);
                // The closing bracket is part of the comparison, so "[page]" cannot match the
                // start of "[pages]" and the order of the table does not matter.
                if (QStringView(Text).mid(i, macro.size()).compare(macro, Qt::CaseInsensitive) == 0) {
                    // Only the value is escaped; markup in Text itself, such as the underline of
                    // the credit line, passes through.
                    result += HtmlValues ? value.toHtmlEscaped() : value;
                    i += macro.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A bracket that starts no known macro is copied like any other character.
        if (!replaced)
            result += Text[i++];
    }
    return result;
}

} // namespace ReportPaper
