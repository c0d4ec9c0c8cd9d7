#pragma once
// Named data attached to an item: a singly linked chain of (name, data)
// nodes addressed by its first node. Names are turned into small ids by one
// process-wide table (case-insensitive, ids 1, 2, 3 ... in first-use order).
// Data stored under a name that has a registered dispose procedure belongs to
// the chain: when the chain replaces or destroys it, the procedure runs and
// the block is then freed with std::free (so such data must come from
// malloc). Data under other names stays with the caller.
#include "Exceptions.h"
#include <QString>
#include <functional>
#include <memory>

// (Name, Data)
using TDisposeInfoRef = std::function<void(const QString &Name, void *Data)>;

class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

struct TCustomInfo
{
    int FName = 0;        // id of the name; 0 for an unnamed chain head
    void *FData = nullptr;
    std::unique_ptr<TCustomInfo> FNext; // the nodes after the head belong to the chain

    // A node; a chain head is made with an empty name and no data.
    static std::unique_ptr<TCustomInfo> Create(const QString &Name = QString(), void *Data = nullptr);
    // Stores Data under Name (replacing and disposing what was there) and
    // returns the node that holds it. Raises EAssertionFailed for a null chain.
    static TCustomInfo *Add(TCustomInfo *Chain, const QString &Name, void *Data);
    // Disposes the data of every node, head first, and frees every node after
    // the head; the head stays with its holder.
    static void Destroy(TCustomInfo *Chain);
    static void RegisterDispose(const QString &Name, const TDisposeInfoRef &Proc);
};
using PCustomInfo = TCustomInfo *;

// The data stored under Name; null when the chain is null or has no such node.
void *GetCustomInfo(const TCustomInfo *Chain, const QString &Name);

// The process-wide name table.
class TInfoHash
{
public:
    // The id of a name, given out on first use; 0 for an empty name.
    static int GetID(const QString &Name);
    // The name of an id; empty when there is none.
    static QString GetName(int ID);
};

// The process-wide registry of dispose procedures, one per name.
class TCustomInfoDispose
{
public:
    static void Init();
    // The first procedure registered for a name stays.
    static void RegisterDispose(const QString &Name, const TDisposeInfoRef &Proc);
    static void DisposeInfo(const QString &Name, void *Data);
};

// With data and a procedure for the id: runs it, then frees the block.
void DisposeByID(int ID, void *Data);
