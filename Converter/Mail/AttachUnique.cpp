/*
 * Picks names for saved attachments that collide with no earlier one and records each name it
 * hands out, so asking twice for the same name gives two different results.
 */
#include "AttachUnique.h"
#include "MailFileName.h"
#include "OutputFile.h"

#include <mutex>

QString TAttachFileNames::GetUnique(const QString &fileName)
{
    QString result = fileName;
    // A name is taken when this register, the run's outputs or the disk has
    // it: a saved attachment never replaces a user's file or another output.
    const auto taken = [this](const QString &Name) { return Exists(Name) || TOutputRun::InUse(Name); };
    if (taken(fileName)) {
        QString folder, base, ext;
        SplitFileName(fileName, folder, base, ext);
        for (int i = 1;; ++i) {
            const QString suffix = FUniqueChar + QString::number(i);
            // The base gives up as many characters as the suffix takes, so "report" becomes
            // "repo~1" and, at the tenth try, "rep~10". A base shorter than the suffix is replaced
            // whole; qMax stops a negative count, with which left() would return the entire base.
            result = folder + base.left(qMax<qsizetype>(0, base.size() - suffix.size())) + suffix + ext;
            if (!taken(result))
                break;
        }
    }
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

std::shared_ptr<TAttachFileNames> GetAttachFileNames(QChar uniqueChar)
{
    static std::mutex mutex;
    // A weak pointer lets the register die with its last holder, so names don't carry over.
    static std::weak_ptr<TAttachFileNames> current;
    std::lock_guard<std::mutex> lock(mutex);
    auto names = current.lock();
    if (!names) {
        names = std::make_shared<TAttachFileNames>(uniqueChar);
        current = names;
    }
    return names;
}
