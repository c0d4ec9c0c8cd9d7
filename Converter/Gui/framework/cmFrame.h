#pragma once
// The bases of every frame. TCommonFrame follows language changes and frame
// notices over the message bus and, when it goes, takes back everything it
// registered there and every named timer it armed. TBrowseFrame is the base
// of the file-list frames of the main window: it reports the focused file
// after a short delay, asks the main window to open folders, mirrors check
// marks between browse frames over the bus, shows a busy animation when an
// operation runs long, and declares how a job's file list is filled.
// Everything here runs on the GUI thread.
#include "FilterProp.h"
#include "MessageBusIntf.h"
#include "framework/xInfiniteProgress.h"

#include <QFlags>
#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IXMLIni;
class QAction;
class QToolBar;
class TCustomProperties;
class TFileList;
class TxmlNode;

class TCommonFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TCommonFrame(QWidget *Parent = nullptr);
    ~TCommonFrame() override;

    // "frame.notify": 0 before a wizard and job, 1 after. Nothing here.
    virtual void Notify(int Event);
    // Shows the frame's texts in the current language ("language.change").
    // Here: the generic walk over the frame's controls (GuiTranslate.h).
    // Descendants set the texts their code owns and call the base.
    virtual void Translate();

private:
    void OnLanguageChange(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
    void OnFrameNotify(IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);
};

enum TBrowseOptionType { boOrder = 0x1, boNoCheck = 0x2 };
Q_DECLARE_FLAGS(TBrowseOptions, TBrowseOptionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBrowseOptions)

// (Sender, FileName): the focused file, reported after the focus delay.
using TFileChangeEvent = std::function<void(QObject *Sender, const QString &FileName)>;
// (Sender, FileName, bChecked): a check mark changed in this frame.
using TFileCheckChangedEvent = std::function<void(QObject *Sender, const QString &FileName, bool bChecked)>;
// (Sender, Folder): the user asked to open a folder.
using TFolderChangeEvent = std::function<void(QObject *Sender, const QString &Folder)>;

// The payload of "file.checked", handed over to the bus, which frees it with
// DisposeCheckFileData.
struct TCheckFileData
{
    int FType = 0;            // 1 file, 2 folder
    QString FFileName;        // full path; a folder path ends with a separator
    std::unique_ptr<TFilterProperties> FData; // folders: the frame's filter then
    bool FChecked = false;
    QString FUID;             // identity of the entry
    TCheckFileData();
    ~TCheckFileData();
};
void DisposeCheckFileData(void *Data);

// The remembered checks of a folder, as an answer to "file.check.request".
struct TCheckedFileEntry
{
    int Kind = 0; // 1 file, 2 folder
    QString FileName;
};
class ICheckedFileList
{
public:
    virtual ~ICheckedFileList() = default;
    virtual int Count() const = 0;
    virtual TCheckedFileEntry Item(int Index) const = 0;
};
// The payload of "file.check.request", kept by its publisher.
struct TCheckListData
{
    QString Folder;
    std::shared_ptr<ICheckedFileList> List; // set by an answering subscriber
};

class TBrowseFrame : public TCommonFrame
{
    Q_OBJECT
public:
    // Delays and periods on the GUI clock, in milliseconds.
    static constexpr int FocusDelay = 500;
    static constexpr int ProcessDelay = 1000;
    static constexpr int PumpPeriod = 100;
    static constexpr int ProcessSize = 128;

    explicit TBrowseFrame(QWidget *Parent = nullptr);
    ~TBrowseFrame() override;

    // --- Operations for the main window
    bool Active() const { return FActive; }
    virtual void ActiveChanged(bool AActive);
    // The frame's commands as a menu (the actions of its toolbar and rows).
    virtual QMenu *EditSubitems() = 0;
    // The control that takes the focus when the frame's tab is shown.
    virtual QWidget *ActiveControl() = 0;
    // Fills a job's file list from the frame.
    virtual void PopulateList(TFileList &List) = 0;
    // What the last PopulateList took from folder rows: files the list
    // never showed, and the names of those folders.
    struct TUnseenFiles
    {
        QStringList Folders;
        int Files = 0;
    };
    virtual TUnseenFiles UnseenFiles() const { return {}; }
    virtual void PopulateListEx(TCustomProperties &Properties);
    virtual void Save(IXMLIni &Ini);
    virtual void Load(IXMLIni &Ini);
    // The main window's current file filter (not owned; kept while it lives).
    virtual void FilterChanged(TFilterProperties *Filter);
    virtual void CheckFile(const QString &FileName, bool bCheck);
    // Reads the layout options ("options": "order", "nocheck").
    virtual void Init(TxmlNode *Node);
    virtual int FileCount() = 0;

    TBrowseOptions Options() const { return FOptions; }
    TFilterProperties *FilterProperties() const { return FFilterProperties; }
    void SetOnFileChange(TFileChangeEvent Event) { FOnFileChange = std::move(Event); }
    void SetOnFileCheckChanged(TFileCheckChangedEvent Event) { FOnFileCheckChanged = std::move(Event); }
    void SetOnFolderChange(TFolderChangeEvent Event) { FOnFolderChange = std::move(Event); }

    // --- Focus, folders and checks
    // Records the focused file and reports it FocusDelay ms after the last
    // call, or at once with Immediately (which drops a pending report).
    void FocusFile(const QString &FileName, bool Immediately = false);
    // A focus move the user made. A click or a single key step reports at
    // once; a step that repeats (a held key, or one within FocusDelay of the
    // last step) waits the delay, so that scrolling through the list does
    // not preview every row it passes.
    void UserFocusFile(const QString &FileName, bool ByKey, bool AutoRepeat = false);
    // Reports a waiting focus now (Enter); nothing when none waits.
    void FocusNow();
    QString FocusedFile() const { return FFileName; }
    // Asks the main window to open a folder, after the current event (a
    // double click) has finished; nothing without an OnFolderChange.
    void DoFolderChange(const QString &Folder);
    // Reports a check change of this frame to its owner and to the other
    // browse frames ("file.checked").
    void DoFileCheckChanged(const QString &FileName, const QString &UID, bool Checked);
    // Checks what "file.check.request" remembers of a folder.
    void RequestFolderChecks(const QString &Folder);
    void DoCheckStart();
    void DoCheckFinish();

    // --- Long operations
    // A busy bracket: the animation shows when the outermost operation lasts
    // longer than ProcessDelay ms and goes when it ends. Prefer
    // TBrowseProcess, which ends the bracket also on an exception.
    void BeginProcess();
    void EndProcess();
    bool InProcess() const { return FProcessCounter > 0; }
    // Lets the window breathe during a long loop: when more than Period ms
    // passed since the last time, pending events are processed (never
    // nested, but for an operation begun inside a pump: see BeginProcess).
    // False when the frame was destroyed meanwhile: the caller then returns
    // at once without touching the frame.
    bool ProcessMessagesIfDue(int Period = PumpPeriod);
    // Processes pending events now, unless a pump of this frame runs
    // already (pumps never nest, but for an operation begun inside one).
    // False when the frame was destroyed meanwhile.
    bool PumpMessages();
    // The animation while it is shown, else none.
    TxInfiniteProgress *ProcessIndicator() const { return FProcess; }

    // --- The toolbar's commands for the menus
    // The toolbar's visible, captioned actions and its separators, the
    // actions themselves: a menu that shows them shares their enabled and
    // checked state and their shortcuts, and a key has one owner.
    static QList<QAction *> ToolbarCommands(QToolBar *Toolbar);

protected:
    // The focus delay ran out: reports the focused file.
    void tmFocusTimer();
    void resizeEvent(QResizeEvent *Event) override;

private:
    void OnFocusTimer(QObject *Sender, int Handle);
    void ShowProcess(QObject *Sender, int Handle);
    void OnFileChecked(IMessageBusEx *Sender, const QString &Subject, void *Data);
    void PlaceProcess();
    QString TimerName(const char *What) const;

    const int FSerial; // tells the frame's named timers from other frames'
    bool FActive = false;
    TFileChangeEvent FOnFileChange;
    TFileCheckChangedEvent FOnFileCheckChanged;
    TFolderChangeEvent FOnFolderChange;
    QString FFileName;
    bool FFocusPending = false;
    qint64 FLastKeyStep = -1; // GUI clock tick of the last key step, -1: none yet
    int FProcessCounter = 0;
    QPointer<TxInfiniteProgress> FProcess;
    qint64 FProcessTick = 0;
    bool FPumping = false;
    bool FPumpingOutside = false; // a pump ran when the outermost operation began
    bool FIgnoreCheck = false;
    QPointer<TFilterProperties> FFilterProperties;
    TBrowseOptions FOptions;
};

// The busy bracket of a scope: BeginProcess now, EndProcess when the scope
// ends, also by an exception. The frame may go meanwhile.
class TBrowseProcess
{
public:
    explicit TBrowseProcess(TBrowseFrame *Frame);
    ~TBrowseProcess();
    TBrowseProcess(const TBrowseProcess &) = delete;
    TBrowseProcess &operator=(const TBrowseProcess &) = delete;

private:
    QPointer<TBrowseFrame> FFrame;
};
