#pragma once
// The base of every preview frame. The owner hands it the file to show (a
// path, or a shell item that is first copied to a temporary file); the frame
// keeps a small toolbar panel in its top-right corner. Beside it, the
// two-button toolbar with which the user puts the preview below the file
// list or to its right. Everything here runs on the GUI thread.
#include "PIDLAPI.h"
#include "framework/cmFrame.h"

#include <QPointer>
#include <QSplitter>
#include <QString>
#include <memory>

class ITempFile;
class QAction;

enum TFrameAlignment { faBottom = 0, faRight = 1 };
enum TInfoLayout { ilBottom = 0, ilRight = 1 };

// What the info layout toolbar needs of the main window.
class IInfoLayoutSwitch
{
public:
    virtual ~IInfoLayoutSwitch() = default;
    virtual void SwitchInfoLayout(TInfoLayout Layout) = 0;
};

class TInfoFrame : public TCommonFrame
{
    Q_OBJECT
public:
    static constexpr int ToolbarWidth = 68;
    static constexpr int ToolbarHeight = 34;

    explicit TInfoFrame(QWidget *Parent = nullptr);
    ~TInfoFrame() override;

    // The file to show, or an empty text for none. Descendants load and show
    // the file and call the base first.
    virtual void FileChanged(const QString &FileName);
    virtual void FolderChanged();
    virtual void Save(IXMLIni &Ini);
    virtual void Load(IXMLIni &Ini);

    // A shell item of the folder tree (not owned): copied to a temporary
    // file, which is shown and kept until the next item comes; a null item
    // releases the copy and shows nothing.
    void PIDLChanged(const TItemIDList &PIDL);

    QString FileName() const { return FFileName; }
    QString TempFileName() const;
    TFrameAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TFrameAlignment Value) { FAlignment = Value; }
    TBrowseFrame *BrowseFrame() const { return FBrowseFrame; }
    void SetBrowseFrame(TBrowseFrame *Value) { FBrowseFrame = Value; }
    QSplitter *Splitter() const { return FSplitter; }
    void SetSplitter(QSplitter *Value) { FSplitter = Value; }
    // The preview's stops of the main window's Tab ring, in order: controls
    // that show it when they have the keys. None in the base.
    virtual QList<QWidget *> TabStops() { return {}; }
    // The control that shows the document and takes the keys that scroll
    // it; none in the base.
    virtual QWidget *DocumentWidget() { return nullptr; }
    // The toolbar panel of the top-right corner (hidden until used).
    QWidget *ToolbarPanel() const { return pnToolbar; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void FrameResize();

    QWidget *pnToolbar;                   // child of the frame
    QPointer<TBrowseFrame> FBrowseFrame;  // not owned
    QString FFileName;
    TFrameAlignment FAlignment = faBottom;
    std::shared_ptr<ITempFile> FTempFile;
    QPointer<QSplitter> FSplitter;        // not owned: the main window's
};

// The right/bottom switch of the preview pane: two radio items whose
// pictures the main window sets (LayoutPicture) after each switch.
class TInfoLayoutToolbarFrame : public QFrame
{
    Q_OBJECT
public:
    // The four pictures: position below or right, not chosen or chosen.
    enum TPicture { ipBottom = 0, ipRight = 1, ipBottomChosen = 2, ipRightChosen = 3 };

    explicit TInfoLayoutToolbarFrame(QWidget *Parent = nullptr);

    QAction *miLayoutBottom() const { return FBottom; }
    QAction *miLayoutRight() const { return FRight; }
    static QIcon LayoutPicture(TPicture Picture);
    // The pictures for a layout: the chosen one marked, as the main window
    // sets them when it switches.
    void ShowLayout(TInfoLayout Layout);

private:
    void SwitchTo(TInfoLayout Layout);

    QAction *FBottom;
    QAction *FRight;
};
