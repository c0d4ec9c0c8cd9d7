#pragma once
// The lists that travel between a record store on the GUI thread and its
// detail workers: the rows to load (record number and id) and the loaded
// details (record number and the details object). A list changes owner when
// it is handed over; nobody else touches it meanwhile.
#include <QVariant>
#include <memory>
#include <vector>

// The details of one row at one level, made by a store's LoadInfo on a
// worker and written into the row on the GUI thread.
class TInfoObject
{
public:
    virtual ~TInfoObject() = default;
};

struct TFileIDRec
{
    int32_t RecNo = 0;
    QVariant ID;
};

class TFileIDList
{
public:
    // Copies the id in (text is shared by reference count, which is safe
    // across threads).
    void Add(int32_t RecNo, QVariant ID);
    // Appends copies of every record of List.
    void Assign(const TFileIDList &List);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFileIDRec &GetID(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    void Reserve(int n) { FItems.reserve(static_cast<size_t>(n)); }

private:
    std::vector<TFileIDRec> FItems;
};

struct TFileInfoRec
{
    int32_t RecNo = 0;
    std::unique_ptr<TInfoObject> Info;
};

// Owns its records and their objects.
class TFileInfoList
{
public:
    void Add(int32_t RecNo, std::unique_ptr<TInfoObject> Info);
    int Count() const { return static_cast<int>(FItems.size()); }
    TFileInfoRec &GetInfo(int Index) { return FItems.at(static_cast<size_t>(Index)); }

private:
    std::vector<TFileInfoRec> FItems;
};
