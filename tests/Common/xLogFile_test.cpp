/*
 * Writes logs through TxLogFile and reads the files back to check them. An entry is one line of
 * kind, time, quoted file name and quoted message, separated by tabs and ended by CR LF. Verbosity
 * decides what reaches the file, while the counters also take in entries it holds back. Lines
 * splits a file into physical lines, and Entries joins continuation lines to the entry they belong
 * to.
 */
#include "xLogFile.h"

#include "Exceptions.h"
#include "FileNameBytes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Gives an empty list when the file cannot be opened.
QStringList Lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1String("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The text ends with a line break, so the split leaves an empty last piece: two lines give
    // three pieces.
    lines.removeLast();
    return lines;
}

// The entries as the mail-errors dialog reads them: a line that begins with a
// tab or blank continues the entry above it.
QStringList Entries(const QStringList &lines)
{
    QStringList entries;
    for (const QString &l : lines) {
        // The very first line starts an entry even if it begins with a blank, since there is
        // nothing above to continue.
        if (!entries.isEmpty() && (l.startsWith(u'\t') || l.startsWith(u' ')))
            entries.last() += u'\n' + l;
        else
            entries << l;
    }
    return entries;
}

} // namespace

TEST(TxLogFile, LineFormatCountersAndVerbosity)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet; the log has to create it.
    const QString path = dir.filePath("sub/log.txt");
    TxLogFile log(path);
    log.Add(liError, "a.eml", "say \"no\"");
    log.Add(liWarning, "b.eml", "careful");
    log.Add(liMessage, "c.eml", "note");
    log.Add(liSuccess, "d.eml", "done");
    log.Add(liDebug, "e.eml", "trace");
    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 2); // lvError: errors and warnings only
    // Quotes inside a field are written as they are, not escaped.
    const QRegularExpression format(
        QStringLiteral("^error\\t\\S+ \\S+.*\\t\"a\\.eml\"\\t\"say \"no\"\"$"));
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("warning\t")));
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_EQ(log.Warnings(), 1);
    // The success, message and debug entries were counted although none was written.
    EXPECT_EQ(log.Successes(), 1);
    EXPECT_EQ(log.Summary(liMessage), 1);
    EXPECT_EQ(log.Summary(liDebug), 1);

    // This level lets messages through but still not debug entries, so the file grows from 2 lines
    // to 3.
    log.SetVerbosity(lvDetail);
    log.Add(liMessage, "c.eml", "note");
    log.Add(liDebug, "e.eml", "trace");
    const QStringList more = Lines(path);
    ASSERT_EQ(more.size(), 3);
    EXPECT_TRUE(more[2].startsWith(QLatin1String("message\t")));

    log.SetFilename(dir.filePath("other.txt")); // a new name starts new counts
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(log.Summary(liDebug), 0);
}

TEST(TxLogFile, SuccessDeduplication)
{
    QTemporaryDir dir;
    TxLogFile log;
    log.SetVerbosity(lvDetail);
    log.SetFilename(dir.filePath("log.txt"));
    log.Add(liSuccess, "a", "ok");
    // A success for the same file as the last success is neither counted nor written.
    log.Add(liSuccess, "a", "ok again");
    EXPECT_EQ(log.Successes(), 1);
    log.Add(liSuccess, "b", "ok");
    log.Add(liError, "a", "failed"); // other kinds do not interrupt the run
    log.Add(liSuccess, "b", "ok");
    log.Add(liSuccess, "A", "case matters");
    // Only the last successful name is remembered. "A" came in between, so "a" counts again: a, b,
    // A and a make 4.
    log.Add(liSuccess, "a", "ok");
    EXPECT_EQ(log.Successes(), 4);
    // Four successes and the one error.
    EXPECT_EQ(Lines(dir.filePath("log.txt")).size(), 5);
}

TEST(TxLogFile, OverwriteAndAppendModes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old line\r\n");
    }
    TxLogFile appender;
    // The mode comes before the name, because naming a file in the default mode removes an old
    // one, as the second log shows.
    appender.SetMode(lmAppend);
    appender.SetFilename(path);
    appender.Add(liError, "x", "new");
    QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "old line");

    TxLogFile overwriter(path);
    EXPECT_FALSE(QFile::exists(path)); // removed until the first entry
    overwriter.Add(liError, "y", "fresh");
    lines = Lines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("fresh")));
}

TEST(TxLogFile, BreaksAndTabsInFieldsCannotForgeEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    TxLogFile log(path);
    // Tries a lone LF, a CR LF, a lone CR and tabs, in both the name and the message fields, to
    // imitate extra entries.
    log.Add(liError, "evil\nerror\t01/01/20 00:00:00\t\"fake.eml", "line1\r\nerror\tforged\rthird\tcol");
    log.Add(liError, QString::fromUtf8("Grüße.eml"), QString::fromUtf8("€ and 漢字"));
    const QStringList lines = Lines(path);
    const QStringList entries = Entries(lines);
    ASSERT_EQ(entries.size(), 2);
    // Each physical line is either a real start or marked as a continuation by its tab.
    for (const QString &l : lines) {
        EXPECT_TRUE(l.startsWith(QLatin1String("error\t")) || l.startsWith(u'\t')) << qPrintable(l);
    }
    // Without its continuation marks the entry has exactly three separators.
    EXPECT_EQ(QString(entries[0]).replace(QLatin1String("\n\t"), QLatin1String(" ")).count(u'\t'), 3);
    // A tab inside a field is written as a blank, so it cannot pass for a separator.
    EXPECT_TRUE(entries[0].contains(QLatin1String("third col")));
    EXPECT_TRUE(entries[1].contains(QString::fromUtf8("\"Grüße.eml\"\t\"€ and 漢字\""))); // UTF-8
}

TEST(TxLogFile, StandardStreamsByName)
{
    TxLogFile log;
    // Capturing starts before the log is pointed at the stream, so nothing it writes is missed.
    testing::internal::CaptureStderr();
    // The stream names are recognised in upper and lower case.
    log.SetFilename("STDERR");
    log.Add(liError, "f", "to stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error\t"), std::string::npos);
    EXPECT_NE(err.find("\"to stderr\"\r\n"), std::string::npos);

    testing::internal::CaptureStdout();
    log.SetFilename("stdout");
    // AddRaw writes the text without kind, time or quotes and adds only the line break.
    log.AddRaw("raw line");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "raw line\r\n");
}

TEST(TxLogFile, UnwritableFileIsShownOnSettingAndRaisedOnWriting)
{
    QTemporaryDir dir;
    // An ordinary file stands where the log's folder would have to be, so the path fails whatever
    // rights the test runs with.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList shown;
    auto saved = TxLogFile::ShowError();
    // The hook is shared by all logs and the lambda refers to a local list, so the old hook is put
    // back right after the call that needs this one.
    TxLogFile::ShowError() = [&](const QString &m) { shown << m; };
    TxLogFile log;
    log.SetFilename(dir.filePath("file/log.txt")); // its folder is a file
    TxLogFile::ShowError() = saved;
    EXPECT_EQ(shown.size(), 1);
    // The name is kept although the file could not be prepared, and the next Add fails on it with
    // an exception.
    EXPECT_EQ(log.Filename(), dir.filePath("file/log.txt"));
    EXPECT_THROW(log.Add(liError, "x", "y"), Exception);
    EXPECT_EQ(log.Errors(), 1); // counted before the write failed
}

TEST(TxLogFile, ConcurrentWritersNeitherInterleaveNorLoseCounts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    TxLogFile log(path);
    log.SetVerbosity(lvDetail);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i) {
                // Each thread repeats its own letter 50 times, giving lines long enough for mixed
                // writes to show.
                log.Add(liWarning, QStringLiteral("t%1").arg(t), QString(50, QChar(u'a' + t)));
                // Raises only the error counter and writes no line, so the file holds just the 400
                // warnings.
                log.IncSummary(liError);
            }
        });
    for (auto &th : threads)
        th.join();
    // Four threads with 100 rounds each; all are joined, so the counters and the file are final.
    EXPECT_EQ(log.Warnings(), 400);
    EXPECT_EQ(log.Errors(), 400);
    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 400);
    // A torn or merged line would lose its prefix or have other than three tabs.
    for (const QString &l : lines)
        EXPECT_TRUE(l.startsWith(QLatin1String("warning\t")) && l.count(u'\t') == 3);
}

// A file whose name is no UTF-8 is logged with the byte escapes the list
// shows, never as U+FFFD (which would name a look-alike).
TEST(TxLogFile, ANameThatIsNoUtf8IsLoggedByItsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    TxLogFile log(path);
    // 0xE9 would open a three-byte UTF-8 sequence, but a dot follows, so the name is not valid
    // UTF-8.
    log.Add(liError, QStringLiteral("/mail/") + DecodeFileName("caf\xe9.eml"), "failed");
    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\t\"/mail/caf\\xE9.eml\"\t"))) << qPrintable(lines[0]);
    // Lines decodes the file as UTF-8 and would turn a stray byte into U+FFFD, so this also shows
    // that the raw byte was not written.
    EXPECT_FALSE(lines[0].contains(QChar(0xFFFD)));
}
