#pragma once
// The IMailMessage face of a MIME message (EML, EMLX, MIM files, attached
// messages, and MSG items copied into a MIME message object).
//
// TCleverMailMessage is aggregated: its controller (the file request, or
// TEMLMailMessage) owns it and answers its faces; it may be used without a
// controller too. Everything it hands out (recipients, attachment lists,
// attachments, their streams) holds its own data, so it stays valid after
// the message is gone; BodyStrings lists live as long as the message.
#include "model/MailMsgObj.h"
#include "mime/MimeMessage.h"
#include <QIODevice>
#include <functional>
#include <optional>

class TCleverMailRecipient : public IMailRecipient
{
public:
    explicit TCleverMailRecipient(std::shared_ptr<TMailAddressItem> item) : FEMail(std::move(item)) {}
    QString Caption() override;
    QString Name() override { return FEMail->Name; }
    QString EMail() override { return FEMail->Email; }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    std::shared_ptr<TMailAddressItem> FEMail;
};

class TCleverMailRecipientList : public TCustomMailRecipientList
{
public:
    // Splits the distinguished names of the list in place.
    explicit TCleverMailRecipientList(std::shared_ptr<TMailAddressList> list);
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override;
    int Count() override { return FList->Count(); }

private:
    std::shared_ptr<TMailAddressList> FList;
};

class TCleverMailAttach : public TCustomMailAttach,
                          public IMailAttach2,
                          public IMailAttachWhole,
                          public std::enable_shared_from_this<TCleverMailAttach>
{
public:
    TCleverMailAttach(std::shared_ptr<TMimeBody> body, std::shared_ptr<QIODevice> stream, uint32_t size)
        : FBody(std::move(body)), FStream(std::move(stream)), FSize(size)
    {
    }
    // An attachment with data that is decoded from its part when first asked
    // for (Content, AsMailMessage); Size is known without decoding it.
    explicit TCleverMailAttach(std::shared_ptr<TMimeBody> body) : FBody(std::move(body)), FSize(0), FLazy(true) {}
    // The part's name, with the extension of its content type when it has none.
    QString RawFileName() override;
    std::shared_ptr<QIODevice> Content() override;
    QString ContentID() override;
    QString ContentType() override { return FBody->ContentType; }
    QString ContentDisposition() override { return FBody->ContentDisposition; }
    QString ContentLocation() override { return FBody->FieldValue(QStringLiteral("Content-Location")).trimmed(); }
    // The charset its Content-Type declares (empty when none).
    QString CharSet() const { return FBody->CharSet; }
    std::shared_ptr<IMailMessage> AsMailMessage() override;
    // Bytes of the data, also of an attachment listed without it.
    uint32_t Size() override;
    QString CutReason() override { return FBody->CutReason; }
    // Without work: -1 while a part's size is still to be counted.
    qint64 WholeSize() override;
    qint64 CountedWholeSize() override;
    QString SourceChange() override;
    bool SourceChangeQuick() override;
    // An enclosed message (message/rfc822) of a file read where it lies.
    std::shared_ptr<IMailMessage> PlacedMessage() override;

private:
    void LoadData();
    // The data in hand tells the whole size (not an empty stream, nor a
    // size past what a 32-bit size holds).
    bool HeldSizeKnown() const { return FStream && FSize > 0 && FSize < UINT32_MAX; }

    std::shared_ptr<TMimeBody> FBody;
    std::shared_ptr<QIODevice> FStream;
    uint32_t FSize;
    bool FLazy = false;
    QString FFileName;
    QString FNamedFrom; // the part's name FFileName was made from
    bool FFileNameDone = false;
    std::shared_ptr<IMailMessage> FMsg;
    std::shared_ptr<IMailMessage> FPlacedMsg;
};

class ICleverMailAttachList : public virtual IMailInterface
{
public:
    virtual void Add(std::shared_ptr<TMimeBody> body, std::shared_ptr<QIODevice> stream, uint32_t size) = 0;
};

class TCleverMailAttachList : public TCustomMailAttachList, public ICleverMailAttachList
{
public:
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return int(FAttaches.size()); }
    void Add(std::shared_ptr<TMimeBody> body, std::shared_ptr<QIODevice> stream, uint32_t size) override;
    // Appends a part whose data is decoded on first use.
    void AddUndecoded(std::shared_ptr<TMimeBody> body);

private:
    std::vector<std::shared_ptr<IMailAttach>> FAttaches;
};

enum THTMLBodyFlag { hbfInit = 1, hbfFree = 2, hbfEML = 4 };

class TCleverMailMessage : public IMailMessage, public IMailMessage4, public IMailWholeParts
{
public:
    // A message from source text (its lines become the source); without
    // attachNeeded only ordinary attachments are listed, without data.
    TCleverMailMessage(std::weak_ptr<IMailInterface> controller, const QString &eml, bool attachNeeded);
    // A message read from a stream (8-bit lines, or UTF-16 text); an EMLX
    // property-list trailer is removed.
    // With maxLines of 1 or more only that many lines are read. Without
    // whole the stream is a start of the message's file, which goes on
    // past it: the parts it ends inside are read only in part.
    // A start read from a file (file given) lists the parts past it from
    // the whole file, as a source's start does (wholeLater as there).
    TCleverMailMessage(std::weak_ptr<IMailInterface> controller, QIODevice &stream, bool attachNeeded,
                       int maxLines = -1, bool whole = true, std::shared_ptr<TMailFileState> file = nullptr,
                       bool wholeLater = false);
    // A message read from a source read once (line ends as the line reader
    // gives them); the parts decode their data from it when asked. A source
    // that holds only the start of its file reads the rest where it lies
    // (the source's file state): at once, or with wholeLater when its parts
    // are asked for and through IMailWholeParts (TMimeMessage::SetWholeLater).
    // DeclaredTextCharset: the charset of a text part found beyond the
    // source (TMimeMessage::SetDeclaredTextCharset).
    TCleverMailMessage(std::weak_ptr<IMailInterface> controller, const std::shared_ptr<TMailSource> &source,
                       bool attachNeeded, bool wholeLater = false,
                       const std::optional<QString> &declaredTextCharset = std::nullopt);
    // Wraps a MIME object owned elsewhere; non-ASCII HTML is kept as is.
    TCleverMailMessage(std::weak_ptr<IMailInterface> controller, TMimeMessage *msg);
    ~TCleverMailMessage() override;

    bool QueryFace(const std::type_info &face, std::shared_ptr<void> &out) override;

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override;
    QString Subject() override { return FMsg->Subject; }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override;
    QString Body(TMailBodyType bType) override;
    TDateTime Date(TMailDateType dType) override { return dType == mdClientSubmit ? FMsg->Date : 0; }
    QString Headers() override;
    std::shared_ptr<IMailAttachList> Attaches() override { return FAttaches; }
    const QStringList *BodyStrings(TMailBodyType bType) override;

    bool WholePartsPending() override { return !FAdopted && FMsg->WholePending(); }
    bool ReadWholeParts(QString &Error) override { return FMsg->ReadWhole(Error); }
    void AdoptWholeParts() override;
    QString MessageCutReason() override { return FMsg->CutReason(); }

    // The MIME object, for readers that fill it field by field.
    TMimeMessage &MimeMessage() { return *FMsg; }
    void SetRTFBody(const QString &rtf) { FRTFBody = rtf; }

    // A preview's message: its text and HTML bodies are made from at most
    // limit bytes of their parts' content (0, the default: whole), so that
    // a huge body costs no more; BodyCut tells which body was cut.
    void SetBodyLimit(qint64 limit) { FBodyLimit = limit; }
    bool BodyCut(TMailBodyType bType);

    // Parts above this encoded size are not held in memory.
    static constexpr qint64 MemoryStreamLimit = 10485760;
    // The decoded data of a part held by the library as a stream: in
    // memory up to MemoryStreamLimit encoded bytes, else a temporary file
    // written as it is decoded. None when the file cannot be written.
    // (A part whose content lies in its source is read from there by each
    // reader, never through this.)
    static std::shared_ptr<QIODevice> DataStream(const TMimeBody &part, uint32_t &size);

private:
    void InstallHandlers(bool modeA, bool dataAdded);
    const QStringList *HtmlLines();
    // The text body's lines (within the body limit); empty without one.
    const QStringList &TextLines();

    std::weak_ptr<IMailInterface> FController;
    TMimeMessage *FMsg;
    std::unique_ptr<TMimeMessage> FOwnedMsg;
    std::shared_ptr<TCleverMailAttachList> FAttaches = std::make_shared<TCleverMailAttachList>();
    QString FRTFBody;
    QStringList FHTMLBody;
    bool FHasHTMLBody = false;
    int FHTMLFlags = 0;
    bool FAddBody = false;
    qint64 FBodyLimit = 0;
    QStringList FTextStart; // the text body within the limit
    bool FTextStartDone = false;
    bool FTextCut = false;
    bool FHTMLCut = false;
    bool FAdopted = false;
};

// A MIME message that is its own controller.
class TEMLMailMessage : public IMailMessage, public IMailMessage4, public std::enable_shared_from_this<TEMLMailMessage>
{
public:
    // Reads the stream's bytes as the message source (a byte-order mark
    // selects UTF-8 or UTF-16).
    static std::shared_ptr<TEMLMailMessage> Create(QIODevice &stream, bool attachNeeded);
    // The message a part encloses, read where it lies (TMimeMessage::
    // SetEnclosed); none when the part is not read so.
    static std::shared_ptr<TEMLMailMessage> CreateEnclosed(const TMimeBody &part);

    std::shared_ptr<IMailRecipient> Sender() override { return FMsg->Sender(); }
    QString SenderIP() override { return FMsg->SenderIP(); }
    QString Subject() override { return FMsg->Subject(); }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType t) override { return FMsg->Recipients(t); }
    QString Body(TMailBodyType t) override { return FMsg->Body(t); }
    TDateTime Date(TMailDateType t) override { return FMsg->Date(t); }
    QString Headers() override { return FMsg->Headers(); }
    std::shared_ptr<IMailAttachList> Attaches() override { return FMsg->Attaches(); }
    const QStringList *BodyStrings(TMailBodyType t) override { return FMsg->BodyStrings(t); }

private:
    std::unique_ptr<TCleverMailMessage> FMsg;
};

// The process-wide routine that turns a stream into a message (attached
// messages). The MIME module installs a MIME-only routine; the mail file
// request module replaces it with one that opens any format.
using TAttachedMessageFactory = std::function<std::shared_ptr<IMailMessage>(std::shared_ptr<QIODevice> stream)>;
// A body's lines as the message's Body gives them: each ended by CR LF.
QString JoinBodyLines(const QStringList &lines);
// The lines of a MIME message's HTML body as the message keeps them: every
// character beyond ASCII a numeric reference where the page reads them.
QStringList EscapedHtmlLines(const QStringList &lines);

void SetAttachedMessageFactory(TAttachedMessageFactory factory);
std::shared_ptr<IMailMessage> CreateAttachedMessage(std::shared_ptr<QIODevice> stream);
// The routine that opens the message of a part whose content is an item read
// already where it lies (an Outlook item's embedded message), from there
// rather than from a copy of it; none for any other part. The MSG reader's
// module installs it.
using TAttachedItemOpener = std::function<std::shared_ptr<IMailMessage>(const TMimeBody &body)>;
void SetAttachedItemOpener(TAttachedItemOpener opener);
std::shared_ptr<IMailMessage> OpenAttachedItem(const TMimeBody &body);

// Module initialisation: the MIME library and the default factory.
void InitializeCleverMailMsg();
