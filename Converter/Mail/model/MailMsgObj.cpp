/*
 * Walks attachment and recipient lists, joins recipient captions and copies attachment content
 * under a size bound. The enumerators hold only an index and reach items through the list's own
 * Count and GetAttach or GetRecipient, so a reader supplies just those. Enumerators come from
 * shared_from_this, so a list must already be owned by a shared_ptr when one is asked for.
 */
#include "model/MailMsgObj.h"
#include "model/MailFileName.h"

QString AttachmentFileName(const QString &rawName)
{
    return SanitizeFileName(rawName);
}

bool TCustomMailAttachList::TEnumerator::MoveNext()
{
    // The index starts at -1, so the first call lands on item 0; Count is asked anew each time, so
    // items appended during a walk are reached.
    ++FCurrentIndex;
    return FCurrentIndex < FList->Count();
}

std::shared_ptr<IMailAttach> TCustomMailAttachList::TEnumerator::Current()
{
    if (FCurrentIndex < 0 || FCurrentIndex >= FList->Count())
        return nullptr;
    return FList->GetAttach(FCurrentIndex);
}

std::shared_ptr<IMailEnumerator<IMailAttach>> TCustomMailAttachList::GetEnumerator()
{
    return std::make_shared<TEnumerator>(shared_from_this());
}

bool TCustomMailRecipientList::TEnumerator::MoveNext()
{
    ++FCurrentIndex;
    return FCurrentIndex < FList->Count();
}

std::shared_ptr<IMailRecipient> TCustomMailRecipientList::TEnumerator::Current()
{
    if (FCurrentIndex < 0 || FCurrentIndex >= FList->Count())
        return nullptr;
    return FList->GetRecipient(FCurrentIndex);
}

std::shared_ptr<IMailEnumerator<IMailRecipient>> TCustomMailRecipientList::GetEnumerator()
{
    return std::make_shared<TEnumerator>(std::static_pointer_cast<IMailRecipientList>(shared_from_this()));
}

QString TCustomMailRecipientList::Caption(int maxChars)
{
    QString result;
    const int count = Count();
    int index = 0;
    // The limit is tested before each recipient, so the last caption added
    // may carry the text past maxChars.
    while ((maxChars == 0 || result.length() < maxChars) && index < count) {
        const auto r = GetRecipient(index);
        if (r)
            result += r->Caption();
        // Added even after an empty recipient, so the final chop always has a comma to remove.
        // With captions "Ann" and "Bob" and maxChars 3, the result is "Ann,...".
        result += QLatin1Char(',');
        ++index;
    }
    if (index < count)
        result += QStringLiteral("...");
    else
        result.chop(1);
    return result;
}

bool ReadAttachContent(const std::shared_ptr<IMailAttach> &Attach, QByteArray &Data, qint64 MaxBytes)
{
    Data.clear();
    const std::shared_ptr<QIODevice> dev = Attach ? Attach->Content() : nullptr;
    // No content and a device that won't open both count as empty, not as too large.
    if (!dev || (!dev->isOpen() && !dev->open(QIODevice::ReadOnly)))
        return true;
    if (!dev->isSequential()) {
        if (dev->size() > MaxBytes)
            return false;
        dev->seek(0);
    }
    // The limit bounds the content, it is no size to allocate: a sequential
    // device (a decoder over a part) tells no size and is read in blocks.
    constexpr qint64 Block = 64 * 1024;
    if (!dev->isSequential())
        Data.reserve(dev->size());
    while (Data.size() <= MaxBytes) {
        // Asks for up to one byte past MaxBytes, which tells content of exactly MaxBytes from
        // longer content.
        const QByteArray block = dev->read(qMin<qint64>(Block, MaxBytes + 1 - Data.size()));
        if (block.isEmpty())
            break;
        Data += block;
    }
    // The device is shared with the attachment, so its next reader finds it rewound.
    if (!dev->isSequential())
        dev->seek(0);
    if (Data.size() > MaxBytes) {
        Data.clear();
        return false;
    }
    return true;
}
