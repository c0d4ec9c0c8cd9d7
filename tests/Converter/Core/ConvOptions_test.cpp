#include "ConvMailOptions.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Logs go to the folder of the options when it is a full path, else to
// the user's own folder of logs: an empty setting, and a relative one that
// an older version saved (or a Windows path), never lead into the folder
// the program was started in.
TEST(TConverterOptions, LogPathIsAFullPathWithOneTrailingSeparator)
{
    TConverterOptions o;
    EXPECT_TRUE(o.ShowLogDialog());
    EXPECT_EQ(o.SortOrder(), sotFilesAfterFolders);
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir::homePath() + QStringLiteral("/state")));
    const QString own = QDir::homePath() + QStringLiteral("/state/Halvenport/Quillmont/Logs/");
    EXPECT_EQ(TConverterOptions::DefaultLogFolder(), own);
    const struct
    {
        const char *Setting;
        QString Folder;
        bool Named;
    } cases[] = {{"", own, false},
                 {"/var/logs", QStringLiteral("/var/logs/"), true},
                 {"/var/logs/", QStringLiteral("/var/logs/"), true},
                 {" /var/logs ", QStringLiteral("/var/logs/"), true},
                 {"logs", own, false},
                 {"./logs", own, false},
                 {"C:\\Logs", own, false}};
    for (const auto &c : cases) {
        o.SetLogPathCmd(QString::fromUtf8(c.Setting));
        EXPECT_EQ(o.LogPath(), c.Folder) << c.Setting;
        EXPECT_EQ(o.HasLogFolder(), c.Named) << c.Setting;
    }
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(TConverterOptions::DefaultLogFolder(), QDir::homePath() + QStringLiteral("/.local/state/Halvenport/Quillmont/Logs/"));
    if (!state.isNull())
        qputenv("XDG_STATE_HOME", state);
}

TEST(TConverterOptions, SaveAndLoadAsValuesOfTheOpenKey)
{
    TMailConverterOptions o;
    o.SetLogPathCmd(QStringLiteral("/logs"));
    o.SetShowLogDialog(false);
    o.SetSortOrder(sotFilesBeforeFolders);
    o.SetLogTemplate(QStringLiteral("[destination]"));
    TMemPropertyStore store;
    o.Save(store);
    EXPECT_EQ(store.ValueNames(),
              (QStringList{"LogPathCmd", "ShowLogDialog", "SortOrder", "LogTemplate"}));
    EXPECT_EQ(store.ReadValue(QStringLiteral("SortOrder")), QStringLiteral("sotFilesBeforeFolders"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("ShowLogDialog")), QStringLiteral("False"));

    TMailConverterOptions back;
    back.Load(store);
    EXPECT_EQ(back.LogPathCmd(), QStringLiteral("/logs"));
    EXPECT_FALSE(back.ShowLogDialog());
    EXPECT_EQ(back.SortOrder(), sotFilesBeforeFolders);
    EXPECT_EQ(back.LogTemplate(), QStringLiteral("[destination]"));

    // Missing values leave the properties as they are.
    TMemPropertyStore empty;
    back.Load(empty);
    EXPECT_EQ(back.LogPathCmd(), QStringLiteral("/logs"));
}
