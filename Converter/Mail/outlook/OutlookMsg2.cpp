#include <gsf/gsf.h> // before Qt: Qt's keyword macros clash with GLib's names

#include "outlook/OutlookMsg2.h"
#include "text/BodyCharset.h"

#include "text/CharsetConv.h"
#include "message/CleverMailMsg.h"
#include "model/MailFileName.h"
#include "mime/MimeMessage.h"
#include "outlook/OutlookRTF.h"
#include "outlook/RTFHelper.h"
#include "outlook/TNefReader.h"
#include "FileNameBytes.h"
#include "outlook/MailByteSource.h"
#include "model/MailFileState.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <cstring>
#include <mutex>

namespace {

constexpr qint64 kMaxItemSize = 512LL * 1024 * 1024;

// Trims blanks and control characters at both ends.
QString TrimText(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString FirstOf(const TMapiPropertySet &set, std::initializer_list<quint32> tags, bool anyType, bool withSub = false)
{
    for (quint32 tag : tags) {
        const QString v = set.GetString(tag, anyType, withSub);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

bool IsPictureName(const QString &name)
{
    // A name without extension is no picture.
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QStringList pictures = QStringLiteral("jpg;jpeg;gif;png;bmp;ico;tif;tiff").split(QLatin1Char(';'));
    return !ext.isEmpty() && pictures.contains(ext);
}

// Percent escapes, "+" as a blank, up to the first "&"; UTF-8 when the bytes
// are valid UTF-8, else the system's 8-bit code page.
QString UrlDecodeName(const QString &name)
{
    QString s = name;
    const qsizetype amp = s.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        s.truncate(amp);
    s.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray bytes = QByteArray::fromPercentEncoding(StringToAnsi(s));
    QString utf8 = QString::fromUtf8(bytes);
    if (!utf8.contains(QChar::ReplacementCharacter))
        return utf8;
    return AnsiToString(bytes);
}

bool HasPercentEscape(const QString &name)
{
    for (qsizetype i = 0; i + 2 < name.size(); ++i)
        if (name[i] == QLatin1Char('%') && name[i + 1].isDigit() && name[i + 2].isDigit()
            && name[i + 1].unicode() < 128 && name[i + 2].unicode() < 128)
            return true;
    return false;
}

QString NameByIndex(const TMapiPropertySet &attach, int idx)
{
    QString name = TrimText(attach.GetString(0x3707001E, true));
    if (name.isEmpty())
        name = attach.GetString(0x3704001E, true);
    if (name.isEmpty())
        name = QStringLiteral("Attachment ") + QString::number(idx + 1);
    if (name.startsWith(QLatin1Char('=')))
        name = MailCharset::DecodeHeader(name.toUtf8());
    else if (HasPercentEscape(name))
        name = UrlDecodeName(name);
    return TrimText(name);
}

// An SMTP address: a local part, "@" and a domain, with no blank and no
// "/" (Exchange addresses are paths).
bool IsSmtpAddress(const QString &s)
{
    const qsizetype at = s.lastIndexOf(u'@');
    if (at <= 0 || at == s.size() - 1)
        return false;
    for (QChar c : s)
        if (c.isSpace() || c == u'/' || c.unicode() < 32)
            return false;
    return true;
}

// The address of a one-off entry id (its provider's id, then the display
// name, address type and address, UTF-16 when its flags say so) whose
// address type is SMTP; empty for any other entry id.
QString OneOffSmtpAddress(const QByteArray &entryId)
{
    static const QByteArray oneOff = QByteArray::fromHex("812B1FA4BEA310199D6E00DD010F5402");
    if (entryId.size() < 24 || entryId.mid(4, 16) != oneOff)
        return {};
    const bool unicode = quint8(entryId[23]) & 0x80;
    QStringList fields;
    qsizetype pos = 24;
    while (fields.size() < 3 && pos < entryId.size()) {
        qsizetype end = pos;
        if (unicode) {
            while (end + 1 < entryId.size() && (entryId[end] || entryId[end + 1]))
                end += 2;
            fields << QString::fromUtf16(reinterpret_cast<const char16_t *>(entryId.constData() + pos), (end - pos) / 2);
            pos = end + 2;
        } else {
            while (end < entryId.size() && entryId[end])
                ++end;
            fields << AnsiToString(entryId.mid(pos, end - pos));
            pos = end + 1;
        }
    }
    if (fields.size() < 3 || fields[1].compare(QLatin1String("SMTP"), Qt::CaseInsensitive) != 0)
        return {};
    const QString address = TrimText(fields[2]);
    return IsSmtpAddress(address) ? address : QString();
}

// The SMTP address of a search key ("SMTP:" and the address, upper-cased).
QString SearchKeySmtpAddress(const QByteArray &key)
{
    QByteArray text = key;
    while (text.endsWith('\0'))
        text.chop(1);
    if (!text.startsWith("SMTP:"))
        return {};
    const QString address = TrimText(AnsiToString(text.mid(5)));
    return IsSmtpAddress(address) ? address : QString();
}

// The SMTP address an item stores of a sender or recipient whose Exchange
// address could not be resolved: the address itself when it is one, else a
// one-off entry id or a search key that holds one.
QString StoredSmtpAddress(const TMapiPropertySet &set, const QString &address, std::initializer_list<quint32> entryIds,
                          std::initializer_list<quint32> searchKeys)
{
    if (IsSmtpAddress(address))
        return address;
    for (quint32 tag : entryIds)
        if (const QString smtp = OneOffSmtpAddress(set.GetBytes(tag, true)); !smtp.isEmpty())
            return smtp;
    for (quint32 tag : searchKeys)
        if (const QString smtp = SearchKeySmtpAddress(set.GetBytes(tag, true)); !smtp.isEmpty())
            return smtp;
    return {};
}

const TMapiPropertySet *EmbeddedMessage(const TMapiPropertySet &attach)
{
    const TMapiProperty *p = attach.Find(0x3701000D, true);
    return p && p->Object ? p->Object.get() : nullptr;
}

} // namespace

TMailAddressItem OneRecipient(const QString &text)
{
    TMailAddressList parsed;
    parsed.Add(text);
    if (parsed.Count() == 1)
        return *parsed.Item(0);
    TMailAddressItem whole;
    whole.Email = text.trimmed();
    return whole;
}

int FindTnefSignature(const QByteArray &head)
{
    static const char signature[] = "\x78\x9f\x3e\x22";
    for (int off = 0; off + 4 <= head.size() && off < 1024; off += 4)
        if (std::memcmp(head.constData() + off, signature, 4) == 0)
            return off;
    return -1;
}

// --- bodies -----------------------------------------------------------------

void TOutlookMessageBody::Clear()
{
    FFormat = 0;
    FHTML.clear();
    FHTMLPending = false;
    FRTF.clear();
    FText.clear();
}

const QString &TOutlookMessageBody::HTML() const
{
    if (FHTMLPending) {
        FHTMLPending = false;
        FHTML = RTFToInlineHTML(FRTF);
    }
    return FHTML;
}

namespace {

// The 8-bit plain body: in the item's code page; an item that names none
// (a TNEF stream without its OEM code page, an MSG without its message
// code page) in its internet code page, else in the one the text shows.
QString PlainBody8(const TMapiPropertySet &msg)
{
    if (msg.CodePage > 0)
        return msg.GetString(0x1000001E);
    QByteArray bytes = msg.GetBytes(0x1000001E);
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return QString();
    const int internet = int(msg.GetInteger(0x3FDE0003, false, true).value_or(0));
    if (internet > 0 && internet != 20127 && !IconvNameOfCodePage(internet).isEmpty())
        return DecodeCodePageLenient(bytes, internet);
    return MailCharset::DecodeBody(bytes, QString(), MailCharset::TBodyKind::Text);
}

} // namespace

void TOutlookMessageBody::Parse(const TMapiPropertySet &msg, const QString &rtf, bool rtfDamaged)
{
    Clear();
    if (!rtf.isEmpty()) {
        if (rtf.contains(QLatin1String("\\fromhtml"))) {
            Add(tdfHTML);
            FHTML = rtf;
            ExtractHTMLFromRTF(FHTML);
        } else if (rtf.contains(QLatin1String("\\fromtext"))) {
            Add(tdfPlainText);
            FText = msg.GetString(0x1000001F);
            if (FText.isEmpty())
                FText = RTFToText(rtf);
        } else {
            Add(tdfRTF);
            Add(tdfHTML);
            FRTF = rtf;
            FHTMLPending = true;
        }
    }
    QString plain = msg.GetString(0x1000001F);
    if (plain.isEmpty())
        plain = PlainBody8(msg);
    if (!plain.isEmpty() && !Has(tdfPlainText)) {
        Add(tdfPlainText);
        FText = plain;
    }
    const QByteArray html = msg.GetBytes(0x10130102, true);
    if (!html.isEmpty() && !Has(tdfHTML)) {
        Add(tdfHTML);
        FHTML = DecodeHTML(msg, html);
    }
    if (rtfDamaged && FFormat == 0) {
        // Not a message without a body: one whose body is lost.
        Add(tdfPlainText);
        FText = QStringLiteral("The body of this message could not be read: its compressed RTF data is damaged.");
    }
}

namespace {

// HTML bytes without a declared code page: a byte-order mark, the page's
// own declaration, UTF-8, else a guess.
QString DecodeByDetection(const QByteArray &html)
{
    return MailCharset::DecodeBody(html, QString(), MailCharset::TBodyKind::Html);
}

} // namespace

QString DecodeHTML(const TMapiPropertySet &msg, const QByteArray &html)
{
    const QString text = AnsiToString(html);
    const QString head = text.left(4096).toUpper();
    const QString marker = QStringLiteral("CONTENT=\"TEXT/HTML; CHARSET=");
    const qsizetype p = head.indexOf(marker);
    QString name;
    int codePage = 0;
    if (p < 0) {
        codePage = int(msg.GetInteger(0x3FDE0003, false, true).value_or(0));
        if ((codePage & 0xFFFF) == 0)
            return EscapeNonASCIIInHtml(DecodeByDetection(html));
    } else {
        const qsizetype from = p + marker.size();
        qsizetype to = text.indexOf(QLatin1Char('"'), from);
        if (to < 0)
            to = text.size();
        name = text.mid(from, to - from);
        codePage = CodePageOfCharsetName(name);
    }
    if (codePage == 0 || codePage == 20127)
        return EscapeNonASCIIInHtml(text);
    if (name.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 && codePage != 65001) {
        // A code page this system cannot decode, or bytes invalid in it, fall
        // back to detection instead of failing the item.
        QString decoded;
        if (!DecodeCodePageStrict(html, codePage, decoded))
            decoded = DecodeByDetection(html);
        return EscapeNonASCIIInHtml(decoded);
    }
    const auto codec = !name.isEmpty() ? CodecByName(name) : CodecByCodePage(codePage);
    return EscapeNonASCIIInHtml(DecodeWithCodec(html, codec));
}

// --- attachments --------------------------------------------------------------

bool TOutlookAttachment::IsMail(const TMapiPropertySet &attach)
{
    const TMapiPropertySet *m = EmbeddedMessage(attach);
    return m && !m->Props().empty() && m->Find(0x001A001E, true);
}

QString TOutlookAttachment::FileName(const TMapiPropertySet &attach, int idx)
{
    if (IsMail(attach)) {
        QString name = attach.GetString(0x3001001E, true);
        if (name.isEmpty())
            name = EmbeddedMessage(attach)->GetString(0x0037001E, true);
        if (name.isEmpty())
            name = NameByIndex(attach, idx);
        // The extension once: a name that already ends with it keeps it.
        name = TrimText(name);
        if (!name.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
            name += QStringLiteral(".msg");
        return name;
    }
    return NameByIndex(attach, idx);
}

namespace {

const QByteArray &CompoundSignature()
{
    static const QByteArray signature = QByteArray::fromHex("D0CF11E0A1B11AE1");
    return signature;
}

// Whether the attachment is an OLE object (attach method 6): only its
// storage is unwrapped to the file it holds. Every other attachment is the
// file as attached, a compound file (a Works or Office document) included.
bool IsOleObject(const TMapiPropertySet &attach)
{
    return attach.GetInteger(0x37050003).value_or(0) == 6;
}

// The "CONTENTS" stream of an OLE object's storage, read where it lies;
// none when the storage has no such stream (the storage is then the file
// itself). EFileError with the reason when the storage cannot be read.
std::shared_ptr<IPartContent> OleObjectContents(std::shared_ptr<const TMailByteSource> source)
{
    const auto object = std::make_shared<TCompoundFile>(std::move(source));
    if (!object->IsOpen())
        throw EFileError(object->Refusal().isEmpty() ? QStringLiteral("The storage of the OLE object cannot be read")
                                                     : object->Refusal());
    QByteArray listed;
    {
        std::lock_guard<std::mutex> lock(object->Lock());
        for (int i = 0, n = gsf_infile_num_children(object->Root()); i < n; ++i)
            if (const char *name = gsf_infile_name_by_index(object->Root(), i);
                name && qstricmp(name, "CONTENTS") == 0) {
                listed = name;
                break;
            }
    }
    if (listed.isEmpty())
        return nullptr;
    const std::vector<QByteArray> path{listed};
    const qint64 size = OpenCompoundStream(object, path)->size();
    return std::make_shared<TCompoundStreamContent>(object, path, size);
}

// An embedded message written larger than this goes to a temporary file.
constexpr qint64 kEmbeddedInMemory = qint64(16) << 20;

// An embedded message as the outer item's reader read it: what a reader of
// its own loads it from, the outer item's data kept alive by it.
struct TMsgEmbeddedItem : IMsgReadItem
{
    std::shared_ptr<const TMapiPropertySet> Set;
    std::shared_ptr<const TNamedPropertyStreams> Named;
};

// The data of an Outlook attachment, read anew for each reading. What it
// reads is found on first use: the value held or left where it lies, the
// "CONTENTS" stream of an OLE object stored as the value, or the embedded
// message, written as an MSG file.
class TOutlookAttachContent : public IPartContent
{
public:
    TOutlookAttachContent(std::shared_ptr<const TMapiPropertySet> attach, QString fileName,
                          std::shared_ptr<const TNamedPropertyStreams> named)
        : FAttach(std::move(attach)), FFileName(std::move(fileName)), FNamed(std::move(named)),
          FOle(IsOleObject(*FAttach))
    {
    }

    // A damaged attachment (TMapiPropertySet::Damage) has no size to tell
    // and gives nothing: what was read of it is not it.
    qint64 Size() override
    {
        if (!FAttach->Damage.isEmpty())
            return -1;
        try {
            std::lock_guard<std::mutex> lock(FLock);
            if (const TMapiPropertySet *m = Embedded())
                return EmbeddedSize(*m);
            return Data()->Size();
        } catch (const std::exception &) {
            return -1; // not known: Open tells why it cannot be read
        }
    }

    // Known at a cost that does not grow with the data: a value's size (a
    // value left in the file is looked at for an OLE object's signature, and
    // one that is an object waits to be opened); an embedded message's
    // counted by its structure (its values are not read).
    qint64 KnownSize() override
    {
        if (!FAttach->Damage.isEmpty())
            return -1;
        try {
            std::lock_guard<std::mutex> lock(FLock);
            if (const TMapiPropertySet *m = Embedded())
                return EmbeddedSize(*m);
            if (!FData && !FObjectWaits) {
                const TMapiProperty *p = FAttach->Find(0x3701000D, true);
                if (p && p->Source && FOle && !p->Unwrapped) {
                    const std::unique_ptr<QIODevice> in = p->Source->Open();
                    if (in->read(CompoundSignature().size()) == CompoundSignature())
                        FObjectWaits = true;
                    else
                        FData = p->Source;
                }
            }
            if (!FData && FObjectWaits)
                return -1;
            return Data()->KnownSize();
        } catch (const std::exception &) {
            return -1;
        }
    }

    std::unique_ptr<QIODevice> Open() override
    {
        if (!FAttach->Damage.isEmpty())
            throw EFileError(FAttach->Damage);
        std::lock_guard<std::mutex> lock(FLock);
        if (const TMapiPropertySet *m = Embedded())
            return WriteEmbedded(*m);
        return Data()->Open();
    }

    const std::shared_ptr<const TMapiPropertySet> &Attach() const { return FAttach; }
    const std::shared_ptr<const TNamedPropertyStreams> &Named() const { return FNamed; }

private:
    const TMapiPropertySet *Embedded() const
    {
        return TOutlookAttachment::IsMail(*FAttach) ? EmbeddedMessage(*FAttach) : nullptr;
    }

    // The map an embedded message's named ids refer to: its own when it
    // names its properties itself, so that the file it is written as is
    // the same whatever else the item around it holds.
    const TNamedPropertyStreams &NamedOf(const TMapiPropertySet &m) const { return m.Named ? *m.Named : *FNamed; }

    // The bytes of the MSG file the embedded message is written as,
    // counted once without writing it or reading its values.
    qint64 EmbeddedSize(const TMapiPropertySet &m)
    {
        if (FEmbeddedSize < -1)
            FEmbeddedSize = MsgFileSize(m, NamedOf(m));
        return FEmbeddedSize;
    }

    const std::shared_ptr<IPartContent> &Data()
    {
        if (FData)
            return FData;
        const TMapiProperty *p = FAttach->Find(0x3701000D, true);
        if (!p || (!p->Source && p->Data.isEmpty())) {
            FData = std::make_shared<TByteRangeContent>(TMailByteSource::OfBytes(QByteArray()), 0, 0);
            return FData;
        }
        // Only an OLE object's storage is unwrapped; any other value is the
        // file exactly as attached.
        const bool unwrap = FOle && !p->Unwrapped;
        if (!p->Source) {
            // Held in memory.
            const auto bytes = TMailByteSource::OfBytes(p->Data);
            std::shared_ptr<IPartContent> data;
            if (unwrap && p->Data.startsWith(CompoundSignature()))
                data = OleObjectContents(bytes);
            FData = data ? data : std::make_shared<TByteRangeContent>(bytes, 0, p->Data.size());
            return FData;
        }
        // Left where it lies: an OLE object is opened where it lies too.
        std::shared_ptr<IPartContent> data;
        if (unwrap && p->Source->Size() >= CompoundSignature().size()) {
            std::shared_ptr<QIODevice> in(p->Source->Open());
            const QByteArray head = in->read(CompoundSignature().size());
            if (head == CompoundSignature()) {
                if (!in->seek(0))
                    throw EFileError(in->errorString());
                data = OleObjectContents(TMailByteSource::OfDevice(in));
            }
        }
        FData = data ? data : p->Source;
        return FData;
    }

    // The embedded message as an MSG file: in memory when it is small, else
    // in a temporary file that goes with the device.
    std::unique_ptr<QIODevice> WriteEmbedded(const TMapiPropertySet &m)
    {
        if (!CanWriteMsgFile(m))
            throw EFileError(QStringLiteral("The embedded message holds more entries in one storage than an item "
                                            "can be written with"));
        const qint64 size = EmbeddedSize(m);
        std::unique_ptr<QIODevice> out;
        if (size >= 0 && size <= kEmbeddedInMemory) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->open(QIODevice::ReadWrite);
            out = std::move(buffer);
        } else {
            out = std::make_unique<TTemporaryFileStream>();
        }
        WriteMsgFile(m, NamedOf(m), *out);
        if (!out->seek(0))
            throw EFileError(out->errorString());
        return out;
    }

    std::shared_ptr<const TMapiPropertySet> FAttach;
    QString FFileName;
    std::shared_ptr<const TNamedPropertyStreams> FNamed;
    bool FOle; // an OLE object: its storage's CONTENTS stream is the file
    std::mutex FLock;
    std::shared_ptr<IPartContent> FData;
    // An OLE object left where it lies, not opened yet: its size waits.
    bool FObjectWaits = false;
    qint64 FEmbeddedSize = -2; // -2: not counted yet
};

} // namespace

std::shared_ptr<IPartContent> TOutlookAttachment::Content(std::shared_ptr<const TMapiPropertySet> attach,
                                                          const QString &fileName,
                                                          std::shared_ptr<const TNamedPropertyStreams> named)
{
    return std::make_shared<TOutlookAttachContent>(std::move(attach), fileName, std::move(named));
}

std::shared_ptr<IMailMessage> TOutlookAttachment::OpenEmbedded(std::shared_ptr<const TMapiPropertySet> attach,
                                                               std::shared_ptr<const TNamedPropertyStreams> named,
                                                               std::shared_ptr<TMailFileState> state)
{
    if (!attach || !IsMail(*attach))
        return nullptr;
    // What was read of a damaged embedded message is not the message.
    if (!attach->Damage.isEmpty())
        throw EInvalidMailFormat(attach->Damage);
    const TMapiPropertySet *m = EmbeddedMessage(*attach);
    auto item = std::make_shared<TMsgEmbeddedItem>();
    item->Set = std::shared_ptr<const TMapiPropertySet>(std::move(attach), m);
    item->Named = m->Named ? m->Named : std::move(named);
    return TFileMailMsgRequest::Create(std::move(item), std::move(state))->OpenMessage();
}

// --- the message ----------------------------------------------------------------

TOutlookMessage::TOutlookMessage()
{
    InitializeMsgLibrary();
}

TOutlookMessage::~TOutlookMessage() = default;

void TOutlookMessage::Reset()
{
    FProbe.reset();
    FProbeBytes.clear();
    FMsg.Clear();
    FBody.Clear();
    FSenderEMail.clear();
    FSenderAddressType.clear();
}

bool TOutlookMessage::IsStorage(const QString &fileName)
{
    QString error;
    const auto file = OpenFileForReading(fileName, &error);
    if (!file)
        throw Exception(QStringLiteral("Cannot open file \"%1\": %2").arg(DisplayFileName(fileName), error));
    const auto state = TMailFileState::Take(fileName, int(file->handle()));
    if (!state)
        return IsStorage(*file);
    return IsStorage(TMailByteSource::OfFile(state));
}

bool TOutlookMessage::IsStorage(QIODevice &stream)
{
    FProbe.reset();
    FProbeBytes.clear();
    const qint64 pos = stream.pos();
    const QByteArray head = stream.peek(1024);
    bool result = false;
    if (head.startsWith(CompoundSignature())) {
        // One larger than a stream is read to is an item all the same: its
        // load says why it is not read.
        result = stream.size() - pos > kMaxItemSize;
        if (!result) {
            stream.seek(pos);
            result = IsStorage(stream.readAll());
        }
    } else {
        result = FindTnefSignature(head) >= 0;
    }
    stream.seek(pos);
    return result;
}

bool TOutlookMessage::IsStorage(const QByteArray &data)
{
    const bool result = IsStorage(TMailByteSource::OfBytes(data));
    if (FProbe)
        FProbeBytes = data; // the load of the same bytes reads them through the probe's file
    return result;
}

bool TOutlookMessage::IsStorage(const std::shared_ptr<const TMailByteSource> &source)
{
    FProbe.reset();
    FProbeBytes.clear();
    QByteArray head(qsizetype(qMin<qint64>(1024, source->Size())), Qt::Uninitialized);
    if (!ReadExactly(*source, head.data(), head.size(), 0))
        return false;
    if (!head.startsWith(CompoundSignature()))
        return FindTnefSignature(head) >= 0;
    FProbe = std::make_shared<TCompoundFile>(source);
    // One too deeply nested is an item all the same: its load reports why.
    const bool result = FProbe->IsOpen() || !FProbe->Refusal().isEmpty();
    if (!result)
        FProbe.reset(); // nothing of these bytes is kept
    return result;
}

bool TOutlookMessage::LoadFromFile(const QString &fileName)
{
    const auto state = TMailFileState::Take(fileName);
    if (!state) {
        QString error;
        if (!OpenFileForReading(fileName, &error))
            throw Exception(QStringLiteral("Cannot open file \"%1\": %2").arg(DisplayFileName(fileName), error));
        Reset();
        return false; // no regular file
    }
    return LoadFromSource(TMailByteSource::OfFile(state));
}

bool TOutlookMessage::LoadFromStream(QIODevice &stream)
{
    // Read into memory, as far as an item is read so: a larger one is
    // refused with the reason (the mail file request reads a stream that can
    // seek where it lies, LoadFromSource).
    const auto tooLarge = [this] {
        Reset();
        throw EMsgStructureError(QStringLiteral("The item is larger than the %1 MB an item read from a stream is read to")
                                     .arg(kMaxItemSize >> 20));
    };
    const qint64 left = stream.isSequential() ? -1 : stream.size() - stream.pos();
    if (left > kMaxItemSize)
        tooLarge();
    // read() would reserve its whole maximum up front: read what is there.
    const QByteArray data = left >= 0 ? stream.read(left) : stream.readAll();
    if (data.size() > kMaxItemSize)
        tooLarge();
    return LoadFromBytes(data);
}

bool TOutlookMessage::LoadFromBytes(const QByteArray &data)
{
    // The format test opened these very bytes: read them through its file.
    if (FProbe && FProbeBytes.constData() == data.constData() && FProbeBytes.size() == data.size())
        return LoadFromSource(FProbe->Source());
    return LoadFromSource(TMailByteSource::OfBytes(data));
}

bool TOutlookMessage::LoadFromSource(const std::shared_ptr<const TMailByteSource> &source)
{
    std::shared_ptr<TCompoundFile> probe = std::move(FProbe);
    Reset();
    QByteArray head(qsizetype(qMin<qint64>(1024, source->Size())), Qt::Uninitialized);
    if (!ReadExactly(*source, head.data(), head.size(), 0))
        return false;
    const int tnef = head.startsWith(CompoundSignature()) ? -1 : FindTnefSignature(head);
    bool loaded = false;
    try {
        if (tnef >= 0) {
            // Read where it lies: the reader keeps only what is small.
            loaded = ReadTnefProperties(source, tnef, *FMsg.Root, &FMsg.Named);
        } else {
            if (!probe || probe->Source() != source)
                probe = std::make_shared<TCompoundFile>(source);
            loaded = FMsg.LoadFromCompound(probe);
        }
    } catch (const EMsgStructureError &) {
        Reset();
        throw;
    }
    if (!loaded) {
        Reset();
        return false;
    }
    AfterLoad();
    return true;
}

bool TOutlookMessage::LoadFromStorage(const TMailStorage &storage)
{
    Reset();
    try {
        if (FMsg.LoadFromStorage(storage.get()))
            AfterLoad();
    } catch (const EMsgStructureError &) {
        Reset();
        throw;
    }
    return true;
}

bool TOutlookMessage::LoadFromItem(const std::shared_ptr<const IMsgReadItem> &item)
{
    const auto *embedded = dynamic_cast<const TMsgEmbeddedItem *>(item.get());
    if (!embedded || !embedded->Set)
        return false;
    Reset();
    // The set's own list: its values are shared (implicitly shared bytes,
    // sub-objects and values left where they lie), not copied.
    FMsg.Root = std::make_shared<TMapiPropertySet>(*embedded->Set);
    if (embedded->Named)
        FMsg.Named = *embedded->Named;
    AfterLoad();
    return true;
}

void TOutlookMessage::AfterLoad()
{
    FSenderEMail = FindSenderEMail();
    if (!FBodyNeeded)
        return; // no body is shown
    QString rtf;
    bool rtfDamaged = false;
    if (const TMapiProperty *p = FMsg.Root->Find(0x10090102, true)) {
        bool ok = false;
        const QByteArray raw = DecompressRTFBytes(p->Data, &ok);
        if (ok)
            rtf = AnsiToString(raw);
        rtfDamaged = !ok && !p->Data.isEmpty();
    }
    FBody.Parse(*FMsg.Root, rtf, rtfDamaged);
}

QString TOutlookMessage::FindSenderEMail()
{
    const TMapiPropertySet &m = *FMsg.Root;
    for (quint32 tag : {0x5D02001Fu, 0x5D05001Fu, 0x5D09001Fu, 0x5D01001Fu}) {
        const QString v = TrimText(m.GetString(tag, true));
        if (!v.isEmpty()) {
            FSenderAddressType = QStringLiteral("SMTP");
            return v;
        }
    }
    QString address = TrimText(m.GetString(0x0065001E, true));
    QString type;
    if (!address.isEmpty())
        type = TrimText(m.GetString(0x0064001E, true));
    if (type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0) {
        FSenderAddressType = QStringLiteral("SMTP");
        return address;
    }
    FSenderAddressType = QStringLiteral("EX");
    address = TrimText(m.GetString(0x0C1F001E, true));
    if (address.isEmpty())
        address = m.GetString(0x0C1D0102, true).mid(3);
    address = TrimText(address);
    QByteArray smtp;
    if (!address.isEmpty() && FMAPIHelper.FindSMTP(StringToAnsi(address), smtp))
        return AnsiToString(smtp);
    // Without the address book, the SMTP address the item itself stores.
    const QString stored = StoredSmtpAddress(m, address, {0x0C190102, 0x00410102}, {0x0C1D0102, 0x003B0102});
    if (!stored.isEmpty())
        FSenderAddressType = QStringLiteral("SMTP");
    return stored;
}

QString TOutlookMessage::SenderName() const
{
    const TMapiPropertySet &m = *FMsg.Root;
    QString name = m.GetString(0x0042001E);
    if (name.isEmpty())
        name = m.GetString(0x0042001F);
    if (name.isEmpty()) {
        name = m.GetString(0x0C1A001E);
        const QString address = m.GetString(0x0C1F001E);
        if (!address.isEmpty())
            name = name + (name.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('[') + address + QLatin1Char(']');
    }
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.remove(nul, 1);
    return name;
}

TDateTime TOutlookMessage::Date() const
{
    static const quint32 tags[] = {0x00390040, 0x004E0040, 0x0E060040, 0x00550040,
                                   0x00480040, 0x30080040, 0x30070040, 0x000F0040};
    // The item's own dates first: a forwarded message inside it has dates of
    // its own, which are not the item's.
    for (const bool withSub : {false, true})
        for (quint32 tag : tags)
            if (FMsg.Root->Find(tag, false, withSub))
                return FMsg.Root->GetDate(tag, false, withSub);
    return 0;
}

QString TOutlookMessage::Subject() const
{
    return FirstOf(*FMsg.Root, {0x0037001F, 0x0037001E, 0x0070001E}, false);
}

QString TOutlookMessage::Headers() const
{
    QString h = FMsg.Root->GetString(0x007D001E);
    if (h.isEmpty())
        h = FMsg.Root->GetString(0x007D001F);
    return h;
}

bool TOutlookMessage::IsContact()
{
    return TrimText(FMsg.Root->GetString(0x001A001E, true, true)).compare(QLatin1String("IPM.Contact"), Qt::CaseInsensitive) == 0;
}

TOutlookMessage::TRecipientText TOutlookMessage::RecipientText(const QString &piece) const
{
    for (const auto &r : FMsg.Root->Recipients) {
        QString display = r->GetString(0x3001001E);
        if (display.isEmpty())
            display = r->GetString(0x3001001F);
        if (display.compare(piece, Qt::CaseInsensitive) != 0)
            continue;
        const QString text = TrimText(display);
        const QString type = TrimText(r->GetString(0x3002001E, true));
        QString address = TrimText(r->GetString(0x3003001E, true));
        if ((type == QLatin1String("EX") && !address.isEmpty())
            || address.contains(QLatin1String("CN="), Qt::CaseInsensitive)) {
            QByteArray smtp;
            TMAPIHelper helper;
            if (helper.FindSMTP(StringToAnsi(address), smtp)) {
                address = AnsiToString(smtp);
            } else {
                // Without the address book, the SMTP address the item stores.
                const QString stored = TrimText(r->GetString(0x39FE001E, true));
                address = !stored.isEmpty() ? stored
                                            : StoredSmtpAddress(*r, address, {0x0FFF0102, 0x5FF70102}, {0x300B0102});
            }
        }
        if (address.isEmpty())
            return {text, QString(), true};
        return {text, address, true};
    }
    return {piece, QString(), false};
}

void TOutlookMessage::AddRecipients(TMimeMessage &msg, int kind, std::initializer_list<quint32> tags) const
{
    const QString display = FirstOf(*FMsg.Root, tags, true);
    if (display.isEmpty())
        return;
    TMailAddressList &list = kind == 1 ? *msg.ToList : kind == 2 ? *msg.CCList : *msg.BCCList;
    for (const QString &raw : display.split(QLatin1Char(';'))) {
        const QString piece = TrimText(raw);
        if (piece.isEmpty())
            continue;
        const TRecipientText r = RecipientText(piece);
        // One piece is one recipient: a display name with a comma stays whole.
        auto item = std::make_shared<TMailAddressItem>();
        if (r.Matched) {
            item->Name = r.Name;
            item->Email = r.Address;
        } else {
            *item = OneRecipient(r.Name);
        }
        list.AddItem(item);
    }
}

void TOutlookMessage::CopyToClever(TMimeMessage &msg)
{
    msg.BeginUpdate();
    QStringList attachNames, pictureNames;
    TUniqueNames attachUnique, pictureUnique; // names are unique within their own list
    QHash<QString, std::shared_ptr<const TMapiPropertySet>> all;
    const auto &attachments = FMsg.Root->Attachments;
    for (int i = 0; i < int(attachments.size()); ++i) {
        const TMapiPropertySet &a = *attachments[size_t(i)];
        // The name as the attachment will answer it, made unique among those.
        const QString read = AttachmentFileName(TOutlookAttachment::FileName(a, i));
        const bool picture = IsPictureName(read);
        const QString name = (picture ? pictureUnique : attachUnique).Add(read);
        (picture ? pictureNames : attachNames) << name;
        all.insert(name, attachments[size_t(i)]);
    }

    QString text = FBody.Text();
    if (text.isEmpty() && FBody.HTML().isEmpty())
        text = QStringLiteral(" ");
    msg.Build(text, FBody.HTML(), attachNames, pictureNames);

    // Every attachment's data is read from where it lies when it is asked
    // for (never on a list); data the item holds in memory anyway is handed
    // on at once when attachment data is wanted. Without attachment data only
    // a lone "smime.p7m" keeps its content: the message is read from it.
    const bool dataWanted = FAttachNeeded
                            || (attachNames.size() + pictureNames.size() == 1
                                && all.constBegin().key().compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0);
    const auto named = std::make_shared<const TNamedPropertyStreams>(FMsg.Named);
    for (const auto &part : msg.AttachmentParts()) {
        const auto a = all.value(part->FileName);
        if (!a) {
            msg.EndUpdate();
            throw EOutlookMsgError(QStringLiteral("Cannot find attach ") + part->FileName);
        }
        part->ContentID = a->GetString(0x3712001F, true);
        // An attachment the stream ends inside is not whole: it says so.
        part->CutReason = a->Damage;
        part->SetContent(TOutlookAttachment::Content(a, part->FileName, named));
        const TMapiProperty *data = a->Find(0x3701000D, true);
        if (dataWanted && part->CutReason.isEmpty() && !TOutlookAttachment::IsMail(*a) && (!data || !data->Source)) {
            // An empty attachment is one: its content is empty, not missing.
            // An OLE object whose storage cannot be read is refused with
            // the reason, never handed out as its wrapper.
            try {
                part->SetData(ReadWholeContent(*part->Content(), TMapiProperty::MaxHeldValueBytes));
            } catch (const EFileError &e) {
                part->CutReason = FailureReasonOf(e);
            }
        }
    }

    const QString headers = Headers();
    if (!headers.isEmpty()) {
        QStringList lines = headers.split(QRegularExpression(QStringLiteral("\r?\n")));
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        msg.SetHeaderLines(lines);
    }
    msg.Subject = Subject();
    msg.From->Name = SenderName();
    msg.From->Email = FSenderEMail;
    AddRecipients(msg, 1, {0x0E04001F, 0x0E04001E, 0x0044001E});
    AddRecipients(msg, 2, {0x0E03001F, 0x0E03001E});
    AddRecipients(msg, 3, {0x0E02001F, 0x0E02001E});
    msg.Date = Date();
    // A stream that ends inside one of its attributes may have held more
    // attachments than were read: the message says so, as a cut MIME mail.
    msg.SetCutReason(FMsg.Root->Damage);
    msg.EndUpdate();
}

// --- contacts -------------------------------------------------------------------

namespace {

struct TContactRow
{
    quint32 Tag; // below 0x10000: the numeric name of a named property
    bool AnyType;
};

const TContactRow kContactRows[29] = {
    {0x3001001E, true}, {0x3A16001E, true}, {0x3A17001E, true}, {0x8005, true}, {0x8083, true},
    {0x8084, true}, {0x802B, true}, {0x8062, false}, {0x3A24001F, true}, {0x3A08001F, true},
    {0x3A09001F, true}, {0x3A1C001F, true}, {0x801B, true}, {0x1000001E, true}, {0x1000001E, true},
    {0x3A18001F, true}, {0x3A19001F, true}, {0x3A46001F, true}, {0x3A4E001F, true}, {0x3A30001F, true},
    {0x3A4F001F, true}, {0x3A45001F, true}, {0x3A05001F, true}, {0x3A48001F, true}, {0x3A420040, false},
    {0x3A410040, false}, {0x3A06001E, true}, {0x3A11001E, true}, {0x801A, true},
};

} // namespace

QVariant TOutlookMessage::ContactField(TContactField field)
{
    if (field < cfFullName || field > cfHomeAddress)
        return QString();
    const TContactRow row = kContactRows[field];
    quint32 tag = row.Tag;
    if (tag < 0x10000) {
        tag = FMsg.FindTag(tag);
        if (tag == 0)
            return QString();
    }
    QVariant result = QString();
    if (const TMapiProperty *p = FMsg.Root->Find(tag, row.AnyType, true)) {
        if (p->Type() == ptSysTime) {
            result = FMsg.Root->GetDate(p->Tag, false, true);
        } else {
            const QString text = TrimText(FMsg.Root->PropertyText(*p));
            if (text != QLatin1String("__properties_version1.0") && !text.startsWith(QChar(0)))
                result = text;
        }
    }
    if (result.typeId() == QMetaType::QString && result.toString().contains(QChar(0)))
        result = QString();
    if (row.Tag == 0x1000001E && result.toString().isEmpty()) {
        if (FBody.Has(tdfHTML) && !FBody.HTML().isEmpty())
            return field == cfNotes ? FBody.HTML() : HTMLToText(FBody.HTML());
        if (FBody.Has(tdfRTF))
            return field == cfNotes ? RTFToHTML(FBody.RTF(), QString()) : RTFToText(FBody.RTF());
        return FBody.Text();
    }
    return result;
}

QByteArray TOutlookMessage::ContactPicture()
{
    const auto &attachments = FMsg.Root->Attachments;
    for (int i = 0; i < int(attachments.size()); ++i)
        if (NameByIndex(*attachments[size_t(i)], i).compare(QLatin1String("ContactPicture.jpg"), Qt::CaseInsensitive) == 0) {
            try {
                return attachments[size_t(i)]->GetBytes(0x3701000D, true);
            } catch (const EFileError &) {
                return {}; // a picture that cannot be read is none
            }
        }
    return {};
}

void InitializeOutlookMsg()
{
    InitializeMsgLibrary();
    TFileMailMsgRequest::SetMsgReaderFactory([] { return std::make_unique<TOutlookMessage>(); });
    SetAttachedItemOpener([](const TMimeBody &body) -> std::shared_ptr<IMailMessage> {
        const auto *content = dynamic_cast<const TOutlookAttachContent *>(body.Content().get());
        return content ? TOutlookAttachment::OpenEmbedded(content->Attach(), content->Named(), body.FileState)
                       : nullptr;
    });
}
