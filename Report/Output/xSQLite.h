#pragma once
// The report's working database: one SQLite file at a time for the whole
// process, made empty in the run's private temporary folder by the first
// report task and deleted by it. Statements reach SQLite through its C
// interface; values always go in as bound parameters, never as SQL text.
#include "Exceptions.h"

#include <QList>
#include <QString>
#include <memory>

class QIODevice;
class TMemData;
struct sqlite3;

class ESQLiteError : public Exception
{
public:
    using Exception::Exception;
};

class TxSQLiteDatabase
{
public:
    // Opens FileName, creating it when missing, and registers the collation
    // "UTF16": the user's locale, letter case ignored. Raises ESQLiteError.
    explicit TxSQLiteDatabase(const QString &FileName);
    ~TxSQLiteDatabase();
    TxSQLiteDatabase(const TxSQLiteDatabase &) = delete;
    TxSQLiteDatabase &operator=(const TxSQLiteDatabase &) = delete;

    const QString &FileName() const { return FFileName; }
    sqlite3 *Handle() const { return FDB; }

    // Runs one statement, its ":name" parameters set from Params as
    // OpenSQLiteQueryOn sets them. Raises ESQLiteError.
    void Execute(const QString &SQL, const QString &Params = QString(), const QList<QIODevice *> &Blobs = {});

    // A deferred transaction; Commit and CommitTran end it.
    void StartTransaction();
    void Commit();
    void CommitTran() { Commit(); }
    // Savepoints by name (the name is quoted as an identifier).
    void Savepoint(const QString &Name);
    void Release(const QString &Name);
    void RollbackSavepoint(const QString &Name);

private:
    QString FFileName;
    sqlite3 *FDB = nullptr;
};

// An SQL identifier between double quotes, inner quotes doubled.
QString QuoteSQLIdentifier(const QString &Name);

// The rows of a query as a new in-memory table (owned by the caller).
// Params: items separated by the character 5, each a type letter, one more
// character, the parameter name, "=" and the value:
//   i integer, l 64-bit integer, s and w text, d a date-time (days as a
//   number with "."), g t b a blob: the value is the index (from 0) of a
//   stream of Blobs, read whole from its start.
// The value "null" (any case) makes the parameter null. Items the SQL does
// not use are ignored; a parameter no item names is null. Names compare
// without regard to case. Raises "Unknown parameter type: " and the letter
// for another letter, EConvertError for a value that does not convert and
// ESQLiteError for SQL that SQLite refuses.
//
// Columns are typed by their declared type ("date", "time", "datetime" as
// dates, "boolean", "numeric(n,0)" as 64-bit integers; other text columns
// are wide strings of size 255), columns of no declared type by their first
// value that is not null.
std::unique_ptr<TMemData> OpenSQLiteQueryOn(TxSQLiteDatabase &Database, const QString &SQL, const QString &Params,
                                            const QList<QIODevice *> &Blobs = {});
// The same on the process-wide working database; raises when there is none.
std::unique_ptr<TMemData> OpenSQLiteQuery(const QString &SQL, const QString &Params,
                                          const QList<QIODevice *> &Blobs = {});

// The process-wide working database (GUI thread only); none while no report
// task holds one.
TxSQLiteDatabase *SQLiteDatabase();
// Makes the working database in a new temporary ".sqb" file; raises when
// one exists already or the file cannot be made.
TxSQLiteDatabase *CreateSQLiteDatabase();
// Closes the working database and deletes its file.
void FreeSQLiteDatabase();
