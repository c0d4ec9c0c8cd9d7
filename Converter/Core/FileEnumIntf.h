#pragma once
// The interfaces of the file enumerator: the enumerator itself and the
// client that receives what it finds. Shell items are plain paths here: an
// item inside a ZIP archive is the archive's path followed by the entry's
// path ("/data/mail.zip/inbox/a.eml").
#include "xDateFormat.h"
#include <QFlags>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TFileFilter;
class QMimeData;

enum TFileEnumFlagType {
    // a ".lnk" item whose target is a folder is reported as that folder; the
    // filter sees a link's target
    feResolveShortcuts = 0x1,
    // a ".zip" shell item is listed as a folder; a ".zip" path given as text
    // is skipped
    feProcessZip = 0x2,
    // a ".zip" file met while listing a folder is reported as a folder
    feZipAsFolders = 0x4,
    // a folder's entries are reported in natural order of their names
    // (CompareNatural, as the list shows them at first), instead of the
    // order the file system keeps (which on Linux follows the names' hashes)
    feNameOrder = 0x8,
};
Q_DECLARE_FLAGS(TFileEnumFlags, TFileEnumFlagType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileEnumFlags)

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faDirectory = 0x10;

// The record of the item being reported.
struct TSearchRec
{
    TDateTime Time = 0; // last write, local time
    int64_t Size = -1;  // -1 for items of an archive listing
    int Attr = 0;
    QString Name;
};

// (Folder, in-out bCancel): before a folder is listed.
using TLoadProgressEvent = std::function<void(const QString &Folder, bool &bCancel)>;
// (Path, in-out Accept): for each file, after the filter.
using TFilterItemEvent = std::function<void(const QString &Path, bool &Accept)>;

class IFileEnumClient;

class IFileEnum
{
public:
    virtual ~IFileEnum() = default;
    virtual TLoadProgressEvent GetOnProgress() const = 0;
    virtual void SetOnProgress(TLoadProgressEvent Value) = 0;
    // Not owned; none lets every file pass.
    virtual TFileFilter *GetFilter() const = 0;
    virtual void SetFilter(TFileFilter *Value) = 0;
    virtual TFilterItemEvent GetOnFilterItem() const = 0;
    virtual void SetOnFilterItem(TFilterItemEvent Value) = 0;
    virtual std::shared_ptr<IFileEnumClient> GetClient() const = 0;
    virtual TFileEnumFlags GetFlags() const = 0;
    virtual void SetFlags(TFileEnumFlags Value) = 0;
    // Lists one folder (one level): a path ending with "/".
    virtual void EnumFiles(const QString &Folder) = 0;
    // Lists or reports one shell item.
    virtual void EnumItem(const QString &Item) = 0;
    // Dropped items: Items[0] is the folder they were dropped from; the
    // others are handled as shell items.
    virtual void EnumDropped(const QStringList &Items) = 0;
    // The local files of a drop's data.
    virtual void EnumFiles(const QMimeData *DataObject) = 0;
    // Each path of the list.
    virtual void EnumFiles(const QStringList &Files) = 0;
    // Ends the loop in progress after the current item (any thread).
    virtual void Abort() = 0;
    // The record of the item being reported; none outside a client call.
    virtual const TSearchRec *CurrentSearchRec() const = 0;
    virtual int CurrentRecurseLevel() const = 0;
    virtual QString CurrentFolder() const = 0;
    virtual bool Canceled() const = 0;
};

class IFileEnumClient
{
public:
    virtual ~IFileEnumClient() = default;
    // Item: the shell item's path for items of an archive listing, else empty.
    virtual void AddFile(IFileEnum *Enum, const QString &FileName, const QString &Item) = 0;
    virtual void AddFolder(IFileEnum *Enum, const QString &Folder, const QString &Item) = 0;
};

// Optional on a client: it is told which enumerator serves it (so that it
// can abort a listing), and told none when that enumerator goes.
class IFileEnumClient2
{
public:
    virtual ~IFileEnumClient2() = default;
    virtual IFileEnum *GetFileEnum() const = 0;
    // Not owning: the enumerator holds the client, not the other way round.
    virtual void SetFileEnum(IFileEnum *Value) = 0;
};

// Optional on a client: called when the listing of one folder has ended.
class IFileEnumFolderNotify
{
public:
    virtual ~IFileEnumFolderNotify() = default;
    virtual void FolderEnumerated(IFileEnum *Enum) = 0;
};
