#include "AttachUnique.h"
#include "MailFileName.h"

#include <mutex>

QString TAttachFileNames::GetUnique(const QString &fileName)
{
    QString result = fileName;
    if (Exists(fileName)) {
        QString folder, base, ext;
        SplitFileName(fileName, folder, base, ext);
        for (int i = 1;; ++i) {
            const QString suffix = FUniqueChar + QString::number(i);
            result = folder + base.left(qMax<qsizetype>(0, base.size() - suffix.size())) + suffix + ext;
            if (!Exists(result))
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
    static std::weak_ptr<TAttachFileNames> current;
    std::lock_guard<std::mutex> lock(mutex);
    auto names = current.lock();
    if (!names) {
        names = std::make_shared<TAttachFileNames>(uniqueChar);
        current = names;
    }
    return names;
}
