#pragma once
// The map from a command-line folder path to the mail-store folder it names.
#include "model/MailMsgIntf.h"
#include <QHash>
#include <QString>
#include <memory>

class TMailFolderInfo
{
public:
    // Keeps the first folder stored under a path (paths compare with case).
    void Add(const QString &Path, const std::shared_ptr<IMailFolder> &Folder)
    {
        if (!FHash.contains(Path))
            FHash.insert(Path, Folder);
    }
    std::shared_ptr<IMailFolder> Get(const QString &Path) const { return FHash.value(Path); }
    void Clear() { FHash.clear(); }

private:
    QHash<QString, std::shared_ptr<IMailFolder>> FHash;
};
