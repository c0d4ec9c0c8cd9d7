/*
 * Tests start from an empty property set, hang recipients, attachments and embedded messages on
 * it, and turn the finished tree into file bytes with one last call. The Add helpers link each
 * child into its parent at once and also return it, so a test can set further properties through
 * the pointer, provided it does so before writing.
 */
#pragma once
// Builds Outlook items for tests: property sets written as MSG compound files
// by the libgsf OLE2 writer.
#include "outlook/ExtSMMSG.h"
#include "RtfTestCompressor.h"

#include <QFile>
#include <QString>
#include <memory>

namespace MsgTest {

inline std::shared_ptr<TMapiPropertySet> NewSet()
{
    return std::make_shared<TMapiPropertySet>();
}

inline std::shared_ptr<TMapiPropertySet> AddRecipient(TMapiPropertySet &msg, const QString &display,
                                                      const QString &type, const QString &address,
                                                      const QString &smtp = QString())
{
    auto r = NewSet();
    r->SetString(0x3001001F, display);
    r->SetString(0x3002001F, type);
    r->SetString(0x3003001F, address);
    // Without an SMTP address the property is left out altogether, not stored empty.
    if (!smtp.isEmpty())
        r->SetString(0x39FE001F, smtp);
    msg.Recipients.push_back(r);
    return r;
}

inline std::shared_ptr<TMapiPropertySet> AddAttachment(TMapiPropertySet &msg, const QString &longName,
                                                       const QByteArray &data)
{
    auto a = NewSet();
    if (!longName.isEmpty())
        a->SetString(0x3707001F, longName);
    a->Set(0x37010102, data);
    msg.Attachments.push_back(a);
    return a;
}

inline std::shared_ptr<TMapiPropertySet> AddEmbedded(TMapiPropertySet &msg, const QString &display,
                                                     std::shared_ptr<TMapiPropertySet> inner)
{
    auto a = NewSet();
    if (!display.isEmpty())
        a->SetString(0x3001001F, display);
    TMapiProperty p;
    // Same property id as the bytes in AddAttachment, but with the object type 000D, so the value
    // is the nested set itself.
    p.Tag = 0x3701000D;
    p.Object = std::move(inner);
    a->Add(p);
    msg.Attachments.push_back(a);
    return a;
}

// A multi-valued property: the values in the raw bytes of the base type.
inline void SetMulti(TMapiPropertySet &set, quint32 tag, std::vector<QByteArray> values)
{
    set.SetValues(tag, std::move(values));
}

inline QByteArray Utf16z(const QString &text)
{
    // size() counts UTF-16 units, hence two bytes each; "ab" gives six bytes with the terminator.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
}

inline QByteArray Le(quint64 v, int bytes)
{
    QByteArray b;
    // Lowest byte first: Le(0x1234, 2) gives 34 12. More than 8 bytes would shift past the width
    // of v.
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

inline void SetRtf(TMapiPropertySet &msg, const QByteArray &rtf)
{
    msg.Set(0x10090102, CompressRTFForTest(rtf));
}

// Named-property entries: each numeric name in turn, in the PS_ADDRESS set.
inline TNamedPropertyStreams Named(std::initializer_list<quint32> ids)
{
    TNamedPropertyStreams n;
    quint16 index = 0;
    for (quint32 id : ids) {
        for (int i = 0; i < 4; ++i)
            n.Entries.append(char((id >> (8 * i)) & 0xFF));
        // The running index fills the high half: the first id gets 0x00000006, the second
        // 0x00010006.
        const quint32 second = quint32(3 << 1) | quint32(index++) << 16; // GUID index 3, numeric
        for (int i = 0; i < 4; ++i)
            n.Entries.append(char((second >> (8 * i)) & 0xFF));
    }
    // Indexes 1 and 2 mean predefined sets, so 3 is the first GUID stored here and one is enough.
    n.Guids = QByteArray(16, '\x11');
    return n;
}

inline QByteArray Write(const TMapiPropertySet &msg, const TNamedPropertyStreams &named = {})
{
    return WriteMsgFile(msg, named);
}

inline bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failed open skips the write, and a short write also returns false.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace MsgTest
