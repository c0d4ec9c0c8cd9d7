/*
 * Runs a modal event window and, once a close button is set, lets that button press itself.
 * Execute arms a named GUI timer before DoExecute, OnCountdown re-arms it tick by tick, and a
 * guard removes it when Execute ends. The window can be deleted while its modal loop runs, so the
 * code after such a loop reaches it through a QPointer.
 */
#include "framework/cmGUI.h"

#include "framework/GuiClock.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"

#include <QPushButton>
#include <QVariant>

namespace {

constexpr const char *ModalResultProperty = "ModalResult";

// Gives each dialog its own timer name, GUIDialogClose1 for the first, so that two open windows do
// not share a countdown.
int NextDialogSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

TCustomGUIDialog::TCustomGUIDialog(QWidget *Parent)
    : TCommonDialog(Parent), FTimerName(QStringLiteral("GUIDialogClose%1").arg(NextDialogSerial()))
{
}

TCustomGUIDialog::~TCustomGUIDialog()
{
    if (Timers)
        Timers->DelTimers(this);
}

void TCustomGUIDialog::FormCreate()
{
    TCommonDialog::FormCreate();
    QFont f = font();
    f.setPointSizeF(PixelsToPoints(11));
    setFont(f);
}

int32_t TCustomGUIDialog::Execute(QObject *Sender, void *Data)
{
    QPointer<TCustomGUIDialog> self(this);
    // Cleared however Execute ends, unless the window went meanwhile.
    struct TInExecute
    {
        QPointer<TCustomGUIDialog> &Self;
        ~TInExecute()
        {
            if (Self) {
                Self->FInExecute = false;
                DelGuiTimer(Self->FTimerName);
            }
        }
    } guard{self};
    FInExecute = true;
    StartCountdown();
    // The mask turns a -1 passed on from ShowModal into 127 and leaves 0, 1 and 2 as they are.
    return DoExecute(Sender, Data) & 0x7F;
}

void TCustomGUIDialog::SetCloseButton(QPushButton *Button)
{
    FCloseButton = Button;
    // Kept because each tick rebuilds the caption from it; otherwise the seconds would pile up in
    // the text.
    FCloseButtonCaption = Button ? Button->text() : QString();
    if (FInExecute)
        StartCountdown();
}

void TCustomGUIDialog::StartCountdown()
{
    if (!FCloseButton)
        return;
    FCounting = false;
    AddGuiTimer(CountdownStartSeconds * 1000, FTimerName, TAllTimersEvent(this, &TCustomGUIDialog::OnCountdown),
                toReset);
}

void TCustomGUIDialog::OnCountdown(QObject *, int)
{
    GuardedCall([this] {
        if (!FCloseButton)
            return;
        // The first call comes after 15 seconds and sets 60 without showing it; the next ticks
        // show 59 down to 1, and the sixtieth closes the window.
        if (!FCounting) {
            FCounting = true;
            FCloseCounter = CountdownSeconds;
        } else if (--FCloseCounter > 0) {
            FCloseButton->setText(FCloseButtonCaption + QStringLiteral(" (") + QString::number(FCloseCounter)
                                  + QLatin1Char(')'));
        } else {
            // A button that lacks the property closes the window with 0.
            done(FCloseButton->property(ModalResultProperty).toInt());
            return;
        }
        AddGuiTimer(1000, FTimerName, TAllTimersEvent(this, &TCustomGUIDialog::OnCountdown), toReset);
    });
}

int TCustomGUIDialog::ShowModal()
{
    QPointer<TCustomGUIDialog> self(this);
    const int result = exec();
    return self ? result : -1;
}

QPushButton *TCustomGUIDialog::AddModalButton(const QString &Caption, int ModalResult, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setProperty(ModalResultProperty, ModalResult);
    connect(button, &QPushButton::clicked, this, [this, ModalResult] { GuardedCall([&] { done(ModalResult); }); });
    return button;
}
