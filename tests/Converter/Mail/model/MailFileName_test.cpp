/*
 * Checks how names from a mail become file names: reduced to a base name, cut to a length in
 * bytes, and numbered when they repeat. Numbering compares without regard to case but keeps the
 * spelling of each name.
 */
#include "model/MailFileName.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

TEST(SanitizeFileName, KeepsOnlyASafeBaseName)
{
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"..", "__"},
        {".", "_"},
        // Control characters (C0, DEL, C1) never reach the disk.
        {"a\x01" "b\tc\x7f.txt", "a_b_c_.txt"},
        {QStringLiteral("x\u0085y"), "x_y"},
        {".png", ".png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(SanitizeFileName, CutsAt255BytesKeepingExtension)
{
    // The limit counts UTF-8 bytes, not characters: each of these 300 letters takes two, so at
    // most 125 fit beside the four bytes of the extension.
    const QString name = QString(300, QChar(0x00e9)) + QStringLiteral(".pdf");
    const QString out = SanitizeFileName(name);
    EXPECT_LE(out.toUtf8().size(), 255);
    EXPECT_TRUE(out.endsWith(".pdf"));
    // A character outside the basic plane is never split.
    const QString wide = QString::fromUcs4(U"\U0001F600").repeated(100);
    const QString cut = SanitizeFileName(wide);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // Each character is a surrogate pair, so an odd size would mean that the cut left half of one.
    EXPECT_EQ(cut.size() % 2, 0);
    EXPECT_TRUE(cut.front().isHighSurrogate());
}

TEST(TUniqueNames, NumbersRepeatedNamesWithoutRegardToCase)
{
    // The number goes before the extension. A name such as .ics is all extension, so its second
    // use becomes a blank and (1) in front of it.
    struct Case {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"a.txt", "A.TXT", "a.txt"}, {"a.txt", "A (1).TXT", "a (2).txt"}},
        // A numbered name never lands on one already handed out.
        {{"a (1).txt", "a.txt", "a.txt"}, {"a (1).txt", "a.txt", "a (2).txt"}},
        {{"README", "readme", ".ics", ".ics"}, {"README", "readme (1)", ".ics", " (1).ics"}},
    };
    for (const Case &c : cases) {
        TUniqueNames names;
        QStringList out;
        for (const QString &name : c.in)
            out << names.Add(name);
        EXPECT_EQ(out, c.out) << c.in.join('|').toStdString();
    }
}

TEST(TUniqueNames, ThousandsOfOneNameTakeLinearTime)
{
    // Trying the numbers from 1 again for each repeat would take quadratic time. The first name
    // stays bare, so the last of 10,000 carries 9999.
    EXPECT_TRUE(GrowsLinearly(10000, [](int size) {
        return std::function<void()>([size] {
            TUniqueNames names;
            QString last;
            for (int i = 0; i < size; ++i)
                last = names.Add(QStringLiteral("report.pdf"));
            EXPECT_EQ(last, QStringLiteral("report (%1).pdf").arg(size - 1));
        });
    }));
}
