#pragma once
// The file store of this program: the folder listing of TFileStore plus the
// mail columns (subject, sender, recipients, date, attachment flag, raw
// headers, sender IP), filled in the background from each ".eml" and ".msg"
// file. The store's workers open a file through the mail file request (the
// reader is chosen by content, so a MIME text named .msg and a compound file
// named .eml are both read right) on their own thread; the GUI thread then
// writes the details into the row.
//
// A store named "report" (any letter case) is a report store: FilePath is
// shown, the raw headers are filled, and a Body field holds the start of the
// message's text as the preview's Text tab shows it. A report store reads
// each file once, whole, for all of that: a report asks every row's texts
// more than once (the PDF report measures, breaks and draws them).
#include "FileStore.h"

#include <atomic>

class IMailRecipient;
class IMailRecipientList;

// The full form of an address as the list shows it: "Name <address>", or the
// bare address when the name is empty or equals it. A name holding any of
// " ( ) \ gets a backslash before each of them and double quotes round it; a
// name holding a blank is quoted too; a name that already begins or ends
// with a double quote is never quoted again.
QString MailFullAddress(const QString &Name, const QString &EMail);
// The full forms of every address of a list, joined by ", ".
QString MailFullAddresses(const std::shared_ptr<IMailRecipientList> &List);
// What the list shows for the addresses of a list: each display name without
// header quoting (the address when there is none), joined by ", ".
QString MailDisplayNames(const std::shared_ptr<IMailRecipientList> &List);

class TEMLFileStore : public TFileStore
{
public:
    // Longest text a report's Body field holds (the longest text a
    // spreadsheet cell takes).
    static constexpr int MaxBodyChars = 32767;
    // A message inside a ZIP archive up to this size is read whole for the
    // list's columns; a larger one only up to its header.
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

protected:
    void CreateFields() override;
    void DoEndUpdate() override;
    // Also a message inside a ZIP archive ("/data/mail.zip/a.eml"), read from
    // the archive: whole up to ArchiveItemMaxBytes, else its start.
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
};

// Module registration: TEMLFileStore becomes the process-wide file-store
// class (the main list "files" and the report stores).
void RegisterEMLFileStore();
