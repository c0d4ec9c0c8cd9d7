#pragma once
// Writes Outlook items (MSG compound files) and TNEF streams of any size
// straight into a file, laid out as the programs that write them lay them
// out: a compound file of 512-byte blocks with its small streams in the
// small-block stream, its allocation table after the data and extra table
// blocks (beyond the header's 109) where the file needs them; a TNEF stream
// of attributes with an attachment's data in one attribute.
//
// An attachment's data of hundreds of MB is made by a pattern: a mark at
// the start of every 64 KB block and zeros between, written as marks over
// holes. So such a file is written in a moment and takes little room, and
// its data is known to the byte (Md5).
#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace LargeItem {

// Data of Size bytes: at every Block boundary a 16-byte mark that names the
// block and the pattern's seed, zeros elsewhere. Each mark takes a block of
// the file system (and freeing it may cost a discard of the disk): data of
// hundreds of MB is marked every few MB.
struct TPattern
{
    qint64 Size = 0;
    quint32 Seed = 0;
    qint64 Block = 64 * 1024;

    QByteArray Mark(qint64 block) const
    {
        QByteArray m("BLK:");
        for (int i = 0; i < 4; ++i)
            m.append(char((Seed >> (8 * i)) & 0xFF));
        for (int i = 0; i < 7; ++i)
            m.append(char((quint64(block) >> (8 * i)) & 0xFF));
        m.append('!');
        return m;
    }
    // Bytes [at, at + n) of the data.
    void Fill(char *to, qint64 at, qint64 n) const
    {
        std::memset(to, 0, size_t(n));
        for (qint64 block = at / Block; block * Block < at + n; ++block) {
            const QByteArray m = Mark(block);
            for (qint64 i = 0; i < m.size(); ++i) {
                const qint64 p = block * Block + i;
                if (p >= at && p < at + n && p < Size)
                    to[p - at] = m[qsizetype(i)];
            }
        }
    }
    QByteArray Bytes() const
    {
        QByteArray b(qsizetype(Size), Qt::Uninitialized);
        Fill(b.data(), 0, Size);
        return b;
    }
    QByteArray Md5() const
    {
        QCryptographicHash hash(QCryptographicHash::Md5);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (qint64 at = 0; at < Size; at += piece.size()) {
            const qint64 n = std::min<qint64>(piece.size(), Size - at);
            Fill(piece.data(), at, n);
            hash.addData(QByteArrayView(piece.constData(), qsizetype(n)));
        }
        return hash.result().toHex();
    }
    // The sum of its bytes, as a TNEF attribute's checksum counts them.
    quint16 Sum() const
    {
        quint32 sum = 0;
        for (qint64 block = 0; block * Block < Size; ++block) {
            const QByteArray m = Mark(block);
            for (qint64 i = 0; i < m.size() && block * Block + i < Size; ++i)
                sum += quint8(m[qsizetype(i)]);
        }
        return quint16(sum);
    }
    // Writes the data at offset base of the file: its marks only (the file
    // holds zeros, or holes, elsewhere).
    bool WriteMarks(int fd, qint64 base) const
    {
        for (qint64 block = 0; block * Block < Size; ++block) {
            QByteArray m = Mark(block);
            m.truncate(qsizetype(std::min<qint64>(m.size(), Size - block * Block)));
            if (::pwrite(fd, m.constData(), size_t(m.size()), off_t(base + block * Block)) != m.size())
                return false;
        }
        return true;
    }
};

// Bytes given, or a pattern.
struct TData
{
    QByteArray Bytes;
    TPattern Pattern;
    bool IsPattern = false;

    TData() = default;
    TData(QByteArray bytes) : Bytes(std::move(bytes)) {}
    TData(const char *bytes) : Bytes(bytes) {}
    TData(TPattern pattern) : Pattern(pattern), IsPattern(true) {}
    qint64 Size() const { return IsPattern ? Pattern.Size : Bytes.size(); }
    QByteArray Md5() const
    {
        return IsPattern ? Pattern.Md5() : QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex();
    }
    bool Write(int fd, qint64 base) const
    {
        if (IsPattern)
            return Pattern.WriteMarks(fd, base);
        return Bytes.isEmpty()
               || ::pwrite(fd, Bytes.constData(), size_t(Bytes.size()), off_t(base)) == Bytes.size();
    }
};

namespace Bytes {

inline void Put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline void Add32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void Add16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline QByteArray Utf16z(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
}

} // namespace Bytes

// A compound file built entry by entry and written in one go.
class TCompoundWriter
{
public:
    static constexpr quint32 Free = 0xFFFFFFFF, End = 0xFFFFFFFE, FatMark = 0xFFFFFFFD, DifMark = 0xFFFFFFFC;

    int AddStorage(int parent, const QString &name) { return Add(parent, name, 1, {}); }
    int AddStream(int parent, const QString &name, TData data) { return Add(parent, name, 2, std::move(data)); }

    // Writes the file; false when it cannot be written.
    bool Write(const QString &path) const
    {
        // Small streams go to the small-block stream, 64 bytes a block.
        std::vector<quint32> start(FEntries.size(), End);
        std::vector<quint32> miniFat;
        QByteArray mini;
        for (size_t i = 1; i < FEntries.size(); ++i) {
            const TEntry &e = FEntries[i];
            if (e.Type != 2 || e.Data.Size() == 0 || e.Data.Size() >= 4096)
                continue;
            start[i] = quint32(miniFat.size());
            const qint64 blocks = (e.Data.Size() + 63) / 64;
            for (qint64 b = 0; b < blocks; ++b)
                miniFat.push_back(b + 1 < blocks ? quint32(miniFat.size() + 1) : End);
            QByteArray bytes = e.Data.Bytes;
            bytes.append(QByteArray(qsizetype(blocks * 64) - bytes.size(), '\0'));
            mini += bytes;
        }
        // Blocks: the directory, the small-block table, the small-block
        // stream, each large stream, then the table and its extra blocks.
        const quint32 dirBlocks = quint32((FEntries.size() + 3) / 4);
        const quint32 miniFatBlocks = quint32((miniFat.size() * 4 + 511) / 512);
        const quint32 miniBlocks = quint32((mini.size() + 511) / 512);
        quint64 next = quint64(dirBlocks) + miniFatBlocks + miniBlocks;
        std::vector<std::pair<quint64, quint64>> chains; // first block, blocks
        chains.push_back({0, dirBlocks});
        chains.push_back({dirBlocks, miniFatBlocks});
        chains.push_back({dirBlocks + miniFatBlocks, miniBlocks});
        std::vector<qint64> at(FEntries.size(), -1); // file offset of a large stream
        for (size_t i = 1; i < FEntries.size(); ++i) {
            const TEntry &e = FEntries[i];
            if (e.Type != 2 || e.Data.Size() < 4096)
                continue;
            const quint64 blocks = quint64(e.Data.Size() + 511) / 512;
            start[i] = quint32(next);
            at[i] = 512 + qint64(next) * 512;
            chains.push_back({next, blocks});
            next += blocks;
        }
        quint64 fatBlocks = 1, difBlocks = 0;
        for (;;) {
            difBlocks = fatBlocks > 109 ? (fatBlocks - 109 + 126) / 127 : 0;
            if (fatBlocks * 128 >= next + fatBlocks + difBlocks)
                break;
            ++fatBlocks;
        }
        const quint64 fatFirst = next, difFirst = next + fatBlocks;
        const quint64 total = difFirst + difBlocks;
        std::vector<quint32> fat(size_t(fatBlocks * 128), Free);
        for (const auto &[first, blocks] : chains)
            for (quint64 b = 0; b < blocks; ++b)
                fat[size_t(first + b)] = b + 1 < blocks ? quint32(first + b + 1) : End;
        for (quint64 b = 0; b < fatBlocks; ++b)
            fat[size_t(fatFirst + b)] = FatMark;
        for (quint64 b = 0; b < difBlocks; ++b)
            fat[size_t(difFirst + b)] = DifMark;

        QByteArray header(512, '\0');
        Bytes::Put32(header, 0, 0xE011CFD0);
        Bytes::Put32(header, 4, 0xE11AB1A1);
        header[0x18] = 0x3E;
        header[0x1A] = 3;
        header[0x1C] = char(0xFE);
        header[0x1D] = char(0xFF);
        header[0x1E] = 9;
        header[0x20] = 6;
        Bytes::Put32(header, 0x2C, quint32(fatBlocks));
        Bytes::Put32(header, 0x30, 0);
        Bytes::Put32(header, 0x38, 4096);
        Bytes::Put32(header, 0x3C, miniFatBlocks ? dirBlocks : End);
        Bytes::Put32(header, 0x40, miniFatBlocks);
        Bytes::Put32(header, 0x44, difBlocks ? quint32(difFirst) : End);
        Bytes::Put32(header, 0x48, quint32(difBlocks));
        for (quint32 i = 0; i < 109; ++i)
            Bytes::Put32(header, 0x4C + 4 * i, i < fatBlocks ? quint32(fatFirst + i) : Free);
        QByteArray dif;
        for (quint64 d = 0; d < difBlocks; ++d) {
            for (quint64 i = 0; i < 127; ++i) {
                const quint64 f = 109 + d * 127 + i;
                Bytes::Add32(dif, f < fatBlocks ? quint32(fatFirst + f) : Free);
            }
            Bytes::Add32(dif, d + 1 < difBlocks ? quint32(difFirst + d + 1) : End);
        }

        QByteArray dir;
        for (size_t i = 0; i < size_t(dirBlocks) * 4; ++i) {
            QByteArray e(128, '\0');
            Bytes::Put32(e, 0x44, Free);
            Bytes::Put32(e, 0x48, Free);
            Bytes::Put32(e, 0x4C, Free);
            if (i < FEntries.size()) {
                const TEntry &entry = FEntries[i];
                const QByteArray name = Bytes::Utf16z(entry.Name.left(31));
                e.replace(0, name.size(), name);
                e[0x40] = char(name.size());
                e[0x42] = char(entry.Type);
                e[0x43] = 1; // black
                Bytes::Put32(e, 0x44, entry.Left);
                Bytes::Put32(e, 0x48, entry.Right);
                Bytes::Put32(e, 0x4C, entry.Child);
                if (i == 0) {
                    Bytes::Put32(e, 0x74, miniBlocks ? dirBlocks + miniFatBlocks : End);
                    Bytes::Put32(e, 0x78, quint32(mini.size()));
                } else if (entry.Type == 2) {
                    Bytes::Put32(e, 0x74, start[i]);
                    Bytes::Put32(e, 0x78, quint32(entry.Data.Size()));
                }
            }
            dir += e;
        }
        QByteArray miniFatBytes;
        for (quint32 v : miniFat)
            Bytes::Add32(miniFatBytes, v);
        miniFatBytes.append(QByteArray(qsizetype(miniFatBlocks) * 512 - miniFatBytes.size(), '\xFF'));
        QByteArray fatBytes(qsizetype(fat.size() * 4), Qt::Uninitialized);
        for (size_t i = 0; i < fat.size(); ++i)
            Bytes::Put32(fatBytes, qsizetype(4 * i), fat[i]);

        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        auto put = [fd](const QByteArray &b, qint64 offset) {
            return b.isEmpty() || ::pwrite(fd, b.constData(), size_t(b.size()), off_t(offset)) == b.size();
        };
        bool ok = ::ftruncate(fd, off_t(512 + qint64(total) * 512)) == 0 && put(header, 0) && put(dir, 512)
                  && put(miniFatBytes, 512 + qint64(dirBlocks) * 512)
                  && put(mini, 512 + qint64(dirBlocks + miniFatBlocks) * 512)
                  && put(fatBytes, 512 + qint64(fatFirst) * 512) && put(dif, 512 + qint64(difFirst) * 512);
        for (size_t i = 1; ok && i < FEntries.size(); ++i)
            if (at[i] >= 0)
                ok = FEntries[i].Data.Write(fd, at[i]);
        return ::close(fd) == 0 && ok;
    }

    TCompoundWriter() { FEntries.push_back({QStringLiteral("Root Entry"), 5, {}, {}}); }

private:
    struct TEntry
    {
        QString Name;
        quint8 Type;
        TData Data;
        std::vector<int> Children;
        quint32 Left = Free, Right = Free, Child = Free;
    };
    std::vector<TEntry> FEntries;

    int Add(int parent, const QString &name, quint8 type, TData data)
    {
        FEntries.push_back({name, type, std::move(data), {}});
        const int index = int(FEntries.size() - 1);
        FEntries[size_t(parent)].Children.push_back(index);
        // The children of a storage as a balanced tree in the directory's
        // order (shorter names first, then by upper-cased name).
        std::vector<int> &children = FEntries[size_t(parent)].Children;
        std::sort(children.begin(), children.end(), [this](int a, int b) {
            const QString &x = FEntries[size_t(a)].Name, &y = FEntries[size_t(b)].Name;
            return x.size() != y.size() ? x.size() < y.size() : x.toUpper() < y.toUpper();
        });
        std::function<quint32(int, int)> balance = [&](int first, int last) -> quint32 {
            if (first >= last)
                return Free;
            const int mid = first + (last - first) / 2;
            TEntry &e = FEntries[size_t(children[size_t(mid)])];
            e.Left = balance(first, mid);
            e.Right = balance(mid + 1, last);
            return quint32(children[size_t(mid)]);
        };
        FEntries[size_t(parent)].Child = balance(0, int(children.size()));
        return index;
    }
};

struct TAttachment
{
    QString Name;
    TData Data;
};

// An Outlook note with attachments (by value), as an MSG file; its body is
// the UTF-16 text "See the attached files." unless Body is given.
inline bool WriteMsg(const QString &path, const QString &subject, const std::vector<TAttachment> &attachments,
                     const TData &body = TData())
{
    TCompoundWriter w;
    auto props = [](int attachments, bool top, std::initializer_list<std::pair<quint32, quint32>> fixed) {
        QByteArray p(top ? 32 : 8, '\0');
        if (top) {
            Bytes::Put32(p, 12, quint32(attachments));
            Bytes::Put32(p, 20, quint32(attachments));
        }
        for (const auto &[tag, value] : fixed) {
            Bytes::Add32(p, tag);
            Bytes::Add32(p, 6);
            Bytes::Add32(p, value);
            Bytes::Add32(p, 0);
        }
        return p;
    };
    w.AddStream(0, QStringLiteral("__properties_version1.0"), props(int(attachments.size()), true, {}));
    w.AddStream(0, QStringLiteral("__substg1.0_001A001F"), Bytes::Utf16z(QStringLiteral("IPM.Note")));
    w.AddStream(0, QStringLiteral("__substg1.0_0037001F"), Bytes::Utf16z(subject));
    w.AddStream(0, QStringLiteral("__substg1.0_1000001F"),
                body.Size() > 0 ? body : TData(Bytes::Utf16z(QStringLiteral("See the attached files."))));
    const int named = w.AddStorage(0, QStringLiteral("__nameid_version1.0"));
    for (const char *stream : {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"})
        w.AddStream(named, QString::fromLatin1(stream), QByteArray());
    for (size_t i = 0; i < attachments.size(); ++i) {
        const QString index = QString::number(i, 16).toUpper().rightJustified(8, QLatin1Char('0'));
        const int a = w.AddStorage(0, QStringLiteral("__attach_version1.0_#") + index);
        w.AddStream(a, QStringLiteral("__properties_version1.0"),
                    props(0, false, {{0x37050003, 1}, {0x0E200003, quint32(attachments[i].Data.Size())}}));
        w.AddStream(a, QStringLiteral("__substg1.0_3707001F"), Bytes::Utf16z(attachments[i].Name));
        w.AddStream(a, QStringLiteral("__substg1.0_37010102"), attachments[i].Data);
    }
    return w.Write(path);
}

// A TNEF stream ("winmail.dat") of a note with attachments, each written as
// mail programs write one: rendering, title, the data, then the property
// block that names it.
inline bool WriteTnef(const QString &path, const QString &subject, const std::vector<TAttachment> &attachments)
{
    struct TPiece
    {
        QByteArray Bytes;
        const TData *Data = nullptr;
    };
    std::vector<TPiece> pieces;
    QByteArray head;
    Bytes::Add32(head, 0x223E9F78);
    Bytes::Add16(head, 1);
    auto attribute = [&](quint8 level, quint32 id, const QByteArray &value) {
        head.append(char(level));
        Bytes::Add32(head, id);
        Bytes::Add32(head, quint32(value.size()));
        head += value;
        quint16 sum = 0;
        for (char c : value)
            sum = quint16(sum + quint8(c));
        Bytes::Add16(head, sum);
    };
    auto string8 = [](quint32 tag, const QByteArray &text) {
        QByteArray p;
        Bytes::Add32(p, tag);
        const QByteArray value = text + '\0';
        Bytes::Add32(p, 1);
        Bytes::Add32(p, quint32(value.size()));
        p += value;
        while (p.size() % 4)
            p.append('\0');
        return p;
    };
    auto int32 = [](quint32 tag, quint32 v) {
        QByteArray p;
        Bytes::Add32(p, tag);
        Bytes::Add32(p, v);
        return p;
    };
    QByteArray version;
    Bytes::Add32(version, 0x00010000);
    attribute(1, 0x00089006, version);
    attribute(1, 0x00078008, QByteArray("IPM.Note") + '\0');
    QByteArray block;
    Bytes::Add32(block, 3);
    block += string8(0x001A001E, "IPM.Note") + string8(0x0037001E, subject.toLatin1())
             + string8(0x1000001E, "See the attached files.");
    attribute(1, 0x00069003, block);
    for (const TAttachment &a : attachments) {
        attribute(2, 0x00069002, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        attribute(2, 0x00018010, a.Name.toLatin1() + '\0');
        // The data attribute: its header, the data where it lies, its sum.
        head.append(char(2));
        Bytes::Add32(head, 0x0006800F);
        Bytes::Add32(head, quint32(a.Data.Size()));
        pieces.push_back({head, nullptr});
        head.clear();
        pieces.push_back({{}, &a.Data});
        Bytes::Add16(head, a.Data.IsPattern ? a.Data.Pattern.Sum() : [&a] {
            quint16 sum = 0;
            for (char c : a.Data.Bytes)
                sum = quint16(sum + quint8(c));
            return sum;
        }());
        QByteArray props;
        Bytes::Add32(props, 4);
        props += string8(0x3707001E, a.Name.toLatin1()) + string8(0x3704001E, a.Name.toLatin1())
                 + int32(0x37050003, 1) + int32(0x0E200003, quint32(a.Data.Size()));
        attribute(2, 0x00069005, props);
    }
    pieces.push_back({head, nullptr});
    qint64 size = 0;
    for (const TPiece &p : pieces)
        size += p.Data ? p.Data->Size() : p.Bytes.size();
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    qint64 at = 0;
    for (const TPiece &p : pieces) {
        if (p.Data) {
            ok = ok && p.Data->Write(fd, at);
            at += p.Data->Size();
        } else {
            ok = ok && ::pwrite(fd, p.Bytes.constData(), size_t(p.Bytes.size()), off_t(at)) == p.Bytes.size();
            at += p.Bytes.size();
        }
    }
    return ::close(fd) == 0 && ok;
}

// A device that keeps only the MD5 of what is written into it.
class TMd5Device : public QIODevice
{
public:
    TMd5Device() { open(QIODevice::WriteOnly); }
    QByteArray Md5() const { return FHash.result().toHex(); }
    qint64 Written() const { return FWritten; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        FHash.addData(QByteArrayView(data, qsizetype(n)));
        FWritten += n;
        return n;
    }

private:
    QCryptographicHash FHash{QCryptographicHash::Md5};
    qint64 FWritten = 0;
};

} // namespace LargeItem
