/*
 * Turns the callbacks of a folder enumeration into table rows and numbers those rows for display.
 * The enumerator calls AddFile and AddFolder with itself as the first argument. Each call is
 * dropped unless that pointer equals FEnum, so an enumeration that was cancelled or has ended
 * cannot add rows. Clear readies the store for a bulk load without duplicate checks, the end of an
 * update switches those checks on, and EnumComplete then writes the folder-first natural order
 * into the order field. Size, date and archive flag come from the enumerator's search record, or
 * from the file itself for a direct addition with a null enumerator.
 */
#include "list/FileStore.h"

#include "FileNameBytes.h"
#include "NaturalOrder.h"
#include "ParallelRanges.h"
#include "dmProject.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QDateTime>
#include <QLocale>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The text after the last separator of a path without its trailing ones.
QString LastComponent(const QString &Path)
{
    // Both kinds of slash count as separators. "/a/b/" first shrinks to "/a/b", then start stops
    // behind the second slash and the answer is "b". A path made of separators alone gives an
    // empty string, which AddFolder replaces by the whole path.
    qsizetype end = Path.size();
    while (end > 0 && (Path[end - 1] == u'/' || Path[end - 1] == u'\\'))
        --end;
    qsizetype start = end;
    while (start > 0 && Path[start - 1] != u'/' && Path[start - 1] != u'\\')
        --start;
    return Path.mid(start, end - start);
}

} // namespace


QString FieldValueText(TFieldType Type, const QVariant &Value)
{
    // The null test comes before the switch because the conversions below would turn a null into a
    // value, for example "False" for an empty boolean or "0" for an empty integer.
    if (Value.isNull() || !Value.isValid())
        return QString();
    switch (Type) {
    case TFieldType::ftDateTime:
        return FormatDateTime(QStringLiteral("c"), Value.toDouble());
    case TFieldType::ftBoolean:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::ftFloat:
        return QLocale().toString(Value.toDouble(), 'g', 15);
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        return QString::number(Value.toLongLong());
    default:
        return Value.toString();
    }
}

// ---------------------------------------------------------------------------

TFileStore::TFileStore(const QString &AName) : TDataStore(AName) {}

TFileStore::~TFileStore() = default;

void TFileStore::CreateFields()
{
    // The base fields must exist first: the rows filled here also use the base store's order,
    // visibility, folder and loaded fields.
    TDataStore::CreateFields();
    FfieldFilePath = AddField(QStringLiteral("FilePath"), TFieldType::ftWideString, false, 1024);
    FfieldVirtualPath = AddField(QStringLiteral("VirtualPath"), TFieldType::ftWideString, false, 1024);
    FfieldName = AddField(QStringLiteral("FileName"), TFieldType::ftWideString, true, 255);
    FfieldName->SetDisplayLabel(QStringLiteral("File name"));
    // The text of a name or path (what reports show) spells bytes that are
    // no UTF-8 as the list does, "\xNN": the value itself keeps them, and
    // would be written as U+FFFD, a name of another file.
    for (TMemField *name : {FfieldFilePath, FfieldVirtualPath, FfieldName})
        name->OnGetText = [](const TMemField &, QString &Text, bool) { Text = DisplayFileName(Text); };
    FfieldFileType = AddField(QStringLiteral("FileType"), TFieldType::ftString, true, 6);
    FfieldFileType->SetDisplayLabel(QStringLiteral("File type"));
    FfieldPIDL = AddField(QStringLiteral("PIDL"), TFieldType::ftVariant, false);
    FfieldZipFile = AddField(QStringLiteral("ZipFile"), TFieldType::ftBoolean, false);
    FfieldModifyDate = AddField(QStringLiteral("ModifyDate"), TFieldType::ftDateTime, true);
    FfieldModifyDate->SetDisplayLabel(QStringLiteral("Modify date"));
    FfieldFileSize = AddField(QStringLiteral("FileSize"), TFieldType::ftLargeint, true);
    FfieldFileSize->SetDisplayLabel(QStringLiteral("File size"));
}

std::unique_ptr<TInfoObject> TFileStore::LoadInfo(const QVariant &Value, int Level)
{
    return GetInfoObject(Value.toString(), Level);
}

void TFileStore::Clear()
{
    // The flag and the hash are reset together with the rows. With FCheckAdd off, the next bulk
    // load skips the linear search for duplicates, and a folder met in the previous listing can
    // become a row again.
    TDataStore::Clear();
    FCheckAdd = false;
    FFolderHash.clear();
}

std::shared_ptr<IFileEnumClient> TFileStore::AsEnumClient()
{
    // The aliasing constructor with an empty owner gives a pointer that is usable but counts no
    // references, so dropping the last copy does not delete the store.
    return std::shared_ptr<IFileEnumClient>(std::shared_ptr<void>(), static_cast<IFileEnumClient *>(this));
}

void TFileStore::DoEndUpdate()
{
    // From here on AddFile searches for the path before adding it. With FEnum null, late calls of
    // the finished enumerator are refused, while direct additions that pass a null Enum still
    // match.
    FCheckAdd = true;
    FEnum = nullptr;
}

void TFileStore::AddRecordID(TFileIDList &List, int RecNo)
{
    // Folders have no details to read, and a row with an owner is left out too. The id handed on
    // is the FilePath, which LoadInfo gets back as its Value.
    const TMemData *data = Data();
    if (data->Cell(RecNo, fieldIsFolder()->Index()).toBool() || !data->CellIsNull(RecNo, fieldOwner()->Index()))
        return;
    List.Add(RecNo, data->Cell(RecNo, FfieldFilePath->Index()));
}

void TFileStore::DoDelete()
{
    // Record number 0 means that there is no current row. The message goes out before the deletion
    // because the path is read from the current row, which is gone afterwards.
    if (Data()->RecNo() == 0)
        return;
    if (auto bus = MessageBus)
        bus->Publish(Name() + QStringLiteral(".file.delete"), QVariant(FfieldFilePath->AsString()));
    Data()->Delete();
}

bool TFileStore::AllowFile(const QString &)
{
    return true;
}

QString TFileStore::FieldText(const TMemField *Field, const QVariant &Value) const
{
    // Fields are told apart by pointer, so these two cases apply to this store's own fields. A
    // null size stays empty instead of reading as a size of zero.
    if (Field == FfieldFileSize)
        return Value.isNull() ? QString() : FormatFileSize(false, Value.toLongLong());
    if (Field == FfieldName || Field == FfieldFilePath)
        return DisplayFileName(Value.toString()); // raw name bytes spelt out; the field keeps them

    return FieldValueText(Field->DataType(), Value);
}

void TFileStore::SetSizeAndDate(const TSearchRec *Rec, const QString &FileName)
{
    TSearchRec found;
    if (!Rec) {
        // A direct addition: the file itself, whatever its attributes. A file
        // that vanished meanwhile leaves size and date empty.
        const TFileStatus info = FileStatusOf(FileName);
        if (!info.Exists)
            return;
        // Seconds and nanoseconds are joined into milliseconds: 1 s and 250000000 ns give 1000 +
        // 250 = 1250.
        found.Time = DateTimeFromQDateTime(
            QDateTime::fromMSecsSinceEpoch(info.ModifiedSecs * 1000 + info.ModifiedNSecs / 1000000));
        found.Size = info.IsDir ? 0 : info.Size;
        found.Attr = info.IsDir ? faDirectory : 0;
        Rec = &found;
    }
    // A directory leaves the size field null, so its cell is blank and not "0". A negative size in
    // the record marks an item of an archive, which the next test sorts out.
    if (!(Rec->Attr & faDirectory) && Rec->Size >= 0)
        FfieldFileSize->SetAsLargeInt(Rec->Size);
    if (Rec->Size >= 0) {
        if (Rec->Time != 0)
            FfieldModifyDate->SetAsFloat(Rec->Time);
        FfieldZipFile->SetAsBoolean(false);
    } else {
        // Items of an archive have neither size nor date here.
        FfieldZipFile->SetAsBoolean(true);
    }
}

void TFileStore::PublishAdded(int RecNo)
{
    // While an update is open no message goes out for single rows, which spares listeners one
    // message per file of a bulk load.
    if (UpdateCount() == 0)
        if (auto bus = MessageBus)
            bus->Publish(Name() + QStringLiteral(".file.add"), QVariant(RecNo));
}

void TFileStore::AddFile(IFileEnum *Enum, const QString &FileName, const QString &Item)
{
    if (Enum != FEnum)
        return; // a stale enumeration
    if (FCheckAdd) {
        // Locate moves the current record when it finds the path, so the position is put back
        // before returning. A saved number of 0 means there was no current row to return to.
        const int saved = Data()->RecNo();
        const bool present = Locate(FileName);
        if (saved > 0)
            Data()->SetRecNo(saved);
        if (present)
            return;
    }
    // A direct addition has no search record, so the hidden-file test does not apply to it.
    const TSearchRec *rec = Enum ? Enum->CurrentSearchRec() : nullptr;
    if (rec && (rec->Attr & faHidden) && !FShowHidden)
        return;
    if (!AllowFile(FileName))
        return;
    TMemData *data = Data();
    // From Append to Post the row is pending. Each way out in between, by exception or by a stale
    // enumeration, must cancel it, or a half-filled row would stay open in the table.
    data->Append();
    try {
        FfieldFilePath->SetAsString(FileName);
        fieldOrderID()->SetAsInteger(data->RecordCount() + 1);
        fieldIsLoaded()->SetAsBoolean(false);
        fieldVisible()->SetAsBoolean(true);
        fieldIsFolder()->SetAsBoolean(false);
        FfieldName->SetAsString(LastComponent(FileName));
        FfieldFileType->SetAsString(GetFileExtLower(FileName));
        if (!Item.isEmpty())
            FfieldPIDL->SetValue(ItemPathToPIDL(Item));
        SetSizeAndDate(rec, FileName);
        // The subclass hook runs while the row is still pending, so it can fill more fields of the
        // same row before Post.
        AfterAddRecord();
    } catch (...) {
        data->Cancel();
        throw;
    }
    if (Enum != FEnum) {
        data->Cancel(); // the enumeration went stale while the row was filled
        return;
    }
    data->Post();
    PublishAdded(data->RecNo());
}

void TFileStore::AddFolder(IFileEnum *Enum, const QString &Folder, const QString &)
{
    if (Enum != FEnum)
        return;
    if (FFolderHash.contains(Folder))
        return;
    // The folder is remembered before the tests for allowed and hidden folders, so one that was
    // refused is not looked at again until Clear empties the hash.
    FFolderHash.insert(Folder);
    if (!FAllowFolders)
        return;
    const TSearchRec *rec = Enum ? Enum->CurrentSearchRec() : nullptr;
    if (rec && (rec->Attr & faHidden) && !FShowHidden)
        return;
    TMemData *data = Data();
    data->Append();
    try {
        FfieldFilePath->SetAsString(Folder);
        QString name = LastComponent(Folder);
        if (name.isEmpty())
            name = Folder; // a drive root
        // A folder row counts as loaded from the start because the workers have nothing to read
        // for it; AddRecordID skips folders as well.
        fieldIsLoaded()->SetAsBoolean(true);
        fieldIsFolder()->SetAsBoolean(true);
        fieldOrderID()->SetAsInteger(data->RecordCount() + 1);
        fieldVisible()->SetAsBoolean(true);
        FfieldFileType->SetAsString(QStringLiteral("folder"));
        // The four characters of the ending are cut: "Docs.lnk" shows as "Docs". FilePath keeps
        // the folder passed in, while VirtualPath names the entry inside the listed folder. Enum
        // can be used here because rec came from it.
        if (rec && rec->Name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) {
            // A shortcut that leads to a folder shows under its own name.
            name = rec->Name.left(rec->Name.size() - 4);
            FfieldVirtualPath->SetAsString(IncludeTrailingSlash(Enum->CurrentFolder()) + name);
        }
        FfieldName->SetAsString(name);
        SetSizeAndDate(rec, Folder);
    } catch (...) {
        data->Cancel();
        throw;
    }
    data->Post();
    PublishAdded(data->RecNo());
}

bool TFileStore::EnumComplete(const std::function<bool()> &Between)
{
    TMemData *data = Data();
    const int count = data->RecordCount();
    // Folders first, then names in natural order. Most comparisons end at
    // the first sixteen bytes of the names' sort keys, made once per name;
    // a large folder's keys are made and sorted on a few threads (the
    // window waits for them).
    struct TItem
    {
        bool File;
        TNaturalKeyPrefix Prefix;
        int RecNo;
    };
    // The vectors grow chunk by chunk within the room reserved here: the
    // first touch of a few megabytes is not one stall of its own.
    std::vector<QString> names;
    // Record numbers start at 1, so slot 0 of names stays unused and a name is found by its RecNo
    // directly.
    names.reserve(size_t(count) + 1);
    names.resize(1);
    std::vector<TItem> items;
    items.reserve(size_t(count));
    const int folderField = fieldIsFolder()->Index();
    const int nameField = FfieldName->Index();
    const auto goOn = [&] { return !Between || Between(); };
    // The table is only read here, each thread its own rows; with Between,
    // in chunks of a few milliseconds each.
    const qsizetype chunk = Between ? NumberingChunk : qsizetype(count);
    // With Between, 70000 rows are read as 32768, 32768 and 4464. The vectors are resized before
    // the threads start, so each thread writes to slots that already exist and do not move.
    for (qsizetype first = 0; first < count; first += chunk) {
        if (!goOn())
            return false;
        const qsizetype size = qMin(chunk, count - first);
        names.resize(size_t(first + size) + 1);
        items.resize(size_t(first + size));
        ParallelRanges::ForRanges(size, [&](qsizetype Begin, qsizetype End) {
            for (qsizetype i = first + Begin; i < first + End; ++i) {
                const int r = int(i) + 1;
                names[size_t(r)] = data->Cell(r, nameField).toString();
                items[size_t(i)] = {!data->Cell(r, folderField).toBool(), NaturalKeyPrefix(names[size_t(r)]), r};
            }
        });
    }
    // A folder has File false and comes before a file. Equal prefixes do not prove equal names, so
    // the full comparison follows. The record number breaks the last tie, which gives one definite
    // order however the parts were divided among threads.
    const auto less = [&names](const TItem &x, const TItem &y) {
        if (x.File != y.File)
            return y.File;
        if (!(x.Prefix == y.Prefix))
            return x.Prefix < y.Prefix;
        const int c = CompareNatural(names[size_t(x.RecNo)], names[size_t(y.RecNo)]);
        return c != 0 ? c < 0 : x.RecNo < y.RecNo;
    };
    if (!goOn())
        return false;
    ParallelRanges::SortParts(items.begin(), items.end(), less);
    for (int level = 0; level < ParallelRanges::MergeLevels(count); ++level) {
        if (!goOn())
            return false;
        ParallelRanges::MergeLevel(items.begin(), items.end(), less, level);
    }
    if (!goOn())
        return false;
    // Nothing is written to the table until the sort is complete. A stop at an earlier step
    // therefore leaves the old numbers whole, not a mixture of old and new.
    const int orderField = fieldOrderID()->Index();
    for (int i = 0; i < count; ++i)
        data->SetCell(items[size_t(i)].RecNo, orderField, i + 1);
    return true;
}

void TFileStore::CancelEnum()
{
    if (FEnum)
        FEnum->Abort();
    FEnum = nullptr;
}

bool TFileStore::Locate(const QString &FileName)
{
    // A linear scan over the paths, so its cost grows with the row count for each call. The
    // current record stays where it was when nothing matches.
    TMemData *data = Data();
    const int field = FfieldFilePath->Index();
    for (int r = 1; r <= data->RecordCount(); ++r) {
        if (data->Cell(r, field).toString() == FileName) {
            data->SetRecNo(r);
            return true;
        }
    }
    return false;
}
