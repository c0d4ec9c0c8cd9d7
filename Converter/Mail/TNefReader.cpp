/*
 * Turns a TNEF byte stream into a property set with nested sets for its attachments and
 * recipients. ReadTnef walks the attributes one after another; simple legacy ones become single
 * properties, while property blocks go to ReadPropertyBlock. That function calls ReadTnef again
 * for an embedded message, so the two recurse together, bounded by a depth argument. Both read
 * through a TReader, whose failure state lasts and is what ends the loops on truncated data. Code
 * pages are handed to the nested sets only after the last attribute, since the attributes may come
 * in any order.
 */
#include "TNefReader.h"

#include "CharsetConv.h"
#include "OutlookMsg2.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// The outermost stream has depth 0, so eight levels can be opened below it; a message object
// deeper than that stays as raw bytes in Data.
constexpr int kMaxDepth = 8;             // embedded messages inside embedded messages
constexpr quint32 kMaxItems = 100000;    // properties, rows or attachments of one set

// Attribute ids (type in the high word, id in the low word).
enum : quint32 {
    attFrom = 0x00008000, attSubject = 0x00018004, attDateSent = 0x00038005, attDateRecd = 0x00038006,
    attMessageClass = 0x00078008, attBody = 0x0002800C, attDateModified = 0x00038020,
    attAttachData = 0x0006800F, attAttachTitle = 0x00018010, attAttachCreateDate = 0x00038012,
    attAttachModifyDate = 0x00038013, attAttachRenddata = 0x00069002, attMsgProps = 0x00069003,
    attRecipTable = 0x00069004, attAttachment = 0x00069005, attOemCodepage = 0x00069007,
};

const QByteArray kIIDMessage = QByteArray::fromHex("0703020000000000C000000000000046");

// A little-endian cursor that remembers failure: once a read does not fit, every later read gives
// 0 or an empty array and moves nothing. Callers can therefore make several reads and test Ok()
// once. It keeps a reference to the bytes, which must outlive it.
class TReader
{
public:
    explicit TReader(const QByteArray &data) : FData(data) {}

    qsizetype Remaining() const { return FData.size() - FPos; }
    bool Ok() const { return FOk; }
    // The assignment's value is false, so a caller can mark the failure and return it in one
    // statement.
    bool Fail() { return FOk = false; }

    quint16 U16()
    {
        if (!Need(2))
            return 0;
        const auto *p = reinterpret_cast<const uchar *>(FData.constData() + FPos);
        FPos += 2;
        return quint16(p[0] | p[1] << 8);
    }
    quint32 U32()
    {
        if (!Need(4))
            return 0;
        const auto *p = reinterpret_cast<const uchar *>(FData.constData() + FPos);
        FPos += 4;
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    quint8 U8()
    {
        if (!Need(1))
            return 0;
        return quint8(FData.at(FPos++));
    }
    QByteArray Bytes(quint64 n)
    {
        if (!Need(n))
            return QByteArray();
        const QByteArray b = FData.mid(FPos, qsizetype(n));
        FPos += qsizetype(n);
        return b;
    }
    void Skip(quint64 n)
    {
        if (Need(n))
            FPos += qsizetype(n);
    }
    // A count of items that each take at least minSize bytes.
    quint32 Count(quint32 minSize)
    {
        const quint32 n = U32();
        // The product is taken in 64 bits so that it cannot wrap. With 100 bytes left and a
        // minSize of 4, a count of 25 passes and 26 fails; a failed count is returned as 0, so no
        // loop runs on it.
        if (n > kMaxItems || quint64(n) * minSize > quint64(Remaining()))
            Fail();
        return FOk ? n : 0;
    }

private:
    bool Need(quint64 n)
    {
        // Compares with what is left rather than adding n to FPos, so a huge length cannot
        // overflow the position.
        if (!FOk || n > quint64(Remaining()))
            return Fail();
        return true;
    }

    const QByteArray &FData;
    qsizetype FPos = 0;
    bool FOk = true;
};

quint64 Pad4(quint64 n)
{
    // 5 becomes 8 and 8 stays 8. In 64 bits a length of 0xFFFFFFFF rounds up to 0x100000000
    // instead of wrapping to 0.
    return (n + 3) & ~quint64(3);
}

// Size of a fixed-size value in the stream, 0 for the variable-size types
// and -1 for a type whose size is unknown.
int FixedSize(quint16 type)
{
    switch (type) {
    // Two-byte integers and booleans also take four bytes here, as the stream pads them.
    case ptInt16: case ptInt32: case ptFloat: case ptError: case ptBoolean: case 0x0001: return 4;
    case ptDouble: case ptCurrency: case ptAppTime: case ptInt64: case ptSysTime: return 8;
    case ptClsid: return 16;
    case ptString8: case ptUnicode: case ptBinary: case ptObject: return 0;
    default: return -1;
    }
}

bool ReadTnef(const QByteArray &data, TMapiPropertySet &set, int depth);

// A property block: a count, then the properties. Named properties and
// multi-valued ones are read past: the property sets keep neither.
bool ReadPropertyBlock(TReader &r, TMapiPropertySet &set, int depth)
{
    const quint32 count = r.Count(4);
    for (quint32 i = 0; i < count && r.Ok(); ++i) {
        const quint16 fullType = r.U16();
        const quint16 id = r.U16();
        // Ids from 0x8000 on carry a name between tag and value; it must be read past exactly, or
        // the value would be read from the wrong place.
        if (id >= 0x8000) {
            r.Skip(16); // the property set's GUID
            const quint32 kind = r.U32();
            if (kind == 0)
                r.Skip(4);
            else if (kind == 1)
                r.Skip(Pad4(r.U32()));
            else
                return r.Fail();
        }
        const bool multi = fullType & 0x1000;
        const quint16 type = fullType & 0x0FFF;
        const int fixed = FixedSize(type);
        // Without a size the start of the next property cannot be found, so the whole block fails.
        if (fixed < 0)
            return r.Fail();
        // Variable-size types have a count even for a single value; a single fixed-size value has
        // none and counts as 1.
        const quint32 values = multi || fixed == 0 ? r.Count(fixed == 0 ? 4 : quint32(fixed)) : 1;
        for (quint32 v = 0; v < values && r.Ok(); ++v) {
            QByteArray value;
            if (fixed > 0) {
                value = r.Bytes(quint32(fixed));
            } else {
                const quint32 len = r.U32();
                value = r.Bytes(len);
                // A length of 5 is followed by 3 bytes of padding.
                r.Skip(Pad4(len) - len);
            }
            // Tested only after the value is read, because the cursor must pass unwanted values
            // too.
            if (!r.Ok() || multi || id >= 0x8000 || v > 0)
                continue;
            TMapiProperty prop;
            prop.Tag = quint32(id) << 16 | type;
            if (type == ptObject) {
                // An object value starts with its interface id; a message
                // object holds a TNEF stream of its own.
                if (value.startsWith(kIIDMessage) && depth < kMaxDepth) {
                    auto sub = std::make_shared<TMapiPropertySet>();
                    // An embedded message that cannot be read does not fail the outer one: its
                    // bytes are kept without the interface id.
                    if (ReadTnef(value.mid(16), *sub, depth + 1))
                        prop.Object = sub;
                    else
                        prop.Data = value.mid(16);
                } else {
                    prop.Data = value.mid(16);
                }
            } else {
                // Four-byte values are widened to eight with zero bytes at the high end, which
                // leaves a little-endian number's low part unchanged.
                if (fixed > 0 && fixed < 8)
                    value.append(QByteArray(8 - fixed, '\0'));
                prop.Data = value;
            }
            // The last property of a tag wins, also over a legacy attribute set earlier. The tag
            // includes the type, so one id with two types gives two entries.
            bool replaced = false;
            for (TMapiProperty &p : set.Props)
                if (p.Tag == prop.Tag) {
                    p = prop;
                    replaced = true;
                }
            if (!replaced)
                set.Props.push_back(std::move(prop));
        }
    }
    return r.Ok();
}

// Legacy attributes give way to the MAPI properties of the same tag,
// whichever comes first; a value that could not be read is not set.
void SetIfAbsent(TMapiPropertySet &set, quint32 tag, const QByteArray &data)
{
    if (!data.isEmpty() && !set.Find(tag))
        set.Set(tag, data);
}

// A legacy date (year, month, day, hour, minute, second, weekday: 16 bits
// each, UTC) as a FILETIME value.
QByteArray LegacyDate(const QByteArray &v)
{
    // Six words are needed; the weekday after them is not read.
    if (v.size() < 12)
        return QByteArray();
    auto word = [&v](int i) { return int(quint8(v[2 * i]) | quint8(v[2 * i + 1]) << 8); };
    const QDateTime utc(QDate(word(0), word(1), word(2)), QTime(word(3), word(4), word(5)), QTimeZone::utc());
    if (!utc.isValid())
        return QByteArray();
    // Shifts the epoch from 1970 to 1601 in milliseconds, then scales to 100 ns units: 1970-01-01
    // 00:00 gives 116444736000000000.
    const quint64 ft = quint64(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
    QByteArray b;
    for (int i = 0; i < 8; ++i)
        b.append(char((ft >> (8 * i)) & 0xFF));
    return b;
}

// The sender of attFrom: its display name and address, each ended by NUL.
void ReadLegacyFrom(const QByteArray &v, TMapiPropertySet &set)
{
    TReader r(v);
    r.U16(); // kind of address
    r.U16(); // size of the structure
    const quint16 nameLen = r.U16();
    const quint16 addrLen = r.U16();
    QByteArray name = r.Bytes(nameLen);
    QByteArray addr = r.Bytes(addrLen);
    // If either length runs past the value, neither name nor address is set.
    if (!r.Ok())
        return;
    name.truncate(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
    addr.truncate(addr.indexOf('\0') < 0 ? addr.size() : addr.indexOf('\0'));
    if (addr.toUpper().startsWith("SMTP:"))
        addr.remove(0, 5);
    if (!name.isEmpty())
        SetIfAbsent(set, 0x0042001E, name);
    if (!addr.isEmpty())
        SetIfAbsent(set, 0x0065001E, addr);
}

bool ReadTnef(const QByteArray &data, TMapiPropertySet &set, int depth)
{
    // On a false return the set keeps whatever was read before the failure.
    set.Clear();
    TReader r(data);
    if (r.U32() != TnefSignature)
        return false;
    r.U16(); // the attachment key
    std::shared_ptr<TMapiPropertySet> attach;
    while (r.Ok() && r.Remaining() > 0) {
        const quint8 level = r.U8();
        const quint32 id = r.U32();
        const quint32 len = r.U32();
        const QByteArray value = r.Bytes(len);
        r.U16(); // checksum: not checked, a wrong one loses nothing
        if (!r.Ok())
            return false;
        if (level == 2) {
            // This attribute opens a new attachment, and the following level 2 attributes belong
            // to it. One that comes before any such opening starts an attachment too, so its data
            // is kept.
            if (id == attAttachRenddata || !attach) {
                if (set.Attachments.size() >= kMaxItems)
                    return false;
                attach = std::make_shared<TMapiPropertySet>();
                set.Attachments.push_back(attach);
            }
            switch (id) {
            case attAttachData: SetIfAbsent(*attach, 0x37010102, value); break;
            case attAttachTitle: SetIfAbsent(*attach, 0x3704001E, value); break;
            case attAttachCreateDate: SetIfAbsent(*attach, 0x30070040, LegacyDate(value)); break;
            case attAttachModifyDate: SetIfAbsent(*attach, 0x30080040, LegacyDate(value)); break;
            case attAttachment: {
                TReader block(value);
                // The depth is passed on unchanged: only entering an embedded message adds a
                // level.
                if (!ReadPropertyBlock(block, *attach, depth))
                    return false;
                break;
            }
            default: break;
            }
            continue;
        }
        switch (id) {
        case attOemCodepage:
            if (value.size() >= 4) {
                // Bytes E4 04 00 00 give 1252. A page without a converter name leaves CodePage as
                // it was.
                const int page = int(quint8(value[0]) | quint8(value[1]) << 8 | quint8(value[2]) << 16);
                if (!IconvNameOfCodePage(page).isEmpty())
                    set.CodePage = page;
            }
            break;
        case attFrom: ReadLegacyFrom(value, set); break;
        case attSubject: SetIfAbsent(set, 0x0037001E, value); break;
        case attMessageClass: SetIfAbsent(set, 0x001A001E, value); break;
        case attBody: SetIfAbsent(set, 0x1000001E, value); break;
        case attDateSent: SetIfAbsent(set, 0x00390040, LegacyDate(value)); break;
        case attDateRecd: SetIfAbsent(set, 0x0E060040, LegacyDate(value)); break;
        case attDateModified: SetIfAbsent(set, 0x30080040, LegacyDate(value)); break;
        case attMsgProps: {
            TReader block(value);
            if (!ReadPropertyBlock(block, set, depth))
                return false;
            break;
        }
        case attRecipTable: {
            TReader block(value);
            const quint32 rows = block.Count(4);
            for (quint32 i = 0; i < rows && block.Ok(); ++i) {
                auto recipient = std::make_shared<TMapiPropertySet>();
                // The result can be ignored because the failure stays in block, which ends the
                // loop and is tested after it.
                ReadPropertyBlock(block, *recipient, depth);
                set.Recipients.push_back(recipient);
            }
            if (!block.Ok())
                return false;
            break;
        }
        default: break;
        }
    }
    // Read after the loop so that this property overrides attOemCodepage in whichever order they
    // came.
    if (const std::optional<qint64> page = set.GetInteger(0x3FFD0003))
        if (!IconvNameOfCodePage(int(*page)).isEmpty())
            set.CodePage = int(*page);
    for (auto &a : set.Attachments)
        a->CodePage = set.CodePage;
    for (auto &rcp : set.Recipients)
        rcp->CodePage = set.CodePage;
    return r.Ok();
}

} // namespace

bool ReadTnefProperties(const QByteArray &data, TMapiPropertySet &set)
{
    return ReadTnef(data, set, 0);
}

void RegisterTnefReader()
{
    SetTnefPropertyReader(&ReadTnefProperties);
}
