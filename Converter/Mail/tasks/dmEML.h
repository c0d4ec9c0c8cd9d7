#pragma once
// The project data of the mail-file converter: it answers "request.mail" by
// opening the file-list entry through the mail file request.
#include "tasks/dmMail.h"

class TEMLProjectData : public TMailProjectData
{
    Q_OBJECT
public:
    TEMLProjectData();
    ~TEMLProjectData() override;

protected:
    void DataModuleCreate() override;
    // Data: a TMailMessage record; its Msg is replaced by this module's answer.
    void OnRequestMail(IMessageBusEx *Sender, const QString &Subject, void *Data);
};
