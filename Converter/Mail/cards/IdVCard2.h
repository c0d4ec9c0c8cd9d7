#pragma once
// A reader of vCard 2.1 and 3.0 cards (with the date forms of vCard 4.0):
// the card's lines are kept as read and interpreted into names, addresses,
// numbers, e-mail addresses and the other fields of a contact.
#include "model/MailMsgIntf.h"

#include <QString>
#include <QStringList>
#include <bitset>
#include <vector>

enum TIdPhoneAttribute {
    tpaHome, tpaVoiceMessaging, tpaWork, tpaPreferred, tpaVoice, tpaFax, tpaCellular,
    tpaVideo, tpaBBS, tpaModem, tpaCar, tpaISDN, tpaPCS, tpaPager
};
using TIdPhoneAttributes = std::bitset<14>;

enum TIdCardAddressAttribute {
    tatHome, tatDomestic, tatInternational, tatPostal, tatParcel, tatWork, tatPreferred
};
using TIdCardAddressAttributes = std::bitset<7>;

enum TIdVCardEMailType {
    ematAOL, ematAppleLink, ematATT, ematCIS, emateWorld, ematInternet, ematIBMMail,
    ematMCIMail, ematPowerShare, ematProdigy, ematTelex, ematX400
};

struct TIdVCardName
{
    QString FirstName, SurName;
    QStringList OtherNames;
    QString Prefix, Suffix, FormattedName, SortName;
    QStringList NickNames;
};

struct TIdVCardBusinessInfo
{
    QString Organization;
    QStringList Divisions;
    QString Title, Role;
};

struct TIdVCardGeog
{
    double Latitude = 0, Longitude = 0;
    QString TimeZoneStr;
};

struct TIdCardPhoneNumber
{
    TIdPhoneAttributes PhoneAttributes;
    QString Number;
};

struct TIdCardAddressItem
{
    TIdCardAddressAttributes AddressAttributes;
    QString POBox, ExtendedAddress, StreetAddress, Locality, Region, PostalCode, Nation;
};

struct TIdVCardMailingLabelItem
{
    TIdCardAddressAttributes AddressAttributes;
    QStringList MailingLabel;
};

struct TIdVCardEMailItem
{
    TIdVCardEMailType EMailType = ematInternet;
    bool Preferred = false;
    QString Address;
};

struct TIdVCardEmbeddedObject
{
    QString ObjectType, ObjectURL;
    bool Base64Encoded = false;
    QStringList EmbeddedData;
};

class TIdVCard
{
public:
    // Reads the first card of the lines (nested cards stay in RawForm).
    // EightBit: the lines were read in the 8-bit code page (TTextFileText),
    // so that a value under a CHARSET parameter is read in that charset.
    void ReadFromStrings(const QStringList &s, bool eightBit = false);

    QStringList RawForm;
    TIdVCardName FullName;
    TDateTime BirthDay = 0;
    std::vector<TIdCardAddressItem> Addresses;
    std::vector<TIdVCardMailingLabelItem> MailingLabels;
    std::vector<TIdCardPhoneNumber> Telephones;
    std::vector<TIdVCardEMailItem> EMailAddresses;
    QString EMailProgram;
    TIdVCardGeog Geography;
    TIdVCardBusinessInfo BusinessInfo;
    QStringList Comments, Categories, URLs;
    QString ProductID;
    TDateTime LastRevised = 0;
    QString UniqueID;
    double VCardVersion = 0;
    QString Classification;
    TIdVCardEmbeddedObject Photo, Logo, Sound, Key;
};

// The date-time of a vCard date value; head is the line's part before ":"
// (its VALUE type chooses the form). 0 when the value does not parse.
TDateTime VCardDateValue(const QString &head, const QString &value);
// A vCard number: commas removed, whole part before ".", two decimals.
double VCardNumber(const QString &text);
