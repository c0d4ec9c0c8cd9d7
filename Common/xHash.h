#pragma once
// The typed hash tables: fixed key and value types over the insertion-ordered
// THashTable (GenericHash.h), with its rules: entries in insertion order,
// index access 0..Count()-1, a present key is never added twice, an absent key
// yields the empty value.
//
// Integer keys and numbers are pointer-sized (THashInt), because callers key
// tables by object identity and store node or record addresses as numbers.
// The object tables are templates over the object class T; see GenericHash.h
// for who owns the objects.
#include "GenericHash.h"
#include <QStringList>
#include <initializer_list>

using THashInt = qintptr;

// 8-bit form of a UTF-16 key, in the ANSI code page (windows-1252); characters
// outside it become '?'.
QByteArray HashAnsiKey(const QString &key);

// What every typed table offers; each class adds its own further operations.
template <class K, class V> class TTypedHash : private THashTable<K, V>
{
    using Base = THashTable<K, V>;

public:
    using Base::Add;
    using Base::Clear;
    using Base::Count;
    using Base::Exists;
    using Base::Get;
    using Base::GetKey;
    using Base::Keys;

protected:
    using Base::Base;
    using Base::DestroyObjects;
    using Base::GetValue;
    using Base::IsDeleted;
    using Base::KeyPointer;
    using Base::Put;
    using Base::Remove;
    using Base::RemoveAt;
};

class TIntegerWideStringHash : public TTypedHash<THashInt, QString>
{
    using Base = TTypedHash<THashInt, QString>;

public:
    TIntegerWideStringHash() : Base(true) {}
    void SetValue(THashInt Key, const QString &Value) { Put(Key, Value); }
    void Delete(THashInt Key) { Remove(Key); }
};

// String (UTF-16) to object; keys fold their case unless ACaseSensitive.
template <class T> class TWideStringObjectHash : public TTypedHash<QString, T *>
{
    using Base = TTypedHash<QString, T *>;

public:
    explicit TWideStringObjectHash(bool AOwnObjects, bool ACaseSensitive = false)
        : Base(ACaseSensitive, AOwnObjects)
    {
    }
    using Base::DestroyObjects;
    using Base::IsDeleted;
    void Delete(const QString &Key) { Base::Remove(Key); }
    T *GetObject(int Index) const { return Base::GetValue(Index); }
    T *Objects(int Index) const { return Base::GetValue(Index); }
};

// String (UTF-16, case folded) to a pointer-sized number.
class TWideStringIntegerHash : public TTypedHash<QString, THashInt>
{
    using Base = TTypedHash<QString, THashInt>;

public:
    TWideStringIntegerHash() : Base(false) {}
    using Base::IsDeleted;
    void Update(const QString &Key, THashInt ANumber) { Put(Key, ANumber); }
    // The stored number plus one; an absent key becomes 1.
    void Inc(const QString &Key) { Put(Key, Get(Key) + 1); }
    void Delete(const QString &Key) { Remove(Key); }
    THashInt GetNumber(int Index) const { return GetValue(Index); }
    THashInt Numbers(int Index) const { return GetValue(Index); }
};

// 8-bit string to 8-bit string; keys compare exactly unless CaseInsensitive.
class TStringStringHash : public TTypedHash<QByteArray, QByteArray>
{
    using Base = TTypedHash<QByteArray, QByteArray>;

public:
    explicit TStringStringHash(bool CaseInsensitive = false) : Base(!CaseInsensitive) {}
    using Base::GetValue;
    void SetValue(const QByteArray &Key, const QByteArray &Value) { Put(Key, Value); }
    QByteArray Values(int Index) const { return GetValue(Index); }
};

// A set of strings (UTF-16, case folded).
class TWideStringHash : public TTypedHash<QString, bool>
{
    using Base = TTypedHash<QString, bool>;

public:
    TWideStringHash() : Base(false) {}
    using Base::KeyPointer;
    // The stored key when Key was new, null when it was present. The pointer
    // is valid until the set changes.
    const QString *Add(const QString &Key);
    void Remove(const QString &Key) { Base::Remove(Key); }
    const QString &GetString(int Index) const { return GetKey(Index); }
    const QString &Strings(int Index) const { return GetKey(Index); }
    void LoadArray(std::initializer_list<QString> Str);
    void LoadStrings(const QStringList &Strings);
    // Adds every ";"-separated entry of FileMask as an extension with its
    // leading "."; empty entries are skipped.
    void LoadFileMask(const QString &FileMask);
};

// 8-bit string (code-page letters folded) to object. The UTF-16 forms of Add,
// Get and Exists convert the key to the ANSI code page first.
template <class T> class TStringObjectHash : public TTypedHash<QByteArray, T *>
{
    using Base = TTypedHash<QByteArray, T *>;

public:
    explicit TStringObjectHash(bool AOwnObjects) : Base(false, AOwnObjects) {}
    using Base::Add;
    using Base::DestroyObjects;
    using Base::Exists;
    using Base::Get;
    bool Add(const QString &Key, T *AObject) { return Base::Add(HashAnsiKey(Key), AObject); }
    bool Add(const char *Key, T *AObject) { return Base::Add(QByteArray(Key), AObject); }
    T *Get(const QString &Key) const { return Base::Get(HashAnsiKey(Key)); }
    T *Get(const char *Key) const { return Base::Get(QByteArray(Key)); }
    bool Exists(const QString &Key) const { return Base::Exists(HashAnsiKey(Key)); }
    bool Exists(const char *Key) const { return Base::Exists(QByteArray(Key)); }
    // Replaces the object of a present key (an owned object that is replaced
    // by another is deleted), else adds the entry. The table always takes
    // AObject when it owns its objects.
    void Update(const QByteArray &Key, T *AObject) { Base::Put(Key, AObject); }
    void Delete(const QByteArray &Key) { Base::Remove(Key); }
    // Removes the entry whose key stands at Index.
    void Delete(int Index) { Base::RemoveAt(Index); }
    T *GetObject(int Index) const { return Base::GetValue(Index); }
    T *Objects(int Index) const { return Base::GetValue(Index); }
};

class TIntegerIntegerHash : public TTypedHash<THashInt, THashInt>
{
    using Base = TTypedHash<THashInt, THashInt>;

public:
    TIntegerIntegerHash() : Base(true) {}
    using Base::GetValue;
    using Base::Put;
    void Delete(THashInt Key) { Remove(Key); }
    THashInt Values(int Index) const { return GetValue(Index); }
};

// Integer to pointer; the pointers stay with the caller.
class TIntegerPointerHash : public TTypedHash<THashInt, void *>
{
    using Base = TTypedHash<THashInt, void *>;

public:
    TIntegerPointerHash() : Base(true) {}
    using Base::GetValue;
    void Delete(THashInt Key) { Remove(Key); }
    void *Values(int Index) const { return GetValue(Index); }
};
