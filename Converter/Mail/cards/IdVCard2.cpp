/*
 * Parses one vCard from a list of text lines into the fields of a card object. ReadFromStrings
 * first collects the lines from BEGIN to the matching END in RawForm, then walks them with one
 * cursor: it splits a head into name and parameters, decodes the value, joins its continuation
 * lines and lets the name pick the field to fill. The helpers before it reduce the parameter
 * styles of several vCard versions to plain words and read dates, times and numbers. The version
 * and the card-wide charset are found before the walk, because the reading of values depends on
 * them.
 */
#include "cards/IdVCard2.h"

#include "text/MailTextFile.h"

#include <QRegularExpression>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

bool IsBeginCard(const QString &line)
{
    return line.trimmed().compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0;
}

bool IsEndCard(const QString &line)
{
    return line.trimmed().compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0;
}

// Marks a folded line, one that continues the value above it. The loops in ReadFromStrings rely on
// it to know where a value ends.
bool StartsWithBlank(const QString &line)
{
    return !line.isEmpty() && (line.at(0) == u' ' || line.at(0) == u'\t');
}

bool SameText(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// A word's position in this table is the bit that AttributesOf sets, so the order must match the
// tpa enumerators. Adding or moving a word here means changing the enumeration as well.
const char *const kPhoneWords[] = {"HOME", "MSG", "WORK", "PREF", "VOICE", "FAX", "CELL",
                                   "VIDEO", "BBS", "MODEM", "CAR", "ISDN", "PCS", "PAGER"};
const char *const kAddressWords[] = {"HOME", "DOM", "INTL", "POSTAL", "PARCEL", "WORK", "PREF"};
const char *const kEMailWords[] = {"AOL", "APPLELINK", "ATTMAIL", "CIS", "EWORLD", "INTERNET",
                                   "IBMMAIL", "MCIMAIL", "POWERSHARE", "PRODIGY", "TLX", "X400"};

// Sets bit w for each parameter equal to words[w], ignoring case. The default in none is returned
// only when no word matched at all: an address marked just PREF gets that one bit and none of the
// defaults. N must be large enough for every word, since bitset::set throws for a position out of
// range.
template<size_t N, size_t W>
std::bitset<N> AttributesOf(const QStringList &params, const char *const (&words)[W], std::bitset<N> none)
{
    std::bitset<N> result;
    for (const QString &p : params)
        for (size_t w = 0; w < W; ++w)
            if (SameText(p, words[w]))
                result.set(w);
    return result.none() ? none : result;
}

TIdVCardEMailType EMailTypeOf(const QStringList &params)
{
    // The table is searched in its own order, so with both X400 and INTERNET present the result is
    // INTERNET. The index is cast to the enumeration, which ties the order of kEMailWords to it.
    for (size_t w = 0; w < std::size(kEMailWords); ++w)
        if (params.contains(QLatin1String(kEMailWords[w]), Qt::CaseSensitive))
            return TIdVCardEMailType(w);
    return ematInternet;
}

QString Unquoted(const QString &s)
{
    // The size test keeps a lone quote as it is; without it the same character would count as both
    // the opening and the closing one.
    return s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"') ? s.mid(1, s.size() - 2) : s;
}

// The parameters of a head as the readers of each version compare them: the
// bare type words of vCard 2.1 ("WORK", "VOICE"), and the TYPE lists of
// vCard 3.0 and 4.0 ("TYPE=WORK,VOICE", "TYPE=\"work,voice\"", repeated
// TYPE parameters) as the same words; "PREF=n" of vCard 4.0 counts as
// "PREF" and "ENCODING=B" as "ENCODING=BASE64". Other parameters stay whole.
QStringList ParametersOf(const QString &head)
{
    QStringList params;
    QStringList pieces = SplitTextValue(head, u';', true);
    pieces.removeFirst(); // the property name
    for (const QString &raw : pieces) {
        const QString piece = raw.trimmed();
        const qsizetype eq = piece.indexOf(u'=');
        // A piece without "=" is a bare vCard 2.1 word, or several joined by commas.
        if (eq < 0) {
            for (const QString &word : piece.split(u',', Qt::SkipEmptyParts))
                params.append(word.trimmed());
            continue;
        }
        const QString key = piece.left(eq).trimmed();
        const QString value = piece.mid(eq + 1).trimmed();
        if (SameText(key, "TYPE")) {
            // Two splits are needed because a quoted list is one item to the first: "work,voice"
            // in quotes loses its quotes and is then split into work and voice, while an unquoted
            // WORK,VOICE is already parted by the outer split.
            for (const QString &word : SplitTextValue(value, u',', true))
                for (const QString &inner : Unquoted(word.trimmed()).split(u',', Qt::SkipEmptyParts))
                    params.append(inner.trimmed());
        } else if (SameText(key, "PREF")) {
            params.append(QStringLiteral("PREF"));
        } else if (SameText(key, "ENCODING") && (SameText(value, "B") || SameText(value, "BASE64"))) {
            params.append(QStringLiteral("ENCODING=BASE64"));
        } else if (!piece.isEmpty()) {
            params.append(piece);
        }
    }
    return params;
}

// The attributes of a number: its type words, and voice when none of them
// names another kind of line (vCard 3.0 makes voice the default type).
TIdPhoneAttributes PhoneAttributesOf(const QStringList &params)
{
    TIdPhoneAttributes result = AttributesOf(params, kPhoneWords, TIdPhoneAttributes().set(tpaVoice));
    const TIdPhoneAttributes kinds = TIdPhoneAttributes()
                                         .set(tpaVoice).set(tpaFax).set(tpaCellular).set(tpaVideo).set(tpaBBS)
                                         .set(tpaModem).set(tpaISDN).set(tpaPCS).set(tpaPager);
    // HOME, WORK, MSG, PREF and CAR say nothing about the kind of line. So WORK alone becomes WORK
    // and VOICE, while WORK with FAX stays as it is.
    if ((result & kinds).none())
        result.set(tpaVoice);
    return result;
}

// True for a card of vCard 3.0 or later (its VERSION line, wherever it is).
bool FullEscapes(const QStringList &lines)
{
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        // Parameters after the name are cut off before the comparison. The first VERSION line
        // decides, so 2.1 gives false and 3.0 or 4.0 gives true.
        if (colon > 0 && SameText(line.left(colon).section(u';', 0, 0).trimmed(), "VERSION"))
            return VCardNumber(line.mid(colon + 1)) >= 3.0;
    }
    return false;
}

// A year of 0 means the text gave none. ParseDatePart sets a missing month or day to 1 instead, so
// that "1996-04" can become the first of April.
struct TDateParts
{
    int Year = 0, Month = 0, Day = 0;
};

struct TTimeParts
{
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// The patterns of a table of forms, compiled once for the table's lifetime.
template<class TForm, size_t N>
std::vector<QRegularExpression> CompileForms(const TForm (&forms)[N])
{
    // The result keeps the order of the table, because the parsers use one index for both the
    // pattern and its form.
    std::vector<QRegularExpression> patterns;
    patterns.reserve(N);
    for (const TForm &f : forms)
        patterns.emplace_back(QLatin1String(f.Pattern));
    return patterns;
}

// Matches the whole text against the forms and leaves d untouched when none fits. The n-th letter
// of Fields names the n-th capture, so a pattern and its letters must be changed together. For
// "--0412" the letters are "md": month 4, day 12 and year 0.
bool ParseDatePart(const QString &s, TDateParts &d)
{
    struct TForm
    {
        const char *Pattern;
        const char *Fields; // y, m, d for each capture
    };
    static const TForm forms[] = {
        {"^(\\d{4})-(\\d{2})-(\\d{2})$", "ymd"}, {"^(\\d{4})(\\d{2})(\\d{2})$", "ymd"},
        {"^(\\d{4})-(\\d{2})$", "ym"},          {"^(\\d{4})$", "y"},
        {"^--(\\d{2})-(\\d{2})$", "md"},        {"^--(\\d{2})(\\d{2})$", "md"},
        {"^---(\\d{2})$", "d"},                 {"^--(\\d{2})$", "m"},
    };
    static const std::vector<QRegularExpression> patterns = CompileForms(forms);
    for (size_t k = 0; k < std::size(forms); ++k) {
        const TForm &f = forms[k];
        const QRegularExpressionMatch m = patterns[k].match(s);
        if (!m.hasMatch())
            continue;
        // Clears what an earlier parse may have left, so that fields missing from this form get
        // their defaults.
        d = TDateParts();
        const QString fields = QLatin1String(f.Fields);
        if (!fields.contains(u'm'))
            d.Month = 1;
        if (!fields.contains(u'd'))
            d.Day = 1;
        for (int i = 0; i < fields.size(); ++i) {
            const int v = m.captured(i + 1).toInt();
            switch (fields.at(i).unicode()) {
            case 'y': d.Year = v; break;
            case 'm': d.Month = v; break;
            default: d.Day = v; break;
            }
        }
        return true;
    }
    return false;
}

// Works in two steps: a form matches the start of the text, then rest must accept everything after
// it, that is an optional fraction and an optional zone. "10:22:00.5Z" matches the first form and
// leaves ".5Z". The zone is only checked for its form; the parts hold the time as written.
bool ParseTimePart(const QString &s, TTimeParts &t)
{
    struct TForm
    {
        const char *Pattern;
        const char *Fields; // h, n, s for each capture
    };
    static const TForm forms[] = {
        {"^(\\d{2}):(\\d{2}):(\\d{2})", "hns"}, {"^(\\d{2})(\\d{2})(\\d{2})", "hns"},
        {"^(\\d{2}):(\\d{2})", "hn"},           {"^(\\d{2})(\\d{2})", "hn"},
        {"^(\\d{2})", "h"},                     {"^-(\\d{2}):(\\d{2})", "ns"},
        {"^-(\\d{2})(\\d{2})", "ns"},           {"^--(\\d{2})", "s"},
        {"^-(\\d{2})", "n"},
    };
    // Anchored at both ends, so leftover characters make the form fail: "102" matches the hour
    // form but leaves "2", which is refused. An empty remainder is accepted.
    static const QRegularExpression rest(
        QStringLiteral("^(?:[.,](\\d{1,9}))?(?:Z|[+-]\\d{2}(?::\\d{2}|\\d{2})?)?$"));
    static const std::vector<QRegularExpression> patterns = CompileForms(forms);
    for (size_t k = 0; k < std::size(forms); ++k) {
        const TForm &f = forms[k];
        const QRegularExpressionMatch m = patterns[k].match(s);
        if (!m.hasMatch())
            continue;
        const QRegularExpressionMatch r = rest.match(QStringView(s).mid(m.capturedEnd(0)));
        if (!r.hasMatch())
            continue;
        t = TTimeParts();
        const QString fields = QLatin1String(f.Fields);
        for (int i = 0; i < fields.size(); ++i) {
            const int v = m.captured(i + 1).toInt();
            switch (fields.at(i).unicode()) {
            case 'h': t.Hour = v; break;
            case 'n': t.Minute = v; break;
            default: t.Second = v; break;
            }
        }
        const QString frac = r.captured(1);
        if (!frac.isEmpty()) {
            const double fraction = QString(QLatin1String("0.") + frac).toDouble();
            // The fraction belongs to the smallest unit that was written, which is the last letter
            // of Fields. So "10.5" is 10:30, "10:22.5" is 10:22:30 and "10:22:00.25" has 250
            // milliseconds.
            switch (fields.back().unicode()) {
            case 'h': t.Minute = int(fraction * 60); break;
            case 'n': t.Second = int(fraction * 60); break;
            default: t.MSec = int(fraction * 1000); break;
            }
        }
        return true;
    }
    return false;
}

// The patterns check digits and not ranges, so "1996-13-01" parses. Whether the parts form a real
// date is left to TryEncodeDate.
bool EncodeDateParts(const TDateParts &d, TDateTime &r)
{
    return TryEncodeDate(d.Year, d.Month, d.Day, r);
}

bool EncodeTimeParts(const TTimeParts &t, TDateTime &r)
{
    return TryEncodeTime(t.Hour, t.Minute, t.Second, t.MSec, r);
}

// "date T time": both must parse and encode.
TDateTime DateTimeForm(const QString &value)
{
    const qsizetype p = value.indexOf(u'T');
    TDateParts d;
    TTimeParts t;
    TDateTime date = 0, time = 0;
    if (p < 0 || !ParseDatePart(value.left(p), d) || !ParseTimePart(value.mid(p + 1), t))
        return 0;
    // Zero stands for "no value" in all the date functions here, so a caller cannot tell a failed
    // parse from a result that is itself 0.
    if (!EncodeDateParts(d, date) || !EncodeTimeParts(t, time))
        return 0;
    return date + time;
}

// Date, time or both; a part whose fields are all 0 is left out.
TDateTime DateAndOrTimeForm(const QString &value)
{
    const qsizetype p = value.indexOf(u'T');
    const QString datePart = p < 0 ? value : value.left(p);
    const QString timePart = p < 0 ? QString() : value.mid(p + 1);
    TDateTime result = 0, piece = 0;
    // A leading T means that there is no date part, as in "T1022". Without the T, "1022" is read
    // as the year 1022.
    if (p != 0) {
        TDateParts d;
        if (!ParseDatePart(datePart, d))
            return 0;
        // A date written as "0000-00-00" is skipped rather than encoded, so a time after it still
        // counts. Parts that are present but cannot be encoded make the whole result 0.
        if (d.Year != 0 || d.Month != 0 || d.Day != 0) {
            if (!EncodeDateParts(d, piece))
                return 0;
            result += piece;
        }
    }
    if (p >= 0) {
        TTimeParts t;
        if (!ParseTimePart(timePart, t))
            return 0;
        if (t.Hour != 0 || t.Minute != 0 || t.Second != 0 || t.MSec != 0) {
            if (!EncodeTimeParts(t, piece))
                return 0;
            result += piece;
        }
    }
    return result;
}

} // namespace

// The type is searched for in the whole head, and the order of the tests matters: TIMESTAMP
// contains TIME, and both DATE-AND-OR-TIME and DATE-TIME contain DATE, so the longer names must
// come first. A head that names no type gets the form that accepts a date, a time or both.
TDateTime VCardDateValue(const QString &head, const QString &value)
{
    const QString upper = head.toUpper();
    const QString v = value.trimmed();
    if (upper.contains(QLatin1String("TIMESTAMP")))
        return DateTimeForm(v);
    if (upper.contains(QLatin1String("DATE-AND-OR-TIME")))
        return DateAndOrTimeForm(v);
    if (upper.contains(QLatin1String("DATE-TIME")))
        return DateTimeForm(v);
    if (upper.contains(QLatin1String("DATE"))) {
        TDateParts d;
        TDateTime r = 0;
        return ParseDatePart(v, d) && EncodeDateParts(d, r) ? r : 0;
    }
    if (upper.contains(QLatin1String("TIME"))) {
        TTimeParts t;
        TDateTime r = 0;
        return ParseTimePart(v, t) && EncodeTimeParts(t, r) ? r : 0;
    }
    return DateAndOrTimeForm(v);
}

// Reads a decimal number with a point, whatever the locale, to two places; further digits are cut
// off, not rounded. "37.386" gives 37.38, and commas are dropped, so "1,234.5" gives 1234.5. Text
// that does not parse gives 0.
double VCardNumber(const QString &text)
{
    QString s = text.trimmed();
    s.remove(u',');
    const qsizetype dot = s.indexOf(u'.');
    bool ok = false;
    const int whole = (dot < 0 ? s : s.left(dot)).toInt(&ok);
    if (!ok)
        return 0;
    int hundredths = 0;
    if (dot >= 0) {
        // Padding makes one digit count as tenths: "5" becomes "50", and a point with nothing
        // after it gives "00".
        const QString digits = (s.mid(dot + 1) + QLatin1String("00")).left(2);
        hundredths = digits.toInt(&ok);
        // toInt accepts a sign, so without this test "1.-5" would pass as a number.
        if (!ok || digits.at(0) == u'-' || digits.at(0) == u'+')
            return 0;
    }
    // The sign is taken from the text, because the whole part of "-0.5" is 0 and has lost it. For
    // "-122.08" the hundredths are subtracted: -122 - 0.08.
    return s.startsWith(u'-') ? whole - hundredths / 100.0 : whole + hundredths / 100.0;
}

// Reads the first card in s; lines before its BEGIN are ignored, and without a BEGIN no field is
// set. RawForm starts afresh, while lists such as Addresses and Telephones are added to, so a
// second read into the same object extends them.
void TIdVCard::ReadFromStrings(const QStringList &s, bool eightBit)
{
    RawForm.clear();
    qsizetype i = 0;
    while (i < s.size() && !IsBeginCard(s.at(i)))
        ++i;
    // Counts nested cards, so that the END of an inner card does not end the outer one. The last
    // END is kept in RawForm, and a card without one runs to the end of the input.
    int depth = 0;
    for (; i < s.size(); ++i) {
        const QString &line = s.at(i);
        if (line.isEmpty())
            continue;
        RawForm.append(line);
        if (IsBeginCard(line))
            ++depth;
        else if (IsEndCard(line))
            --depth;
        if (depth < 1)
            break;
    }

    // Found before the walk because a VERSION line may stand after values that need the answer.
    const bool full = FullEscapes(RawForm);
    // A value without a CHARSET parameter is in the charset the card's other
    // values declare (phones label the name and not the formatted name).
    const QString cardCharset = DeclaredCharset(RawForm);
    // The cursor is shared by the loops below: whichever branch reads continuation lines moves r
    // past them, so they are not taken for properties afterwards.
    qsizetype r = 0;
    while (r < RawForm.size()) {
        const QString line = RawForm.at(r++);
        const qsizetype colon = PropertyHeadEnd(line);
        if (colon < 0)
            continue;
        QString head = line.left(colon);
        QString value = line.mid(colon + 1);
        const qsizetype semi = head.indexOf(u';');
        const QString name = semi < 0 ? head : head.left(semi);
        QStringList params = ParametersOf(head);
        QString rawCharset;
        QString rawFallback; // none for a value decoded already

        if (head.contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)) {
            // Joins the soft-wrapped lines up to the next one with a colon, which is taken to
            // start a property. The trailing "=" is removed before the next line is added: "ab="
            // and "cd" become "abcd".
            while (r < RawForm.size() && !RawForm.at(r).contains(u':')) {
                if (value.endsWith(u'='))
                    value.chop(1);
                qsizetype k = 0;
                const QString &next = RawForm.at(r++);
                while (k < next.size() && next.at(k).isSpace())
                    ++k;
                value += next.mid(k);
            }
            // The escapes are turned into bytes before the charset is applied, because one
            // character may be spread over several escapes.
            value = DecodeCharsetBytes(DecodeQuotedPrintable(TextValueBytes(value, eightBit)), CharsetOfHead(head), cardCharset);
            // The encoding and charset have done their work. Left in, they would be taken for the
            // object type of a photo or sound below.
            params.removeIf([](const QString &p) {
                return p.contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)
                    || p.startsWith(QLatin1String("CHARSET"), Qt::CaseInsensitive);
            });
        } else {
            // The charset applies to a value written as it is too: its bytes
            // are read in it once the value is whole.
            rawCharset = CharsetOfHead(head);
            rawFallback = cardCharset;
            params.removeIf([](const QString &p) { return p.startsWith(QLatin1String("CHARSET"), Qt::CaseInsensitive); });
        }

        TIdVCardEmbeddedObject *embedded = nullptr; // points into this card
        if (SameText(name, "PHOTO"))
            embedded = &Photo;
        else if (SameText(name, "LOGO"))
            embedded = &Logo;
        else if (SameText(name, "SOUND"))
            embedded = &Sound;
        else if (SameText(name, "KEY"))
            embedded = &Key;

        // Embedded objects store their data line by line instead of as one joined text, so they
        // are finished here and skip the general unfolding. A parameter that is neither an
        // encoding nor a URL mark becomes the type, the last one winning: ENCODING=b with
        // TYPE=JPEG sets Base64Encoded and the type JPEG.
        if (embedded) {
            bool isUrl = false;
            for (const QString &p : params) {
                if (SameText(p, "ENCODING=BASE64") || SameText(p, "BASE64"))
                    embedded->Base64Encoded = true;
                else if (SameText(p, "VALUE=URI") || SameText(p, "VALUE=URL") || SameText(p, "URI") || SameText(p, "URL"))
                    isUrl = true;
                else
                    embedded->ObjectType = p;
            }
            if (isUrl) {
                while (r < RawForm.size() && StartsWithBlank(RawForm.at(r)))
                    value += UnfoldedPart(RawForm.at(r++));
                embedded->ObjectURL = RawCharsetValue(value, rawCharset, eightBit, rawFallback).trimmed();
            } else {
                embedded->EmbeddedData.append(value);
                while (r < RawForm.size() && StartsWithBlank(RawForm.at(r))) {
                    const QString data = RawForm.at(r++).trimmed();
                    if (!data.isEmpty())
                        embedded->EmbeddedData.append(data);
                }
            }
            continue;
        }
        if (SameText(name, "AGENT"))
            continue;
        while (r < RawForm.size() && StartsWithBlank(RawForm.at(r)))
            value += UnfoldedPart(RawForm.at(r++));
        value = RawCharsetValue(value, rawCharset, eightBit, rawFallback);

        // The unescaped whole is for properties with a single text. Properties with several parts
        // start from value and unescape after splitting, or a separator inside a part would divide
        // it.
        const QString text = UnescapeTextValue(value, full);
        if (SameText(name, "FN")) {
            FullName.FormattedName = text;
        } else if (SameText(name, "N")) {
            // Missing trailing parts are no error: value() gives an empty string for an index past
            // the end, so a name with a surname only leaves the rest empty.
            const QStringList parts = SplitTextValue(value, u';');
            FullName.SurName = UnescapeTextValue(parts.value(0), full);
            FullName.FirstName = UnescapeTextValue(parts.value(1), full);
            QString others = parts.value(2);
            // Other names may be separated by spaces or commas; both are made commas before the
            // split. "Ann  Lee" with two spaces yields an empty item between the names, which
            // removeAll drops.
            others.replace(u' ', u',');
            FullName.OtherNames = UnescapeTextValues(SplitTextValue(others, u','), full);
            FullName.OtherNames.removeAll(QString());
            FullName.Prefix = UnescapeTextValue(parts.value(3), full);
            FullName.Suffix = UnescapeTextValue(parts.value(4), full);
        } else if (SameText(name, "NICKNAME")) {
            FullName.NickNames = UnescapeTextValues(SplitTextValue(value, u','), full);
            FullName.NickNames.removeAll(QString());
        } else if (SameText(name, "BDAY")) {
            // The head goes along because its VALUE parameter selects the date form.
            BirthDay = VCardDateValue(head, value);
        } else if (SameText(name, "ADR")) {
            TIdCardAddressItem a;
            // An address without any known type word is taken as international, postal, parcel and
            // work; labels below use the same default.
            a.AddressAttributes = AttributesOf(params, kAddressWords,
                                               TIdCardAddressAttributes().set(tatInternational).set(tatPostal).set(tatParcel).set(tatWork));
            const QStringList parts = UnescapeTextValues(SplitTextValue(value, u';'), full);
            a.POBox = parts.value(0);
            a.ExtendedAddress = parts.value(1);
            a.StreetAddress = parts.value(2);
            a.Locality = parts.value(3);
            a.Region = parts.value(4);
            a.PostalCode = parts.value(5);
            a.Nation = parts.value(6);
            Addresses.push_back(a);
        } else if (SameText(name, "LABEL")) {
            TIdVCardMailingLabelItem l;
            l.AddressAttributes = AttributesOf(params, kAddressWords,
                                               TIdCardAddressAttributes().set(tatInternational).set(tatPostal).set(tatParcel).set(tatWork));
            l.MailingLabel.append(text);
            MailingLabels.push_back(l);
        } else if (SameText(name, "TEL")) {
            TIdCardPhoneNumber t;
            t.PhoneAttributes = PhoneAttributesOf(params);
            t.Number = value;
            Telephones.push_back(t);
        } else if (SameText(name, "EMAIL")) {
            TIdVCardEMailItem e;
            e.Address = value;
            for (const QString &p : params)
                if (SameText(p, "PREF"))
                    e.Preferred = true;
            e.EMailType = EMailTypeOf(params);
            EMailAddresses.push_back(e);
        } else if (SameText(name, "MAILER")) {
            EMailProgram = text;
        } else if (SameText(name, "TZ")) {
            Geography.TimeZoneStr = value;
        } else if (SameText(name, "GEO")) {
            const QStringList parts = value.split(u';');
            Geography.Latitude = VCardNumber(parts.value(0));
            Geography.Longitude = VCardNumber(parts.value(1));
        } else if (SameText(name, "TITLE")) {
            BusinessInfo.Title = text;
        } else if (SameText(name, "ROLE")) {
            BusinessInfo.Role = text;
        } else if (SameText(name, "ORG")) {
            const QStringList parts = UnescapeTextValues(SplitTextValue(value, u';'), full);
            BusinessInfo.Organization = parts.value(0);
            // A later ORG line replaces the divisions of an earlier one instead of adding to them.
            // For "ABC;North;;Sales" the organization is ABC and the divisions are North and
            // Sales.
            BusinessInfo.Divisions.clear();
            for (qsizetype k = 1; k < parts.size(); ++k)
                if (!parts.at(k).isEmpty())
                    BusinessInfo.Divisions.append(parts.at(k));
        } else if (SameText(name, "CATEGORIES")) {
            Categories = UnescapeTextValues(SplitTextValue(value, u','), full);
        } else if (SameText(name, "NOTE")) {
            Comments.append(text);
        } else if (SameText(name, "PRODID")) {
            ProductID = text;
        } else if (SameText(name, "REV")) {
            LastRevised = VCardDateValue(head, value);
        } else if (SameText(name, "SORT-STRING")) {
            FullName.SortName = text;
        } else if (SameText(name, "URL")) {
            URLs.append(value);
        } else if (SameText(name, "UID")) {
            UniqueID = text;
        } else if (SameText(name, "VERSION")) {
            VCardVersion = VCardNumber(value);
        } else if (SameText(name, "CLASS")) {
            Classification = text;
        }
    }
}
