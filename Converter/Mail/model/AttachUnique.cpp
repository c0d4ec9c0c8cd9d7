#include "model/AttachUnique.h"
#include "model/MailFileName.h"
#include "OutputFile.h"
#include "xFileUtil.h"

#include <mutex>

QString TAttachFileNames::GetUnique(const QString &fileName)
{
    // A name is taken when this register, the run's outputs or the disk has
    // it: a saved attachment never replaces a user's file or another output.
    const QString result = FreeFileName(
        fileName, [this](const QString &Name) { return Exists(Name) || TOutputRun::InUse(Name); });
    FFiles.insert(result.toCaseFolded());
    return result;
}

void TAttachFileNames::Add(const std::shared_ptr<IMailAttach> &, const QString &fileName)
{
    FFiles.insert(fileName.toCaseFolded());
}

bool TAttachFileNames::Exists(const QString &fileName) const
{
    return FFiles.contains(fileName.toCaseFolded());
}

std::shared_ptr<TAttachFileNames> GetAttachFileNames()
{
    static std::mutex mutex;
    static std::weak_ptr<TAttachFileNames> current;
    std::lock_guard<std::mutex> lock(mutex);
    auto names = current.lock();
    if (!names) {
        names = std::make_shared<TAttachFileNames>();
        current = names;
    }
    return names;
}
