#include "outlook/TNefReader.h"

#include "text/CharsetConv.h"
#include "outlook/MailByteSource.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <optional>

namespace {

constexpr int kMaxDepthTNefReader = 8;          // embedded messages inside embedded messages
constexpr quint32 kMaxItems = 100000; // properties, rows, values or attachments of one set
constexpr int kMaxNamed = 0x7FFF;     // ids 0x8000 to 0xFFFE
// Bytes read from the source at a time for the small items of the stream.
constexpr qsizetype kWindowBytes = 64 * 1024;

// Attribute ids (type in the high word, id in the low word).
enum : quint32 {
    attFrom = 0x00008000, attSubject = 0x00018004, attDateSent = 0x00038005, attDateRecd = 0x00038006,
    attMessageClass = 0x00078008, attBody = 0x0002800C, attDateModified = 0x00038020,
    attAttachData = 0x0006800F, attAttachTitle = 0x00018010, attAttachMetaFile = 0x00068011,
    attAttachCreateDate = 0x00038012,
    attAttachModifyDate = 0x00038013, attAttachRenddata = 0x00069002, attMsgProps = 0x00069003,
    attRecipTable = 0x00069004, attAttachment = 0x00069005, attOemCodepage = 0x00069007,
};

const QByteArray kIIDMessage = QByteArray::fromHex("0703020000000000C000000000000046");
const QByteArray kPSMapi = QByteArray::fromHex("2803020000000000C000000000000046");
const QByteArray kPSPublicStrings = QByteArray::fromHex("2903020000000000C000000000000046");

quint32 LE32TNefReader(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void PutLE32TNefReader(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

using TSourceRef = std::shared_ptr<const TMailByteSource>;

// Reads the bytes [at, end) of the source: small items through a window of
// the source, large values read or skipped at once. A length or count that
// goes beyond the end marks the data as damaged (Ok turns false); bytes that
// are there but cannot be read raise the source's reason.
class TReader
{
public:
    TReader(const TSourceRef &source, qint64 at, qint64 end) : FSource(source), FPos(at), FEnd(end) {}

    const TSourceRef &Source() const { return FSource; }
    qint64 Pos() const { return FPos; }
    qint64 Remaining() const { return FEnd - FPos; }
    bool Ok() const { return FOk; }
    bool Fail() { return FOk = false; }

    quint16 U16()
    {
        const uchar *p = Take(2);
        return p ? quint16(p[0] | p[1] << 8) : 0;
    }
    quint32 U32()
    {
        const uchar *p = Take(4);
        return p ? LE32TNefReader(p) : 0;
    }
    quint8 U8()
    {
        const uchar *p = Take(1);
        return p ? p[0] : 0;
    }
    // The next n bytes read into memory.
    QByteArray Bytes(quint64 n)
    {
        if (!Need(n))
            return QByteArray();
        if (qint64(n) <= kWindowBytes) {
            const QByteArray b(reinterpret_cast<const char *>(Take(qsizetype(n))), qsizetype(n));
            return b;
        }
        if (qint64(n) > TMapiProperty::MaxHeldValueBytes)
            throw EMsgStructureError(QStringLiteral("A value of the TNEF data holds %1 bytes, more than the %2 MB "
                                                    "a value of an item is read to")
                                         .arg(n)
                                         .arg(TMapiProperty::MaxHeldValueBytes >> 20));
        QByteArray b(qsizetype(n), Qt::Uninitialized);
        if (!ReadExactly(*FSource, b.data(), b.size(), FPos))
            throw EMsgStructureError(FSource->FailureReason());
        FPos += qint64(n);
        return b;
    }
    void Skip(quint64 n)
    {
        if (Need(n))
            FPos += qint64(n);
    }
    // A count of items that each take at least minSize bytes.
    quint32 Count(quint32 minSize)
    {
        const quint32 n = U32();
        if (n > kMaxItems || quint64(n) * minSize > quint64(Remaining()))
            Fail();
        return FOk ? n : 0;
    }
    // Whether n more bytes are there.
    bool Need(quint64 n)
    {
        if (!FOk || n > quint64(Remaining()))
            return Fail();
        return true;
    }

private:
    // n bytes at the position (n at most kWindowBytes), none past the end.
    const uchar *Take(qsizetype n)
    {
        if (!Need(quint64(n)))
            return nullptr;
        if (FPos < FWindowAt || FPos + n > FWindowAt + FWindow.size()) {
            const qsizetype size = qsizetype(qMin<qint64>(kWindowBytes, Remaining()));
            FWindow.resize(size);
            FWindowAt = FPos;
            if (!ReadExactly(*FSource, FWindow.data(), size, FPos)) {
                FWindow.clear();
                throw EMsgStructureError(FSource->FailureReason());
            }
        }
        const auto *p = reinterpret_cast<const uchar *>(FWindow.constData() + (FPos - FWindowAt));
        FPos += n;
        return p;
    }

    TSourceRef FSource;
    qint64 FPos;
    qint64 FEnd;
    bool FOk = true;
    QByteArray FWindow;
    qint64 FWindowAt = 0;
};

quint64 Pad4(quint64 n)
{
    return (n + 3) & ~quint64(3);
}

// Size of a fixed-size value in the stream (each is padded to 4 bytes), 0
// for the variable-size types and -1 for a type whose size is unknown.
int StreamSize(quint16 type)
{
    switch (type) {
    case ptInt16: case ptInt32: case ptFloat: case ptError: case ptBoolean: case 0x0001: return 4;
    case ptDouble: case ptCurrency: case ptAppTime: case ptInt64: case ptSysTime: return 8;
    case ptClsid: return 16;
    case ptString8: case ptUnicode: case ptBinary: case ptObject: case 0x00FB: return 0;
    default: return -1;
    }
}

// Gives named properties their ids, shared by a message and everything in it,
// and keeps the map in the MSG file's layout: a GUID stream, 8-byte entries
// (numeric name or string offset; property index, GUID index and kind) and
// a string stream.
class TNamedMap
{
public:
    explicit TNamedMap(TNamedPropertyStreams &streams) : FStreams(streams) {}

    // 0 when no id is left.
    quint16 Id(const QByteArray &guid, bool isString, quint32 number, QByteArray name)
    {
        if (isString)
            while (name.size() >= 2 && name.endsWith(QByteArray(2, '\0')))
                name.chop(2);
        const QByteArray key = guid + char(isString) + (isString ? name : QByteArray::number(number));
        if (const auto it = FIds.constFind(key); it != FIds.cend())
            return *it;
        if (FIds.size() >= kMaxNamed)
            return 0;
        const quint16 index = quint16(FIds.size());
        quint32 guidIndex = 0;
        if (guid == kPSMapi) {
            guidIndex = 1;
        } else if (guid == kPSPublicStrings) {
            guidIndex = 2;
        } else {
            auto it = FGuids.constFind(guid);
            if (it == FGuids.cend()) {
                it = FGuids.insert(guid, quint32(FStreams.Guids.size() / 16));
                FStreams.Guids += guid;
            }
            guidIndex = 3 + *it;
        }
        if (isString) {
            number = quint32(FStreams.Strings.size());
            PutLE32TNefReader(FStreams.Strings, quint32(name.size()));
            FStreams.Strings += name;
            FStreams.Strings.append(QByteArray(qsizetype(Pad4(quint64(name.size())) - quint64(name.size())), '\0'));
        }
        PutLE32TNefReader(FStreams.Entries, number);
        PutLE32TNefReader(FStreams.Entries, quint32(index) << 16 | (guidIndex & 0x7FFF) << 1 | quint32(isString));
        FIds.insert(key, quint16(0x8000 + index));
        return quint16(0x8000 + index);
    }

private:
    TNamedPropertyStreams &FStreams;
    QHash<QByteArray, quint16> FIds;
    QHash<QByteArray, quint32> FGuids; // GUID -> its index in the GUID stream
};

struct TContext
{
    TNamedMap &Named;
    int Depth;
};

bool ReadTnef(const TSourceRef &source, qint64 at, qint64 end, TMapiPropertySet &set, TNamedMap &named, int depth);

// The next n bytes as a value: an attachment's data above LazyValueBytes is
// left where it lies (the property's Source), anything else read.
void TakeValue(TReader &r, quint64 n, bool data, TMapiProperty &prop)
{
    if (data && n > quint64(TMapiProperty::LazyValueBytes) && r.Need(n)) {
        prop.Source = std::make_shared<TByteRangeContent>(r.Source(), r.Pos(), qint64(n));
        r.Skip(n);
        return;
    }
    prop.Data = r.Bytes(n);
}

// An object value of n bytes starts with its interface id; a message object
// holds a TNEF stream of its own, read where it lies.
void ReadObject(TReader &r, quint64 n, bool data, TMapiProperty &prop, const TContext &ctx)
{
    const qint64 at = r.Pos();
    if (n >= 16 && r.Bytes(16) == kIIDMessage && ctx.Depth < kMaxDepthTNefReader) {
        auto sub = std::make_shared<TMapiPropertySet>();
        // A message attached to the item names its properties in its own
        // stream: its ids and map are its own (the messages inside it share
        // them, as in an MSG file), so that the item it is written as holds
        // nothing of the stream around it.
        std::shared_ptr<TNamedPropertyStreams> own;
        std::optional<TNamedMap> ownMap;
        if (ctx.Depth == 0) {
            own = std::make_shared<TNamedPropertyStreams>();
            ownMap.emplace(*own);
        }
        if (ReadTnef(r.Source(), at + 16, at + qint64(n), *sub, ownMap ? *ownMap : ctx.Named, ctx.Depth + 1)) {
            sub->Named = std::move(own);
            prop.Object = std::move(sub);
            r.Skip(n - 16);
            return;
        }
    }
    if (!r.Ok())
        return;
    // The object's data after its interface id.
    TReader value(r.Source(), at, at + qint64(n));
    value.Skip(qMin<quint64>(n, 16));
    TakeValue(value, n - qMin<quint64>(n, 16), data, prop);
    r.Skip(quint64(at + qint64(n) - r.Pos()));
}

// A property block: a count, then the properties, each with its type, id,
// the name of a named property, and its values. In an attachment's block,
// the data (0x3701) may be any size.
bool ReadPropertyBlock(TReader &r, TMapiPropertySet &set, const TContext &ctx, bool attachment = false)
{
    const quint32 count = r.Count(4);
    // Room for them all at once; a property takes 8 bytes at the least.
    set.Reserve(qMin<qsizetype>(count, qsizetype(qMin<qint64>(r.Remaining() / 8, kMaxItems))));
    for (quint32 i = 0; i < count && r.Ok(); ++i) {
        const quint16 fullType = r.U16();
        quint16 id = r.U16();
        const bool data = attachment && id == 0x3701;
        if (id >= 0x8000) {
            const QByteArray guid = r.Bytes(16);
            const quint32 kind = r.U32();
            if (kind == 0) {
                id = ctx.Named.Id(guid, false, r.U32(), QByteArray());
            } else if (kind == 1) {
                const quint32 len = r.U32();
                const QByteArray name = r.Bytes(len);
                r.Skip(Pad4(len) - len);
                id = ctx.Named.Id(guid, true, 0, name);
            } else {
                return r.Fail();
            }
        }
        const bool multi = fullType & ptMultiValued;
        const quint16 type = fullType & ~ptMultiValued;
        const int fixed = StreamSize(type);
        if (fixed < 0)
            return r.Fail();
        const quint32 values = multi || fixed == 0 ? r.Count(fixed == 0 ? 4 : quint32(fixed)) : 1;
        TMapiProperty prop;
        prop.Tag = quint32(id) << 16 | fullType;
        for (quint32 v = 0; v < values && r.Ok(); ++v) {
            if (fixed > 0) {
                QByteArray value = r.Bytes(quint32(fixed));
                // Values are stored at their own size, single ones in 8 bytes.
                if (const int size = MapiValueSize(type); size > 0) {
                    if (multi)
                        value.truncate(size);
                    else if (value.size() < 8)
                        value.append(8 - value.size(), '\0');
                }
                if (!r.Ok())
                    break;
                if (multi)
                    prop.Values.push_back(value);
                else if (v == 0)
                    prop.Data = value;
                continue;
            }
            const quint32 len = r.U32();
            if (!r.Need(len))
                break;
            if (multi) {
                prop.Values.push_back(r.Bytes(len));
            } else if (v == 0 && type == ptObject) {
                ReadObject(r, len, data, prop, ctx);
            } else if (v == 0) {
                TakeValue(r, len, data, prop);
            } else {
                r.Skip(len);
            }
            r.Skip(Pad4(len) - len);
        }
        // A property whose id could not be given is read past.
        if (r.Ok() && id != 0)
            set.Add(std::move(prop));
    }
    return r.Ok();
}

// A legacy date (year, month, day, hour, minute, second, weekday: 16 bits
// each, UTC) as a FILETIME value.
QByteArray LegacyDate(const QByteArray &v)
{
    if (v.size() < 12)
        return QByteArray();
    auto word = [&v](int i) { return int(quint8(v[2 * i]) | quint8(v[2 * i + 1]) << 8); };
    const QDateTime utc(QDate(word(0), word(1), word(2)), QTime(word(3), word(4), word(5)), QTimeZone::utc());
    if (!utc.isValid())
        return QByteArray();
    const quint64 ft = quint64(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
    QByteArray b;
    PutLE32TNefReader(b, quint32(ft & 0xFFFFFFFF));
    PutLE32TNefReader(b, quint32(ft >> 32));
    return b;
}

QByteArray UpToNul(QByteArray b)
{
    const qsizetype nul = b.indexOf('\0');
    if (nul >= 0)
        b.truncate(nul);
    return b;
}

// A value of a legacy attribute, kept until the end: the MAPI property of
// the same id, of whatever type and wherever it comes, is preferred.
struct TLegacy
{
    TMapiPropertySet *Set;
    quint32 Tag;
    QByteArray Data;
    std::shared_ptr<IPartContent> Source; // a large attachment's data, where it lies
};

// The sender of attFrom: a header (kind, size, name length, address
// length), the display name and the address, each ended by NUL.
void ReadLegacyFrom(const QByteArray &v, TMapiPropertySet &set, std::vector<TLegacy> &legacy)
{
    TReader r(TMailByteSource::OfBytes(v), 0, v.size());
    r.U16(); // kind of address
    r.U16(); // size of the structure
    const quint16 nameLen = r.U16();
    const quint16 addrLen = r.U16();
    const QByteArray name = UpToNul(r.Bytes(nameLen));
    QByteArray addr = UpToNul(r.Bytes(addrLen));
    if (!r.Ok())
        return;
    if (addr.toUpper().startsWith("SMTP:"))
        addr.remove(0, 5);
    legacy.push_back({&set, 0x0042001E, name, {}});
    legacy.push_back({&set, 0x0065001E, addr, {}});
}

// Whether the attribute's value is read: those that are not are skipped,
// whatever their size.
bool IsReadAttribute(quint8 level, quint32 id)
{
    if (level == 2)
        return id == attAttachRenddata || id == attAttachData || id == attAttachTitle || id == attAttachCreateDate
               || id == attAttachModifyDate || id == attAttachment;
    switch (id) {
    case attOemCodepage: case attFrom: case attSubject: case attMessageClass: case attBody: case attDateSent:
    case attDateRecd: case attDateModified: case attMsgProps: case attRecipTable:
        return true;
    default:
        return false;
    }
}

// Whether the group the stream ends in holds its attachment whole (its
// legacy values not added yet): an attachment held by value (or of no
// method given) whose data was read whole, from its data attribute or its
// properties; one held by reference has none to read. Data read whole
// before the properties is the attachment's bytes, the properties only
// renaming it, unless it is a compound file: the properties decide whether
// that is an OLE object, whose contents are the file.
bool LastGroupWhole(const TMapiPropertySet &attach, bool dataWhole, bool dataCompound, bool propsWhole)
{
    const std::optional<qint64> method = attach.GetInteger(0x37050003);
    if (method && *method != 1 && *method != 5 && *method != 6)
        return true;
    if (dataWhole)
        return propsWhole || !dataCompound;
    return attach.Find(0x3701000D, true) != nullptr;
}

bool ReadTnef(const TSourceRef &source, qint64 at, qint64 end, TMapiPropertySet &set, TNamedMap &named, int depth)
{
    set.Clear();
    TReader r(source, at, end);
    if (r.U32() != TnefSignature)
        return false;
    r.U16(); // the attachment key
    const TContext ctx{named, depth};
    std::vector<TLegacy> legacy;
    std::shared_ptr<TMapiPropertySet> attach;
    // An attachment's group of attributes starts with its rendering and runs
    // to the next group or an attribute of the message. Its data attribute
    // and its MAPI properties may come in either order, and the properties
    // may be missing. A group the stream ends in is whole only when its data
    // was read whole (TGroup); one the stream goes on past is what it is.
    struct TGroup
    {
        bool Open = false;      // the stream has not gone past the group
        bool DataWhole = false; // its data attribute was read whole
        bool DataCompound = false; // and starts as a compound file
        bool PropsWhole = false;   // its MAPI properties were read whole
    } group;
    const QString endsInside = QStringLiteral("The TNEF data ends inside this attachment");
    // The stream ends inside an attribute: whatever followed is lost.
    bool cutInside = false;
    int oemCodePage = 0;
    int attributes = 0;
    // Damage ends the reading, and what was read before it stays: an
    // attribute cut short or bytes after the last one end the stream, a
    // property block that breaks off keeps the properties before the break
    // (its attribute's length still frames the next attribute).
    while (r.Ok() && r.Remaining() > 0) {
        const quint8 level = r.U8();
        const quint32 id = r.U32();
        const quint32 len = r.U32();
        const qint64 valueAt = r.Pos();
        // The value and its checksum (not checked: a wrong one loses nothing).
        if (!r.Need(quint64(len) + 2)) {
            cutInside = true;
            break;
        }
        ++attributes;
        const qint64 next = valueAt + qint64(len) + 2;
        if (level == 2 && (id == attAttachRenddata || !attach)) {
            if (set.Attachments.size() >= kMaxItems)
                break;
            attach = std::make_shared<TMapiPropertySet>();
            set.Attachments.push_back(attach);
            group = TGroup{true};
        } else if (level != 2) {
            group.Open = false;
        }
        if (!IsReadAttribute(level, id)) {
            r.Skip(quint64(next - r.Pos()));
            continue;
        }
        TReader value(source, valueAt, valueAt + qint64(len));
        if (level == 2) {
            switch (id) {
            case attAttachRenddata:
                // The rendering's kind: 2 is an OLE object, whose storage
                // holds the file (the attach method of its properties
                // says the same, and wins).
                if (len >= 2 && value.U16() == 2)
                    legacy.push_back({attach.get(), 0x37050003, QByteArray::fromHex("0600000000000000"), {}});
                break;
            case attAttachData: {
                TMapiProperty data;
                TakeValue(value, len, true, data);
                legacy.push_back({attach.get(), 0x37010102, data.Data, data.Source});
                group.DataWhole = true;
                const quint32 headSize = qMin<quint32>(len, 8);
                group.DataCompound = TReader(source, valueAt, valueAt + headSize).Bytes(headSize)
                                     == QByteArray::fromHex("D0CF11E0A1B11AE1");
                break;
            }
            case attAttachTitle: legacy.push_back({attach.get(), 0x3704001E, UpToNul(value.Bytes(len)), {}}); break;
            case attAttachCreateDate:
                legacy.push_back({attach.get(), 0x30070040, LegacyDate(value.Bytes(len)), {}});
                break;
            case attAttachModifyDate:
                legacy.push_back({attach.get(), 0x30080040, LegacyDate(value.Bytes(len)), {}});
                break;
            case attAttachment:
                // An embedded message is whole with all of its own attachments.
                group.PropsWhole = true;
                if (!ReadPropertyBlock(value, *attach, ctx, true) && attach->Damage.isEmpty())
                    attach->Damage = QStringLiteral("The properties of this attachment in the TNEF data are damaged");
                if (const TMapiProperty *p = attach->Find(0x3701000D); p && p->Object && attach->Damage.isEmpty())
                    for (const auto &inner : p->Object->Attachments)
                        if (!inner->Damage.isEmpty()) {
                            attach->Damage = QStringLiteral("An attachment of the embedded message is damaged: ")
                                             + inner->Damage;
                            break;
                        }
                break;
            default: break;
            }
            r.Skip(quint64(next - r.Pos()));
            continue;
        }
        switch (id) {
        case attOemCodepage: {
            const QByteArray v = value.Bytes(len);
            if (v.size() >= 4)
                oemCodePage = int(LE32TNefReader(reinterpret_cast<const uchar *>(v.constData())));
            break;
        }
        case attFrom: ReadLegacyFrom(value.Bytes(len), set, legacy); break;
        case attSubject: legacy.push_back({&set, 0x0037001E, UpToNul(value.Bytes(len)), {}}); break;
        case attMessageClass: legacy.push_back({&set, 0x001A001E, UpToNul(value.Bytes(len)), {}}); break;
        case attBody: legacy.push_back({&set, 0x1000001E, UpToNul(value.Bytes(len)), {}}); break;
        case attDateSent: legacy.push_back({&set, 0x00390040, LegacyDate(value.Bytes(len)), {}}); break;
        case attDateRecd: legacy.push_back({&set, 0x0E060040, LegacyDate(value.Bytes(len)), {}}); break;
        case attDateModified: legacy.push_back({&set, 0x30080040, LegacyDate(value.Bytes(len)), {}}); break;
        case attMsgProps: ReadPropertyBlock(value, set, ctx); break;
        case attRecipTable: {
            const quint32 rows = value.Count(4);
            for (quint32 i = 0; i < rows && value.Ok(); ++i) {
                auto recipient = std::make_shared<TMapiPropertySet>();
                ReadPropertyBlock(value, *recipient, ctx);
                set.Recipients.push_back(recipient);
            }
            break;
        }
        default: break;
        }
        r.Skip(quint64(next - r.Pos()));
    }
    // Nothing readable after the signature: no TNEF to speak of.
    if (attributes == 0)
        return false;
    if (attach && group.Open && attach->Damage.isEmpty() && !LastGroupWhole(*attach, group.DataWhole,
                                                                           group.DataCompound, group.PropsWhole))
        attach->Damage = endsInside;
    if (cutInside)
        set.Damage = QStringLiteral("The mail file ends inside the message");
    for (const TLegacy &l : legacy) {
        // A data attribute read whole is the attachment's bytes, also when
        // empty, whatever copy of them its properties hold; an embedded
        // message or an object of the properties stays what they make it.
        const bool data = l.Tag == 0x37010102;
        if (l.Data.isEmpty() && !l.Source && !data)
            continue;
        if (const TMapiProperty *p = l.Set->Find(l.Tag, true); p && !(data && p->Tag == l.Tag))
            continue;
        TMapiProperty p;
        p.Tag = l.Tag;
        p.Data = l.Data;
        p.Source = l.Source;
        l.Set->Add(std::move(p));
    }
    // The 8-bit strings are in the item's code page, else the stream's.
    int page = int(set.GetInteger(0x3FFD0003).value_or(0));
    if (IconvNameOfCodePage(page).isEmpty())
        page = oemCodePage;
    if (!IconvNameOfCodePage(page).isEmpty())
        set.CodePage = page;
    for (auto &a : set.Attachments)
        a->CodePage = set.CodePage;
    for (auto &rcp : set.Recipients)
        rcp->CodePage = set.CodePage;
    return true;
}

} // namespace

bool ReadTnefProperties(const std::shared_ptr<const TMailByteSource> &source, qint64 at, TMapiPropertySet &set,
                        TNamedPropertyStreams *named)
{
    TNamedPropertyStreams local;
    TNamedPropertyStreams &streams = named ? *named : local;
    streams = TNamedPropertyStreams{};
    TNamedMap map(streams);
    try {
        return ReadTnef(source, at, source->Size(), set, map, 0);
    } catch (...) {
        set.Clear();
        streams = TNamedPropertyStreams{};
        throw;
    }
}

bool ReadTnefProperties(const QByteArray &data, TMapiPropertySet &set, TNamedPropertyStreams *named)
{
    return ReadTnefProperties(TMailByteSource::OfBytes(data), 0, set, named);
}
