/*
 * Holds the process-wide manager that mail tasks share, counted by Add and Remove. The first use
 * creates it and the last Remove destroys it, so a pointer or reference obtained from it must not
 * be kept past the task's own Remove.
 */
#include "tasks/MailContextMgr.h"
#include "FileNameBytes.h"
#include "tasks/MailProp.h"
#include "tasks/MailTask.h"

#include <QFile>

namespace {
std::unique_ptr<TMailContextManager> GManager;
}

void TMailAttachFiles::Clear()
{
    for (const TAttachFile &f : FList)
        RemoveFilePath(f.Name);
    FList.clear();
}

TMailContextLink::TMailContextLink() = default;
TMailContextLink::~TMailContextLink() = default;

void TMailContextLink::CreateCombineList()
{
    if (!FCombineList)
        FCombineList = std::make_unique<TMailCombineList>();
}

void TMailContextManager::Add(TMailTask &Task)
{
    ++FRefCount;
    // Made by the first task and shared by those that follow; destroying it with the manager
    // deletes the listed files from disk.
    if (!FFiles)
        FFiles = std::make_unique<TMailAttachFiles>();
    TMailProperties *props = Task.Properties();
    if (!props->CombineFiles() && props->Attach().testFlag(MailOptions::aotSeparateMsg)) {
        Task.Link = std::make_unique<TMailContextLink>();
        Task.Link->CreateCombineList();
    } else {
        FLink.CreateCombineList();
    }
}

void TMailContextManager::Remove(TMailTask &Task)
{
    Task.Link.reset();
    // The comparison keeps a manager that is not the process-wide one from freeing the latter.
    if (--FRefCount <= 0 && GManager.get() == this)
        GManager.reset(); // frees this object: nothing may follow
}

TMailCombineList *TMailContextManager::CombineList(TMailTask &Task) const
{
    if (FLink.CombineList())
        return FLink.CombineList();
    return Task.Link ? Task.Link->CombineList() : nullptr;
}

TMailContextManager &MailContextManager()
{
    if (!GManager)
        GManager = std::make_unique<TMailContextManager>();
    return *GManager;
}

bool MailContextManagerExists()
{
    return GManager != nullptr;
}
