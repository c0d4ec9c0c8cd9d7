#pragma once
// The preview pane of this program ("EMLInfo" in the scheme's layout) and
// the nested preview of attached messages: opens a mail file through the
// mail file request and shows it in the mail preview (its attachments give
// their data when asked, from the file), shows contacts (vCard
// files, contact items) as a card, and takes mail files dropped onto it.
#include "preview/ContactInfo.h"
#include "preview/frMailInfo.h"

#include <atomic>
#include <functional>

class TMailFileState;

class TEMLInfoFrame : public TMailInfoFrame
{
    Q_OBJECT
public:
    explicit TEMLInfoFrame(QWidget *Parent = nullptr);
    ~TEMLInfoFrame() override;

    // Opens and shows the file; an empty name or a folder empties the
    // pane; a file that cannot be read says so and why (no message box). A
    // file larger than SyncReadBytes is read on a thread of its own: the
    // pane is empty until its message is shown, and a file given meanwhile
    // replaces it (the late answer is dropped).
    void FileChanged(const QString &FileName) override;
    static constexpr qint64 SyncReadBytes = qint64(1) << 20;
    // Shows a message made elsewhere (an attached message read where it
    // lies in its mail file): no file is read, and one being read for the
    // pane is no longer wanted.
    void MessageChanged(const TMailPreviewContent &Content);
    // The file FileName is a copy the user knows as Name (an attached
    // message's temporary copy): why it cannot be read names Name, not a
    // path the user never saw. An empty FileName ends it.
    void ShowFileAs(const QString &FileName, const QString &Name);
    // Whether a file is being read for the pane.
    bool Loading() const { return FLoading; }
    // Whether the parts of a large file past its shown start are being read.
    bool ReadingParts() const { return FReadingParts; }
    // Whether the bytes of a large file shown are being read to prove a
    // later touch of its times alone harmless.
    bool ProvingFile() const { return FProvingFile; }
    // Shows the first dropped path the project accepts (links followed,
    // folders skipped); true when one was shown.
    bool DropFiles(const QStringList &Paths);

protected:
    void ShowContact() override;
    void OnViewsMade() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ShowRead(const TMailPreviewContent &Content);
    // Reads a file as the preview shows it; false with the reader's message
    // when it cannot be read.
    static bool ReadPreview(const QString &FileName, TMailPreviewContent &Content, QString &Error);
    // A pane saying that the file could not be read, and why.
    void ShowReadError(const QString &Error);
    void ReadInBackground(const QString &FileName);
    void ReadWholeParts(const std::shared_ptr<IMailWholeParts> &Whole);
    // Proves the bytes of a file larger than the preview's read beside the
    // window, when the read that showed it did not (an item whose reader
    // left values where they lie), so that a later touch of its times alone
    // does not refuse what it hands out; given up when another file is
    // shown.
    void KeepProofOf(const std::shared_ptr<TMailFileState> &State);
    // Runs Work on the pane's reader for the file wanted now, and what it
    // returns on the window's thread if that file is still wanted then:
    // files asked for one after the other (keys held down in the list) are
    // not all read, only the last one.
    void OnReader(std::function<std::function<void(TEMLInfoFrame &)>()> Work);

    // The number of the last file asked for: a reading of an earlier one
    // is not started, and its answer is dropped.
    std::shared_ptr<std::atomic<quint64>> FWanted = std::make_shared<std::atomic<quint64>>(0);
    class QThreadPool *FReader = nullptr; // child; one file at a time
    bool FLoading = false;
    bool FReadingParts = false;
    bool FProvingFile = false;
    // The calendar whose one event is shown (the event lives in it).
    std::shared_ptr<IMailMessage> FCalendar;
    QString FCopyPath, FCopyName; // ShowFileAs
    std::unique_ptr<TContactInfo> FContactInfo;
};

void RegisterEMLInfo();
