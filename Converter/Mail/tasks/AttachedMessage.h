#pragma once
// The message an attachment opens as, for the tasks that convert a mail:
// an attached message that refuses to open (an item cut short or damaged)
// must not fail the whole mail's conversion. It is then no message: the
// attachment is kept as the bytes attached, which are whole as an
// attachment, and the reason goes to the caller to be logged.
#include "Exceptions.h"
#include "model/MailMsgIntf.h"

#include <QString>
#include <functional>
#include <memory>

using TMessageRefused = std::function<void(const std::shared_ptr<IMailAttach> &Attach, const QString &Reason)>;

inline std::shared_ptr<IMailMessage> AttachedMessageOrNone(const std::shared_ptr<IMailAttach> &Attach,
                                                           const TMessageRefused &Refused)
{
    if (!Attach)
        return nullptr;
    try {
        return Attach->AsMailMessage();
    } catch (const Exception &e) {
        if (Refused)
            Refused(Attach, e.Message());
        return nullptr;
    }
}
