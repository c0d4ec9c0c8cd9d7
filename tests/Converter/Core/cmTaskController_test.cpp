/*
 * Checks how a numbered file name is found and how a task controller that asks nobody settles
 * overwrites, missing files and events. The controller answers through the result and name passed
 * by reference, and writes messages through the OnLog callback of its options, which the test
 * collects in a list.
 */
#include "cmProp.h"
#include "cmTaskController.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TLogged
{
    TLogInfo Info;
    QString FileName;
    QString Msg;
};

void TouchTaskController(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}

TEST(NextNumberedName, CountsOnFromAnExistingNumber)
{
    QTemporaryDir dir;
    const QString d = dir.path() + '/';
    struct
    {
        const char *name;
        const char *expected;
    } cases[] = {
        {"report.pdf", "report (1).pdf"},
        {"report (1).pdf", "report (2).pdf"},
        {"report(1).pdf", "report(1) (1).pdf"},
        {"x (0).txt", "x (1).txt"},
        {"x (a).txt", "x (a) (1).txt"},
        {"noext", "noext (1)"},
        {"a.b/c", "a.b/c (1)"},
    };
    // None of these names exists in the fresh folder, so the function moves to the next number
    // without asking whether the given name is free. A dot in a folder name starts no extension:
    // "a.b/c" becomes "a.b/c (1)".
    for (const auto &c : cases)
        EXPECT_EQ(NextNumberedName(d + c.name), d + c.expected) << c.name;
    // Numbers 2 and 3 are taken, so counting on from 1 has to stop at 4.
    TouchTaskController(d + "a (2).pdf");
    TouchTaskController(d + "a (3).pdf");
    EXPECT_EQ(NextNumberedName(d + "a (1).pdf"), d + "a (4).pdf");
}

TEST(TCustomTaskController, DecidesWithoutAskingAndLogsMessages)
{
    TCustomProperties options;
    std::vector<TLogged> log;
    options.OnLog = [&](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
        log.push_back({info, file, msg});
    };
    TCustomTaskController c(&options);
    QString name = "/nowhere/out.pdf";
    // The starting value differs from the expected one, so crOK shows that the controller wrote an
    // answer.
    TConvertResult r = crCancel;
    c.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crOK);
    EXPECT_EQ(name, "/nowhere/out.pdf");
    c.FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crCancel);

    c.SetForce(ffoRename);
    c.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crOK);
    EXPECT_EQ(name, "/nowhere/out (1).pdf");
    c.SetForce(ffoSkip);
    c.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crSkip);

    // A warning goes to the log on one line and is answered skip; an error
    // is logged as an error and the task's answer stays; other events are
    // left alone.
    TGUIMessageData warning{"first line\r\nsecond\nthird", 0};
    r = crCancel;
    c.CustomEvent(nullptr, 1, r, &warning);
    EXPECT_EQ(r, crSkip);
    TGUIMessageData error{"broken", 1};
    r = crCancel;
    c.CustomEvent(nullptr, 1, r, &error);
    EXPECT_EQ(r, crCancel);
    r = crOK;
    c.CustomEvent(nullptr, 9, r, &error);
    EXPECT_EQ(r, crOK);
    // Event 9, the overwrite questions and the missing file left no entry.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Info, liMessage);
    EXPECT_EQ(log[0].Msg, "first line second third");
    EXPECT_TRUE(log[0].FileName.isEmpty());
    EXPECT_EQ(log[1].Info, liError);
    EXPECT_EQ(log[1].Msg, "broken");
}
