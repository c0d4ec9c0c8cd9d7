#include "message/FileMailMsg.h"
#include "cards/ICSMailMsg.h"
#include "cards/IdVCard2.h"
#include "rows/MailListRow.h"
#include "message/MailPreviewRead.h"
#include "text/MailTextFile.h"
#include "cards/VcfContact.h"
#include "cards/vCal.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The texts of contact and calendar files as other programs write them:
// values in the charset their CHARSET parameter names, written as they are
// or quoted-printable, and lines folded wherever the writer's line length
// runs out, also inside words.

namespace {

QString WriteCardFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The list's row and the preview's page of a calendar file show the
// summary, and the page each of the texts.
void ExpectRowAndPage(const QString &path, const QString &summary, const QStringList &texts)
{
    TMailListRow row;
    ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
    EXPECT_EQ(row.Subject, summary);
    const TMailPreviewContent preview = ReadMailPreview(path);
    ASSERT_TRUE(preview.Msg);
    EXPECT_EQ(preview.Msg->Subject(), summary);
    for (const QString &text : texts)
        EXPECT_TRUE(preview.Text.contains(text)) << preview.Text.toStdString();
}

// A vCard 2.1 as a desktop mail program exports a contact with a Russian
// name: raw windows-1251 bytes under CHARSET, the note quoted-printable.
const QByteArray Card1251 = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                            "N;LANGUAGE=ru;CHARSET=WINDOWS-1251:\xCF\xE5\xF2\xF0\xEE\xE2;\xC8\xE2\xE0\xED\r\n"
                            "FN;CHARSET=WINDOWS-1251:\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
                            "ORG;CHARSET=WINDOWS-1251:\xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8\xEA\xE0;"
                            "\xCE\xF2\xE4\xE5\xEB \xEF\xF0\xEE\xE4\xE0\xE6\r\n"
                            "TEL;WORK;VOICE:+7 495 123-45-67\r\n"
                            "EMAIL;PREF;INTERNET:ivan@example.ru\r\n"
                            "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=WINDOWS-1251:=C7=E2=EE=ED=E8=F2=FC =EF=EE=F1=EB=E5 =\r\n"
                            "=EE=E1=E5=E4=E0\r\n"
                            "REV:20240305T100000Z\r\nEND:VCARD\r\n";

} // namespace

TEST(CardText, ACharsetParameterAppliesToRawValues)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteCardFile(dir, "ivan.vcf", Card1251);
    TVcfContact contact(path);
    EXPECT_EQ(contact.GetField(cfFullName).toString(), QStringLiteral("Иван Петров"));
    EXPECT_EQ(contact.GetField(cfFirstName).toString(), QStringLiteral("Иван"));
    EXPECT_EQ(contact.GetField(cfLastName).toString(), QStringLiteral("Петров"));
    EXPECT_EQ(contact.GetField(cfCompany).toString(), QStringLiteral("ООО Ромашка"));
    EXPECT_TRUE(contact.GetField(cfDepartment).toString().contains(QStringLiteral("Отдел продаж")));
    EXPECT_EQ(contact.GetField(cfNotesTxt).toString().trimmed(), QStringLiteral("Звонить после обеда"));
    EXPECT_EQ(contact.GetField(cfEMail).toString(), QStringLiteral("ivan@example.ru"));

    // The list's row shows the card's name.
    TMailListRow row;
    ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
    EXPECT_EQ(row.Subject, QStringLiteral("Иван Петров"));
    EXPECT_EQ(row.Sender, QStringLiteral("Иван Петров"));

    // A file in UTF-8 was written in UTF-8, whatever a label says; an
    // unknown charset leaves the value as the file reads.
    const QByteArray utf8 = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=WINDOWS-1251:" + QStringLiteral("Иван Петров").toUtf8()
                            + "\r\nEND:VCARD\r\n";
    EXPECT_EQ(TVcfContact(WriteCardFile(dir, "utf8.vcf", utf8)).GetField(cfFullName).toString(),
              QStringLiteral("Иван Петров"));
    const QByteArray unknown = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=X-UNKNOWN:Zo\xEB\r\nEND:VCARD\r\n";
    EXPECT_EQ(TVcfContact(WriteCardFile(dir, "unknown.vcf", unknown)).GetField(cfFullName).toString(),
              QStringLiteral("Zoë"));
}

// Unfolding takes the line break and exactly one blank: a fold inside a
// word joins it again, a blank of the text after the fold's blank stays.
TEST(CardText, FoldedLinesLoseTheLineBreakAndOneBlank)
{
    TIdVCard card;
    card.ReadFromStrings(SplitTextLines(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Christopher Abra\r\n hamson\r\n"
                                                       "NOTE:Call after the meeting on\r\n  Friday\\, not\r\n\tbefore\r\n"
                                                       "URL:http://example.org/a/very/long/pa\r\n th\r\nEND:VCARD\r\n")));
    EXPECT_EQ(card.FullName.FormattedName, QStringLiteral("Christopher Abrahamson"));
    EXPECT_EQ(card.Comments, QStringList({QStringLiteral("Call after the meeting on Friday, notbefore")}));
    EXPECT_EQ(card.URLs, QStringList({QStringLiteral("http://example.org/a/very/long/path")}));
}

namespace {

// An invitation as calendar programs write it: lines folded at 75 octets,
// wherever that falls, with CR LF and one blank.
const QByteArray FoldedInvitation =
    "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Calendar 16.0//EN\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\n"
    "BEGIN:VEVENT\r\n"
    "ORGANIZER;CN=\"Ann Example\":mailto:ann@example.org\r\n"
    "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=\"Bob Exa\r\n mple\":mailto:bob@example.org\r\n"
    "DESCRIPTION:We move the review to Thursday becau\r\n se the room is taken on Friday.\\n\r\n"
    "SUMMARY;LANGUAGE=en-us:Quarterly review moved to Thursday becau\r\n se of the room\r\n"
    "DTSTART:20240307T090000Z\r\nDTEND:20240307T100000Z\r\n"
    "UID:040000008200E00074C5B7101A82E0080000000010\r\n 2ABC\r\n"
    "LOCATION:Conference room on the seco\r\n nd floor\r\n"
    "STATUS:CONFIRMED\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

} // namespace

TEST(CalendarText, AFoldedSummaryComesBackWhole)
{
    TvCalendar cal;
    cal.InsertFromBytes(FoldedInvitation);
    ASSERT_EQ(cal.vEvents.Count(), 1);
    const TvEvent &e = cal.vEvents.Items(0);
    EXPECT_EQ(e.Summary, QStringLiteral("Quarterly review moved to Thursday because of the room"));
    EXPECT_EQ(e.Description.join(QStringLiteral("|")).toStdString(),
              "We move the review to Thursday because the room is taken on Friday.|");
    EXPECT_EQ(e.Location, QStringLiteral("Conference room on the second floor"));
    EXPECT_EQ(e.UID, QStringLiteral("040000008200E00074C5B7101A82E00800000000102ABC"));
    ASSERT_EQ(e.Attendees.size(), 1);
    EXPECT_EQ(e.Attendees.first().first, QStringLiteral("Bob Example"));

    // The list's row and the preview's page of the file.
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteCardFile(dir, "invitation.ics", FoldedInvitation);
    TMailListRow row;
    ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
    EXPECT_EQ(row.Subject, QStringLiteral("Quarterly review moved to Thursday because of the room"));
    const TMailPreviewContent preview = ReadMailPreview(path);
    ASSERT_TRUE(preview.Msg);
    EXPECT_EQ(preview.Msg->Subject(), QStringLiteral("Quarterly review moved to Thursday because of the room"));
    EXPECT_TRUE(preview.Text.contains(QStringLiteral("Thursday because the room"))) << preview.Text.toStdString();
}

// A vCalendar 1.0 value under CHARSET is read in it, as a vCard's is, raw
// or quoted-printable; a value without CHARSET is in the charset the file's
// other values declare.
TEST(CalendarText, ACharsetParameterAppliesToRawValues)
{
    const struct
    {
        QByteArray Lines;
        QString Summary, Location;
        QStringList Description;
    } cases[] = {
        {"SUMMARY;CHARSET=WINDOWS-1251:\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
         "LOCATION;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CE=F4=E8=F1\r\n",
         QStringLiteral("Иван Петров"), QStringLiteral("Офис"), {}},
        {"SUMMARY;CHARSET=SHIFT_JIS:\x89\xEF\x8B\x63\r\nLOCATION:\x96\x7B\x8E\xD0\r\n"
         "DESCRIPTION;CHARSET=Shift_JIS;ENCODING=QUOTED-PRINTABLE:=96=7B=8E=D0=82=C5\r\n",
         QStringLiteral("会議"), QStringLiteral("本社"), {QStringLiteral("本社で")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Summary.toStdString());
        TvCalendar cal;
        cal.InsertFromBytes("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n" + c.Lines
                            + "DTSTART:20240307T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(cal.vEvents.Count(), 1);
        EXPECT_EQ(cal.vEvents.Items(0).Summary, c.Summary);
        EXPECT_EQ(cal.vEvents.Items(0).Location, c.Location);
        EXPECT_EQ(cal.vEvents.Items(0).Description, c.Description);
    }
}

// A calendar of tasks, as a task list exports one, and a journal entry, as
// calendar programs export notes: each is shown as an event is, in the
// list's row and on the preview's page; an alarm's text is not the task's.
TEST(CalendarText, AToDoAndAJournalShowAsAnEventDoes)
{
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tasks = WriteCardFile(dir, "tasks.ics",
                                        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Tasks 2.1//EN\r\n"
                                        "BEGIN:VTODO\r\nUID:20240305T100000Z-1@example.org\r\nDTSTAMP:20240305T100000Z\r\n"
                                        "DTSTART:20240305T090000\r\nDUE:20240308T170000\r\n"
                                        "SUMMARY:Send the quarterly figures to the boa\r\n rd\r\n"
                                        "DESCRIPTION:The sheet from Monday\\, with the notes.\r\n"
                                        "PRIORITY:1\r\nSTATUS:NEEDS-ACTION\r\n"
                                        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                                        "END:VTODO\r\nEND:VCALENDAR\r\n");
    ExpectRowAndPage(tasks, QStringLiteral("Send the quarterly figures to the board"),
                     {QStringLiteral("The sheet from Monday, with the notes.")});
    TMailListRow row;
    ASSERT_TRUE(MailListRow::ReadFile(tasks, TMailRowOptions(), row));
    EXPECT_GT(row.Date, 0);
    EXPECT_FALSE(ReadMailPreview(tasks).Text.contains(QStringLiteral("Reminder")));

    const QString journal = WriteCardFile(dir, "journal.ics",
                                          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Notes 3.0//EN\r\n"
                                          "BEGIN:VJOURNAL\r\nUID:19970901T130000Z-123405@example.com\r\n"
                                          "DTSTAMP:19970901T130000Z\r\nDTSTART;VALUE=DATE:19970317\r\n"
                                          "SUMMARY:Staff meeting minutes\r\n"
                                          "DESCRIPTION:1. Staff meeting: Participants include Joe\\,\r\n"
                                          "  Lisa\\, and Bob. Aurora project plans were reviewed.\\n2. Telephone\r\n"
                                          "  Conference: ABC Corp. sales representative called.\r\n"
                                          "END:VJOURNAL\r\nEND:VCALENDAR\r\n");
    ExpectRowAndPage(journal, QStringLiteral("Staff meeting minutes"),
                     {QStringLiteral("Participants include Joe, Lisa, and Bob."), QStringLiteral("2. Telephone Conference")});
}

namespace {

// A writer that folds as RFC 5545 lets it: after every 75 octets of a line
// (74 on a continuation, whose blank counts), wherever that falls, also
// inside a UTF-8 character.
QByteArray FoldEvery75Octets(const QByteArray &text)
{
    QByteArray out;
    for (const QByteArray &line : text.split('\n')) {
        QByteArray rest = line;
        if (rest.endsWith('\r'))
            rest.chop(1);
        if (rest.isEmpty())
            continue;
        out += rest.left(75) + "\r\n";
        for (rest = rest.mid(75); !rest.isEmpty(); rest = rest.mid(74))
            out += " " + rest.left(74) + "\r\n";
    }
    return out;
}

} // namespace

TEST(CalendarText, AFoldInsideAUtf8CharacterKeepsTheFileUtf8)
{
    const QString summary = QStringLiteral("Zusammenfassung über Änderungen der Planung für die Büros in München, "
                                           "Überblick über die nächsten Schritte und Maßnahmen");
    const QString location = QStringLiteral("Konferenzraum München, Gebäude Süd, drittes Obergeschoss, Raum Größe L");
    const QString attendee = QStringLiteral("Jürgen Müller");
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Byte Folder 1.0//EN\r\n"
                            "BEGIN:VEVENT\r\nUID:fold-1@example.org\r\nDTSTART:20240410T090000Z\r\n"
                            "DTEND:20240410T100000Z\r\n"
                            "SUMMARY:" + summary.toUtf8() + "\r\n"
                            "LOCATION:" + location.toUtf8() + "\r\n"
                            "ATTENDEE;ROLE=REQ-PARTICIPANT;CN=\"" + attendee.toUtf8() + "\":mailto:jm@example.org\r\n"
                            "DESCRIPTION:" + summary.toUtf8() + "\\n" + location.toUtf8() + "\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray folded = FoldEvery75Octets(text);
    // The fixture splits characters: the folded bytes are no UTF-8.
    ASSERT_FALSE(IsValidUtf8(folded));

    TvCalendar cal;
    cal.InsertFromBytes(folded);
    ASSERT_EQ(cal.vEvents.Count(), 1);
    const TvEvent &e = cal.vEvents.Items(0);
    EXPECT_EQ(e.Summary, summary);
    EXPECT_EQ(e.Location, location);
    ASSERT_EQ(e.Attendees.size(), 1);
    EXPECT_EQ(e.Attendees.first().first, attendee);
    EXPECT_EQ(e.Description, QStringList({summary, location}));

    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExpectRowAndPage(WriteCardFile(dir, "folded.ics", folded), summary, {summary, location});
}

TEST(CardText, AFoldInsideAUtf8CharacterKeepsTheFileUtf8)
{
    const QString name = QStringLiteral("Jörg Müller-Lüdenscheidt, Abteilung für Öffentlichkeitsarbeit und Übersetzungen");
    const QByteArray folded = FoldEvery75Octets("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Jürgen;;;\r\nFN:" + name.toUtf8()
                                                + "\r\nEND:VCARD\r\n");
    ASSERT_FALSE(IsValidUtf8(folded));
    TIdVCard card;
    const TTextFileText text = DecodeTextFile(folded);
    EXPECT_FALSE(text.EightBit);
    card.ReadFromStrings(SplitTextLines(text.Text), text.EightBit);
    EXPECT_EQ(card.FullName.FormattedName, name);
    EXPECT_EQ(card.FullName.SurName, QStringLiteral("Müller"));

    // A file that is not UTF-8 apart from its folds is still read as 8-bit,
    // and a fold of a plain text file is no fold.
    EXPECT_TRUE(DecodeTextFile("FN:Zo\xEB\r\n \xC3\r\n").EightBit);
    EXPECT_EQ(DecodeTextBytes("a\xC3\r\n \xBC"), QString::fromLatin1("a\xC3\r\n \xBC"));
}

namespace {

// vCard 2.1 as phones and desktop programs of East Asia export contacts:
// the name's values raw or quoted-printable under CHARSET, the formatted
// name raw without one.
struct TEastAsianCard
{
    const char *Label;
    QByteArray Charset;
    QByteArray Family, Given; // the name's bytes in that charset
    QString Expected;          // "family given"
};

QByteArray QuotedPrintable(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes)
        out += "=" + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, '0');
    return out;
}

} // namespace

TEST(CardText, EastAsianCharsetsRawAndQuotedPrintable)
{
    const TEastAsianCard cards[] = {
        {"SHIFT_JIS", "SHIFT_JIS", "\x8E\x52\x93\x63", "\x91\xBE\x98\x59", QStringLiteral("山田 太郎")},
        {"Shift_JIS", "Shift_JIS", "\x8E\x52\x93\x63", "\x91\xBE\x98\x59", QStringLiteral("山田 太郎")},
        {"SJIS", "SJIS", "\x8E\x52\x93\x63", "\x91\xBE\x98\x59", QStringLiteral("山田 太郎")},
        {"EUC-JP", "EUC-JP", "\xBB\xB3\xC5\xC4", "\xC2\xC0\xCF\xBA", QStringLiteral("山田 太郎")},
        {"GB2312", "GB2312", "\xCD\xF5", "\xD0\xA1\xC3\xF7", QStringLiteral("王 小明")},
        {"EUC-KR", "EUC-KR", "\xB1\xE8", "\xC3\xB6\xBC\xF6", QStringLiteral("김 철수")},
    };
    InitializeMailModules();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TEastAsianCard &c : cards) {
        for (const bool qp : {false, true}) {
            SCOPED_TRACE(std::string(c.Label) + (qp ? " quoted-printable" : " raw"));
            const QByteArray n = qp ? "N;CHARSET=" + c.Charset + ";ENCODING=QUOTED-PRINTABLE:" + QuotedPrintable(c.Family)
                                          + ";" + QuotedPrintable(c.Given) + ";;;"
                                    : "N;CHARSET=" + c.Charset + ":" + c.Family + ";" + c.Given + ";;;";
            const QByteArray bytes = "BEGIN:VCARD\r\nVERSION:2.1\r\n" + n + "\r\nFN:" + c.Family + " " + c.Given
                                     + "\r\nTEL;CELL:090-1234-5678\r\nNOTE;CHARSET=" + c.Charset + ":" + c.Given
                                     + "\r\nEND:VCARD\r\n";
            const QString path = WriteCardFile(dir, QStringLiteral("card.vcf"), bytes);
            TVcfContact contact(path);
            const QStringList parts = c.Expected.split(u' ');
            EXPECT_EQ(contact.GetField(cfLastName).toString(), parts.at(0));
            EXPECT_EQ(contact.GetField(cfFirstName).toString(), parts.at(1));
            EXPECT_EQ(contact.GetField(cfFullName).toString(), c.Expected);
            EXPECT_EQ(contact.GetField(cfNotesTxt).toString().trimmed(), parts.at(1));
            TMailListRow row;
            ASSERT_TRUE(MailListRow::ReadFile(path, TMailRowOptions(), row));
            EXPECT_EQ(row.Subject, c.Expected);
        }
    }
}

// Raw values of one card are read alike: a formatted name without CHARSET
// in a card whose name declares one is in that charset. (Calendars: see
// CalendarText.ACharsetParameterAppliesToRawValues.)
TEST(CardText, AnUndeclaredRawValueTakesTheCardsCharset)
{
    TIdVCard card;
    const TTextFileText text = DecodeTextFile("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                                              "N;CHARSET=WINDOWS-1251:\xCF\xE5\xF2\xF0\xEE\xE2;\xC8\xE2\xE0\xED\r\n"
                                              "FN:\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
                                              "TITLE;ENCODING=QUOTED-PRINTABLE:=C8=ED=E6=E5=ED=E5=F0\r\n"
                                              "END:VCARD\r\n");
    ASSERT_TRUE(text.EightBit);
    card.ReadFromStrings(SplitTextLines(text.Text), text.EightBit);
    EXPECT_EQ(card.FullName.FormattedName, QStringLiteral("Иван Петров"));
    EXPECT_EQ(card.BusinessInfo.Title, QStringLiteral("Инженер"));
}

