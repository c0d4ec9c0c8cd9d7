#include "framework/JobProgressDlg.h"

#include "framework/GuiClock.h"
#include "dmProject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TJobProgressDialog::TJobProgressDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isModal())
            FOwners.append(w);
    qApp->installEventFilter(this);
    AddQuitKey(this);
}

TJobProgressDialog::~TJobProgressDialog()
{
    FRunning.reset();
    qApp->removeEventFilter(this);
    if (Timers)
        Timers->DelTimers(this);
}

void TJobProgressDialog::SetElided(QLabel *Label, const QString &Text)
{
    Label->setText(Label->fontMetrics().elidedText(Text, Qt::ElideMiddle, TextWidth));
    Label->setToolTip(Text);
}

void TJobProgressDialog::LayOutJobWindow(const QList<QWidget *> &Lines, const QList<QWidget *> &Bars,
                                         QPushButton *CancelButton, QWidget *BesideCancel)
{
    CancelButton->setObjectName(QStringLiteral("btnCancel"));
    connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
    auto *buttons = new QHBoxLayout;
    if (BesideCancel)
        buttons->addWidget(BesideCancel, 1);
    else
        buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);
    for (QWidget *line : Lines)
        layout->addWidget(line);
    layout->addSpacing(6);
    for (QWidget *bar : Bars)
        layout->addWidget(bar);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TJobProgressDialog::StartShowDelay()
{
    // The window is built: its caption names the job.
    FRunning = std::make_unique<TRunningJob>(windowTitle(), [this] { CancelForQuit(); });
    // Without the program's timers there is no delay to wait for.
    if (AddGuiTimer(ShowDelay, QString(), TAllTimersEvent(this, &TJobProgressDialog::ShowDialog), toReset) == 0)
        ShowDialog(nullptr, 0);
}

bool TJobProgressDialog::IsQuestion(QObject *Object) const
{
    auto *w = qobject_cast<QWidget *>(Object);
    return w && w != this && w->isWindow() && w->isModal() && !FOwners.contains(w);
}

bool TJobProgressDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    // A modal window shown after this one would take no input while this
    // one is modal above it: this one steps aside while a question is open
    // and comes back after the answer.
    if (Event->type() == QEvent::Show && IsQuestion(Watched)) {
        auto *question = static_cast<QWidget *>(Watched);
        if (!FQuestions.contains(question))
            FQuestions.append(question);
        if (isVisible())
            hide();
    } else if ((Event->type() == QEvent::Hide || Event->type() == QEvent::Destroy) && Watched != this) {
        const qsizetype before = FQuestions.size();
        FQuestions.removeIf([Watched](const QPointer<QWidget> &q) { return !q || q == Watched; });
        if (FQuestions.size() != before)
            QMetaObject::invokeMethod(this, [this] { ShowIfFree(); }, Qt::QueuedConnection);
    }
    return TCommonDialog::eventFilter(Watched, Event);
}

bool TJobProgressDialog::QuestionOpen()
{
    FQuestions.removeIf([](const QPointer<QWidget> &q) { return !q || !q->isVisible(); });
    // A question that opened before the filter saw it (it cannot, as the
    // filter is installed with the window, but a modal window made visible
    // without a show event would be one).
    if (QWidget *modal = QApplication::activeModalWidget(); modal && IsQuestion(modal) && !FQuestions.contains(modal))
        FQuestions.append(modal);
    return !FQuestions.isEmpty();
}

void TJobProgressDialog::ShowDialog(QObject *, int)
{
    FShowDue = true;
    ShowIfFree();
}

void TJobProgressDialog::ShowIfFree()
{
    if (!FShowDue || FDone || isVisible() || QuestionOpen())
        return;
    BeforeShow();
    // Shown without a loop of its own. Beside the main window it is not
    // modal: that window rests its controls while a job runs, but its
    // File > Exit, quit key and close box stay in reach, which a modal
    // window would take from it. A job run from a modal window of its own
    // (its owner) stays modal, over that window, as that window is.
    setWindowModality(FOwners.isEmpty() ? Qt::NonModal : Qt::ApplicationModal);
    QPointer<TJobProgressDialog> self(this);
    show();
    // It takes the keys when it shows (no question is open now), with a
    // window manager or without one.
    if (self && isVisible())
        activateWindow();
    if (self && isVisible())
        AfterShow();
}

void TJobProgressDialog::WorkDone()
{
    FDone = true;
    if (Timers)
        Timers->DelTimers(this);
    hide();
}

void TJobProgressDialog::Cancel()
{
    if (FCancel)
        return;
    FCancel = true;
    if (FOnCancel)
        FOnCancel();
    Cancelled();
}

void TJobProgressDialog::CancelForQuit()
{
    Cancel();
    QuestionOpen();
    const QList<QPointer<QWidget>> questions = FQuestions;
    for (const QPointer<QWidget> &question : questions) {
        if (!question || !question->isVisible())
            continue;
        if (auto *dialog = qobject_cast<QDialog *>(question.data()))
            dialog->reject();
        else
            question->close();
    }
}

void TJobProgressDialog::closeEvent(QCloseEvent *Event)
{
    // The window stays until the work ends. Its close box (or the window
    // manager's close) asks first, as a quit does: the work may be long
    // and a close box is easily hit; Cancel and Esc stop it at once.
    Event->ignore();
    if (!Event->spontaneous() || FCancel || FDone) {
        Cancel();
        return;
    }
    if (FAsking)
        return;
    FAsking = true;
    const QPointer<TJobProgressDialog> self(this);
    const bool stop = AskStopJob(windowTitle(), parentWidget());
    if (!self)
        return;
    FAsking = false;
    if (stop && !FDone)
        Cancel();
}

void TJobProgressDialog::reject()
{
    Cancel();
}
