#pragma once
// A vCard file as a contact: the card is read once, when the contact is made,
// and answers the fields of the contact card.
#include "model/ContactIntf.h"
#include "Exceptions.h"
#include "cards/IdVCard2.h"

#include <memory>

class TVcfContact : public IContact
{
public:
    // Reads the file; an unreadable file raises EVcfFileError.
    explicit TVcfContact(const QString &fileName);
    // A card of the file of that name whose bytes are given.
    TVcfContact(const QString &fileName, const QByteArray &bytes);

    QVariant GetField(TContactField index) override;
    const TIdVCard &Card() const { return *FContact; }

private:
    std::unique_ptr<TIdVCard> FContact;
    QString FFileName;
};

class EVcfFileError : public Exception
{
public:
    using Exception::Exception;
};

// A list as comma-delimited text: an item holding blanks, commas or double
// quotes is enclosed in double quotes (inner quotes doubled).
QString CommaDelimited(const QStringList &items);

// Installs the vCard reader for ".vcf" files into the mail file request.
void InitializeVcfContact();
