#include "preview/frEMLInfo.h"

#include "FileNameBytes.h"
#include "ClassMan.h"
#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "framework/GuiUtils.h"
#include "model/MailBodyText.h"
#include "model/MailFileState.h"
#include "message/MailPreviewRead.h"
#include "dmProject.h"
#include "xShell.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

TEMLInfoFrame::TEMLInfoFrame(QWidget *Parent) : TMailInfoFrame(Parent)
{
    // Files dropped on any of the views are shown; the views themselves
    // never navigate to a dropped file.
    for (QPlainTextEdit *edit : {BodyTextView(), HeadersTextView()}) {
        edit->setAcceptDrops(true);
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
    }
    // The HTML views when they were made with the frame (else when made).
    if (HasViews())
        OnViewsMade();
}

void TEMLInfoFrame::OnViewsMade()
{
    for (QWidget *w : {static_cast<QWidget *>(BodyView()), static_cast<QWidget *>(HeaderView())}) {
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
}

TEMLInfoFrame::~TEMLInfoFrame()
{
    // A reading under way ends before the frame does; its answer is dropped.
    ++*FWanted;
    if (FReader) {
        FReader->clear();
        FReader->waitForDone();
    }
}

void TEMLInfoFrame::FileChanged(const QString &FileName)
{
    TMailInfoFrame::FileChanged(FileName);
    // A reading of the file before is no longer wanted.
    ++*FWanted;
    FLoading = false;
    FReadingParts = false;
    FProvingFile = false;
    // The file is read when it can be shown.
    if (ShowWhenViewsMade([this, FileName] { FileChanged(FileName); }))
        return;
    if (FileName.isEmpty() || FileName.endsWith(u'/') || FileName.endsWith(u'\\') || IsFolderPath(FileName)) {
        ClearView();
        return;
    }
    // A large file is read and decoded beside the window, which answers
    // the user meanwhile; a small one at once, without an empty pane
    // between two messages.
    if (FileStatusOf(FileName).Size > SyncReadBytes) {
        FCalendar.reset();
        ShowReadingPage();
        ReadInBackground(FileName);
        return;
    }
    TMailPreviewContent content;
    QString error;
    // Without attachment data: the pages read it when they need it.
    if (ReadPreview(FileName, content, error))
        ShowRead(content);
    else
        ShowReadError(error);
}

void TEMLInfoFrame::MessageChanged(const TMailPreviewContent &Content)
{
    TMailInfoFrame::FileChanged(QString());
    ++*FWanted;
    FLoading = false;
    FReadingParts = false;
    FProvingFile = false;
    if (ShowWhenViewsMade([this, Content] { MessageChanged(Content); }))
        return;
    ShowRead(Content);
}

bool TEMLInfoFrame::ReadPreview(const QString &FileName, TMailPreviewContent &Content, QString &Error)
{
    try {
        Content = ReadMailPreview(FileName);
        return true;
    } catch (const Exception &e) {
        Error = e.Message();
    } catch (const std::exception &e) {
        Error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Nothing thrown by the readers is of another kind; the pane still
        // says that the file could not be read.
        Error = QStringLiteral("Unknown error");
    }
    return false;
}

void TEMLInfoFrame::OnReader(std::function<std::function<void(TEMLInfoFrame &)>()> Work)
{
    if (!FReader) {
        FReader = new QThreadPool(this);
        FReader->setMaxThreadCount(1);
    }
    const quint64 number = FWanted->load();
    const std::shared_ptr<std::atomic<quint64>> wanted = FWanted;
    const QPointer<TEMLInfoFrame> self(this);
    FReader->start([self, wanted, number, Work = std::move(Work)] {
        if (wanted->load() != number)
            return;
        std::function<void(TEMLInfoFrame &)> done = Work();
        QMetaObject::invokeMethod(
            qApp,
            [self, wanted, number, done = std::move(done)] {
                if (!self || wanted->load() != number)
                    return;
                GuardedCall([&] { done(*self); });
            },
            Qt::QueuedConnection);
    });
}

void TEMLInfoFrame::ReadInBackground(const QString &FileName)
{
    FLoading = true;
    OnReader([FileName]() -> std::function<void(TEMLInfoFrame &)> {
        auto content = std::make_shared<TMailPreviewContent>();
        QString error;
        const bool ok = ReadPreview(FileName, *content, error);
        return [content, ok, error](TEMLInfoFrame &Frame) {
            Frame.FLoading = false;
            if (ok)
                Frame.ShowRead(*content);
            else
                Frame.ShowReadError(error);
        };
    });
}

void TEMLInfoFrame::ShowRead(const TMailPreviewContent &Content)
{
    // A calendar of one event shows as that event's message (summary,
    // time, place, attendees, description); one of several events lists
    // them as attachments, each shown the same way when opened.
    FCalendar.reset();
    if (Content.FileMsg != Content.Msg)
        FCalendar = Content.FileMsg;
    try {
        ShowContent(Content);
    } catch (const Exception &e) {
        ShowReadError(e.Message());
        return;
    } catch (const std::exception &e) {
        ShowReadError(QString::fromUtf8(e.what()));
        return;
    }
    // The start of a large file is shown: its other parts, and the sizes
    // of those it cuts, are read beside the window and join the list. That
    // read passes every byte of the file in order and so proves it (a file
    // changed under it no read can prove).
    if (const auto whole = Supports<IMailWholeParts>(Content.Msg); whole && whole->WholePartsPending()) {
        ReadWholeParts(whole);
        return;
    }
    // A large item whose reader left values where they lie (an Outlook
    // item's streams, a TNEF file's large attachment data) was not read
    // whole to be shown: it is proven beside the window by a read of its
    // own.
    if (Content.FileState && !Content.FileState->ProofKept())
        KeepProofOf(Content.FileState);
}

void TEMLInfoFrame::KeepProofOf(const std::shared_ptr<TMailFileState> &State)
{
    const std::shared_ptr<std::atomic<quint64>> wanted = FWanted;
    const quint64 number = wanted->load();
    FProvingFile = true;
    OnReader([State, wanted, number]() -> std::function<void(TEMLInfoFrame &)> {
        State->KeepProof([&] { return wanted->load() != number; });
        return [](TEMLInfoFrame &Frame) { Frame.FProvingFile = false; };
    });
}

void TEMLInfoFrame::ReadWholeParts(const std::shared_ptr<IMailWholeParts> &Whole)
{
    FReadingParts = true;
    // The list shown: the rest may make the message another (a mail that
    // only wraps S/MIME data is read as the message the data holds), its
    // bodies and attachments then shown anew.
    const auto msg = Supports<IMailMessage>(Whole);
    const auto listed = msg ? msg->Attaches() : nullptr;
    OnReader([Whole, msg, listed]() -> std::function<void(TEMLInfoFrame &)> {
        QString error;
        const bool ok = Whole->ReadWholeParts(error);
        return [Whole, msg, listed, ok, error](TEMLInfoFrame &Frame) {
            Frame.FReadingParts = false;
            if (ok) {
                Whole->AdoptWholeParts();
                if (msg && msg->Attaches() != listed) {
                    Frame.ShowRead(MailPreviewContent(msg));
                    return;
                }
                Frame.RefreshAttachments();
                return;
            }
            // A file that went or changed meanwhile: the list says why its
            // rest is not shown (no size is counted any more), and its parts
            // tell the same when they are asked for.
            Frame.SetWholePartsError(error.isEmpty() ? QStringLiteral("The message could not be read whole") : error);
        };
    });
}

void TEMLInfoFrame::ShowFileAs(const QString &FileName, const QString &Name)
{
    FCopyPath = FileName;
    FCopyName = Name;
}

void TEMLInfoFrame::ShowReadError(const QString &Error)
{
    FCalendar.reset();
    QString reason = Error;
    if (!FCopyPath.isEmpty() && !FCopyName.isEmpty())
        reason.replace(FCopyPath, FCopyName);
    ShowUnreadable(reason);
}

void TEMLInfoFrame::ShowContact()
{
    const auto contact = Supports<IContact>(FMsg);
    if (!contact)
        return;
    if (!FContactInfo)
        FContactInfo = std::make_unique<TContactInfo>();
    ShowBodyPage(FContactInfo->BuildHTML(*contact, Images));
}

bool TEMLInfoFrame::DropFiles(const QStringList &Paths)
{
    for (QString path : Paths) {
        if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
            path = GetShellLinkTarget(path);
        if (path.isEmpty() || IsFolderPath(path))
            continue;
        if (CurrentProjectData && !CurrentProjectData->IsFileAcceptable(path))
            continue;
        FileChanged(path);
        return true;
    }
    return false;
}

bool TEMLInfoFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(Event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(Event);
        const QStringList paths = LocalFilesOfMimeData(drop->mimeData());
        GuardedCall([&] { DropFiles(paths); });
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return TMailInfoFrame::eventFilter(Watched, Event);
}

void RegisterEMLInfo()
{
    RegisterClassByName(QStringLiteral("EMLInfo"), MakeClassRef<TEMLInfoFrame>());
}
