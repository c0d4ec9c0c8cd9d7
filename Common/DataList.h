#pragma once
// An owning list of fixed-size records ("blocks") of type T.
//
// Every block is allocated by the list, zero-filled (plain fields start at
// zero, QString or shared_ptr fields empty) and is always freed by the list. Before a block is freed, the
// list's clear callback runs on it so that the owner can release what the
// block refers to:
//   - when OnClearData (the event: list, block) is set, only it runs;
//   - else when OnDestroyData (the procedure: block) is set, it runs;
//   - else nothing runs.
// Callbacks must not throw: they run from the destructor too.
#include "Exceptions.h"
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <class T> class TDataList
{
public:
    using TClearDataEvent = std::function<void(TDataList *Sender, T *Data)>;
    using TClearDataRef = std::function<void(T *Data)>;
    using TCopyDataRef = std::function<void(const T *Source, T *Dest)>;
    // Negative, zero or positive as the first block sorts before, with or
    // after the second. A plain function converts to it as well.
    using TCompareDataRef = std::function<int(const T *Item1, const T *Item2)>;

    TDataList() = default;
    explicit TDataList(TClearDataEvent OnClearData) : FOnClearData(std::move(OnClearData)) {}
    explicit TDataList(TClearDataRef OnDestroyData) : FOnClearDataRef(std::move(OnDestroyData)) {}
    TDataList(const TDataList &) = delete;
    TDataList &operator=(const TDataList &) = delete;
    ~TDataList() { Clear(); }

    static constexpr int DataSize() { return int(sizeof(T)); }

    // Appends a new zero-filled block and returns it.
    T *Add()
    {
        FLst.push_back(NewBlock());
        return FLst.back().get();
    }

    int Count() const { return int(FLst.size()); }
    T *GetItem(int Index) const
    {
        CheckIndex(Index);
        return FLst[Index].get();
    }
    T *Items(int Index) const { return GetItem(Index); }
    T *operator[](int Index) const { return GetItem(Index); }

    // Takes the block out of the list, then clears and frees it.
    void Delete(int Index)
    {
        CheckIndex(Index);
        Block gone = std::move(FLst[Index]);
        FLst.erase(FLst.begin() + Index);
        ClearData(gone.get());
    }

    // Deletes Data when it is a block of this list; nothing otherwise.
    void Remove(const T *Data)
    {
        const int i = IndexOf(Data);
        if (i >= 0)
            Delete(i);
    }

    int IndexOf(const T *Data) const
    {
        for (int i = 0; i < Count(); ++i)
            if (FLst[i].get() == Data)
                return i;
        return -1;
    }

    // Clears and frees every block, first to last. The list is already empty
    // while the callbacks run, so a callback that removes or looks up blocks
    // cannot reach a freed one.
    void Clear()
    {
        std::vector<Block> gone;
        gone.swap(FLst);
        for (Block &b : gone) {
            ClearData(b.get());
            b.reset();
        }
    }

    // Moves the block at Index so that it stands at NewIndex.
    void Move(int Index, int NewIndex)
    {
        CheckIndex(Index);
        CheckIndex(NewIndex);
        if (Index < NewIndex)
            std::rotate(FLst.begin() + Index, FLst.begin() + Index + 1, FLst.begin() + NewIndex + 1);
        else
            std::rotate(FLst.begin() + NewIndex, FLst.begin() + Index, FLst.begin() + Index + 1);
    }

    void Exchange(int Index1, int Index2)
    {
        CheckIndex(Index1);
        CheckIndex(Index2);
        std::swap(FLst[Index1], FLst[Index2]);
    }

    // The order of blocks that compare equal is not kept.
    void Sort(const TCompareDataRef &Compare)
    {
        std::sort(FLst.begin(), FLst.end(),
                  [&Compare](const Block &a, const Block &b) { return Compare(a.get(), b.get()) < 0; });
    }

    // Appends one new block per block of List, in order, filled by CopyData
    // (source, destination) when given, else by copying the record. The
    // blocks this list already held stay.
    void Assign(const TDataList &List, const TCopyDataRef &CopyData = {})
    {
        const int n = List.Count(); // fixed first: List may be this list
        for (int i = 0; i < n; ++i) {
            const T *source = List.FLst[i].get();
            T *dest = Add();
            if (CopyData)
                CopyData(source, dest);
            else
                *dest = *source;
        }
    }

    // Sets the clear procedure and destroys the list; nothing for a null list.
    static void Release(std::unique_ptr<TDataList> &List, TClearDataRef ClearData)
    {
        if (!List)
            return;
        List->FOnClearDataRef = std::move(ClearData);
        List.reset();
    }

    const TClearDataEvent &OnClearData() const { return FOnClearData; }
    void SetOnClearData(TClearDataEvent Value) { FOnClearData = std::move(Value); }
    const TClearDataRef &OnDestroyData() const { return FOnClearDataRef; }
    void SetOnDestroyData(TClearDataRef Value) { FOnClearDataRef = std::move(Value); }

private:
    using Block = std::unique_ptr<T>;

public:
    // Walks the blocks in list order.
    class Iterator
    {
    public:
        using Base = typename std::vector<Block>::const_iterator;
        explicit Iterator(Base it) : FIt(it) {}
        T *operator*() const { return FIt->get(); }
        Iterator &operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator==(const Iterator &other) const = default;

    private:
        Base FIt;
    };
    Iterator begin() const { return Iterator(FLst.begin()); }
    Iterator end() const { return Iterator(FLst.end()); }

private:
    // Value-initialised: a record without a constructor of its own is
    // zero-filled (padding included) before its members are constructed.
    static Block NewBlock() { return std::make_unique<T>(); }

    void ClearData(T *data)
    {
        if (FOnClearData)
            FOnClearData(this, data);
        else if (FOnClearDataRef)
            FOnClearDataRef(data);
    }

    void CheckIndex(int index) const
    {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }

    std::vector<Block> FLst;
    TClearDataEvent FOnClearData;
    TClearDataRef FOnClearDataRef;
};
