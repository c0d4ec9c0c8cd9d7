#include "message/CleverMailMsg.h"
#include "text/BodyCharset.h"
#include "text/CharsetConv.h"
#include "message/CleverMailHelper.h"
#include "message/FileMailMsg.h"
#include "model/MailFileName.h"
#include "model/MailFileState.h"
#include "model/MailStringList.h"
#include "model/MimeTypes.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <mutex>

// ---------------------------------------------------------------- recipients

QString TCleverMailRecipient::Caption()
{
    return AddressCaption(FEMail->Name, FEMail->Email);
}

TCleverMailRecipientList::TCleverMailRecipientList(std::shared_ptr<TMailAddressList> list) : FList(std::move(list))
{
    SplitDistinguishedNames(*FList);
}

std::shared_ptr<IMailRecipient> TCleverMailRecipientList::GetRecipient(int index)
{
    auto item = FList->Item(index);
    if (!item)
        return nullptr;
    return std::make_shared<TCleverMailRecipient>(item);
}

// ---------------------------------------------------------------- attachments

namespace {

QString DefaultExtension(const QString &contentType)
{
    QString ext = MimeTypeToExt(contentType);
    if (!ext.isEmpty())
        return ext;
    // The types the system has registered.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(contentType.trimmed().toLower());
    if (type.isValid() && !type.preferredSuffix().isEmpty())
        return u'.' + type.preferredSuffix();
    return QString();
}

} // namespace

QString TCleverMailAttach::RawFileName()
{
    // A part read from a file's start may be named anew once the whole
    // file was read (AdoptWholeParts).
    if (FFileNameDone && FNamedFrom == FBody->FileName)
        return FFileName;
    FNamedFrom = FBody->FileName;
    QString name = FBody->FileName;
    while (name.endsWith(u' '))
        name.chop(1);
    if (FileNameExt(name).isEmpty())
        name += DefaultExtension(FBody->ContentType);
    FFileName = name;
    FFileNameDone = true;
    return FFileName;
}

std::shared_ptr<QIODevice> TCleverMailAttach::Content()
{
    // Content left where it lies is read from there, anew for each reader:
    // no copy of it is kept, and two readers never share a position.
    if (!FStream && FBody->Content() && !FBody->HasData())
        return std::shared_ptr<QIODevice>(FBody->Content()->Open());
    LoadData();
    if (FStream)
        FStream->seek(0);
    return FStream;
}

uint32_t TCleverMailAttach::Size()
{
    // Data in hand gives its own size; a part listed without its data, or
    // not decoded yet, tells the size its reader knows, leaving the data
    // where it is.
    // (An item read without attachment data hands its parts on with an
    // empty stream.)
    if (FStream && FSize > 0)
        return FSize;
    return uint32_t(qBound<qint64>(0, FBody->DecodedSize(), UINT32_MAX));
}

qint64 TCleverMailAttach::WholeSize()
{
    return HeldSizeKnown() ? FSize : FBody->KnownDecodedSize();
}

qint64 TCleverMailAttach::CountedWholeSize()
{
    return HeldSizeKnown() ? FSize : FBody->DecodedSize();
}

QString TCleverMailAttach::SourceChange()
{
    return FBody->FileState ? FBody->FileState->Change() : QString();
}

bool TCleverMailAttach::SourceChangeQuick()
{
    return !FBody->FileState || FBody->FileState->ChangeIsQuick();
}

void TCleverMailAttach::LoadData()
{
    if (!FLazy)
        return;
    FLazy = false;
    FStream = TCleverMailMessage::DataStream(*FBody, FSize);
}

QString TCleverMailAttach::ContentID()
{
    QString id = FBody->ContentID.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>') && id.length() >= 2)
        id = id.mid(1, id.length() - 2);
    return id;
}

std::shared_ptr<IMailMessage> TCleverMailAttach::PlacedMessage()
{
    if (FPlacedMsg)
        return FPlacedMsg;
    // An Outlook item already read inside the outer file is shown from there.
    if (auto item = OpenAttachedItem(*FBody)) {
        FPlacedMsg = std::move(item);
        return FPlacedMsg;
    }
    if (FBody->ContentType.compare(QLatin1String("message/rfc822"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // What was read of a part the mail file ends inside is not its message.
    if (!FBody->CutReason.isEmpty())
        throw EInvalidMailFormat(FBody->CutReason);
    FPlacedMsg = TEMLMailMessage::CreateEnclosed(*FBody);
    return FPlacedMsg;
}

std::shared_ptr<IMailMessage> TCleverMailAttach::AsMailMessage()
{
    if (FMsg)
        return FMsg;
    const QString cut = FBody->CutReason;
    // An item read where it lies is opened there, not from a copy.
    if (cut.isEmpty()) {
        if (auto item = OpenAttachedItem(*FBody)) {
            FMsg = std::move(item);
            return FMsg;
        }
    }
    const QString ext = FileNameExt(FileName()).toLower();
    const bool isMessage = ext == QLatin1String(".msg") || ext == QLatin1String(".eml") || ext == QLatin1String(".emlx")
                           || ext == QLatin1String(".mim") || ContentType() == QLatin1String("application/outlook")
                           || ContentType() == QLatin1String("message/rfc822");
    if (!cut.isEmpty()) {
        // A message whose part is cut or damaged (the mail file ends inside
        // it) is refused with that reason: the bytes read of it would open
        // as a message that lost its end without a word. Another file is
        // no message.
        const QString bare = ext.mid(1);
        const bool byReader =
            FileName().compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0
            || (!bare.isEmpty() && bare != QLatin1String("dat")
                && TFileMailMsgRequest::ReadableExtensions().contains(bare, Qt::CaseInsensitive));
        if (isMessage || byReader)
            throw EInvalidMailFormat(cut);
        return nullptr;
    }
    const std::shared_ptr<QIODevice> stream = Content();
    if (!stream)
        return nullptr;
    stream->seek(0);
    if (isMessage) {
        FMsg = CreateAttachedMessage(stream);
        return FMsg;
    }
    try {
        FMsg = TFileMailMsgRequest::GetExtMessage(weak_from_this(), FileName(), stream);
    } catch (const std::exception &) {
        // Not a message of a format any reader knows: no message.
        FMsg = nullptr;
    }
    return FMsg;
}

std::shared_ptr<IMailAttach> TCleverMailAttachList::GetAttach(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FAttaches[size_t(index)];
}

void TCleverMailAttachList::Add(std::shared_ptr<TMimeBody> body, std::shared_ptr<QIODevice> stream, uint32_t size)
{
    FAttaches.push_back(std::make_shared<TCleverMailAttach>(std::move(body), std::move(stream), size));
}

void TCleverMailAttachList::AddUndecoded(std::shared_ptr<TMimeBody> body)
{
    FAttaches.push_back(std::make_shared<TCleverMailAttach>(std::move(body)));
}

// ---------------------------------------------------------------- message

TCleverMailMessage::TCleverMailMessage(std::weak_ptr<IMailInterface> controller, const QString &eml, bool attachNeeded)
    : FController(std::move(controller)), FOwnedMsg(std::make_unique<TMimeMessage>())
{
    FMsg = FOwnedMsg.get();
    FHTMLFlags = hbfEML;
    InstallHandlers(attachNeeded, attachNeeded);
    if (!eml.isEmpty())
        FMsg->SetSource(eml.toUtf8());
}

TCleverMailMessage::TCleverMailMessage(std::weak_ptr<IMailInterface> controller, QIODevice &stream, bool attachNeeded,
                                       int maxLines, bool whole, std::shared_ptr<TMailFileState> file,
                                       bool wholeLater)
    : FController(std::move(controller)), FOwnedMsg(std::make_unique<TMimeMessage>())
{
    FMsg = FOwnedMsg.get();
    FHTMLFlags = hbfEML;
    InstallHandlers(attachNeeded, true);
    if (file) {
        FMsg->SetFileState(std::move(file));
        FMsg->SetWholeLater(wholeLater);
    }
    TMailStringList lines;
    lines.LoadFromStream(stream, maxLines);
    lines.RemoveAppleTrailer();
    FMsg->SetSourceLines(lines.Lines(), whole);
}

TCleverMailMessage::TCleverMailMessage(std::weak_ptr<IMailInterface> controller,
                                       const std::shared_ptr<TMailSource> &source, bool attachNeeded, bool wholeLater,
                                       const std::optional<QString> &declaredTextCharset)
    : FController(std::move(controller)), FOwnedMsg(std::make_unique<TMimeMessage>())
{
    FMsg = FOwnedMsg.get();
    FHTMLFlags = hbfEML;
    InstallHandlers(attachNeeded, true);
    FMsg->SetWholeLater(wholeLater);
    if (declaredTextCharset)
        FMsg->SetDeclaredTextCharset(*declaredTextCharset);
    FMsg->SetSource(source);
}

void TCleverMailMessage::AdoptWholeParts()
{
    if (FAdopted || FMsg->WholePending())
        return;
    FAdopted = true;
    // The parts of the start that read the whole file tell what the whole
    // file holds of them.
    FMsg->AdoptWholeReasons();
    // The parts past the start join the list as the parse lists parts.
    FMsg->RunAttachmentEvents(FMsg->WholeAttachmentParts(), FMsg->AttachmentParts().size());
}

TCleverMailMessage::TCleverMailMessage(std::weak_ptr<IMailInterface> controller, TMimeMessage *msg)
    : FController(std::move(controller)), FMsg(msg)
{
    InstallHandlers(true, true);
}

TCleverMailMessage::~TCleverMailMessage()
{
    // A wrapped MIME object outlives this message: leave no handler behind.
    if (!FOwnedMsg && FMsg) {
        FMsg->OnSaveAttachment = nullptr;
        FMsg->OnDataAdded = nullptr;
    }
}

std::shared_ptr<QIODevice> TCleverMailMessage::DataStream(const TMimeBody &part, uint32_t &size)
{
    size = 0;
    if (part.EncodedSize <= MemoryStreamLimit) {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(part.DecodedData());
        buffer->open(QIODevice::ReadOnly);
        size = uint32_t(qMin<qint64>(buffer->size(), UINT32_MAX));
        return buffer;
    }
    // A large part goes to the run's private temporary folder as it is
    // decoded, so it is never held whole in memory.
    auto file = std::make_shared<QTemporaryFile>(GetRunTempDir() + QStringLiteral("part_XXXXXX.tmp"));
    if (!file->open() || !part.WriteDecodedData(*file) || !file->flush())
        return nullptr;
    size = uint32_t(qMin<qint64>(file->size(), UINT32_MAX));
    file->seek(0);
    return file;
}

void TCleverMailMessage::InstallHandlers(bool modeA, bool dataAdded)
{
    auto isMdn = [](const TMimeBody &part) { return IsDeliveryNotificationType(part.ContentType); };
    // Delivery notifications are never listed, so their data is never decoded.
    FMsg->OnSaveAttachment = [this, modeA, dataAdded, isMdn](const std::shared_ptr<TMimeBody> &part, bool &wantData) {
        wantData = false;
        if (modeA) {
            FAddBody = true;
        } else {
            FAddBody = false;
            const QString type = part->ContentType.toLower();
            // An S/MIME payload is the message itself: the request reads it
            // in the wrapper's place, so it keeps its data too.
            if (part->ContentDisposition.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0
                || type.startsWith(QLatin1String("image/")) || type == QLatin1String("text/html") || isMdn(*part)
                || type == QLatin1String("application/pkcs7-mime") || type == QLatin1String("application/x-pkcs7-mime")
                || part->FileName.compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0)
                FAddBody = true;
            else if (dataAdded)
                // Listed without its data, which is read from the part when
                // it is asked for (never on a list).
                FAttaches->AddUndecoded(part);
            else
                FAttaches->Add(part, nullptr, 0);
        }
        if (!FAddBody || !dataAdded || isMdn(*part))
            return;
        if (!modeA || (part->Content() && !part->HasData())) {
            // Listed with its data, which nothing on a mail list reads: it is
            // decoded when it is first asked for. Data left where it lies
            // (another reader's) is read from there for each reader.
            FAttaches->AddUndecoded(part);
            return;
        }
        if (part->EncodedSize > MemoryStreamLimit) {
            uint32_t size = 0;
            auto stream = DataStream(*part, size);
            FAttaches->Add(part, stream, size);
            return;
        }
        wantData = true;
    };
    if (!dataAdded) {
        FMsg->OnDataAdded = nullptr;
        return;
    }
    FMsg->OnDataAdded = [this](const std::shared_ptr<TMimeBody> &part, const QByteArray &data) {
        if (!FAddBody || (part->Kind != TMimeBodyKind::Attachment && part->Kind != TMimeBodyKind::InlineImage))
            return;
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        FAttaches->Add(part, buffer, uint32_t(qMin<qint64>(data.size(), UINT32_MAX)));
    };
}

bool TCleverMailMessage::QueryFace(const std::type_info &face, std::shared_ptr<void> &out)
{
    if (auto controller = FController.lock())
        return controller->QueryFace(face, out);
    return false;
}

std::shared_ptr<IMailRecipient> TCleverMailMessage::Sender()
{
    RepairSenderFromReturnPath(*FMsg);
    return std::make_shared<TCleverMailRecipient>(FMsg->From);
}

QString TCleverMailMessage::SenderIP()
{
    return GetMessageSenderIP(*FMsg);
}

std::shared_ptr<IMailRecipientList> TCleverMailMessage::Recipients(TMailRecipientType rType)
{
    switch (rType) {
    case mrtTo:
        return std::make_shared<TCleverMailRecipientList>(FMsg->ToList);
    case mrtCC:
        return std::make_shared<TCleverMailRecipientList>(FMsg->CCList);
    case mrtBCC:
        return std::make_shared<TCleverMailRecipientList>(FMsg->BCCList);
    default:
        return nullptr;
    }
}

QString JoinBodyLines(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString s;
    s.reserve(size);
    for (const QString &line : lines) {
        s += line;
        s += QLatin1String("\r\n");
    }
    return s;
}

QStringList EscapedHtmlLines(const QStringList &lines)
{
    // One reference per code point (halves of a surrogate pair would show
    // as two replacement characters), and only where the page reads
    // references: a style sheet, a script or a comment spans lines, so the
    // page is escaped as a whole.
    return EscapeNonASCIIInHtml(lines.join(u'\n')).split(u'\n');
}


const QStringList &TCleverMailMessage::TextLines()
{
    static const QStringList none;
    const auto text = FMsg->TextBody();
    if (!text)
        return none;
    if (FBodyLimit <= 0)
        return text->Lines();
    if (!FTextStartDone) {
        FTextStartDone = true;
        FTextStart = text->LinesStart(FBodyLimit, &FTextCut);
    }
    return FTextStart;
}

bool TCleverMailMessage::BodyCut(TMailBodyType bType)
{
    if (bType == mbtText) {
        TextLines();
        return FTextCut;
    }
    if (bType == mbtHTML) {
        HtmlLines();
        return FHTMLCut;
    }
    return false;
}

const QStringList *TCleverMailMessage::HtmlLines()
{
    if (!(FHTMLFlags & hbfInit)) {
        FHTMLFlags |= hbfInit;
        if (auto html = FMsg->HtmlBody()) {
            FHTMLBody = FBodyLimit > 0 ? html->LinesStart(FBodyLimit, &FHTMLCut) : html->Lines();
            FHasHTMLBody = true;
        } else if (auto text = FMsg->TextBody(); text && JoinBodyLines(TextLines()).contains(QLatin1String("<x-html>"))) {
            FHTMLBody = TextLines();
            FHTMLCut = FTextCut;
            FHasHTMLBody = true;
        } else if (!text) {
            for (int i = 0; i < FAttaches->Count(); ++i) {
                auto attach = FAttaches->GetAttach(i);
                if (attach->ContentType().compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0)
                    continue;
                if (auto content = attach->Content()) {
                    const QByteArray bytes = FBodyLimit > 0 ? content->read(FBodyLimit) : content->readAll();
                    FHTMLCut = FBodyLimit > 0 && !content->atEnd();
                    // Read as every body is: its declared charset, a
                    // byte-order mark, its page's meta, UTF-8, a guess.
                    const auto *part = dynamic_cast<TCleverMailAttach *>(attach.get());
                    const QString text = MailCharset::DecodeBody(bytes, part ? part->CharSet() : QString(),
                                                                 MailCharset::TBodyKind::Html);
                    content->seek(0);
                    FHTMLBody = text.split(QStringLiteral("\r\n"));
                    if (FHTMLBody.size() == 1)
                        FHTMLBody = text.split(u'\n');
                    if (!FHTMLBody.isEmpty() && FHTMLBody.last().isEmpty())
                        FHTMLBody.removeLast();
                    FHasHTMLBody = true;
                    FHTMLFlags |= hbfFree;
                }
                break;
            }
        }
        if (FHasHTMLBody && (FHTMLFlags & hbfEML))
            FHTMLBody = EscapedHtmlLines(FHTMLBody);
    }
    return FHasHTMLBody ? &FHTMLBody : nullptr;
}

QString TCleverMailMessage::Body(TMailBodyType bType)
{
    switch (bType) {
    case mbtText:
        return JoinBodyLines(TextLines());
    case mbtHTML:
        if (auto lines = HtmlLines())
            return JoinBodyLines(*lines);
        return QString();
    case mbtRTF:
        return FRTFBody;
    }
    return QString();
}

const QStringList *TCleverMailMessage::BodyStrings(TMailBodyType bType)
{
    if (bType == mbtText)
        return FMsg->TextBody() ? &TextLines() : nullptr;
    if (bType == mbtHTML)
        return HtmlLines();
    return nullptr;
}

QString TCleverMailMessage::Headers()
{
    return JoinBodyLines(FMsg->HeaderSource());
}

// ---------------------------------------------------------------- EML message

std::shared_ptr<TEMLMailMessage> TEMLMailMessage::Create(QIODevice &stream, bool attachNeeded)
{
    auto msg = std::make_shared<TEMLMailMessage>();
    msg->FMsg = std::make_unique<TCleverMailMessage>(std::weak_ptr<IMailInterface>(), stream, attachNeeded);
    return msg;
}

std::shared_ptr<TEMLMailMessage> TEMLMailMessage::CreateEnclosed(const TMimeBody &part)
{
    auto msg = std::make_shared<TEMLMailMessage>();
    msg->FMsg = std::make_unique<TCleverMailMessage>(std::weak_ptr<IMailInterface>(), QString(), true);
    if (!msg->FMsg->MimeMessage().SetEnclosed(part))
        return nullptr;
    return msg;
}

// ---------------------------------------------------------------- factory

namespace {

std::mutex FactoryMutex;
TAttachedMessageFactory &Factory()
{
    static TAttachedMessageFactory factory;
    return factory;
}

TAttachedItemOpener &ItemOpener()
{
    static TAttachedItemOpener opener;
    return opener;
}

} // namespace

void SetAttachedMessageFactory(TAttachedMessageFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex);
    Factory() = std::move(factory);
}

void SetAttachedItemOpener(TAttachedItemOpener opener)
{
    std::lock_guard<std::mutex> lock(FactoryMutex);
    ItemOpener() = std::move(opener);
}

std::shared_ptr<IMailMessage> OpenAttachedItem(const TMimeBody &body)
{
    TAttachedItemOpener opener;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex);
        opener = ItemOpener();
    }
    return opener ? opener(body) : nullptr;
}

std::shared_ptr<IMailMessage> CreateAttachedMessage(std::shared_ptr<QIODevice> stream)
{
    TAttachedMessageFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex);
        factory = Factory();
    }
    if (!factory || !stream)
        return nullptr;
    return factory(std::move(stream));
}

void InitializeCleverMailMsg()
{
    InitializeMimeLibrary();
    SetAttachedMessageFactory([](std::shared_ptr<QIODevice> stream) -> std::shared_ptr<IMailMessage> {
        return TEMLMailMessage::Create(*stream, true);
    });
}
