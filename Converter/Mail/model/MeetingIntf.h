#pragma once
// The appointment face of a calendar event message.
#include "model/MailMsgIntf.h"

class IMeeting : public virtual IMailInterface
{
public:
    // The names keep the historical spelling that callers use.
    virtual TDateTime AppoitmentStart() = 0;
    virtual TDateTime AppoitmentEnd() = 0;
    virtual QString Location() = 0;
};
