#include "ConvMailOptions.h"
#include <QDir>
#include <gtest/gtest.h>

TEST(TConverterOptions, LogPathHasExactlyOneTrailingSeparator)
{
    TConverterOptions o;
    EXPECT_TRUE(o.ShowLogDialog());
    EXPECT_EQ(o.SortOrder(), sotFilesAfterFolders);
    const QString temp = o.LogPath();
    EXPECT_TRUE(temp.endsWith(u'/'));
    EXPECT_FALSE(temp.endsWith(QStringLiteral("//")));
    EXPECT_EQ(QDir(temp).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    o.SetLogPathCmd(QStringLiteral("/var/logs"));
    EXPECT_EQ(o.LogPath(), QStringLiteral("/var/logs/"));
    o.SetLogPathCmd(QStringLiteral("/var/logs/"));
    EXPECT_EQ(o.LogPath(), QStringLiteral("/var/logs/"));
    o.SetLogPathCmd(QStringLiteral("C:\\Logs"));
    EXPECT_EQ(o.LogPath(), QStringLiteral("C:\\Logs\\"));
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
