#pragma once
// Small lists of the common library: 32-bit integers that can be kept sorted,
// and integer points searched by either coordinate.
#include <QPoint>
#include <memory>
#include <vector>

// 1 when a > b, -1 when a < b, 0 when equal.
int CompareIntegers(int a, int b);

class TIntegerList
{
public:
    // Unsorted: appends and returns the new index. Sorted: inserts in order
    // and returns the position; a value already present raises "duplicate
    // value".
    int Add(int Value);
    void Delete(int Index);
    void Clear() { Lst.clear(); }
    int Count() const { return int(Lst.size()); }

    int GetValue(int Index) const;
    int Values(int Index) const { return GetValue(Index); }
    // Raises on a sorted list: a value put by index could break the order.
    void SetValue(int Index, int Value);

    void Sort();
    bool Sorted() const { return FSorted; }
    // Switching on sorts the list; switching off keeps the order.
    void SetSorted(bool Value);

    // Bisection over a sorted list: whether Value is present, and in Index
    // its position (the first of equal values) or where it would go.
    bool Find(int Value, int &Index) const;
    // The index of Value, -1 when absent.
    int IndexOf(int Value) const;
    // Takes a copy of List's values; this list's sorted state stays.
    void Assign(const TIntegerList &List);

private:
    void CheckIndex(int index) const;

    std::vector<int> Lst;
    bool FSorted = false;
};

// Points live on the heap, so a point handed out stays where it is while the
// list grows; Clear and destruction free them.
class TPointList
{
public:
    int Add(int X, int Y);
    int Count() const { return int(FItems.size()); }
    // The point at Index; the caller may change it through the pointer.
    QPoint *Get(int Index) const;
    QPoint *Items(int Index) const { return Get(Index); }

    // First point whose X (Left) or Y (Right) equals the argument: its index
    // (-1 when none) or the point itself (null when none).
    int LeftIndexOf(int X) const;
    QPoint *LeftPointOf(int X) const;
    int RightIndexOf(int Y) const;
    QPoint *RightPointOf(int Y) const;

    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<QPoint>> FItems;
};
