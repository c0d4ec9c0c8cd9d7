#pragma once
// The program's task dialog: one call that shows a question or a message in
// the style of a task dialog (a large instruction, a content text, command
// links, radio buttons, a selection or query field, a row of buttons, a
// check box such as "Do not stop on this error", a footer) and answers the
// button the user chose. The window is always built here from ordinary
// widgets, so it looks the same everywhere and can press a button by itself
// after a countdown.
//
// The caller's texts are shown as plain text (never as markup) and wrap at
// word boundaries, or anywhere in a word longer than the line, so that
// paths in a message stay whole and readable.
#include "framework/cmDialog.h"

#include <QFlags>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// The common buttons; as set members each is the bit of its ordinal.
enum TCommonButton { cbOK = 1 << 0, cbYes = 1 << 1, cbNo = 1 << 2, cbCancel = 1 << 3, cbRetry = 1 << 4, cbClose = 1 << 5 };
Q_DECLARE_FLAGS(TCommonButtons, TCommonButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCommonButtons)

enum TTaskDialogIcon { tiBlank, tiWarning, tiQuestion, tiError, tiInformation, tiNotUsed, tiShield };
enum TTaskDialogFooterIcon { tfiBlank, tfiWarning, tfiQuestion, tfiError, tfiInformation, tfiShield };

// Bit n is ordinal n; bits 0 to 15 are the values the platform's task
// dialog gives these flags, tdfQuery is this module's own. The dialog acts
// on tdfAllowDialogCancellation, tdfUseCommandLinks,
// tdfUseCommandLinksNoIcon and tdfQuery only.
enum TTaskDialogFlag {
    tdfEnableHyperLinks = 1 << 0,
    tdfUseHIconMain = 1 << 1,
    tdfUseHIconFooter = 1 << 2,
    tdfAllowDialogCancellation = 1 << 3,
    tdfUseCommandLinks = 1 << 4,
    tdfUseCommandLinksNoIcon = 1 << 5,
    tdfExpandFooterArea = 1 << 6,
    tdfExpandByDefault = 1 << 7,
    tdfVerificationFlagChecked = 1 << 8,
    tdfShowProgressBar = 1 << 9,
    tdfShowMarqueeProgressBar = 1 << 10,
    tdfCallbackTimer = 1 << 11,
    tdfPositionRelativeToWindow = 1 << 12,
    tdfRtlLayout = 1 << 13,
    tdfNoDefaultRadioButton = 1 << 14,
    tdfCanBeMinimized = 1 << 15,
    tdfQuery = 1 << 16
};
Q_DECLARE_FLAGS(TTaskDialogFlags, TTaskDialogFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTaskDialogFlags)

// The ids the buttons answer with: the common buttons', the first custom
// button's (the others follow in line order) and the first radio button's.
constexpr int idOK = 1;
constexpr int idCancel = 2;
constexpr int idClose = 3;
constexpr int idRetry = 4;
constexpr int idYes = 6;
constexpr int idNo = 7;
constexpr int idFirstCustomButton = 100;
constexpr int idFirstRadioButton = 200;

// The countdown of a button that presses itself: it is pressed once more
// than this many whole seconds have passed since the dialog opened.
constexpr int TaskDialogCountdownSeconds = 75;

// The question, filled by the caller before Execute and read afterwards.
// Custom buttons and radio buttons are given one a line; in those lines
// the two characters backslash and "n" separate the caption from a hint
// shown as tool tip. Every other text is shown as it stands.
struct TTaskDialog
{
    QString Title;        // window caption; empty: the main window's, else the application's
    QString Inst;         // the main instruction; empty: the icon's default ("Warning", ...)
    QString Content;      // the text under the instruction
    QString Buttons;      // custom buttons, one a line
    QString Radios;       // radio buttons, one a line
    QString Info;         // further information under the content
    QString InfoExpanded; // not shown
    QString InfoCollapse; // not shown
    QString Footer;       // the footer text at the bottom
    QString Verify;       // the check box caption; no check box when empty
    QString Selection;    // the items of a selection field, one a line; none when empty
    QString Query;        // in/out: the query text, or the selection's text
    int RadioRes = 0;     // out: the checked radio button's id, 0 when there are none
    int SelectionRes = -1; // out: the index of the chosen selection item
    bool VerifyChecked = false; // in/out: the check box
    bool TimerClick = false;    // out: the countdown pressed the button

    // Shows the dialog modally and answers the id of the chosen button, or
    // 0 when the window was closed without one. ButtonDef: the button that
    // gets the focus (0: none); RadioDef: the radio button checked at the
    // start; TimerButtonDef: the button the countdown presses (0: no
    // countdown); Width: the client width (0: chosen by the texts); Parent:
    // none for the main window.
    int Execute(TCommonButtons CommonButtons = {}, int ButtonDef = 0, TTaskDialogFlags Flags = {},
                TTaskDialogIcon DialogIcon = tiBlank, TTaskDialogFooterIcon FooterIcon = tfiBlank,
                int RadioDef = 0, int TimerButtonDef = 0, int Width = 0, QWidget *Parent = nullptr);
};

// The dialog font: "Calibri" at 14 pixels when the system has it, else
// "Tahoma" or "Arial" at 13 pixels, else the program's font at 13 pixels.
QFont TaskDialogFont();
// Its height in pixels, the base of every size in the dialog.
int TaskDialogFontHeight();
// Replaces the dialog font (tests set a fixed font so that text widths are
// known); a font of no family brings the default back.
void SetTaskDialogFont(const QFont &Font);

// The caption of a counting button after Seconds whole seconds: as it was
// up to 15 seconds, then the caption with the seconds left to 75 in
// parentheses ("OK (59)" after 16 seconds, "OK (0)" after 75).
QString TaskDialogCountdownCaption(const QString &Caption, int Seconds);

// A text block of the dialog: plain text that wraps at word boundaries, or
// anywhere within a word longer than the line.
class TTaskDialogText : public QWidget
{
    Q_OBJECT
public:
    TTaskDialogText(const QString &Text, QWidget *Parent);
    QString Text() const { return FText; }
    // The height the text takes at Width.
    int HeightFor(int Width) const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QString FText;
};

// The window of one Execute call.
class TTaskDialogForm : public TCommonDialog
{
    Q_OBJECT
public:
    TTaskDialogForm(const TTaskDialog &Dialog, TCommonButtons CommonButtons, int ButtonDef, TTaskDialogFlags Flags,
                    TTaskDialogIcon DialogIcon, TTaskDialogFooterIcon FooterIcon, int RadioDef, int TimerButtonDef,
                    int Width, QWidget *Parent);
    ~TTaskDialogForm() override;

    // The id of the pressed button; 0 while none was pressed.
    int Result() const { return FResult; }
    // The button of an id; none when the dialog has no such button.
    QAbstractButton *Button(int Id) const;
    // Writes what the user chose into Dialog (query, selection, check box,
    // radio button, whether the countdown pressed the button).
    void ReadResults(TTaskDialog &Dialog) const;

public slots:
    // Esc and the close box press the cancel button, or close with 0 when
    // the dialog has none.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    struct TIdButton
    {
        QAbstractButton *Button;
        int Id;
    };
    void Build(const TTaskDialog &Dialog, TCommonButtons CommonButtons, int ButtonDef, TTaskDialogFlags Flags,
               TTaskDialogIcon DialogIcon, TTaskDialogFooterIcon FooterIcon, int RadioDef, int Width);
    void AddIdButton(QAbstractButton *Button, int Id);
    void Press(int Id);
    void StartCountdown(int Id);
    void OnCloseTimer(QObject *Sender, int Handle);

    QList<TIdButton> FButtons;
    QList<QRadioButton *> FRadios;
    QCheckBox *FVerify = nullptr;
    QComboBox *FSelection = nullptr;
    QLineEdit *FQuery = nullptr;
    TTaskDialogText *FContent = nullptr;
    int FCancelId = 0;
    int FResult = 0;
    // The countdown: its button, that button's caption when it was bound,
    // its start on the GUI clock, and whether it pressed the button.
    QPointer<QAbstractButton> FTimerButton;
    int FTimerButtonId = 0;
    QString FTimerCaption;
    qint64 FTimerStart = 0;
    bool FTimerClick = false;
    QString FTimerName;
};
