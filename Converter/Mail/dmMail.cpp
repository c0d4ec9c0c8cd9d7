/*
 * Ties mail state to a project. GetMailMsg answers the message behind a file list entry, creating
 * it on first request and caching it in the entry's "mail" info. A module that is not a slave also
 * owns the folder info and registers itself in CurrentMailProjectData.
 */
#include "dmMail.h"

#include "FileList.h"

TMailProjectData *CurrentMailProjectData = nullptr;

TMailProjectData::TMailProjectData() = default;

TMailProjectData::~TMailProjectData()
{
    Destroy();
}

bool TMailProjectData::IsRootPath(const QString &Path) const
{
    return Path.isEmpty() || Path.compare(QLatin1String("root"), Qt::CaseInsensitive) == 0 ||
           Path.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
}

void TMailProjectData::DataModuleCreate()
{
    if (!Slave()) {
        CurrentMailProjectData = this;
        FMailFolderInfo = std::make_unique<TMailFolderInfo>();
    }
    TProjectData::DataModuleCreate();
}

void TMailProjectData::DataModuleDestroy()
{
    TProjectData::DataModuleDestroy();
    if (!Slave()) {
        // Cleared only while it still names this object, so another module that registered itself
        // since keeps its place.
        if (CurrentMailProjectData == this)
            CurrentMailProjectData = nullptr;
        FMailFolderInfo.reset();
    }
}

void TMailProjectData::InitFileList(TFileList &List)
{
    List.SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
}

std::shared_ptr<IMailMessage> TMailProjectData::GetMailMsg(TFileList &List, int Idx)
{
    auto *info = static_cast<TFileListInfo *>(List.GetInfo(Idx, QStringLiteral("mail")));
    if (!info)
        return {};
    if (info->Msg)
        return info->Msg;
    const std::unique_ptr<TMailMessage> rec = TMailMessage::Create(&List, Idx);
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("request.mail"), rec.get(), false);
    // Read after the publishing, so the cache gets what rec holds once subscribers have run. A
    // null message is not remembered: the next call tries again.
    info->Msg = rec->Msg;
    return info->Msg;
}
