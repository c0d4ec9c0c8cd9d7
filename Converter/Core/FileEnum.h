#pragma once
// The file enumerator: lists the entries of one folder (files and
// subfolders), of a shell item, of dropped items or of a list of paths, and
// hands each to a client. It never descends by itself: the client decides
// what to expand and calls EnumFiles again for a folder from its callback.
// A folder is listed at most once per enumerator, compared by its canonical
// path, so symbolic links that lead back never make a loop. ".zip" files
// can be listed as folders (through libarchive).
#include "FileEnumIntf.h"
#include <QSet>
#include <atomic>

class TFileEnum : public IFileEnum
{
public:
    explicit TFileEnum(std::shared_ptr<IFileEnumClient> Client);
    ~TFileEnum() override;

    TLoadProgressEvent GetOnProgress() const override { return FOnProgress; }
    void SetOnProgress(TLoadProgressEvent Value) override { FOnProgress = std::move(Value); }
    TFileFilter *GetFilter() const override { return FFilter; }
    void SetFilter(TFileFilter *Value) override { FFilter = Value; }
    TFilterItemEvent GetOnFilterItem() const override { return FOnFilterItem; }
    void SetOnFilterItem(TFilterItemEvent Value) override { FOnFilterItem = std::move(Value); }
    std::shared_ptr<IFileEnumClient> GetClient() const override { return FClient; }
    TFileEnumFlags GetFlags() const override { return FFlags; }
    void SetFlags(TFileEnumFlags Value) override { FFlags = Value; }

    void EnumFiles(const QString &Folder) override;
    void EnumItem(const QString &Item) override;
    void EnumDropped(const QStringList &Items) override;
    void EnumFiles(const QMimeData *DataObject) override;
    void EnumFiles(const QStringList &Files) override;
    void Abort() override { FAbort.store(true); }
    const TSearchRec *CurrentSearchRec() const override { return FSearchRec; }
    int CurrentRecurseLevel() const override { return qMax(0, FCurrentRecurseLevel - 1); }
    QString CurrentFolder() const override { return FCurrentFolder; }
    bool Canceled() const override { return FCanceled; }

private:
    bool AcceptFile(const QString &Path) const;
    void EnumPath(const QString &Path);
    void ListArchive(const QString &Archive, const QString &Inner, const QString &Folder, bool AsShellFolder);
    void NotifyFolderDone();

    std::shared_ptr<IFileEnumClient> FClient;
    TFileFilter *FFilter = nullptr; // not owned
    TLoadProgressEvent FOnProgress;
    QSet<QString> FFolderHash; // canonical paths of the folders listed
    TFilterItemEvent FOnFilterItem;
    const TSearchRec *FSearchRec = nullptr; // valid during a client call only
    QString FCurrentFolder;
    int FCurrentRecurseLevel = 0;
    std::atomic<bool> FAbort{false};
    bool FCanceled = false;
    TFileEnumFlags FFlags = feResolveShortcuts;
};

// (the enumerator, a path, whether it is a folder)
using TEnumProc = std::function<void(IFileEnum *Enum, const QString &Path, bool IsFolder)>;

class TEnumListClient : public IFileEnumClient
{
public:
    explicit TEnumListClient(TEnumProc Proc) : FProc(std::move(Proc)) {}
    void AddFile(IFileEnum *Enum, const QString &FileName, const QString &) override { FProc(Enum, FileName, false); }
    void AddFolder(IFileEnum *Enum, const QString &Folder, const QString &) override { FProc(Enum, Folder, true); }

private:
    TEnumProc FProc;
};

std::shared_ptr<IFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> Client, TFileFilter *Filter);
// One level of Folder through Proc; false when a progress event cancelled.
bool EnumFilesToProc(const QString &Folder, const TEnumProc &Proc, TFileFilter *Filter);
// The same with a filter made from the extension list Ext (none when empty).
bool EnumFilesByExt(const QString &Folder, const TEnumProc &Proc, const QString &Ext);
void EnumDropTargetToProc(const QStringList &Items, const TEnumProc &Proc, TFileFilter *Filter);
void EnumDropTargetByExt(const QStringList &Items, const TEnumProc &Proc, const QString &Ext);
