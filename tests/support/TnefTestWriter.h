#pragma once
// A small writer of TNEF streams for the tests: legacy attributes, MAPI
// property blocks (named and multi-valued properties included), a recipient
// table, attachments and embedded messages.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

class TTnefTestWriter
{
public:
    struct TProp
    {
        TProp(quint32 tag = 0, QByteArray value = {}, std::vector<QByteArray> values = {})
            : Tag(tag), Value(std::move(value)), Values(std::move(values))
        {
        }
        quint32 Tag = 0;          // with 0x1000 in the type for a multi-valued property
        QByteArray Value;         // fixed-size bytes, or the bytes of a string, binary or object
        std::vector<QByteArray> Values; // the values of a multi-valued property
        QByteArray Guid;          // a named property: its property set,
        quint32 NameId = 0;       // and its numeric name
        QString Name;             // or its string name
    };

    // Attribute ids used by the tests.
    enum : quint32 {
        attFrom = 0x00008000, attSubject = 0x00018004, attDateSent = 0x00038005, attBody = 0x0002800C,
        attAttachData = 0x0006800F, attAttachTitle = 0x00018010, attAttachRenddata = 0x00069002,
        attMsgProps = 0x00069003, attRecipTable = 0x00069004, attAttachment = 0x00069005,
        attOemCodepage = 0x00069007, attMessageClass = 0x00078008, attAttachCreateDate = 0x00038012,
        attAttachModifyDate = 0x00038013,
    };

    TTnefTestWriter()
    {
        U32(FData, 0x223E9F78);
        U16(FData, 0x0001);
        QByteArray version;
        U32(version, 0x00010000);
        Attribute(1, 0x00089006, version);
    }

    const QByteArray &Data() const { return FData; }

    void Attribute(quint8 level, quint32 id, const QByteArray &value)
    {
        FData.append(char(level));
        U32(FData, id);
        U32(FData, quint32(value.size()));
        FData.append(value);
        quint16 sum = 0;
        for (char c : value)
            sum = quint16(sum + quint8(c));
        U16(FData, sum);
    }
    void Message(const std::vector<TProp> &props) { Attribute(1, attMsgProps, Block(props)); }
    // A new attachment: its rendering attribute, then its attributes.
    void Attachment(const std::vector<TProp> &props, const QByteArray &legacyData = {})
    {
        Attribute(2, attAttachRenddata, QByteArray(14, '\0'));
        if (!legacyData.isEmpty())
            Attribute(2, attAttachData, legacyData);
        if (!props.empty())
            Attribute(2, attAttachment, Block(props));
    }

    // An attachment in the order mail programs write one: rendering, title,
    // dates, the data, then the property block that repeats the name and
    // carries the data again.
    void WrittenAttachment(const QByteArray &title, const QByteArray &data, const QDateTime &utc)
    {
        Attribute(2, attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        Attribute(2, attAttachTitle, title + '\0');
        Attribute(2, attAttachCreateDate, LegacyDate(utc));
        Attribute(2, attAttachModifyDate, LegacyDate(utc));
        Attribute(2, attAttachData, data);
        Attribute(2, attAttachment, Block({Str8(0x3704001E, title), Str8(0x3707001E, title),
                                           Str8(0x3703001E, title.mid(title.lastIndexOf('.'))),
                                           Binary(0x37010102, data), Int32(0x37050003, 1),
                                           Int32(0x0E200003, quint32(data.size()))}));
    }

    static QByteArray Block(const std::vector<TProp> &props)
    {
        QByteArray b;
        U32(b, quint32(props.size()));
        for (const TProp &p : props) {
            const quint16 type = quint16(p.Tag & 0xFFFF);
            const quint16 base = type & 0x0FFF;
            U16(b, type);
            U16(b, quint16(p.Tag >> 16));
            if (!p.Guid.isEmpty()) {
                b.append(p.Guid);
                U32(b, p.Name.isEmpty() ? 0 : 1);
                if (p.Name.isEmpty()) {
                    U32(b, p.NameId);
                } else {
                    const QByteArray name = Utf16(p.Name);
                    U32(b, quint32(name.size()));
                    b.append(name);
                    Pad(b);
                }
            }
            const bool variable = base == 0x001E || base == 0x001F || base == 0x0102 || base == 0x000D;
            const std::vector<QByteArray> values = type & 0x1000 ? p.Values : std::vector<QByteArray>{p.Value};
            if (variable || type & 0x1000)
                U32(b, quint32(values.size()));
            for (const QByteArray &v : values) {
                if (variable)
                    U32(b, quint32(v.size()));
                b.append(v);
                Pad(b);
            }
        }
        return b;
    }

    static QByteArray Utf16(const QString &text)
    {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
    }
    static TProp Str8(quint32 tag, const QByteArray &text) { return {tag, text + '\0'}; }
    static TProp Unicode(quint32 tag, const QString &text) { return {tag, Utf16(text)}; }
    static QByteArray Le32(quint32 v)
    {
        QByteArray b;
        U32(b, v);
        return b;
    }
    static TProp Int32(quint32 tag, quint32 v) { return {tag, Le32(v)}; }
    static QByteArray FileTime(const QDateTime &utc)
    {
        const quint64 ft = quint64(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
        return Le32(quint32(ft)) + Le32(quint32(ft >> 32));
    }
    static TProp Date(quint32 tag, const QDateTime &utc) { return {tag, FileTime(utc)}; }
    static TProp Binary(quint32 tag, const QByteArray &bytes) { return {tag, bytes}; }
    static TProp Multi(quint32 tag, std::vector<QByteArray> values) { return {tag, {}, std::move(values)}; }
    static TProp Named(TProp p, const QByteArray &guid, quint32 nameId, const QString &name = QString())
    {
        p.Guid = guid;
        p.NameId = nameId;
        p.Name = name;
        return p;
    }
    // An embedded message: the interface id of a message, then its stream.
    static TProp Message(const QByteArray &tnef)
    {
        return {0x3701000D, QByteArray::fromHex("0703020000000000C000000000000046") + tnef};
    }
    static QByteArray LegacyDate(const QDateTime &utc)
    {
        QByteArray b;
        const QDate d = utc.date();
        const QTime t = utc.time();
        for (int v : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), d.dayOfWeek() % 7})
            U16(b, quint16(v));
        return b;
    }
    static QByteArray LegacyFrom(const QByteArray &name, const QByteArray &address)
    {
        QByteArray b;
        U16(b, 4);
        U16(b, quint16(8 + name.size() + 1 + address.size() + 1));
        U16(b, quint16(name.size() + 1));
        U16(b, quint16(address.size() + 1));
        b += name + '\0' + address + '\0';
        return b;
    }

    // Crafted streams whose size a hostile file would push up.
    // Properties of distinct tags (ids 1..0x7FFF in four integer types), in
    // blocks of 50,000.
    static QByteArray ManyProperties(int count)
    {
        TTnefTestWriter w;
        std::vector<TProp> props;
        for (int i = 0; i < count; ++i) {
            static const quint32 types[] = {0x0003, 0x0002, 0x000A, 0x000B};
            props.push_back(Int32(quint32(i % 0x7FFF + 1) << 16 | types[(i / 0x7FFF) % 4], quint32(i)));
            if (props.size() == 50000 || i + 1 == count) {
                w.Message(props);
                props.clear();
            }
        }
        return w.Data();
    }
    // Named properties, each in a property set of its own.
    static QByteArray ManyNamedSets(int count)
    {
        std::vector<TProp> props;
        for (int i = 0; i < count; ++i)
            props.push_back(Named(Int32(0x80000003, quint32(i)), Le32(quint32(i)) + QByteArray(12, '\x5A'), 0x8000));
        TTnefTestWriter w;
        w.Message(props);
        return w.Data();
    }
    // Attachments, all of one name.
    static QByteArray ManyAttachments(int count, const QByteArray &name = "report.pdf")
    {
        TTnefTestWriter w;
        w.Message({Str8(0x001A001E, "IPM.Note"), Str8(0x0037001E, "many attachments")});
        for (int i = 0; i < count; ++i)
            w.Attachment({Str8(0x3707001E, name)}, "x");
        return w.Data();
    }

    static void U16(QByteArray &b, quint16 v)
    {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    }
    static void U32(QByteArray &b, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    }
    static void Pad(QByteArray &b)
    {
        while (b.size() % 4)
            b.append('\0');
    }

private:
    QByteArray FData;
};
