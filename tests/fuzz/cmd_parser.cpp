// Feeds arbitrary text to the command-line parser, as one line and as
// arguments split at line breaks, and applies the lines to a small key table.
#include "CmdKeys.h"
#include "CmdParser.h"

#include <QObject>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QStringList keys = {QStringLiteral("-r"), QStringLiteral("-r:off"), QStringLiteral("list"),
                              QStringLiteral("l"),  QStringLiteral("limit"),  QStringLiteral("name")};
    try {
        TCmdParser parser(keys, text);
        parser.Execute();
    } catch (const EInvalidParam &) {
    }
    try {
        TCmdParser parser(keys, text.split(QLatin1Char('\n')));
        parser.Execute();
    } catch (const EInvalidParam &) {
    }
    QObject owner;
    TCommandKeys table(&owner);
    table.Add(QStringLiteral("objectName"), QStringLiteral("name"), QStringLiteral("Name"));
    table.Add(QStringLiteral("objectName"), QStringLiteral("-r"), QStringLiteral("Switch on a text"));
    try {
        table.ProcessCommandLine(text);
    } catch (const Exception &) {
    }
    return 0;
}
