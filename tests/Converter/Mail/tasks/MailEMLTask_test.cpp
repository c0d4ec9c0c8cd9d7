/*
 * Runs the EML conversion task on mails built in memory and inspects the files it leaves in the
 * run's output folder. One test reads the written file back through TFileMailMsgRequest, so it
 * judges subject, sender and attachment as a mail reader sees them. The other sets a combined
 * destination and checks how the names are numbered.
 */
#include "tasks/MailEMLTask.h"
#include "tasks/MailTaskRun.h"

#include <gtest/gtest.h>

using namespace MailOptions;

TEST(MailEMLTask, EachMessageBecomesAnEmlFile)
{
    TTaskRun<TMailEMLTask> run(mctEML, QStringLiteral("eml"));
    TTestMail a;
    a.Subject = QStringLiteral("First");
    // The comma makes the quotes necessary in the header; read back, the name is Doe, John without
    // them.
    a.From = QStringLiteral("\"Doe, John\" <john@example.org>");
    a.Parts = {{QStringLiteral("notes.txt"), "text/plain", "some notes", {}}};
    run.Add(QStringLiteral("a.eml"), a);
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Files(), QStringList{"First.eml"});
    const auto back = TFileMailMsgRequest::Create(run.Out + QStringLiteral("First.eml"), true);
    EXPECT_EQ(back->Subject().toStdString(), "First");
    EXPECT_EQ(back->Sender()->Name().toStdString(), "Doe, John");
    ASSERT_EQ(back->Attaches()->Count(), 1);
    EXPECT_EQ(back->Attaches()->GetAttach(0)->FileName().toStdString(), "notes.txt");
}

TEST(MailEMLTask, CombiningWritesEveryMessage)
{
    TTaskRun<TMailEMLTask> run(mctEML, QStringLiteral("eml"));
    run.Props.WriteCombineFiles(true);
    run.Props.SetDestination(run.Out + QStringLiteral("all.eml"));
    for (const char *subject : {"one", "two", "three"}) {
        TTestMail m;
        m.Subject = QString::fromLatin1(subject);
        run.Add(QString::fromLatin1(subject) + QStringLiteral(".eml"), m);
    }
    // A file already there keeps its content: the numbering goes past it.
    QFile existing(run.Out + QStringLiteral("all (1).eml"));
    // Must happen before Run: with "all (1).eml" taken, the second message goes to "all (2).eml"
    // and the third to "all (3).eml".
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Files(), (QStringList{"all (1).eml", "all (2).eml", "all (3).eml", "all.eml"}));
    EXPECT_EQ(run.Read(QStringLiteral("all (1).eml")), QByteArray("mine"));
    EXPECT_TRUE(run.Read(QStringLiteral("all.eml")).contains("Subject: one"));
    EXPECT_TRUE(run.Read(QStringLiteral("all (2).eml")).contains("Subject: two"));
    EXPECT_TRUE(run.Read(QStringLiteral("all (3).eml")).contains("Subject: three"));
}
