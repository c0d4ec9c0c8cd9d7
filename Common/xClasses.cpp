/*
 * Integer lists kept in a vector, and points each held in its own heap object. The sorted flag of
 * an integer list steers the calls: while it is set, Add and IndexOf go through the bisection in
 * Find, and SetValue refuses to write. Find relies on ascending order, so turning the flag on and
 * Assign both sort first. Point lists have no order and are scanned from the front.
 */
#include "xClasses.h"
#include "Exceptions.h"
#include <algorithm>

// Compares instead of subtracting, since a - b can overflow for values far apart.
int CompareIntegers(int a, int b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

void TIntegerList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
}

int TIntegerList::Add(int Value)
{
    if (!FSorted) {
        Lst.push_back(Value);
        return Count() - 1;
    }
    int index = 0;
    // Find leaves the insertion position in index; a duplicate raises before the list is touched.
    if (Find(Value, index))
        throw Exception(QStringLiteral("duplicate value"));
    Lst.insert(Lst.begin() + index, Value);
    return index;
}

void TIntegerList::Delete(int Index)
{
    CheckIndex(Index);
    Lst.erase(Lst.begin() + Index);
}

int TIntegerList::GetValue(int Index) const
{
    CheckIndex(Index);
    return Lst[Index];
}

void TIntegerList::SetValue(int Index, int Value)
{
    if (FSorted)
        throw Exception(QStringLiteral("Cannot put value into the sorted list"));
    CheckIndex(Index);
    Lst[Index] = Value;
}

void TIntegerList::Sort()
{
    std::sort(Lst.begin(), Lst.end(), [](int a, int b) { return CompareIntegers(a, b) < 0; });
}

void TIntegerList::SetSorted(bool Value)
{
    if (Value == FSorted)
        return;
    // Sorting keeps repeated values; only Add rejects them.
    if (Value)
        Sort();
    FSorted = Value;
}

bool TIntegerList::Find(int Value, int &Index) const
{
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (low <= high) {
        // The unsigned sum cannot overflow as a signed one could.
        const int middle = int((unsigned(low) + unsigned(high)) >> 1);
        const int c = CompareIntegers(Lst[middle], Value);
        if (c < 0) {
            low = middle + 1;
        } else {
            // On a hit keep narrowing to the left, so that repeated values
            // (added before sorting was switched on) answer the first.
            high = middle - 1;
            found = found || c == 0;
        }
    }
    // Everything before low is smaller than Value: in 3, 5, 5, 9, looking for 5 gives 1 and for 7
    // gives 3, not found. An empty list gives 0.
    Index = low;
    return found;
}

int TIntegerList::IndexOf(int Value) const
{
    if (FSorted) {
        int index = 0;
        return Find(Value, index) ? index : -1;
    }
    const auto it = std::find(Lst.begin(), Lst.end(), Value);
    return it == Lst.end() ? -1 : int(it - Lst.begin());
}

void TIntegerList::Assign(const TIntegerList &List)
{
    Lst = List.Lst;
    // A sorted list must stay in order for Find and Add to be right.
    if (FSorted)
        Sort();
}

int TPointList::Add(int X, int Y)
{
    FItems.push_back(std::make_unique<QPoint>(X, Y));
    return Count() - 1;
}

QPoint *TPointList::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return FItems[Index].get();
}

int TPointList::LeftIndexOf(int X) const
{
    // Coordinates can change through handed-out pointers, so each search reads the current points.
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->x() == X)
            return i;
    return -1;
}

QPoint *TPointList::LeftPointOf(int X) const
{
    const int i = LeftIndexOf(X);
    return i < 0 ? nullptr : FItems[i].get();
}

int TPointList::RightIndexOf(int Y) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->y() == Y)
            return i;
    return -1;
}

QPoint *TPointList::RightPointOf(int Y) const
{
    const int i = RightIndexOf(Y);
    return i < 0 ? nullptr : FItems[i].get();
}
