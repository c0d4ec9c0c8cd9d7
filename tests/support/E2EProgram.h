#pragma once
// What the end-to-end tests share about this program's main window: its
// list, when a job is over, the files handed to the desktop, the test
// fixture every suite starts from, and the "Go.." way to a folder. The
// harness (E2EHarness.h) knows nothing of the program; this file does.
#include "E2EHarness.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

class TBrannocMainForm;
class TListBrowseFrame;

namespace E2E {

TBrannocMainForm *Main();
// The main window's list; null when the window browses no list.
TListBrowseFrame *List();
// A plain one-part mail of the given subject.
QByteArray SmallMail(const QByteArray &Subject);

// The list shows Count rows and has read every row's details.
bool ListSettled(int Count);
// The list's rows as the list shows them, in its order, empty while it
// lists; with MarkFolders a folder's name ends in "/".
QStringList ListedNames(bool MarkFolders = false);
// The focused row's name, empty when none is focused.
QString FocusedRowName();
// A click on the tree's row of Folder, which must be shown.
bool ClickTreeFolder(const QString &Folder);
// The list's first row, where a click lands (for ClickWidget).
QWidget *FirstRow(std::optional<QPoint> &At);
// The list's row whose name column shows Name (for ClickWidget).
QWidget *RowNamed(const QString &Name, std::optional<QPoint> &At);

// A job has ended: the window's controls are back, no window of the job is
// open and the list is not busy.
bool JobOver();

// Test files: written whole (the step fails when not), read back ("<missing>"
// when unreadable), and the names of a folder's files, hidden ones too,
// sorted.
void WriteTestFile(const QString &Path, const QByteArray &Data);
QByteArray ReadTestFile(const QString &Path);
QStringList FileNames(const QString &Folder);

// The report type Type clicked until its page shows it chosen.
bool ChooseReportType(const QString &Type);
// The wizard page that holds the widget Name shows.
bool OnWizardPage(const char *Name);

// The texts of the active window: labels and the blocks of a message.
QStringList WindowTexts();

// Runs the current test again in a program of its own whose steps quit it
// (QuittingRunVariable names Folder), and waits for it to end; it must end
// by itself, normally, with its test passed. Output gets what it wrote.
void RunQuittingRun(const QString &Folder, QByteArray &Output);
// A clock that two processes share, in ms.
qint64 SteadyMs();
// The number a quitting run printed after Key ("quit asked at 123"); -1
// when it printed none.
qint64 PrintedValue(const QByteArray &Output, const QByteArray &Key);

// The files the program handed to the desktop to open since the test began.
bool WasOpened(const QString &File);
QStringList OpenedFiles();

// The fixture of every suite: the main window active, a temporary folder,
// the desktop's "open" recorded instead of run; a window a failed step left
// open is reported and closed, so it cannot stand in the next test's way.
class TProgramTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // File > Exit, the saved settings removed, the program started again
    // and the list shown: the window as a new user first meets it.
    void StartAfresh();
    bool ListShown();
    // View, "Folders && Files" on (or off).
    void ShowList();
    void HideList();
    // "Go..", the folder typed in, Enter; the caller waits for what it
    // expects the list to show.
    void GoTo(const QString &Folder);
    // A click on the list's first row, then Ctrl+A: every row checked.
    void CheckAllRows();
    // A click into the line edit Name of the active window (or open popup),
    // Ctrl+A, Text typed; the step ends once the box holds Text (as a path:
    // separators and "." steps aside).
    void TypeIntoField(const QString &Name, const QString &Text);
    // Report, the type chosen by its caption, the columns as offered: the
    // destination page shows. Pictures named Snapshot-* of the pages before.
    void OpenReportDestination(const QString &Type, const QString &Snapshot = QString());
    // Report, the type chosen by its caption, the columns as offered, the
    // destination typed, START; pictures named Snapshot-* of each page when
    // Snapshot is given; BeforeStart runs just before START is pressed.
    void RunReportWizard(const QString &Type, const QString &Dest, const QString &Snapshot = QString(),
                         const std::function<void()> &BeforeStart = {});

    QTemporaryDir FDir;
};

} // namespace E2E
