#include "list/NameElide.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

struct TDifferCase
{
    const char *Name, *Before, *After, *Part;
};

// The differing part is a whole number or word, however many of its
// characters the neighbours share.
TEST(NameElide, DifferingPartIsTheWholeRunThatDiffers)
{
    const TDifferCase cases[] = {
        {"msg00123.eml", "msg00122.eml", "msg00124.eml", "00123"},
        {"msg00123.eml", "", "msg00124.eml", "00123"},
        {"mime-attachment-003.eml", "mime-attachment-002.eml", "mime-attachment-004.eml", "003"},
        {"export-0007-from-server.eml", "export-0006-from-server.eml", "", "0007"},
        {"report-march.eml", "report-april.eml", "report-may.eml", "march"},
        // A name that is a neighbour's start: the character beside it.
        {"a.eml", "", "a1.eml", "."},
        {"same.eml", "", "", ""},
    };
    for (const TDifferCase &c : cases) {
        int start = 0, end = 0;
        const QString name = QString::fromUtf8(c.Name);
        DifferingPart(name, QString::fromUtf8(c.Before), QString::fromUtf8(c.After), start, end);
        EXPECT_EQ(name.mid(start, end - start).toStdString(), c.Part) << c.Name;
    }
}

// Cut to a narrow cell, names of one folder that differ only inside read
// apart, each showing its differing part; a name that fits is left whole,
// and one that differs at its start is cut in the middle as before.
TEST(NameElide, CutNamesKeepWhatTellsThemApart)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    QStringList names;
    for (int i = 1; i <= 5; ++i)
        names << QStringLiteral("msg-export-inbox-%1-from-the-old-mail-server.eml").arg(i, 4, 10, QLatin1Char('0'));
    const int room = metrics.horizontalAdvance(QStringLiteral("msg-export-in"));
    QSet<QString> shown;
    for (int i = 0; i < names.size(); ++i) {
        const QString text = ElideKeepingDifference(names[i], i > 0 ? names[i - 1] : QString(),
                                                    i + 1 < names.size() ? names[i + 1] : QString(), metrics, room);
        EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')))) << text.toStdString();
        shown.insert(text);
    }
    EXPECT_EQ(shown.size(), names.size());

    const QString whole = QStringLiteral("short.eml");
    EXPECT_EQ(ElideKeepingDifference(whole, QStringLiteral("shorter.eml"), QString(), metrics, 1000), whole);
    const QString first = QStringLiteral("alpha-very-long-name-of-a-mail.eml");
    const QString second = QStringLiteral("beta-very-long-name-of-a-mail.eml");
    EXPECT_EQ(ElideKeepingDifference(first, QString(), second, metrics, room),
              metrics.elidedText(first, Qt::ElideMiddle, room));
    // A name unlike its neighbours from its first letter keeps its start.
    const QString folder = QStringLiteral("Archive 2025 of the northern office");
    EXPECT_EQ(ElideKeepingDifference(folder, QString(), QStringLiteral("Big"), metrics, room),
              metrics.elidedText(folder, Qt::ElideRight, room));
    // Names that differ in a word after a blank: the cut starts at a letter.
    const QString payable = QStringLiteral("Accounts payable"), receivable = QStringLiteral("Accounts receivable");
    for (int extra = 0; extra < metrics.horizontalAdvance(QStringLiteral("nts ")); ++extra) {
        const QString text = ElideKeepingDifference(receivable, payable, QString(), metrics,
                                                    metrics.horizontalAdvance(QStringLiteral("…receivable")) + extra);
        EXPECT_TRUE(text.endsWith(QStringLiteral("receivable")) && !text.startsWith(QStringLiteral("… ")))
            << text.toStdString();
    }
    // Too narrow even for the differing part and what follows it: its start
    // stays in view.
    const int tiny = metrics.horizontalAdvance(QStringLiteral("…00"));
    const QString cut = ElideKeepingDifference(names[2], names[1], names[3], metrics, tiny);
    EXPECT_TRUE(cut.startsWith(QChar(0x2026))) << cut.toStdString();
}

} // namespace
