#pragma once
// The order of the file list's rows: folders first (by name, in natural
// order), then the files by the sort column's values (no value first,
// numbers and dates by value, texts in natural order), ascending or
// descending; in the user order ("OrderID") folders and files are one
// group. The grey filter row is always last, and rows of equal keys keep
// their own order.
//
// A sort goes in steps that a caller can spread over turns of the event
// loop: the keys (in ranges, on a few threads), the sort of parts on their
// threads, their merge. The keys go into one contiguous vector, so the
// comparisons read no table. Texts compare by the first sixteen bytes of
// their natural sort keys, and by the natural order only where those are
// equal. Nothing else may change the store while the keys are made.
#include "DataStore.h"
#include "NaturalOrder.h"

#include <QString>
#include <Qt>

#include <vector>

struct TFileViewData;

// Whether a field holds text, or a number (integer or real), as the list
// shows and sorts it.
bool IsTextFieldType(TFieldType Type);
bool IsNumericFieldType(TFieldType Type);

class TFileViewSort
{
public:
    // Nodes (kept by reference for the sort's life) sorted by the values of
    // Field in the store; FilterNode is the filter row (-1: none). Column
    // and Direction are the sort asked for, told back as they were.
    // Without a store or a field the nodes keep their own order.
    TFileViewSort(TDataStore *Store, const TMemField *Field, int Column, Qt::SortOrder Direction,
                  const std::vector<TFileViewData> &Nodes, int FilterNode);
    TFileViewSort(const TFileViewSort &) = delete;
    TFileViewSort &operator=(const TFileViewSort &) = delete;

    // No store or no column to sort by: the nodes in their own order.
    bool Plain() const { return !FData; }
    qsizetype Count() const { return qsizetype(FNodes.size()); }
    // The sort asked for when the run began.
    int Column() const { return FColumn; }
    Qt::SortOrder Direction() const { return FDirection; }

    // The keys of the nodes [Begin, End), on a few threads.
    void MakeKeys(qsizetype Begin, qsizetype End);
    // Once every key is made: the parts sorted, then merged a level at a time.
    void SortParts();
    int MergeLevels() const;
    void MergeLevel(int Level);

    // The nodes in order, the filter row last.
    std::vector<int> Order() const;

private:
    struct TItem
    {
        quint8 Group;  // 0 folders, 1 files (one group in the user order)
        quint8 Kind;   // the kind of key (none, integer, real, text)
        TNaturalKeyPrefix Prefix; // a text: the first bytes of its sort key
        double Real;
        qint64 Int;     // an integer; a text: its node, the index of its text
        int Node;
    };
    void MakeKey(qsizetype n);
    bool Less(const TItem &a, const TItem &b) const;

    const std::vector<TFileViewData> &FNodes;
    const int FFilterNode;
    const int FColumn;
    const Qt::SortOrder FDirection;
    const TMemField *FField = nullptr;
    TMemData *FData = nullptr;
    bool FIsOrder = false;
    int FNameIndex = -1;
    int FFolderIndex = -1;
    std::vector<TItem> FItems;
    std::vector<QString> FTexts;
};
