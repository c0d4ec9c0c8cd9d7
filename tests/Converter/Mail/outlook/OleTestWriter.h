#pragma once
// Builds compound files directory entry by directory entry, for tests of
// hostile directories that no regular writer makes: every stream is empty,
// the tree links are whatever the test sets. 512-byte blocks; the directory
// comes first, then the block table (up to 109 table blocks, about 55,000
// entries).
#include <QByteArray>
#include <QString>
#include <vector>

class TOleTestWriter
{
public:
    static constexpr quint32 None = 0xFFFFFFFF;
    enum : quint8 { Storage = 1, Stream = 2, Root = 5 };

    struct TEntry
    {
        QString Name;
        quint8 Type = Stream;
        quint32 Left = None, Right = None, Child = None;
    };
    // Entry 0 is the root.
    std::vector<TEntry> Entries{{QStringLiteral("Root Entry"), Root}};

    quint32 Add(const QString &name, quint8 type)
    {
        Entries.push_back({name, type});
        return quint32(Entries.size() - 1);
    }

    // Entries [first, last) as a balanced tree of left and right links; the
    // entry at its top.
    quint32 Balance(quint32 first, quint32 last)
    {
        if (first >= last)
            return None;
        const quint32 mid = first + (last - first) / 2;
        Entries[mid].Left = Balance(first, mid);
        Entries[mid].Right = Balance(mid + 1, last);
        return mid;
    }

    QByteArray Data() const
    {
        const quint32 dirBlocks = quint32((Entries.size() + 3) / 4);
        quint32 fatBlocks = 1;
        while (fatBlocks * 128 < dirBlocks + fatBlocks)
            ++fatBlocks;
        QByteArray out(512, '\0');
        Put(out, 0, 0xE011CFD0);
        Put(out, 4, 0xE11AB1A1);
        Put16(out, 0x18, 0x3E);
        Put16(out, 0x1A, 3);
        Put16(out, 0x1C, 0xFFFE);
        Put16(out, 0x1E, 9);
        Put16(out, 0x20, 6);
        Put(out, 0x2C, fatBlocks);
        Put(out, 0x30, 0);
        Put(out, 0x38, 4096);
        Put(out, 0x3C, 0xFFFFFFFE);
        Put(out, 0x44, 0xFFFFFFFE);
        for (int i = 0; i < 109; ++i)
            Put(out, 0x4C + 4 * i, quint32(i) < fatBlocks ? dirBlocks + quint32(i) : None);
        for (size_t i = 0; i < dirBlocks * 4; ++i) {
            QByteArray e(128, '\0');
            if (i < Entries.size()) {
                const TEntry &entry = Entries[i];
                const QString name = entry.Name.left(31);
                for (qsizetype c = 0; c < name.size(); ++c)
                    Put16(e, int(2 * c), name[c].unicode());
                Put16(e, 0x40, quint16(2 * name.size() + 2));
                e[0x42] = char(entry.Type);
                e[0x43] = 1;
                Put(e, 0x44, entry.Left);
                Put(e, 0x48, entry.Right);
                Put(e, 0x4C, entry.Child);
                Put(e, 0x74, 0xFFFFFFFE);
            } else {
                Put(e, 0x44, None);
                Put(e, 0x48, None);
                Put(e, 0x4C, None);
            }
            out += e;
        }
        QByteArray fat(int(fatBlocks) * 512, '\xFF');
        for (quint32 b = 0; b < dirBlocks; ++b)
            Put(fat, int(4 * b), b + 1 == dirBlocks ? 0xFFFFFFFE : b + 1);
        for (quint32 b = 0; b < fatBlocks; ++b)
            Put(fat, int(4 * (dirBlocks + b)), 0xFFFFFFFD);
        return out + fat;
    }

    // An Outlook item, a root with its (empty) property stream, in which
    // storages of that name nest Levels deep, each the only one in the other.
    static QByteArray NestedItem(int levels, const QString &storage = QStringLiteral("__recip_version1.0_#00000000"))
    {
        TOleTestWriter w;
        quint32 parent = w.Add(QStringLiteral("__properties_version1.0"), Stream);
        w.Entries[0].Child = parent;
        for (int i = 0; i < levels; ++i) {
            const quint32 sub = w.Add(storage, Storage);
            if (i == 0)
                w.Entries[parent].Right = sub;
            else
                w.Entries[parent].Child = sub;
            parent = sub;
        }
        return w.Data();
    }

    static void Put(QByteArray &b, int at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    }
    static void Put16(QByteArray &b, int at, quint16 v)
    {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    }
};
