/*
 * Runs the mail filter against mails built in memory and checks which ones it lets through. The
 * condition and date tests are tables: each row sets up fresh properties, wraps them in a filter
 * and compares Allow with the expected answer. The last test covers the picture lookup that tells
 * an inline picture from a real attachment, a difference the include and exclude rows depend on.
 */
#include "tasks/MsgFilter.h"
#include "tasks/MailTestMessages.h"
#include "tasks/MsgFilterProp.h"
#include "tasks/StartUp.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A 1 x 1 PNG is not needed: the inline test looks at references only.
TTestMail WithInlinePicture()
{
    TTestMail m;
    m.Html = QStringLiteral("<html><body><img src=\"cid:pic1@x\" alt='chart'></body></html>");
    // The content id equals the target of the cid: link in the HTML, and that match makes the part
    // an inline picture. The bytes "png" are no real image.
    m.Parts = {{QStringLiteral("chart.png"), "image/png", "png", "pic1@x"}};
    return m;
}

} // namespace

class MsgFilterTest : public ::testing::Test
{
protected:
    // Runs before each test; repeated calls are harmless because the registrations are carried out
    // once per process.
    void SetUp() override { RegisterModules(); }
};

TEST_F(MsgFilterTest, Conditions)
{
    TTestMail plain;
    plain.From = QStringLiteral("Ann Smith <ann@example.com>");
    plain.To = QStringLiteral("Bob Jones <bob@example.com>");
    plain.Cc = QStringLiteral("Carl Cc <carl@example.com>");
    plain.Subject = QStringLiteral("Quarterly Report");
    plain.Text = QStringLiteral("The Numbers");
    TTestMail accented = plain;
    accented.Subject = QStringLiteral("Élan");
    TTestMail attached = plain;
    attached.Parts = {{QStringLiteral("a.pdf"), "application/pdf", "%PDF", {}}};
    // Has a part but no attachment in the filter's sense, so the include row expects false and the
    // exclude row true.
    const TTestMail inlineOnly = WithInlinePicture();

    struct TRow
    {
        const char *What;
        const TTestMail *Mail;
        // Changes properties that are already enabled. The first row sets a subject that cannot
        // match and then disables the filter, so a pass there shows that the conditions were
        // skipped.
        std::function<void(TMsgFilterProperties &)> Set;
        bool Allowed;
    };
    const std::vector<TRow> rows = {
        {"disabled allows all", &plain, [](auto &f) { f.SetSubject("nothing like it"); f.SetEnabled(false); }, true},
        {"sender, ASCII case folded", &plain, [](auto &f) { f.SetSender("ANN SMITH"); }, true},
        {"sender missing", &plain, [](auto &f) { f.SetSender("zed"); }, false},
        {"recipient in To", &plain, [](auto &f) { f.SetRecipient("bob"); }, true},
        {"recipient only in Cc", &plain, [](auto &f) { f.SetRecipient("carl"); }, false},
        {"subject substring", &plain, [](auto &f) { f.SetSubject("rEpOrT"); }, true},
        {"accented capital does not fold", &accented, [](auto &f) { f.SetSubject("élan"); }, false},
        {"accented capital as written", &accented, [](auto &f) { f.SetSubject("Élan"); }, true},
        {"body from the text", &plain, [](auto &f) { f.SetBody("numbers"); }, true},
        {"body missing", &plain, [](auto &f) { f.SetBody("absent"); }, false},
        {"include with an attachment", &attached, [](auto &f) { f.SetAttachments(TMsgFilterProperties::mfaInclude); }, true},
        {"include without", &plain, [](auto &f) { f.SetAttachments(TMsgFilterProperties::mfaInclude); }, false},
        {"include with inline picture only", &inlineOnly,
         [](auto &f) { f.SetAttachments(TMsgFilterProperties::mfaInclude); }, false},
        {"exclude with inline picture only", &inlineOnly,
         [](auto &f) { f.SetAttachments(TMsgFilterProperties::mfaExclude); }, true},
        {"exclude with an attachment", &attached, [](auto &f) { f.SetAttachments(TMsgFilterProperties::mfaExclude); }, false},
    };
    // The filter gets a pointer to props, so props is declared first and outlives it.
    for (const TRow &row : rows) {
        TMsgFilterProperties props;
        props.SetEnabled(true);
        row.Set(props);
        TMsgFilter filter(&props);
        EXPECT_EQ(filter.Allow(OpenTestMail(row.Mail->Build())), row.Allowed) << row.What;
    }
}

TEST_F(MsgFilterTest, DateRange)
{
    TTestMail m;
    m.Date = "Mon, 14 Dec 2026 15:30:00 +0000";
    m.Parts = {{QStringLiteral("a.pdf"), "application/pdf", "%PDF", {}}};
    const auto msg = OpenTestMail(m.Build());
    const TDateTime sent = msg->Date(mdClientSubmit);
    ASSERT_GT(sent, 0);
    // A TDateTime counts days, with the time as the fraction, so floor gives midnight of the day
    // of sending.
    const TDateTime day = std::floor(sent);
    // A day has 1440 minutes, so this is one minute as a fraction of a day.
    const double minute = 1.0 / 1440;
    struct TRow
    {
        const char *What;
        TDateTime From, To;
        bool Allowed;
    };
    // A limit of 0 means no limit on that side. An upper limit without a time covers its whole
    // day: with the mail sent at day + 0.6, To = day still lets it through although it is the
    // smaller number. With a time, To is exact, so one minute before sending refuses the mail.
    const std::vector<TRow> rows = {
        {"from before", sent - minute, 0, true},
        {"from after", sent + minute, 0, false},
        {"to a day without time takes the whole day", 0, day, true},
        {"to with a time before it", 0, sent - minute, false},
        {"to the next day", 0, day + 1, true},
        {"to the day before", 0, day - 1, false},
        {"range around it", day, day, true},
    };
    for (const TRow &row : rows) {
        TMsgFilterProperties props;
        props.SetEnabled(true);
        props.SetFromDate(row.From);
        props.SetToDate(row.To);
        TMsgFilter filter(&props);
        EXPECT_EQ(filter.Allow(msg), row.Allowed) << row.What;
    }
    // Attachments required, but the date is outside the range.
    TMsgFilterProperties props;
    props.SetEnabled(true);
    props.SetAttachments(TMsgFilterProperties::mfaInclude);
    // The mail has the required PDF, so the attachment condition holds and the date alone causes
    // the refusal: the conditions are joined by "and".
    props.SetFromDate(day + 1);
    EXPECT_FALSE(TMsgFilter(&props).Allow(msg));
}

TEST_F(MsgFilterTest, PictureReferencesTakeEachTagOnItsOwn)
{
    const QString html = QStringLiteral(
        "<img src=\"cid:one\" alt=\"first\"><p>text</p><IMG SRC=two.png>"
        "<v:imagedata src=\"image001.png\" o:title=\"\"/><b>x</b><v:imagedata src='image002.png'/>");
    // An img tag gives two entries, its src and its alt, with an empty entry for a missing alt; a
    // v:imagedata tag gives its src alone. Two of each make six entries. The mixed quotes, the
    // unquoted value and the upper-case tag must not let one tag run into the next.
    EXPECT_EQ(TMailHTMLImage::ImageReferences(html),
              (QStringList{"cid:one", "first", "two.png", "", "image001.png", "image002.png"}));

    TMailHTMLImage test;
    const TTestMail m = WithInlinePicture();
    const auto msg = OpenTestMail(m.Build());
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    // The HTML links to cid:pic1@x, the content id of this part, so the body needs it.
    EXPECT_TRUE(test.IsHTMLNeedImage(msg, msg->Attaches()->GetAttach(0)));
    TTestMail other;
    // The part has a content id, but this mail has no HTML body that could refer to it.
    other.Parts = {{QStringLiteral("chart.png"), "image/png", "png", "pic2@x"}};
    const auto second = OpenTestMail(other.Build());
    EXPECT_FALSE(test.IsHTMLNeedImage(second, second->Attaches()->GetAttach(0)));
}
