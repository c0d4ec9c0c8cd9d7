/*
 * Tests the prompt for a file that the running conversion does not support. The first test opens
 * it directly and maps each way of leaving it to a result. The second runs a whole job over a.eml,
 * b.docx and c.eml: the test task calls ShowWrongProduct for the odd file, and the answer decides
 * whether the run goes on to c.eml. What was converted, what was logged and how often the prompt
 * appeared are then compared.
 */
#include "jobs/guiWrongProduct.h"

#include "ConvMan.h"
#include "FileList.h"
#include "GUITaskController.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "cmProp.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The task class is registered under this index, and the options below return it, which is how the
// converter gets from one to the other.
constexpr int WrongProductTaskIndex = 720;
QStringList Converted;

// Converts mail files and meets every other file as one it cannot take.
class TMailOnlyTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    // Returns the prompt's answer unchanged, so crSkip or crCancel reaches the converter as the
    // result of that file. Only names ending in ".eml", in lower case, are recorded as converted.
    TConvertResult Convert(const QString &Source, const QString &, TCustomInfo *) override
    {
        const QString name = QFileInfo(Source).fileName();
        if (!name.endsWith(QLatin1String(".eml")))
            return ShowWrongProduct(Source);
        Converted << name;
        return crOK;
    }
};

class TMailOnlyOptions : public TCustomProperties
{
public:
    int ConvertTypeOrigin() const override { return WrongProductTaskIndex; }
};

} // namespace

// Esc has to count as Cancel, not as Skip: leaving the prompt without a choice must not let the
// run continue.
TEST(GUIWrongProduct, PromptAnswers)
{
    const struct
    {
        const char *Button; // none: Esc
        TConvertResult Answer;
    } rows[] = {{"btnSkip", crSkip}, {"btnCancel", crCancel}, {nullptr, crCancel}};
    for (const auto &row : rows) {
        TGUIWrongProduct data{QStringLiteral("/home/user/notes.docx")};
        TModalAnswers answers([&](QWidget *w) {
            if (row.Button)
                w->findChild<QPushButton *>(QLatin1String(row.Button))->click();
            else
                QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 9, &data), row.Answer) << (row.Button ? row.Button : "Esc");
    }
}

TEST(GUIWrongProduct, SkipGoesOnAndCancelStopsTheRun)
{
    ConverterManager().SetTask(WrongProductTaskIndex, MakeTaskClass<TMailOnlyTask>(QStringLiteral("TMailOnlyTask")));
    const struct
    {
        const char *Button;
        bool Success;
        // After Skip both mails are converted; after Cancel c.eml is never reached.
        QStringList Converted;
        const char *Outcome; // logged for the unsupported file
    } rows[] = {
        {"btnSkip", true, {QStringLiteral("a.eml"), QStringLiteral("c.eml")}, "skipped"},
        {"btnCancel", false, {QStringLiteral("a.eml")}, "operation cancelled"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Button);
        QTemporaryDir dir;
        TMailOnlyOptions options;
        // The unsupported file stands in the middle, so the files before and after it show whether
        // the run stopped.
        for (const char *name : {"a.eml", "b.docx", "c.eml"})
            options.List()->Add(WriteTestFile(dir.path() + QStringLiteral("/in/") + QLatin1String(name), "x"));
        options.List()->FindBasePath();
        options.SetDestination(dir.path() + QStringLiteral("/out/"));
        QStringList log;
        // Turns each log call into "level|file|text". The two-string form of arg() fills both
        // places in one pass, so a percent sign in a file name is not taken for a placeholder.
        // Debug lines are left out.
        options.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &File, const QString &Msg) {
            if (Info != liDebug)
                log << QStringLiteral("%1|%2|%3").arg(int(Info)).arg(QFileInfo(File).fileName(), Msg);
        };
        // The list is shared by all runs, so names from the previous row have to go.
        Converted.clear();
        QString shownFile;
        TModalAnswers answers([&](QWidget *w) {
            // The whole path is read from the tool tip and compared with the full name of b.docx.
            shownFile = w->findChild<QWidget *>(QStringLiteral("lblFile"))->toolTip();
            w->findChild<QPushButton *>(QLatin1String(row.Button))->click();
        });
        TCustomConverter converter(&options);
        converter.SetController(std::make_shared<TGUITaskController>(&options));
        // The last file decides the run; it is a converted one after Skip.
        EXPECT_EQ(converter.Execute(), row.Success);
        EXPECT_EQ(answers.Count(), 1);
        EXPECT_EQ(shownFile, dir.path() + QStringLiteral("/in/b.docx"));
        EXPECT_EQ(Converted, row.Converted);
        // The unsupported file is logged twice: as an error with the reason, and as a warning with
        // the outcome of the user's choice.
        EXPECT_TRUE(log.contains(QStringLiteral("%1|b.docx|File format not supported").arg(int(liError))))
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("%1|b.docx|%2").arg(int(liWarning)).arg(QLatin1String(row.Outcome))))
            << log.join(u'\n').toStdString();
    }
}
