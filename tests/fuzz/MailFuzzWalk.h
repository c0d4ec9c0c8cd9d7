#pragma once
// Walks every face of a message the way the viewer and the mail tasks do,
// including the attachments and the messages they open as, a few levels deep.
#include "model/ContactIntf.h"
#include "model/MailMsgIntf.h"
#include "model/MeetingIntf.h"

inline void WalkFuzzMessage(const std::shared_ptr<IMailMessage> &msg, int depth = 0)
{
    if (!msg || depth > 3)
        return;
    (void)msg->Sender()->Caption();
    (void)msg->Subject();
    (void)msg->Headers();
    for (TMailBodyType b : {mbtText, mbtHTML, mbtRTF})
        (void)msg->Body(b);
    for (TMailDateType d : {mdClientSubmit, mdDelivery})
        (void)msg->Date(d);
    for (TMailRecipientType r : {mrtTo, mrtCC})
        if (auto list = msg->Recipients(r))
            for (int i = 0; i < list->Count(); ++i)
                (void)list->GetRecipient(i)->Caption();
    if (auto meeting = Supports<IMeeting>(msg))
        (void)meeting->Location();
    auto attaches = msg->Attaches();
    for (int i = 0; attaches && i < attaches->Count() && i < 16; ++i) {
        auto a = attaches->GetAttach(i);
        (void)a->FileName();
        if (auto content = a->Content())
            (void)content->size();
        WalkFuzzMessage(a->AsMailMessage(), depth + 1);
    }
}
