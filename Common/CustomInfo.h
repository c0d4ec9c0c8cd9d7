#pragma once
// Named data attached to an item: a singly linked chain of (name, data)
// nodes addressed by its first node. Names are turned into small ids by one
// process-wide table (case-insensitive, ids 1, 2, 3 ... in first-use order).
//
// The allocation rule, the one way data enters a chain:
//  - Under a name that has a registered dispose procedure, the data belongs
//    to the chain and must be one block from std::malloc (NewInfoText makes
//    one for a text). When the chain replaces or destroys it, the procedure
//    releases what the block refers to (nothing, for plain bytes), and the
//    chain then frees the block with std::free. Never store an object made
//    with new there.
//  - Under any other name the data stays with the caller and the chain
//    never touches it.
//  - Storing the data a node already holds again changes nothing.
//
// Threads: the name table and the dispose registry are process-wide and are
// used from the GUI thread only (jobs run there; the record-store workers
// read files, not custom info), so they have no lock. A chain belongs to the
// item that holds it.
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

// A block from std::malloc holding a copy of text, for data stored under a
// name with a dispose procedure; InfoText reads it (empty for none).
void *NewInfoText(const QString &text);
QString InfoText(const void *data);
