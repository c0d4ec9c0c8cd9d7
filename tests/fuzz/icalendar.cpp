// Fuzz target: calendar files through the mail file request (the reader
// registered for ".ics"), every event opened as a message, and the calendar
// written back and read again.
#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "MailFuzzWalk.h"
#include "cards/vCal.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        auto stream = std::make_shared<QBuffer>();
        stream->setData(bytes);
        stream->open(QIODevice::ReadOnly);
        WalkFuzzMessage(TFileMailMsgRequest::GetExtMessage({}, QStringLiteral("fuzz.ics"), stream));
    } catch (const Exception &) {
    }
    TvCalendar cal;
    cal.InsertFromBytes(bytes);
    TvCalendar again;
    again.InsertFromBytes(cal.SaveToBytes());
    if (again.vEvents.Count() != cal.vEvents.Count())
        __builtin_trap(); // every written event reads back
    return 0;
}
