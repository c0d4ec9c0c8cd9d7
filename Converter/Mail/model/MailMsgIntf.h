#pragma once
// The mail message model: the one set of interfaces through which every mail
// reader (MIME, MSG, TNEF, vCard, calendar) presents what it read, and which
// every consumer (tasks, message page, filter, file store, preview) uses.
//
// Interfaces are abstract classes held by std::shared_ptr. An object that
// offers an optional face (IMailMessage4, IMailAttach2, IMailRecipientList2,
// IMailMessageFile, IFakeMailMessage, IContact, IMeeting, IFileMailMsg) either
// derives from it, or answers it in QueryFace when the answer depends on its
// state or comes from another object (an aggregated reader answers through its
// controller, normally the file request). Callers ask with Supports<IFace>(x):
// an empty result means the face is not offered.
//
// How a reader fills the model:
//  - Text is QString, a missing value is the empty string; dates are
//    TDateTime (days since 1899-12-30, local time), 0 = none.
//  - Sender() is never empty: use TEmptySender when there is no sender.
//    Attaches() is never empty: a list whose Count() is 0 when there are none.
//  - Attachments derive from TCustomMailAttach and answer the name their
//    file gives in RawFileName; FileName, made from it in that one place,
//    is a safe base name.
//  - Lists derive from TCustomMailAttachList / TCustomMailRecipientList
//    (MailMsgObj.h) and implement GetAttach/Count or GetRecipient/Count.
//  - An object handed out must keep alive whatever it reads from: hold the
//    data by shared_ptr, or hand out an aliasing shared_ptr of its owner
//    (std::shared_ptr<I>(owner, inner)), so that no attachment, recipient or
//    stream ever points into a freed reader.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <typeinfo>

using TDateTime = double;

enum TMailAddressType { matSMTP = 0, matEX = 1, matEXResolved = 2 };
enum TMailRecipientType { mrtOriginator = 0, mrtTo = 1, mrtCC = 2, mrtBCC = 3, mrtUnknown = 4 };
enum TMailBodyType { mbtText = 0, mbtHTML = 1, mbtRTF = 2 };
enum TMailDateType { mdClientSubmit = 0, mdDelivery = 1, mdCreation = 2, mdModification = 3 };

// Base of every mail interface. QueryFace lets an object decide about a face
// itself: it returns true when it decided, with Out holding the face (the
// shared_ptr<IFace> converted to shared_ptr<void>) or empty when refused; it
// returns false to let Supports() fall back to a dynamic cast.
class IMailInterface
{
public:
    virtual ~IMailInterface() = default;
    virtual bool QueryFace(const std::type_info &face, std::shared_ptr<void> &out)
    {
        (void)face;
        (void)out;
        return false;
    }
};

template<class IFace, class X>
std::shared_ptr<IFace> Supports(const std::shared_ptr<X> &obj)
{
    if (!obj)
        return nullptr;
    std::shared_ptr<void> out;
    if (static_cast<IMailInterface *>(obj.get())->QueryFace(typeid(IFace), out))
        return std::static_pointer_cast<IFace>(out);
    return std::dynamic_pointer_cast<IFace>(obj);
}

// Helper for QueryFace implementations: answers Face with Value.
template<class IFace>
bool AnswerFace(std::shared_ptr<void> &out, const std::shared_ptr<IFace> &value)
{
    out = value;
    return true;
}

class IMailRecipient;
class IMailRecipientList;
class IMailAttach;
class IMailAttachList;

// Enumerator of a list: MoveNext advances (false past the end), Current is
// the item at the position (none before the first MoveNext), Reset rewinds.
template<class T>
class IMailEnumerator : public virtual IMailInterface
{
public:
    virtual bool MoveNext() = 0;
    virtual std::shared_ptr<T> Current() = 0;
    virtual void Reset() = 0;
};

class IMailMessage : public virtual IMailInterface
{
public:
    virtual std::shared_ptr<IMailRecipient> Sender() = 0;
    virtual QString SenderIP() = 0;
    virtual QString Subject() = 0;
    virtual std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) = 0;
    virtual QString Body(TMailBodyType bType) = 0;
    virtual TDateTime Date(TMailDateType dType) = 0;
    virtual QString Headers() = 0;
    virtual std::shared_ptr<IMailAttachList> Attaches() = 0;
};

class IMailMessage4 : public virtual IMailInterface
{
public:
    // The reader's own line list of the body, valid while the message is
    // held; nullptr when there is none.
    virtual const QStringList *BodyStrings(TMailBodyType bType) = 0;
};

class IMailAttach : public virtual IMailInterface
{
public:
    // The name to show and to save under: a safe base name (readers derive
    // from TCustomMailAttach, which makes it from the name in the file).
    virtual QString FileName() = 0;
    // The data, owned by the attachment (shared with the caller), or none.
    virtual std::shared_ptr<QIODevice> Content() = 0;
    virtual QString ContentID() = 0;
    virtual QString ContentType() = 0;
    virtual QString ContentDisposition() = 0;
    virtual QString ContentLocation() = 0;
    virtual std::shared_ptr<IMailMessage> AsMailMessage() = 0;
};

// The name an attachment's file gives it, folders and all, as read: for
// showing only. FileName is the attachment's name for everything else.
class IMailAttachRawName : public virtual IMailInterface
{
public:
    virtual QString RawFileName() = 0;
};

class IMailAttach2 : public virtual IMailInterface
{
public:
    virtual uint32_t Size() = 0;
};

// An attachment that knows whether it holds its whole content: one of a
// message read only in part, whose whole could not be read, holds only its
// start. Nothing may hand such content out as the attachment.
class IMailAttachWhole : public virtual IMailInterface
{
public:
    // Why the content is not whole; empty when it is.
    virtual QString CutReason() = 0;
    // Bytes of the whole content, also past 4 GB (Size of IMailAttach2
    // stops there), as the file's structure gives them; -1 when not known.
    virtual qint64 WholeSize() = 0;
    // Why the mail file the content is read from is no longer the file the
    // attachment was read from (deleted, cut short or replaced since); empty
    // when it still is, or when the attachment was read from no file.
    virtual QString SourceChange() = 0;
    // Whether SourceChange answers at once: false while it would read the
    // whole of a large file to prove it unchanged (its times moved since
    // it was shown), which the window's thread does not do.
    virtual bool SourceChangeQuick() { return true; }
    // The whole size, counted now when WholeSize does not know it yet
    // (long: never on the window's thread).
    virtual qint64 CountedWholeSize() { return WholeSize(); }
    // The message the attachment is, read where it lies in the mail file
    // the attachment was read from (its parts read from there, nothing
    // copied); none when it is no such message (long for a part of a large
    // file's start: never on the window's thread). Raises EInOutError when
    // the file cannot be read whole.
    virtual std::shared_ptr<IMailMessage> PlacedMessage() { return nullptr; }
};

// A message read from the start of a large mail file: the parts past its
// start are read from the whole file on request, beside the window. Also
// what tells that a message's file ends inside it.
class IMailWholeParts : public virtual IMailInterface
{
public:
    // Whether parts of the file are still to be read.
    virtual bool WholePartsPending() = 0;
    // Reads the part tree of the whole file and counts every attachment's
    // size (long: never on the window's thread). False with the reason
    // when the file cannot be read whole.
    virtual bool ReadWholeParts(QString &Error) = 0;
    // On the thread that shows the message, after ReadWholeParts: the
    // attachments past the start join the message's list (appended), and
    // every size is known.
    virtual void AdoptWholeParts() = 0;
    // Why the message is not whole (its file ends inside it, or could not
    // be read whole): attachments it holds may be missing, told by this
    // rather than by a part. Empty when it is whole, and while its parts
    // are pending.
    virtual QString MessageCutReason() { return QString(); }
};

class IMailAttachList : public virtual IMailInterface
{
public:
    virtual std::shared_ptr<IMailEnumerator<IMailAttach>> GetEnumerator() = 0;
    virtual std::shared_ptr<IMailAttach> GetAttach(int index) = 0;
    virtual int Count() = 0;
};

class IMailRecipient : public virtual IMailInterface
{
public:
    virtual QString Caption() = 0;
    virtual QString Name() = 0;
    virtual QString EMail() = 0;
    virtual TMailAddressType EMailType() = 0;
};

class IMailRecipientList : public virtual IMailInterface
{
public:
    virtual std::shared_ptr<IMailEnumerator<IMailRecipient>> GetEnumerator() = 0;
    virtual std::shared_ptr<IMailRecipient> GetRecipient(int index) = 0;
    virtual int Count() = 0;
};

class IMailRecipientList2 : public virtual IMailInterface
{
public:
    virtual QString Caption(int maxChars) = 0;
};

class IMailMessageFile : public virtual IMailInterface
{
public:
    virtual QString FileName() = 0;
};

// A message that stands only for its attachments (a calendar file whose
// events are its attachments): no header block, no body.
class IFakeMailMessage : public virtual IMailInterface
{
};

// The messages of a mail-store folder; only the count is used.
class IMailFolderMessages : public virtual IMailInterface
{
public:
    virtual int Count() = 0;
};

// A folder of a mail store. No reader of this program implements it; it is
// the value type of the folder map that the command-line path walk uses.
class IMailFolder : public virtual IMailInterface
{
public:
    virtual std::shared_ptr<IMailFolder> GetFolder(int index) = 0;
    virtual int FolderCount() = 0;
    virtual QString FolderName() = 0;
    virtual std::shared_ptr<IMailFolderMessages> Messages() = 0;
    virtual QByteArray MessageData(int index) = 0;
};

class IFileMailMsg : public virtual IMailInterface
{
public:
    virtual bool AttachesLoaded() = 0;
};

class TFileList;

// The request record of the bus subject "request.mail": the asker fills the
// list and index, the answerer sets Msg.
struct TMailMessage
{
    int32_t FIndex = 0;
    TFileList *FList = nullptr; // not owned
    std::shared_ptr<IMailMessage> Msg;

    static std::unique_ptr<TMailMessage> Create(TFileList *aList, int32_t aIndex)
    {
        auto r = std::make_unique<TMailMessage>();
        r->FList = aList;
        r->FIndex = aIndex;
        return r;
    }
};

// The custom info named "mail" of a file-list entry: the opened message (a
// cache) and the data block of the reader that listed the entry.
struct TFileListInfo
{
    std::shared_ptr<IMailMessage> Msg;
    QByteArray Data;
};
