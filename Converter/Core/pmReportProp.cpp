/*
 * Keeps a report's type, destination and column layout consistent, and carries them to and from
 * the settings store and between objects. Loading and copying share one order: base options, type,
 * layout, then the run defaults, which override what came before. The type goes in through
 * SetConvertType because a change of type also rebuilds the destination's name and extension. A
 * layout left empty is refilled from the scheme or the column catalogue. The font style functions
 * at the end use none of this state.
 */
#include "pmReportProp.h"
#include "ConvMan.h"
#include "dmProject.h"
#include "pmReportSource.h"
#include "xFileUtil.h"
#include "xXML.h"

namespace {
const char *const ReportTypeNames[] = {"text", "excel", "csv", "pdf", "html"};
// Parallel to ReportTypeNames: both are indexed by the convert type minus ctText, so a new type
// needs an entry at the same place in each.
const char *const ReportTypeExts[] = {"txt", "xlsx", "csv", "pdf", "html"};
const QString ReportTypeKey = QStringLiteral("ReportType");
const QString LayoutKey = QStringLiteral("Layout");

bool IsReportType(int value)
{
    return value >= TPMReportProperties::ctText && value <= TPMReportProperties::ctHTML;
}

// The ordinal of a stored report type: its name (any case) or its number;
// PDF for anything else.
int ReadReportType(const QString &text)
{
    for (int i = 0; i < 5; ++i)
        if (text.trimmed().compare(QLatin1String(ReportTypeNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // The result is an offset from ctText, not a type: "1" gives 1 (Excel), while "7" or an empty
    // text gives 103 - 100 = 3, PDF.
    return ok && n >= 0 && n < 5 ? n : TPMReportProperties::ctPDF - TPMReportProperties::ctText;
}
} // namespace

TPMReportProperties::TPMReportProperties()
{
    Layout()->SetPaperFitAndAutosize();
    SetOpenDestination(false);
    // Must come before FillDefaultLayout, which finds no catalogue columns until the report is
    // prepared.
    if (CurrentProjectData)
        CurrentProjectData->PrepareReport();
    // FConvertType already starts as ctPDF, so this builds a destination only while that is still
    // empty.
    SetConvertType(ctPDF);
    Layout()->SetViewProperties(TCustomReportLayout::rstFullFileName);
    FillDefaultLayout();
}

QString TPMReportProperties::ReportTypeName(int ConvertType)
{
    return IsReportType(ConvertType) ? QLatin1String(ReportTypeNames[ConvertType - ctText]) : QString();
}

QString TPMReportProperties::ReportTypeExt(int ConvertType)
{
    return IsReportType(ConvertType) ? QLatin1String(ReportTypeExts[ConvertType - ctText]) : QString();
}

void TPMReportProperties::SetConvertType(int Value)
{
    if (!IsReportType(Value))
        return;
    // Setting the type it has keeps the destination: a name the user typed
    // survives the type page being saved again.
    if (Value == FConvertType && !Destination().isEmpty())
        return;
    FConvertType = Value;
    DefaultExt = ReportTypeExt(Value);
    QString folder = ExtractPathAnySlash(Destination());
    if (folder.isEmpty())
        folder = GetDefaultFolder();
    // A name the user gave keeps its name and takes the type's extension;
    // without one the report is "Report".
    QString name = ExtractNameAnySlash(Destination());
    // Only the last extension goes: "a.b.txt" becomes "a.b". A name whose only dot comes first,
    // such as ".profile", stays whole.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    if (name.isEmpty() || name == u"." || name == u"..")
        name = ConvTranslate("Report");
    // With the type changed to ctExcel, "D:/out/a.txt" ends up as "D:/out/a.xlsx".
    SetDestination(IncludeTrailingSlash(folder) + name + u'.' + DefaultExt);
}

void TPMReportProperties::FillDefaultLayout()
{
    TCustomReportLayout *layout = Layout();
    // A layout that has columns is left alone, so this can be called after any load to fill only
    // an empty one.
    if (layout->Count() > 0 || !CurrentProjectData)
        return;
    TxmlNode *scheme = CurrentProjectData->SchemeXML();
    TxmlNode *report = scheme ? scheme->FindNode(QStringLiteral("report")) : nullptr;
    if (report && report->FindNode(QStringLiteral("layout"))) {
        layout->LoadFromNode(report);
        return;
    }
    const TReportColumns *columns = CurrentProjectData->GetReportColumns();
    if (!columns)
        return;
    for (int i = 0; i < columns->Count(); ++i)
        layout->Add(columns->Definitions(i)->Column.Name);
}

// Called last by LoadFromIni and Assign, so stored or copied values for these settings do not
// survive.
void TPMReportProperties::ApplyRunDefaults()
{
    Layout()->SetPaperFitAndAutosize();
    Layout()->SetViewProperties(TCustomReportLayout::rstFullFileName);
    SetOpenDestination(false);
}

void TPMReportProperties::SaveToIni(IPropertyStore &Ini) const
{
    // The key is cleared first: the layout's columns are written as elements
    // below "Layout", and an earlier save's elements must not stay.
    Ini.ClearKey();
    TReportProperties::SaveToIni(Ini);
    Ini.WriteValue(ReportTypeKey, ReportTypeName(FConvertType));
    if (Ini.EnterKey(LayoutKey, true)) {
        // A store that offers no node gets no columns, but the key entered must still be left, so
        // that the caller's key is current again.
        if (TxmlNode *node = Ini.KeyNode())
            Layout()->SaveToNode(node);
        Ini.LeaveKey();
    }
}

void TPMReportProperties::LoadFromIni(IPropertyStore &Ini)
{
    TReportProperties::LoadFromIni(Ini);
    // Comes after the base options, so that a change of type works on the destination they leave
    // behind.
    SetConvertType(ctText + ReadReportType(Ini.ReadValue(ReportTypeKey)));
    if (Ini.EnterKey(LayoutKey, false)) {
        if (TxmlNode *node = Ini.KeyNode()) {
            Layout()->LoadFromNode(node);
            FillDefaultLayout();
        }
        Ini.LeaveKey();
    }
    ApplyRunDefaults();
}

void TPMReportProperties::Assign(const TCustomProperties &Source)
{
    TReportProperties::Assign(Source);
    // A source of another class passes on just the base options; type and layout stay as they are.
    const auto *report = qobject_cast<const TPMReportProperties *>(&Source);
    if (!report)
        return;
    SetConvertType(report->ConvertType());
    // A destination the source names is kept over the one the type made.
    SetDestination(report->Destination());
    // The layout is copied through the same XML form the settings use, in a temporary node.
    TxmlNode columns(QStringLiteral("Layout"));
    report->Layout()->SaveToNode(&columns);
    Layout()->LoadFromNode(&columns);
    FillDefaultLayout();
    ApplyRunDefaults();
}

bool TPMReportProperties::CheckReportCorrect()
{
    return static_cast<bool>(ReportSourceManager().GetSource(0)) && static_cast<bool>(ReportColumnsBuilder)
           && static_cast<bool>(ReportLayoutClass);
}

// ---------------------------------------------------------------------------

QString FontStyleToText(TFontStyles Style)
{
    // The letters come in a fixed order: bold with underline gives "BU", no style an empty text.
    QString text;
    if (Style.testFlag(fsBold))
        text += u'B';
    if (Style.testFlag(fsItalic))
        text += u'I';
    if (Style.testFlag(fsUnderline))
        text += u'U';
    if (Style.testFlag(fsStrikeOut))
        text += u'S';
    return text;
}

TFontStyles TextToFontStyle(const QString &Text)
{
    // Other characters are ignored and repeats do no harm, so whatever FontStyleToText writes
    // reads back as the same styles.
    TFontStyles style;
    style.setFlag(fsBold, Text.contains(u'B', Qt::CaseInsensitive));
    style.setFlag(fsItalic, Text.contains(u'I', Qt::CaseInsensitive));
    style.setFlag(fsUnderline, Text.contains(u'U', Qt::CaseInsensitive));
    style.setFlag(fsStrikeOut, Text.contains(u'S', Qt::CaseInsensitive));
    return style;
}
