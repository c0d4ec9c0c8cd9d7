#pragma once
// A line-oriented reader of vCalendar 1.0 files and of the event lines of
// iCalendar 2.0 files, and a writer of vCalendar 1.0: events with their
// start, end, status, texts and recurrence rule, and one time zone.
//
// Date-times are the wall-clock values written in the file (a trailing "Z"
// and the zone's offsets are kept, not applied).
#include "Exceptions.h"
#include "text/MailTextFile.h"

#include <QIODevice>
#include <QString>
#include <QPair>
#include <QStringList>
#include <bitset>
#include <memory>
#include <vector>

enum TvEventStatus {
    esAccepted, esNeedsAction, esSent, esTentative, esConfirmed, esDeclined, esCompleted, esDelegated
};
enum TvCalenderVersion { vv1, vv2 };
enum TvEventTransp { etFree, etNotFree, etOther };
enum TvEventClass { ecPublic, ecPrivate, ecConfidential };
enum TvEventCategory {
    caAppointment, caBusiness, caEducation, caHoliday, caMeeting, caMiscellaneous, caPersonal,
    caPhonecall, caSickDay, caSpecialOccasion, caTravel, caVacation
};
using TvEventCategories = std::bitset<12>;

// A file or stream of a calendar that cannot be opened, read or written.
class EvCalendarError : public Exception
{
public:
    using Exception::Exception;
};

struct TvTimeZoneOffset
{
    int OffsetFrom = 0; // minutes east of UTC
    int OffsetTo = 0;
    TDateTime DTStart = 0;
    QString Name;
};

// A time zone with its standard and daylight parts (copied by value).
class TvTimeZone
{
public:
    QString ID, URL;
    TvTimeZoneOffset Standard, Daylight;

    // The zone as an XML document (root "vcardcollection", child "timezone").
    QString ToXml() const;
    // Reads every "vtimezone" child of the document element (the elements
    // of the last one stay). This format is not used by the program itself.
    void LoadFromXml(const QString &xmlData);
};

struct TvEvent
{
    TDateTime DTStart = 0, DTEnd = 0;
    int Priority = 0;
    TvEventStatus Status = esNeedsAction;
    QString Summary;
    TvEventTransp Transp = etFree;
    QStringList Description;
    QString UID, URL, Location;
    TvEventClass Classification = ecPublic;
    TvEventCategories Categories;
    QStringList Resources;
    QString AlarmMessage;
    TDateTime AlarmTime = 0;
    QString Recurrency;
    TvTimeZone vTimeZone;
    // The attendees: display name (may be empty) and address.
    QList<QPair<QString, QString>> Attendees;
    // The organizer, in the same form (both empty when there is none).
    QPair<QString, QString> Organizer;

    void Assign(const TvEvent &source) { *this = source; }
};

// The events of a calendar. Events are shared so that an object made from
// one (an attachment, an event message) keeps it alive on its own.
class TvEventCollection
{
public:
    TvEvent &Add();
    TvEvent &Insert(int index);
    int Count() const { return int(FItems.size()); }
    TvEvent &Items(int index) const { return *FItems.at(size_t(index)); }
    std::shared_ptr<TvEvent> Shared(int index) const { return FItems.at(size_t(index)); }
    void SetItem(int index, const TvEvent &event) { FItems.at(size_t(index))->Assign(event); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::shared_ptr<TvEvent>> FItems;
};

// A string list used as a line reader and writer.
class TFileStringList
{
public:
    QStringList Lines;

    void Reset();
    bool Eof() const { return FPosition >= Lines.size(); }
    QString ReadLn();
    void Write(const QString &text) { FPending += text; }
    void WriteLn(const QString &text = QString());

private:
    qsizetype FPosition = 0;
    QString FPending;
};

class TvCalendar
{
public:
    TvEventCollection vEvents;
    QString ProdID;
    QString TimeZone; // the vCalendar "TZ" value
    TvCalenderVersion vCalendarVersion = vv1;
    TvTimeZone Zone;

    // "1.2.0.0": the reader's version number.
    static QString Version();

    void LoadFromFile(const QString &fileName);
    void LoadFromStream(QIODevice &stream);
    void InsertFromFile(const QString &fileName);
    void InsertFromStream(QIODevice &stream);
    void SaveToFile(const QString &fileName) const;
    // Empties the stream and writes the calendar as UTF-8 from its start.
    void SaveToStream(QIODevice &stream) const;
    // The calendar's text as SaveToStream writes it.
    QByteArray SaveToBytes() const;
    void InsertFromBytes(const QByteArray &data);
};

// The value rules of the reader, exposed for tests.
TDateTime vCalDateTimeFromText(const QString &text);
QString vCalDateTimeToText(TDateTime value);
int vCalOffsetFromText(const QString &text);
QString vCalLineValue(const QString &line);
