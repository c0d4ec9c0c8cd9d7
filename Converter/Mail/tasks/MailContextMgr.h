#pragma once
// What the mail tasks of one run share: the list of outputs to combine and
// the list of files written only to be embedded in an output (and deleted
// afterwards). One process-wide manager lives while any mail task does.
#include <QString>
#include <memory>
#include <vector>

class TMailCombineList;
class TMailTask;

struct TAttachFile
{
    QString Name;        // a file path
    QString ContentType; // the attachment's; empty for converted documents
    // The name the file has inside the output: the one the message gave it
    // (the disk's name may have had to give way to a file there). Empty:
    // the file's own name.
    QString EmbedName;
};

// Files written for the current output; Clear deletes them from disk.
class TMailAttachFiles
{
public:
    ~TMailAttachFiles() { Clear(); }
    void Add(const QString &Name, const QString &ContentType, const QString &EmbedName = QString())
    {
        FList.push_back({Name, ContentType, EmbedName});
    }
    const TAttachFile &GetFile(int Index) const { return FList.at(size_t(Index)); }
    int Count() const { return int(FList.size()); }
    void Clear();

private:
    std::vector<TAttachFile> FList;
};

class TMailContextLink
{
public:
    TMailContextLink();
    ~TMailContextLink();
    TMailCombineList *CombineList() const { return FCombineList.get(); }
    void CreateCombineList();

private:
    std::unique_ptr<TMailCombineList> FCombineList;
};

class TMailContextManager
{
public:
    // Counts the task; a task of a job that neither combines nor keeps the
    // attached messages together gets a private combine list.
    void Add(TMailTask &Task);
    // Frees the task's private link; the last task frees the manager.
    void Remove(TMailTask &Task);
    // The shared combine list when it exists, else the task's own.
    TMailCombineList *CombineList(TMailTask &Task) const;
    TMailAttachFiles *Attaches() const { return FFiles.get(); }
    int RefCount() const { return FRefCount; }

private:
    int FRefCount = 0;
    TMailContextLink FLink;
    std::unique_ptr<TMailAttachFiles> FFiles;
};

// The process-wide manager, made on first use.
TMailContextManager &MailContextManager();
// Whether one exists now (for tests).
bool MailContextManagerExists();
