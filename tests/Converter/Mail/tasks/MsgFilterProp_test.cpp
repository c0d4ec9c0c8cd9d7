/*
 * Checks the one-line text form of the mail filter in both directions: SetCmd reads it into the
 * fields and Cmd writes it back in a normal form. The first test runs a table of texts through a
 * fresh filter each; the second keeps one filter through several SetCmd calls, because what
 * survives from call to call is the point there.
 */
#include "tasks/MsgFilterProp.h"
#include "xDateFormat.h"

#include <QDateTime>
#include <gtest/gtest.h>

using F = TMsgFilterProperties;

TEST(MsgFilterProp, CommandLineFormBothWays)
{
    struct TCase
    {
        const char *cmd;
        const char *sender, *rcpt, *subject, *body;
        F::TMsgFilterAttachments attach;
        // Expected Cmd result: lower-case names, with unknown names, empty fields and the default
        // attachment mode left out. "SUBJECT=Invoice 12,Body=paid" comes back as "subject=Invoice
        // 12,body=paid".
        const char *back;
    } cases[] = {
        {"sender=bob,attach=exclude", "bob", "", "", "", F::mfaExclude, "sender=bob,attach=exclude"},
        {"SUBJECT=Invoice 12,Body=paid", "", "", "Invoice 12", "paid", F::mfaAll, "subject=Invoice 12,body=paid"},
        {"rcpt=a@b.c,attach=Include,other=1", "", "a@b.c", "", "", F::mfaInclude, "rcpt=a@b.c,attach=include"},
        {"attach=sometimes", "", "", "", "", F::mfaAll, ""},
        {"sender = bob", "", "", "", "", F::mfaAll, ""}, // the name is "sender ", no field
    };
    for (const TCase &c : cases) {
        F f;
        f.SetCmd(QLatin1String(c.cmd));
        // Text that is not blank switches the filter on, even when no field in it is recognised,
        // as with "attach=sometimes".
        EXPECT_TRUE(f.Enabled()) << c.cmd;
        EXPECT_EQ(f.Sender(), QLatin1String(c.sender)) << c.cmd;
        EXPECT_EQ(f.Recipient(), QLatin1String(c.rcpt)) << c.cmd;
        EXPECT_EQ(f.Subject(), QLatin1String(c.subject)) << c.cmd;
        EXPECT_EQ(f.Body(), QLatin1String(c.body)) << c.cmd;
        EXPECT_EQ(f.Attachments(), c.attach) << c.cmd;
        EXPECT_EQ(f.Cmd(), QLatin1String(c.back)) << c.cmd;
    }
}

TEST(MsgFilterProp, DatesAreReadButNeverWritten)
{
    F f;
    f.SetCmd(QStringLiteral("sender=bob,attach=exclude,from=12/31/2024,to=not a date"));
    EXPECT_TRUE(f.Enabled());
    // 12/31/2024 can be read with the month first and in no other way, which fixes the order of
    // the date parts.
    EXPECT_EQ(QDateTimeFromDateTime(f.FromDate()).date(), QDate(2024, 12, 31));
    // Text that is no date gives 0 instead of an error.
    EXPECT_EQ(f.ToDate(), 0);
    EXPECT_EQ(f.Cmd(), QStringLiteral("sender=bob,attach=exclude"));
    f.SetCmd(QStringLiteral("to=1/2/2025 3:04 PM"));
    // Month first again: 1/2/2025 is 2 January, and 3:04 PM becomes 15:04.
    EXPECT_EQ(QDateTimeFromDateTime(f.ToDate()), QDateTime(QDate(2025, 1, 2), QTime(15, 4)));
    // Fields not named keep their values.
    EXPECT_EQ(f.Sender(), QStringLiteral("bob"));
    EXPECT_EQ(f.Attachments(), F::mfaExclude);
    // A blank text switches the filter off and changes nothing else.
    f.SetCmd(QStringLiteral("  "));
    EXPECT_FALSE(f.Enabled());
    EXPECT_EQ(f.Cmd(), QString());
    EXPECT_EQ(f.Sender(), QStringLiteral("bob"));
}
