#pragma once
// Rules that run on the MIME part tree: the sender's IP address from the
// transport headers, the repair of a sender without a proper address, the
// splitting of X.500 names in recipient lists and the caption of an address.
#include "model/MailMsgIntf.h"
#include "mime/MimeMessage.h"
#include <QRegularExpression>

// The two address patterns, compiled once per process on first use (safe
// from any thread).
class TRegExChain
{
public:
    QRegularExpression IpV4;
    QRegularExpression IpV6;
    static const TRegExChain &Instance();

private:
    TRegExChain();
};

// The first IPv4 address in Value, else the IPv6 address in brackets, else "".
QString FindIPAddress(const QString &value);
// The sending host's address: X-AOL-ORIG-IP, the Received headers from the
// lowest up, X-AOL-IP, X-Originating-IP; "" when none yields one.
QString GetMessageSenderIP(const TMimeMessage &msg);
// The same from a message's header lines.
QString HeaderSenderIP(const QStringList &lines);
// Gives a From without name or address the Return-Path address.
void RepairSenderFromReturnPath(TMimeMessage &msg);
// Replaces every item whose full address holds "CN=" by an address made of
// its common name (appended at the end of the list).
void SplitDistinguishedNames(TMailAddressList &list);
// The text shown for an address: the address, or "name <address>" with the
// name quoted as needed, or the name alone.
QString AddressCaption(const QString &name, const QString &email);
// The name a person reads for an address: the display name without the
// quoting of the header syntax (one pair of enclosing double quotes and the
// backslashes that escape characters inside them), else the address.
QString AddressDisplayName(const QString &name, const QString &email);
// The same followed by " <address>" when there is a name to show.
QString AddressDisplayText(const QString &name, const QString &email);
// The text a reader is shown for a sender or recipient, as the list and the
// preview show it and the printed and written header blocks write it:
// AddressDisplayText of its name and address, else its caption without the
// quoting of the header syntax.
QString RecipientDisplayText(IMailRecipient &Recipient);
