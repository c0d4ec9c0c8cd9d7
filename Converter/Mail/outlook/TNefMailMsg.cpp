/*
 * Presents TNEF data as a mail message. The constructor picks a byte source and has
 * TOutlookMessage read the properties from it; the getters then look up MAPI tags, with the
 * property id in the high word and the value type in the low word. The attachment list is built
 * once, and the attachments it hands out share the property sets, the named-property map and the
 * file state. Each attachment makes its content, device and embedded message on first use and
 * keeps them.
 */
#include "outlook/TNefMailMsg.h"

#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "outlook/MailByteSource.h"
#include "model/MailFileState.h"
#include "model/MailSource.h"
#include "mime/MimeMessage.h"
#include "outlook/OutlookMsg2.h"
#include "xFileUtil.h"


TTNEFRecipient::TTNEFRecipient(const QString &caption)
{
    FCaption = caption;
    FCaption.remove(QChar(0));
    const TMailAddressItem item = OneRecipient(FCaption);
    FEmail = item.Email;
    FName = item.Name.isEmpty() ? item.Email : item.Name;
}

TTNEFFileMsg::TTNEFFileMsg(const QString &fileName, std::shared_ptr<QIODevice> stream,
                           std::shared_ptr<TMailFileState> state)
    : FFileName(fileName), FMsg(std::make_unique<TOutlookMessage>())
{
    std::shared_ptr<const TMailByteSource> source;
    if (stream) {
        // Attachment data is read later and at arbitrary offsets, which a sequential device cannot
        // serve, so only a seekable one is used in place.
        if (!stream->isSequential()) {
            source = TMailByteSource::OfDevice(stream);
        } else {
            // Read through once: held in memory, as far as an item is read
            // (an attachment the cut ends inside says so).
            QByteArray bytes = stream->readAll();
            bytes.truncate(qsizetype(qMin<qint64>(bytes.size(), TMailSource::MaxBytes)));
            source = TMailByteSource::OfBytes(bytes);
        }
    } else {
        // Only this branch sets FState. For a stream it stays null, and the attachments then
        // report no source change.
        FState = state ? std::move(state) : TMailFileState::Take(fileName);
        if (!FState)
            throw ETNEFError(QStringLiteral("Cannot open file \"%1\"").arg(DisplayFileName(fileName)));
        source = TMailByteSource::OfFile(FState);
    }
    // Only TNEF data: the Outlook item reader would take a compound file too.
    // The reader starts at the signature and reads the data where it lies.
    QByteArray head(qsizetype(qMin<qint64>(1024, source->Size())), Qt::Uninitialized);
    // The order matters: the signature must be found in the first 1024 bytes, or in all of a
    // shorter source, before the loader runs.
    if (!ReadExactly(*source, head.data(), head.size(), 0) || FindTnefSignature(head) < 0
        || !FMsg->LoadFromSource(source))
        throw ETNEFError(QStringLiteral("The TNEF data of \"%1\" is damaged").arg(fileName));
}

// Defined here because the unique_ptr needs the complete TOutlookMessage, which the header only
// declares.
TTNEFFileMsg::~TTNEFFileMsg() = default;

QString TTNEFFileMsg::SenderText(QString name, const QString &address)
{
    if (address.isEmpty())
        return name;
    if (name.isEmpty())
        return address;
    // The name Smith, Ann with address A gives "Smith, Ann" <A>; unquoted, the comma would read as
    // a separator between recipients.
    if (name.contains(u' ') || name.contains(u'.') || name.contains(u',') || name.contains(u':'))
        name = u'"' + name + u'"';
    return name + QLatin1String(" <") + address + u'>';
}

std::shared_ptr<IMailRecipient> TTNEFFileMsg::Sender()
{
    const TMapiPropertySet &p = FMsg->Props();
    QString name = p.GetString(0x0042001E);
    if (name.isEmpty())
        name = p.GetString(0x0042001F);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.remove(nul, 1);
    QString address = p.GetString(0x0065001E);
    if (address.isEmpty())
        address = p.GetString(0x0065001F);
    // The joined text is parsed apart again by the recipient. With neither name nor address it is
    // empty, but a recipient object is still returned.
    return std::make_shared<TTNEFRecipient>(SenderText(name, address));
}

QString TTNEFFileMsg::Subject()
{
    const TMapiPropertySet &p = FMsg->Props();
    // The first non-empty value wins, so a subject that is present but empty falls through to the
    // next tag.
    for (quint32 tag : {0x0037001Fu, 0x0037001Eu, 0x0070001Eu}) {
        const QString s = p.GetString(tag);
        if (!s.isEmpty())
            return s;
    }
    return QString();
}

QString TTNEFFileMsg::Body(TMailBodyType bType)
{
    const TOutlookMessageBody &body = FMsg->Body();
    switch (bType) {
    case mbtText: return body.Text();
    case mbtHTML: return body.HTML();
    case mbtRTF: return body.RTF();
    }
    return QString();
}

TDateTime TTNEFFileMsg::Date(TMailDateType)
{
    const TMapiPropertySet &p = FMsg->Props();
    for (quint32 tag : {0x00390040u, 0x004E0040u, 0x0E060040u, 0x00550040u, 0x00480040u, 0x30080040u, 0x30070040u,
                        0x000F0040u}) {
        // Presence decides, not the value: with only 0x0E06 and 0x3008 there, 0x0E06 is returned.
        // The requested date type plays no part, and 0 means no date was found.
        if (p.Find(tag))
            return p.GetDate(tag);
    }
    return 0;
}

QString TTNEFFileMsg::Headers()
{
    const QString h = FMsg->Props().GetString(0x007D001E);
    return h.isEmpty() ? FMsg->Props().GetString(0x007D001F) : h;
}

QString TTNEFFileMsg::MessageCutReason()
{
    return FMsg->Props().Damage;
}

std::shared_ptr<IMailAttachList> TTNEFFileMsg::Attaches()
{
    // The list gets its own copy of the named-property map, so it does not depend on FMsg staying
    // alive.
    if (!FAttaches)
        FAttaches = std::make_shared<TTNEFAttachmentList>(
            FMsg->Props().Attachments, std::make_shared<TNamedPropertyStreams>(FMsg->MsgFile().Named), FState);
    return FAttaches;
}

std::shared_ptr<IMailAttach> TTNEFAttachmentList::GetAttach(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // Each call makes a new object: asking twice for index 0 gives two attachments with separate
    // devices over one property set.
    return std::make_shared<TTNEFAttachment>(FAttachments[size_t(index)], index, FNamed, FState);
}

TTNEFAttachment::TTNEFAttachment(std::shared_ptr<TMapiPropertySet> attach, int idx,
                                 std::shared_ptr<const TNamedPropertyStreams> named, std::shared_ptr<TMailFileState> state)
    : FAttach(std::move(attach)), FIdx(idx), FNamed(std::move(named)), FState(std::move(state))
{
}

IPartContent &TTNEFAttachment::Data()
{
    if (!FContent)
        FContent = TOutlookAttachment::Content(FAttach, FileName(), FNamed);
    return *FContent;
}

QString TTNEFAttachment::CutReason()
{
    return FAttach->Damage;
}

qint64 TTNEFAttachment::WholeSize()
{
    return Data().KnownSize();
}

qint64 TTNEFAttachment::CountedWholeSize()
{
    return Data().Size();
}

QString TTNEFAttachment::SourceChange()
{
    return FState ? FState->Change() : QString();
}

bool TTNEFAttachment::SourceChangeQuick()
{
    return !FState || FState->ChangeIsQuick();
}

QString TTNEFAttachment::RawFileName()
{
    return TOutlookAttachment::FileName(*FAttach, FIdx);
}

std::shared_ptr<QIODevice> TTNEFAttachment::Content()
{
    // If opening throws, FStream stays null and the next call tries again.
    if (!FStream)
        FStream = std::shared_ptr<QIODevice>(Data().Open());
    return FStream;
}

QString TTNEFAttachment::ContentID()
{
    // Mail programs write the id as an 8-bit or a Unicode string, some with
    // the angle brackets of the header field.
    QString id = FAttach->GetString(0x3712001F, true).trimmed();
    // "<img1>" becomes "img1" and "<>" becomes empty; an id with only one of the brackets is kept
    // as it is.
    if (id.size() >= 2 && id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id;
}

std::shared_ptr<IMailMessage> TTNEFAttachment::AsMailMessage()
{
    if (!FMailDone) {
        // The embedded message opens where it lies in the stream, as the
        // reader read it: no item is written of it. A damaged one is
        // refused with its reason, to every caller.
        FMail = TOutlookAttachment::OpenEmbedded(FAttach, FNamed, FState);
        // Set only after OpenEmbedded returns, so a null result is remembered too, while an
        // exception leaves the flag false and the next call tries again.
        FMailDone = true;
    }
    return FMail;
}

void InitializeTNefMailMsg()
{
    TFileMailMsgRequest::SetTnefProvider([](std::weak_ptr<IMailInterface> controller, const QString &fileName,
                                            std::shared_ptr<QIODevice> stream, bool) -> std::shared_ptr<IMailMessage> {
        // A file is read as the request shown it.
        const auto request = std::dynamic_pointer_cast<TFileMailMsgRequest>(controller.lock());
        // When the request is gone or of another type, the state is null and the constructor takes
        // one by file name, unless a stream is given.
        return std::make_shared<TTNEFFileMsg>(fileName, std::move(stream), request ? request->FileState() : nullptr);
    });
}
