/*
 * Reads calendar files into events and a time zone, and writes events back as calendar text.
 * Reading goes from bytes to text, then through PrepareLines, which joins physical lines to
 * logical ones, and then through one pass in InsertFromBytes that tracks the open block with flags
 * and fills the current event. Escapes in an event's texts are resolved only when that event is
 * finished. SaveToBytes applies the same layers the other way round: text escapes first, then the
 * "=XX" encoding. The Load methods clear the events first, while the Insert methods add to those
 * present.
 */
#include "cards/vCal.h"
#include "FileNameBytes.h"
#include "OutputFile.h"

#include <QRegularExpression>

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileDevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <tuple>

namespace {

// The position of a word is the number of its TvEventStatus: reading casts the index to the enum
// and writing indexes the array with it, so the order here and in the enum must stay the same.
const char *const kStatusWords[] = {"ACCEPTED", "NEEDS ACTION", "SENT", "TENTATIVE",
                                    "CONFIRMED", "DECLINED", "COMPLETED", "DELEGATED"};
const char *const kClassWords[] = {"PUBLIC", "PRIVATE", "CONFIDENTIAL"};
// The position of a word is its bit in TvEventCategories, for reading and for writing.
const char *const kCategoryWords[] = {"APPOINTMENT", "BUSINESS", "EDUCATION", "HOLIDAY", "MEETING", "MISCELLANEOUS",
                                      "PERSONAL", "PHONE CALL", "SICK DAY", "SPECIAL OCCASION", "TRAVEL", "VACATION"};

// "=3D" has to be decoded last. The text "=3D0A" stands for a literal "=0A"; with "=3D" decoded
// first, the next step would turn it into a line break.
QString LineDecode(QString line)
{
    line.replace(QLatin1String("=0D"), QLatin1String("\r"));
    line.replace(QLatin1String("=0A"), QLatin1String("\n"));
    line.replace(QLatin1String("=3D"), QLatin1String("="));
    return line;
}

// "=" has to be encoded first, or the "=" of a freshly made "=0D" would itself become "=3D". A
// text "a=b" with a line feed after it gives "a=3Db=0A".
QString LineEncode(QString text)
{
    text.replace(QLatin1String("="), QLatin1String("=3D"));
    text.replace(QLatin1String("\r"), QLatin1String("=0D"));
    text.replace(QLatin1String("\n"), QLatin1String("=0A"));
    return text;
}

// The comparison ignores case but needs the whole word. An unknown or empty value gives
// esNeedsAction, which is why the loop can pass over that entry.
TvEventStatus StatusFromText(const QString &value)
{
    const QString u = value.toUpper();
    for (int i = 0; i < int(std::size(kStatusWords)); ++i)
        if (i != esNeedsAction && u == QLatin1String(kStatusWords[i]))
            return TvEventStatus(i);
    return esNeedsAction;
}

TvEventClass ClassFromText(const QString &value)
{
    const QString u = value.toUpper();
    if (u == QLatin1String("PRIVATE"))
        return ecPrivate;
    if (u == QLatin1String("CONFIDENTIAL"))
        return ecConfidential;
    return ecPublic;
}

// Each word is searched anywhere in the value, so the separator does not matter: "Business,
// Travel" and "BUSINESS;TRAVEL" set the same two bits. Unknown words are dropped.
TvEventCategories CategoriesFromText(const QString &value)
{
    const QString u = value.toUpper();
    TvEventCategories result;
    for (size_t i = 0; i < std::size(kCategoryWords); ++i)
        if (u.contains(QLatin1String(kCategoryWords[i])))
            result.set(i);
    return result;
}

// Blanks skipped, then the digits up to the first other character.
int NumberFromText(const QString &value)
{
    qsizetype i = 0;
    while (i < value.size() && value.at(i) == u' ')
        ++i;
    long long n = 0;
    // The number is capped after each digit, so a long run of digits ends at 2147483647 and cannot
    // overflow. isDigit() also accepts digits of other scripts, whose codes would give wrong
    // values in the subtraction; the test for codes below 128 keeps them out. Text without leading
    // digits gives 0.
    for (; i < value.size() && value.at(i).isDigit() && value.at(i).unicode() < 128; ++i)
        n = std::min<long long>(n * 10 + (value.at(i).unicode() - '0'), 0x7FFFFFFF);
    return int(n);
}

// Reads exactly count digits at pos: "20240315" with pos 4 and count 2 gives 3. On failure value
// may hold the digits read so far, so it counts only when the result is true.
bool DigitsAt(const QString &s, qsizetype pos, qsizetype count, int &value)
{
    value = 0;
    if (pos + count > s.size())
        return false;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const QChar c = s.at(i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

bool StartsWithBlankCal(const QString &line)
{
    return !line.isEmpty() && (line.at(0) == u' ' || line.at(0) == u'\t');
}

// Decoded guards against a second decoding. A value "=3D0A" that PrepareLines has decoded to "=0A"
// would become a line break if InsertFromBytes ran LineDecode over it again.
struct TReadLine
{
    QString Text;
    bool Decoded = false; // quoted-printable already decoded
};

// Folded lines are unfolded, and lines marked QUOTED-PRINTABLE joined over
// their soft breaks and decoded with their charset, here: so that a
// character split over two lines and charsets other than the file's come
// out whole. A value under a CHARSET parameter without quoted-printable is
// read in that charset too.
std::vector<TReadLine> PrepareLines(const QStringList &raw, bool eightBit)
{
    std::vector<TReadLine> lines;
    lines.reserve(size_t(raw.size()));
    // A value without a CHARSET parameter is in the charset the file's
    // other values declare.
    const QString fileCharset = DeclaredCharset(raw);
    // One turn handles one logical line; the inner loop moves i over the continuation lines it
    // takes in, so they are not met again as lines of their own.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString &line = raw.at(i);
        if (StartsWithBlankCal(line)) {
            lines.push_back({line, false}); // a fold of nothing
            continue;
        }
        const qsizetype colon = PropertyHeadEnd(line);
        const bool qp = colon >= 0 && line.left(colon).contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
        QString whole = line;
        for (;;) {
            // A soft break is tested before a fold, because the continuation of a quoted-printable
            // line may start with a blank as well. The "=" is removed and the next line's leading
            // blanks are skipped: "One=" and " Two" join to "OneTwo". On the last line there is
            // nothing to join, so the "=" stays.
            if (qp && whole.endsWith(u'=') && i + 1 < raw.size()) {
                whole.chop(1);
                const QString &next = raw.at(++i);
                qsizetype k = 0;
                while (k < next.size() && (next.at(k) == u' ' || next.at(k) == u'\t'))
                    ++k;
                whole += next.mid(k);
            } else if (i + 1 < raw.size() && StartsWithBlankCal(raw.at(i + 1))) {
                whole += UnfoldedPart(raw.at(++i));
            } else {
                break;
            }
        }
        if (colon < 0) {
            lines.push_back({whole, false});
            continue;
        }
        const QString head = whole.left(colon);
        const QString charset = CharsetOfHead(head);
        // The escapes are turned into bytes before the charset is applied, since one character may
        // take several escapes: "=C3=A9" is two bytes that only together make "é" in UTF-8.
        if (qp)
            lines.push_back({head + u':' + DecodeCharsetBytes(DecodeQuotedPrintable(TextValueBytes(whole.mid(colon + 1), eightBit)), charset, fileCharset), true});
        else
            lines.push_back({head + u':' + RawCharsetValue(whole.mid(colon + 1), charset, eightBit, fileCharset), false});
    }
    return lines;
}

// An ATTENDEE line: its CN parameter (quoted or not) and its address
// (without "mailto:").
QPair<QString, QString> AttendeeOf(const QString &line)
{
    const qsizetype colon = PropertyHeadEnd(line);
    const QString head = colon < 0 ? line : line.left(colon);
    QString address = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
    // 7 is the length of "mailto:".
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address.remove(0, 7);
    // The quoted form is tried first, so that a quoted name may hold ";" or ":", at which an
    // unquoted one ends.
    static const QRegularExpression cn(QStringLiteral(";\\s*CN\\s*=\\s*(?:\"([^\"]*)\"|([^;:]*))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = cn.match(head);
    // A null first group means that the unquoted alternative matched; the name is then in the
    // second group.
    const QString name = m.hasMatch() ? (m.captured(1).isNull() ? m.captured(2) : m.captured(1)).trimmed() : QString();
    return {name, address};
}

bool StartsCompact(const QString &compact, const char *word)
{
    return compact.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// Whether the texts of a calendar carry the escapes of iCalendar 2.0 (and
// not only the "\;" of vCalendar 1.0): every calendar but one that says
// it is version 1.0.
bool FullCalendarEscapes(const std::vector<TReadLine> &lines)
{
    // The first VERSION line decides; blanks in it are removed for the test only.
    for (const TReadLine &line : lines) {
        QString compact = line.Text;
        compact.remove(u' ');
        if (compact.startsWith(QLatin1String("VERSION"), Qt::CaseInsensitive)) {
            const QString value = vCalLineValue(line.Text);
            return value != QLatin1String("1.0") && value != QLatin1String("1");
        }
    }
    return true;
}

// The texts of an event read whole (folded lines joined) with their escapes
// resolved; a description holds one line per line break.
void UnescapeEvent(TvEvent &event, bool full)
{
    event.Summary = UnescapeTextValue(event.Summary, full);
    event.Location = UnescapeTextValue(event.Location, full);
    event.UID = UnescapeTextValue(event.UID, full);
    event.Resources = UnescapeTextValues(event.Resources, full);
    // "\r\n" stands before the single characters so that the pair counts as one break and leaves
    // no empty line between its halves.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    QStringList description;
    // Escapes are resolved before the split, so a line break that comes out of an escape also
    // starts a new description line.
    for (const QString &text : std::as_const(event.Description))
        description += UnescapeTextValue(text, full).split(lineBreak);
    event.Description = description;
}

// Old content is removed first, or a shorter calendar would leave the tail of a longer one behind
// it. A device that is neither a buffer nor a file is only rewound.
void EmptyDevice(QIODevice &stream)
{
    if (auto *buffer = qobject_cast<QBuffer *>(&stream))
        buffer->buffer().clear();
    else if (auto *file = qobject_cast<QFileDevice *>(&stream))
        file->resize(0);
    stream.seek(0);
}

} // namespace

QString vCalLineValue(const QString &line)
{
    // A quoted parameter (a TZID name) may hold ":"; the value itself may
    // hold double quotes.
    const qsizetype colon = PropertyHeadEnd(line);
    return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
}

// The parts are taken by position: date at 0 to 7, one separator at 8 that is not checked, time at
// 9 to 14. "20240315T143000" gives 45366 for the day plus 14.5/24 for the time. Characters after
// the seconds are not read. 0 means that the value could not be read.
TDateTime vCalDateTimeFromText(const QString &text)
{
    const QString s = text.trimmed();
    int y, m, d, h = 0, n = 0, sec = 0;
    if (!DigitsAt(s, 0, 4, y) || !DigitsAt(s, 4, 2, m) || !DigitsAt(s, 6, 2, d))
        return 0;
    // An all-day value ("VALUE=DATE") holds the date alone.
    const bool dateOnly = s.size() == 8;
    if (!dateOnly && (!DigitsAt(s, 9, 2, h) || !DigitsAt(s, 11, 2, n) || !DigitsAt(s, 13, 2, sec)))
        return 0;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, sec, 0, time))
        return 0;
    return date + time;
}

QString vCalDateTimeToText(TDateTime value)
{
    const double days = std::floor(value);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    // A fraction such as 14.5/24 has no exact binary form, so the seconds are rounded, not cut.
    // Just before midnight rounding can reach 86400, which would print as hour 24; the limit keeps
    // it at 23:59:59.
    const qint64 secs = std::min<qint64>(qint64(std::llround((value - days) * 86400.0)), 86399);
    return QString::asprintf("%04d%02d%02dT%02d%02d%02d", date.year(), date.month(), date.day(), int(secs / 3600),
                             int(secs / 60 % 60), int(secs % 60));
}

// The result is in minutes with its sign: "-0530" is 5 * 60 + 30 = 330 and gives -330. Text
// without a sign counts as positive, and text without four digits gives 0, the same as no offset.
int vCalOffsetFromText(const QString &text)
{
    const QString s = text.trimmed();
    qsizetype p = 0;
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.at(0) == u'-';
        p = 1;
    }
    int h, m;
    if (!DigitsAt(s, p, 2, h) || !DigitsAt(s, p + 2, 2, m))
        return 0;
    const int minutes = h * 60 + m;
    return negative ? -minutes : minutes;
}

QString TvTimeZone::ToXml() const
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("vcardcollection"));
    w.writeStartElement(QStringLiteral("timezone"));
    w.writeTextElement(QStringLiteral("id"), ID);
    w.writeTextElement(QStringLiteral("dloffsetfrom"), QString::number(Daylight.OffsetFrom));
    w.writeTextElement(QStringLiteral("dldtstart"), vCalDateTimeToText(Daylight.DTStart));
    w.writeTextElement(QStringLiteral("dloffsetto"), QString::number(Daylight.OffsetTo));
    w.writeTextElement(QStringLiteral("dlname"), Daylight.Name);
    w.writeTextElement(QStringLiteral("url"), URL);
    w.writeTextElement(QStringLiteral("soffsetfrom"), QString::number(Standard.OffsetFrom));
    w.writeTextElement(QStringLiteral("sdtstart"), vCalDateTimeToText(Standard.DTStart));
    w.writeTextElement(QStringLiteral("soffsetto"), QString::number(Standard.OffsetTo));
    w.writeTextElement(QStringLiteral("sname"), Standard.Name);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void TvTimeZone::LoadFromXml(const QString &xmlData)
{
    QXmlStreamReader r(xmlData);
    // Counts the open elements: 1 is the root, whatever its name, 2 a zone and 3 a field of it.
    // Fields that do not occur keep their values. Malformed XML ends the loop as the end of the
    // data does, and what was read until then stays.
    int depth = 0;
    bool inZone = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 2 && r.name() == QLatin1String("vtimezone")) {
                inZone = true;
            } else if (depth == 3 && inZone) {
                const QString name = r.name().toString();
                const QString text = r.readElementText(QXmlStreamReader::SkipChildElements);
                --depth; // readElementText consumed the end element
                if (name == QLatin1String("id")) ID = text;
                else if (name == QLatin1String("dloffsetfrom")) Daylight.OffsetFrom = text.toInt();
                else if (name == QLatin1String("dldtstart")) Daylight.DTStart = vCalDateTimeFromText(text);
                else if (name == QLatin1String("dloffsetto")) Daylight.OffsetTo = text.toInt();
                else if (name == QLatin1String("dlname")) Daylight.Name = text;
                else if (name == QLatin1String("dlurl")) URL = text;
                else if (name == QLatin1String("soffsetfrom")) Standard.OffsetFrom = text.toInt();
                else if (name == QLatin1String("sdtstart")) Standard.DTStart = vCalDateTimeFromText(text);
                else if (name == QLatin1String("soffsetto")) Standard.OffsetTo = text.toInt();
                else if (name == QLatin1String("sname")) Standard.Name = text;
            }
        } else if (r.isEndElement()) {
            if (depth == 2)
                inZone = false;
            --depth;
        }
    }
}

// The event is held by a shared pointer, so the reference stays good when the list grows later.
// InsertFromBytes relies on this while it fills an event.
TvEvent &TvEventCollection::Add()
{
    FItems.push_back(std::make_shared<TvEvent>());
    return *FItems.back();
}

TvEvent &TvEventCollection::Insert(int index)
{
    // An index below 0 inserts at the front and one beyond the end appends.
    index = std::clamp(index, 0, Count());
    return **FItems.insert(FItems.begin() + index, std::make_shared<TvEvent>());
}

void TFileStringList::Reset()
{
    FPosition = 0;
    FPending.clear();
}

// An empty result may be an empty line or the end of the lines; Eof() tells them apart.
QString TFileStringList::ReadLn()
{
    return Eof() ? QString() : Lines.at(FPosition++);
}

// Pending text goes in front of this line and is then cleared, so that it enters one line only.
// SaveToBytes builds description lines from pieces this way.
void TFileStringList::WriteLn(const QString &text)
{
    Lines.append(FPending + text);
    FPending.clear();
}

QString TvCalendar::Version()
{
    const quint32 v = 0x01020000;
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

void TvCalendar::LoadFromFile(const QString &fileName)
{
    // The events are cleared before the file is opened, so the calendar is empty when opening
    // fails and EvCalendarError is raised.
    vEvents.Clear();
    InsertFromFile(fileName);
}

void TvCalendar::LoadFromStream(QIODevice &stream)
{
    vEvents.Clear();
    InsertFromStream(stream);
}

void TvCalendar::InsertFromFile(const QString &fileName)
{
    QString error;
    const auto f = OpenFileForReading(fileName, &error);
    if (!f)
        throw EvCalendarError(QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayFileName(fileName), error));
    InsertFromStream(*f);
}

void TvCalendar::InsertFromStream(QIODevice &stream)
{
    InsertFromBytes(stream.readAll());
}

void TvCalendar::InsertFromBytes(const QByteArray &data)
{
    bool inZone = false, inStandard = false, inDaylight = false, inAlarm = false;
    TvEvent *event = nullptr; // the event being read, owned by vEvents

    // Folds and quoted-printable soft breaks were joined with their lines
    // already; a "=" at the end of any other value is text. Escapes are resolved once an event's lines are all read: a
    // fold may part a backslash from the character it escapes.
    const TTextFileText text = DecodeTextFile(data);
    const std::vector<TReadLine> lines = PrepareLines(SplitTextLines(text.Text), text.EightBit);
    const bool full = FullCalendarEscapes(lines);
    // Runs at an END line, at the next BEGIN and after the last line, so an event without its END
    // is completed as well. Setting event to null keeps the escapes from being resolved twice.
    const auto finish = [&] {
        if (event)
            UnescapeEvent(*event, full);
        event = nullptr;
    };
    for (const TReadLine &raw : lines) {
        const QString line = raw.Decoded ? raw.Text : LineDecode(raw.Text);
        if (StartsWithBlankCal(raw.Text))
            continue; // a fold before any line: folds were joined to their lines
        // Only the BEGIN and END markers are matched without blanks, so "BEGIN: VEVENT" is
        // recognized; values are taken from the line as it stands.
        QString compact = line;
        compact.remove(u' ');

        if (StartsCompact(compact, "BEGIN:VTIMEZONE")) {
            inZone = true;
            continue;
        }
        if (StartsCompact(compact, "END:VTIMEZONE")) {
            // The inner flags are cleared too, so a STANDARD or DAYLIGHT part without its END does
            // not reach into the next zone.
            inZone = inStandard = inDaylight = false;
            continue;
        }
        if (inZone) {
            if (StartsCompact(compact, "BEGIN:STANDARD")) inStandard = true;
            else if (StartsCompact(compact, "END:STANDARD")) inStandard = false;
            else if (StartsCompact(compact, "BEGIN:DAYLIGHT")) inDaylight = true;
            else if (StartsCompact(compact, "END:DAYLIGHT")) inDaylight = false;
            else if (line.startsWith(QLatin1String("TZID"))) Zone.ID = vCalLineValue(line);
            else if (line.startsWith(QLatin1String("TZURL"))) Zone.URL = vCalLineValue(line);
            else {
                // DTSTART, offsets and name belong to the part that is open. Outside both parts
                // the two pointers are null and the line is dropped.
                for (TvTimeZoneOffset *part : {inStandard ? &Zone.Standard : nullptr, inDaylight ? &Zone.Daylight : nullptr}) {
                    if (!part)
                        continue;
                    if (line.startsWith(QLatin1String("DTSTART"))) part->DTStart = vCalDateTimeFromText(vCalLineValue(line));
                    else if (line.startsWith(QLatin1String("TZOFFSETFROM"))) part->OffsetFrom = vCalOffsetFromText(vCalLineValue(line));
                    else if (line.startsWith(QLatin1String("TZOFFSETTO"))) part->OffsetTo = vCalOffsetFromText(vCalLineValue(line));
                    else if (line.startsWith(QLatin1String("TZNAME"))) part->Name = vCalLineValue(line);
                }
            }
            // Nothing inside a zone goes further, or its DTSTART could be taken for the start of
            // an event.
            continue;
        }
        // A to-do (VTODO) is read as an event is, its due time as its end,
        // and so is a journal entry (VJOURNAL): a calendar of tasks or of
        // notes shows them.
        if (StartsCompact(compact, "BEGIN:VEVENT") || StartsCompact(compact, "BEGIN:VTODO")
            || StartsCompact(compact, "BEGIN:VJOURNAL")) {
            finish();
            event = &vEvents.Add();
            event->vTimeZone = Zone;
            // An alarm that was never closed in the event before must not hide the lines of this
            // one.
            inAlarm = false;
            continue;
        }
        if (StartsCompact(compact, "END:VEVENT") || StartsCompact(compact, "END:VTODO")
            || StartsCompact(compact, "END:VJOURNAL")) {
            finish();
            continue;
        }
        // Lines outside an event, such as VERSION or PRODID, end here; the branches below can rely
        // on event being set.
        if (!event)
            continue;
        // The lines of an alarm (its own DESCRIPTION, SUMMARY...) are not the
        // event's.
        if (StartsCompact(compact, "BEGIN:VALARM")) {
            inAlarm = true;
            continue;
        }
        if (StartsCompact(compact, "END:VALARM")) {
            inAlarm = false;
            continue;
        }
        if (inAlarm)
            continue;

        const QString value = vCalLineValue(line);
        // Only the start of the line is compared, because parameters may follow the name, as in
        // "DTSTART;VALUE=DATE:20240315". A property that occurs twice keeps its last value, except
        // for descriptions and attendees, which are collected.
        if (line.startsWith(QLatin1String("DTSTART"))) {
            event->DTStart = vCalDateTimeFromText(value);
        } else if (line.startsWith(QLatin1String("DTEND")) || line.startsWith(QLatin1String("DUE"))) {
            event->DTEnd = vCalDateTimeFromText(value);
        } else if (line.startsWith(QLatin1String("STATUS"))) {
            event->Status = StatusFromText(value);
        } else if (line.startsWith(QLatin1String("PRIORITY"))) {
            event->Priority = NumberFromText(value);
        } else if (line.startsWith(QLatin1String("SUMMARY"))) {
            event->Summary = value;
        } else if (line.startsWith(QLatin1String("TRANSP"))) {
            const int n = NumberFromText(value);
            event->Transp = n == 0 ? etFree : n == 1 ? etNotFree : etOther;
        } else if (line.startsWith(QLatin1String("DESCRIPTION"))) {
            // The lines of a description are written joined by line breaks.
            event->Description.append(value.split(QLatin1String("\r\n")));
        } else if (line.startsWith(QLatin1String("URL"))) {
            event->URL = value;
        } else if (line.startsWith(QLatin1String("UID"))) {
            event->UID = value;
        } else if (line.startsWith(QLatin1String("LOCATION"))) {
            event->Location = value;
        } else if (line.startsWith(QLatin1String("CLASS"))) {
            event->Classification = ClassFromText(value);
        } else if (line.startsWith(QLatin1String("CATEGORIES"))) {
            event->Categories = CategoriesFromText(value);
        } else if (line.startsWith(QLatin1String("RESOURCES"))) {
            QStringList pieces = SplitTextValue(value, u';');
            // A closing ";" leaves an empty last piece that is no resource. The pieces keep their
            // escapes here; UnescapeEvent resolves them after the split, so an escaped ";" does
            // not separate.
            if (!pieces.isEmpty() && pieces.last().isEmpty())
                pieces.removeLast();
            event->Resources = pieces;
        } else if (line.startsWith(QLatin1String("RRULE"))) {
            event->Recurrency = value;
        } else if (line.startsWith(QLatin1String("ATTENDEE"), Qt::CaseInsensitive)) {
            event->Attendees.append(AttendeeOf(line));
        } else if (line.startsWith(QLatin1String("ORGANIZER"), Qt::CaseInsensitive)) {
            event->Organizer = AttendeeOf(line);
        }
    }
    finish();
}

QByteArray TvCalendar::SaveToBytes() const
{
    TFileStringList out;
    out.WriteLn(QStringLiteral("BEGIN:VCALENDAR"));
    if (!ProdID.isEmpty())
        out.WriteLn(QStringLiteral("PRODID:") + ProdID);
    if (!TimeZone.isEmpty())
        out.WriteLn(QStringLiteral("TZ:") + TimeZone);
    out.WriteLn(vCalendarVersion == vv1 ? QStringLiteral("VERSION:1.0") : QStringLiteral("VERSION:2.0"));
    // Version 1.0 escapes only ";" in its texts; 2.0 escapes "\\", ";", ","
    // and line breaks.
    const bool full = vCalendarVersion == vv2;
    for (int i = 0; i < vEvents.Count(); ++i) {
        const TvEvent &e = vEvents.Items(i);
        out.WriteLn(QStringLiteral("BEGIN:VEVENT"));
        out.WriteLn(QStringLiteral("DTSTART:") + vCalDateTimeToText(e.DTStart));
        out.WriteLn(QStringLiteral("DTEND:") + vCalDateTimeToText(e.DTEnd));
        out.WriteLn(QStringLiteral("PRIORITY:") + QString::number(e.Priority));
        out.WriteLn(QStringLiteral("STATUS:") + QLatin1String(kStatusWords[e.Status]));
        out.WriteLn(QStringLiteral("CLASS:") + QLatin1String(kClassWords[e.Classification]));
        // The text escapes are applied before the "=" encoding because the reader undoes them in
        // the opposite order: LineDecode on the line, UnescapeTextValue at the end of the event.
        out.WriteLn(QStringLiteral("SUMMARY:") + LineEncode(EscapeTextValue(e.Summary, full)));
        out.WriteLn(QStringLiteral("TRANSP:") + QString::number(int(e.Transp)));
        // Texts are escaped; an address and a rule are no texts.
        const std::tuple<const char *, const QString *, bool> optional[] = {
            {"UID:", &e.UID, true}, {"URL:", &e.URL, false}, {"LOCATION:", &e.Location, true}, {"RRULE:", &e.Recurrency, false}};
        // Every line is decoded when read, so every value is encoded.
        for (const auto &[name, text, isText] : optional)
            if (!text->isEmpty())
                out.WriteLn(QLatin1String(name) + LineEncode(isText ? EscapeTextValue(*text, full) : *text));
        // An alarm is written only when it has both a message and a time.
        if (!e.AlarmMessage.isEmpty() && e.AlarmTime != 0)
            out.WriteLn(QStringLiteral("DALARM:") + vCalDateTimeToText(e.AlarmTime) + QStringLiteral(";PT5M;2;")
                        + LineEncode(EscapeTextValue(e.AlarmMessage, full)));
        if (e.Categories.any()) {
            QStringList words;
            for (size_t c = 0; c < std::size(kCategoryWords); ++c)
                if (e.Categories.test(c))
                    words.append(QLatin1String(kCategoryWords[c]));
            out.WriteLn(QStringLiteral("CATEGORIES:") + words.join(u';'));
        }
        if (!e.Resources.isEmpty()) {
            QStringList pieces;
            // Each piece is escaped before the join, so that the ";" between pieces stays bare:
            // "Room;2" and "Screen" give "Room\;2;Screen".
            for (const QString &piece : e.Resources)
                pieces << EscapeTextValue(piece, full);
            out.WriteLn(QStringLiteral("RESOURCES:") + LineEncode(pieces.join(u';')));
        }
        // The organizer and the attendees: a name (without quotes) and an address.
        const auto person = [&out](const char *property, const QPair<QString, QString> &who) {
            QString cn = who.first;
            // The name is written between double quotes, and AttendeeOf ends it at the next one,
            // so a quote inside would cut it short.
            cn.remove(u'"');
            out.WriteLn(QLatin1String(property) + (cn.isEmpty() ? QString() : QStringLiteral(";CN=\"") + LineEncode(cn) + u'"')
                        + u':' + (who.second.isEmpty() ? QString() : QStringLiteral("mailto:") + LineEncode(who.second)));
        };
        // Either a name or an address is enough; the part that is empty is left out of the line.
        if (!e.Organizer.first.isEmpty() || !e.Organizer.second.isEmpty())
            person("ORGANIZER", e.Organizer);
        for (const auto &attendee : e.Attendees)
            person("ATTENDEE", attendee);
        // The lines of a description form one quoted-printable value with soft breaks. "One" and
        // "Two" are written as "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:One=0D=0A=" and " Two".
        // PrepareLines drops the final "=" and the leading blank, decodes the rest to "One", a
        // line break and "Two", and the reader splits it into two lines again.
        for (qsizetype d = 0; d < e.Description.size(); ++d) {
            out.Write(d == 0 ? QStringLiteral("DESCRIPTION;ENCODING=QUOTED-PRINTABLE:") : QStringLiteral(" "));
            out.Write(LineEncode(EscapeTextValue(e.Description.at(d), full)));
            out.WriteLn(d + 1 < e.Description.size() ? QStringLiteral("=0D=0A=") : QString());
        }
        out.WriteLn(QStringLiteral("END:VEVENT"));
    }
    out.WriteLn(QStringLiteral("END:VCALENDAR"));
    QByteArray bytes;
    for (const QString &line : out.Lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

void TvCalendar::SaveToStream(QIODevice &stream) const
{
    EmptyDevice(stream);
    const QByteArray bytes = SaveToBytes();
    // A short write counts as a failure too. The old content is gone by then, since the device was
    // emptied first.
    if (stream.write(bytes) != bytes.size())
        throw EvCalendarError(QStringLiteral("Cannot write the calendar. %1").arg(stream.errorString()));
}

void TvCalendar::SaveToFile(const QString &fileName) const
{
    TOutputFile f(fileName);
    // A failed write leaves through the exception of SaveToStream, before Commit() is reached.
    // Commit() is also called for a file that is not valid, and its result decides whether the
    // error is raised here.
    if (f.Valid())
        SaveToStream(f.Device());
    if (!f.Commit())
        throw EvCalendarError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.ErrorString()));
}
