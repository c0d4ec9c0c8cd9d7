#include "TempFiles.h"

#include "Exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdlib>
#include <stdlib.h>

namespace {

// Destroyed at exit at the latest, which removes the run's folder.
std::unique_ptr<TTempStore> GStore;

// A name that is free in the folder: random number, "_", tick count, "_",
// a three-digit counter and the extension.
QString FreeName(const QString &folder, const QString &extension)
{
    const quint32 random = QRandomGenerator::global()->bounded(2147483647u);
    const qint64 ticks = QDateTime::currentMSecsSinceEpoch();
    for (int counter = 0;; ++counter) {
        const QString name = folder + QStringLiteral("%1_%2_%3").arg(random).arg(ticks).arg(counter, 3, 10, QChar(u'0'))
                             + extension;
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

TTempStore::TTempStore() : FFiles(true) {}

TTempStore::~TTempStore()
{
    FFiles.Clear();
    if (!FFolder.isEmpty())
        QDir(FFolder).removeRecursively();
}

QString TTempStore::Folder()
{
    if (FFolder.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/run_XXXXXX"));
        if (!mkdtemp(pattern.data()))
            throw Exception(QStringLiteral("Cannot create the temporary folder \"%1\"")
                                .arg(QFile::decodeName(pattern)));
        FFolder = QFile::decodeName(pattern) + u'/';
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
    const QString suffix = QFileInfo(FDisplayName).suffix();
    FFileName = FreeName(folder, suffix.isEmpty() ? QString() : u'.' + suffix);
    // Only a readable regular file has content to copy.
    QFile source(FDisplayName);
    if (FDisplayName.isEmpty() || !QFileInfo(FDisplayName).isFile() || !source.open(QIODevice::ReadOnly))
        return;
    QFile target(FFileName);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, target.errorString()));
    char buffer[65536];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0 || (n > 0 && target.write(buffer, n) != n)) {
            const QString error = n < 0 ? source.errorString() : target.errorString();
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
        QFile::remove(FFileName);
}
