/*
 * Runs SQL on a SQLite file and copies query results into in-memory tables. A statement is
 * prepared, its named parameters are bound from a packed string, and it is stepped to its end; a
 * query's rows are gathered first, then its columns are typed and the rows converted into a
 * TMemData. SQLite failures are raised as ESQLiteError, and the statement wrapper finalizes the
 * statement on the way out. The functions at the end share one process-wide database pointer:
 * CreateSQLiteDatabase must set it before OpenSQLiteQuery can run, and FreeSQLiteDatabase closes
 * it and removes its file.
 */
#include "xSQLite.h"
#include "FileNameBytes.h"
#include "Formats/Paper/PaperSizes.h"
#include "MemData.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <sqlite3.h>
#include <vector>

namespace {

TxSQLiteDatabase *WorkingDatabase = nullptr; // owned here, made and freed by report tasks

// Columns of a result that hold text get this size, as the report fields.
constexpr int TextFieldSize = 255;

// The message belongs to the connection, so it has to be copied before that connection is closed.
// The handle is null when sqlite3_open_v2 had no memory even for the connection object.
QString SQLiteMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// SQLite passes lengths in bytes and text without a terminator, so 10 bytes are 5 UTF-16 units.
int CollateUTF16(void *context, int length1, const void *text1, int length2, const void *text2)
{
    const auto *collator = static_cast<const QCollator *>(context);
    const QStringView a(static_cast<const char16_t *>(text1), length1 / 2);
    const QStringView b(static_cast<const char16_t *>(text2), length2 / 2);
    const int order = collator->compare(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// SQLite calls this when the connection that holds the collation closes.
void DeleteCollator(void *context)
{
    delete static_cast<QCollator *>(context);
}

// Owns one prepared statement and borrows the connection, which must outlive it. Copying is barred
// because two owners would finalize the same handle.
class TStatement
{
public:
    TStatement(sqlite3 *db, const QString &sql) : FDB(db)
    {
        const QByteArray text = sql.toUtf8();
        // After preparing, this points just past the first statement: "select 1;" leaves nothing
        // and "select 1;;" leaves ";", both accepted, while "select 1; select 2" is refused.
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &FStmt, &tail) != SQLITE_OK)
            throw ESQLiteError(SQLiteMessage(db));
        // One statement a call: whatever follows would run unseen.
        if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
            // A constructor that throws gets no destructor call, so the statement has to be
            // finalized here. After a failed prepare the handle is null and there is nothing to
            // release.
            sqlite3_finalize(FStmt);
            throw ESQLiteError(QStringLiteral("Only one SQL statement can run at a time"));
        }
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;
    sqlite3_stmt *Handle() const { return FStmt; }
    // True for a row, false at the end.
    bool Step()
    {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw ESQLiteError(SQLiteMessage(FDB));
    }

private:
    sqlite3 *FDB;
    sqlite3_stmt *FStmt = nullptr;
};

struct TParamItem
{
    QChar Type;
    QString Name;
    QString Value;
};

// Splits the packed string into items. With "|" standing for the character 5, "i:id=7|s:note=a=b"
// gives id with 7 and note with "a=b", because the first "=" ends the name. Empty items are
// skipped, so a separator at either end does no harm.
QList<TParamItem> ParseParams(const QString &params)
{
    QList<TParamItem> items;
    for (const QString &item : params.split(QChar(5))) {
        if (item.isEmpty())
            continue;
        TParamItem p;
        p.Type = item.front();
        // The search starts at 2 to pass over the type letter and the character after it.
        const qsizetype eq = item.indexOf(u'=', 2);
        p.Name = eq < 0 ? item.mid(2) : item.mid(2, eq - 2);
        p.Value = eq < 0 ? QString() : item.mid(eq + 1);
        // Checked for each item, even one the SQL does not use; capital letters are refused too.
        if (QStringLiteral("ilswdgtb").indexOf(p.Type) < 0)
            throw Exception(QStringLiteral("Unknown parameter type: ") + p.Type);
        items << p;
    }
    return items;
}

// Without wide the value must fit 32 bits: "3000000000" raises for type i but converts for type l.
// Spaces around the number are ignored.
qlonglong ToInteger(const QString &value, bool wide)
{
    bool ok = false;
    const qlonglong n = wide ? value.trimmed().toLongLong(&ok) : value.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value));
    return n;
}

void Check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK)
        throw ESQLiteError(SQLiteMessage(db));
}

// Walks the statement's parameters rather than the items, so a name used twice in the SQL, which
// SQLite gives one index, is bound once. Parameters left unbound stay null.
void BindParams(sqlite3 *db, sqlite3_stmt *stmt, const QString &params, const QList<QIODevice *> &blobs)
{
    const QList<TParamItem> items = ParseParams(params);
    const int count = sqlite3_bind_parameter_count(stmt);
    // SQLite numbers parameters from 1. A plain "?" has no name to match and is passed over.
    for (int index = 1; index <= count; ++index) {
        const char *raw = sqlite3_bind_parameter_name(stmt, index);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw).mid(1); // without ":", "@" or "$"
        const TParamItem *item = nullptr;
        // There is no break, so when two items share a name the last one wins.
        for (const TParamItem &candidate : items)
            if (candidate.Name.compare(name, Qt::CaseInsensitive) == 0)
                item = &candidate;
        if (!item)
            continue;
        // Tested before the type, so "null" works for numbers and blobs as well; a text parameter
        // with that value also becomes null.
        if (item->Value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            Check(db, sqlite3_bind_null(stmt, index));
            continue;
        }
        switch (item->Type.unicode()) {
        case u'i':
        case u'l':
            Check(db, sqlite3_bind_int64(stmt, index, ToInteger(item->Value, item->Type == u'l')));
            break;
        case u's':
        case u'w': {
            const QByteArray text = item->Value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because text is gone before
            // the statement is stepped.
            Check(db, sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
            break;
        }
        case u'd': {
            bool ok = false;
            const double days = item->Value.trimmed().toDouble(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(item->Value));
            Check(db, sqlite3_bind_double(stmt, index, days));
            break;
        }
        default: { // g, t, b
            const qlonglong at = ToInteger(item->Value, true);
            if (at < 0 || at >= blobs.size() || !blobs[at])
                throw EConvertError(QStringLiteral("No stream %1 for the parameter %2").arg(item->Value, name));
            QIODevice *stream = blobs[at];
            // Rewinding lets one stream serve several parameters, or one that was read before.
            stream->seek(0);
            const QByteArray bytes = stream->readAll();
            Check(db, sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                          SQLITE_TRANSIENT));
            break;
        }
        }
    }
}

// Picks a field type from the declared type, tested in order, and falls back on the type of the
// first value that is not null.
TFieldType FieldTypeOf(const char *declared, int firstValueType)
{
    // SQLite gives no declared type for an expression such as count(*), so null is read as empty.
    const QString decl = QString::fromUtf8(declared ? declared : "").trimmed().toLower();
    if (decl == u"date" || decl == u"time" || decl == u"datetime")
        return TFieldType::ftDateTime;
    if (decl == u"boolean")
        return TFieldType::ftBoolean;
    // For "numeric(10,0)" the two characters before the closing bracket are ",0". "numeric(10,2)"
    // matches no test here or below and is typed by its first value.
    if (decl.startsWith(QLatin1String("numeric")) && decl.size() >= 3 && decl.mid(decl.size() - 3, 2) == u",0")
        return TFieldType::ftLargeint;
    if (!decl.isEmpty()) {
        // SQLite's own affinity rules.
        if (decl.contains(QLatin1String("int")))
            return TFieldType::ftLargeint;
        if (decl.contains(QLatin1String("char")) || decl.contains(QLatin1String("clob"))
            || decl.contains(QLatin1String("text")))
            return TFieldType::ftWideString;
        if (decl.contains(QLatin1String("blob")))
            return TFieldType::ftVariant;
        if (decl.contains(QLatin1String("real")) || decl.contains(QLatin1String("floa"))
            || decl.contains(QLatin1String("doub")))
            return TFieldType::ftFloat;
    }
    // SQLITE_NULL, meaning no rows or nothing but nulls, ends in the default and gives a text
    // field.
    switch (firstValueType) {
    case SQLITE_INTEGER:
        return TFieldType::ftLargeint;
    case SQLITE_FLOAT:
        return TFieldType::ftFloat;
    case SQLITE_BLOB:
        return TFieldType::ftVariant;
    default:
        return TFieldType::ftWideString;
    }
}

// Reads the value in the type it is stored in, so SQLite converts nothing. Text and blobs are
// copied, since SQLite's pointers last only until the next step.
QVariant ColumnValue(sqlite3_stmt *stmt, int col)
{
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)),
                                 sqlite3_column_bytes(stmt, col));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)), sqlite3_column_bytes(stmt, col));
    default:
        return QVariant();
    }
}

// SQLite types each value, not the column, so a value may differ from its field's type and is
// brought to it here. In a date column ISO text is parsed, text that does not parse becomes null,
// and a number is taken as days.
QVariant Converted(const QVariant &value, TFieldType type)
{
    if (value.isNull())
        return value;
    switch (type) {
    case TFieldType::ftDateTime:
        if (value.metaType().id() == QMetaType::QString) {
            const QDateTime when = QDateTime::fromString(value.toString(), Qt::ISODate);
            return when.isValid() ? QVariant(DateTimeFromQDateTime(when)) : QVariant();
        }
        return value.toDouble();
    case TFieldType::ftBoolean:
        return value.toBool();
    case TFieldType::ftLargeint:
        return QVariant::fromValue<qlonglong>(value.toLongLong());
    case TFieldType::ftFloat:
        return value.toDouble();
    case TFieldType::ftWideString:
        return value.metaType().id() == QMetaType::QByteArray ? QVariant(QString::fromUtf8(value.toByteArray()))
                                                              : QVariant(value.toString());
    default:
        return value;
    }
}

} // namespace

TxSQLiteDatabase::TxSQLiteDatabase(const QString &FileName) : FFileName(FileName)
{
    const QByteArray name = EncodeFileName(FileName);
    // SQLITE_OPEN_NOFOLLOW makes the open fail when the path contains a symbolic link.
    if (sqlite3_open_v2(name.constData(), &FDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr)
        != SQLITE_OK) {
        // A failed open usually still returns a handle that holds the message, so it is read first
        // and the handle closed after.
        const QString message = SQLiteMessage(FDB);
        sqlite3_close(FDB);
        throw ESQLiteError(message);
    }
    auto *collator = new QCollator(QLocale());
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    if (sqlite3_create_collation_v2(FDB, "UTF16", SQLITE_UTF16LE, collator, &CollateUTF16, &DeleteCollator)
        != SQLITE_OK) {
        // sqlite3_create_collation_v2 does not call the destroy function when it fails, so the
        // collator is still ours to delete. After success the connection owns it.
        delete collator;
        const QString message = SQLiteMessage(FDB);
        sqlite3_close(FDB);
        throw ESQLiteError(message);
    }
}

TxSQLiteDatabase::~TxSQLiteDatabase()
{
    // Unlike sqlite3_close, this does not refuse while a statement is unfinalized; the closing
    // then waits for that statement.
    sqlite3_close_v2(FDB);
}

void TxSQLiteDatabase::Execute(const QString &SQL, const QString &Params, const QList<QIODevice *> &Blobs)
{
    TStatement stmt(FDB, SQL);
    BindParams(FDB, stmt.Handle(), Params, Blobs);
    // Rows are thrown away, but stepping must go on to the end for the statement to complete.
    while (stmt.Step()) {
    }
}

void TxSQLiteDatabase::StartTransaction()
{
    // Deferred means that no lock is taken until the first read or write.
    Execute(QStringLiteral("begin deferred transaction"));
}

void TxSQLiteDatabase::Commit()
{
    Execute(QStringLiteral("commit"));
}

void TxSQLiteDatabase::Savepoint(const QString &Name)
{
    Execute(QStringLiteral("savepoint ") + QuoteSQLIdentifier(Name));
}

void TxSQLiteDatabase::Release(const QString &Name)
{
    // Keeps the changes made since the savepoint. If it was opened outside a transaction,
    // releasing it commits.
    Execute(QStringLiteral("release savepoint ") + QuoteSQLIdentifier(Name));
}

void TxSQLiteDatabase::RollbackSavepoint(const QString &Name)
{
    // Undoes the changes made since the savepoint but leaves it open, so it still needs a Release.
    Execute(QStringLiteral("rollback transaction to savepoint ") + QuoteSQLIdentifier(Name));
}

// For example, a"b becomes "a""b". Names need this because SQLite binds values, not identifiers.
QString QuoteSQLIdentifier(const QString &Name)
{
    QString quoted = Name;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Reads the whole result before building the table, since a column's type may depend on a value
// many rows down.
std::unique_ptr<TMemData> OpenSQLiteQueryOn(TxSQLiteDatabase &Database, const QString &SQL, const QString &Params,
                                            const QList<QIODevice *> &Blobs)
{
    TStatement stmt(Database.Handle(), SQL);
    BindParams(Database.Handle(), stmt.Handle(), Params, Blobs);
    const int columns = sqlite3_column_count(stmt.Handle());
    std::vector<std::vector<QVariant>> rows;
    std::vector<int> firstType(size_t(columns), SQLITE_NULL);
    while (stmt.Step()) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            row[size_t(c)] = ColumnValue(stmt.Handle(), c);
            // SQLITE_NULL here means no value seen yet: a column holding null, null, 5 ends as an
            // integer.
            if (firstType[size_t(c)] == SQLITE_NULL)
                firstType[size_t(c)] = sqlite3_column_type(stmt.Handle(), c);
        }
        rows.push_back(std::move(row));
    }

    auto data = std::make_unique<TMemData>();
    std::vector<TMemField *> fields;
    std::vector<TFieldType> types;
    for (int c = 0; c < columns; ++c) {
        // Three columns named total become total, total_ and total__.
        QString name = QString::fromUtf8(sqlite3_column_name(stmt.Handle(), c));
        // The table's own record number keeps its name; a column of that
        // name, or one named twice, gets a number.
        while (data->FindField(name))
            name += u'_';
        const TFieldType type = FieldTypeOf(sqlite3_column_decltype(stmt.Handle(), c), firstType[size_t(c)]);
        fields.push_back(data->AddField(name, type, type == TFieldType::ftWideString ? TextFieldSize : 0));
        types.push_back(type);
    }
    data->Open();
    data->BeginLoading();
    for (const auto &row : rows) {
        data->Append();
        for (int c = 0; c < columns; ++c)
            fields[size_t(c)]->SetValue(Converted(row[size_t(c)], types[size_t(c)]));
        data->Post();
    }
    data->EndLoading();
    data->First();
    return data;
}

std::unique_ptr<TMemData> OpenSQLiteQuery(const QString &SQL, const QString &Params, const QList<QIODevice *> &Blobs)
{
    if (!WorkingDatabase)
        throw ESQLiteError(QStringLiteral("There is no report database"));
    return OpenSQLiteQueryOn(*WorkingDatabase, SQL, Params, Blobs);
}

TxSQLiteDatabase *SQLiteDatabase()
{
    return WorkingDatabase;
}

TxSQLiteDatabase *CreateSQLiteDatabase()
{
    if (WorkingDatabase)
        throw ESQLiteError(QStringLiteral("The report database exists already"));
    const QString fileName = MakeTempFileNameInTempDir(QStringLiteral("sqb"));
    if (fileName.isEmpty())
        throw ESQLiteError(QStringLiteral("Cannot create the report database"));
    try {
        // The pointer is set only once the constructor has succeeded. After a failure it is still
        // null, so FreeSQLiteDatabase would return early and the file must be removed here.
        WorkingDatabase = new TxSQLiteDatabase(fileName);
    } catch (...) {
        RemoveFilePath(fileName);
        throw;
    }
    return WorkingDatabase;
}

void FreeSQLiteDatabase()
{
    if (!WorkingDatabase)
        return;
    // A copy, because FileName returns a reference into the object deleted next. The file is
    // removed after the connection has closed.
    const QString fileName = WorkingDatabase->FileName();
    delete WorkingDatabase;
    WorkingDatabase = nullptr;
    RemoveFilePath(fileName);
}
