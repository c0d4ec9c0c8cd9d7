#pragma once
// The attachments of the mail preview. TMailAttachmentFrame is the page of
// one attachment: on first opening it writes the attachment to a temporary
// copy and shows it in a nested preview chosen by its name (PDF, mail file,
// picture), else in the preview host (text and office documents), else it
// says that it cannot preview it. TMailAttachmentTapeFrame is the strip
// above the pages that shows the chosen attachment as a card with Save,
// Save all and Print. GUI thread only.
#include "message/AttachHandOut.h"
#include "preview/HostPreviewHandler.h"
#include "model/MailMsgIntf.h"
#include "framework/cmFrame.h"
#include "preview/frInfo.h"

#include <QList>
#include <atomic>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QToolBar;
class QToolButton;
class TDocumentPrintJob;
class TTapeGrid;
struct TPageContent;

// A copy of an attachment in a private folder of its own inside the run's
// private temporary folder, created exclusively under the attachment's
// safe name (its extension only letters and digits); the file and its
// folder are deleted when the last holder lets go (a print still reading
// it holds it too).
class TAttachTempCopy
{
public:
    // Writes the attachment's whole content through the route that hands
    // attachments out (off the window's thread: it reads the mail file).
    // Raises when the copy cannot be made whole; nothing is left then.
    static std::shared_ptr<TAttachTempCopy> Write(IMailAttach &Attach, const THandOutStep &Step = {});
    ~TAttachTempCopy();
    QString FileName() const { return FFileName; }

private:
    explicit TAttachTempCopy(QString FileName) : FFileName(std::move(FileName)) {}
    QString FFileName;
    QString FFolder; // the copy's own private folder
};

// Writes the attachment's whole content into an open device, through the
// one route that hands attachments out (AttachHandOut.h): raises
// EInOutError when it cannot be read whole or written, EHandOutCancelled
// when Step stops it.
void CopyAttachContent(IMailAttach &Attach, QIODevice &Target, const THandOutStep &Step = {});

// The extension a temporary copy gets: the name's extension with only its
// ASCII letters and digits, at most 16 of them.
QString TempCopyExtension(const QString &FileName);
// The nested preview an attachment gets by its name, or by the first bytes
// of its content (a TNEF stream, whatever its name; a picture under a name
// the preview host does not show): "PDFView", "EMLInfo", "ImageView" (every
// picture type the installed image readers read), or empty for the preview
// host.
QString NestedPreviewKind(const QString &FileName, const QByteArray &Head = QByteArray());
// The name an attachment is saved under (Save, Save all): the safe name,
// or "attachment N" (N = Index + 1) for an attachment without one, put in
// front of a name that would begin with a dot (a bare extension such as
// ".gif" that a reader gives an unnamed picture), so that no saved file is
// hidden.
QString AttachmentSaveName(const QString &FileName, int Index);

class TMailAttachmentFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TMailAttachmentFrame(QWidget *Parent = nullptr);
    ~TMailAttachmentFrame() override;

    // Shows an attachment (the previous copy is deleted first). One of at
    // most SyncOpenBytes is shown at once; a larger one, or one whose size
    // is still being read, is read beside the window while the page says
    // so with a bar and Cancel (Reading), and shown when it has been read.
    // Only a preview that reads a file gets a copy; a text is read up to
    // what its view shows.
    void Open(const std::shared_ptr<IMailAttach> &Attach);
    static constexpr qint64 SyncOpenBytes = qint64(4) << 20;
    // Whether the attachment is being read for the page.
    bool Reading() const;

    bool Loaded() const { return FLoaded; }
    std::shared_ptr<IMailAttach> Attach() const { return FAttach; }
    TInfoFrame *InfoFrame() const { return FInfoFrame; }
    THostPreviewHandler *Preview() const { return FPreview; }
    QString TempFile() const;
    // The control that shows the attachment and takes the keys (scrolls
    // it); none while nothing is shown.
    QWidget *DocumentWidget() const;
    // The page's stops of the window's Tab ring (its preview's buttons).
    QList<QWidget *> TabStops() const;
    bool ErrorShown() const;
    // The text shown in place of a preview.
    QString ErrorText() const;

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void ReadInBackground(const std::shared_ptr<IMailAttach> &Attach, qint64 Known);
    void ShowPageContent(const TPageContent &Page);
    void ShowReading(bool Reading, qint64 Whole);
    // Shows Text, or "Cannot preview attachment", in place of a preview;
    // with a Reason, the attachment's name and the reason below it.
    void ShowError(const QString &Text = QString(), const QString &Reason = QString());
    void PlaceChildren();
    // Shows the copy FTempFile in the nested preview.
    void ShowCopy();

    QLabel *lbError;
    QString FErrorText; // what lbError says, as plain text
    QPointer<TInfoFrame> FInfoFrame;
    QPointer<THostPreviewHandler> FPreview;
    std::shared_ptr<TAttachTempCopy> FTempFile;
    std::shared_ptr<IMailAttach> FAttach;
    bool FLoaded = false;
    // The number of the last opening: a reading for an earlier one stops
    // and its answer is dropped.
    std::shared_ptr<std::atomic<quint64>> FOpening = std::make_shared<std::atomic<quint64>>(0);
    struct TReadProgress
    {
        std::atomic<qint64> Done{0}, Whole{-1};
    };
    std::shared_ptr<TReadProgress> FProgress = std::make_shared<TReadProgress>();
    QPointer<QWidget> FReading; // the page while the attachment is read
    class QProgressBar *FReadingBar = nullptr;
    class QTimer *FReadingTimer = nullptr;
};

class TMailAttachmentTapeFrame : public QFrame
{
    Q_OBJECT
public:
    static constexpr int ToolbarWidth = 152;
    static constexpr int ButtonWidth = 32;

    explicit TMailAttachmentTapeFrame(QWidget *Parent = nullptr);
    ~TMailAttachmentTapeFrame() override;

    // Shows the attachment as the single card, shows the tape and makes its
    // grid the active one.
    // Index is the attachment's place in its message (for the name Save
    // proposes when it has none).
    void Build(const std::shared_ptr<IMailAttach> &Attach, int Index = 0);
    // Asks for a file name and saves the attachment there.
    void Save();
    // Writes the attachment to FileName (replaced only by a complete copy);
    // raises when it cannot.
    void SaveTo(const QString &FileName);
    // Prints the attachment on a printer the user chooses.
    void Print();
    // Opens a copy of the attachment with the desktop's program for it.
    void Open();
    // The tape's stops of the window's Tab ring, in order (the visible
    // buttons); none while the tape is hidden.
    QList<QWidget *> TabStops() const;
    // The name Save proposes.
    QString ProposedName() const;

    TTapeGrid *View() const { return FView; }
    QToolButton *LeftButton() const { return FLeft; }
    QToolButton *RightButton() const { return FRight; }
    QAction *miSave() const { return FSave; }
    QAction *miSaveAll() const { return FSaveAll; }
    QAction *miPrint() const { return FPrint; }
    std::shared_ptr<IMailAttach> Attach() const { return FAttach; }
    QString TempFile() const;
    // Print jobs still running.
    int RunningPrints() const { return int(FJobs.size()); }

    void SetOnSaveAll(std::function<void()> E) { FOnSaveAll = std::move(E); }
    // Sets up the printer for a print; false cancels it. Not assigned: the
    // print dialog.
    void SetOnPreparePrinter(std::function<bool(QPrinter &)> E) { FOnPreparePrinter = std::move(E); }
    // A print ended (for the owner and tests).
    void SetOnPrinted(std::function<void(bool Ok, const QString &Error)> E) { FOnPrinted = std::move(E); }

protected:
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void UpdateButtons();
    bool PreparePrinter(QPrinter &Printer);
    // Writes the copy of the attachment when there is none yet; false when
    // it was not written (told to the user, or cancelled).
    bool WriteCopy(const QString &Title, const QString &NoContent);

    QWidget *pnToolbar;
    QToolBar *tbAttach;
    QAction *FSave;
    QAction *FSaveAll;
    QAction *FPrint;
    TTapeGrid *FView;
    QToolButton *FLeft;
    QToolButton *FRight;
    std::shared_ptr<IMailAttach> FAttach;
    int FIndex = 0;
    std::shared_ptr<TAttachTempCopy> FTempFile;
    QList<std::shared_ptr<TAttachTempCopy>> FOpened; // copies handed to the desktop
    QList<TDocumentPrintJob *> FJobs; // children of the tape
    std::function<void()> FOnSaveAll;
    std::function<bool(QPrinter &)> FOnPreparePrinter;
    std::function<void(bool, const QString &)> FOnPrinted;
};
