/*
 * Appends to the two record lists: ids are copied from list to list, while a details object is
 * moved in and changes owner.
 */
#include "FileInfoLst.h"

void TFileIDList::Add(int32_t RecNo, QVariant ID)
{
    FItems.push_back(TFileIDRec{RecNo, std::move(ID)});
}

void TFileIDList::Assign(const TFileIDList &List)
{
    FItems.reserve(FItems.size() + List.FItems.size());
    for (const TFileIDRec &rec : List.FItems)
        Add(rec.RecNo, rec.ID);
}

void TFileInfoList::Add(int32_t RecNo, std::unique_ptr<TInfoObject> Info)
{
    FItems.push_back(TFileInfoRec{RecNo, std::move(Info)});
}
