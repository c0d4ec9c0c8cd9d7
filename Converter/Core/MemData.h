#pragma once
// An in-memory table: typed columns, rows addressed by record number (from 1)
// and a cursor with browse, edit and insert states. The record stores keep
// their rows here. Values are stored per column in their own type so that a
// table of 100,000 rows stays small, and a list view can read any cell by row
// and column without moving the cursor.
#include "Exceptions.h"
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

enum class TFieldType { ftString, ftWideString, ftInteger, ftLargeint, ftBoolean, ftFloat, ftDateTime, ftMemo, ftVariant };

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

class TMemData;
class TMemField;

// Makes the text a field shows for its current value (Text starts as the
// field's own display text); DisplayText is false when the text is meant
// for editing.
using TFieldGetTextEvent = std::function<void(const TMemField &Sender, QString &Text, bool DisplayText)>;

class TMemField
{
public:
    TMemField(TMemData *AData, int AIndex, const QString &AName, TFieldType AType, int ASize);

    const QString &FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    int Index() const { return FIndex; }
    TMemData *DataSet() const { return FData; }

    // Shown in grids.
    bool Visible = true;
    // The caption of a column; the field name when empty.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString &Value) { FDisplayLabel = Value; }
    // Free for the owner of the table (the record stores keep "shown" here).
    int DesignInfo = 0;
    bool ReadOnly = false;

    // The value of the current row (of the edit buffer in edit and insert
    // state); a null variant for a null cell.
    QVariant Value() const;
    // Needs edit or insert state.
    void SetValue(const QVariant &AValue);
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }

    // The text the field shows for the current value: OnGetText's when set,
    // else empty for a null value, dates in the short date and long time
    // format, "True"/"False", numbers in the user's locale, text as it is.
    QString DisplayText() const;
    TFieldGetTextEvent OnGetText;

    int32_t AsInteger() const { return Value().toInt(); }
    int64_t AsLargeInt() const { return Value().toLongLong(); }
    bool AsBoolean() const { return Value().toBool(); }
    double AsFloat() const { return Value().toDouble(); }
    QString AsString() const { return Value().toString(); }
    void SetAsInteger(int32_t V) { SetValue(V); }
    void SetAsLargeInt(int64_t V) { SetValue(QVariant::fromValue<qlonglong>(V)); }
    void SetAsBoolean(bool V) { SetValue(V); }
    void SetAsFloat(double V) { SetValue(V); }
    void SetAsString(const QString &V) { SetValue(V); }

private:
    TMemData *FData; // the table that owns this field
    int FIndex;
    QString FFieldName;
    TFieldType FDataType;
    int FSize;
    QString FDisplayLabel;
};

class TMemData
{
public:
    TMemData();
    ~TMemData();
    TMemData(const TMemData &) = delete;
    TMemData &operator=(const TMemData &) = delete;

    // Fields. "RecId" (the row's own id, given when the row is first posted,
    // read-only) is always the first field.
    TMemField *AddField(const QString &AName, TFieldType AType, int ASize = 0);
    TMemField *FindField(const QString &AName) const;
    // Raises when there is no such field.
    TMemField *FieldByName(const QString &AName) const;
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TMemField *Fields(int Index) const { return FFields.at(static_cast<size_t>(Index)).get(); }
    TMemField *RecIdField() const { return FFields.front().get(); }

    // Opening makes the table usable; closing drops every row.
    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    TDataSetState State() const { return FState; }

    int RecordCount() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    // The current row, 1..RecordCount; 0 when the table is empty.
    int RecNo() const { return FRecNo; }
    // Moves to a row (clamped to the table); a pending edit is posted first.
    void SetRecNo(int Value);
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }

    // Edit the current row / add a row at the end; Post writes, Cancel drops.
    void Edit();
    void Append();
    void Post();
    void Cancel();
    // Removes the current row; the row after it becomes current.
    void Delete();

    // A grid's access by row, without the cursor. RecNo from 1.
    QVariant Cell(int RecNo, int FieldIndex) const;
    bool CellIsNull(int RecNo, int FieldIndex) const;
    // Writes one cell without the cursor and without edit state (bulk
    // renumbering of a column); nothing for a row or field out of range.
    // Raises while a row is edited or inserted.
    void SetCell(int RecNo, int FieldIndex, const QVariant &Value);

    // Adds a row at the end (and makes it current) whose cells are those
    // of row SourceRecNo of Source, field by field as Copies pairs them
    // (source index, index here); the other cells are null. The same as
    // Append, a SetValue of each non-null source value and Post, without
    // the values passing through variants where the two fields keep them
    // alike (a report copies every row of its store this way).
    void AppendCopy(const TMemData &Source, int SourceRecNo, const std::vector<std::pair<int, int>> &Copies);

    // Grids stop repainting while controls are disabled (nested).
    void DisableControls() { ++FDisableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }
    // Bulk loading: many rows appended at once (nested).
    void BeginLoading() { ++FLoadingCount; }
    void EndLoading();
    bool Loading() const { return FLoadingCount > 0; }

private:
    friend class TMemField;
    struct TColumn;

    QVariant ReadCell(int Row, int FieldIndex) const; // Row from 0
    void WriteCell(int Row, int FieldIndex, const QVariant &Value);
    void CheckActive() const;
    void CheckBrowseMode();
    void AppendRowStorage();
    void ClearRows();

    std::vector<std::unique_ptr<TMemField>> FFields;
    std::vector<std::unique_ptr<TColumn>> FColumns;
    std::vector<QVariant> FBuffer; // edit buffer, one per field
    TDataSetState FState = dsInactive;
    int FCount = 0;
    int FRecNo = 0;
    bool FEof = true;
    bool FBof = true;
    int32_t FNextRecId = 1;
    int FDisableCount = 0;
    int FLoadingCount = 0;
};
