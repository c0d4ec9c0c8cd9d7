/*
 * Checks the base frame of the previews and its layout toolbar without a real main window. A shell
 * item given to PIDLChanged is copied to a temporary file, and that copy goes on to the virtual
 * FileChanged, where a recording subclass notes the name; a plain path given to FileChanged is
 * shown as it is. The toolbar passes the layout chosen to whatever window SetMainForm has set,
 * here one that records the calls.
 */
#include "preview/frInfo.h"

#include "GuiTestSupport.h"
#include "PIDLAPI.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Overrides the virtual that PIDLChanged ends in, so Shown lists in order the names the base frame
// passed on, the empty one for no item included.
class TTestInfoFrame : public TInfoFrame
{
public:
    void FileChanged(const QString &FileName) override
    {
        TInfoFrame::FileChanged(FileName);
        Shown << FileName;
    }
    QStringList Shown;
};

class TLayoutWindow : public QWidget, public IInfoLayoutSwitch
{
public:
    void SwitchInfoLayout(TInfoLayout Layout) override { Switches << Layout; }
    QList<TInfoLayout> Switches;
};

// Returns an empty path if the file cannot be opened. The QFile closes on return, so the bytes are
// on disk when the caller uses the path.
QString WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(Bytes);
    return Path;
}

} // namespace

TEST(InfoFrame, ShellItemsAreShownFromTemporaryCopies)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = WriteFile(dir.filePath(QStringLiteral("first.eml")), "Subject: one\r\n\r\n");
    const QString second = WriteFile(dir.filePath(QStringLiteral("second.eml")), "Subject: two\r\n\r\n");
    TTestInfoFrame frame;
    frame.PIDLChanged(PathToPIDL(first));
    const QString copy1 = frame.FileName();
    EXPECT_NE(copy1, first);
    EXPECT_EQ(frame.TempFileName(), copy1);
    QFile c1(copy1);
    ASSERT_TRUE(c1.open(QIODevice::ReadOnly));
    EXPECT_EQ(c1.readAll(), QByteArray("Subject: one\r\n\r\n"));
    // Closed before the next item is shown, because that has to delete this very file.
    c1.close();

    // The next item releases the copy of the one before.
    frame.PIDLChanged(PathToPIDL(second));
    const QString copy2 = frame.FileName();
    EXPECT_TRUE(QFileInfo::exists(copy2));
    EXPECT_FALSE(QFileInfo::exists(copy1));

    // No item: nothing shown, no copy kept.
    frame.PIDLChanged(TItemIDList());
    EXPECT_TRUE(frame.FileName().isEmpty());
    EXPECT_TRUE(frame.TempFileName().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy2));
    EXPECT_EQ(frame.Shown, (QStringList{copy1, copy2, QString()}));
    // Plain paths are shown as they are.
    frame.FileChanged(first);
    EXPECT_EQ(frame.FileName(), first);
}

TEST(InfoFrame, ToolbarPanelStaysInTheTopRightCorner)
{
    TTestInfoFrame frame;
    QWidget *panel = frame.ToolbarPanel();
    // Asked relative to the frame, because the frame itself is not shown yet and isVisible would
    // be false in any case.
    EXPECT_FALSE(panel->isVisibleTo(&frame));
    EXPECT_EQ(panel->size(), QSize(TInfoFrame::ToolbarWidth, TInfoFrame::ToolbarHeight));
    frame.show();
    // The x position is simply width less ToolbarWidth. In a frame narrower than the panel it
    // falls below zero: the panel keeps its size and its right edge.
    for (const QSize size : {QSize(600, 300), QSize(200, 82), QSize(50, 40), QSize(1200, 900)}) {
        frame.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->geometry(), QRect(size.width() - TInfoFrame::ToolbarWidth, 0, TInfoFrame::ToolbarWidth,
                                           TInfoFrame::ToolbarHeight))
            << size.width();
    }
}

TEST(InfoFrame, LayoutToolbarAsksTheMainWindow)
{
    TLayoutWindow window;
    SetMainForm(&window, true);
    TTestInfoFrame frame;
    frame.resize(520, 240);
    auto *layout = new QVBoxLayout(&frame);
    layout->addWidget(new QLabel(QStringLiteral("Subject: Quarterly figures\nFrom: a@example.org"), &frame));
    auto *toolbar = new TInfoLayoutToolbarFrame(frame.ToolbarPanel());
    toolbar->resize(frame.ToolbarPanel()->size());
    frame.ToolbarPanel()->show();

    toolbar->miLayoutBottom()->trigger();
    toolbar->miLayoutRight()->trigger();
    EXPECT_EQ(window.Switches, (QList<TInfoLayout>{ilBottom, ilRight}));
    // Only marks the choice. The count of 2 at the end of the test shows that this call asked the
    // window for nothing.
    toolbar->ShowLayout(ilBottom);
    EXPECT_TRUE(toolbar->miLayoutBottom()->isChecked());
    EXPECT_FALSE(toolbar->miLayoutRight()->isChecked());
    const QImage chosen = TInfoLayoutToolbarFrame::LayoutPicture(TInfoLayoutToolbarFrame::ipBottomChosen).pixmap(24).toImage();
    EXPECT_EQ(toolbar->miLayoutBottom()->icon().pixmap(24).toImage(), chosen);
    Snapshot(&frame, QStringLiteral("preview"));

    // A main window that is not one with a preview layout: nothing happens.
    QWidget plain;
    // The toolbar was made while the other window was set, so it has to look the main window up at
    // each trigger.
    SetMainForm(&plain, true);
    toolbar->miLayoutBottom()->trigger();
    EXPECT_EQ(window.Switches.size(), 2);
    // Both windows are locals of this test; the main form must not go on pointing at one after
    // they are gone.
    SetMainForm(nullptr, true);
}
