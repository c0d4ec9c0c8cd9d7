// Reads arbitrary bytes as a mail file the way the list does: its row from
// the header block alone (MailListHead), and, when the head answers, the
// same file through the list request, whose row must be the same (as
// bench_mail_open --rows compares them).
#include "FileMailMsg.h"
#include "MailDetailsStore.h"
#include "MailListHead.h"
#include "xFileUtil.h"

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString RowText(const TMailDetails &row)
{
    return QStringLiteral("failed=%1 error=[%2] from=[%3] subject=[%4] date=%5 attach=%6")
        .arg(int(row.Failed))
        .arg(row.Error, row.From, row.Subject)
        .arg(row.Date, 0, 'f', 9)
        .arg(int(row.HasAttach));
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
    TMailDetails head;
    if (MailListHead::ReadFile(name, head) == MailListHead::TResult::Read) {
        const auto whole = TMailDetailsStore::ReadDetailsByListRequest(name);
        const QString a = RowText(head), b = RowText(*whole);
        if (a != b) {
            std::fprintf(stderr, "the head's row differs from the list request's:\n  head %s\n  list %s\n",
                         a.toUtf8().constData(), b.toUtf8().constData());
            std::abort();
        }
    }
    QFile::remove(name);
    return 0;
}
