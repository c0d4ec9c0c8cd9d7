#include "MailDetailsStore.h"
#include "MsgTestWriter.h"
#include "OutlookMsg2.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace MsgTest;

namespace {

QByteArray MsgItem(const QString &subject, const QString &sender, TDateTime date, bool withAttachment)
{
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, subject);
    msg->SetString(0x0042001F, sender);
    msg->SetString(0x5D01001F, QStringLiteral("sender@example.org"));
    msg->SetString(0x1000001F, QStringLiteral("body"));
    msg->SetDate(0x00390040, date);
    if (withAttachment)
        AddAttachment(*msg, QStringLiteral("notes.txt"), "attached text");
    return Write(*msg);
}

TDateTime Days(const QDateTime &utc)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return double(epoch.msecsTo(utc)) / 86400000.0;
}

} // namespace

// Every row gets its details from the worker; files that cannot be read are
// marked failed in their own row and the rows after them still load.
TEST(MailDetailsStore, WorkersFillRowsAndMarkUnreadableFilesFailed)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // other tests of this program replace the reader hook
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto copy = [&](const char *name) {
        const QString to = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QFile::copy(FixturePath(QStringLiteral("mail/") + QString::fromLatin1(name)), to));
        return to;
    };
    auto write = [&](const char *name, const QByteArray &data) {
        const QString to = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(WriteFile(to, data));
        return to;
    };
    const TDateTime msgDate = Days(QDateTime(QDate(2024, 3, 5), QTime(8, 30), Qt::UTC));
    const struct
    {
        QString file;
        bool failed;
        const char *from;
        const char *subject;
        TDateTime date;
        bool hasAttach;
    } cases[] = {
        {copy("mixed.eml"), false, "Alice", "Mixed", Days(QDateTime(QDate(2019, 1, 3), QTime(14, 0), Qt::UTC)), true},
        {copy("unknown.xyz"), true, "", "", 0, false},
        {write("with.msg", MsgItem(QStringLiteral("Quarterly figures"), QStringLiteral("Ann Sender"), msgDate, true)),
         false, "Ann Sender", "Quarterly figures", msgDate, true},
        {dir.filePath(QStringLiteral("gone.eml")), true, "", "", 0, false},
        {write("plain.msg", MsgItem(QString::fromUtf8("\xC3\x9C" "bersicht"), QStringLiteral("Bob"), msgDate, false)),
         false, "Bob", "\xC3\x9C" "bersicht", msgDate, false},
        {copy("nodate.eml"), false, "a@example.org", "no date", 0, false},
        {copy("alternative.eml"), false, "Alice Example", "Alternative test",
         Days(QDateTime(QDate(2019, 1, 1), QTime(11, 34, 56), Qt::UTC)), false},
    };

    TDataStore *requested = DataStoreManager().RequestStore(QStringLiteral("MailDetails"),
                                                            DataStoreClassOf<TMailDetailsStore>());
    auto *store = dynamic_cast<TMailDetailsStore *>(requested);
    ASSERT_TRUE(store);
    store->BeginUpdate();
    for (const auto &c : cases)
        store->AddFile(c.file);
    store->EndUpdate(true);
    ASSERT_TRUE(WaitUntil([&] { return !store->IsUpdating(); }, 20000));

    TMemData *data = store->Data();
    auto cell = [&](int recNo, const char *field) {
        return data->Cell(recNo, data->FieldByName(QString::fromLatin1(field))->Index());
    };
    ASSERT_EQ(data->RecordCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        const int recNo = i + 1;
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_TRUE(cell(recNo, "IsLoaded").toBool());
        EXPECT_EQ(cell(recNo, "Failed").toBool(), c.failed);
        EXPECT_EQ(cell(recNo, "Error").toString().isEmpty(), !c.failed);
        EXPECT_EQ(cell(recNo, "From").toString(), QString::fromUtf8(c.from));
        EXPECT_EQ(cell(recNo, "Subject").toString(), QString::fromUtf8(c.subject));
        EXPECT_NEAR(cell(recNo, "Date").toDouble(), c.date, 1e-6);
        EXPECT_EQ(cell(recNo, "HasAttach").toBool(), c.hasAttach);
    }
    DataStoreManager().ReleaseStore(requested);
}
