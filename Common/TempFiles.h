#pragma once
// Temporary copies of items: the content of an item is copied into a file of
// the store's temporary folder, whose name is handed out behind ITempFile;
// the copy is deleted when the last reference goes. The store's folder is a
// private folder (mode 0700) inside the run's private temporary folder of
// xFileUtil.h, made by CreateTempFolderName, and its files are made by
// MakeTempFileName: one scheme for everything temporary. The folder goes
// with the store, and with the run's folder at shut-down.
#include "GenericHash.h"
#include "PIDLAPI.h"
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

class ITempFile
{
public:
    virtual ~ITempFile() = default;
    // The item's full path (its parsing name).
    virtual QString DisplayName() const = 0;
    // The full path of the temporary copy.
    virtual QString FileName() const = 0;
};

// Reads the content of an item that is no file of its own (an entry of an
// archive) into Target, open for writing; false with Error when it cannot.
// Installed by a higher layer at start-up; unset, such items have no content.
using TItemContentReader = std::function<bool(const QString &Item, QIODevice &Target, QString &Error)>;
void SetItemContentReader(TItemContentReader Reader);

class TTempFile : public ITempFile
{
public:
    // Not cached: copies the item into a new file of the store's folder (when
    // the item cannot be read, FileName names a file that does not exist and
    // ReadError says why). An item that is no file is read through the
    // item content reader.
    // Cached: repeats the names of the store's copy of the item. Raises when
    // the copy cannot be created.
    TTempFile(const TItemIDList &APIDL, bool bCached);
    ~TTempFile() override;
    QString DisplayName() const override { return FDisplayName; }
    QString FileName() const override { return FFileName; }
    QString ReadError() const { return FReadError; }

private:
    bool FCached = false;
    QString FReadError;
    QString FDisplayName;
    QString FFileName;
};

class TTempStore
{
public:
    TTempStore();
    // Deletes the store's folder with everything in it.
    ~TTempStore();
    // The store's file of the item, made (not cached) on first request.
    std::shared_ptr<ITempFile> Get(const TItemIDList &APIDL);
    // A key already present keeps its file.
    void Add(const TItemIDList &APIDL, const std::shared_ptr<ITempFile> &AFile);
    // The store's folder (made on first use), with a trailing "/".
    QString Folder();

private:
    THashTable<QByteArray, std::shared_ptr<ITempFile>> FFiles; // exact bytes
    QString FFolder;
};

// The store, made on first use.
TTempStore &GetTempStore();
// Frees the store and removes the run's folder; called at shut-down (and at
// the latest when the process exits).
void FinalizeTempFiles();
