/*
 * Takes a TMailFileState of a mail file, changes the file the way the case says, then asks the
 * state what happened. An unchanged file must give an empty text and stay readable through the
 * state; a changed one must give a text with the reason and the file name. Each round writes the
 * file afresh, so one case doesn't affect the next.
 */
#include "MailFileState.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1 but
// byte 256 is 2.
QByteArray Bytes(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 251);
    return data;
}

} // namespace

// What happened to a mail file since its state was taken, each way another
// program changes a file, and the file as it was while nothing did.
TEST(MailFileState, TellsWhatHappenedToTheFileSinceItWasRead)
{
    QTemporaryDir dir;
    const QByteArray original = Bytes(20000, 1);
    struct TCase
    {
        const char *Name;
        std::function<void(const QString &)> Change;
        const char *Told; // null: unchanged
    };
    const TCase cases[] = {
        {"untouched", [](const QString &) {}, nullptr},
        {"read again", [](const QString &f) { QFile(f).open(QIODevice::ReadOnly); }, nullptr},
        {"deleted", [](const QString &f) { QFile::remove(f); }, "was deleted since it was shown"},
        {"cut", [](const QString &f) { QFile(f).resize(9000); }, "was cut short since it was shown"},
        {"cut to nothing", [](const QString &f) { QFile(f).resize(0); }, "was cut short since it was shown"},
        {"replaced by another file",
         [](const QString &f) {
             // The new file is also 20000 bytes long, so its size alone can't give it away. The
             // old one must go first, as QFile::rename doesn't overwrite.
             const QString other = f + ".new";
             WriteTestFile(other, Bytes(20000, 2));
             QFile::remove(f);
             QFile::rename(other, f);
         },
         "was replaced since it was shown"},
        {"written anew in place",
         [](const QString &f) {
             QFile file(f);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write(Bytes(30000, 3));
         },
         "was replaced since it was shown"},
        {"written shorter in place",
         [](const QString &f) {
             // 5000 bytes is less than the original, yet this isn't a cut: the bytes are new,
             // while the cut to 9000 keeps the original's start.
             QFile file(f);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write(Bytes(5000, 4));
         },
         "was replaced since it was shown"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("mail.eml")), original);
        const auto state = TMailFileState::Take(file);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->Size(), original.size());
        c.Change(file);
        const QString change = state->Change();
        if (!c.Told) {
            EXPECT_TRUE(change.isEmpty()) << change.toStdString();
            QByteArray back(100, '\0');
            // Only 50 bytes remain from 19950 to the end at 20000, so a read of 100 comes up short
            // instead of failing.
            EXPECT_EQ(state->ReadAt(back.data(), back.size(), 19950), 50);
            EXPECT_EQ(back.left(50), original.right(50));
        } else {
            EXPECT_TRUE(change.contains(QLatin1String(c.Told))) << change.toStdString();
            EXPECT_TRUE(change.contains(QLatin1String("mail.eml"))) << change.toStdString();
        }
        QFile::remove(file);
    }
    EXPECT_FALSE(TMailFileState::Take(dir.filePath(QStringLiteral("none.eml"))));
    EXPECT_FALSE(TMailFileState::Take(dir.path()));
}
