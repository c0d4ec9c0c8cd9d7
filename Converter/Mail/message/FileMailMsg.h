#pragma once
// TFileMailMsgRequest: the one entry that opens a mail file, a stream or a
// compound storage as a message. It picks the reader once (MSG and TNEF by
// content, then MIME, vCard, "winmail.dat" and the readers registered by
// extension), keeps the reader's objects and answers the message faces for
// them. Every message face it hands out shares the request's lifetime, so the
// reader's data lives as long as any face is held.
//
// Readers of later modules plug in here at their initialisation: the MSG
// reader (SetMsgReaderFactory), the TNEF reader (SetTnefProvider), the vCard
// reader (SetVCardReader), the S/MIME reader (SetSMimeProvider) and any reader
// by extension (RegisterProvider). Until a reader is there, its format gives
// "Cannot determine format of file ...".
#include "message/CleverMailMsg.h"
#include "model/ContactIntf.h"
#include "Exceptions.h"
#include "model/MailStringList.h"
#include "model/MeetingIntf.h"
#include <QHash>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

struct _GsfInfile;
class TMailByteSource;
class TMailFileState;
// An opened compound storage (an MSG file's root or an embedded message).
using TMailStorage = std::shared_ptr<_GsfInfile>;

// A file whose format cannot be determined.
class EInvalidMailFormat : public Exception
{
public:
    using Exception::Exception;
};

// A reader that makes a message of a named data stream. Controller is the
// object the message belongs to (it may be gone by the time the message is
// used; never rely on it); Stream may be null when only the file is given.
using TFileMailProvider = std::function<std::shared_ptr<IMailMessage>(
    std::weak_ptr<IMailInterface> controller, const QString &fileName, std::shared_ptr<QIODevice> stream,
    bool attachNeeded)>;

// An item the MSG reader has read already, its values left where they lie
// in the file it was read from (an Outlook item's embedded message): a
// reader loads it from there, with no copy of it written anywhere.
class IMsgReadItem
{
public:
    virtual ~IMsgReadItem() = default;
};

// The MSG reader as the request uses it: one object per thread, reused.
class IMsgReader
{
public:
    virtual ~IMsgReader() = default;
    // Whether the data is an OLE compound file or a TNEF stream.
    virtual bool IsStorage(const QString &fileName) = 0;
    virtual bool IsStorage(QIODevice &stream) = 0;
    // The same on bytes read by the caller. A true answer may keep a view of
    // the bytes for the LoadFromBytes that follows: the bytes stay unchanged
    // until then.
    virtual bool IsStorage(const QByteArray &data) = 0;
    // The same on bytes read where they lie (a mail file through its state,
    // bytes, a device): the load keeps the source for the data it leaves
    // there (an attachment's content reads it when it is handed out). By
    // default the source is read into memory (up to TMailSource::MaxBytes).
    virtual bool IsStorage(const std::shared_ptr<const TMailByteSource> &source);
    virtual bool LoadFromSource(const std::shared_ptr<const TMailByteSource> &source);
    virtual bool LoadFromFile(const QString &fileName) = 0;
    virtual bool LoadFromStream(QIODevice &stream) = 0;
    virtual bool LoadFromBytes(const QByteArray &data) = 0;
    // Whether the loads and copies that follow read attachment data (on by
    // default). Without, attachments are listed without their data, except a
    // lone "smime.p7m", whose content the S/MIME reader reads.
    virtual void SetAttachNeeded(bool needed) = 0;
    // Whether a body is made (on by default). A mail list shows none: then no
    // RTF is decompressed and no HTML made from it. A preview opened without
    // attachment data still shows the body.
    virtual void SetBodyNeeded(bool needed) = 0;
    virtual bool LoadFromStorage(const TMailStorage &storage) = 0;
    // An item this kind of reader read (false for one of another kind).
    virtual bool LoadFromItem(const std::shared_ptr<const IMsgReadItem> &item)
    {
        (void)item;
        return false;
    }
    virtual bool IsContact() = 0;
    // Fills the MIME object from the loaded item.
    virtual void CopyToClever(TMimeMessage &msg) = 0;
    virtual QString RTFBody() = 0;
    // The contact view of a loaded contact item.
    virtual QVariant ContactField(TContactField field) = 0;
    virtual QByteArray ContactPicture() = 0;
};
using TMsgReaderFactory = std::function<std::unique_ptr<IMsgReader>()>;

// The S/MIME reader: like a provider, with the outer MIME message whose date,
// headers, subject, sender and recipients it takes (empty for a plain P7M file).
using TSMimeProvider = std::function<std::shared_ptr<IMailMessage>(
    std::weak_ptr<IMailInterface> controller, const QString &fileName, std::shared_ptr<QIODevice> stream,
    bool attachNeeded, std::weak_ptr<IMailMessage> outer)>;

// An IContact over an MSG contact item; it owns the reader it was made from.
class TMailOutlookContact : public IContact
{
public:
    explicit TMailOutlookContact(std::unique_ptr<IMsgReader> msg) : FMsg(std::move(msg)) {}
    QVariant GetField(TContactField index) override;

private:
    std::unique_ptr<IMsgReader> FMsg;
};

// The registry of readers by extension (with its ".", any letter case).
class TFileMailExt
{
public:
    TFileMailProvider Get(const QString &ext) const;
    // Exts: a list separated by ";" or ",", items without the leading ".".
    void RegisterProvider(const QString &exts, const TFileMailProvider &provider);
    // The registered extensions (with their "."), sorted.
    QStringList Extensions() const;

private:
    QHash<QString, TFileMailProvider> FExt;
};

// Every message a request hands out is the request itself, answering the
// message by delegation to its reader's message: so every message, whatever
// its reader, answers the same faces (IMailMessageFile, IFileMailMsg,
// IContact for a contact, and the reader's IMailMessage4, IMeeting,
// IFakeMailMessage), and keeps the reader's data alive.
class TFileMailMsgRequest : public IMailMessage,
                            public IMailMessageFile,
                            public IFileMailMsg,
                            public IMailWholeParts,
                            public std::enable_shared_from_this<TFileMailMsgRequest>
{
public:
    static std::shared_ptr<TFileMailMsgRequest> Create(const QString &fileName, bool attachNeeded);
    // The request of a mail list: what the list shows and nothing more. No
    // attachment data, and a MIME file is read only up to the end of its
    // line ListMaxLines (and ListMaxBytes at most), or on to the end of a
    // header block that is longer (in steps of four times the lines):
    // attachments that begin later are not seen. TextCharset, when known,
    // is the charset the message's text part declares (which may lie past
    // what is read), in which raw 8-bit header fields are read; without it
    // the parse finds the text part in what it reads.
    static std::shared_ptr<TFileMailMsgRequest> CreateListRequest(const QString &fileName,
                                                                  const std::optional<QString> &textCharset = {});

    // The columns of the viewer's mail list: no attachment data and no body,
    // but the whole file, so attachments after line ListMaxLines count too.
    static std::shared_ptr<TFileMailMsgRequest> CreateDetailsRequest(const QString &fileName);
    // The same over a file's bytes held in memory (a member of an archive,
    // the start of a calendar): its name gives its format as a file's does,
    // and the bytes are read as the file would be.
    static std::shared_ptr<TFileMailMsgRequest> CreateDetailsRequest(const QString &fileName, const QByteArray &bytes);
    // The row of a report: the answers of Create(fileName, false), body
    // included, from one open of the file. A MIME file is parsed from its
    // head first (up to the end of line ReportHeadLines); when that was not
    // the whole file and the head does not hold the header of an attachment
    // after the bodies (so that the bodies, the header and the attachment
    // flag are all there), the head is read again longer (to line
    // ListMaxLines), then whole, on the same handle. A large mail is thus
    // read up to its first attachment, not through it.
    static std::shared_ptr<TFileMailMsgRequest> CreateReportRequest(const QString &fileName);
    // The same over a file's bytes held in memory (a member of an archive).
    static std::shared_ptr<TFileMailMsgRequest> CreateReportRequest(const QString &fileName, const QByteArray &bytes);
    // The message of a preview: Create's answers, but a MIME file is read
    // up to PreviewMaxBytes and each body made from at most PreviewBodyBytes
    // of its content (BodyCut tells which was cut), so that a mail of any
    // size costs a preview bounded time and memory. Attachments that begin
    // after PreviewMaxBytes are not seen.
    // MaxBytes: the bound of the start (tests place it inside small files).
    static std::shared_ptr<TFileMailMsgRequest> CreatePreviewRequest(const QString &fileName, bool attachNeeded,
                                                                     qint64 maxBytes = PreviewMaxBytes);
    static constexpr qint64 PreviewMaxBytes = qint64(64) << 20;
    static constexpr qint64 PreviewBodyBytes = qint64(8) << 20;
    // Whether the body of that kind was cut by the preview's limit.
    bool BodyCut(TMailBodyType bType);
    static constexpr int ReportHeadLines = 400;
    static constexpr int ListMaxLines = 2000;
    static constexpr qint64 ListMaxBytes = qint64(4) << 20;
    static std::shared_ptr<TFileMailMsgRequest> Create(std::shared_ptr<QIODevice> stream);
    static std::shared_ptr<TFileMailMsgRequest> Create(TMailStorage storage);
    // The message of an item the MSG reader read already, read where it lies
    // in the file of State (what hands its data out tells a change of it).
    static std::shared_ptr<TFileMailMsgRequest> Create(std::shared_ptr<const IMsgReadItem> item,
                                                       std::shared_ptr<TMailFileState> state);
    ~TFileMailMsgRequest() override;

    // Runs the reader choice on the first call; the message shares the
    // request's lifetime.
    std::shared_ptr<IMailMessage> OpenMessage();
    // The MIME message's IMailMessage4 face, or none for another reader.
    std::shared_ptr<IMailMessage4> MailMessage4();

    QString FileName() override { return FFileName; }
    // Whether the attachments give their content: read with the message,
    // or read from the file when asked (a MIME file's parts).
    bool AttachesLoaded() override { return FAttachNeeded || FContentWhenAsked; }
    // The state of the mail file as the reader read it (for what hands the
    // message's data out later); none for a stream, a storage, bytes held
    // in memory, a list's or a report's request; an item read in place
    // has its file's. Readers plugged in for a
    // format reach it through their controller, while it chooses them.
    const std::shared_ptr<TMailFileState> &FileState() const { return FFileState; }
    // Answers every face it is asked for, or refuses it; never throws (a
    // message that cannot be opened refuses the message faces).
    bool QueryFace(const std::type_info &face, std::shared_ptr<void> &out) override;

    // The answers of the reader's message.
    std::shared_ptr<IMailRecipient> Sender() override { return Message().Sender(); }
    QString SenderIP() override { return Message().SenderIP(); }
    QString Subject() override { return Message().Subject(); }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override
    {
        return Message().Recipients(rType);
    }
    QString Body(TMailBodyType bType) override { return Message().Body(bType); }
    TDateTime Date(TMailDateType dType) override { return Message().Date(dType); }
    QString Headers() override { return Message().Headers(); }
    std::shared_ptr<IMailAttachList> Attaches() override { return Message().Attaches(); }

    // The rest of a file whose start the reader read (a preview's), as the
    // reader reads it. Once it is read, a mail that only wraps "smime.p7m"
    // becomes that S/MIME message, as the file read whole does: the data is
    // unwrapped beside the window and takes the wrapper's place when the
    // rest is adopted. Answered as a face only when the reader has one.
    bool WholePartsPending() override;
    bool ReadWholeParts(QString &Error) override;
    void AdoptWholeParts() override;
    QString MessageCutReason() override;

    static void RegisterProvider(const QString &exts, const TFileMailProvider &provider);
    // Every extension (without its ".") whose files a request opens: MIME
    // and MSG names, vCards, "dat" for TNEF files such as winmail.dat, and
    // every registered reader's.
    static QStringList ReadableExtensions();
    // The message of a named data stream that is neither MIME nor MSG:
    // "winmail.dat" through the TNEF reader, else the reader registered for
    // the extension; none when there is none. The message comes in a request
    // of its own (a stream request: no file name, attachments loaded), so
    // that it answers the same faces as any other.
    static std::shared_ptr<IMailMessage> GetExtMessage(std::weak_ptr<IMailInterface> controller,
                                                       const QString &fileName, std::shared_ptr<QIODevice> stream);

    // Hooks of the readers that land in later modules.
    static void SetMsgReaderFactory(TMsgReaderFactory factory);
    static void SetTnefProvider(TFileMailProvider provider);
    static void SetSMimeProvider(TSMimeProvider provider);
    // The vCard reader reads the file, or the bytes given in its place.
    using TVCardReader = std::function<std::shared_ptr<IContact>(const QString &fileName, const QByteArray *bytes)>;
    static void SetVCardReader(TVCardReader reader);

private:
    TFileMailMsgRequest() = default;
    void ChooseReader();
    // The request r reading bytes in place of its file.
    static std::shared_ptr<TFileMailMsgRequest> OverBytes(std::shared_ptr<TFileMailMsgRequest> r,
                                                          const QByteArray &bytes);
    // The file's bytes read as TMailSource::ReadFile reads them.
    std::shared_ptr<TMailSource> ReadSource(int maxLines, qint64 maxBytes) const;
    // The file (or its bytes) as a device read from its start.
    std::shared_ptr<QIODevice> OpenDevice() const;
    std::shared_ptr<IMailMessage> Alias(IMailMessage *msg);
    // The reader's message, opened on first use.
    IMailMessage &Message();
    // The reader's face for the rest of its file, if any.
    IMailWholeParts *ReaderWholeParts() const;
    // The MIME message's lone "smime.p7m" when the message is whole and is
    // read as the S/MIME message it wraps; none otherwise. Pending: set
    // when the file's rest is still to be read (it may be such a wrapper).
    std::shared_ptr<IMailAttach> SMimeWrapper(bool *pending = nullptr);
    // The S/MIME message of a wrapper's data, its envelope from Outer.
    std::shared_ptr<IMailMessage> OpenSMime(const std::shared_ptr<IMailAttach> &wrapper,
                                            const std::shared_ptr<IMailMessage> &outer);

    std::unique_ptr<TCleverMailMessage> FMsg;
    std::shared_ptr<TMailFileState> FFileState;
    std::shared_ptr<IMailMessage> FOtherMsg;
    std::unique_ptr<TCleverMailMessage> FParentMsg;
    // A MIME message whose file's rest is pending: its envelope as read
    // (an S/MIME message made beside the window takes it from this copy),
    // and that message once made, until it is adopted.
    std::shared_ptr<IMailMessage> FEnvelope;
    std::shared_ptr<IMailMessage> FUnwrapped;
    bool FUnwrapTried = false;
    std::mutex FUnwrapping;
    QString FFileName;
    std::shared_ptr<QIODevice> FStream;
    TMailStorage FStorage;
    std::shared_ptr<const IMsgReadItem> FItem;
    std::shared_ptr<IContact> FContact;
    bool FAttachNeeded = true;
    bool FBodyNeeded = true; // false for the list request
    bool FHeadFirst = false; // the report's request
    std::optional<QString> FTextCharset; // the text part's charset, found beyond the source read
    bool FProveRead = false; // the preview's: the file's bytes proven as read
    bool FOpened = false;
    bool FInMemory = false; // the file's bytes are FMemory
    bool FContentWhenAsked = false; // attachments read their content when asked
    QByteArray FMemory;
    qint64 FBodyLimit = 0;   // the preview's limit of each body (0: none)
    int FMaxLines = -1;      // MIME source cut after this many lines (below 1: none)
    qint64 FMaxBytes = TMailStringList::MaxSourceBytes;
    // Bytes read to choose the reader of a file that is not read as MIME.
    static constexpr qint64 ProbeBytes = 1024;
};

// Puts the readers and hooks of TFileMailMsgRequest back as they were when
// it was made: the registered extensions, the MSG, TNEF, S/MIME and vCard
// readers. For code that installs readers of its own for a while.
class TMailReaderHooksGuard
{
public:
    TMailReaderHooksGuard();
    ~TMailReaderHooksGuard();
    TMailReaderHooksGuard(const TMailReaderHooksGuard &) = delete;
    TMailReaderHooksGuard &operator=(const TMailReaderHooksGuard &) = delete;

private:
    struct TState;
    std::unique_ptr<TState> FSaved;
};

// Items read whole for a mail list (Outlook items, TNEF streams, members of
// archives) take as much memory as they are large: the list's loaders read
// those above LargeListItemBytes one at a time, so that a folder of large
// items costs the memory of one. The lock is held while the bytes are.
constexpr qint64 LargeListItemBytes = qint64(16) << 20;
std::unique_lock<std::mutex> LockLargeListItem(qint64 size);

// Module initialisation: the extension registry, the "mime;smime;p7m"
// registration and the attached-message factory that opens any format.
void InitializeFileMailMsg();
// Every initialisation of this layer, in order; safe to call again.
void InitializeMailModules();
