/*
 * Finds where a message came from, mends its address data and turns addresses into text. The IP
 * search walks the header lines in a fixed order of preference and stops at the first address
 * found. The repair of From and the splitting of X.500 names change the caller's objects in place.
 * The text functions only build strings: AddressCaption adds header quoting to a name, while the
 * display functions take it off.
 */
#include "message/CleverMailHelper.h"
#include "mime/MimeParts.h"

TRegExChain::TRegExChain()
    : IpV4(QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")),
      IpV6(QStringLiteral("\\[(s*((([0-9A-Fa-f]{1,4}:){7}(([0-9A-Fa-f]{1,4})|:))|))\\]"))
{
}

const TRegExChain &TRegExChain::Instance()
{
    static const TRegExChain chain;
    return chain;
}

QString FindIPAddress(const QString &value)
{
    if (value.isEmpty())
        return QString();
    const TRegExChain &chain = TRegExChain::Instance();
    // The whole value is searched for IPv4 first, so such an address wins even when a bracketed
    // IPv6 address stands before it.
    const auto m4 = chain.IpV4.match(value);
    if (m4.hasMatch() && !m4.captured(0).isEmpty())
        return m4.captured(0);
    const auto m6 = chain.IpV6.match(value);
    // Group 1 is the text between the square brackets, so they are not part of the answer.
    if (m6.hasMatch())
        return m6.captured(1);
    return QString();
}

QString GetMessageSenderIP(const TMimeMessage &msg)
{
    return HeaderSenderIP(msg.HeaderLines());
}

QString HeaderSenderIP(const QStringList &lines)
{
    QString ip = FindIPAddress(MimeRawHeader(lines, QStringLiteral("X-AOL-ORIG-IP")));
    if (!ip.isEmpty())
        return ip;
    // Each relay puts its Received header above the earlier ones, so the lowest is the closest to
    // the sender. A header without an address is passed over and the search goes on upwards.
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines[i];
        if (!line.startsWith(QLatin1String("Received:"), Qt::CaseInsensitive))
            continue;
        // The value starts after the colon and the character after it;
        // continuation lines (those beginning with a blank) are appended.
        QString value = line.mid(line.indexOf(u':') + 2);
        for (int j = i + 1; j < lines.size() && lines[j].startsWith(u' '); ++j)
            value += lines[j].trimmed();
        ip = FindIPAddress(value);
        if (!ip.isEmpty())
            return ip;
    }
    ip = FindIPAddress(MimeRawHeader(lines, QStringLiteral("X-AOL-IP")));
    if (!ip.isEmpty())
        return ip;
    return FindIPAddress(MimeRawHeader(lines, QStringLiteral("X-Originating-IP")));
}

void RepairSenderFromReturnPath(TMimeMessage &msg)
{
    TMailAddressItem &from = *msg.From;
    if (!from.Name.isEmpty() && !from.Email.isEmpty())
        return;
    QString returnPath = msg.RawHeader(QStringLiteral("Return-Path")).trimmed();
    // The path is written in angle brackets; the address is what is inside.
    if (returnPath.startsWith(u'<') && returnPath.endsWith(u'>'))
        returnPath = returnPath.mid(1, returnPath.length() - 2).trimmed();
    if (returnPath.isEmpty())
        return;
    if (from.Email.isEmpty())
        from.Email = returnPath;
    else if (from.Email.contains(u'<'))
        from.SetFullAddress(from.Email.left(from.Email.indexOf(u'<')) + u'<' + returnPath + u'>');
    else if (!from.Email.contains(u'@'))
        from.SetFullAddress(from.Email + QStringLiteral(" <") + returnPath + u'>');
}

// TCleverMailRecipientList runs this on the message's own shared list whenever it is built, so a
// repeated run must pass over names that are already split.
void SplitDistinguishedNames(TMailAddressList &list)
{
    int i = 0;
    // Appended items are visited like the others; a bound keeps a list that
    // keeps producing names from growing without end.
    int budget = list.Count() * 4 + 16;
    // The count is read anew on each pass because the body deletes and appends items. Three items
    // allow 28 visits; items not reached by then stay unchanged.
    while (i < list.Count() && budget-- > 0) {
        const auto item = list.Item(i);
        const QString full = item->FullAddress();
        // No case mapping makes an "=": an address without one is passed
        // without its upper-case copy (every recipient of a report's rows
        // comes here).
        if (!full.contains(u'=') || !full.toUpper().contains(QLatin1String("CN="))) {
            ++i;
            continue;
        }
        // The index stays put after this, as the next item has moved into the freed slot.
        list.Delete(i);
        // Quotes, commas and angle brackets all become one separator. From "/O=Org/CN=jdoe" <x>
        // come the pieces /O=Org/CN=jdoe and x; the first splits at its slashes, and jdoe is
        // appended as the new address.
        QString pieceText = full;
        for (QChar &c : pieceText)
            if (c == u'"' || c == u',' || c == u'<' || c == u'>')
                c = QChar(0);
        const QStringList pieces = pieceText.split(QChar(0), Qt::SkipEmptyParts);
        bool found = false;
        for (const QString &piece : pieces) {
            for (const QString &component : piece.trimmed().split(u'/')) {
                const qsizetype eq = component.indexOf(u'=');
                if (eq < 0 || component.left(eq).trimmed().compare(QLatin1String("CN"), Qt::CaseInsensitive) != 0)
                    continue;
                const QString value = component.mid(eq + 1).trimmed();
                if (!value.isEmpty()) {
                    auto added = std::make_shared<TMailAddressItem>();
                    added->SetFullAddress(value);
                    // A common name that itself reads as a CN= would come back
                    // forever: keep it as a plain address.
                    if (added->FullAddress().toUpper().contains(QLatin1String("CN="))) {
                        added->Name.clear();
                        added->Email = value;
                    }
                    list.AddItem(added);
                }
                // The first CN found ends the search through both loops, so one item yields at
                // most one new address.
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
}

namespace {

// Text with a quote at either end comes back unchanged, which lets NormaliseName call this twice
// without doubling the quotes.
QString Quote(const QString &s)
{
    if (s.startsWith(u'"') || s.endsWith(u'"'))
        return s;
    return u'"' + s + u'"';
}

QString NormaliseName(const QString &name)
{
    QString result = name;
    // These characters need a backslash as well as the quotes: Bob (home) becomes "Bob \(home\)".
    // The blank check below then finds it already quoted.
    if (result.contains(u'"') || result.contains(u'(') || result.contains(u')') || result.contains(u'\\')) {
        QString escaped;
        for (QChar c : result) {
            if (c == u'"' || c == u'(' || c == u')' || c == u'\\')
                escaped += u'\\';
            escaped += c;
        }
        result = Quote(escaped);
    }
    if (result.contains(u' '))
        result = Quote(result);
    return result;
}

} // namespace

QString AddressCaption(const QString &name, const QString &email)
{
    // A name equal to the address adds nothing, so the address is not written twice.
    if (name.isEmpty() || name == email)
        return email;
    if (!email.isEmpty())
        return QStringLiteral("%1 <%2>").arg(NormaliseName(name), email);
    return NormaliseName(name);
}

QString AddressDisplayName(const QString &name, const QString &email)
{
    QString shown = name.trimmed();
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (shown.size() >= 2 && shown.startsWith(u'"') && shown.endsWith(u'"')) {
        const QString inner = shown.mid(1, shown.size() - 2);
        shown.clear();
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // The backslash is dropped and the character after it is taken literally, so "Bob
            // \"Al\" Ray" reads Bob "Al" Ray. A backslash at the very end has nothing to escape
            // and is kept.
            if (inner[i] == u'\\' && i + 1 < inner.size())
                ++i;
            shown += inner[i];
        }
        shown = shown.trimmed();
    }
    // A name that was only quotes or blanks is empty by now and gives way to the address.
    return shown.isEmpty() ? email.trimmed() : shown;
}

QString AddressDisplayText(const QString &name, const QString &email)
{
    const QString shown = AddressDisplayName(name, email);
    const QString address = email.trimmed();
    // AddressDisplayName answers the address itself when there is no name; comparing the two keeps
    // it from appearing twice.
    if (address.isEmpty() || shown == address)
        return shown;
    return shown + QStringLiteral(" <") + address + u'>';
}

QString RecipientDisplayText(IMailRecipient &Recipient)
{
    const QString text = AddressDisplayText(Recipient.Name(), Recipient.EMail());
    // The text is empty only when neither the name nor the address leaves anything to show.
    return text.isEmpty() ? AddressDisplayName(QString(), Recipient.Caption()) : text;
}
