#include "dmMail.h"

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
        if (CurrentMailProjectData == this)
            CurrentMailProjectData = nullptr;
        FMailFolderInfo.reset();
    }
}
