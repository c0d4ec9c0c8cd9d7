/*
 * Checks which header fields FixTNEFHeaders rewrites to multipart/mixed and which it leaves alone.
 */
#include "outlook/TNefHelper.h"

#include <gtest/gtest.h>

TEST(TNefHelper, HeaderFix)
{
    struct TCase
    {
        // The second row has no space after the colon, a folded field and two fields in one text,
        // both replaced. A .txt name or an unquoted one leaves the field as it was.
        const char *In, *Out;
    } cases[] = {
        {"A: 1\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\nB: 2",
         "A: 1\r\nContent-Type: multipart/mixed\r\nB: 2"},
        {"Content-Type:application/ms-tnef;\r\n name=\"x.dat\"\r\nContent-Type: application/ms-tnef; name=\"y.dat\"",
         "Content-Type: multipart/mixed\r\nContent-Type: multipart/mixed"},
        {"Content-Type: application/ms-tnef; name=\"winmail.txt\"", "Content-Type: application/ms-tnef; name=\"winmail.txt\""},
        {"Content-Type: application/ms-tnef; name=winmail.dat", "Content-Type: application/ms-tnef; name=winmail.dat"},
        {"Subject: none", "Subject: none"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FixTNEFHeaders(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out));
}
