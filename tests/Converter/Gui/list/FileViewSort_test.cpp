/*
 * Fills a small store with files and folders, builds one view node per record plus a filter node,
 * and runs the sort by hand through its steps: keys, parts, merge levels. The resulting node order
 * is turned back into names and compared for three fields, then for no field at all.
 */
#include "list/FileViewSort.h"

#include "list/FileListTestSupport.h"
#include "list/FileView.h"

#include <gtest/gtest.h>

namespace {

struct TSortRow
{
    const char *Name;
    bool Folder;
    qint64 Size; // negative: none
    int Order;
};

} // namespace

// Folders first, names as people count ("file2" before "file10"), a row
// without a value before those with one, the filter row last; in the user
// order folders and files are one group.
TEST(FileViewSort, FoldersFirstNaturalNamesNoValueFirstAndTheFilterRowLast)
{
    const auto store = MakeStore<TTestFileStore>(QStringLiteral("sort"));
    const TSortRow rows[] = {{"file10.eml", false, 300, 2}, {"b", true, -1, 5}, {"file2.eml", false, -1, 1},
                             {"A", true, -1, 4}, {"file1.eml", false, 100, 3}};
    TMemData *data = store->Data();
    std::vector<TFileViewData> nodes;
    for (const TSortRow &row : rows) {
        data->Append();
        store->fieldName()->SetAsString(QString::fromLatin1(row.Name));
        store->fieldIsFolder()->SetAsBoolean(row.Folder);
        store->fieldOrderID()->SetAsInteger(row.Order);
        if (row.Size >= 0)
            store->fieldFileSize()->SetAsLargeInt(row.Size);
        data->Post();
        TFileViewData node;
        // Read after Post, so the count includes the new record: the first node gets 1.
        node.RecNo = data->RecordCount();
        nodes.push_back(node);
    }
    TFileViewData filter;
    filter.Role = firFilter;
    nodes.push_back(filter);
    const int filterNode = int(nodes.size()) - 1;

    const auto sorted = [&](const TMemField *Field) {
        TFileViewSort sort(store.get(), Field, 0, Qt::AscendingOrder, nodes, filterNode);
        // The calls build on each other: keys first, then sorted parts, then the merge levels from
        // 0 upwards.
        sort.MakeKeys(0, sort.Count());
        sort.SortParts();
        for (int level = 0; level < sort.MergeLevels(); ++level)
            sort.MergeLevel(level);
        QStringList names;
        // A node's index is also its index in rows; the filter node, 5, has no entry there and is
        // checked for first.
        for (int node : sort.Order())
            names << (node == filterNode ? QStringLiteral("<filter>") : QString::fromLatin1(rows[node].Name));
        return names.join(u',');
    };
    EXPECT_EQ(sorted(store->fieldName()), QStringLiteral("A,b,file1.eml,file2.eml,file10.eml,<filter>"));
    // Folders have no size, so their names decide: A comes before b although b was added first.
    EXPECT_EQ(sorted(store->fieldFileSize()), QStringLiteral("A,b,file2.eml,file1.eml,file10.eml,<filter>"));
    // The files hold 1 to 3 and the folders 4 and 5, so folders put first would show here.
    EXPECT_EQ(sorted(store->fieldOrderID()), QStringLiteral("file2.eml,file10.eml,file1.eml,A,b,<filter>"));
    // No field to sort by: the nodes' own order.
    TFileViewSort plain(store.get(), nullptr, -1, Qt::AscendingOrder, nodes, filterNode);
    EXPECT_TRUE(plain.Plain());
    EXPECT_EQ(plain.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}
