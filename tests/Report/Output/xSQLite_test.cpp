/*
 * Runs the SQLite layer against real database files: typed parameters, errors, field types,
 * collation, savepoints and the lifetime of the shared working database. Parameters travel as one
 * string of "type:name=value" items joined by Sep, and a result comes back as a dataset read by
 * field number from 1 or by name. The fixture gives each of its tests a fresh database in a
 * temporary folder. The last test uses the free functions instead, and needs that no working
 * database exists when it starts.
 */
#include "xSQLite.h"
#include "MemData.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QChar Sep(5);

class SQLiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here also keeps the test body from running, so no test meets a null DB.
        ASSERT_TRUE(FDir.isValid());
        DB = std::make_unique<TxSQLiteDatabase>(FDir.filePath(QStringLiteral("t.sqb")));
    }
    // Returns the first field of a one-row result. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value; a wrong row count is reported and the field is read all the
    // same.
    QVariant One(const QString &SQL, const QString &Params, const QList<QIODevice *> &Blobs = {})
    {
        const std::unique_ptr<TMemData> data = OpenSQLiteQueryOn(*DB, SQL, Params, Blobs);
        EXPECT_EQ(data->RecordCount(), 1);
        return data->Fields(1)->Value();
    }
    // Declared before DB so that it is destroyed after it: the database object goes before its
    // folder is removed.
    QTemporaryDir FDir;
    std::unique_ptr<TxSQLiteDatabase> DB;
};

TEST_F(SQLiteTest, ParametersAreBoundByType)
{
    EXPECT_EQ(One(QStringLiteral("select :a"), QStringLiteral("s:a=O'Brien")).toString(), QStringLiteral("O'Brien"));
    // Parameter names match without regard to case, and the name ends at the first "=", so the one
    // inside the value stays part of it.
    EXPECT_EQ(One(QStringLiteral("select :a"), QStringLiteral("w:A=') or 1=1; --")).toString(),
              QStringLiteral("') or 1=1; --"));
    EXPECT_EQ(One(QStringLiteral("select :a + 1"), QStringLiteral("i:a=41")).toLongLong(), 42);
    // 8589934592 is 2 to the power 33, which a 32-bit binding would lose.
    EXPECT_EQ(One(QStringLiteral("select :a"), QStringLiteral("l:a=8589934592")).toLongLong(), 8589934592LL);
    EXPECT_DOUBLE_EQ(One(QStringLiteral("select :a"), QStringLiteral("d:a=45413.5")).toDouble(), 45413.5);
    // The text NULL as a value binds SQL null, not a string of four letters.
    EXPECT_TRUE(One(QStringLiteral("select :a"), QStringLiteral("s:a=NULL")).isNull());
    // A name used twice takes the value at both places; ":ab" is its own
    // parameter, not ":a" followed by "b"; unused items are ignored.
    const std::unique_ptr<TMemData> data = OpenSQLiteQueryOn(
        *DB, QStringLiteral("select :a as x, :ab as y, :a || :a as z"),
        QStringLiteral("s:a=q") + Sep + Sep + QStringLiteral("s:zz=unused"));
    EXPECT_EQ(data->FieldByName(QStringLiteral("x"))->AsString(), QStringLiteral("q"));
    EXPECT_TRUE(data->FieldByName(QStringLiteral("y"))->IsNull());
    EXPECT_EQ(data->FieldByName(QStringLiteral("z"))->AsString(), QStringLiteral("qq"));

    // The length is given because the first byte is zero, where a plain C string would end.
    QByteArray bytes("\x00\x01\xFF", 3);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // All three bytes are expected below although the stream stands at 2: a blob is bound from its
    // start, not from the current position.
    stream.seek(2);
    // The 0 in "b:p=0" is the index in the list of streams.
    EXPECT_EQ(One(QStringLiteral("select hex(:p)"), QStringLiteral("b:p=0"), {&stream}).toString(),
              QStringLiteral("0001FF"));
}

TEST_F(SQLiteTest, BadParametersRaise)
{
    try {
        One(QStringLiteral("select :a"), QStringLiteral("x:a=1"));
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown parameter type: x"));
    }
    EXPECT_THROW(One(QStringLiteral("select :a"), QStringLiteral("i:a=one")), Exception);
    // A blob names a stream of the call, never a memory address.
    EXPECT_THROW(One(QStringLiteral("select :a"), QStringLiteral("b:a=140737488355328")), Exception);
    // One call takes one statement; a second one after the semicolon raises.
    EXPECT_THROW(OpenSQLiteQueryOn(*DB, QStringLiteral("select 1; select 2"), QString()), ESQLiteError);
    EXPECT_THROW(OpenSQLiteQueryOn(*DB, QStringLiteral("select from"), QString()), ESQLiteError);
}

TEST_F(SQLiteTest, ColumnsAreTypedByTheirDeclaredType)
{
    DB->Execute(QStringLiteral("create table t (d date, b boolean, n numeric(10,0), f numeric(10,2), s varchar(20), "
                               "r real, i integer)"));
    DB->Execute(QStringLiteral("insert into t values (:d, :b, :n, :f, :s, :r, :i)"),
                QStringList{QStringLiteral("d:d=45413.25"), QStringLiteral("i:b=1"), QStringLiteral("l:n=12"),
                            QStringLiteral("d:f=1.5"), QStringLiteral("s:s=text"), QStringLiteral("d:r=2.5"),
                            QStringLiteral("i:i=7")}
                    .join(Sep));
    const std::unique_ptr<TMemData> data = OpenSQLiteQueryOn(*DB, QStringLiteral("select * from t"), QString());
    const auto type = [&](const char *name) { return data->FieldByName(QLatin1String(name))->DataType(); };
    EXPECT_EQ(type("d"), TFieldType::ftDateTime);
    EXPECT_DOUBLE_EQ(data->FieldByName(QStringLiteral("d"))->AsFloat(), 45413.25);
    EXPECT_EQ(type("b"), TFieldType::ftBoolean);
    EXPECT_TRUE(data->FieldByName(QStringLiteral("b"))->AsBoolean());
    // Scale 0 makes numeric(10,0) an integer field.
    EXPECT_EQ(type("n"), TFieldType::ftLargeint);
    EXPECT_EQ(type("s"), TFieldType::ftWideString);
    // The size is 255 although the column declares 20.
    EXPECT_EQ(data->FieldByName(QStringLiteral("s"))->Size(), 255);
    EXPECT_EQ(type("r"), TFieldType::ftFloat);
    EXPECT_EQ(type("i"), TFieldType::ftLargeint);
}

TEST_F(SQLiteTest, CollationIgnoresCaseAndSavepointsAreQuoted)
{
    DB->Execute(QStringLiteral("create table n (v text)"));
    for (const char *v : {"b", "A", "c", "a"})
        DB->Execute(QStringLiteral("insert into n values (:v)"), QStringLiteral("s:v=") + QLatin1String(v));
    // Ignoring case, "A" and "a" count as one value, so four rows give 3. They also tie in the
    // first sort key, and the plain second key puts "A" before "a", hence "Aabc".
    const std::unique_ptr<TMemData> data =
        OpenSQLiteQueryOn(*DB, QStringLiteral("select count(distinct v collate UTF16), group_concat(v, '') from "
                                              "(select v from n order by v collate UTF16, v)"),
                          QString());
    EXPECT_EQ(data->Fields(1)->AsInteger(), 3);
    EXPECT_EQ(data->Fields(2)->AsString(), QStringLiteral("Aabc"));

    // The double quote would end a quoted identifier early if it were not escaped, and the rest
    // would run as SQL.
    const QString name = QStringLiteral("a\"; drop table n; --");
    DB->StartTransaction();
    DB->Savepoint(name);
    DB->Execute(QStringLiteral("delete from n"));
    DB->RollbackSavepoint(name);
    // In SQLite a rollback to a savepoint leaves that savepoint open, so it can still be released
    // by name.
    DB->Release(name);
    DB->Commit();
    EXPECT_EQ(One(QStringLiteral("select count(*) from n"), QString()).toInt(), 4);
}

TEST(SQLiteWorkingDatabase, MadeInTheTemporaryFolderAndDeleted)
{
    ASSERT_EQ(SQLiteDatabase(), nullptr);
    EXPECT_THROW(OpenSQLiteQuery(QStringLiteral("select 1"), QString()), ESQLiteError);
    TxSQLiteDatabase *db = CreateSQLiteDatabase();
    // Copied now because db must not be used once FreeSQLiteDatabase has run.
    const QString file = db->FileName();
    EXPECT_TRUE(file.endsWith(QLatin1String(".sqb")));
    EXPECT_TRUE(QFileInfo::exists(file));
    // A second working database is refused while one exists, and the query below shows that the
    // first still works.
    EXPECT_THROW(CreateSQLiteDatabase(), ESQLiteError);
    EXPECT_EQ(OpenSQLiteQuery(QStringLiteral("select 5"), QString())->Fields(1)->AsInteger(), 5);
    FreeSQLiteDatabase();
    EXPECT_EQ(SQLiteDatabase(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(file));
}

} // namespace
