/*
 * Checks calendar reading and writing by feeding short texts to TvCalendar and comparing the
 * events that come out. Reading tests go through ReadCal, which wraps the text in a memory buffer;
 * writing tests save a calendar, look at the bytes, load them again and hand both events to
 * ExpectSameEvent. Two rules run through the cases: where a value starts and ends (quotes, folds,
 * soft breaks), and which escapes a value uses, which depends on the calendar's version and the
 * line's encoding. Each test builds its own calendars, so they can run in any order.
 */
#include "cards/vCal.h"
#include "outlook/OutlookFileFixtures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds the expected dates without the parser under test. Date and time are added, the day being
// the whole part and the time the fraction, so 10:30 adds 0.4375. The checks are EXPECT because
// the ASSERT forms need a function that returns void; a wrong date therefore marks the test failed
// but still returns a value.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(TryEncodeTime(h, mi, s, 0, time));
    return date + time;
}

// The fields the writer writes and the reader reads (alarms are not read).
void ExpectSameEvent(const TvEvent &r, const TvEvent &e)
{
    // Dates are floating point sums, so they are compared within a few units of rounding instead
    // of bit for bit.
    EXPECT_DOUBLE_EQ(r.DTStart, e.DTStart);
    EXPECT_DOUBLE_EQ(r.DTEnd, e.DTEnd);
    EXPECT_EQ(r.Summary, e.Summary);
    EXPECT_EQ(r.Description, e.Description);
    EXPECT_EQ(r.Location, e.Location);
    EXPECT_EQ(r.UID, e.UID);
    EXPECT_EQ(r.URL, e.URL);
    EXPECT_EQ(r.Recurrency, e.Recurrency);
    EXPECT_EQ(r.Status, e.Status);
    EXPECT_EQ(r.Classification, e.Classification);
    EXPECT_EQ(r.Priority, e.Priority);
    EXPECT_EQ(r.Transp, e.Transp);
    EXPECT_EQ(r.Categories, e.Categories);
    EXPECT_EQ(r.Resources, e.Resources);
    EXPECT_EQ(r.Organizer, e.Organizer);
    EXPECT_EQ(r.Attendees, e.Attendees);
}

// The calendar is returned by value and the buffer ends with this function, so loading must have
// taken in all it needs by the time LoadFromStream returns.
TvCalendar ReadCal(const QByteArray &text)
{
    TvCalendar cal;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    cal.LoadFromStream(buffer);
    return cal;
}

// The text is full of traps: a summary before the first event, a colon inside a quoted parameter,
// a folded summary, a description ending in "=", a number with stray characters, an empty last
// resource, an alarm with its own description and an unreadable DTSTAMP. The expectations of
// ReadsEventsAndTimeZone depend on these details, so a change here needs one there.
const char *const kICalendar =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Test//EN\r\n"
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Newfoundland\r\n"
    "BEGIN:STANDARD\r\n"
    "DTSTART:19701101T020000\r\n"
    "TZOFFSETFROM:-0230\r\n"
    "TZOFFSETTO:-0330\r\n"
    "TZNAME:NST\r\n"
    "END:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "DTSTART:19700308T020000\r\n"
    "TZOFFSETFROM:-0330\r\n"
    "TZOFFSETTO:-0230\r\n"
    "TZNAME:NDT\r\n"
    "END:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n"
    "SUMMARY:Outside any event\r\n"
    "BEGIN:VEVENT\r\n"
    "DTSTART;TZID=\"Newfoundland: St. John's\":20200315T103000\r\n"
    "DTEND:20200315T113000Z\r\n"
    "SUMMARY:Team\r\n"
    "  meeting\r\n"
    "DESCRIPTION:First part=\r\n"
    "second part\r\n"
    "LOCATION:Room 1\r\n"
    "STATUS:CANCELLED\r\n"
    "TRANSP:OPAQUE\r\n"
    "PRIORITY: 5x\r\n"
    "CLASS:private\r\n"
    "CATEGORIES:Business,Phone Call\r\n"
    "RESOURCES:Projector;Screen;\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\r\n"
    "UID:abc-1\r\n"
    "URL:http://example.org/e\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "DESCRIPTION:Reminder\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "DTSTART;VALUE=DATE:20200401\r\n"
    "DTEND;VALUE=DATE:20200402\r\n"
    "SUMMARY:All day\r\n"
    "STATUS:TENTATIVE\r\n"
    "TRANSP:1\r\n"
    "DTSTAMP:bogus\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST(vCal, ReadsEventsAndTimeZone)
{
    const TvCalendar cal = ReadCal(kICalendar);
    // Stops the test on a wrong count, since the calls of Items below need both events to exist.
    ASSERT_EQ(cal.vEvents.Count(), 2);
    const TvEvent &e = cal.vEvents.Items(0);
    // The clock time is kept as written: neither the TZID of the start nor the "Z" of the end
    // shifts it by an offset.
    EXPECT_DOUBLE_EQ(e.DTStart, At(2020, 3, 15, 10, 30));
    EXPECT_DOUBLE_EQ(e.DTEnd, At(2020, 3, 15, 11, 30));
    // A fold takes away the line break and one blank. The continuation starts with two, so the
    // second stays as the space between the words.
    EXPECT_EQ(e.Summary, "Team meeting");
    // Without quoted-printable encoding a final "=" is text, not a soft break.
    EXPECT_EQ(e.Description, QStringList({"First part="}));
    EXPECT_EQ(e.Location, "Room 1");
    EXPECT_EQ(e.Status, esNeedsAction);
    EXPECT_EQ(e.Transp, etFree);
    // The raw value is " 5x": the blank before the digit and the text after it are passed over.
    EXPECT_EQ(e.Priority, 5);
    EXPECT_EQ(e.Classification, ecPrivate);
    EXPECT_EQ(e.Categories, TvEventCategories().set(caBusiness).set(caPhonecall));
    // The list in the file ends with a separator, which must not add an empty third entry.
    EXPECT_EQ(e.Resources, QStringList({"Projector", "Screen"}));
    EXPECT_EQ(e.Recurrency, "FREQ=WEEKLY;COUNT=3");
    EXPECT_EQ(e.UID, "abc-1");
    EXPECT_EQ(e.URL, "http://example.org/e");
    EXPECT_EQ(e.vTimeZone.ID, "Newfoundland");
    // Offsets are signed minutes: -0230 is -(2 * 60 + 30) = -150, and -0330 is -210.
    EXPECT_EQ(e.vTimeZone.Standard.OffsetFrom, -150);
    EXPECT_EQ(e.vTimeZone.Standard.OffsetTo, -210);
    EXPECT_EQ(e.vTimeZone.Standard.Name, "NST");
    EXPECT_EQ(e.vTimeZone.Daylight.OffsetFrom, -210);
    EXPECT_DOUBLE_EQ(e.vTimeZone.Daylight.DTStart, At(1970, 3, 8, 2));

    const TvEvent &allDay = cal.vEvents.Items(1);
    EXPECT_DOUBLE_EQ(allDay.DTStart, At(2020, 4, 1));
    EXPECT_DOUBLE_EQ(allDay.DTEnd, At(2020, 4, 2));
    EXPECT_EQ(allDay.Status, esTentative);
    EXPECT_EQ(allDay.Transp, etNotFree);
}

// Calls the parsing helpers directly, so a failure here points to the helper and not to the
// loading around it.
TEST(vCal, ValueRules)
{
    // The value starts after the first colon outside quotes; cutting at the first colon of all
    // would leave the rest of the quoted zone name in it.
    EXPECT_EQ(vCalLineValue("DTSTART;TZID=\"A: B\":20200315T103000"), "20200315T103000");
    // Blanks are trimmed at both ends, while the colon inside the value stays.
    EXPECT_EQ(vCalLineValue("LOCATION:  Room: 2 "), "Room: 2");
    EXPECT_EQ(vCalLineValue("NOCOLON"), "");
    EXPECT_EQ(vCalOffsetFromText("-0330"), -210);
    EXPECT_EQ(vCalOffsetFromText("+0100"), 60);
    // Without a sign the offset counts as positive: 5 * 60 + 45 = 345.
    EXPECT_EQ(vCalOffsetFromText("0545"), 345);
    EXPECT_EQ(vCalOffsetFromText("x"), 0);
    EXPECT_DOUBLE_EQ(vCalDateTimeFromText("20200315T103000Z"), At(2020, 3, 15, 10, 30));
    // A value that is no full date and time gives 0 as a whole. That covers a day the month lacks,
    // a date one digit short and a time without seconds; no part of it is kept.
    EXPECT_DOUBLE_EQ(vCalDateTimeFromText("20200230T103000"), 0);
    EXPECT_DOUBLE_EQ(vCalDateTimeFromText("2020031"), 0);
    EXPECT_DOUBLE_EQ(vCalDateTimeFromText("20200315T1030"), 0);
    EXPECT_EQ(vCalDateTimeToText(At(2020, 3, 5, 9, 7, 3)), "20200305T090703");
    EXPECT_EQ(TvCalendar::Version(), "1.2.0.0");
}

TEST(vCal, EncodingsAndQuotedPrintable)
{
    // vCalendar 1.0 with a quoted-printable description in ISO-8859-1, soft
    // breaks inside, and a summary in the file's own UTF-8 (no BOM).
    const QByteArray text = "BEGIN:VCALENDAR\nVERSION:1.0\nBEGIN:VEVENT\nSUMMARY:R\xC3\xA9union\n"
                            "DESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Caf=E9=0D=0A=\nligne=3D2\n"
                            "END:VEVENT\nEND:VCALENDAR\n";
    // The description decodes in steps: the "=" at the line's end joins the next line, =0D=0A
    // becomes a line break that starts a second entry, =E9 is read in the named character set as
    // "é", and =3D becomes "=", giving "Café" and "ligne=2".
    TvCalendar cal = ReadCal(text);
    ASSERT_EQ(cal.vEvents.Count(), 1);
    EXPECT_EQ(cal.vEvents.Items(0).Summary, QString::fromUtf8("Réunion"));
    EXPECT_EQ(cal.vEvents.Items(0).Description, QStringList({QString::fromUtf8("Café"), "ligne=2"}));

    // The same file in the 8-bit code page (not valid UTF-8).
    QByteArray latin = text;
    // In UTF-8 the byte E9 must be followed by two continuation bytes. Here "u" follows, so the
    // text fails as UTF-8 and has to be read by the 8-bit code page.
    latin.replace("R\xC3\xA9union", "R\xE9union");
    EXPECT_EQ(ReadCal(latin).vEvents.Items(0).Summary, QString::fromUtf8("Réunion"));
    // Text without a calendar gives an empty one and no exception.
    EXPECT_EQ(ReadCal("no calendar at all").vEvents.Count(), 0);
}

TEST(vCal, WritesAndReadsBack)
{
    TvCalendar cal;
    cal.ProdID = "-//Tarrowind//EN";
    // This reference is used again after the second Add below, so the test relies on Add leaving
    // earlier events where they are.
    TvEvent &e = cal.vEvents.Add();
    e.DTStart = At(2021, 6, 1, 9);
    e.DTEnd = At(2021, 6, 1, 10, 15);
    e.Summary = "Plan = review\r\nnext";
    e.Description = {"Line one", "a=b", "last"};
    e.Location = "Hall";
    e.UID = "u-1";
    e.Status = esConfirmed;
    e.Classification = ecConfidential;
    e.Priority = 2;
    e.Transp = etNotFree;
    e.Categories.set(caMeeting).set(caSickDay);
    e.Resources = {"Room", "Beamer"};
    e.AlarmMessage = "Wake";
    e.AlarmTime = At(2021, 6, 1, 8, 55);
    cal.vEvents.Add().Summary = "Second";

    QTemporaryDir dir;
    const QString path = dir.filePath("out.ics");
    cal.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // No version was set on the calendar, so this also pins 1.0 as the one written by default.
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCALENDAR\r\nPRODID:-//Tarrowind//EN\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"));
    // The line names no encoding, yet "=" and the line break are written as hex pairs, and the
    // comparison after loading expects them decoded again.
    EXPECT_TRUE(bytes.contains("SUMMARY:Plan =3D review=0D=0Anext\r\n"));
    EXPECT_TRUE(bytes.contains("STATUS:CONFIRMED\r\nCLASS:CONFIDENTIAL\r\n"));
    EXPECT_TRUE(bytes.contains("DALARM:20210601T085500;PT5M;2;Wake\r\n"));
    EXPECT_TRUE(bytes.contains("CATEGORIES:MEETING;SICK DAY\r\n"));
    // Each entry but the last ends with an encoded line break, then a soft break, and the next
    // line starts with one blank that reading drops. "a=b" becomes "a=3Db" so that its "=" is not
    // taken for an escape.
    EXPECT_TRUE(bytes.contains("DESCRIPTION;ENCODING=QUOTED-PRINTABLE:Line one=0D=0A=\r\n a=3Db=0D=0A=\r\n last\r\nEND:VEVENT"));
    // The first event is confirmed, so this line comes from the second, whose status was left
    // unset.
    EXPECT_TRUE(bytes.contains("STATUS:NEEDS ACTION\r\n"));
    EXPECT_TRUE(bytes.endsWith("END:VCALENDAR\r\n"));

    TvCalendar back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.vEvents.Count(), 2);
    ExpectSameEvent(back.vEvents.Items(0), e);
    EXPECT_EQ(back.vEvents.Items(1).Summary, "Second");

    // Saving into a stream replaces what it held.
    QBuffer buffer;
    // The old content is far longer than the calendar. Writing over it without cutting it off
    // would leave a tail of "x", and the comparison with the file's bytes would fail.
    buffer.setData(QByteArray(5000, 'x'));
    buffer.open(QIODevice::ReadWrite);
    cal.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), bytes);
    EXPECT_THROW(back.LoadFromFile(dir.filePath("missing.ics")), EvCalendarError);
}

TEST(vCal, ValuesEndingInAnEqualsSignKeepTheNextLine)
{
    // Mixes plain values ending in "=" with an encoded one. Joining lines at a plain "=" would
    // swallow LOCATION or UID. In the encoded line the soft break has to be found before hex pairs
    // are decoded: decoded first, the last =3D would look like a soft break and pull in the URL
    // line.
    const TvCalendar cal = ReadCal("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x =\r\nLOCATION:Room 1\r\n"
                                "DESCRIPTION:a=b=\r\nUID:u-7\r\n"
                                "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:soft=\r\n break=3D\r\nURL:http://x.org/\r\n"
                                "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(cal.vEvents.Count(), 1);
    const TvEvent &e = cal.vEvents.Items(0);
    EXPECT_EQ(e.Summary, "x =");
    EXPECT_EQ(e.Location, "Room 1");
    // Both DESCRIPTION lines of the event are kept, the second added after the first.
    EXPECT_EQ(e.Description, QStringList({"a=b=", "softbreak="}));
    EXPECT_EQ(e.UID, "u-7");
    EXPECT_EQ(e.URL, "http://x.org/");
}

TEST(vCal, WrittenEventsReadBackUnchanged)
{
    TvCalendar cal;
    TvEvent &e = cal.vEvents.Add();
    e.DTStart = At(2022, 2, 28, 23, 59, 59);
    e.DTEnd = At(2022, 3, 1);
    e.Summary = QString::fromUtf8("Say \"hi\": total = 5 =");
    // Holds an empty entry, which must survive as a line of its own, and the literal text "=0D",
    // which must come back as three characters and not as a carriage return.
    e.Description = {"first =", "", QString::fromUtf8("Grüße =0D literal"), "a:b \"q\"", "last"};
    e.Location = "Room \"A\" = 1";
    e.UID = "uid=1";
    e.URL = "http://example.org/?a=1&b=2";
    e.Recurrency = "FREQ=DAILY;COUNT=2";
    e.Resources = {"Desk=1", "Lamp"};
    e.Status = esDeclined;
    e.Transp = etOther;
    e.Priority = 9;
    e.Categories.set(caTravel);
    e.Organizer = {QStringLiteral("Carl Chair"), QStringLiteral("carl@example.org")};
    // The second attendee has an address but no name, and the name has to stay empty when read
    // back.
    e.Attendees = {{QStringLiteral("Ann"), QStringLiteral("ann@example.org")}, {QString(), QStringLiteral("bob@example.org")}};
    cal.vEvents.Add().Description = {"only"};

    const QByteArray written = cal.SaveToBytes();
    QBuffer buffer;
    buffer.setData(written);
    buffer.open(QIODevice::ReadOnly);
    TvCalendar back;
    back.LoadFromStream(buffer);
    ASSERT_EQ(back.vEvents.Count(), 2);
    ExpectSameEvent(back.vEvents.Items(0), e);
    EXPECT_EQ(back.vEvents.Items(1).Description, QStringList({"only"}));
    // Written again, the calendar is the same file.
    EXPECT_EQ(back.SaveToBytes(), written);
}

TEST(vCal, TimeZoneXml)
{
    TvTimeZone zone;
    zone.ID = "Zone";
    zone.Daylight.OffsetFrom = -210;
    zone.Standard.Name = "NST";
    const QString xml = zone.ToXml();
    EXPECT_TRUE(xml.contains("<vcardcollection>"));
    EXPECT_TRUE(xml.contains("<dloffsetfrom>-210</dloffsetfrom>"));
    EXPECT_TRUE(xml.contains("<sname>NST</sname>"));

    TvTimeZone loaded;
    // The root element has another name than the one ToXml writes, and a second "id" stands
    // outside the zone. Only values inside "vtimezone" may count, or "no" would replace "Z1".
    loaded.LoadFromXml("<r><vtimezone><id>Z1</id><dlurl>http://u</dlurl><soffsetto>-300</soffsetto>"
                       "<sdtstart>19701101T020000</sdtstart></vtimezone><other><id>no</id></other></r>");
    EXPECT_EQ(loaded.ID, "Z1");
    EXPECT_EQ(loaded.URL, "http://u");
    EXPECT_EQ(loaded.Standard.OffsetTo, -300);
    EXPECT_DOUBLE_EQ(loaded.Standard.DTStart, At(1970, 11, 1, 2));
}

} // namespace

// Texts carry the escapes of their version: iCalendar 2.0 (and a file that
// names no version) "\\", "\;", "\,", "\n"; vCalendar 1.0 only "\;". A fold
// may part an escape from its character; an alarm's texts are not the
// event's.
TEST(vCal, TextEscapesAreResolvedByVersion)
{
    // Backslashes are doubled once more by C++, so "\\," is a backslash and a comma in the file.
    // Escapes must be resolved in one pass from left to right: in C:\\new the first backslash
    // takes the second, leaving C:\new, where a search for "\n" would find a line break. An
    // unknown escape and a lone last backslash stay as they are.
    const struct
    {
        const char *Version; // "" for none
        const char *Raw;
        const char *Text;
    } rows[] = {
        {"2.0", "Room 4\\, second floor", "Room 4, second floor"},
        {"2.0", "a\\;b\\\\c\\Nd\\ne", "a;b\\c\r\nd\r\ne"},
        {"2.0", "C:\\\\new\\\\table", "C:\\new\\table"},
        {"2.0", "keeps \\x and a last \\", "keeps \\x and a last \\"},
        {"", "Room 4\\, second floor", "Room 4, second floor"},
        {"1.0", "a\\;b\\, C:\\new", "a;b\\, C:\\new"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.Version) + " " + row.Raw);
        // An empty version leaves the VERSION line out altogether, instead of writing one without
        // a value.
        const QByteArray version = *row.Version ? QByteArray("VERSION:") + row.Version + "\r\n" : QByteArray();
        const TvCalendar cal = ReadCal("BEGIN:VCALENDAR\r\n" + version + "BEGIN:VEVENT\r\nSUMMARY:" + row.Raw
                                       + "\r\nLOCATION:" + row.Raw + "\r\nUID:" + row.Raw + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(cal.vEvents.Count(), 1);
        const TvEvent &e = cal.vEvents.Items(0);
        EXPECT_EQ(e.Summary, QString::fromUtf8(row.Text));
        EXPECT_EQ(e.Location, QString::fromUtf8(row.Text));
        EXPECT_EQ(e.UID, QString::fromUtf8(row.Text));
    }

    const TvCalendar cal = ReadCal(RealFiles::EscapedInvitation());
    ASSERT_EQ(cal.vEvents.Count(), 1);
    const TvEvent &e = cal.vEvents.Items(0);
    EXPECT_EQ(e.Summary, "Budget review, Q1; please bring numbers");
    EXPECT_EQ(e.Location, "Room 4, second floor");
    // The expected list ends with an empty entry, so a last empty line of the text must be kept.
    EXPECT_EQ(e.Description, QStringList({"Agenda:", "1. Numbers, costs and risks", "2. Plans; next steps",
                                          "Files are in \\\\server\\budget", "See you there.", ""}));
    EXPECT_EQ(e.Attendees.value(0).first, "Anna Example");
    // A RESOURCES list parts at the separators no backslash escapes.
    const TvCalendar resources =
        ReadCal("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nRESOURCES:Desk\\;1;Lamp\\, tall\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // The list has to be split before its escapes are resolved; the other way round, "Desk;1"
    // would fall into two entries.
    EXPECT_EQ(resources.vEvents.Items(0).Resources, QStringList({"Desk;1", "Lamp, tall"}));
}

// Texts with separators and backslashes are written escaped as their
// version escapes them, and read back as they were.
TEST(vCal, TextsWithSeparatorsAndBackslashesReadBackAsWritten)
{
    for (const TvCalenderVersion version : {vv1, vv2}) {
        SCOPED_TRACE(version == vv1 ? "1.0" : "2.0");
        TvCalendar cal;
        cal.vCalendarVersion = version;
        TvEvent &e = cal.vEvents.Add();
        // The backslash before the second semicolon is part of the text. Escaped for 1.0 it is
        // "a\\;b" in the file; reading keeps the first backslash and resolves "\;", which gives
        // "a\;b" again.
        e.Summary = "Budget review, Q1; a\\;b";
        e.Location = "Room 4, second floor; east \\\\server\\x";
        e.UID = "id;1,2";
        e.URL = "http://example.org/a;b,c";
        e.Description = {"1. Numbers, costs", "2. Plans; next \\ steps", "ends with \\"};
        e.Resources = {"Desk;1", "Lamp, tall"};
        const QByteArray written = cal.SaveToBytes();
        // In 1.0 just the semicolon gets a backslash. In 2.0 the comma does too and each backslash
        // is doubled, so the two before "server" become four.
        EXPECT_TRUE(written.contains(version == vv1 ? "LOCATION:Room 4, second floor\\; east \\\\server\\x\r\n"
                                                    : "LOCATION:Room 4\\, second floor\\; east \\\\\\\\server\\\\x\r\n"))
            << written.toStdString();
        // The URL is written without escapes in both versions, though it holds a semicolon and a
        // comma.
        EXPECT_TRUE(written.contains("URL:http://example.org/a;b,c\r\n"));
        QBuffer buffer;
        buffer.setData(written);
        buffer.open(QIODevice::ReadOnly);
        TvCalendar back;
        back.LoadFromStream(buffer);
        ASSERT_EQ(back.vEvents.Count(), 1);
        ExpectSameEvent(back.vEvents.Items(0), e);
    }
}

// The organizer of an event: its name (quoted or not, folded or not) and its
// address without "mailto:".
TEST(vCal, ReadsTheOrganizer)
{
    // The first name has a comma inside quotes and its address is folded in the middle of a word;
    // the second has no name and an upper-case "MAILTO:".
    const TvCalendar cal = ReadCal("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:One\r\n"
                                   "ORGANIZER;CN=\"Chair, Carl\":mailto:carl@exa\r\n mple.org\r\nEND:VEVENT\r\n"
                                   "BEGIN:VEVENT\r\nORGANIZER:MAILTO:dee@example.org\r\nEND:VEVENT\r\n"
                                   "BEGIN:VEVENT\r\nSUMMARY:None\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(cal.vEvents.Count(), 3);
    EXPECT_EQ(cal.vEvents.Items(0).Organizer, qMakePair(QStringLiteral("Chair, Carl"), QStringLiteral("carl@example.org")));
    EXPECT_EQ(cal.vEvents.Items(1).Organizer, qMakePair(QString(), QStringLiteral("dee@example.org")));
    // The organizer of an earlier event must not carry over to one that has none.
    EXPECT_TRUE(cal.vEvents.Items(2).Organizer.second.isEmpty());
}
