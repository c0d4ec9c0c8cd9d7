#pragma once
// The base of the GUI event handlers that are windows (the rename question,
// the mail errors). The GUI event registry makes a new window for every
// event, runs Execute and lets the window go afterwards. A window can name
// a close button that presses itself about 75 seconds after the window
// opened, counting its last minute down in its caption, so that a job
// nobody watches does not wait forever.
#include "GUIMan.h"
#include "framework/cmDialog.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <memory>

class TCustomGUIDialog : public TCommonDialog, public IGUIObject
{
    Q_OBJECT
public:
    explicit TCustomGUIDialog(QWidget *Parent = nullptr);
    ~TCustomGUIDialog() override;

    // The event's entry: runs DoExecute (with the countdown, when a close
    // button is set) and answers its result with only the low 7 bits kept.
    int32_t Execute(QObject *Sender, void *Data) final;
    // The button the countdown presses; while Execute runs the countdown
    // starts at once.
    void SetCloseButton(QPushButton *Button);
    QPushButton *CloseButton() const { return FCloseButton; }
    // The seconds of the countdown before the close button presses itself.
    static constexpr int CountdownStartSeconds = 15;
    static constexpr int CountdownSeconds = 60;

protected:
    // Shows the dialog for the event's record and answers 0 proceed,
    // 1 cancel or 2 skip.
    virtual int DoExecute(QObject *Sender, void *Data) = 0;
    // Shows the window modally and answers its modal result; -1 when the
    // window went while it was shown (its owner went): the caller then
    // touches nothing of it and answers at once.
    int ShowModal();
    // A push button on Parent that closes the window with ModalResult.
    QPushButton *AddModalButton(const QString &Caption, int ModalResult, QWidget *Parent);
    // The creation handler of these windows: the common one, then their
    // font of 11 pixels.
    void FormCreate();

private:
    void StartCountdown();
    void OnCountdown(QObject *Sender, int Handle);

    QPointer<QPushButton> FCloseButton;
    QString FCloseButtonCaption;
    int FCloseCounter = 0;
    bool FCounting = false;
    bool FInExecute = false;
    QString FTimerName;
};

// The registration of a window handler of class T: a new window for every
// event, deleted after Execute unless its owner deleted it first.
template <class T>
TGUIObjectFactory GUIDialogClass()
{
    return [] {
        T *dialog = new T();
        QPointer<QObject> window(dialog);
        return std::shared_ptr<IGUIObject>(static_cast<IGUIObject *>(dialog),
                                           [window](IGUIObject *) { delete window.data(); });
    };
}
