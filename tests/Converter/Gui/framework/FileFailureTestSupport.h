#pragma once
// What the tests of failed writes share: a disk with no room left, and the
// messages that the program shows meanwhile, read as the user reads them
// (title, heading, text, icon, buttons) and answered with their OK.
#include "GuiTestSupport.h"
#include "SmallDisk.h"
#include "framework/xTaskDialog.h"
#include "xFileUtil.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QList>
#include <QVariant>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

// Fills the disk of Folder up with one file, so that the next write there
// fails for want of room.
inline void FillDisk(const QString &Folder)
{
    QFile filler(Folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // What is left is less than a block: whatever remains goes too.
    while (filler.write(block.left(1)) == 1 && filler.flush()) {
    }
}

// Answers a file window (the save or folder window) with Path, as a user
// who types it; true when Window is one.
inline bool ChooseInFileWindow(QWidget *Window, const QString &Path)
{
    auto *dialog = qobject_cast<QFileDialog *>(Window);
    if (!dialog)
        return false;
    dialog->selectFile(Path);
    // As the window's own button does.
    static_cast<QDialog *>(dialog)->accept();
    return true;
}

// A message box as the user saw it.
struct TToldFailure
{
    QString Title;
    QString Heading;
    QString Text;
    int Icon = -1; // a TTaskDialogIcon; -1 when the window is no task dialog or has none
    QStringList Buttons;
};

inline void PrintTo(const TToldFailure &Told, std::ostream *Out)
{
    *Out << "title \"" << Told.Title.toStdString() << "\", heading \"" << Told.Heading.toStdString() << "\", text \""
         << Told.Text.toStdString() << "\", icon " << Told.Icon << ", buttons \""
         << Told.Buttons.join(u',').toStdString() << '"';
}

// Reads a message window as the user reads it.
inline TToldFailure ReadToldFailure(QWidget *Window)
{
    TToldFailure told;
    told.Title = Window->windowTitle();
    if (auto *inst = Window->findChild<TTaskDialogText *>(QStringLiteral("lblInst")))
        told.Heading = inst->Text();
    QStringList texts;
    for (TTaskDialogText *text : Window->findChildren<TTaskDialogText *>())
        if (text->objectName() != QLatin1String("lblInst") && text->isVisible())
            texts << text->Text();
    told.Text = texts.join(u'\n');
    if (auto *icon = Window->findChild<QLabel *>(QStringLiteral("imgIcon")))
        told.Icon = icon->property("taskDialogIcon").toInt();
    for (QAbstractButton *button : Window->findChildren<QAbstractButton *>())
        if (button->isVisible())
            told.Buttons << button->text().remove(u'&');
    return told;
}

// Answers a message window with its OK button, or closes it without one.
inline void AnswerOK(QWidget *Window)
{
    for (QAbstractButton *button : Window->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->text() == QLatin1String("OK")) {
            button->click();
            return;
        }
    Window->close();
}

// Every modal window that opens for the life of the object is read and
// answered with its OK button (closed when it has none). Other, when given,
// answers the windows that come before the message (a file window): it
// answers true for a window it has answered itself.
class TToldFailures
{
public:
    explicit TToldFailures(std::function<bool(QWidget *Window)> Other = {})
        : FAnswers([this, Other](QWidget *Window) {
              if (Other && Other(Window))
                  return;
              // A job's progress window is no message: it steps aside by
              // itself when one opens.
              if (Window->inherits("TJobProgressDialog"))
                  return;
              Told << ReadToldFailure(Window);
              Snapshot(Window, QStringLiteral("failure-%1").arg(Told.size()));
              AnswerOK(Window);
          })
    {
    }
    QList<TToldFailure> Told;

private:
    TModalAnswers FAnswers;
};

// The one form of a failed write: it says what failed, names the file and
// the system's reason, shows the error icon and has OK alone (and "Open
// log" when WithLog).
inline void ExpectFailureForm(const TToldFailure &Told, const QString &Failed, const QString &File, int Errno,
                              bool WithLog = false)
{
    EXPECT_TRUE(Told.Heading.contains(Failed)) << ::testing::PrintToString(Told);
    EXPECT_TRUE(Told.Text.contains(File)) << ::testing::PrintToString(Told);
    EXPECT_TRUE(Told.Text.contains(GetLastErrorText(Errno))) << ::testing::PrintToString(Told);
    EXPECT_EQ(Told.Icon, int(tiError)) << ::testing::PrintToString(Told);
    QStringList buttons = Told.Buttons;
    if (WithLog) {
        EXPECT_EQ(buttons.removeAll(QStringLiteral("Open log")), 1) << ::testing::PrintToString(Told);
    }
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")}) << ::testing::PrintToString(Told);
}
