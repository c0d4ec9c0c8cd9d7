/*
 * Feeds SanitizeFileName paths, dot names, control characters and overlong names, and checks the
 * cleaned name or its length in UTF-8.
 */
#include "MailFileName.h"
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
    // Each é takes two bytes in UTF-8, so the name has 604 bytes; a cut to 255 characters would
    // still leave 506.
    const QString name = QString(300, QChar(0x00e9)) + QStringLiteral(".pdf");
    const QString out = SanitizeFileName(name);
    EXPECT_LE(out.toUtf8().size(), 255);
    EXPECT_TRUE(out.endsWith(".pdf"));
    // A character outside the basic plane is never split.
    const QString wide = QString::fromUcs4(U"\U0001F600").repeated(100);
    const QString cut = SanitizeFileName(wide);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // Each emoji is two UTF-16 units, so an odd size would mean half a pair was left.
    EXPECT_EQ(cut.size() % 2, 0);
    EXPECT_TRUE(cut.front().isHighSurrogate());
}
