/*
 * Checks the frames that edit the PDF and TIFF options of a job and the manager that picks one of
 * them by convert type. A frame is bound to its properties with Open(), shows them with Load() and
 * writes them back with Save(), in that order. The split size is stored in bytes but edited as
 * text, so much here is about converting between the two without loss.
 */
#include "wizards/frFileFormat.h"

#include "GuiTestSupport.h"
#include "WizardTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(FileFormatPDFFrame, SizesShowAsTheyAreStored)
{
    // Whole kilobytes beside "Kb", else a size with its unit, so that what
    // is shown is what is saved back.
    const struct
    {
        // Bytes. 1536 is 1.5 Kb and shows as 1.50; 1049600 is 1025 Kb and stays in kilobytes,
        // because 1.00 MB would lose 1024 bytes; 1048577 fits neither form and is shown in bytes.
        qint64 Size;
        const char *Text;
    } cases[] = {
        {0, ""},
        {500, "500 B"},
        {1024, "1"},
        {1536, "1.50"},
        {102400, "100"},
        {1047552, "1023"},
        {1048576, "1.00 MB"},
        {1048577, "1048577 B"},
        {1049600, "1025"},
        {5242880, "5.00 MB"},
        {2147483647, "2147483647 B"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TFileFormatPDFFrame::SizeToText(c.Size), QString::fromLatin1(c.Text)) << c.Size;
        EXPECT_EQ(TFileFormatPDFFrame::TextToSize(QString::fromLatin1(c.Text)), c.Size) << c.Text;
    }
    // What users type: a plain number is kilobytes, a unit counts.
    const struct
    {
        // "1,024" has a thousands comma and means 1024 KB, so 1048576 bytes; 0.5 is half a
        // kilobyte, 512. Blank text and text without a number count as 0.
        const char *Text;
        qint64 Size;
    } typed[] = {
        {"300", 307200}, {"2 MB", 2097152}, {"2m", 2097152}, {"1,024", 1048576},
        {"0.5", 512},    {"  ", 0},         {"none", 0},     {"700 KB", 716800},
    };
    for (const auto &t : typed)
        EXPECT_EQ(TFileFormatPDFFrame::TextToSize(QString::fromLatin1(t.Text)), t.Size) << t.Text;
}

TEST(FileFormatPDFFrame, LoadShowSaveTheSplitSize)
{
    TWizardTestProperties props;
    TFileFormatPDFFrame frame;
    frame.Open(props.PDF());
    frame.show();

    props.PDF()->SetSplitSize(102400);
    frame.Load();
    EXPECT_EQ(frame.edFileSize()->text(), QStringLiteral("100"));
    Snapshot(&frame, QStringLiteral("100"));
    frame.Save();
    EXPECT_EQ(props.PDF()->SplitSize(), 102400);

    // No limit: the field is empty and shows "<no limit>" in grey.
    props.PDF()->SetSplitSize(0);
    frame.Load();
    EXPECT_TRUE(frame.edFileSize()->text().isEmpty());
    EXPECT_EQ(frame.edFileSize()->placeholderText(), QStringLiteral("<no limit>"));
    Snapshot(&frame, QStringLiteral("NoLimit"));

    const struct
    {
        const char *Typed;
        const char *Shown; // after leaving the field
        // 3 GB is 3221225472 bytes, above the int maximum of 2147483647; Save() stores that
        // maximum although the field shows 3.00 GB.
        int Saved;
    } cases[] = {
        {"300", "300", 307200},
        {"2 MB", "2.00 MB", 2097152},
        {"1024", "1.00 MB", 1048576},
        {"abc", "", 0},
        {"3 GB", "3.00 GB", 2147483647}, // kept inside the option's range
    };
    for (const auto &c : cases) {
        frame.Load();
        frame.edFileSize()->setText(QString::fromLatin1(c.Typed));
        // setText() does not emit editingFinished, so it is sent by hand to have the frame rewrite
        // the field: 1024 typed is 1024 KB and reads 1.00 MB afterwards.
        emit frame.edFileSize()->editingFinished();
        EXPECT_EQ(frame.edFileSize()->text(), QString::fromLatin1(c.Shown)) << c.Typed;
        frame.Save();
        EXPECT_EQ(props.PDF()->SplitSize(), c.Saved) << c.Typed;
    }

    // A value the user leaves alone is never rewritten.
    props.PDF()->SetSplitSize(500);
    frame.Load();
    // The unit matters: 500 alone would be read back as kilobytes and stored as 512000.
    EXPECT_EQ(frame.edFileSize()->text(), QStringLiteral("500 B"));
    frame.Save();
    EXPECT_EQ(props.PDF()->SplitSize(), 500);
}

TEST(FileFormatTIFFFrame, SeparatePagesIsTheOppositeOfMultipage)
{
    TWizardTestProperties props;
    TFileFormatTIFFFrame frame;
    frame.Open(props.TIFF());
    frame.Load();
    // No option was changed yet, so new TIFF properties start with Multipage on.
    EXPECT_FALSE(frame.cbTiffSeparatePages()->isChecked());
    props.TIFF()->SetMultipage(false);
    frame.Load();
    EXPECT_TRUE(frame.cbTiffSeparatePages()->isChecked());
    Snapshot(&frame);
    frame.cbTiffSeparatePages()->setChecked(false);
    frame.Save();
    EXPECT_TRUE(props.TIFF()->Multipage());
}

TEST(FileFormatFrameManager, TheJobsFormatChoosesTheFrame)
{
    const struct
    {
        TWizardTestProperties::TTestConvertType Type;
        const char *FrameClass; // empty: no frame
    } cases[] = {
        {TWizardTestProperties::wtcPDF, "TFileFormatPDFFrame"},
        {TWizardTestProperties::wtcTIFF, "TFileFormatTIFFFrame"},
        {TWizardTestProperties::wtcCopy, ""},
    };
    for (const auto &c : cases) {
        TWizardTestProperties props;
        props.SetConvertType(c.Type);
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *panel = new QWidget(&page);
        new QVBoxLayout(panel);
        layout->addWidget(panel);
        // isVisible() is false for a child of a hidden window, so the page has to be shown for the
        // panel check below to mean anything.
        page.show();
        TCommonFileFormatFrame *frame = TFileFormatFrameManager::SetFrame(&props, panel);
        EXPECT_EQ(panel->isVisible(), *c.FrameClass != 0) << c.FrameClass;
        if (!*c.FrameClass) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_TRUE(frame);
        EXPECT_STREQ(frame->metaObject()->className(), c.FrameClass);
        EXPECT_EQ(frame->parentWidget(), panel);
        // The frame must edit the job's own options object, the one found under the convert type's
        // command name, and not a copy.
        EXPECT_EQ(frame->FormatProperties(), props.FindProperty(QString::fromLatin1(props.ReadConvertTypeCmd())));
    }
    // Names without regard to case; "TIF" too.
    EXPECT_TRUE(TFileFormatFrameManager::Get(QStringLiteral("tif")));
    EXPECT_TRUE(TFileFormatFrameManager::Get(QStringLiteral("Pdf")));
    EXPECT_FALSE(TFileFormatFrameManager::Get(QStringLiteral("copy")));
}
