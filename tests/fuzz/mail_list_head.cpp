// Reads arbitrary bytes as a mail file the way the list does: its row from
// the header block alone (MailListHead), and, when the head answers, the
// same file through the mail file request, whose row must be the same (as
// bench_mail_open --rows compares them); and its report row and Body, which
// must be those of the message's parse (as bench_mail_open --report
// compares them).
#include "message/FileMailMsg.h"
#include "rows/MailListHead.h"
#include "rows/MailListRow.h"
#include "rows/MailReportRow.h"
#include "xFileUtil.h"

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString RowText(bool read, const TMailListRow &row)
{
    return QStringLiteral("read=%1 from=[%2] to=[%3] cc=[%4] bcc=[%5] subject=[%6] date=%7 attach=%8")
        .arg(int(read))
        .arg(row.Sender, row.To, row.CC, row.BCC, row.Subject)
        .arg(row.Date, 0, 'f', 9)
        .arg(int(row.Attachments));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    static const QString name = MakeTempFileNameInTempDir(QStringLiteral("eml"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const TMailRowOptions options;
    TMailListRow head;
    if (MailListHead::ReadFile(name, options, head) == MailListHead::TResult::Read) {
        TMailListRow whole;
        const bool read = MailListRow::ReadByRequest(name, options, whole);
        const QString a = RowText(true, head), b = RowText(read, whole);
        if (a != b) {
            std::fprintf(stderr, "the head's row differs from the request's:\n  head %s\n  whole %s\n",
                         a.toUtf8().constData(), b.toUtf8().constData());
            std::abort();
        }
    }
    TMailListRow row, parsed;
    QString body, parsedBody;
    const bool read = MailReportRow::Read(name, nullptr, TMailRowOptions::Report(), 32767, row, body);
    const bool parsedRead = MailReportRow::ReadByParse(name, nullptr, TMailRowOptions::Report(), 32767, parsed, parsedBody);
    if (read != parsedRead || (read && (!(row == parsed) || body != parsedBody))) {
        std::fprintf(stderr, "the report row differs from the parse's:\n  walk %s\n  parse %s\n  bodies %s\n",
                     RowText(read, row).toUtf8().constData(), RowText(parsedRead, parsed).toUtf8().constData(),
                     body == parsedBody ? "same" : "differ");
        std::abort();
    }
    QFile::remove(name);
    return 0;
}
