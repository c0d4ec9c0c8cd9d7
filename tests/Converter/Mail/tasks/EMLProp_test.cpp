/*
 * Checks the mail properties made for EML files: their defaults, the list entries made from a file
 * list, output names built from a template, and when the wizard shows its folder page. One
 * properties object goes through the whole test, so later checks rest on the settings made before
 * them.
 */
#include "tasks/EMLProp.h"
#include "FileList.h"
#include "message/FileMailMsg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace MailOptions;

TEST(EMLProp, EntriesCarryTheirMailRecordAndNamesComeFromTheFile)
{
    InitializeMailModules();
    TEMLProperties p;
    EXPECT_EQ(p.FileNameTemplate().toStdString(), "[name]");
    EXPECT_EQ(p.FileNameTemplateStyle(), TEMLProperties::fntsKeepOriginal);
    EXPECT_EQ(p.PropertyOptions(), TPropertyOptions(potFiles | potFileDestination));

    const QString file = FixturePath(QStringLiteral("mail/alternative.eml"));
    TFileList source;
    source.Add(file);
    p.List()->Assign(source);
    auto *info = static_cast<TFileListInfo *>(p.List()->GetInfo(0, QStringLiteral("mail")));
    ASSERT_TRUE(info);
    // Assigning the list makes the record without opening the mail.
    EXPECT_FALSE(info->Msg);
    EXPECT_FALSE(p.wizardShowFolder());

    // "[name]" of a message opened from a file is the file's own name.
    const auto msg = TFileMailMsgRequest::Create(file, false);
    // The source's ".eml" gives way to the output type's extension, PDF by default.
    EXPECT_EQ(p.GetFileNameByTemplate(msg, 1).toStdString(), "alternative.pdf");
    p.SetFileNameTemplate(QStringLiteral("[mail] - [subject]"));
    EXPECT_EQ(p.GetFileNameByTemplate(msg, 1).toStdString(), "alternative - Alternative test.pdf");

    source.Add(FixturePath(QStringLiteral("mail/mixed.eml")));
    p.List()->Assign(source);
    EXPECT_TRUE(p.wizardShowFolder());
    EXPECT_TRUE(p.List()->GetInfo(1, QStringLiteral("mail")));
    // Two files are still listed: the output type alone turns the folder page off.
    p.SetConvertType(mctXLS);
    EXPECT_FALSE(p.wizardShowFolder());
}
