/*
 * Connects file-list frames to the message bus, to named GUI timers and to their owner's handlers.
 * A focused file goes through FocusFile, at once or by way of a timer, to tmFocusTimer and the
 * owner. A check change goes to the owner and then as a record over the bus to the other frames,
 * where OnFileChecked applies it through CheckFile; FIgnoreCheck stops echoes. BeginProcess and
 * EndProcess count nested operations around the busy animation, while PumpMessages lets events in
 * and tells the caller whether the frame still exists.
 */
#include "framework/cmFrame.h"

#include "FileList.h"
#include "FilterProp.h"
#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "cmProp.h"
#include "dmProject.h"
#include "framework/xInfiniteProgress.h"
#include "xXML.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>

namespace {

const QString SubjectLanguageChange = QStringLiteral("language.change");
const QString SubjectFrameNotify = QStringLiteral("frame.notify");
const QString SubjectFileChecked = QStringLiteral("file.checked");

// Sets a flag for the length of a scope, also when the scope ends by an
// exception.
class TFlagScope
{
public:
    explicit TFlagScope(bool &Flag) : FFlag(Flag) { FFlag = true; }
    // The flag ends as false whatever it was before, so an inner scope on the same flag also ends
    // the outer one's effect.
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
};

int NextFrameSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

// ---------------------------------------------------------------------------

TCommonFrame::TCommonFrame(QWidget *Parent) : QFrame(Parent)
{
    // 11 pixels at 96 pixels per inch.
    QFont f = font();
    f.setPointSizeF(PixelsToPoints(11));
    setFont(f);
    if (MessageBus) {
        MessageBus->Subscribe(SubjectLanguageChange, TMessageBusClientEvent(this, &TCommonFrame::OnLanguageChange));
        MessageBus->Subscribe(SubjectFrameNotify, TMessageBusClientEvent(this, &TCommonFrame::OnFrameNotify));
    }
}

TCommonFrame::~TCommonFrame()
{
    // Both calls go by the object, so they also cover what a descendant registered under it.
    // Either service may be absent.
    if (MessageBus)
        MessageBus->Unsubscribe(this);
    if (Timers)
        Timers->DelTimers(this);
}

void TCommonFrame::Notify(int) {}

void TCommonFrame::Translate()
{
    TranslateComponent(this);
}

void TCommonFrame::OnLanguageChange(IMessageBusEx *, const QString &, const QVariant &)
{
    Translate();
}

void TCommonFrame::OnFrameNotify(IMessageBusEx *, const QString &, const QVariant &Data)
{
    // Data that is no number arrives as 0, the same value as the notice before a job.
    Notify(Data.toInt());
}

// ---------------------------------------------------------------------------

TCheckFileData::TCheckFileData() = default;
TCheckFileData::~TCheckFileData() = default;

void DisposeCheckFileData(void *Data)
{
    // The bus holds the record as an untyped pointer; the cast back lets its destructor run, which
    // frees the filter copy.
    delete static_cast<TCheckFileData *>(Data);
}

TBrowseFrame::TBrowseFrame(QWidget *Parent) : TCommonFrame(Parent), FSerial(NextFrameSerial())
{
    if (MessageBus) {
        // The payload is ours to free; a subject that has a disposer keeps it.
        MessageBus->Inscribe(SubjectFileChecked, &DisposeCheckFileData);
        MessageBus->Subscribe(SubjectFileChecked, TMessageBusClientDataEvent(this, &TBrowseFrame::OnFileChecked));
    }
    QFont f = font();
    // Replaces the size set by the base constructor, where 11 pixels come to 8.25 points.
    f.setPointSize(8);
    setFont(f);
}

TBrowseFrame::~TBrowseFrame()
{
    // Stopped here, while the members the timer handlers use still exist; the base destructor runs
    // after those are gone.
    DelGuiTimer(TimerName("Focus"));
    DelGuiTimer(TimerName("Process"));
}

QString TBrowseFrame::TimerName(const char *What) const
{
    // With serial 3, "Focus" becomes "BrowseFocus.3".
    return QStringLiteral("Browse%1.%2").arg(QLatin1String(What)).arg(FSerial);
}

void TBrowseFrame::ActiveChanged(bool AActive)
{
    FActive = AActive;
}

void TBrowseFrame::PopulateListEx(TCustomProperties &Properties)
{
    if (TFileList *list = Properties.List())
        PopulateList(*list);
}

void TBrowseFrame::Save(IXMLIni &) {}

void TBrowseFrame::Load(IXMLIni &) {}

void TBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    FFilterProperties = Filter;
}

void TBrowseFrame::CheckFile(const QString &, bool) {}

void TBrowseFrame::Init(TxmlNode *Node)
{
    if (!Node)
        return;
    // The value is taken as flag bits: 1 is boOrder, 2 is boNoCheck, 3 is both. Without a node the
    // options stay as they were.
    FOptions = TBrowseOptions::fromInt(int(Node->GetEnumValue(QStringLiteral("options"), QStringLiteral("order,nocheck"), 0)));
}

// --- Focus delay

void TBrowseFrame::FocusFile(const QString &FileName, bool Immediately)
{
    FFileName = FileName;
    // Dropping the waiting timer first means that only the latest name is reported. The name is
    // stored before, as tmFocusTimer reads it from the field.
    DelGuiTimer(TimerName("Focus"));
    FFocusPending = !Immediately;
    if (Immediately)
        tmFocusTimer();
    else
        AddGuiTimer(FocusDelay, TimerName("Focus"), TAllTimersEvent(this, &TBrowseFrame::OnFocusTimer), toReset);
}

void TBrowseFrame::UserFocusFile(const QString &FileName, bool ByKey, bool AutoRepeat)
{
    bool scrolling = false;
    if (ByKey) {
        const qint64 now = GuiClock::TickCount();
        // After a key step at tick 1000, one at 1300 waits (300 is below 500) and one at 1900
        // reports at once. Each key step moves the mark, so steps 300 ms apart keep putting the
        // report off; a click leaves the mark alone.
        scrolling = AutoRepeat || (FLastKeyStep >= 0 && now - FLastKeyStep < FocusDelay);
        FLastKeyStep = now;
    }
    FocusFile(FileName, !scrolling);
}

void TBrowseFrame::FocusNow()
{
    if (FFocusPending)
        tmFocusTimer();
}

void TBrowseFrame::OnFocusTimer(QObject *, int)
{
    tmFocusTimer();
}

void TBrowseFrame::tmFocusTimer()
{
    // Timer and flag are cleared before the handler runs, so a handler that focuses another file
    // can start a new delay which this call does not wipe out.
    DelGuiTimer(TimerName("Focus"));
    FFocusPending = false;
    if (FOnFileChange)
        FOnFileChange(this, FFileName);
}

// --- Folders

void TBrowseFrame::DoFolderChange(const QString &Folder)
{
    if (!FOnFolderChange)
        return;
    // Queued, so that the double click that asked ends first; dropped when
    // the frame goes before it runs.
    QMetaObject::invokeMethod(
        this,
        [this, Folder] {
            GuardedCall([&] {
                // The handler may have been removed between queueing and running, so it is tested
                // again.
                if (FOnFolderChange)
                    FOnFolderChange(this, Folder);
            });
        },
        Qt::QueuedConnection);
}

// --- Check mirroring

void TBrowseFrame::DoFileCheckChanged(const QString &FileName, const QString &UID, bool Checked)
{
    // Marks being applied from outside are not reported as changes of this frame.
    if (FIgnoreCheck)
        return;
    if (FOnFileCheckChanged)
        FOnFileCheckChanged(this, FileName, Checked);
    auto data = std::make_unique<TCheckFileData>();
    // The trailing separator alone decides: "C:\Docs\" is a folder (2), "C:\Docs" a file (1).
    const bool folder = !FileName.isEmpty() && (FileName.endsWith(u'\\') || FileName.endsWith(u'/'));
    data->FType = folder ? 2 : 1;
    if (folder && FFilterProperties) {
        data->FData = std::make_unique<TFilterProperties>();
        data->FData->Assign(*FFilterProperties);
    }
    data->FFileName = FileName;
    data->FUID = UID;
    data->FChecked = Checked;
    // The owner has been told by now; the unique_ptr frees the unsent record.
    if (!MessageBus)
        return;
    TFlagScope ignore(FIgnoreCheck);
    // After release the record belongs to the bus and must not be touched here.
    MessageBus->Publish(SubjectFileChecked, data.release(), true);
}

void TBrowseFrame::OnFileChecked(IMessageBusEx *, const QString &, void *Data)
{
    // The publishing frame never applies its own change again.
    if (FIgnoreCheck || !Data)
        return;
    const auto *record = static_cast<const TCheckFileData *>(Data);
    if (record->FType != 1 && record->FType != 2)
        return;
    // Without the flag, a CheckFile that reports its change would publish it again, and the frames
    // would send it back and forth.
    TFlagScope ignore(FIgnoreCheck);
    CheckFile(record->FFileName, record->FChecked);
}

void TBrowseFrame::RequestFolderChecks(const QString &Folder)
{
    if (!MessageBus)
        return;
    // The record lives on this stack frame, so it is published without being given away, and the
    // answer is read from List once Publish returns.
    TCheckListData data;
    data.Folder = Folder;
    MessageBus->Publish(QStringLiteral("file.check.request"), &data, false);
    if (!data.List || data.List->Count() <= 0)
        return;
    TFlagScope ignore(FIgnoreCheck);
    // Entries only set marks, none is cleared here. The shared pointer keeps the list alive while
    // CheckFile runs.
    for (int i = 0; i < data.List->Count(); ++i) {
        const TCheckedFileEntry entry = data.List->Item(i);
        if (entry.Kind == 1 || entry.Kind == 2)
            CheckFile(entry.FileName, true);
    }
}

void TBrowseFrame::DoCheckStart()
{
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("file.check.start"));
}

void TBrowseFrame::DoCheckFinish()
{
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("file.check.finish"));
}

// --- Busy bracket

void TBrowseFrame::BeginProcess()
{
    // Only the step from 0 to 1 arms the timer, so the delay counts from the outermost start; an
    // operation of 900 ms shows no animation.
    if (FProcessCounter++ == 0) {
        AddGuiTimer(ProcessDelay, TimerName("Process"), TAllTimersEvent(this, &TBrowseFrame::ShowProcess), toReset);
        // Starts the pump period afresh, so a tick left from an earlier operation does not make
        // the first check due at once.
        FProcessTick = GuiClock::TickCount();
        // An operation begun inside a pump of this frame (a folder picked
        // while the details of the one before arrive) breathes with pumps
        // of its own; the pump around it goes on when it ends. Nesting stays
        // bounded: operations begun inside the operation's pumps are no
        // outermost ones.
        FPumpingOutside = FPumping;
        FPumping = false;
    }
}

void TBrowseFrame::EndProcess()
{
    // An end without a begin is ignored, which keeps the counter from going below zero.
    if (FProcessCounter == 0)
        return;
    if (--FProcessCounter == 0) {
        DelGuiTimer(TimerName("Process"));
        // Deletes nothing if the animation never came up; otherwise the QPointer turns null, and
        // the next operation can show a new one.
        delete FProcess.data();
        FPumping = FPumpingOutside;
        FPumpingOutside = false;
    }
}

void TBrowseFrame::ShowProcess(QObject *, int)
{
    if (!InProcess() || FProcess)
        return;
    auto *process = new TxInfiniteProgress(this);
    process->SetInterval(32);
    TProgressColors colors = process->Colors();
    const QColor panel = CurrentGuiSkin().Color(QStringLiteral("PanelBody"), 1, QColor(0x2B, 0x57, 0x9A));
    // Forces full opacity: the fallback colour gives 0xFF2B579A.
    colors.ActiveFinish = 0xFF000000u | (panel.rgb() & 0xFFFFFFu);
    process->SetColors(colors);
    process->SetColor(Qt::white);
    // Must be set before PlaceProcess, which does nothing without it.
    FProcess = process;
    PlaceProcess();
    process->SetActive(true);
    process->show();
    process->raise();
}

void TBrowseFrame::PlaceProcess()
{
    // In a frame of 600 x 400 the animation sits at 236, 136.
    if (FProcess)
        FProcess->setGeometry((width() - ProcessSize) / 2, (height() - ProcessSize) / 2, ProcessSize, ProcessSize);
}

void TBrowseFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    PlaceProcess();
}

bool TBrowseFrame::ProcessMessagesIfDue(int Period)
{
    // True means that the caller may go on, not that events were processed. With a period of 100,
    // a gap of 100 ms is not yet due, one of 101 is.
    if (FPumping || GuiClock::TickCount() - FProcessTick <= Period)
        return true;
    return PumpMessages();
}

bool TBrowseFrame::PumpMessages()
{
    if (FPumping)
        return true;
    // An event handler may delete the frame, so the watch is a local: after processEvents no
    // member may be read until it has been tested.
    QPointer<TBrowseFrame> self(this);
    FPumping = true;
    QCoreApplication::processEvents();
    if (!self)
        return false;
    FPumping = false;
    // Taken after the events, so the time they needed does not count towards the next period.
    FProcessTick = GuiClock::TickCount();
    return true;
}

TBrowseProcess::TBrowseProcess(TBrowseFrame *Frame) : FFrame(Frame)
{
    if (FFrame)
        FFrame->BeginProcess();
}

TBrowseProcess::~TBrowseProcess()
{
    if (FFrame)
        FFrame->EndProcess();
}

// --- Toolbar commands for the menus

QList<QAction *> TBrowseFrame::ToolbarCommands(QToolBar *Toolbar)
{
    QList<QAction *> commands;
    if (!Toolbar)
        return commands;
    // Separators are taken even when hidden; other actions need a text and must be visible.
    for (QAction *action : Toolbar->actions())
        if (action->isSeparator() || (!action->text().isEmpty() && action->isVisible()))
            commands << action;
    return commands;
}
