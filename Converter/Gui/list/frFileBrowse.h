#pragma once
// Folder browsing: the browse frame that owns the shared store "files" and
// lists the folder the user picks into it. The listing runs on the GUI
// thread (the subclasses pump events during it); a folder picked while a
// listing runs waits and is tried again every 100 ms, and the listing of
// the newest request wins. When the listing ends, the store's workers read
// the details of the rows in the background.
//
// Folders are shell items: item id lists over plain paths (PIDLAPI.h), so a
// folder inside a ZIP archive can be listed like any other.
#include "list/FileStore.h"
#include "framework/cmFrame.h"

#include <QStringList>
#include <functional>
#include <memory>

class IFileEnum;
class QMimeData;
class TAdvancedFileFilter;

// (Items, Action, Keys): what was dropped, as IFileEnum::EnumDropped takes
// it: the folder the items came from, then the items.
using TFileDropEvent = std::function<void(const QStringList &Items, Qt::DropAction Action, Qt::KeyboardModifiers Keys)>;

// Accepts drops of files and folders (copy, move and link) and hands them
// to its owner's event; the main window assigns it.
class TFileDropTarget : public QObject
{
    Q_OBJECT
public:
    explicit TFileDropTarget(QObject *Parent = nullptr) : QObject(Parent) {}
    // Whether the data names local files or folders.
    bool Accepts(const QMimeData *Data) const;
    // Hands the dropped items to OnDrop; false (and nothing done) when the
    // data names no local item or no OnDrop is assigned.
    bool Drop(const QMimeData *Data, Qt::DropAction Action, Qt::KeyboardModifiers Keys);
    void SetOnDrop(TFileDropEvent Event) { FOnDrop = std::move(Event); }
    // The items of the data in the form of TFileDropEvent; empty when none.
    static QStringList DroppedItems(const QMimeData *Data);

private:
    TFileDropEvent FOnDrop;
};

class TFileBrowseFrame : public TBrowseFrame
{
    Q_OBJECT
public:
    // The wait between tries of a folder picked during a listing.
    static constexpr int WaitFolderInterval = 100;
    // The longest the list's own loops (a folder read, its rows put in
    // order and shown) keep the window from its events before they take
    // them; a step that cannot be cut (a sort, a large list's rows) comes
    // on top. A folder listed in less time takes no events while it is
    // listed.
    static constexpr int ListingPumpPeriod = 16;

    // Raises when no file-store class is registered (FileStoreClass).
    explicit TFileBrowseFrame(QWidget *Parent = nullptr);
    ~TFileBrowseFrame() override;

    TFileStore *Store() const { return FStore; }
    // The folder of the last listing started.
    const TItemIDList &CurrentPIDL() const { return FCurrentPIDL; }
    TFileDropTarget *DropTarget() const { return FDropTarget; }

    void ActiveChanged(bool AActive) override;
    // Copies the masks and conditions into the frame's filter and, when the
    // frame is shown, lists the folder again.
    void FilterChanged(TFilterProperties *Filter) override;
    // The user-order column ("OrderID") shows exactly with "order".
    void Init(TxmlNode *Node) override;
    int FileCount() override;

    // The user picked a folder. While a listing runs the request waits;
    // otherwise the folder is listed (a new folder, or the same one again
    // keeping the focused file).
    virtual void FolderChanged(const TItemIDList &PIDL);
    // Focuses a file's row in the view.
    virtual void Locate(const QString &FileName) = 0;
    // Puts the store on a file's record (for its shell item) and leaves the
    // focus where it is.
    virtual void LocateStore(const QString &FileName) { Locate(FileName); }

    // Lists the current folder into the store; with NewFolder false the
    // focused file is focused again afterwards.
    void Populate(bool NewFolder);
    // The shell item of the current row (inside an archive); null when the
    // row has none.
    TItemIDList CurrentFilePIDL() const;
    // Whether the listing applies the frame's filter.
    bool StoreFiltered() const { return FStoreFiltered; }
    TAdvancedFileFilter *FileFilter() const { return FFilter.get(); }

signals:
    // A listing has ended (complete, or broken off by a newer one); the
    // rows are in the view. Owners wait for it instead of pumping events.
    void ListingFinished();

protected:
    // After a listing and on activation: asks for the remembered checks of
    // the folder.
    virtual void AfterPopulate();
    // Lets a subclass hook the enumerator before it runs.
    virtual void PrepareEnum(IFileEnum &Enum);
    virtual void RegisterDropTarget() = 0;
    // The files whose rows take the focused row's place when its file is
    // gone (deleted, moved or renamed by a job): the rows after it in the
    // order shown, then those before it, nearest first.
    virtual QStringList FocusSuccessors() const { return {}; }
    // Whether a file has a row the view shows.
    virtual bool HasShownRow(const QString &FileName) { Q_UNUSED(FileName); return false; }

    bool FStoreFiltered = true;
    // Set while the listing of a folder newly shown ends (AfterPopulate);
    // false for a listing of the same folder again.
    bool FListingNewFolder = false;

private:
    // After the same folder was listed again: the focused file keeps the
    // focus; when it is gone, the row that took its place gets it, and
    // with none left the preview shows nothing.
    void LocateAfterRelist(const QString &Focused, const QStringList &Successors);
    void OnWaitFolderTimer(QObject *Sender, int Handle);
    void OnStoreRequest(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnBrowseRefresh(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    QString WaitTimerName() const;

    TFileStore *FStore = nullptr; // shared through the store manager; one reference held
    std::unique_ptr<TAdvancedFileFilter> FFilter;
    TItemIDList FCurrentPIDL;
    TItemIDList FWaitPIDL;
    bool FWaiting = false; // FWaitPIDL holds a request
    TFileDropTarget *FDropTarget = nullptr; // a child of the frame
};
