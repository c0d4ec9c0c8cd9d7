/*
 * Checks how the mail task names its output files, numbers them, logs its work and decides which
 * messages to skip or combine. Some tests fill the fixture's list with messages built in memory
 * and run them through the fake converter; others call a TFakeMailTask directly. The results are
 * read from the output folder, the collected log and the static list of commits, which the fixture
 * clears before each test. Options are set on the shared props before the run or call that depends
 * on them.
 */
#include "tasks/MailTask.h"
#include "tasks/MailTaskFakes.h"
#include "tasks/MailTestMessages.h"

#include "model/ContactIntf.h"
#include "FileList.h"
#include "tasks/StartUp.h"
#include "xDateFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace MailOptions;

namespace {

// A contact: a message that is also a contact.
class TContactMsg : public IMailMessage, public IContact
{
public:
    // The members return the least that the interface allows: an empty sender object, null lists,
    // empty texts and a zero date. The task is expected to turn the contact down without needing
    // more.
    std::shared_ptr<IMailRecipient> Sender() override { return std::make_shared<TEmptySender>(); }
    QString SenderIP() override { return {}; }
    QString Subject() override { return QStringLiteral("Ann Example"); }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType) override { return {}; }
    TDateTime Date(TMailDateType) override { return 0; }
    QString Headers() override { return {}; }
    std::shared_ptr<IMailAttachList> Attaches() override { return nullptr; }
    QVariant GetField(TContactField) override { return QStringLiteral("Ann Example"); }
};

} // namespace

// Names come from the subject here, so a message "first" is written to "first.html" and the
// converter's own name serves when the template gives nothing.
class MailTaskTest : public TMailTaskFixture
{
protected:
    void SetUp() override
    {
        TMailTaskFixture::SetUp();
        props.SetFileNameTemplate(QStringLiteral("[subject]"));
    }
};

TEST_F(MailTaskTest, NamesFromTheTemplateAreUniqueWithoutRegardToCase)
{
    TTestMail m;
    m.Subject = QStringLiteral("Report");
    Add(QStringLiteral("a.eml"), m);
    // Add builds the message at once, so the same object can be changed for the next one.
    m.Subject = QStringLiteral("report");
    Add(QStringLiteral("b.eml"), m);
    m.Subject = QStringLiteral("REPORT");
    Add(QStringLiteral("c.eml"), m);
    m.Subject = QString(); // the template gives nothing: the converter's name
    Add(QStringLiteral("d.eml"), m);
    ASSERT_TRUE(Run());
    // The three subjects count as one name, so the numbers run on, but each file keeps its own
    // spelling: Report, report (1), REPORT (2). The list is sorted by character code, capitals
    // first.
    EXPECT_EQ(Files(out), (QStringList{"REPORT (2).html", "Report.html", "d.html", "report (1).html"}));
    ASSERT_EQ(TFakeMailTask::Commits.size(), 4);
    // A clash changes the file name and leaves the message's text as it was.
    EXPECT_EQ(TFakeMailTask::Commits[1].second, QStringLiteral("report"));
}

TEST_F(MailTaskTest, UniqueNamesGoOnAfterTheLastNumberAndAreCheckedAgain)
{
    // No file is written in this test, so the names already given out have to be remembered
    // between the calls.
    TFakeMailTask task(&props);
    const QString a = out + QStringLiteral("a.html");
    EXPECT_EQ(task.MakeUniqueName(a, true), a);
    EXPECT_EQ(task.MakeUniqueName(out + QStringLiteral("a (1).html"), true), out + QStringLiteral("a (1).html"));
    // "a (1)" is taken by a name of its own: the next "a" skips it.
    EXPECT_EQ(task.MakeUniqueName(a, true), out + QStringLiteral("a (2).html"));
    // With false even a name that was not used before gets a number.
    EXPECT_EQ(task.MakeUniqueName(QStringLiteral("x/Message.html"), false), QStringLiteral("x/Message (1).html"));
    // A long name keeps its number and stays within 255 bytes.
    const QString longName = out + QString(260, u'é') + QStringLiteral(".html");
    // The name has 260 letters of two bytes each in UTF-8, 520 bytes before the extension. The
    // first call takes the name without a number, so that the second one needs it.
    task.MakeUniqueName(longName, true);
    const QString second = task.MakeUniqueName(longName, true);
    EXPECT_TRUE(second.endsWith(QStringLiteral(" (1).html")));
    // The limit counts bytes, not letters: " (1).html" takes 9 of the 255, which leaves room for
    // 123 of these letters.
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255);
}

TEST_F(MailTaskTest, DestinationWithoutFileNameIsMessage)
{
    TFakeMailTask task(&props);
    task.SetMessage(OpenTestMail(TTestMail{.Subject = QString()}.Build()));
    // The path ends with a slash and the empty subject gives the template nothing, so "Message"
    // steps in. In the next check the path has a name, which is kept.
    EXPECT_EQ(task.GetDestinationFileName(out), out + QStringLiteral("Message.html"));
    EXPECT_EQ(task.GetDestinationFileName(out + QStringLiteral("x.html")), out + QStringLiteral("x.html"));
    // An unresolved macro is left for commit time and not numbered.
    props.SetFileNameTemplate(QStringLiteral("[subject] [last page]"));
    task.SetMessage(OpenTestMail(TTestMail{.Subject = QStringLiteral("S")}.Build()));
    EXPECT_EQ(task.GetDestinationFileName(out + QStringLiteral("x.html")), out + QStringLiteral("S [last page].html"));
    // The same name comes back a second time, since it is not final while a macro stands in it.
    EXPECT_EQ(task.GetDestinationFileName(out + QStringLiteral("x.html")), out + QStringLiteral("S [last page].html"));
}

TEST_F(MailTaskTest, LastPageIsResolvedAtCommit)
{
    props.SetFileNameTemplate(QStringLiteral("[subject] [last page]"));
    // The fake format makes no pages, so the numeration is moved on by hand; this is the 1 in
    // "Pages 1.html".
    props.Title()->Numeration()->NextPage(1);
    Add(QStringLiteral("a.eml"), TTestMail{.Subject = QStringLiteral("Pages")});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(out), QStringList{"Pages 1.html"});
}

TEST_F(MailTaskTest, CounterGoesOnAfterTheLastNumberUsed)
{
    props.SetFileNameTemplate(QStringLiteral("[n]"));
    props.SetcmdLastCounter(true);
    // The counter goes on from the stored number, and 5 itself is the first one given out.
    props.SetLastProcessedNumber(5);
    Add(QStringLiteral("a.eml"), TTestMail{});
    Add(QStringLiteral("b.eml"), TTestMail{});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(out), (QStringList{"5.html", "6.html"}));
    // The stored value is the next number to use: 5 and 6 are taken, so it is 7, which the second
    // run below gives to c.eml without any new setting.
    EXPECT_EQ(props.LastProcessedNumber(), 7);
    // The next run starts after them.
    props.List()->Clear();
    Add(QStringLiteral("c.eml"), TTestMail{});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(out), (QStringList{"5.html", "6.html", "7.html"}));
}

TEST_F(MailTaskTest, ContactIsSkipped)
{
    // The contact is passed as the opened message, so the bytes of the file are not parsed for it.
    Add(QStringLiteral("card.vcf"), QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n"), std::make_shared<TContactMsg>());
    TFakeMailTask task(&props);
    task.SetFileIndex(0);
    EXPECT_EQ(task.DoConvert(in + QStringLiteral("card.vcf"), out + QStringLiteral("card.html"),
                             props.List()->GetCustomInfo(0)),
              crSkip);
    // The result alone would not show whether something was written before the skip.
    EXPECT_TRUE(TFakeMailTask::Commits.isEmpty());
}

TEST_F(MailTaskTest, EntryWithoutMailInfoIsWrongProduct)
{
    // Opening the temporary QFile for writing creates an empty file, and its destructor closes it
    // at the end of the statement.
    QFile(in + QStringLiteral("x.bin")).open(QIODevice::WriteOnly);
    // No SetInfo follows, so the entry carries no mail info, which is the condition under test.
    props.List()->Add(in + QStringLiteral("x.bin"));
    TFakeMailTask task(&props);
    EXPECT_EQ(task.DoConvert(in + QStringLiteral("x.bin"), out + QStringLiteral("x.html"), props.List()->GetCustomInfo(0)),
              crSkip);
    EXPECT_TRUE(log.contains(QStringLiteral("0|%1|File format not supported").arg(in + QStringLiteral("x.bin"))));
}

TEST_F(MailTaskTest, DetailedLogText)
{
    props.SetLogFileName(dir.path() + QStringLiteral("/job.log"));
    props.SetLogVerbosity(TCustomProperties::lvDetail);
    // The flag is added to the fields already chosen, so the other lines of the log text stay.
    props.SetFields(props.Fields() | mitDateUTC);
    TTestMail m;
    m.Subject = QStringLiteral("Quarterly");
    m.Parts = {{QStringLiteral("a.txt"), "text/plain", "one", {}}, {QStringLiteral("b.txt"), "text/plain", "two", {}}};
    Add(QStringLiteral("a.eml"), m);
    ASSERT_TRUE(Run());
    // Sender and date are read from the same message opened again, so the expected text fits the
    // time zone and locale of the machine.
    const auto msg = OpenTestMail(m.Build());
    QDateTime utc = QDateTimeFromDateTime(msg->Date(mdClientSubmit));
    // Setting the zone keeps the clock time and changes the moment it stands for; toUTC then
    // shifts it. At two hours ahead of UTC, 12:00 becomes 10:00.
    utc.setTimeZone(QTimeZone::systemTimeZone());
    utc = utc.toUTC();
    const QString date = QLocale().toString(QDateTime(utc.date(), utc.time()), QLocale::ShortFormat) + " UTC";
    const QString expected = QStringLiteral("1||Convert message #0 to HTML: \r\n\tSubject: Quarterly\r\n\tSender: ")
                             + msg->Sender()->Caption() + QStringLiteral("\r\n\tDate: ") + date
                             + QStringLiteral("\r\n\tAttachments: \r\n\t\ta.txt\r\n\t\tb.txt");
    EXPECT_TRUE(log.contains(expected)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("1|Start convert: |") + in + QStringLiteral("a.eml")));
}

TEST_F(MailTaskTest, CombiningCollectsEveryMessageInOneContext)
{
    props.WriteCombineFiles(true);
    // The destination is a file here, not a folder, and it takes precedence over the names from
    // the subjects.
    props.SetDestination(out + QStringLiteral("all.html"));
    Add(QStringLiteral("a.eml"), TTestMail{.Subject = QStringLiteral("first")});
    Add(QStringLiteral("b.eml"), TTestMail{.Subject = QStringLiteral("second")});
    ASSERT_TRUE(Run());
    // One commit for two messages shows that they shared a context; the fake joins its lines with
    // a bar in the order of the list.
    ASSERT_EQ(TFakeMailTask::Commits.size(), 1);
    EXPECT_EQ(TFakeMailTask::Commits[0].first, out + QStringLiteral("all.html"));
    EXPECT_EQ(TFakeMailTask::Commits[0].second, QStringLiteral("first|second"));
}

TEST_F(MailTaskTest, FilterRefusalSkipsTheMessage)
{
    props.Filter()->SetEnabled(true);
    // The filter text is in capitals and is just a part of the subject "your invoice", so the
    // match ignores case and needs no whole subject.
    props.Filter()->SetSubject(QStringLiteral("INVOICE"));
    Add(QStringLiteral("a.eml"), TTestMail{.Subject = QStringLiteral("your invoice")});
    Add(QStringLiteral("b.eml"), TTestMail{.Subject = QStringLiteral("news")});
    Run();
    EXPECT_EQ(Files(out), QStringList{"your invoice.html"});
}
