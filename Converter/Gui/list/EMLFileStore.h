#pragma once
// The file store of this program: the folder listing of TFileStore plus the
// mail columns (subject, sender, recipients, date, attachment flag, raw
// headers, sender IP), filled in the background from every mail file the
// readers know (and TNEF streams of any name). The store's workers, one per
// core, read each file's row (MailListRow.h: a MIME file from its head, an
// item by its content, with memory bounded whatever the file's size); the
// GUI thread then writes the row's details.
//
// A store named "report" (any letter case) is a report store: FilePath is
// shown, the raw headers are filled, and a Body field holds the start of the
// message's text as the preview's Text tab shows it. A report store reads
// each file once for all of that (a MIME file from its head, as far as its
// bodies and first attachment need), not through the list's head reader:
// a report asks every row's texts more than once (the PDF report measures,
// breaks and draws them).
#include "list/FileStore.h"
#include "rows/MailListRow.h"

#include <atomic>

class TEMLFileStore : public TFileStore
{
public:
    // Longest text a report's Body field holds (the longest text a
    // spreadsheet cell takes).
    static constexpr int MaxBodyChars = 32767;
    // An item inside a ZIP archive that must be read whole for the list's
    // columns (an Outlook item, a TNEF stream) up to this size; a larger one
    // has no columns. A MIME message is read as far as the list reads a file.
    static constexpr qint64 ArchiveItemMaxBytes = qint64(64) << 20;

    explicit TEMLFileStore(const QString &AName);
    ~TEMLFileStore() override;

    TMemField *fieldSubject() const { return FfieldSubject; }
    TMemField *fieldSender() const { return FfieldSender; }
    TMemField *fieldRecipient() const { return FfieldRecipient; }
    TMemField *fieldCC() const { return FfieldCC; }
    TMemField *fieldBCC() const { return FfieldBCC; }
    TMemField *fieldDate() const { return FfieldDate; }
    TMemField *fieldAttachments() const { return FfieldAttachments; }
    TMemField *fieldHeaders() const { return FfieldHeaders; }
    TMemField *fieldSenderIP() const { return FfieldSenderIP; }
    TMemField *fieldBody() const { return FfieldBody; }
    bool IsReport() const { return FIsReport; }

    // The fields in the order the list shows them first: File name (or, in
    // a report store, FilePath), Date, Sender, To, Subject, then the others
    // in their own order.
    QStringList ColumnOrder() const;
    // The Body of the current row: the start of its message's text, at most
    // MaxBodyChars characters (empty when the file cannot be read or its
    // details are not read yet). Report stores only.
    QString BodyText() const;

    void PostInfoObject(TInfoObject *Info, int Level) override;
    // Every core reads files (each row on one thread).
    int InfoThreads(int Level) const override;
    // How many threads read rows; 0 (the default) for one per core.
    void SetInfoThreads(int Count) { FInfoThreads = Count; }

protected:
    void CreateFields() override;
    void DoEndUpdate() override;
    // Also a message inside a ZIP archive ("/data/mail.zip/a.eml"), read from
    // the archive.
    std::unique_ptr<TInfoObject> GetInfoObject(const QString &FileName, int Level) override;

private:
    TMemField *FfieldSubject = nullptr;
    TMemField *FfieldSender = nullptr;
    TMemField *FfieldRecipient = nullptr;
    TMemField *FfieldCC = nullptr;
    TMemField *FfieldBCC = nullptr;
    TMemField *FfieldDate = nullptr;
    TMemField *FfieldAttachments = nullptr;
    TMemField *FfieldHeaders = nullptr;
    TMemField *FfieldSenderIP = nullptr;
    TMemField *FfieldBody = nullptr;
    bool FIsReport = false;
    bool FIsReportName = false; // "report": FilePath shown, Body added
    // What the workers may read of the window's state: whether the Sender
    // IP column is shown (taken when an update ends, before they start).
    std::atomic<bool> FResolveSenderIP{false};
    int FInfoThreads = 0;
};

// Module registration: TEMLFileStore becomes the process-wide file-store
// class (the main list "files" and the report stores).
void RegisterEMLFileStore();
