/*
 * Carries out a copy, move or delete over a list of files on a worker thread while the GUI thread
 * shows the progress and puts the questions. RunFileOperation ties the parts together: it starts
 * the worker, runs a local event loop and returns the results once the worker has been joined.
 * Progress travels from the worker through a locked structure and at most one queued update into
 * the progress window. Questions go the other way round: the worker blocks in OnGuiThread until
 * the dialog on the GUI thread has been answered. Cancelling sets one atomic flag that the
 * operation and its progress callback look at.
 */
#include "jobs/FileOperationDlg.h"

#include "framework/GuiFileText.h"

#include "ArchiveItems.h"
#include "FileNameBytes.h"
#include "framework/GuiClock.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/FileFailureMsg.h"
#include "xFileUtil.h"
#include "dmProject.h"
#include "xShell.h"
#include "framework/xTaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace {

// The width of the dialogs' text column, as the progress window's: long
// paths are shortened in the middle to it, the full path is the tool tip.
constexpr int TextWidth = TJobProgressDialog::TextWidth;

// Plain text keeps a file name that contains markup, such as "<b>.eml", from being rendered as
// rich text. The texts are set at run time, either through Tr or as file names.
QLabel *PlainLabel(const QString &Name, QWidget *Parent)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(Name);
    label->setTextFormat(Qt::PlainText);
    SetTranslationIgnored(label);
    return label;
}

// The switch has no default branch, so a compiler can warn when a new kind is added; a value
// outside the enum gives an empty verb.
QString KindVerb(TFileOpKind Kind)
{
    switch (Kind) {
    case TFileOpKind::Copy: return Tr("Copying");
    case TFileOpKind::Move: return Tr("Moving");
    case TFileOpKind::Delete: return Tr("Deleting");
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------

TFileConflictDialog::TFileConflictDialog(QWidget *Parent)
    : TCommonDialog(Parent), lblHeading(PlainLabel(QStringLiteral("lblHeading"), this)),
      lblSourceCaption(PlainLabel(QStringLiteral("lblSourceCaption"), this)),
      lblSourcePath(PlainLabel(QStringLiteral("lblSourcePath"), this)),
      lblSourceFacts(PlainLabel(QStringLiteral("lblSourceFacts"), this)),
      lblExistingCaption(new QLabel(QStringLiteral("File already there, in:"), this)),
      lblExistingPath(PlainLabel(QStringLiteral("lblExistingPath"), this)),
      lblExistingFacts(PlainLabel(QStringLiteral("lblExistingFacts"), this)),
      cbApplyToAll(new QCheckBox(QStringLiteral("&Apply to all"), this)),
      btnOverwrite(new QPushButton(QStringLiteral("&Overwrite"), this)),
      btnSkip(new QPushButton(QStringLiteral("&Skip"), this)),
      btnKeepBoth(new QPushButton(QStringLiteral("&Keep both"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("FileConflictDialog"));
    setWindowTitle(QStringLiteral("File already exists"));
    lblExistingCaption->setObjectName(QStringLiteral("lblExistingCaption"));
    cbApplyToAll->setObjectName(QStringLiteral("cbApplyToAll"));
    btnOverwrite->setObjectName(QStringLiteral("btnOverwrite"));
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnKeepBoth->setObjectName(QStringLiteral("btnKeepBoth"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    lblHeading->setWordWrap(true);
    // The heading spans both columns of the blocks below: 32 pixels of icon, 12 of spacing and the
    // text column, hence the 44.
    lblHeading->setFixedWidth(TextWidth + 44);

    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // Lays out one file as an icon over three rows with caption, folder and facts beside it. Both
    // files go through it, so the two blocks stay aligned and can be compared line by line.
    const auto fileBlock = [&](QLabel *Caption, QLabel *Path, QLabel *Facts) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(2);
        auto *icon = new QLabel(this);
        icon->setPixmap(fileIcon.pixmap(32, 32));
        grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
        grid->addWidget(Caption, 0, 1);
        grid->addWidget(Path, 1, 1);
        grid->addWidget(Facts, 2, 1);
        grid->setColumnStretch(1, 1);
        QFont bold = Caption->font();
        bold.setBold(true);
        Caption->setFont(bold);
        return grid;
    };

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbApplyToAll);
    buttons->addStretch(1);
    for (QPushButton *b : {btnOverwrite, btnSkip, btnKeepBoth, btnCancel})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(lblHeading);
    layout->addLayout(fileBlock(lblSourceCaption, lblSourcePath, lblSourceFacts));
    layout->addLayout(fileBlock(lblExistingCaption, lblExistingPath, lblExistingFacts));
    layout->addSpacing(4);
    layout->addLayout(buttons);
    // The window follows its size hint, so it adapts when Ask puts in other texts, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The answer is stored one higher than its enum value because QDialog reports a closed window
    // as 0; a choice with the value 0 would otherwise look like closing. Ask takes the one off
    // again.
    const auto answer = [this](TFileOpConflict Choice) { done(int(Choice) + 1); };
    connect(btnOverwrite, &QPushButton::clicked, this, [=] { answer(TFileOpConflict::Overwrite); });
    connect(btnSkip, &QPushButton::clicked, this, [=] { answer(TFileOpConflict::Skip); });
    connect(btnKeepBoth, &QPushButton::clicked, this, [=] { answer(TFileOpConflict::KeepBoth); });
    connect(btnCancel, &QPushButton::clicked, this, [=] { answer(TFileOpConflict::Cancel); });
    // Enter picks the answer that loses neither file.
    btnKeepBoth->setDefault(true);
    FormCreate();
}

// Gives one line such as "500 bytes, modified ..." for either side of the clash. Sizes below 1024
// are written out in bytes, larger ones go through FormatFileSize, and a negative size counts as
// unknown.
QString TFileConflictDialog::FileFacts(const QString &File)
{
    // By the name's own bytes: Qt's file classes would describe another file
    // when it holds bytes that are no UTF-8.
    TFileStatus info = FileStatusOf(File);
    // A file inside an archive is described by the archive's entry.
    if (!info.Exists && ArchiveItemStatus(File, info.Size, info.ModifiedSecs))
        info.Exists = true;
    // The file can vanish between the discovery of the clash and the question, so this is an
    // ordinary answer and not an error.
    if (!info.Exists)
        return Tr("The file is gone.");
    const QString size = info.Size < 0     ? Tr("size unknown")
                         : info.Size < 1024 ? QStringLiteral("%1 %2").arg(QLocale().toString(info.Size), Tr("bytes"))
                                           : FormatFileSize(true, info.Size);
    // Seconds and nanoseconds are joined to milliseconds: 5 s and 250,000,000 ns become 5,250 ms.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(info.ModifiedSecs * 1000 + info.ModifiedNSecs / 1000000);
    return QStringLiteral("%1, %2 %3").arg(size, Tr("modified"), QLocale().toString(modified, QLocale::ShortFormat));
}

void TFileConflictDialog::ShowFile(QLabel *Path, QLabel *Facts, const QString &File)
{
    // The name is in the heading; the line shows the folder, the tool tip
    // the whole path.
    TJobProgressDialog::SetElided(Path, QDir::toNativeSeparators(DisplayFileName(QFileInfo(File).absolutePath())));
    Path->setToolTip(QDir::toNativeSeparators(DisplayFileName(File)));
    Facts->setText(FileFacts(File));
}

// Fills in every text that depends on the files before showing the window, so nothing remains from
// an earlier question. ApplyToAll is written only when a button was pressed; when the window is
// closed it keeps the caller's value.
TFileOpConflict TFileConflictDialog::Ask(TFileOpKind Kind, const QString &Source, const QString &Existing,
                                         bool &ApplyToAll)
{
    const QFileInfo existing(Existing);
    lblHeading->setText(Tr("The folder \"%1\" already has a file named \"%2\".")
                            .arg(QDir::toNativeSeparators(DisplayFileName(existing.absolutePath())),
                                 DisplayFileName(existing.fileName())));
    lblSourceCaption->setText(Kind == TFileOpKind::Move ? Tr("File to move, in:") : Tr("File to copy, in:"));
    ShowFile(lblSourcePath, lblSourceFacts, Source);
    ShowFile(lblExistingPath, lblExistingFacts, Existing);
    // Each question starts unticked, so a choice covers further files only when the user says so
    // this time.
    cbApplyToAll->setChecked(false);
    btnKeepBoth->setFocus();

    // exec() runs a nested event loop in which the dialog can be destroyed; the pointer then turns
    // null and the check box is not touched afterwards.
    QPointer<TFileConflictDialog> self(this);
    const int result = exec();
    // Escape and the close button give 0, which counts as Cancel just like the button.
    if (!self || result <= 0)
        return TFileOpConflict::Cancel;
    const auto choice = TFileOpConflict(result - 1);
    // Cancel ends the matter by itself, so a ticked box is ignored with it.
    ApplyToAll = choice != TFileOpConflict::Cancel && cbApplyToAll->isChecked();
    return choice;
}

// ---------------------------------------------------------------------------

bool AskDeletePermanently(const QString &File, const QString &Reason, QWidget *Parent)
{
    TTaskDialog dialog;
    dialog.Title = Tr("Delete");
    dialog.Inst = Tr("Delete this file permanently?");
    dialog.Content = Tr("\"%1\" cannot be moved to the trash: %2.").arg(QDir::toNativeSeparators(DisplayFileName(File)), Reason) +
                     QStringLiteral("\n\n") + Tr("If you delete it, it cannot be brought back.");
    // Only an explicit Yes returns true; No and closing the window both leave the file alone.
    return dialog.Execute(cbYes | cbNo, idNo, tdfAllowDialogCancellation, tiWarning, tfiBlank, 0, 0, 0, Parent) == idYes;
}

// ---------------------------------------------------------------------------

QString FileOpFailureHeading(TFileOpKind Kind, int Failed, int Total)
{
    // Builds the sentence from the counts: 2 failures of 5 copies give "2 of 5 files could not be
    // copied.", while a single file that failed gets the singular form without numbers.
    const QString verb = Kind == TFileOpKind::Copy   ? Tr("copied")
                         : Kind == TFileOpKind::Move ? Tr("moved")
                                                     : Tr("deleted");
    if (Total <= 1 && Failed == 1)
        return Tr("The file could not be %1.").arg(verb);
    // The total is raised to the number of failures when it is smaller, so 3 failures with a total
    // of 0 read "3 of 3" and not "3 of 0".
    return Tr("%1 of %2 files could not be %3.").arg(Failed).arg(qMax(Total, Failed)).arg(verb);
}

QString FileOpFailureDetails(const QStringList &Failures)
{
    return FileFailureDetails(Failures);
}

void ShowFileOpFailures(TFileOpKind Kind, int Total, const QStringList &Failures, const QString &LogFile,
                        QWidget *Parent)
{
    // A run without failures shows no message, so callers need not test for that first. The number
    // of failed files is taken from the length of this list, which therefore needs one entry per
    // file.
    if (Failures.isEmpty())
        return;
    ShowFileFailure(Kind == TFileOpKind::Copy ? Tr("Copy") : Kind == TFileOpKind::Move ? Tr("Move") : Tr("Delete"),
                    FileOpFailureHeading(Kind, int(Failures.size()), Total), Failures, LogFile, Parent);
}

// ---------------------------------------------------------------------------

TFileOpDialogQuestions::TFileOpDialogQuestions(TFileOpKind Kind, QWidget *Parent)
    : FKind(Kind), FParent(Parent), FContext(new QObject)
{
}

TFileOpDialogQuestions::~TFileOpDialogQuestions()
{
    // The context object has no parent, so it is deleted here. As it belongs to the GUI thread,
    // this object should be destroyed there too.
    delete FContext;
}

// Runs Proc on the thread of FContext and returns when it is done. Because the caller waits, Proc
// may refer to the caller's local variables, which is how the two questions below get their
// answers back.
void TFileOpDialogQuestions::OnGuiThread(const std::function<void()> &Proc)
{
    // A blocking queued call to the caller's own thread would wait for itself for ever, so Proc is
    // called directly there.
    if (QThread::currentThread() == FContext->thread()) {
        Proc();
        return;
    }
    // The worker waits for the answer; the GUI thread keeps its loop
    // running meanwhile.
    QMetaObject::invokeMethod(FContext, [&Proc] { GuardedCall(Proc); }, Qt::BlockingQueuedConnection);
}

TFileOpConflict TFileOpDialogQuestions::AskConflict(const QString &Source, const QString &Existing, bool &ApplyToAll)
{
    // Starting from Cancel means that a question that ends without an answer stops the operation
    // and overwrites nothing.
    TFileOpConflict answer = TFileOpConflict::Cancel;
    bool all = false;
    OnGuiThread([&] {
        TFileConflictDialog dialog(FParent);
        answer = dialog.Ask(FKind, Source, Existing, all);
    });
    // Written in every case: when the window was closed, Ask leaves "all" at false, and so the
    // caller gets false.
    ApplyToAll = all;
    return answer;
}

bool TFileOpDialogQuestions::AskDeletePermanently(const QString &File, const QString &Reason)
{
    bool yes = false;
    // The leading :: selects the free function; without it the name would find this two-argument
    // member. FParent is read inside the call, thus on the GUI thread, and is null when that
    // window has gone.
    OnGuiThread([&] { yes = ::AskDeletePermanently(File, Reason, FParent); });
    return yes;
}

// ---------------------------------------------------------------------------

TFileOperationProgressDialog::TFileOperationProgressDialog(TFileOpKind Kind, const QString &DestFolder,
                                                           QWidget *Parent)
    : TJobProgressDialog(Parent), FKind(Kind), lblAction(PlainLabel(QStringLiteral("lblAction"), this)),
      lblFile(PlainLabel(QStringLiteral("lblFile"), this)), lblDest(PlainLabel(QStringLiteral("lblDest"), this)),
      lblCount(PlainLabel(QStringLiteral("lblCount"), this)), lblBytes(PlainLabel(QStringLiteral("lblBytes"), this)),
      pbFiles(new QProgressBar(this)), pbBytes(new QProgressBar(this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("FileOperationProgressDialog"));
    pbFiles->setObjectName(QStringLiteral("pbFiles"));
    pbFiles->setTextVisible(false);
    pbFiles->setFixedWidth(TextWidth + 32);
    pbBytes->setObjectName(QStringLiteral("pbBytes"));
    pbBytes->setTextVisible(false);
    pbBytes->setFixedWidth(TextWidth + 32);
    // The bar counts in thousandths because QProgressBar works with int, which could not hold the
    // byte count of a file of 2 GiB or more.
    pbBytes->setRange(0, 1000);
    // The bytes of a file show once a large one comes.
    pbBytes->hide();
    lblBytes->hide();
    LayOutJobWindow({lblAction, lblFile, lblDest}, {pbFiles, lblBytes, pbBytes}, btnCancel, lblCount);
    FormCreate();

    setWindowTitle(Kind == TFileOpKind::Copy   ? Tr("Copying files")
                   : Kind == TFileOpKind::Move ? Tr("Moving files")
                                               : Tr("Deleting files"));
    QFont bold = lblAction->font();
    bold.setBold(true);
    lblAction->setFont(bold);
    // A delete has no destination, so DestFolder is not used for it.
    if (Kind == TFileOpKind::Delete)
        lblDest->setText(Tr("to the trash"));
    else
        SetElided(lblDest, Tr("to \"%1\"").arg(QDir::toNativeSeparators(DisplayFileName(DestFolder))));
    // With a total of 0 the action line takes the window title, so the title has to be set before
    // this call.
    SetProgress(0, 0, QString());
    StartShowDelay();
}

// Shows the state between two files: Done files are finished and Current is the one being handled,
// empty when there is none. With Done 4 of 10 and a current file the line says "file 5 of 10"
// while the count says "4 of 10 done".
void TFileOperationProgressDialog::SetProgress(int Done, int Total, const QString &Current)
{
    // The file being handled counts: the first file is "file 1 of N".
    const int shown = qBound(1, Done + (Current.isEmpty() ? 0 : 1), qMax(Total, 1));
    // Updates keep arriving after the user cancels, until the worker stops; this test keeps them
    // from replacing the notice with a file number.
    if (CancelRequested())
        lblAction->setText(Tr("Cancelling..."));
    else if (Total <= 0)
        lblAction->setText(windowTitle());
    else
        lblAction->setText(KindVerb(FKind) + u' ' + Tr("file %1 of %2").arg(shown).arg(Total));
    SetElided(lblFile, Current.isEmpty() ? QString() : DisplayFileName(QFileInfo(Current).fileName()));
    lblFile->setToolTip(QDir::toNativeSeparators(DisplayFileName(Current)));
    lblCount->setText(Total > 0 ? Tr("%1 of %2 done").arg(Done).arg(Total) : QString());
    FFilesDone = Done;
    // At least 1, since a range of 0 to 0 would turn the bar into Qt's busy indicator.
    FFilesTotal = qMax(Total, 1);
    // A new file starts at its first byte.
    FBytesDone = 0;
    FBytesTotal = -1;
    ShowBytes();
}

// Must follow SetProgress for the same file, because SetProgress sets the bytes back to unknown.
void TFileOperationProgressDialog::SetFileBytes(qint64 Done, qint64 Total)
{
    FBytesDone = Done;
    FBytesTotal = Total;
    ShowBytes();
}

void TFileOperationProgressDialog::ShowBytes()
{
    // The files done and the part of the current one: the bar moves
    // during a copy of one large file too.
    const qint64 part = FBytesTotal > 0 ? std::clamp<qint64>(FBytesDone * 1000 / FBytesTotal, 0, 1000) : 0;
    // Each file is worth 1000 steps whatever its size. With 2 of 5 files done and 50 of 200 MB of
    // the third copied, the part is 250 and the bar stands at 2250 of 5000.
    pbFiles->setRange(0, FFilesTotal * 1000);
    // The sum is capped at the end of the range, for example when all files count as done and
    // bytes are still reported.
    pbFiles->setValue(int(qMin<qint64>(qint64(FFilesDone) * 1000 + part, qint64(FFilesTotal) * 1000)));
    // An unknown size is -1 and therefore never counts as large.
    const bool large = FBytesTotal >= LargeFile;
    // isVisibleTo asks whether the bar would show together with the window; isVisible would be
    // false as long as the window itself is hidden.
    if (large && !pbBytes->isVisibleTo(this)) {
        pbBytes->show();
        lblBytes->show();
    }
    // Once shown, the row stays and is merely emptied for small files, so the window does not
    // change its height from file to file.
    if (!large) {
        lblBytes->clear();
        pbBytes->setValue(0);
        return;
    }
    // Written as the Save window writes them.
    lblBytes->setText(HumanFileSize(FBytesDone) + QStringLiteral(" / ") + HumanFileSize(FBytesTotal));
    pbBytes->setValue(int(part));
}

void TFileOperationProgressDialog::Cancelled()
{
    // The request needs to be made only once. The text changes here at once, as the next progress
    // report can be some time away during a large file.
    btnCancel->setEnabled(false);
    lblAction->setText(Tr("Cancelling..."));
}

// ---------------------------------------------------------------------------

std::vector<TFileOpItemResult> RunFileOperation(TFileOpKind Kind, const QStringList &Files, const QString &DestFolder,
                                                QWidget *Parent)
{
    // What the worker and the GUI thread share. The latest progress goes to
    // the window by at most one queued call at a time, so that many small
    // files do not flood the event queue.
    struct TShared
    {
        // Guards the counts, the current name and the two byte values, which are written by the
        // worker and read by the GUI thread. The atomic flags are used without it.
        QMutex Lock;
        int Done = 0;
        int Total = 0;
        QString Current;
        std::atomic<bool> UpdatePending{false};
        std::atomic<bool> Finished{false};
        std::atomic<bool> Cancel{false};
        // The bytes of the file being copied.
        qint64 BytesDone = 0;
        qint64 BytesTotal = -1;
    } shared;

    // The window may go with its parent while the files are handled.
    QPointer<TFileOperationProgressDialog> dialog = new TFileOperationProgressDialog(Kind, DestFolder, Parent);
    // The reference to shared stays valid because this function deletes the window before it
    // returns.
    dialog->SetOnCancel([&shared] { shared.Cancel = true; });
    QEventLoop loop;
    // Without its window the run could no longer be cancelled by the user, so the loss of the
    // window cancels it. The deletion at the end of this function triggers this as well, when the
    // work is already over.
    QObject::connect(dialog.data(), &QObject::destroyed, &loop, [&shared] { shared.Cancel = true; });
    // The questions belong to the owner window, never to the progress window,
    // which steps aside while they are open.
    TFileOpDialogQuestions questions(Kind, Parent);
    TFileOperation operation(Kind, DestFolder, &questions);
    operation.SetCancelFlag(&shared.Cancel);

    // Runs on the GUI thread. The pending flag is cleared under the lock that also covers the
    // reading, so a change stored later finds it false and queues a new update; cleared after
    // unlocking, the last values could stay unshown. SetProgress comes first because it resets the
    // bytes.
    const auto update = [&shared, dialog] {
        GuardedCall([&] {
            QMutexLocker lock(&shared.Lock);
            shared.UpdatePending = false;
            if (dialog) {
                dialog->SetProgress(shared.Done, shared.Total, shared.Current);
                dialog->SetFileBytes(shared.BytesDone, shared.BytesTotal);
            }
        });
    };
    // Only the call that turns the flag from false to true queues an update. If 500 small files
    // finish before the GUI thread gets round to it, one update shows the latest state.
    const auto post = [&shared, &loop, update] {
        if (!shared.UpdatePending.exchange(true))
            QMetaObject::invokeMethod(&loop, update, Qt::QueuedConnection);
    };
    // The inner block releases the lock before post(), so an update that starts at once need not
    // wait for it.
    operation.SetOnBytes([&shared, post](qint64 Done, qint64 Total) {
        {
            QMutexLocker lock(&shared.Lock);
            shared.BytesDone = Done;
            shared.BytesTotal = Total;
        }
        post();
    });
    std::vector<TFileOpItemResult> results;
    std::thread worker([&] {
        // Called with the state of the whole run. The byte values are reset together with the file
        // name, otherwise the new file would briefly show the bytes of the previous one. Returning
        // false after a cancel asks the operation to stop.
        results = operation.Run(Files, [&](int Done, int Total, const QString &Current) {
            {
                QMutexLocker lock(&shared.Lock);
                shared.Done = Done;
                shared.Total = Total;
                shared.Current = Current;
                shared.BytesDone = 0;
                shared.BytesTotal = -1;
            }
            post();
            return !shared.Cancel.load();
        });
        // Set before the quit is queued, so that after a normal end the waiting loop below is not
        // entered.
        shared.Finished = true;
        // Queued on purpose: if the work is over before exec() has started, a direct quit would
        // have no effect and the loop would run on. The queued one is delivered once the loop is
        // running.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // A loop that ended before the work did (the program quits, and no new
    // loop would run) stops the work; the events are still served, so that
    // a question the worker waits for is answered (by Cancel).
    while (!shared.Finished) {
        shared.Cancel = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is waiting, so the short sleep keeps this
        // loop from using a whole processor core.
        QThread::msleep(2);
    }
    // Only after the join may results be read here, and a std::thread that is still joinable ends
    // the program when it is destroyed.
    worker.join();
    // An update can still be queued for the loop; it is dropped, as there is nothing left to show.
    QCoreApplication::removePostedEvents(&loop);
    // The pointer is null when the parent already deleted the window, and deleting null does
    // nothing.
    delete dialog.data();
    return results;
}
