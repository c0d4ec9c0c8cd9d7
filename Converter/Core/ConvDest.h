#pragma once
// Where the outputs of a job go and what happens around them: the output
// name of each file-list entry, the renaming of a colliding name, the date
// stamps of the sources on their outputs, the moving or deleting of the
// processed sources, the unpacking of archives in the input list and the
// packing of all outputs into one ZIP archive.
#include "Exceptions.h"
#include "OutputFile.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TCustomProperties;
class TFileList;

// An archive that cannot be read, unpacked or written.
class EArchiveError : public Exception
{
public:
    using Exception::Exception;
};

// The output file of list entry Index. Names taken from the list (folders
// kept under the destination, URL names, archive entries) are reduced to
// plain relative segments, so the result never leaves the destination
// folder. Without a destination each output goes beside its source. The
// custom info kVirtualPathInfoName of an entry, when set, holds the folder
// path under which the entry is shown (FileList.h).
QString GetDestination(TCustomProperties &Props, int Index);

// The free name beside Name (an output that would replace its own source):
// name (1).ext, name (2).ext, ...: the first that names no file, folder or
// output of this run.
QString AutoRenameName(const QString &Name);

// Gives Dest the access and modification times (and, where the file system
// keeps one, the creation time) of Source, when the options produce files
// and ask for it. A missing source or destination is passed over.
void ApplyDateStamps(TCustomProperties &Props, const QString &Source, const QString &Dest);

// The processed sources of one run: failures go to the error folder,
// successes to the success folder or (when the options say so) are deleted.
// Combine runs defer the moves and deletes to Commit. Moves never replace a
// file already in the folder: the moved file gets a " (n)" name instead.
class TConvertedFiles
{
public:
    explicit TConvertedFiles(TCustomProperties *Options);
    void DoError(const QString &FileName);
    void DoSuccess(const QString &FileName);
    // Carries out the deferred moves or deletes, once.
    void Commit();

    QString SuccessFolder() const { return FSuccessFolder; }
    QString ErrorFolder() const { return FErrorFolder; }

private:
    TCustomProperties *FProperties; // not owned
    // The folders of this run; a folder that could not be made is empty.
    QString FSuccessFolder;
    QString FErrorFolder;
    bool FDeleteOriginals = false;
    bool FDelayDelete = false;
    bool FDelayMove = false;
    QStringList FDeleteFiles;
    QStringList FSuccessFiles;
};

// Moves a file into Folder under its own name, or under "name (n).ext" when
// that is taken; the name used, empty when the move failed.
QString MoveFileToFolder(const QString &FileName, const QString &Folder);
// Deletes a file to the trash; where no trash can take it, deletes it.
bool DeleteFileToTrash(const QString &FileName);

// Limits that protect unpacking from archive bombs.
struct TArchiveLimits
{
    int MaxEntries = 10000;
    qint64 MaxTotalSize = qint64(4) << 30; // bytes unpacked in all
    int MaxNesting = 4;                    // archives inside unpacked archives
};

// Told about an archive of the list that could not be unpacked, with the
// reason.
using TArchiveFailure = std::function<void(const QString &Archive, const QString &Message)>;

// Every ".zip" and ".gz" entry of the list (from the last to the first) is
// unpacked into a new private temporary folder and replaced by the files of
// that folder's top level, which are deleted with the list; a ".tar" among
// them is unpacked the same way. An archive that cannot be read or exceeds
// the limits adds nothing: with OnFailure it leaves the list, is reported and
// the others are unpacked; without, EArchiveError is raised and it stays.
void UnpackArchives(TFileList &List, const TArchiveLimits &Limits = TArchiveLimits(),
                    const TArchiveFailure &OnFailure = nullptr);

// Unpacks one archive given as a source into a new private temporary folder
// and adds its files, those of its subfolders too, to List as temporary
// files deleted with it; Exts (";"-separated) lets only those extensions
// pass, all when empty. A ".tar" inside is unpacked the same way. Raises
// EArchiveError when the archive cannot be read or exceeds the limits.
void UnpackArchiveToList(TFileList &List, const QString &Archive, const QString &Exts,
                         const TArchiveLimits &Limits = TArchiveLimits());

// One regular file of an archive held in memory: its name as the archive
// stores it (folders, "..", anything: the caller makes it safe) and its data.
struct TArchiveEntry
{
    QString Name;
    QByteArray Data;
};

// Reads an archive (any format libarchive knows, a compressed single file
// too) from memory and answers its regular files in archive order, within
// the entry and size limits; nothing is written to disk. Raises
// EArchiveError when the data is no archive, is broken or exceeds a limit.
std::vector<TArchiveEntry> UnpackArchiveData(const QByteArray &Data, const TArchiveLimits &Limits = TArchiveLimits());

// Packs the listed outputs into one ZIP archive and deletes them; List is
// emptied. Method "best" compresses hardest, "store" not at all, anything
// else by default. Entries are stored by their path relative to the folder
// of the first listed file; a file outside that folder by its name alone.
// The archive is written through the output routine; when its name is
// taken (on disk or by an output of this run), it gets the first free
// "name (n).zip" instead, so an existing file is never replaced. Answers the archive's name (empty when
// there was nothing to pack). Raises EArchiveError when the archive cannot be
// written; the outputs stay then.
QString PackDestinations(QStringList &List, TCustomProperties &Options, const QString &Method);

// Writes Files (each a file and the name it is stored under; an empty name:
// its path below Base, or its bare name when it lies elsewhere) into a ZIP
// archive, best compression, through the output routine: Archive is
// replaced only once the archive is complete, and not at all with NewOnly.
// Stored names are relative: no root, drive or "..". Raises EArchiveError
// with the system's reason when the archive cannot be written (Archive stays
// as it was).
void WriteZipArchive(const QList<std::pair<QString, QString>> &Files, const QString &Archive, const QString &Base,
                     TOutputReplace Replace);
