#pragma once
// The record store of a folder listing: one row per file (and, when folders
// are allowed, per sub-folder) of the listed folder, with path, name, type,
// size, date and the shell item of each. A folder enumeration feeds it
// (IFileEnumClient); EnumComplete numbers the rows folders first and names
// in natural order (field "OrderID"); the rows whose details are still to
// be read go to the store's background workers when the update ends.
//
// The details themselves belong to the subclass: GetInfoObject runs on a
// worker thread (possibly several at once) and must touch no row and no
// window; the base store writes its result into the row on the GUI thread.
//
// Subjects published besides those of TDataStore, prefixed with the name:
//   ".file.add"    integer: a row added while no update is open
//   ".file.delete" text: the FilePath of a row being deleted
#include "DataStore.h"
#include "FileEnumIntf.h"
#include "NaturalOrder.h"
#include "PIDLAPI.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <vector>


// The display text of a cell value of a field of that type: dates with the
// user's short date and long time, numbers as numbers, texts as they are;
// empty for a null value.
QString FieldValueText(TFieldType Type, const QVariant &Value);

class TFileStore : public TDataStore, public IFileEnumClient, public IFileEnumClient2
{
public:
    explicit TFileStore(const QString &AName);
    ~TFileStore() override;

    TMemField *fieldFilePath() const { return FfieldFilePath; }
    TMemField *fieldVirtualPath() const { return FfieldVirtualPath; }
    TMemField *fieldName() const { return FfieldName; }
    TMemField *fieldFileType() const { return FfieldFileType; }
    TMemField *fieldPIDL() const { return FfieldPIDL; }
    TMemField *fieldZipFile() const { return FfieldZipFile; }
    TMemField *fieldModifyDate() const { return FfieldModifyDate; }
    TMemField *fieldFileSize() const { return FfieldFileSize; }

    // Folders become rows (a listing's sub-folders, shortcuts to folders,
    // archives listed as folders).
    bool AllowFolders() const { return FAllowFolders; }
    void SetAllowFolders(bool Value) { FAllowFolders = Value; }
    // Hidden files and folders (names starting with a dot) are left out
    // unless asked for, as file managers do.
    bool ShowHidden() const { return FShowHidden; }
    void SetShowHidden(bool Value) { FShowHidden = Value; }

    // Worker thread: the row's id (its FilePath) to GetInfoObject.
    std::unique_ptr<TInfoObject> LoadInfo(const QVariant &Value, int Level) override;
    // Stops the workers, drops every row and forgets the folders met.
    void Clear() override;

    // --- The enumeration's client
    void AddFile(IFileEnum *Enum, const QString &FileName, const QString &Item) override;
    void AddFolder(IFileEnum *Enum, const QString &Folder, const QString &Item) override;
    IFileEnum *GetFileEnum() const override { return FEnum; }
    void SetFileEnum(IFileEnum *Value) override { FEnum = Value; }
    // This store as the client of an enumerator. Not owning: the store
    // manager owns the store, and the enumerator must not outlive it.
    std::shared_ptr<IFileEnumClient> AsEnumClient();

    // Numbers the rows: folders first, then files, each group in natural
    // order of FileName; OrderID of each row becomes its position (from 1).
    // Between, when given, is called before each step of the numbering
    // (the keys of NumberingChunk rows, the sort of their parts, each level
    // of merges, the numbers written), where the caller may take the
    // window's events; nothing may change the store there. When it answers
    // false the numbering stops, and so answers.
    static constexpr int NumberingChunk = 32768;
    bool EnumComplete(const std::function<bool()> &Between = {});
    // Stops the enumeration that feeds the store and forgets it.
    void CancelEnum();
    using TDataStore::Locate;
    // Moves to the first row whose FilePath is FileName, exactly (names
    // that differ in letter case are two files); false when there is none.
    bool Locate(const QString &FileName);

    // Whether a file of the listing becomes a row (every file here).
    virtual bool AllowFile(const QString &FileName);
    // The display text of a cell (FileSize as a size text, the rest by
    // FieldValueText).
    virtual QString FieldText(const TMemField *Field, const QVariant &Value) const;

protected:
    void CreateFields() override;
    QString GetMainField() const override { return QStringLiteral("FileName"); }
    QString GetIDField() const override { return QStringLiteral("FilePath"); }
    // After an update, single additions skip paths already present.
    void DoEndUpdate() override;
    // A file row without owner goes to the workers.
    void AddRecordID(TFileIDList &List, int RecNo) override;
    // Publishes ".file.delete" and removes the current row.
    void DoDelete() override;

    // Worker thread: reads the details of one file (none for a file that
    // has none). Called concurrently for different files.
    virtual std::unique_ptr<TInfoObject> GetInfoObject(const QString &FileName, int Level) = 0;
    // After a file row is filled and before it is posted.
    virtual void AfterAddRecord() {}

private:
    // Fills size, date and ZipFile from a listing's record (Rec) or, without
    // one, from the file itself.
    void SetSizeAndDate(const TSearchRec *Rec, const QString &FileName);
    void PublishAdded(int RecNo);

    TMemField *FfieldFilePath = nullptr;
    TMemField *FfieldVirtualPath = nullptr;
    TMemField *FfieldName = nullptr;
    TMemField *FfieldFileType = nullptr;
    TMemField *FfieldPIDL = nullptr;
    TMemField *FfieldZipFile = nullptr;
    TMemField *FfieldModifyDate = nullptr;
    TMemField *FfieldFileSize = nullptr;
    bool FCheckAdd = false;
    bool FAllowFolders = false;
    bool FShowHidden = false;
    QSet<QString> FFolderHash;     // folders met in the current listing
    IFileEnum *FEnum = nullptr;    // not owned: the enumerator registers itself
};
