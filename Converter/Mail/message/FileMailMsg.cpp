#include "message/FileMailMsg.h"

#include "FileNameBytes.h"
#include "cards/ICSMailMsg.h"
#include "outlook/MailByteSource.h"
#include "model/MailFileName.h"
#include "model/MailFileState.h"
#include "model/MailSource.h"
#include "model/MailStringList.h"
#include "message/MimeMailMsg.h"
#include "outlook/OleDirectoryCheck.h"
#include "outlook/OutlookMsg2.h"
#include "outlook/TNefMailMsg.h"
#include "cards/VcfContact.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <mutex>

namespace {

struct TReaderHooks {
    std::mutex Mutex;
    TFileMailExt Ext;
    TMsgReaderFactory MsgFactory;
    int MsgFactoryGeneration = 0;
    TFileMailProvider Tnef;
    TSMimeProvider SMime;
    TFileMailMsgRequest::TVCardReader VCard;
};

TReaderHooks &Hooks()
{
    static TReaderHooks hooks;
    return hooks;
}

template<class T>
T Read(T TReaderHooks::*member)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    return Hooks().*member;
}

// One MSG reader per thread, made on first use and freed with the thread
// (or remade when another reader module is installed).
thread_local std::unique_ptr<IMsgReader> ThreadMsgReader;
thread_local int ThreadMsgReaderGeneration = -1;

IMsgReader *MsgReader()
{
    TMsgReaderFactory factory;
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(Hooks().Mutex);
        generation = Hooks().MsgFactoryGeneration;
        if (generation != ThreadMsgReaderGeneration || !ThreadMsgReader)
            factory = Hooks().MsgFactory;
    }
    if (generation != ThreadMsgReaderGeneration) {
        ThreadMsgReader.reset();
        ThreadMsgReaderGeneration = generation;
    }
    if (!ThreadMsgReader && factory)
        ThreadMsgReader = factory();
    return ThreadMsgReader.get();
}

[[noreturn]] void InvalidFormat(const QString &fileName)
{
    throw EInvalidMailFormat(QStringLiteral("Cannot determine format of file ") + fileName);
}

} // namespace

// ---------------------------------------------------------------- MSG reader

namespace {

QByteArray SourceBytes(const TMailByteSource &source)
{
    QByteArray bytes(qsizetype(qBound<qint64>(0, source.Size(), TMailSource::MaxBytes)), Qt::Uninitialized);
    const qsizetype got = source.ReadAt(bytes.data(), bytes.size(), 0);
    bytes.resize(qMax<qsizetype>(0, got));
    return bytes;
}

} // namespace

bool IMsgReader::IsStorage(const std::shared_ptr<const TMailByteSource> &source)
{
    return IsStorage(SourceBytes(*source));
}

bool IMsgReader::LoadFromSource(const std::shared_ptr<const TMailByteSource> &source)
{
    return LoadFromBytes(SourceBytes(*source));
}

// ---------------------------------------------------------------- contact

QVariant TMailOutlookContact::GetField(TContactField index)
{
    if (index == cfAvatar)
        return QVariant(FMsg->ContactPicture());
    return FMsg->ContactField(index);
}

// ---------------------------------------------------------------- registry

TFileMailProvider TFileMailExt::Get(const QString &ext) const
{
    return FExt.value(ext.toLower());
}

void TFileMailExt::RegisterProvider(const QString &exts, const TFileMailProvider &provider)
{
    QString list = exts;
    list.replace(u',', u';');
    for (const QString &item : list.split(u';', Qt::SkipEmptyParts)) {
        const QString key = u'.' + item.trimmed().toLower();
        if (key.size() > 1)
            FExt.insert(key, provider);
    }
}

QStringList TFileMailExt::Extensions() const
{
    QStringList list = FExt.keys();
    list.sort();
    return list;
}

QStringList TFileMailMsgRequest::ReadableExtensions()
{
    QStringList list{QStringLiteral("msg"), QStringLiteral("eml"), QStringLiteral("emlx"), QStringLiteral("mim"),
                     QStringLiteral("vcf"), QStringLiteral("dat")};
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    for (const QString &ext : Hooks().Ext.Extensions())
        if (!list.contains(ext.mid(1)))
            list << ext.mid(1);
    return list;
}

void TFileMailMsgRequest::RegisterProvider(const QString &exts, const TFileMailProvider &provider)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    Hooks().Ext.RegisterProvider(exts, provider);
}

void TFileMailMsgRequest::SetMsgReaderFactory(TMsgReaderFactory factory)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    Hooks().MsgFactory = std::move(factory);
    ++Hooks().MsgFactoryGeneration;
}

void TFileMailMsgRequest::SetTnefProvider(TFileMailProvider provider)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    Hooks().Tnef = std::move(provider);
}

void TFileMailMsgRequest::SetSMimeProvider(TSMimeProvider provider)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    Hooks().SMime = std::move(provider);
}

void TFileMailMsgRequest::SetVCardReader(TVCardReader reader)
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    Hooks().VCard = std::move(reader);
}

std::shared_ptr<IMailMessage> TFileMailMsgRequest::GetExtMessage(std::weak_ptr<IMailInterface> /*controller*/,
                                                                 const QString &fileName,
                                                                 std::shared_ptr<QIODevice> stream)
{
    TFileMailProvider provider;
    if (ExtractNameAnySlash(fileName).compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0)
        provider = Read(&TReaderHooks::Tnef);
    else {
        std::lock_guard<std::mutex> lock(Hooks().Mutex);
        provider = Hooks().Ext.Get(FileNameExt(fileName));
    }
    if (!provider)
        return nullptr;
    std::shared_ptr<TFileMailMsgRequest> r(new TFileMailMsgRequest());
    r->FOpened = true;
    r->FOtherMsg = provider(std::static_pointer_cast<IMailMessageFile>(r), fileName, std::move(stream), true);
    return r->OpenMessage();
}

// ---------------------------------------------------------------- request

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::Create(const QString &fileName, bool attachNeeded)
{
    std::shared_ptr<TFileMailMsgRequest> r(new TFileMailMsgRequest());
    r->FFileName = fileName;
    r->FAttachNeeded = attachNeeded;
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreateListRequest(const QString &fileName,
                                                                             const std::optional<QString> &textCharset)
{
    std::shared_ptr<TFileMailMsgRequest> r = Create(fileName, false);
    r->FTextCharset = textCharset;
    r->FBodyNeeded = false;
    r->FMaxLines = ListMaxLines;
    r->FMaxBytes = ListMaxBytes;
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreatePreviewRequest(const QString &fileName,
                                                                               bool attachNeeded, qint64 maxBytes)
{
    std::shared_ptr<TFileMailMsgRequest> r = Create(fileName, attachNeeded);
    r->FMaxBytes = maxBytes;
    r->FBodyLimit = PreviewBodyBytes;
    // What the preview shows is handed out later: the read proves it.
    r->FProveRead = true;
    return r;
}

bool TFileMailMsgRequest::BodyCut(TMailBodyType bType)
{
    try {
        OpenMessage();
    } catch (...) {
        // A message that cannot be opened shows no body, so none was cut;
        // the caller that opens it hears why.
        return false;
    }
    return FMsg && FMsg->BodyCut(bType);
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreateDetailsRequest(const QString &fileName,
                                                                               const QByteArray &bytes)
{
    return OverBytes(CreateDetailsRequest(fileName), bytes);
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreateDetailsRequest(const QString &fileName)
{
    std::shared_ptr<TFileMailMsgRequest> r = Create(fileName, false);
    r->FBodyNeeded = false;
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreateReportRequest(const QString &fileName)
{
    std::shared_ptr<TFileMailMsgRequest> r = Create(fileName, false);
    r->FHeadFirst = true;
    r->FMaxLines = ReportHeadLines;
    r->FMaxBytes = ListMaxBytes;
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::CreateReportRequest(const QString &fileName,
                                                                              const QByteArray &bytes)
{
    return OverBytes(CreateReportRequest(fileName), bytes);
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::OverBytes(std::shared_ptr<TFileMailMsgRequest> r,
                                                                    const QByteArray &bytes)
{
    r->FInMemory = true;
    r->FMemory = bytes;
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::Create(std::shared_ptr<QIODevice> stream)
{
    std::shared_ptr<TFileMailMsgRequest> r(new TFileMailMsgRequest());
    r->FStream = std::move(stream);
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::Create(TMailStorage storage)
{
    std::shared_ptr<TFileMailMsgRequest> r(new TFileMailMsgRequest());
    r->FStorage = std::move(storage);
    return r;
}

std::shared_ptr<TFileMailMsgRequest> TFileMailMsgRequest::Create(std::shared_ptr<const IMsgReadItem> item,
                                                                 std::shared_ptr<TMailFileState> state)
{
    std::shared_ptr<TFileMailMsgRequest> r(new TFileMailMsgRequest());
    r->FItem = std::move(item);
    r->FFileState = std::move(state);
    return r;
}

TFileMailMsgRequest::~TFileMailMsgRequest() = default;

std::shared_ptr<IMailMessage> TFileMailMsgRequest::Alias(IMailMessage *msg)
{
    if (!msg)
        return nullptr;
    return std::shared_ptr<IMailMessage>(shared_from_this(), msg);
}

std::shared_ptr<IMailMessage> TFileMailMsgRequest::OpenMessage()
{
    if (!FOpened) {
        FOpened = true;
        try {
            ChooseReader();
        } catch (...) {
            // A failed choice is reported to this caller; later calls see no message.
            FStream.reset();
            throw;
        }
        // The stream was only needed for reading; the request does not keep it.
        FStream.reset();
    }
    if (!FMsg && !FOtherMsg)
        return nullptr;
    return std::static_pointer_cast<IMailMessage>(shared_from_this());
}

IMailMessage &TFileMailMsgRequest::Message()
{
    if (!OpenMessage())
        throw EInvalidMailFormat(QStringLiteral("Cannot determine format of file ") + FFileName);
    return FMsg ? *static_cast<IMailMessage *>(FMsg.get()) : *FOtherMsg;
}

std::shared_ptr<IMailMessage4> TFileMailMsgRequest::MailMessage4()
{
    OpenMessage();
    if (!FMsg)
        return nullptr;
    return std::shared_ptr<IMailMessage4>(shared_from_this(), FMsg.get());
}

bool TFileMailMsgRequest::QueryFace(const std::type_info &face, std::shared_ptr<void> &out)
{
    if (face == typeid(IMailMessage) || face == typeid(IMailMessage4)) {
        try {
            if (face == typeid(IMailMessage))
                return AnswerFace(out, OpenMessage());
            return AnswerFace(out, MailMessage4());
        } catch (...) {
            // The caller that opens the message hears why it failed.
            out.reset();
            return true;
        }
    }
    if (face == typeid(IMailMessageFile))
        return AnswerFace(out, std::static_pointer_cast<IMailMessageFile>(shared_from_this()));
    if (face == typeid(IFileMailMsg))
        return AnswerFace(out, std::static_pointer_cast<IFileMailMsg>(shared_from_this()));
    if (face == typeid(IContact))
        return AnswerFace(out, FContact);
    if (face == typeid(IMailWholeParts)) {
        // The other reader's message tells a file that ends inside it too.
        return AnswerFace(out, ReaderWholeParts() ? std::static_pointer_cast<IMailWholeParts>(shared_from_this())
                                                  : nullptr);
    }
    // Faces of the other reader's message, alive as long as the request.
    if (FOtherMsg && !FMsg) {
        if (face == typeid(IMeeting)) {
            auto m = std::dynamic_pointer_cast<IMeeting>(FOtherMsg);
            return AnswerFace(out, m ? std::shared_ptr<IMeeting>(shared_from_this(), m.get()) : nullptr);
        }
        if (face == typeid(IFakeMailMessage)) {
            auto m = std::dynamic_pointer_cast<IFakeMailMessage>(FOtherMsg);
            return AnswerFace(out, m ? std::shared_ptr<IFakeMailMessage>(shared_from_this(), m.get()) : nullptr);
        }
    }
    out.reset();
    return true;
}

IMailWholeParts *TFileMailMsgRequest::ReaderWholeParts() const
{
    if (FMsg)
        return FMsg.get();
    // An unwrapped S/MIME message: its wrapper read the file.
    if (FParentMsg)
        return FParentMsg.get();
    return dynamic_cast<IMailWholeParts *>(FOtherMsg.get());
}

bool TFileMailMsgRequest::WholePartsPending()
{
    IMailWholeParts *whole = ReaderWholeParts();
    return whole && whole->WholePartsPending();
}

bool TFileMailMsgRequest::ReadWholeParts(QString &Error)
{
    IMailWholeParts *whole = ReaderWholeParts();
    if (!whole || !whole->ReadWholeParts(Error))
        return !whole;
    // A wrapper of S/MIME data: the data of the whole file is unwrapped
    // here, beside the window, once; the message made waits for the
    // adoption. Its parts are read as they are once adopted.
    std::lock_guard<std::mutex> lock(FUnwrapping);
    if (!FEnvelope || FUnwrapTried || !FMsg)
        return true;
    FUnwrapTried = true;
    const std::vector<std::shared_ptr<TMimeBody>> parts = FMsg->MimeMessage().WholeAttachmentParts();
    if (parts.size() != 1 || !parts.front()->CutReason.isEmpty() || !FMsg->MimeMessage().CutReason().isEmpty())
        return true;
    const auto wrapper = std::make_shared<TCleverMailAttach>(parts.front());
    if (wrapper->FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) != 0)
        return true;
    try {
        FUnwrapped = OpenSMime(wrapper, FEnvelope);
    } catch (const Exception &) {
        // Data that does not unwrap stays the wrapper's attachment, which
        // tells why when it is handed out.
        FUnwrapped.reset();
    }
    return true;
}

void TFileMailMsgRequest::AdoptWholeParts()
{
    IMailWholeParts *whole = ReaderWholeParts();
    if (!whole)
        return;
    whole->AdoptWholeParts();
    std::lock_guard<std::mutex> lock(FUnwrapping);
    // The adopted message decides as a message read whole does.
    if (FMsg && FUnwrapped && SMimeWrapper()) {
        FParentMsg = std::move(FMsg);
        FOtherMsg = std::move(FUnwrapped);
    }
    if (!FMsg || !FMsg->WholePartsPending()) {
        FEnvelope.reset();
        FUnwrapped.reset();
    }
}

QString TFileMailMsgRequest::MessageCutReason()
{
    IMailWholeParts *whole = ReaderWholeParts();
    return whole ? whole->MessageCutReason() : QString();
}

std::shared_ptr<IMailAttach> TFileMailMsgRequest::SMimeWrapper(bool *pending)
{
    if (pending)
        *pending = false;
    if (!FMsg)
        return nullptr;
    // Only a whole wrapper is unwrapped: the data of a file that ends
    // inside it would be read as the whole S/MIME message. A cut one stays
    // the part of the message as read, which tells why; so does a message
    // whose file is still to be read past the start (a large file's
    // preview): what it wraps, and whether whole, is known once it is read.
    if (FMsg->MimeMessage().WholePending()) {
        if (pending)
            *pending = true;
        return nullptr;
    }
    const auto attaches = FMsg->Attaches();
    const auto wrapper = attaches && attaches->Count() == 1 ? attaches->GetAttach(0) : nullptr;
    if (!wrapper || wrapper->FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) != 0)
        return nullptr;
    const auto part = Supports<IMailAttachWhole>(wrapper);
    if (!FMsg->MessageCutReason().isEmpty() || (part && !part->CutReason().isEmpty()))
        return nullptr;
    return wrapper;
}

std::shared_ptr<IMailMessage> TFileMailMsgRequest::OpenSMime(const std::shared_ptr<IMailAttach> &wrapper,
                                                            const std::shared_ptr<IMailMessage> &outer)
{
    const TSMimeProvider smime = Read(&TReaderHooks::SMime);
    const auto content = smime ? wrapper->Content() : nullptr;
    if (!content)
        return nullptr;
    content->seek(0);
    const std::weak_ptr<IMailInterface> self = std::static_pointer_cast<IMailMessageFile>(shared_from_this());
    return smime(self, FFileName, content, FAttachNeeded, outer);
}

namespace {

// The envelope of a message as it was read (date, header block, subject,
// sender and recipients): what the S/MIME reader takes from the wrapper,
// copied while nothing else reads the wrapper.
class TEnvelopeCopy : public IMailMessage
{
public:
    explicit TEnvelopeCopy(IMailMessage &from)
        : FDate(from.Date(mdClientSubmit)), FHeaders(from.Headers()), FSubject(from.Subject()),
          FSenderIP(from.SenderIP()), FSender(from.Sender())
    {
        for (int t = mrtOriginator; t <= mrtUnknown; ++t)
            FRecipients[t] = from.Recipients(TMailRecipientType(t));
    }
    std::shared_ptr<IMailRecipient> Sender() override { return FSender; }
    QString SenderIP() override { return FSenderIP; }
    QString Subject() override { return FSubject; }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override { return FRecipients[rType]; }
    QString Body(TMailBodyType) override { return QString(); }
    TDateTime Date(TMailDateType dType) override { return dType == mdClientSubmit ? FDate : 0; }
    QString Headers() override { return FHeaders; }
    std::shared_ptr<IMailAttachList> Attaches() override { return std::make_shared<TCleverMailAttachList>(); }

private:
    TDateTime FDate;
    QString FHeaders, FSubject, FSenderIP;
    std::shared_ptr<IMailRecipient> FSender;
    std::shared_ptr<IMailRecipientList> FRecipients[mrtUnknown + 1];
};

} // namespace

namespace {

// Bytes as a device read from their start.
std::shared_ptr<QIODevice> BufferOf(const QByteArray &bytes)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// The whole file the format probe began to read, read on to its end on
// the probe's handle: the reader takes it from memory and the file is
// opened once. None when nothing was probed.
std::shared_ptr<QIODevice> ProbedFile(const std::shared_ptr<TMailSource> &Source)
{
    if (!Source)
        return nullptr;
    Source->ReadRest();
    return BufferOf(Source->Bytes());
}

// Whether a message parsed from the head of its file answers as the whole
// file would: its bodies end before an attachment that the head holds (so
// the header, the bodies and the attachment flag are all there), and it is
// no wrapper of one S/MIME attachment, whose content the S/MIME reader reads.
bool HeadAnswers(TCleverMailMessage &Msg)
{
    if (!Msg.MimeMessage().AttachmentFollowsBodies())
        return false;
    const auto attaches = Msg.Attaches();
    return !(attaches && attaches->Count() == 1 && attaches->GetAttach(0)
             && attaches->GetAttach(0)->FileName().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0);
}

} // namespace

std::shared_ptr<TMailSource> TFileMailMsgRequest::ReadSource(int maxLines, qint64 maxBytes) const
{
    // What may hand data out later keeps the state of the file it read.
    return FInMemory ? TMailSource::ReadBytes(FMemory, maxLines, maxBytes)
                     : TMailSource::ReadFile(FFileName, maxLines, maxBytes, FBodyNeeded && !FHeadFirst,
                                             FProveRead);
}

std::shared_ptr<QIODevice> TFileMailMsgRequest::OpenDevice() const
{
    return FInMemory ? BufferOf(FMemory) : OpenForReading(FFileName);
}

namespace {

// Whether the header block that data begins with ends (in an empty line,
// its ends LF or CR LF, 8-bit or UTF-16) within its first size bytes.
bool HeaderBlockEnds(const char *data, qsizetype size)
{
    static const QByteArrayView ends[] = {{"\n\n", 2},         {"\n\r\n", 3},         {"\n\0\n\0", 4},
                                          {"\n\0\r\0\n\0", 6}, {"\0\n\0\n", 4}, {"\0\n\0\r\0\n", 6}};
    const QByteArrayView bytes(data, size);
    for (const QByteArrayView &end : ends)
        if (bytes.indexOf(end) >= 0)
            return true;
    return false;
}

// A source read up to a number of lines, read on until it holds its header
// block's end (or the bytes it may hold): the fields after a long header
// (a subject after thousands of recipients) are the message's as much as
// the first ones, and every other route reads them.
std::shared_ptr<TMailSource> WithWholeHeader(std::shared_ptr<TMailSource> source, int lines, qint64 maxBytes)
{
    while (lines > 0 && !source->Complete() && source->Size() < qMin(maxBytes, TMailSource::MaxBytes)
           && !HeaderBlockEnds(source->Data(), source->Size())) {
        lines = lines > std::numeric_limits<int>::max() / 4 ? -1 : lines * 4;
        source = source->Again(lines, maxBytes);
    }
    return source;
}

} // namespace

namespace {

const QByteArray &OleSignature()
{
    static const QByteArray signature = QByteArray::fromHex("D0CF11E0A1B11AE1");
    return signature;
}

// A refusal in the words of the compound-file check, with the file's name
// when there is one (an attached message has none of its own).
QString DamageRefusal(TOleDirectoryCheck::TDamage damage, const QString &fileName)
{
    const QString text = TOleDirectoryCheck::DamageText(damage);
    return fileName.isEmpty() ? text : text + QStringLiteral(": ") + fileName;
}

// A few bytes that begin an item's signature are an item cut short, not a
// message of no text.
void RefuseCutSignature(const QByteArray &bytes, const QString &fileName)
{
    static const QByteArray tnefSignature = QByteArray::fromHex("789F3E22");
    if (!bytes.isEmpty() && bytes.size() < OleSignature().size()
        && (OleSignature().startsWith(bytes) || (bytes.size() > 1 && tnefSignature.startsWith(bytes))))
        throw EInvalidMailFormat(DamageRefusal(TOleDirectoryCheck::CutShort, fileName));
}

// Loads an item (a compound file, or a TNEF stream the MSG reader reads)
// from its bytes where they lie, and proves it whole: every route into the
// MSG reader that has the item's bytes comes here, so that a file, an
// attached item and a preview's item are refused alike. A compound file
// that is cut or damaged may still load, what it lost missing from what it
// shows without a word: it is refused with what is wrong with it, as one
// whose tables claim more than it holds (the reader's structure error).
// False when the reader does not read the bytes.
bool LoadProvenItem(IMsgReader &reader, const std::shared_ptr<const TMailByteSource> &bytes, bool compound,
                    const QString &fileName)
{
    bool loaded = false;
    try {
        if (reader.IsStorage(bytes))
            loaded = reader.LoadFromSource(bytes);
    } catch (const EMsgStructureError &) {
        const TOleDirectoryCheck::TDamage found =
            compound ? TOleDirectoryCheck::DiagnoseLayout(*bytes) : TOleDirectoryCheck::NoDamage;
        if (found != TOleDirectoryCheck::NoDamage)
            throw EInvalidMailFormat(DamageRefusal(found, fileName));
        throw;
    }
    if (compound) {
        const TOleDirectoryCheck::TDamage found = TOleDirectoryCheck::Diagnose(*bytes);
        if (found != TOleDirectoryCheck::NoDamage)
            throw EInvalidMailFormat(DamageRefusal(found, fileName));
    }
    return loaded;
}

} // namespace

std::unique_lock<std::mutex> LockLargeListItem(qint64 size)
{
    static std::mutex gate;
    std::unique_lock<std::mutex> lock(gate, std::defer_lock);
    if (size > LargeListItemBytes)
        lock.lock();
    return lock;
}

void TFileMailMsgRequest::ChooseReader()
{
    const std::weak_ptr<IMailInterface> self = std::static_pointer_cast<IMailMessageFile>(shared_from_this());
    // MSG (and TNEF, which the MSG reader reads too) by content.
    bool loaded = false;
    // A compound file that would not load is a damaged item: read as MIME
    // text by its ".msg" name it would show as an empty message, not an error.
    bool damaged = false;
    const QString ext = FileNameExt(FFileName).toLower();
    const bool mimeByName = ext.isEmpty() || ext == QLatin1String(".eml") || ext == QLatin1String(".msg")
                            || ext == QLatin1String(".emlx") || ext == QLatin1String(".mim");
    // What is shown (a list, a preview, a report) takes no header longer
    // than a list reads (a file without line breaks would be one endless
    // header, which the parse and the header text each hold several times
    // over): a whole read's start is read first, to see where its header
    // ends.
    const bool shown = FMaxBytes < TMailSource::MaxBytes || !FBodyNeeded;
    const qint64 firstBytes = shown && FMaxLines < 1 ? qMin(FMaxBytes, ListMaxBytes + 1) : FMaxBytes;
    // Held until the bytes read below are freed.
    std::unique_lock<std::mutex> large;
    std::shared_ptr<TMailSource> source;
    IMsgReader *msgReader = MsgReader();
    if (msgReader) {
        // Streams and storages are read whole (attached messages, previews).
        msgReader->SetAttachNeeded(FAttachNeeded || FStream || FStorage || FItem);
        msgReader->SetBodyNeeded(FBodyNeeded || FStream || FStorage || FItem);
        if (FItem) {
            loaded = msgReader->LoadFromItem(FItem);
            if (!loaded)
                throw EInvalidMailFormat(QStringLiteral("Cannot determine format of the attached message"));
        } else if (FStorage) {
            msgReader->LoadFromStorage(FStorage);
            loaded = true;
        } else if (FStream) {
            // An attached message is proven as a file is: its bytes are
            // read where they lie (what the reader leaves there, large
            // attachments, keeps the stream); a stream read once is held.
            if (FStream->isSequential())
                FStream = BufferOf(FStream->readAll());
            const qint64 pos = FStream->pos();
            const auto bytes = TMailByteSource::OfDevice(FStream);
            QByteArray head(qsizetype(qBound<qint64>(0, bytes->Size(), OleSignature().size())), Qt::Uninitialized);
            head.resize(qMax<qsizetype>(0, bytes->ReadAt(head.data(), head.size(), 0)));
            RefuseCutSignature(head, QString());
            const bool compound = head == OleSignature();
            loaded = LoadProvenItem(*msgReader, bytes, compound, QString());
            if (compound && !loaded)
                throw EInvalidMailFormat(QStringLiteral("Cannot determine format of the attached message"));
            if (!loaded)
                FStream->seek(pos);
        } else {
            // The format probe reads the file's start: an item is read where
            // it lies, through the descriptor that read it, and a message
            // read as MIME is read on from there on the same handle (a file
            // no larger than the probe is read whole already).
            const qint64 fileSize = FInMemory ? FMemory.size() : FileStatusOf(FFileName).Size;
            if (!FBodyNeeded)
                large = LockLargeListItem(fileSize);
            source = ReadSource(-1, ProbeBytes);
            FFileState = source->FileState();
            const bool compound = source->Bytes().startsWith(OleSignature());
            // A whole item file of a few bytes that begin an item's signature
            // is an item cut short, not a message of no text.
            if (ext == QLatin1String(".msg") && source->Complete())
                RefuseCutSignature(QByteArray(source->Data(), source->Size()), FFileName);
            if (compound || msgReader->IsStorage(source->Bytes())) {
                // An item of the size of most is read whole at once, on the
                // probe's handle; a larger one where it lies, through it.
                std::shared_ptr<const TMailByteSource> bytes;
                if (FInMemory) {
                    bytes = TMailByteSource::OfBytes(FMemory);
                } else if (fileSize <= LargeListItemBytes) {
                    source->ReadRest();
                    if (!source->Complete())
                        throw EFileReadError(QStringLiteral("Cannot read file \"%1\"").arg(DisplayFileName(FFileName)));
                    bytes = TMailByteSource::OfBytes(source->Bytes(), source);
                } else if (const auto state = source->TakeFileState()) {
                    bytes = TMailByteSource::OfFile(state);
                } else {
                    throw EFileReadError(QStringLiteral("Cannot read file \"%1\"").arg(DisplayFileName(FFileName)));
                }
                loaded = LoadProvenItem(*msgReader, bytes, compound, FFileName);
            }
            damaged = !loaded && compound;
            // No item is empty: an empty file named as one was cut to nothing
            // or never written, and read as MIME it would show as a message.
            if (!compound && ext == QLatin1String(".msg") && source->Complete() && source->Size() == 0)
                throw EInvalidMailFormat(QStringLiteral("The file is empty: ") + FFileName);
        }
    } else if (FStorage || FItem) {
        throw EInvalidMailFormat(QStringLiteral("Cannot determine format of file ") + FFileName);
    }
    if (damaged)
        InvalidFormat(FFileName);

    if (loaded) {
        FMsg = std::make_unique<TCleverMailMessage>(self, QString(), true);
        if (msgReader->IsContact()) {
            const TMsgReaderFactory factory = Read(&TReaderHooks::MsgFactory);
            std::unique_ptr<IMsgReader> contactReader = factory ? factory() : nullptr;
            bool ok = false;
            if (contactReader) {
                if (FStream) {
                    FStream->seek(0);
                    ok = contactReader->LoadFromStream(*FStream);
                } else if (FItem) {
                    ok = contactReader->LoadFromItem(FItem);
                } else if (FStorage) {
                    ok = contactReader->LoadFromStorage(FStorage);
                } else if (FInMemory) {
                    ok = contactReader->LoadFromBytes(FMemory);
                } else {
                    ok = contactReader->LoadFromFile(FFileName);
                }
            }
            if (ok)
                FContact = std::make_shared<TMailOutlookContact>(std::move(contactReader));
        } else {
            // Every part knows the file once the item's fields are in.
            FMsg->MimeMessage().SetFileState(FFileState);
            msgReader->CopyToClever(FMsg->MimeMessage());
            // Every attachment's data is read from the item when asked.
            FContentWhenAsked = FBodyNeeded;
            FMsg->SetRTFBody(msgReader->RTFBody());
        }
    } else if (FStream) {
        FMsg = std::make_unique<TCleverMailMessage>(self, *FStream, FAttachNeeded);
    } else if (!FStorage && !FItem) {
        if (mimeByName) {
            if (!source) {
                source = ReadSource(FMaxLines, firstBytes);
                FFileState = source->FileState();
            } else if (!source->Complete()) {
                // The probe's start read on as a message is read, on its handle.
                source = source->Again(FMaxLines, firstBytes);
            }
            source = WithWholeHeader(std::move(source), FMaxLines, firstBytes);
            if (shown && source->Size() > ListMaxBytes && !HeaderBlockEnds(source->Data(), ListMaxBytes))
                source->CutAt(ListMaxBytes);
            else if (firstBytes < FMaxBytes)
                source->ReadRest(FMaxBytes);
            if (source->IsUtf16()) {
                // Decoded by the line reader, which keeps its lines as
                // UTF-8, from the bytes the request reads at most (a
                // report's, whose head is not read again, whole).
                source->ReadRest(FHeadFirst ? TMailSource::MaxBytes : FMaxBytes);
                // A file larger than that read (the preview's bound, the
                // cap of every source) is not parsed as if it ended there:
                // what the read ends inside and the parts after it come
                // from the whole file, decoded piece by piece where it
                // lies (a preview's when asked, as an 8-bit file's).
                const qint64 fileSize = FInMemory ? FMemory.size()
                                        : FFileState ? FFileState->Size()
                                                     : QFileInfo(FFileName).size();
                const bool wholeFile = source->Complete() && fileSize <= source->Size();
                QBuffer buffer;
                buffer.setData(source->Bytes());
                buffer.open(QIODevice::ReadOnly);
                const bool fromFile = !wholeFile && !FInMemory && FFileState;
                FMsg = std::make_unique<TCleverMailMessage>(self, buffer, FAttachNeeded, FMaxLines, wholeFile,
                                                            fromFile ? FFileState : nullptr, FBodyLimit > 0);
                if (fromFile)
                    FContentWhenAsked = FBodyNeeded;
            } else {
                source->NormaliseLineEnds();
                if (source->Complete())
                    source->RemoveAppleTrailer();
                // What reads a message to show or hand it out gets every part
                // whole, also of a file larger than its bound (its source
                // keeps the file's state); a list, which shows no parts, and
                // a report's head keep none. A preview shows the start at
                // once and reads the rest when asked (IMailWholeParts).
                const bool wholeLater = FBodyLimit > 0;
                FMsg = std::make_unique<TCleverMailMessage>(self, source, FAttachNeeded, wholeLater, FTextCharset);
                FContentWhenAsked = FBodyNeeded;
                // A head that does not answer is read on: to line
                // ListMaxLines, then whole.
                for (int lines = FMaxLines; FHeadFirst && !source->Complete() && !HeadAnswers(*FMsg);) {
                    // The parts read in place go before their bytes do.
                    FMsg.reset();
                    lines = lines < ListMaxLines ? ListMaxLines : -1;
                    source = lines > 0 ? WithWholeHeader(source->Again(lines, ListMaxBytes), lines, ListMaxBytes)
                                       : source->Again();
                    source->NormaliseLineEnds();
                    if (source->Complete())
                        source->RemoveAppleTrailer();
                    FMsg = std::make_unique<TCleverMailMessage>(self, source, FAttachNeeded, wholeLater);
                }
            }
        } else if (ext == QLatin1String(".vcf")) {
            const auto reader = Read(&TReaderHooks::VCard);
            if (!reader)
                InvalidFormat(FFileName);
            FContact = reader(FFileName, FInMemory ? &FMemory : nullptr);
            FMsg = std::make_unique<TCleverMailMessage>(self, QString(), true);
        } else if (ExtractNameAnySlash(FFileName).compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0) {
            const auto tnef = Read(&TReaderHooks::Tnef);
            if (!tnef)
                InvalidFormat(FFileName);
            // The reader reads the file where it lies (by its name, through
            // the state of the file shown), or the bytes held.
            FOtherMsg = tnef(self, FFileName, FInMemory ? OpenDevice() : nullptr, FAttachNeeded);
            FContentWhenAsked = FBodyNeeded;
        } else {
            TFileMailProvider provider;
            {
                std::lock_guard<std::mutex> lock(Hooks().Mutex);
                provider = Hooks().Ext.Get(ext);
            }
            if (!provider)
                InvalidFormat(FFileName);
            std::shared_ptr<QIODevice> file = ProbedFile(source);
            if (!file)
                file = OpenDevice();
            FOtherMsg = provider(self, FFileName, file, FAttachNeeded);
        }
    }

    if (FMsg)
        FMsg->SetBodyLimit(FBodyLimit);
    // A MIME message that only wraps "smime.p7m" is read as that S/MIME
    // message: now when it is whole, or once its file's rest is read.
    bool pending = false;
    if (const auto wrapper = SMimeWrapper(&pending)) {
        if (auto smime = OpenSMime(wrapper, Alias(FMsg.get()))) {
            FParentMsg = std::move(FMsg);
            FOtherMsg = std::move(smime);
        }
    } else if (pending) {
        FEnvelope = std::make_shared<TEnvelopeCopy>(*FMsg);
    }
}

// ---------------------------------------------------------------- guard

struct TMailReaderHooksGuard::TState {
    TFileMailExt Ext;
    TMsgReaderFactory MsgFactory;
    TFileMailProvider Tnef;
    TSMimeProvider SMime;
    TFileMailMsgRequest::TVCardReader VCard;
};

TMailReaderHooksGuard::TMailReaderHooksGuard() : FSaved(std::make_unique<TState>())
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    const TReaderHooks &h = Hooks();
    *FSaved = TState{h.Ext, h.MsgFactory, h.Tnef, h.SMime, h.VCard};
}

TMailReaderHooksGuard::~TMailReaderHooksGuard()
{
    std::lock_guard<std::mutex> lock(Hooks().Mutex);
    TReaderHooks &h = Hooks();
    h.Ext = std::move(FSaved->Ext);
    h.MsgFactory = std::move(FSaved->MsgFactory);
    ++h.MsgFactoryGeneration; // readers made by a replaced factory are remade
    h.Tnef = std::move(FSaved->Tnef);
    h.SMime = std::move(FSaved->SMime);
    h.VCard = std::move(FSaved->VCard);
}

// ---------------------------------------------------------------- module

void InitializeFileMailMsg()
{
    InitializeMimeLibrary();
    TFileMailMsgRequest::RegisterProvider(
        QStringLiteral("mime;smime;p7m"),
        [](std::weak_ptr<IMailInterface> controller, const QString &fileName, std::shared_ptr<QIODevice> stream,
           bool attachNeeded) -> std::shared_ptr<IMailMessage> {
            const TSMimeProvider smime = Read(&TReaderHooks::SMime);
            if (!smime)
                InvalidFormat(fileName);
            return smime(std::move(controller), fileName, std::move(stream), attachNeeded, {});
        });
    SetAttachedMessageFactory([](std::shared_ptr<QIODevice> stream) -> std::shared_ptr<IMailMessage> {
        return TFileMailMsgRequest::Create(std::move(stream))->OpenMessage();
    });
}

void InitializeMailModules()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeMimeLibrary();
        InitializeCleverMailMsg();
        InitializeFileMailMsg();
        InitializeOutlookMsg();
        InitializeTNefMailMsg();
        InitializeMimeMailMsg();
        InitializeVcfContact();
        InitializeICSMailMsg();
    });
}
