#include "SpreadsheetText.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <random>

// A cell's text made into a kept buffer is the text SpreadsheetText makes
// alone: ASCII, two-, three- and four-byte characters at every place around
// the eight-unit steps, surrogates without their pair (first, last, two
// high ones in a row, a low one alone), texts that look like escapes and
// texts cut for length; each into the same buffer after a longer and after a
// shorter one, so that nothing of an earlier text stays behind its end.
TEST(SpreadsheetTextTest, ATextMadeIntoAKeptBufferIsTheTextMadeAlone)
{
    QList<QString> texts{QString(), QStringLiteral("a"), QStringLiteral("plain text of a cell"),
                         QStringLiteral("\u00e9t\u00e9 \u4f1a \U0001F600 done"), QStringLiteral("_x000D_ escaped"),
                         QString(MaxCellText + 10, u'x'), QString(MaxCellText, u'\u00e9'),
                         QString(MaxCellText - 1, u'y') + QStringLiteral("\U0001F600\U0001F600")};
    const QList<QString> odd{QString(QChar(0x41)), QString(QChar(0xE9)), QString(QChar(0x20AC)),
                             QStringLiteral("\U0001F600"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
                             QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00), QString(QChar(0x7F)),
                             QString(QChar(0x80)), QString(QChar(0x7FF)), QString(QChar(0x800)),
                             QString(QChar(0xFFFF))};
    for (const QString &piece : odd)
        for (int at = 0; at < 20; ++at) {
            texts << QString(at, u'a') + piece << QString(at, u'a') + piece + QString(20 - at, u'b');
        }
    std::mt19937 random(3);
    const char16_t units[] = {u'a', u' ', u'\r', u'\n', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x4F1A,
                              0xD7FF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xE000, 0xFFFD, 0xFFFF};
    for (int i = 0; i < 3000; ++i) {
        QString t(int(random() % 90), Qt::Uninitialized);
        for (QChar &c : t)
            c = QChar(units[random() % std::size(units)]);
        texts << t;
    }
    QString large;
    for (int i = 0; i < 700; ++i)
        large += QStringLiteral("A line of a message body, \u00e9t\u00e9 \U0001F600\r\n");
    texts << large;

    QByteArray kept;
    for (const QString &text : texts) {
        const QByteArray alone = SpreadsheetText(text);
        const char *made = SpreadsheetText(text, kept);
        ASSERT_EQ(made, kept.constData());
        ASSERT_EQ(kept, alone) << text.left(30).toStdString();
        ASSERT_EQ(made[kept.size()], '\0');
    }
}
