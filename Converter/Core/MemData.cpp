/*
 * Keeps a table in memory as one typed column per field and lets callers reach it through a cursor
 * or by row number. Edit and Append fill a buffer, the fields read and write that buffer while it
 * is in use, and Post carries it into the columns; Cancel drops it. ReadCell and WriteCell turn
 * stored values into variants and back, and AppendCopy goes around them where two columns store
 * alike. Open must come before cursor moves and writes, and moving the cursor posts a pending
 * edit. Public row numbers count from 1, the column sequences from 0.
 */
#include "MemData.h"
#include "xDateFormat.h"
#include <QDateTime>
#include <QLocale>
#include <deque>

// One column: a null flag per row and the values in the field's own type.
// Integers and Booleans share the 32-bit sequence; dates are TDateTime
// doubles. The sequences grow in small blocks: a table filled row by row
// (a folder of 100,000 files) never moves all its cells at once, which took
// the GUI thread away for a noticeable moment at every doubling.
struct TMemData::TColumn
{
    TFieldType Type;
    // Non-zero means null. This sequence has a cell for each row whatever the type, while of the
    // sequences below only the one that Type selects is filled.
    std::deque<uint8_t> Null;
    std::deque<int32_t> Ints;
    std::deque<int64_t> Large;
    std::deque<double> Reals;
    std::deque<QString> Texts;
    std::deque<QVariant> Variants;

    explicit TColumn(TFieldType AType) : Type(AType) {}

    void Resize(size_t n)
    {
        // A row appended is one more cell: a deque's push is a store, its
        // resize a general insertion (most of the cost of adding a row).
        const auto fit = [n](auto &v, auto fill) {
            if (n == v.size() + 1)
                v.push_back(fill);
            else
                v.resize(n, fill);
        };
        // New cells start as null, so a freshly added row or field reads as empty until something
        // is written. AppendCopy relies on this when it skips null source cells.
        fit(Null, uint8_t(1));
        switch (Type) {
        case TFieldType::ftInteger:
        case TFieldType::ftBoolean:
            fit(Ints, int32_t(0));
            break;
        case TFieldType::ftLargeint:
            fit(Large, int64_t(0));
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftDateTime:
            fit(Reals, 0.0);
            break;
        case TFieldType::ftString:
        case TFieldType::ftWideString:
        case TFieldType::ftMemo:
            fit(Texts, QString());
            break;
        case TFieldType::ftVariant:
            fit(Variants, QVariant());
            break;
        }
    }

    void Erase(size_t row)
    {
        auto cut = [row](auto &v) {
            // The sequences that Type does not use are empty, so the bounds check lets the same
            // cut run over all of them.
            if (row < v.size())
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
        };
        cut(Null);
        cut(Ints);
        cut(Large);
        cut(Reals);
        cut(Texts);
        cut(Variants);
    }

    void Clear()
    {
        Null.clear();
        Ints.clear();
        Large.clear();
        Reals.clear();
        Texts.clear();
        Variants.clear();
        Null.shrink_to_fit();
        Ints.shrink_to_fit();
        Large.shrink_to_fit();
        Reals.shrink_to_fit();
        Texts.shrink_to_fit();
        Variants.shrink_to_fit();
    }
};

// ---------------------------------------------------------------- TMemField

TMemField::TMemField(TMemData *AData, int AIndex, const QString &AName, TFieldType AType, int ASize)
    : FData(AData), FIndex(AIndex), FFieldName(AName), FDataType(AType), FSize(ASize)
{
}

// In edit and insert state this returns the buffered value, before any conversion to the field's
// type or cutting to its size. With a size of 4, "abcdef" reads back whole until Post stores
// "abcd".
QVariant TMemField::Value() const
{
    FData->CheckActive();
    if (FData->FState == dsEdit || FData->FState == dsInsert)
        return FData->FBuffer[static_cast<size_t>(FIndex)];
    if (FData->FRecNo == 0)
        return {};
    return FData->ReadCell(FData->FRecNo - 1, FIndex);
}

QString TMemField::DisplayText() const
{
    const QVariant v = Value();
    QString text;
    if (!v.isNull()) {
        switch (FDataType) {
        case TFieldType::ftDateTime:
            text = FormatDateTime(QStringLiteral("c"), v.toDouble());
            break;
        case TFieldType::ftBoolean:
            text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        case TFieldType::ftFloat: {
            QLocale locale;
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3, with
            // the locale's decimal sign.
            text = locale.toString(v.toDouble(), 'g', 15);
            break;
        }
        default:
            text = v.toString();
        }
    }
    // Called for null values too, with an empty text, so a handler can supply a text for an empty
    // cell.
    if (OnGetText)
        OnGetText(*this, text, true);
    return text;
}

void TMemField::SetValue(const QVariant &AValue)
{
    FData->CheckActive();
    if (FData->FState != dsEdit && FData->FState != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (ReadOnly)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(FFieldName));
    FData->FBuffer[static_cast<size_t>(FIndex)] = AValue;
}

// ----------------------------------------------------------------- TMemData

TMemData::TMemData()
{
    // Must be the first field added: Post and AppendCopy write the new id to index 0.
    TMemField *recId = AddField(QStringLiteral("RecId"), TFieldType::ftInteger);
    recId->ReadOnly = true;
}

// Defined here and not in the header because destroying the columns needs the complete TColumn
// type.
TMemData::~TMemData() = default;

TMemField *TMemData::AddField(const QString &AName, TFieldType AType, int ASize)
{
    if (FindField(AName))
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AName));
    if (FState == dsEdit || FState == dsInsert)
        throw EDatabaseError(QStringLiteral("Cannot add a field while a row is edited"));
    const int index = static_cast<int>(FFields.size());
    // Fields are held by pointer, so a TMemField handed out earlier stays valid when the vector
    // grows.
    FFields.push_back(std::make_unique<TMemField>(this, index, AName, AType, ASize));
    FColumns.push_back(std::make_unique<TColumn>(AType));
    // A field added to a filled table gets a null cell for each existing row, which keeps all
    // columns at FCount cells.
    FColumns.back()->Resize(static_cast<size_t>(FCount));
    return FFields.back().get();
}

// A linear search that ignores case, so "recid" finds "RecId" and counts as a duplicate in
// AddField. Code that runs per row does better to keep the pointer or the index.
TMemField *TMemData::FindField(const QString &AName) const
{
    for (const auto &field : FFields)
        if (field->FieldName().compare(AName, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TMemField *TMemData::FieldByName(const QString &AName) const
{
    TMemField *field = FindField(AName);
    if (!field)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(AName));
    return field;
}

void TMemData::Open()
{
    if (FState != dsInactive)
        return;
    FState = dsBrowse;
    FRecNo = 0;
    FEof = FBof = true;
}

// Drops a pending edit along with the rows. The fields stay, and FNextRecId goes on counting, so
// ids are not given out again after reopening.
void TMemData::Close()
{
    ClearRows();
    FBuffer.clear();
    FState = dsInactive;
}

void TMemData::ClearRows()
{
    for (auto &column : FColumns)
        column->Clear();
    FCount = 0;
    FRecNo = 0;
    FEof = FBof = true;
}

void TMemData::CheckActive() const
{
    if (FState == dsInactive)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Brings the table to browse state before the cursor moves or a row is added. A pending edit is
// written to its row first, because the buffer belongs to the row being left.
void TMemData::CheckBrowseMode()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        Post();
}

void TMemData::SetRecNo(int Value)
{
    CheckBrowseMode();
    // An empty table has no valid row to clamp to: the bounds would be 1 and 0.
    if (FCount == 0) {
        FRecNo = 0;
        FEof = FBof = true;
        return;
    }
    // With 10 rows, 0 goes to row 1 and 25 to row 10. Both flags are cleared here, so First and
    // Last set theirs only after this call.
    FRecNo = qBound(1, Value, FCount);
    FEof = FBof = false;
}

void TMemData::First()
{
    SetRecNo(1);
    FBof = true;
}

void TMemData::Last()
{
    SetRecNo(FCount);
    FEof = true;
}

void TMemData::Next()
{
    CheckBrowseMode();
    FBof = false;
    // Eof is set by the step past the last row, not on arriving there. With 3 rows, the Next from
    // row 3 leaves the cursor at 3 and sets Eof, so a loop of First, test Eof, Next handles row 3
    // as well.
    if (FRecNo >= FCount)
        FEof = true;
    else
        ++FRecNo;
}

void TMemData::Prior()
{
    CheckBrowseMode();
    FEof = false;
    if (FRecNo <= 1)
        FBof = true;
    else
        --FRecNo;
}

void TMemData::Edit()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FRecNo == 0)
        throw EDatabaseError(QStringLiteral("Cannot modify an empty dataset"));
    // The whole row is copied, since Post writes all fields back, changed or not. The row's id
    // passes through the buffer this way too.
    FBuffer.resize(FFields.size());
    for (int i = 0; i < FieldCount(); ++i)
        FBuffer[static_cast<size_t>(i)] = ReadCell(FRecNo - 1, i);
    FState = dsEdit;
}

void TMemData::Append()
{
    CheckBrowseMode();
    // No row is stored yet: RecordCount and RecNo stay as they are and no id is used up until
    // Post, so Cancel only has to drop the buffer.
    FBuffer.assign(FFields.size(), QVariant());
    FState = dsInsert;
}

void TMemData::AppendRowStorage()
{
    for (auto &column : FColumns)
        column->Resize(static_cast<size_t>(FCount) + 1);
    ++FCount;
}

void TMemData::Post()
{
    CheckActive();
    if (FState == dsInsert) {
        // The storage grows before FRecNo moves to the new row; from there inserted and edited
        // rows share the write loop below.
        AppendRowStorage();
        FRecNo = FCount;
        FBuffer[0] = FNextRecId++;
    } else if (FState != dsEdit) {
        // Post in browse state does nothing, so an extra call is harmless.
        return;
    }
    for (int i = 0; i < FieldCount(); ++i)
        WriteCell(FRecNo - 1, i, FBuffer[static_cast<size_t>(i)]);
    FState = dsBrowse;
    FEof = FBof = false;
    FBuffer.clear();
}

void TMemData::AppendCopy(const TMemData &Source, int SourceRecNo, const std::vector<std::pair<int, int>> &Copies)
{
    CheckBrowseMode();
    if (SourceRecNo < 1 || SourceRecNo > Source.FCount)
        throw EDatabaseError(QStringLiteral("No row %1 to copy").arg(SourceRecNo));
    AppendRowStorage();
    FRecNo = FCount;
    const auto row = static_cast<size_t>(FCount - 1);
    const auto from = static_cast<size_t>(SourceRecNo - 1);
    WriteCell(int(row), 0, FNextRecId++);
    for (const auto &[sourceIndex, index] : Copies) {
        const TColumn &s = *Source.FColumns.at(static_cast<size_t>(sourceIndex));
        if (s.Null[from])
            continue; // the new row's cell is null already
        TColumn &c = *FColumns.at(static_cast<size_t>(index));
        // Differing types go through a variant, and WriteCell converts the value and sets the null
        // flag itself. That is why these branches continue past the end of the loop body.
        if (s.Type != c.Type) {
            WriteCell(int(row), index, Source.ReadCell(int(from), sourceIndex));
            continue;
        }
        switch (c.Type) {
        case TFieldType::ftInteger:
        case TFieldType::ftBoolean:
            c.Ints[row] = s.Ints[from];
            break;
        case TFieldType::ftLargeint:
            c.Large[row] = s.Large[from];
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftDateTime:
            c.Reals[row] = s.Reals[from];
            break;
        case TFieldType::ftString:
        case TFieldType::ftWideString:
        case TFieldType::ftMemo: {
            // A text of the source's field fits this one, or is cut.
            const int size = FFields[static_cast<size_t>(index)]->Size();
            const int sourceSize = Source.FFields[static_cast<size_t>(sourceIndex)]->Size();
            // A direct copy is allowed only when the source's size guarantees a fit. From size 20
            // to 50 the text is copied as it is; from 50 to 20, or from an unlimited source (size
            // 0), it goes through WriteCell, which cuts it to 20.
            if (c.Type != TFieldType::ftMemo && size > 0 && (sourceSize <= 0 || sourceSize > size)) {
                WriteCell(int(row), index, Source.ReadCell(int(from), sourceIndex));
                continue;
            }
            c.Texts[row] = s.Texts[from];
            break;
        }
        case TFieldType::ftVariant:
            c.Variants[row] = s.Variants[from];
            break;
        }
        c.Null[row] = 0;
    }
    FEof = FBof = false;
}

void TMemData::Cancel()
{
    if (FState == dsEdit || FState == dsInsert) {
        FState = dsBrowse;
        FBuffer.clear();
    }
}

void TMemData::Delete()
{
    CheckActive();
    // A pending edit is dropped, not posted, since its row is about to go.
    Cancel();
    if (FRecNo == 0)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    for (auto &column : FColumns)
        column->Erase(static_cast<size_t>(FRecNo) - 1);
    --FCount;
    if (FCount == 0) {
        // Otherwise FRecNo keeps its number and so points at the following row: deleting row 3 of
        // 5 makes the old row 4 the new row 3. Deleting row 5 steps back to row 4 and sets Eof.
        FRecNo = 0;
        FEof = FBof = true;
    } else if (FRecNo > FCount) {
        FRecNo = FCount;
        FEof = true;
    }
}

// Reads the stored cell, not the edit buffer, so a row being edited shows its old values here
// until Post. A row or field out of range gives an invalid variant, not an exception.
QVariant TMemData::Cell(int RecNo, int FieldIndex) const
{
    if (RecNo < 1 || RecNo > FCount || FieldIndex < 0 || FieldIndex >= FieldCount())
        return {};
    return ReadCell(RecNo - 1, FieldIndex);
}

bool TMemData::CellIsNull(int RecNo, int FieldIndex) const
{
    if (RecNo < 1 || RecNo > FCount || FieldIndex < 0 || FieldIndex >= FieldCount())
        return true;
    return FColumns[static_cast<size_t>(FieldIndex)]->Null[static_cast<size_t>(RecNo) - 1] != 0;
}

void TMemData::SetCell(int RecNo, int FieldIndex, const QVariant &Value)
{
    CheckActive();
    // The buffer holds a copy of the whole row, and a later Post would overwrite a cell written
    // behind it.
    if (FState == dsEdit || FState == dsInsert)
        throw EDatabaseError(QStringLiteral("Cannot write a cell while a row is edited"));
    if (RecNo < 1 || RecNo > FCount || FieldIndex < 0 || FieldIndex >= FieldCount())
        return;
    // ReadOnly is not consulted here; only the field's SetValue checks it.
    WriteCell(RecNo - 1, FieldIndex, Value);
}

void TMemData::EnableControls()
{
    // The count stops at zero, so a surplus call cannot cancel out a later DisableControls.
    if (FDisableCount > 0)
        --FDisableCount;
}

void TMemData::EndLoading()
{
    if (FLoadingCount > 0)
        --FLoadingCount;
}

// Does no range check of its own: callers pass a Row from 0 to FCount - 1 and a valid field index.
QVariant TMemData::ReadCell(int Row, int FieldIndex) const
{
    const TColumn &c = *FColumns[static_cast<size_t>(FieldIndex)];
    const auto r = static_cast<size_t>(Row);
    // The flag has to be tested first, because a numeric cell set to null keeps its old number in
    // the sequence.
    if (c.Null[r])
        return {};
    switch (c.Type) {
    case TFieldType::ftInteger:
        return c.Ints[r];
    case TFieldType::ftBoolean:
        return c.Ints[r] != 0;
    case TFieldType::ftLargeint:
        return QVariant::fromValue<qlonglong>(c.Large[r]);
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
        return c.Reals[r];
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
        return c.Texts[r];
    case TFieldType::ftVariant:
        return c.Variants[r];
    }
    return {};
}

namespace {
// Days since 1899-12-30 for a date-time variant; numbers pass through.
double ToDateTimeDays(const QVariant &v)
{
    // Only a QDateTime is converted. A double, as ReadCell returns for a date field, is taken as a
    // day count already, so a value that was read can be written back unchanged.
    if (v.metaType().id() == QMetaType::QDateTime) {
        static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
        const QDateTime dt = v.toDateTime();
        const QDateTime local(dt.date(), dt.time());
        // 86400000 is the number of milliseconds in a day; the time of day becomes the fraction,
        // so noon is .5.
        return static_cast<double>(epoch.msecsTo(local)) / 86400000.0;
    }
    return v.toDouble();
}
}

void TMemData::WriteCell(int Row, int FieldIndex, const QVariant &Value)
{
    TColumn &c = *FColumns[static_cast<size_t>(FieldIndex)];
    const auto r = static_cast<size_t>(Row);
    // A variant column is null only for an invalid variant. A valid variant that holds a null
    // value of some type is stored as it is.
    const bool isNull = Value.isNull() && c.Type != TFieldType::ftVariant;
    c.Null[r] = isNull || !Value.isValid();
    if (c.Null[r]) {
        // Texts and variants are emptied so that a null cell does not hold on to their memory;
        // numbers take the same room either way.
        switch (c.Type) {
        case TFieldType::ftString:
        case TFieldType::ftWideString:
        case TFieldType::ftMemo:
            c.Texts[r].clear();
            break;
        case TFieldType::ftVariant:
            c.Variants[r].clear();
            break;
        default:
            break;
        }
        return;
    }
    switch (c.Type) {
    case TFieldType::ftInteger:
        c.Ints[r] = Value.toInt();
        break;
    case TFieldType::ftBoolean:
        c.Ints[r] = Value.toBool() ? 1 : 0;
        break;
    case TFieldType::ftLargeint:
        c.Large[r] = Value.toLongLong();
        break;
    case TFieldType::ftFloat:
        c.Reals[r] = Value.toDouble();
        break;
    case TFieldType::ftDateTime:
        c.Reals[r] = ToDateTimeDays(Value);
        break;
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo: {
        QString text = Value.toString();
        const TMemField &field = *FFields[static_cast<size_t>(FieldIndex)];
        // A size of 0 means no limit, and memos are not cut at all. The size counts UTF-16 units,
        // as QString does.
        if (c.Type != TFieldType::ftMemo && field.Size() > 0 && text.size() > field.Size())
            text.truncate(field.Size());
        c.Texts[r] = std::move(text);
        break;
    }
    case TFieldType::ftVariant:
        c.Variants[r] = Value;
        break;
    }
}
