#pragma once
// An OLE compound file (an Outlook item, an OLE object) opened where it
// lies: libgsf reads it through an input of ours over a TMailByteSource (the
// mail file's own descriptor, bytes in memory, or a device), so a file of
// any size is read as far as its structure needs, and a stream is read in
// pieces when it is handed out (libgsf reads a stream block by block).
//
// No memory map: a file cut after it was shown would end the process.
//
// The file is held by shared_ptr: every stream left where it lies
// (TCompoundStreamContent) keeps it alive. libgsf's objects of one file
// read through one input, so every use of them goes under Lock().
#include "mime/MimeMessage.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

struct _GsfInfile;
struct _GsfInput;
class TMailByteSource;

class TCompoundFile
{
public:
    // Opens the compound file of Source. Its directory is checked first
    // (TOleDirectoryCheck, reading only the blocks it needs): one that would
    // take libgsf beyond safe bounds is not handed to it (Refusal says why).
    explicit TCompoundFile(std::shared_ptr<const TMailByteSource> source);
    // The same over bytes held in memory.
    explicit TCompoundFile(const QByteArray &data);
    ~TCompoundFile();
    TCompoundFile(const TCompoundFile &) = delete;
    TCompoundFile &operator=(const TCompoundFile &) = delete;

    bool IsOpen() const { return FFile != nullptr; }
    // Why the file, a compound file, was not opened; empty otherwise.
    const QString &Refusal() const { return FRefusal; }
    const std::shared_ptr<const TMailByteSource> &Source() const { return FSource; }
    _GsfInfile *Root() const { return FFile; }
    std::mutex &Lock() const { return FLock; }

private:
    std::shared_ptr<const TMailByteSource> FSource;
    QString FRefusal;
    _GsfInput *FInput = nullptr;
    _GsfInfile *FFile = nullptr;
    mutable std::mutex FLock;
};

// A device reading the stream at Path (entry names from the root, as the
// directory spells them) of a compound file, in pieces, from the file as it
// lies; it keeps the file alive. EFileError when the stream is not there.
std::unique_ptr<QIODevice> OpenCompoundStream(const std::shared_ptr<const TCompoundFile> &File,
                                              const std::vector<QByteArray> &Path);

// A stream of a compound file left where it lies (a large attachment's data).
class TCompoundStreamContent : public IPartContent
{
public:
    TCompoundStreamContent(std::shared_ptr<const TCompoundFile> file, std::vector<QByteArray> path, qint64 size)
        : FFile(std::move(file)), FPath(std::move(path)), FSize(size)
    {
    }
    qint64 Size() override { return FSize; }
    std::unique_ptr<QIODevice> Open() override { return OpenCompoundStream(FFile, FPath); }

private:
    std::shared_ptr<const TCompoundFile> FFile;
    std::vector<QByteArray> FPath;
    qint64 FSize;
};
