/*
 * Keeps chains of named data blocks, where each node owns the node after it. A process-wide table
 * turns names into numbers, and a second one maps a number to the procedure that runs before a
 * block of that name is freed. Replacing a block and destroying a chain both go through
 * DisposeByID, so a name's procedure has to be registered before then. Text can be packed into
 * such a block and read back.
 */
#include "CustomInfo.h"

#include "GenericHash.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The tables have no lock: see the header.
void CheckThread()
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "CustomInfo", "the custom-info tables are used from the GUI thread only");
}

THash<QString, int> &Names()
{
    static THash<QString, int> names;
    return names;
}

std::unique_ptr<THash<int, TDisposeInfoRef>> &Procs()
{
    static std::unique_ptr<THash<int, TDisposeInfoRef>> procs;
    return procs;
}

} // namespace

int TInfoHash::GetID(const QString &Name)
{
    if (Name.isEmpty())
        return 0;
    CheckThread();
    THash<QString, int> &names = Names();
    int id = names.Get(Name);
    if (id == 0) {
        // Numbers start at 1, since 0 stands for no name: the third new name finds two entries and
        // gets 3. GetName turns this back into index 2, so entries must never be removed or
        // reordered.
        id = names.Count() + 1;
        names.Add(Name, id);
    }
    return id;
}

QString TInfoHash::GetName(int ID)
{
    CheckThread();
    const THash<QString, int> &names = Names();
    return ID >= 1 && ID <= names.Count() ? names.GetKey(ID - 1) : QString();
}

void TCustomInfoDispose::Init()
{
    CheckThread();
    if (!Procs())
        Procs() = std::make_unique<THash<int, TDisposeInfoRef>>();
}

void TCustomInfoDispose::RegisterDispose(const QString &Name, const TDisposeInfoRef &Proc)
{
    Init();
    const int id = TInfoHash::GetID(Name);
    if (id != 0 && Proc)
        Procs()->Add(id, Proc);
}

void TCustomInfoDispose::DisposeInfo(const QString &Name, void *Data)
{
    DisposeByID(TInfoHash::GetID(Name), Data);
}

void DisposeByID(int ID, void *Data)
{
    // Comes before the null check and the lookup, as Procs() holds no table until the first Init.
    TCustomInfoDispose::Init();
    if (!Data)
        return;
    const TDisposeInfoRef proc = Procs()->Get(ID);
    if (!proc)
        return;
    proc(TInfoHash::GetName(ID), Data);
    // The block must come from malloc, as NewInfoText's does. The procedure releases only what the
    // block refers to, not the block itself.
    std::free(Data);
}

std::unique_ptr<TCustomInfo> TCustomInfo::Create(const QString &Name, void *Data)
{
    auto node = std::make_unique<TCustomInfo>();
    node->FName = TInfoHash::GetID(Name);
    node->FData = Data;
    return node;
}

TCustomInfo *TCustomInfo::Add(TCustomInfo *Chain, const QString &Name, void *Data)
{
    if (!Chain)
        throw EAssertionFailed(QStringLiteral("Custom data list not assigned"));
    const int id = TInfoHash::GetID(Name);
    // An unnamed head takes the first name added, so the loop below fills it instead of appending
    // a node.
    if (Chain->FName == 0)
        Chain->FName = id;
    TCustomInfo *node = Chain;
    for (;;) {
        if (node->FName == id) {
            // The block the node already holds stays: disposing it would
            // leave the node with freed data.
            if (node->FData == Data)
                return node;
            void *old = node->FData;
            // Cleared before the procedure runs, so the chain never shows a block that is being
            // freed.
            node->FData = nullptr;
            DisposeByID(id, old);
            node->FData = Data;
            return node;
        }
        if (!node->FNext)
            break;
        node = node->FNext.get();
    }
    node->FNext = Create(Name, Data);
    return node->FNext.get();
}

// Empties the head but does not delete it; that stays with the caller.
void TCustomInfo::Destroy(TCustomInfo *Chain)
{
    if (!Chain)
        return;
    for (TCustomInfo *node = Chain; node; node = node->FNext.get()) {
        void *data = node->FData;
        node->FData = nullptr;
        DisposeByID(node->FName, data);
    }
    // Freeing the second node frees the rest first, from the end back.
    Chain->FNext.reset();
}

void TCustomInfo::RegisterDispose(const QString &Name, const TDisposeInfoRef &Proc)
{
    TCustomInfoDispose::RegisterDispose(Name, Proc);
}

void *GetCustomInfo(const TCustomInfo *Chain, const QString &Name)
{
    // Even a lookup gives an unknown name a number.
    const int id = TInfoHash::GetID(Name);
    for (const TCustomInfo *node = Chain; node; node = node->FNext.get())
        if (node->FName == id)
            return node->FData;
    return nullptr;
}

void *NewInfoText(const QString &text)
{
    const qsizetype size = text.size();
    // The length comes first, then the UTF-16 units with no terminator: with an 8-byte length,
    // "abc" takes 8 + 6 = 14 bytes.
    void *block = std::malloc(sizeof(size) + size_t(size) * sizeof(char16_t));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &size, sizeof(size));
    std::memcpy(static_cast<char *>(block) + sizeof(size), text.utf16(), size_t(size) * sizeof(char16_t));
    return block;
}

QString InfoText(const void *data)
{
    if (!data)
        return QString();
    qsizetype size = 0;
    std::memcpy(&size, data, sizeof(size));
    QString text(size, Qt::Uninitialized);
    std::memcpy(text.data(), static_cast<const char *>(data) + sizeof(size), size_t(size) * sizeof(char16_t));
    return text;
}
