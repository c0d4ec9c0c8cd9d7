/*
 * Answers the fields of a contact from a vCard. A constructor gets the file's bytes, from disk or
 * from its caller, decodes them to text, splits the lines and has TIdVCard interpret them; after
 * that GetField only reads the parsed card. The helpers pick one telephone number or address out
 * of several by its attributes. InitializeVcfContact installs the function through which the mail
 * file request makes such contacts.
 */
#include "cards/VcfContact.h"

#include "FileNameBytes.h"
#include "message/FileMailMsg.h"
#include "text/MailTextFile.h"
#include "xDateFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// The first number in card order that has all the wanted attributes wins, and further attributes
// do not matter: a number marked work, voice and fax answers both the business phone and the
// business fax. The result points into card.Telephones, so it lasts only while that list is
// unchanged.
const TIdCardPhoneNumber *FirstPhone(const TIdVCard &card, std::initializer_list<TIdPhoneAttribute> wanted)
{
    for (const TIdCardPhoneNumber &t : card.Telephones) {
        bool all = true;
        for (TIdPhoneAttribute a : wanted)
            all = all && t.PhoneAttributes.test(a);
        if (all)
            return &t;
    }
    return nullptr;
}

QString FirstNumber(const TIdVCard &card, std::initializer_list<TIdPhoneAttribute> wanted)
{
    const TIdCardPhoneNumber *t = FirstPhone(card, wanted);
    return t ? t->Number : QString();
}

// The first address with the attribute decides, even when its parts are all blank and the result
// is empty. Postal code 10115, nation Germany and locality Berlin give "10115, Germany, Berlin".
QString FormattedAddress(const TIdVCard &card, TIdCardAddressAttribute wanted)
{
    for (const TIdCardAddressItem &a : card.Addresses) {
        if (!a.AddressAttributes.test(wanted))
            continue;
        QStringList parts;
        for (const QString &p : {a.PostalCode, a.Nation, a.Region, a.Locality, a.StreetAddress, a.ExtendedAddress, a.POBox})
            if (!p.trimmed().isEmpty())
                parts.append(p.trimmed());
        return parts.join(QLatin1String(", "));
    }
    return QString();
}

} // namespace

QString CommaDelimited(const QStringList &items)
{
    QStringList out;
    for (QString item : items) {
        if (item.contains(u' ') || item.contains(u',') || item.contains(u'"')) {
            // Inner quotes are doubled before the outer ones are added, or the outer ones would be
            // doubled too: 5" pipe becomes "5"" pipe".
            item.replace(QLatin1String("\""), QLatin1String("\"\""));
            item = u'"' + item + u'"';
        }
        out.append(item);
    }
    return out.join(u',');
}

TVcfContact::TVcfContact(const QString &fileName) : FContact(std::make_unique<TIdVCard>()), FFileName(fileName)
{
    QString error;
    const auto f = OpenFileForReading(fileName, &error);
    if (!f)
        throw EVcfFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayFileName(fileName), error));
    const TTextFileText text = DecodeTextFile(f->readAll());
    FContact->ReadFromStrings(SplitTextLines(text.Text), text.EightBit);
}

TVcfContact::TVcfContact(const QString &fileName, const QByteArray &bytes)
    : FContact(std::make_unique<TIdVCard>()), FFileName(fileName)
{
    const TTextFileText text = DecodeTextFile(bytes);
    FContact->ReadFromStrings(SplitTextLines(text.Text), text.EightBit);
}

QVariant TVcfContact::GetField(TContactField index)
{
    const TIdVCard &c = *FContact;
    switch (index) {
    case cfFullName:
    case cfDisplay: return c.FullName.FormattedName;
    case cfCompany: return c.BusinessInfo.Organization;
    case cfJobTitle: return c.BusinessInfo.Title;
    // Only the last suffix is cut off: "team.list.vcf" gives "team.list".
    case cfFileAs: return QFileInfo(FFileName).completeBaseName();
    case cfEMail: return c.EMailAddresses.empty() ? QString() : c.EMailAddresses.front().Address;
    case cfWebAddress: return CommaDelimited(c.URLs);
    case cfBusinessFax: return FirstNumber(c, {tpaWork, tpaFax});
    case cfBusinessPhone: return FirstNumber(c, {tpaWork, tpaVoice});
    case cfHomePhone: return FirstNumber(c, {tpaHome, tpaVoice});
    case cfMobilePhone: return FirstNumber(c, {tpaCellular});
    case cfBusinessAddress: return FormattedAddress(c, tatWork);
    case cfHomeAddress: return FormattedAddress(c, tatHome);
    case cfNotes:
    case cfNotesTxt: {
        QString text;
        for (const QString &line : c.Comments)
            text += line + QLatin1String("\r\n");
        return text;
    }
    case cfDepartment: return CommaDelimited(c.BusinessInfo.Divisions);
    case cfProfession: return c.BusinessInfo.Role;
    case cfNickName: return CommaDelimited(c.FullName.NickNames);
    case cfTitle: return c.FullName.Prefix;
    case cfSuffix: return c.FullName.Suffix;
    case cfBirthday:
        // A date-time variant, so that callers can tell it from a number.
        if (c.BirthDay <= 0)
            return QVariant();
        return QDateTimeFromDateTime(c.BirthDay);
    case cfFirstName: return c.FullName.FirstName;
    case cfLastName: return c.FullName.SurName;
    default: return QString();
    }
}

void InitializeVcfContact()
{
    TFileMailMsgRequest::SetVCardReader(
        [](const QString &fileName, const QByteArray *bytes) -> std::shared_ptr<IContact> {
            // Given bytes take the place of the file, which is then not opened.
            if (bytes)
                return std::make_shared<TVcfContact>(fileName, *bytes);
            return std::make_shared<TVcfContact>(fileName);
        });
}
