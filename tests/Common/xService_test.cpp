/*
 * Checks TProcessList against the running test process and against made-up stat files.
 * CreateSnapshot fills the table that FindProcess looks in, so a lookup before the first snapshot
 * finds nothing. ReadEntry takes the root folder as an argument, which lets a temporary folder
 * take the place of /proc.
 */
#include "xService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProcessList, SnapshotFindsThisProcessAndItsParent)
{
    TProcessList list;
    EXPECT_EQ(list.FindProcess(quint32(getpid())), nullptr);
    list.CreateSnapshot();
    const TProcessEntry *self = list.FindProcess(quint32(getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ProcessID, quint32(getpid()));
    EXPECT_EQ(self->ParentProcessID, quint32(getppid()));
    // Holds only while the test program's executable is named CommonTests.
    EXPECT_EQ(self->ExeFile, QStringLiteral("CommonTests"));
    EXPECT_GE(self->Threads, 1u);
    EXPECT_GT(list.ProcessIdHashTable.Count(), 1);

    // A second snapshot adds only new ids; stored entries stay where they are.
    list.CreateSnapshot();
    EXPECT_EQ(list.FindProcess(quint32(getpid())), self);
    EXPECT_EQ(list.FindProcess(0), nullptr);
    EXPECT_FALSE(IsServiceProcess());
}

TEST(ProcessList, ReadEntryToleratesOddNames)
{
    QTemporaryDir proc;
    QDir().mkpath(proc.path() + QStringLiteral("/42"));
    QFile stat(proc.path() + QStringLiteral("/42/stat"));
    ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
    // A process may name itself with blanks and parentheses.
    stat.write("42 (a) b (c)) S 7 42 42 0 -1 4194304 100 0 0 0 1 2 0 0 20 5 3 0 100 1000 50\n");
    // Closing writes out QFile's buffer; ReadEntry opens the file by its path and could otherwise
    // find it empty.
    stat.close();
    TProcessEntry e;
    ASSERT_TRUE(TProcessList::ReadEntry(proc.path(), 42, e));
    EXPECT_EQ(e.ProcessID, 42u);
    EXPECT_EQ(e.ParentProcessID, 7u);
    // This is the nice value, 5, and not the priority, 20, that stands just before it.
    EXPECT_EQ(e.PriClassBase, 5);
    EXPECT_EQ(e.Threads, 3u);
    // The name ends at the last ')', not the first, which would give "a" and shift the fields
    // behind it.
    EXPECT_EQ(e.ExeFile, QStringLiteral("a) b (c)"));

    QFile cut(proc.path() + QStringLiteral("/43/stat"));
    QDir().mkpath(proc.path() + QStringLiteral("/43"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("43 (x) S 1 2");
    cut.close();
    // The line stops long before the thread count, so the entry is refused; process 44 has no
    // folder at all.
    EXPECT_FALSE(TProcessList::ReadEntry(proc.path(), 43, e));
    EXPECT_FALSE(TProcessList::ReadEntry(proc.path(), 44, e));
}
