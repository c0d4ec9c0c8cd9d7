#include "TempFiles.h"
#include "FileNameBytes.h"

#include "Exceptions.h"
#include "xFileUtil.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Destroyed at exit at the latest, which removes the run's folder.
std::unique_ptr<TTempStore> GStore;

TItemContentReader &ItemReader()
{
    static TItemContentReader reader;
    return reader;
}

} // namespace

void SetItemContentReader(TItemContentReader Reader)
{
    ItemReader() = std::move(Reader);
}

TTempStore::TTempStore() : FFiles(true) {}

TTempStore::~TTempStore()
{
    FFiles.Clear();
    if (!FFolder.isEmpty())
        DeleteFolderTree(FFolder, true, true);
}

QString TTempStore::Folder()
{
    if (FFolder.isEmpty()) {
        // A private folder of its own inside the run's private folder.
        const QString folder = CreateTempFolderName();
        if (folder.isEmpty())
            throw Exception(QStringLiteral("Cannot create a temporary folder in \"%1\"").arg(GetTempDir()));
        FFolder = folder + u'/';
    }
    return FFolder;
}

std::shared_ptr<ITempFile> TTempStore::Get(const TItemIDList &APIDL)
{
    const QByteArray key = CopyPIDL(APIDL);
    std::shared_ptr<ITempFile> file = FFiles.Get(key);
    if (!file) {
        file = std::make_shared<TTempFile>(APIDL, false);
        FFiles.Add(key, file);
    }
    return file;
}

void TTempStore::Add(const TItemIDList &APIDL, const std::shared_ptr<ITempFile> &AFile)
{
    FFiles.Add(CopyPIDL(APIDL), AFile);
}

TTempStore &GetTempStore()
{
    if (!GStore)
        GStore = std::make_unique<TTempStore>();
    return *GStore;
}

void FinalizeTempFiles() { GStore.reset(); }

TTempFile::TTempFile(const TItemIDList &APIDL, bool bCached) : FCached(bCached)
{
    if (bCached) {
        const std::shared_ptr<ITempFile> stored = GetTempStore().Get(APIDL);
        FDisplayName = stored->DisplayName();
        FFileName = stored->FileName();
        return;
    }
    FDisplayName = GetFolderItemPath(ParentPIDL(APIDL), LastItemPIDL(APIDL));
    const QString folder = GetTempStore().Folder();
    // Made (empty, exclusively) under a free name of the private folder.
    FFileName = MakeTempFileName(folder, QFileInfo(FDisplayName).suffix());
    if (FFileName.isEmpty())
        throw Exception(QStringLiteral("Cannot create a temporary file in \"%1\"").arg(folder));
    // Only a readable regular file has content to copy; without one the
    // name stays without a file.
    if (!FDisplayName.isEmpty() && !PathExists(FDisplayName) && ItemReader()) {
        // An item inside an archive: its reader writes the copy, bounded.
        QFile target(FFileName);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || !ItemReader()(FDisplayName, target, FReadError)) {
            if (FReadError.isEmpty())
                FReadError = target.errorString();
            target.remove();
        }
        return;
    }
    // Opened by the name's bytes, as it was looked at.
    const std::unique_ptr<QFile> source =
        FDisplayName.isEmpty() || !IsFilePath(FDisplayName) ? nullptr : OpenFileForReading(FDisplayName);
    if (!source) {
        RemoveFilePath(FFileName);
        return;
    }
    QFile target(FFileName);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString error = target.errorString();
        RemoveFilePath(FFileName);
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, error));
    }
    char buffer[65536];
    for (;;) {
        const qint64 n = source->read(buffer, sizeof buffer);
        if (n < 0 || (n > 0 && target.write(buffer, n) != n)) {
            const QString error = n < 0 ? source->errorString() : target.errorString();
            target.remove();
            throw Exception(QStringLiteral("Cannot copy \"%1\". %2").arg(FDisplayName, error));
        }
        if (n == 0)
            break;
    }
}

TTempFile::~TTempFile()
{
    if (!FCached && !FFileName.isEmpty())
        RemoveFilePath(FFileName);
}
