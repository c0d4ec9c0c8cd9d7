#include "framework/GuiUtils.h"
#include "FileNameBytes.h"
#include "framework/FileFailureMsg.h"
#include "framework/GuiFileText.h"

#include "ConvMan.h"
#include "framework/GuiSkin.h"
#include "XMLIniIntf.h"
#include "dmProject.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <deque>
#if defined(TARROWIND_HAVE_XCB)
#include <xcb/xcb.h>
#endif

QString Tr(const char *Text)
{
    return ConvTranslate(Text);
}

QAction *AddSeparatorItem(QWidget *Parent)
{
    auto *item = new QAction(Parent);
    item->setSeparator(true);
    Parent->addAction(item);
    return item;
}

int TPngCollection::Add(const QString &Name, const QIcon &Picture)
{
    FItems.append(TItem{Name, Picture});
    return int(FItems.size()) - 1;
}

QString TPngCollection::Name(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems[Index].Name : QString();
}

QIcon TPngCollection::Picture(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems[Index].Picture : QIcon();
}

int IndexOfPngName(const TPngCollection &Collection, const QString &Name)
{
    for (int i = 0; i < Collection.Count(); ++i)
        if (Collection.Name(i).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QIcon FindPngByName(const TPngCollection &Collection, const QString &Name)
{
    return Collection.Picture(IndexOfPngName(Collection, Name));
}

void PaintFocusFrame(QWidget &Widget)
{
    if (!Widget.hasFocus())
        return;
    QPainter painter(&Widget);
    painter.setPen(QPen(Widget.palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(Widget.rect()).adjusted(1, 1, -1, -1));
}

QColor PanelBorderColor()
{
    const TGuiSkin &skin = CurrentGuiSkin();
    const QColor standard(0xD3, 0xD3, 0xD3);
    if (!skin.IsValid() || skin.Name.compare(DefaultGuiSkinName(), Qt::CaseInsensitive) == 0)
        return standard;
    return skin.Color(QStringLiteral("PanelBorder"), 0, standard);
}

QColor ColorToQColor(TColor Color)
{
    const TColor rgb = ColorToRGB(Color);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor QColorToColor(const QColor &Color)
{
    return RGBToColor(Color.red(), Color.green(), Color.blue());
}

void TPainterFillCanvas::FillRect(const TRect &R, TColor Color)
{
    FPainter.fillRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), ColorToQColor(Color));
}

QVariant ObjectToVariant(QObject *Object)
{
    return QVariant::fromValue(Object);
}

std::shared_ptr<IOutputValue> VariantToOutputValue(const QVariant &Value)
{
    if (!Value.canConvert<std::shared_ptr<IOutputValue>>())
        return {};
    return Value.value<std::shared_ptr<IOutputValue>>();
}

namespace {
const QString SaveFolderKey = QStringLiteral("Desktop");
const QString SaveFolderValue = QStringLiteral("SaveFolder");
} // namespace

QString LastSaveFolder()
{
    QString folder;
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(SaveFolderKey, false))
        folder = ini->ReadString(SaveFolderValue, QString());
    return !folder.isEmpty() && IsFolderPath(folder) ? folder : QDir::homePath();
}

void RememberSaveFolder(const QString &Folder)
{
    if (Folder.isEmpty())
        return;
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(SaveFolderKey, true))
        ini->WriteString(SaveFolderValue, QDir(Folder).absolutePath());
}

QString HumanFileSize(qint64 Size)
{
    const QLocale locale;
    if (Size < 0)
        Size = 0;
    if (Size < 1024)
        return Size == 1 ? Tr("1 byte") : Tr("%1 bytes").arg(locale.toString(Size));
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(Size) / 1024.0;
    int unit = 0;
    const auto decimals = [&] { return unit > 0 || value < 9.95 ? 1 : 0; };
    // 1023.97 KB shows as "1.0 MB", not as "1,024 KB".
    while (unit < 3 && (decimals() ? std::round(value * 10) / 10 : std::round(value)) >= 1024) {
        value /= 1024.0;
        ++unit;
    }
    return locale.toString(value, 'f', decimals()) + u' ' + QLatin1String(units[unit]);
}

QString GetSubjectPart(const QString &Subject, int N)
{
    if (N < 1)
        return {};
    const QStringList parts = Subject.split(u'.');
    return N <= parts.size() ? parts[N - 1] : QString();
}

std::unique_ptr<TFilterRequest> NewFilterRequest()
{
    return std::make_unique<TFilterRequest>();
}

void GuardedCall(const std::function<void()> &Proc)
{
    try {
        Proc();
    } catch (const EAbort &) {
        // Work ended on purpose; whoever ended it has told the user why.
    } catch (const std::exception &e) {
        // A file that could not be written or read is told in the one form
        // of such failures: what, which file, why.
        if (NamesFailedFile(e))
            ShowFileFailure(QString(), QString(), e);
        else
            ShowMessage(QString::fromUtf8(e.what()), 1);
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"), 1);
    }
}

void TellCaughtFailure(std::exception_ptr Failure)
{
    GuardedCall([&] { std::rethrow_exception(Failure); });
}

namespace {

bool AskPlatformComposition()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
#if defined(TARROWIND_HAVE_XCB)
    if (platform == QLatin1String("xcb")) {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return false;
        // The default screen's number is not known here; the first screen's
        // manager is the one that draws the program's windows in practice.
        const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
        if (!atom)
            return false;
        bool owned = false;
        if (atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            free(owner);
        }
        free(atom);
        return owned;
    }
#endif
    return false;
}

} // namespace

std::function<bool()> DesktopCompositionActiveProc;

bool DesktopCompositionActive()
{
    return DesktopCompositionActiveProc ? DesktopCompositionActiveProc() : AskPlatformComposition();
}

// --- First paint

namespace {

// Held by a top-level window until its first paint: watches the window's
// platform window for being exposed (its first paint is done within that
// event) and then runs what waits, in order.
class TFirstPaintGate : public QObject
{
public:
    explicit TFirstPaintGate(QWidget *Window) : QObject(Window), FWindow(Window)
    {
        setObjectName(QStringLiteral("FirstPaintGate"));
        FNext.setSingleShot(true);
        FNext.setInterval(0);
        connect(&FNext, &QTimer::timeout, this, [this] { RunNext(); });
    }
    void Add(std::function<void()> Work)
    {
        // Handed in by a work that runs now: its next steps come before the
        // works still waiting, in the order given.
        if (FRunning) {
            FWorks.insert(FWorks.begin() + FInserted++, std::move(Work));
            return;
        }
        FWorks.push_back(std::move(Work));
        Watch();
    }
    bool Done() const { return FDone; }
    bool Running() const { return FRunning; }

    // Installs the watch once the window has its platform window (it is
    // made when the window is first shown, and made again when a child
    // needs another kind of surface: the first one may never be exposed).
    void Watch()
    {
        if (FDone || !FWindow->windowHandle())
            return;
        if (FWatched != FWindow->windowHandle()) {
            if (FWatched)
                FWatched->removeEventFilter(this);
            FWatched = FWindow->windowHandle();
            FWatched->installEventFilter(this);
        }
        if (FWatched->isExposed() && !FWorks.empty())
            Release();
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == FWatched && Event->type() == QEvent::Expose && FWatched->isExposed())
            Release();
        return false;
    }

private:
    void Release()
    {
        if (FQueued)
            return;
        FQueued = true;
        // Posted: it runs after the exposure's painting has been handled.
        QMetaObject::invokeMethod(
            this,
            [this] {
                FDone = true;
                if (FWatched)
                    FWatched->removeEventFilter(this);
                RunNext();
            },
            Qt::QueuedConnection);
    }

    // One work a turn of the event loop, in the order given: the window
    // answers between them (the preview's views made, then the folder
    // listed). The next comes from a zero timer once the one before has
    // ended, so it never runs inside events that work takes itself, and it
    // runs after what came meanwhile: the events posted (painting among
    // them), input, and the timers that fell due. A posted call would come
    // before those timers, and a chain of posted calls keeps every timer
    // of the window waiting.
    void RunNext()
    {
        if (FWorks.empty())
            return;
        const std::function<void()> work = std::move(FWorks.front());
        FWorks.pop_front();
        const QPointer<QObject> alive(this);
        FRunning = true;
        FInserted = 0;
        GuardedCall(work);
        if (!alive)
            return;
        FRunning = false;
        if (!FWorks.empty())
            FNext.start();
    }

    QWidget *FWindow;
    QPointer<QWindow> FWatched;
    std::deque<std::function<void()>> FWorks;
    QTimer FNext; // runs the next work
    bool FQueued = false;
    bool FDone = false;
    bool FRunning = false; // a work runs now
    int FInserted = 0;     // the next steps the running work handed in
};

// Watches for the window's first show (its platform window appears then),
// for its platform window made again, and for its paints (a window painted
// is exposed).
class TShowWatch : public QObject
{
public:
    TShowWatch(QWidget *Window, TFirstPaintGate *Gate) : QObject(Gate), FGate(Gate) { Window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        switch (Event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
        case QEvent::Paint:
            if (!FGate->Done())
                FGate->Watch();
            break;
        default:
            break;
        }
        return false;
    }

private:
    TFirstPaintGate *FGate;
};

// The gate of a top-level window, once works were handed to it.
TFirstPaintGate *GateOf(QWidget *Window)
{
    return Window ? Window->findChild<TFirstPaintGate *>(QStringLiteral("FirstPaintGate"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

void RunAfterFirstPaint(QWidget *Widget, std::function<void()> Work)
{
    QWidget *window = Widget ? Widget->window() : nullptr;
    if (!window)
        return;
    TFirstPaintGate *gate = GateOf(window);
    if (gate && gate->Done()) {
        QMetaObject::invokeMethod(window, [work = std::move(Work)] { GuardedCall(work); }, Qt::QueuedConnection);
        return;
    }
    if (!gate) {
        gate = new TFirstPaintGate(window);
        new TShowWatch(window, gate);
    }
    gate->Add(std::move(Work));
}

void RunInTurn(QWidget *Widget, std::function<void()> Work)
{
    TFirstPaintGate *gate = GateOf(Widget ? Widget->window() : nullptr);
    if (gate && gate->Running()) {
        gate->Add(std::move(Work));
        return;
    }
    // A zero timer, not a posted call: the timers that fell due meanwhile
    // come first (see TFirstPaintGate::RunNext). It goes with Widget.
    auto *timer = new QTimer(Widget ? static_cast<QObject *>(Widget) : qApp);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(Work)] {
        timer->deleteLater();
        GuardedCall(work);
    });
    timer->start(0);
}
