/*
 * Opens messages on demand: the module subscribes to the bus while it is being created, and its
 * handler leaves the opened message in the publisher's own record, where GetMailMsg picks it up.
 */
#include "tasks/dmEML.h"

#include "FileList.h"
#include "message/FileMailMsg.h"

TEMLProjectData::TEMLProjectData() = default;

TEMLProjectData::~TEMLProjectData()
{
    Destroy();
}

void TEMLProjectData::DataModuleCreate()
{
    TMailProjectData::DataModuleCreate();
    if (MessageBus)
        MessageBus->Subscribe(QStringLiteral("request.mail"),
                              TMessageBusClientDataEvent(this, &TEMLProjectData::OnRequestMail));
    // RegisterMailProjectData must have run before, and no other builder may have replaced its own
    // since.
    if (!ReportFileStoreBuilderInstalled())
        throw EProjectData(QStringLiteral("The columns builder must be ReportFileStoreBuilder"));
}

void TEMLProjectData::OnRequestMail(IMessageBusEx *, const QString &, void *Data)
{
    auto *rec = static_cast<TMailMessage *>(Data);
    if (!rec || !rec->FList)
        return;
    const std::shared_ptr<IFile> file = rec->FList->GetRealPath(rec->FIndex);
    auto request = TFileMailMsgRequest::Create(file->FileName(), true);
    rec->Msg = request->OpenMessage();
}
