/*
 * Keeps the columns of a report layout, copied from the project's catalogue, and moves them with
 * their settings to and from XML. Loading goes through Add, which looks each name up in the
 * catalogue of CurrentProjectData, so that must be in place first; the stored caption and width
 * then replace the copied ones, and EnsureLeadingColumns settles the order last. A setting travels
 * as a type code and a text: TypeCodeOf and ValueText make the pair, ReadSetting turns it back
 * into a value. Lookups of columns and settings within a layout ignore letter case and take the
 * first match.
 */
#include "ReportLayout.h"
#include "dmProject.h"
#include "xXML.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

const QString OptionsNode = QStringLiteral("options");
const QString LayoutNode = QStringLiteral("layout");
const QString ColumnNode = QStringLiteral("column");

// Variant type codes of the stored settings.
enum : int {
    // The numbers go into the XML as "type", so changing one makes settings already stored read as
    // another type or be skipped.
    varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5, varCurrency = 6,
    varDate = 7, varOleStr = 8, varBoolean = 11, varShortInt = 16, varByte = 17, varWord = 18, varLongWord = 19,
    varInt64 = 20, varUInt64 = 21, varString = 0x100, varUString = 0x102
};

// Narrow integers are widened to the code of a 32-bit one. A type without a case of its own is
// stored as text, or as null when it holds nothing.
int TypeCodeOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return varBoolean;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        return varInteger;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return varLongWord;
    case QMetaType::LongLong:
    case QMetaType::Long:
        return varInt64;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return varUInt64;
    case QMetaType::Double:
    case QMetaType::Float:
        return varDouble;
    default:
        return v.isNull() ? varNull : varOleStr;
    }
}

QString ValueText(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double: 0.1 gives "0.1", with a point
        // whatever the user's locale.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString();
    }
}

// The value of a stored setting as its type; false when the type is unknown
// or the text is no value of it.
bool ReadSetting(int type, const QString &text, QVariant &value)
{
    // Only numbers and Booleans are read from the trimmed text; the string types keep the blanks
    // around theirs.
    const QString t = text.trimmed();
    bool ok = false;
    switch (type) {
    case varEmpty:
    case varNull:
        value = QVariant();
        return true;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: {
        // A text beyond the range of int fails, but the narrower types are not held to their own
        // range: 300 stored as varByte reads as 300.
        const int n = t.toInt(&ok);
        value = n;
        return ok;
    }
    // An unsigned 32-bit value may not fit an int, so it is read into 64 bits: a UInt setting
    // comes back as a LongLong.
    case varLongWord:
    case varInt64: {
        const qlonglong n = t.toLongLong(&ok);
        value = n;
        return ok;
    }
    case varUInt64: {
        const qulonglong n = t.toULongLong(&ok);
        value = n;
        return ok;
    }
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: {
        QString number = t;
        // A decimal comma is accepted too: "1,5" reads as 1.5. Infinity and NaN are turned down
        // below, although they convert.
        number.replace(u',', u'.');
        const double d = QLocale::c().toDouble(number, &ok);
        value = d;
        return ok && std::isfinite(d);
    }
    case varBoolean: {
        if (t.compare(u"true", Qt::CaseInsensitive) == 0) {
            value = true;
            return true;
        }
        if (t.compare(u"false", Qt::CaseInsensitive) == 0) {
            value = false;
            return true;
        }
        // A number serves as a Boolean as well: 0 is false, and another one, such as -1, is true.
        const qlonglong n = t.toLongLong(&ok);
        value = n != 0;
        return ok;
    }
    case varOleStr:
    case varString:
    case varUString:
        value = text;
        return true;
    default:
        return false;
    }
}

void RemoveChildren(TxmlNode *Root, const QString &Name)
{
    // The search starts afresh after each deletion, so no pointer to a deleted node is used.
    while (TxmlNode *old = Root->FindNode(Name))
        Root->Delete(old);
}

} // namespace

// ---------------------------------------------------------------------------

QVariant TReportColumnSettings::GetValue(const QString &Name) const
{
    for (const auto &[name, value] : FValues)
        if (name.compare(Name, Qt::CaseInsensitive) == 0)
            return value;
    // A setting stored as null gives the same answer as one that is absent.
    return QVariant();
}

QString TReportColumnSettings::GetStr(const QString &Name) const
{
    const QVariant v = GetValue(Name);
    return v.isNull() ? QString() : ValueText(v);
}

void TReportColumnSettings::SetValue(const QString &Name, const QVariant &Value)
{
    for (auto &[name, value] : FValues)
        if (name.compare(Name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place and the spelling of its first name; only the value
            // changes, so a name occurs once in the list.
            value = Value;
            return;
        }
    FValues.append({Name, Value});
}

void TReportColumnSettings::SaveToNode(TxmlNode *Root) const
{
    if (!Root)
        return;
    RemoveChildren(Root, OptionsNode);
    for (const auto &[name, value] : FValues) {
        TxmlNode *node = Root->Add(OptionsNode);
        node->SetValues(QStringLiteral("name"), name);
        node->SetValueInt(QStringLiteral("type"), TypeCodeOf(value));
        node->SetValues(QStringLiteral("value"), ValueText(value));
    }
}

void TReportColumnSettings::LoadFromNode(const TxmlNode *Root)
{
    // Cleared before Root is checked, so a null Root leaves no settings rather than the earlier
    // ones.
    Clear();
    if (!Root)
        return;
    for (const TxmlNode *node : Root->Children()) {
        if (!node->IsName(OptionsNode))
            continue;
        int type = 0;
        if (!XMLStrToInt(node->GetValues(QStringLiteral("type")), type))
            continue;
        QVariant value;
        if (ReadSetting(type, node->GetValues(QStringLiteral("value")), value))
            SetValue(node->GetValues(QStringLiteral("name")), value);
    }
}

// ---------------------------------------------------------------------------

TReportLayout::TReportLayout() : FPaper(std::make_unique<ReportPaper::TPaperProperties>()) {}

TReportLayout::~TReportLayout() = default;

void TReportLayout::SetPaperFitAndAutosize()
{
    FPaper->SetOptions(ReportPaper::TPaperProperties::ppoFitToPage | ReportPaper::TPaperProperties::ppoAutosize);
}

TReportColumn *TReportLayout::GetColumn(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return FColumns[size_t(Index)].get();
}

int TReportLayout::IndexOf(const QString &ColName) const
{
    for (int i = 0; i < Count(); ++i)
        if (FColumns[size_t(i)]->Name.compare(ColName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TReportColumn *TReportLayout::Find(const QString &ColName) const
{
    const int i = IndexOf(ColName);
    return i < 0 ? nullptr : FColumns[size_t(i)].get();
}

// The name takes the catalogue's spelling, not the caller's. The layout owns the column, and as
// each is held by its own pointer, the returned address stays valid while the list grows or is
// reordered, until Delete or Clear frees it.
TReportColumn *TReportLayout::Add(const QString &ColName)
{
    const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;
    const TReportColumnDefinition *def = catalogue ? catalogue->Find(ColName) : nullptr;
    if (!def)
        return nullptr;
    auto column = std::make_unique<TReportColumn>();
    column->Name = def->Column.Name;
    column->Width = def->Column.Width;
    column->Caption = def->Column.Caption;
    FColumns.push_back(std::move(column));
    return FColumns.back().get();
}

void TReportLayout::Delete(const QString &ColName)
{
    const int i = IndexOf(ColName);
    if (i >= 0)
        FColumns.erase(FColumns.begin() + i);
}

void TReportLayout::Move(const QString &ColName, bool bUp)
{
    const int i = IndexOf(ColName);
    // An unknown name is passed over quietly; the index error is for a known column with no
    // neighbour on that side.
    if (i < 0)
        return;
    const int to = bUp ? i - 1 : i + 1;
    if (to < 0 || to >= Count())
        RaiseListIndexError(to);
    std::swap(FColumns[size_t(i)], FColumns[size_t(to)]);
}

// With no picture height the result is 1080 / 24 = 45. A height of 100 makes the row 108 and the
// result 10; the clamp stops a height of 5000 at 1080, which gives 1, so the division never yields
// 0.
int TReportLayout::RecordsPerPage() const
{
    int rowHeight = 24;
    for (const auto &column : FColumns) {
        if (!column->FSettings)
            continue;
        const QVariant height = column->FSettings->GetValue(QStringLiteral("height"));
        const int type = height.metaType().id();
        // A height held as text or floating point does not count. LongLong is needed here because
        // ReadSetting returns it for the 64-bit and LongWord codes.
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt)
            rowHeight = std::max<qlonglong>(rowHeight, std::clamp<qlonglong>(height.toLongLong() + 8, 1, 1080));
    }
    return 1080 / rowHeight;
}

int TReportLayout::ColWidth(const TReportColumn &Col)
{
    return Col.Width == 0 ? 64 : Col.Width;
}

int TReportLayout::SummaryWidth() const
{
    int sum = 0;
    for (const auto &column : FColumns)
        sum += ColWidth(*column);
    // Columns without a width count too: widths of 0 and 120 give 64 + 120 = 184.
    return sum;
}

void TReportLayout::SaveToNode(TxmlNode *Root) const
{
    if (!Root)
        return;
    RemoveChildren(Root, LayoutNode);
    TxmlNode *layout = Root->Add(LayoutNode);
    layout->SetValues(QStringLiteral("order_by"), OrderBy.FieldName);
    layout->SetValues(QStringLiteral("order_direction"),
                      OrderBy.Direction == rsdDesc ? QStringLiteral("desc") : QStringLiteral("asc"));
    for (const auto &column : FColumns) {
        TxmlNode *node = layout->Add(ColumnNode);
        node->SetValues(QStringLiteral("name"), column->Name);
        node->SetValues(QStringLiteral("caption"), column->Caption);
        // The width is stored as it stands, so a 0 is written as 0 and not as the 64 of ColWidth.
        node->SetValueInt(QStringLiteral("width"), column->Width);
        if (column->FSettings)
            column->FSettings->SaveToNode(node);
    }
}

void TReportLayout::LoadFromNode(TxmlNode *Root)
{
    // Clear empties only the columns: when there is no "layout" child, the sort order keeps its
    // earlier value.
    Clear();
    const TxmlNode *layout = Root ? Root->FindNode(LayoutNode) : nullptr;
    if (!layout)
        return;
    OrderBy.FieldName = layout->GetValues(QStringLiteral("order_by"));
    // Whatever is not "desc", a missing direction included, sorts ascending.
    OrderBy.Direction = layout->GetValues(QStringLiteral("order_direction")).compare(u"desc", Qt::CaseInsensitive) == 0
                            ? rsdDesc
                            : rsdAsc;
    for (const TxmlNode *node : layout->Children()) {
        if (!node->IsName(ColumnNode))
            continue;
        TReportColumn *column = Add(node->GetValues(QStringLiteral("name")));
        // A column the catalogue lacks is dropped together with its stored caption, width and
        // settings.
        if (!column)
            continue;
        column->Caption = node->GetValues(QStringLiteral("caption"));
        column->Width = node->GetValueInt(QStringLiteral("width"));
        // A stored 0 becomes 96 here, while ColWidth counts a 0 set in other ways as 64.
        if (column->Width == 0)
            column->Width = 96;
        // Without "options" children FSettings is not created, so its users must check it for
        // null, as RecordsPerPage and SaveToNode do.
        if (node->FindNode(OptionsNode)) {
            column->FSettings = std::make_shared<TReportColumnSettings>();
            column->FSettings->LoadFromNode(node);
        }
    }
    EnsureLeadingColumns();
}

void TReportLayout::EnsureLeadingColumns()
{
    // When the catalogue has no FileName either, the order is left alone, also for the other two
    // columns.
    if (!Find(QStringLiteral("filename")) && !Add(QStringLiteral("FileName")))
        return;
    // Each name found is brought to the front, so the last of the list ends up first: Size,
    // FileName, LineNo becomes FileName, Size, LineNo and then LineNo, FileName, Size.
    for (const char *name : {"FileName", "FileIcon", "LineNo"}) {
        const int i = IndexOf(QLatin1String(name));
        // The rotation shifts the columns before i by one and keeps their order, which a swap
        // would not. Index 0 needs no move, and -1 means there is no such column.
        if (i > 0)
            std::rotate(FColumns.begin(), FColumns.begin() + i, FColumns.begin() + i + 1);
    }
}
