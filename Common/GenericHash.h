#pragma once
// Insertion-ordered hash tables.
//
// THashTable<K, V> is the one container behind every map and set of the
// program: entries live in an array in the order they were added, with a hash
// index over the (folded) keys, so they can be walked by index 0..Count()-1.
// Removing an entry compacts the array at once. A key is stored once: adding a
// present key changes nothing. Looking up an absent key yields V's empty value.
//
// THash<K, V> is the generic table: string keys always compare without regard
// to letter case. The typed classes of xHash.h are thin faces over THashTable.
//
// Key kinds: integers, enumerations, pointers (object and class references,
// plain pointers; a pointer is compared by address), QString (UTF-16, folded
// with Unicode simple case folding) and QByteArray (8-bit, the letters of code
// page 1252 folded to upper case). Value kinds: integers, enumerations,
// pointers, std::function (procedure references), std::shared_ptr
// (interfaces), QString, QByteArray, and objects given as T* with T a
// non-const class (a const T* is a plain pointer, e.g. a class reference).
// Any other kind is rejected at compile time by the THashKey / THashValue
// concepts.
//
// Ownership of objects: a table created with OwnObjects = true owns the object
// of every entry it stored and deletes it when the entry is removed, the table
// is cleared or destroyed. Add(Key, T*) hands the object over only when it
// returns true (a present key leaves the object with the caller); the
// std::unique_ptr overload moves from the caller's pointer only in that case.
// A table created with OwnObjects = false never deletes its objects, except
// through DestroyObjects.
#include "Exceptions.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace HashDetail
{
template <class T> struct IsFunction : std::false_type {};
template <class S> struct IsFunction<std::function<S>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// An object value: a pointer to a non-const class, which a table may own.
// Pointers to const classes (class references, descriptors) are plain
// pointers and are never freed.
template <class V>
concept ObjectValue = std::is_pointer_v<V> && std::is_class_v<std::remove_pointer_t<V>>
                      && !std::is_const_v<std::remove_pointer_t<V>>;

// 8-bit key folded as the hash does: a-z and the accented letters of code
// page 1252 to upper case.
QByteArray FoldAnsi(const QByteArray &key);

inline QString Fold(const QString &key, bool caseSensitive)
{
    return caseSensitive ? key : key.toCaseFolded();
}
inline QByteArray Fold(const QByteArray &key, bool caseSensitive)
{
    return caseSensitive ? key : FoldAnsi(key);
}
template <class K> K Fold(const K &key, bool) { return key; }

struct KeyHasher
{
    size_t operator()(const QString &s) const noexcept { return qHash(s); }
    size_t operator()(const QByteArray &s) const noexcept { return qHash(s); }
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
    size_t operator()(T v) const noexcept { return std::hash<T>{}(v); }
};

// Deletes an object only when the table owns it.
template <class T> struct ObjectRelease
{
    bool Owns = false;
    void operator()(T *p) const noexcept
    {
        static_assert(sizeof(T) > 0, "an object value type must be complete");
        if (Owns)
            delete p;
    }
};

// How a value kind is held in an entry.
template <class V> struct ValueSlot
{
    using Stored = V;
    static Stored Make(V value, bool) { return value; }
    static V Read(const Stored &s) { return s; }
};
template <ObjectValue V> struct ValueSlot<V>
{
    using T = std::remove_pointer_t<V>;
    using Stored = std::unique_ptr<T, ObjectRelease<T>>;
    static Stored Make(V value, bool owns) { return Stored(value, ObjectRelease<T>{owns}); }
    static V Read(const Stored &s) { return s.get(); }
};
} // namespace HashDetail

template <class K>
concept THashKey = (std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>
                    || std::is_same_v<K, QString> || std::is_same_v<K, QByteArray>);

template <class V>
concept THashValue = (std::is_integral_v<V> || std::is_enum_v<V> || std::is_pointer_v<V>
                      || HashDetail::IsFunction<V>::value || HashDetail::IsSharedPtr<V>::value
                      || std::is_same_v<V, QString> || std::is_same_v<V, QByteArray>);

template <THashKey K, THashValue V> class THashTable
{
    using Slot = HashDetail::ValueSlot<V>;

public:
    // caseSensitive matters only for string keys; ownObjects only for object
    // values.
    explicit THashTable(bool caseSensitive, bool ownObjects = false)
        : FCaseSensitive(caseSensitive), FOwnObjects(ownObjects)
    {
    }
    THashTable(const THashTable &) = delete;
    THashTable &operator=(const THashTable &) = delete;

    // Inserts the entry when the key is absent; returns whether it did. For an
    // owning table with object values, true means the table now owns Value.
    bool Add(const K &Key, V Value)
    {
        K folded = HashDetail::Fold(Key, FCaseSensitive);
        if (FIndex.contains(folded))
            return false;
        Append(Key, std::move(folded), std::move(Value));
        return true;
    }

    // Owning tables: moves the object in when the key is absent, else leaves
    // it with the caller. A table that does not own its objects never takes
    // one through this overload (returns false, Value untouched).
    template <class T>
        requires HashDetail::ObjectValue<V> && std::is_same_v<T *, V>
    bool Add(const K &Key, std::unique_ptr<T> &&Value)
    {
        if (!FOwnObjects || !Add(Key, Value.get()))
            return false;
        Value.release(); // now held by the table
        return true;
    }

    V Get(const K &Key) const
    {
        const int i = IndexOf(Key);
        return i < 0 ? V{} : Slot::Read(FEntries[i].Value);
    }
    bool Get(const K &Key, V &Value) const
    {
        const int i = IndexOf(Key);
        Value = i < 0 ? V{} : Slot::Read(FEntries[i].Value);
        return i >= 0;
    }
    bool Exists(const K &Key) const { return IndexOf(Key) >= 0; }

    // Replaces the value of a present key, else inserts. An owned object that
    // is replaced by another is deleted.
    void Put(const K &Key, V Value)
    {
        const int i = IndexOf(Key);
        if (i < 0)
            Append(Key, HashDetail::Fold(Key, FCaseSensitive), std::move(Value));
        else if constexpr (HashDetail::ObjectValue<V>) {
            if (FEntries[i].Value.get() != Value)
                FEntries[i].Value.reset(Value);
        } else
            FEntries[i].Value = std::move(Value);
    }

    // Removes the entry of Key; returns whether there was one.
    bool Remove(const K &Key)
    {
        const int i = IndexOf(Key);
        if (i >= 0)
            RemoveAt(i);
        return i >= 0;
    }
    void RemoveAt(int Index)
    {
        CheckIndex(Index);
        FIndex.erase(FEntries[Index].Folded);
        // Take the entry out before its value is released, so that a
        // destructor that looks at the table sees it consistent.
        [[maybe_unused]] Entry gone = std::move(FEntries[Index]);
        FEntries.erase(FEntries.begin() + Index);
        for (int j = Index; j < int(FEntries.size()); ++j)
            FIndex[FEntries[j].Folded] = j;
    }

    void Clear()
    {
        [[maybe_unused]] std::vector<Entry> gone;
        gone.swap(FEntries);
        FIndex.clear();
    }

    // Deletes the object of every entry, owned or not, and removes them all.
    void DestroyObjects()
        requires HashDetail::ObjectValue<V>
    {
        for (Entry &e : FEntries)
            e.Value.get_deleter().Owns = true;
        Clear();
    }

    int Count() const { return int(FEntries.size()); }
    // Position of Key in entry order, -1 when absent.
    int IndexOf(const K &Key) const
    {
        const auto it = FIndex.find(HashDetail::Fold(Key, FCaseSensitive));
        return it == FIndex.end() ? -1 : it->second;
    }
    // The key as it was first added.
    const K &GetKey(int Index) const
    {
        CheckIndex(Index);
        return FEntries[Index].Key;
    }
    const K &Keys(int Index) const { return GetKey(Index); }
    // Removal compacts the entries at once, so no live index holds a removed
    // entry.
    bool IsDeleted(int Index) const
    {
        CheckIndex(Index);
        return false;
    }
    V GetValue(int Index) const
    {
        CheckIndex(Index);
        return Slot::Read(FEntries[Index].Value);
    }
    // The stored form of Key, null when absent. Valid until the table changes.
    const K *KeyPointer(const K &Key) const
    {
        const int i = IndexOf(Key);
        return i < 0 ? nullptr : &FEntries[i].Key;
    }

    bool CaseSensitive() const { return FCaseSensitive; }
    bool OwnObjects() const { return FOwnObjects; }

private:
    struct Entry
    {
        K Key;
        K Folded;
        typename Slot::Stored Value;
    };

    void Append(const K &key, K folded, V value)
    {
        FEntries.push_back(Entry{key, folded, Slot::Make(std::move(value), FOwnObjects)});
        FIndex.emplace(std::move(folded), int(FEntries.size()) - 1);
    }
    void CheckIndex(int index) const
    {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }

    std::vector<Entry> FEntries;
    std::unordered_map<K, int, HashDetail::KeyHasher> FIndex;
    bool FCaseSensitive;
    bool FOwnObjects;
};

// The generic table: string keys compare without regard to letter case.
// OwnObjects matters only when V is an object type (T*).
template <THashKey K, THashValue V> class THash : public THashTable<K, V>
{
public:
    explicit THash(bool OwnObjects = false) : THashTable<K, V>(false, OwnObjects) {}

    V Values(int Index) const { return this->GetValue(Index); }
};
