// Writes a folder of N Outlook items (.msg, default 10,000) for
// bench_mail_open, made by our own MSG writer with varied headers, body kinds
// and sizes, recipients and attachments, in the spirit of make_mails.py.
//
//   bench_make_msgs OUT_FOLDER [N]
#include "outlook/ExtSMMSG.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <cstdio>

namespace {

const char *const Words[] = {"alpha", "beta",   "gamma",    "delta",  "report", "meeting",
                             "budget", "invoice", "offer", "schedule", "update", "review"};

// Draws each word independently, so repeats are possible, and advances rng once or more per word.
// Zero words give an empty string.
QString Sentence(QRandomGenerator &rng, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromLatin1(Words[rng.bounded(int(std::size(Words)))]);
    return out.join(QLatin1Char(' '));
}

// An RTF body in the format's stored-uncompressed form.
QByteArray UncompressedRtf(const QByteArray &rtf)
{
    // The 16 bytes are four little-endian 32-bit fields. The first size leaves out only itself, so
    // it counts the other 12 header bytes: 100 bytes of RTF give 112 and then 100. The last field
    // stays zero from the fill.
    QByteArray out(16, '\0');
    qToLittleEndian<quint32>(quint32(rtf.size() + 12), out.data());
    qToLittleEndian<quint32>(quint32(rtf.size()), out.data() + 4);
    qToLittleEndian<quint32>(0x414C454D, out.data() + 8); // "MELA"
    return out + rtf;
}

// Builds item i from two sources: i fixes the addresses, dates, body kind and whether there is an
// attachment, while rng picks words, counts and sizes. The low 16 bits of each tag are the value's
// type (001F Unicode text, 0003 32-bit integer, 0040 time, 0102 binary) and must fit the setter
// used.
std::shared_ptr<TMapiPropertySet> Item(int i, QRandomGenerator &rng)
{
    auto msg = std::make_shared<TMapiPropertySet>();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("%1 %2").arg(Sentence(rng, 3)).arg(i));
    msg->SetString(0x0042001F, QStringLiteral("Sender %1").arg(i));
    msg->SetString(0x5D01001F, QStringLiteral("s%1@example.org").arg(i));
    msg->SetString(0x0C1A001F, QStringLiteral("Sender %1").arg(i));
    msg->SetString(0x0C1F001F, QStringLiteral("s%1@example.org").arg(i));
    // Whole days plus a fraction: item 400 gets day offset 35 and 16/24 of a day. The second date
    // is 0.01 day, about 14 minutes, later.
    msg->SetDate(0x00390040, 43466.0 + i % 365 + (i % 24) / 24.0);
    msg->SetDate(0x0E060040, 43466.0 + i % 365 + (i % 24) / 24.0 + 0.01);

    const int recipients = 1 + rng.bounded(12);
    QStringList names;
    for (int k = 0; k < recipients; ++k) {
        auto r = std::make_shared<TMapiPropertySet>();
        r->SetString(0x3001001F, QStringLiteral("User %1").arg(k));
        r->SetString(0x3002001F, QStringLiteral("SMTP"));
        r->SetString(0x3003001F, QStringLiteral("u%1@example.com").arg(k));
        r->SetInt32(0x0C150003, 1); // to
        msg->Recipients.push_back(r);
        // Collected beside the recipient objects so that the joined display text lists the same
        // people in the same order.
        names << QStringLiteral("User %1").arg(k);
    }
    msg->SetString(0x0E04001F, names.join(QStringLiteral("; ")));
    msg->SetString(0x007D001F, QStringLiteral("Received: from h.example.net by mx.example.com\r\n"
                                              "Message-ID: <%1@example.org>\r\n").arg(i));

    QStringList lines;
    // bounded() excludes its limit, so this gives 5 to 404 lines.
    const int lineCount = 5 + rng.bounded(400);
    for (int k = 0; k < lineCount; ++k)
        lines << Sentence(rng, 12);
    const QString text = lines.join(QStringLiteral("\r\n"));
    switch (i % 4) {
    case 0: // plain text only
        msg->SetString(0x1000001F, text);
        break;
    case 1: // HTML and text
        msg->SetString(0x1000001F, text);
        // The text goes in unescaped, which holds only while Words has no markup characters; the
        // RTF below likewise relies on there being no braces or backslashes.
        msg->Set(0x10130102, (QStringLiteral("<html><body><p>") + lines.join(QStringLiteral("</p>\r\n<p>"))
                              + QStringLiteral("</p></body></html>")).toUtf8());
        break;
    default: // RTF only
        msg->Set(0x10090102, UncompressedRtf("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n"
                                             + lines.join(QStringLiteral("\\par\r\n")).toLatin1() + "\\par}"));
        break;
    }
    // The same half of the items that has RTF bodies (remainders 2 and 3) gets one attachment
    // each.
    if (i % 4 >= 2) {
        static const int sizes[] = {1000, 20000, 200000};
        QByteArray data(sizes[rng.bounded(3)], Qt::Uninitialized);
        for (char &c : data)
            c = char(rng.bounded(256));
        auto a = std::make_shared<TMapiPropertySet>();
        a->SetString(0x3707001F, QStringLiteral("file%1.bin").arg(i));
        a->SetString(0x3704001F, QStringLiteral("file%1.bin").arg(i));
        a->SetInt32(0x37050003, 1); // by value
        a->Set(0x37010102, data);
        msg->Attachments.push_back(a);
    }
    return msg;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER [N]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    InitializeMsgLibrary();
    // One generator with a fixed seed serves all items in turn, so runs repeat, and a smaller N
    // yields the same first items. Adding or moving a draw in Item changes everything after it.
    QRandomGenerator rng(42);
    // Zero padding makes name order match number order: 10,000 items need four digits but get
    // five, 200,000 get six.
    const int width = qMax(5, int(QString::number(qMax(count - 1, 0)).size()));
    for (int i = 0; i < count; ++i) {
        QFile f(QDir(out).filePath(QStringLiteral("mail%1.msg").arg(i, width, 10, QLatin1Char('0'))));
        const QByteArray data = WriteMsgFile(*Item(i, rng), {});
        // A short write counts as a failure too, and files already written stay in the folder.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    return 0;
}
