#pragma once
// The list of source files of one conversion job. Each entry is a folder id
// plus a file name, so that the files of one folder share one folder string;
// the folders can be made relative to a common base folder, which the
// converter uses to rebuild the source tree under a destination. The list
// can also take temporary files that it deletes when it is destroyed.
//
// Paths compare as the file system does: with letter case on Linux.
// Extensions compare without letter case.
#include "CustomInfo.h"
#include "DataList.h"
#include "PIDLAPI.h"
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TFileList;

struct TFileRec
{
    int32_t PathID;
    QString Name;
    // The entry's named data; none until data is attached.
    std::unique_ptr<TCustomInfo> CustomInfo;
};

// Called with the data stored under one custom-info name before the entry's
// chain is destroyed: the release of data the caller keeps under a name
// without a registered dispose procedure (see CustomInfo.h); data under a
// name with one is released by the chain.
using TDestroyCustomInfoRef = std::function<void(void *Data)>;

// Negative, zero or positive as entry Index1 sorts before, with or after
// entry Index2.
using TFileListCompare = std::function<int32_t(TFileList &List, int Index1, int Index2)>;

// A readable file for one entry, and the name to show for it.
class IFile
{
public:
    virtual ~IFile() = default;
    virtual QString FileName() const = 0;
    virtual QString DisplayName() const = 0;
};

class TFileList
{
public:
    TFileList();
    ~TFileList();
    TFileList(const TFileList &) = delete;
    TFileList &operator=(const TFileList &) = delete;

    int Count() const { return FList.Count(); }
    // Appends a file (the name is stored as given; the base path is not applied).
    int Add(const QString &FileName);
    // Appends a file that is deleted with the list; with bFolder, the whole
    // folder that holds it. Only paths inside the temporary folder are ever
    // deleted.
    int AddTemp(const QString &FileName, bool bFolder);

    // The stored form: relative to the base path while one is set.
    QString GetFile(int N) const;
    void SetFile(int N, const QString &Value);
    // The full path.
    QString GetPath(int N) const;
    // A new TFile for entry N (which reads the entry's custom data).
    std::shared_ptr<IFile> GetRealPath(int N);
    QStringList GetStringList(bool bPaths) const;

    // The entry of a full path, -1 when there is none.
    int IndexOF(const QString &FilePath) const;
    void Remove(const QString &FileName);
    // Removes entry N; its custom data is released first.
    void Delete(int N);
    void Move(int IndexFrom, int IndexTo);
    // Empties the list and the base path, releasing every entry's custom
    // data; the temporary files stay recorded.
    void Clear();
    // Copies the folders, the entries and the base path (no temporary files).
    void Assign(const TFileList &AList);
    // Extensions separated by ";", with or without their dot.
    bool ExtensionExists(const QString &Extensions) const;

    void FindBasePath();
    void RemoveBasePath();
    QString BasePath() const { return FBasePath; }
    void SetBasePath(const QString &Value);

    void Sort(const TFileListCompare &SortFunc);

    // The entry's chain, made (with an unnamed head) when it has none.
    PCustomInfo GetCustomInfo(int N);
    void *GetInfo(int N, const QString &Name);
    // Stores Value under Name, replacing (and disposing) what was there.
    void SetInfo(int N, const QString &Name, void *Value);
    // Runs the destroy callbacks for the data the chain holds, then destroys
    // the chain.
    void ClearInfo(int N);
    TDestroyCustomInfoRef GetOnDestroyCustomInfo(const QString &Name) const { return FOnDestroyCustomInfo.value(Name); }
    void SetOnDestroyCustomInfo(const QString &Name, TDestroyCustomInfoRef Value);

    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t Value) { FTag = Value; }
    // Raised when the base path or the whole content changes.
    std::function<void()> OnChange;

    // The files recorded for deletion, and whether each is a whole folder.
    QList<std::pair<QString, bool>> TempFiles() const { return FDeleted; }

private:
    void DoChange();
    int PathIdOf(const QString &Folder);
    void QuickSort(int L, int R, const TFileListCompare &SortFunc);
    void DeleteTempFiles();
    void ReleaseInfo(TFileRec &rec);

    TDataList<TFileRec> FList;
    QHash<QString, int> FPaths; // folder string as added -> id
    QStringList FPathID;        // folder strings by id, each with its separator
    QList<std::pair<QString, bool>> FDeleted;
    QString FBasePath;
    intptr_t FTag = 0;
    QMap<QString, TDestroyCustomInfoRef> FOnDestroyCustomInfo; // names compare with letter case
};

class ITempFile;

// An entry as a file to read: a shell item without a path of its own is
// read through a temporary copy that lives as long as this object, and a
// shell link (".lnk") through its target (empty when the link cannot be
// read). The display name stays the entry's own.
class TFile : public IFile
{
public:
    TFile(TFileList &AList, int AIndex);
    QString FileName() const override { return FFileName; }
    QString DisplayName() const override { return FDisplayName; }

private:
    std::shared_ptr<ITempFile> FTempFile;
    QString FDisplayName;
    QString FFileName;
};

// The custom-info name under which an entry that is a shell item keeps its
// absolute item id list. The data is a block made by AllocVirtualInfo; the
// entry's chain owns it.
inline constexpr char16_t kVirtualInfoName[] = u"win_virtual";
// The custom-info name under which an entry shown in a virtual folder keeps
// that folder's path, the folder under which its output goes. The data is a
// block made by NewInfoText (CustomInfo.h); the entry's chain owns it.
inline constexpr char16_t kVirtualPathInfoName[] = u"virtual_path";
// A malloc'd copy of the list's bytes, for SetInfo under kVirtualInfoName.
void *AllocVirtualInfo(const TItemIDList &PIDL);
// The item id list a block of AllocVirtualInfo holds.
TItemIDList VirtualInfoPIDL(const void *Data);
// Module registration: makes the data under kVirtualInfoName and
// kVirtualPathInfoName belong to the entry's chain.
void RegisterFileList();

// Full-path look-up over a list, built on first use from the list as it is
// then; later changes of the list are not seen.
class TFileListSearch
{
public:
    explicit TFileListSearch(const TFileList &List) : FList(List) {}
    int IndexOf(const QString &FileName);

private:
    const TFileList &FList; // not owned
    std::unique_ptr<QHash<QString, int>> FSearch;
};

// A folder string that the list takes whole instead of below its base path:
// one that begins with a drive ("X:"), with two backslashes or with "/".
bool IsWholePath(const QString &path);
// True when Path lies strictly inside the temporary folder (links resolved).
bool IsInsideTempFolder(const QString &Path);
