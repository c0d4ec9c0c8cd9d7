#pragma once
// The contact face of a message object (a vCard or an MSG contact item).
#include "model/MailMsgIntf.h"
#include <QVariant>

enum TContactField {
    cfFullName = 0, cfCompany, cfJobTitle, cfFileAs, cfEMail, cfDisplay, cfWebAddress,
    cfIMAddress, cfBusinessFax, cfBusinessPhone, cfHomePhone, cfMobilePhone,
    cfBusinessAddress, cfNotes, cfNotesTxt, cfDepartment, cfOffice, cfProfession,
    cfManager, cfAssistant, cfNickName, cfTitle, cfSuffix, cfPartner, cfBirthday,
    cfAnniversary, cfFirstName, cfLastName, cfHomeAddress, cfAvatar
};

class IContact : public virtual IMailInterface
{
public:
    virtual QVariant GetField(TContactField index) = 0;
};
