#include "outlook/OleDirectoryCheck.h"

#include "outlook/MailByteSource.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The layout of a compound file as libgsf reads it.
constexpr qint64 kHeaderSize = 0x200;
constexpr int kMetabatInHeader = (0x200 - 0x4C) / 4;
constexpr qint64 kEntrySize = 128;
constexpr quint32 kNoEntry = 0xFFFFFFFF;
constexpr quint32 kUnusedBlock = 0xFFFFFFFF;
constexpr quint32 kMetabatBlock = 0xFFFFFFFC;
constexpr quint32 kFatBlock = 0xFFFFFFFD;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint8 kStorage = 1, kStream = 2, kRoot = 5;
// libgsf marks the blocks of a chain it follows in a bit set on the stack,
// one bit per entry of the table: tables are kept to 2^21 entries (256 KB).
constexpr quint64 kMaxSmallTableEntries = quint64(1) << 21;

quint32 LE32OleDirectoryCheck(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 LE16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

class TLayout
{
public:
    explicit TLayout(const TMailByteSource &source) : FSource(source), FSize(source.Size()) {}

    // Header, block table and directory chain; false where libgsf would refuse
    // the file, or where its tables would outgrow the file.
    TOleDirectoryCheck::TResult Read()
    {
        const qint64 size = FSize;
        char h[kHeaderSize];
        static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (size < kHeaderSize || !ReadExactly(FSource, h, kHeaderSize, 0) || std::memcmp(h, signature, 8) != 0)
            return TOleDirectoryCheck::Unreadable;
        FShift = LE16(h + 0x1E);
        const quint32 smallShift = LE16(h + 0x20);
        if (FShift < 6 || FShift >= 31 || smallShift > FShift || (size >> FShift) < 1)
            return TOleDirectoryCheck::Unreadable;
        FBlockSize = qint64(1) << FShift;
        FScratch.resize(size_t(FBlockSize));
        FMaxBlock = quint64(size - kHeaderSize + FBlockSize - 1) / quint64(FBlockSize);
        const quint64 perBlock = quint64(FBlockSize / 4);
        quint32 numBat = LE32OleDirectoryCheck(h + 0x2C);
        const quint32 dirStart = LE32OleDirectoryCheck(h + 0x30);
        const quint32 smallStart = LE32OleDirectoryCheck(h + 0x3C);
        const quint32 numSmall = LE32OleDirectoryCheck(h + 0x40);
        quint32 metabatBlock = LE32OleDirectoryCheck(h + 0x44);
        quint32 numMetabat = LE32OleDirectoryCheck(h + 0x48);
        if (quint64(numBat) * perBlock < quint64(INT_MAX))
            FDescribed = quint64(numBat) * perBlock;
        // The table's own blocks and the directory's first, as the header
        // lists them: past the end of a file that was cut.
        for (quint32 i = 0; i < std::min<quint32>(numBat, kMetabatInHeader); ++i)
            if (const quint32 b = LE32OleDirectoryCheck(h + 0x4C + 4 * i); b < kMetabatBlock)
                Mark(b);
        if (dirStart < kMetabatBlock)
            Mark(dirStart);
        if (!(numBat < FMaxBlock && numSmall < FMaxBlock && quint64(numBat) * perBlock < quint64(INT_MAX)))
            return TOleDirectoryCheck::Unreadable;
        // A block table describes the blocks of the file, and a table block's
        // worth more at the most.
        if (quint64(numBat) * perBlock > FMaxBlock + 2 * perBlock)
            return TOleDirectoryCheck::Oversized;
        FBat.assign(size_t(quint64(numBat) * perBlock), 0);

        std::vector<quint32> metabat(std::max<size_t>(size_t(perBlock), kMetabatInHeader));
        for (int i = 0; i < kMetabatInHeader; ++i)
            metabat[size_t(i)] = LE32OleDirectoryCheck(h + 0x4C + 4 * i);
        quint32 last = std::min<quint32>(numBat, kMetabatInHeader);
        bool ok = ReadMetabat(metabat.data(), last);
        numBat -= last;
        last = quint32(perBlock - 1);
        while (ok && numMetabat > 0) {
            --numMetabat;
            const char *block = Block(metabatBlock);
            if (!block)
                return TOleDirectoryCheck::Unreadable;
            for (size_t i = 0; i < perBlock; ++i)
                metabat[i] = LE32OleDirectoryCheck(block + 4 * i);
            if (numMetabat == 0) {
                if (last < numBat)
                    return TOleDirectoryCheck::Unreadable;
                last = numBat;
            } else {
                metabatBlock = metabat[last];
                if (numBat < last)
                    return TOleDirectoryCheck::Unreadable;
                numBat -= last;
            }
            ok = ReadMetabat(metabat.data(), last);
        }
        if (!ok)
            return TOleDirectoryCheck::Unreadable;

        FDirectory = Chain(dirStart, &FDirectoryEnd);
        if (Chain(smallStart).size() * perBlock > kMaxSmallTableEntries)
            return TOleDirectoryCheck::Oversized;
        return TOleDirectoryCheck::Ok;
    }

    // The entry's 128 bytes, or none where libgsf would not find it; valid
    // until the next read of a block.
    const char *Entry(quint32 entry)
    {
        const quint64 block = (quint64(entry) * kEntrySize) >> FShift;
        if (block >= FDirectory.size())
            return nullptr;
        const char *data = Block(FDirectory[size_t(block)]);
        return data ? data + (quint64(entry) * kEntrySize) % quint64(FBlockSize) : nullptr;
    }
    // Entries the directory chain can hold, plus one (libgsf's seen-set size).
    quint64 EntrySlots() const { return (quint64(FDirectory.size()) << FShift) / kEntrySize + 1; }
    qint64 Size() const { return FSize; }

    // Whether a block the header or the allocation table asked for lies past
    // the file's end within the blocks the table describes: the file was cut.
    // A number far beyond them is damage, not a cut.
    bool PastEnd() const { return FPastEnd; }
    // Whether the allocation table chains blocks past the file's end (links
    // and chain ends; a mark of a table block there is a writer's reserve).
    bool UsesBlocksPastEnd() const
    {
        const quint64 present = PresentBlocks();
        for (size_t i = size_t(std::min<quint64>(present, FBat.size())); i < FBat.size(); ++i)
            if (FBat[i] < kMetabatBlock || FBat[i] == kEndOfChain)
                return true;
        return false;
    }
    // Whether the entries of the blocks the file holds are no chains: two
    // of them lead to one block, or one to itself; or the directory's chain
    // runs into a block the table calls free or a table block.
    bool TableDamaged() const
    {
        // The directory's chain stopped at a block it had passed (a cycle),
        // or ran into a free block or a table block.
        if (FDirectoryEnd < FBat.size() || FDirectoryEnd == kUnusedBlock || FDirectoryEnd == kFatBlock
            || FDirectoryEnd == kMetabatBlock)
            return true;
        const size_t present = size_t(std::min<quint64>(PresentBlocks(), FBat.size()));
        std::vector<bool> led(FBat.size());
        for (size_t i = 0; i < present; ++i) {
            const quint32 next = FBat[i];
            if (next >= kMetabatBlock)
                continue;
            if (next == i || led[next])
                return true;
            led[next] = true;
        }
        return false;
    }

private:
    const TMailByteSource &FSource;
    const qint64 FSize;
    quint32 FShift = 9;
    qint64 FBlockSize = 512;
    quint64 FMaxBlock = 0;
    std::vector<quint32> FBat;
    size_t FFilled = 0;
    std::vector<quint32> FDirectory;
    quint32 FDirectoryEnd = kEndOfChain; // what the directory's chain ended on
    quint64 FDescribed = 0; // blocks the allocation table describes
    bool FPastEnd = false;
    std::vector<char> FScratch; // the block read last
    quint32 FScratchBlock = kUnusedBlock;

    // Blocks the file holds whole.
    quint64 PresentBlocks() const
    {
        const qint64 first = std::max(kHeaderSize, FBlockSize);
        return FSize > first ? quint64(FSize - first) >> FShift : 0;
    }
    // Whether the block lies in the file; one past its end within the blocks
    // the table describes marks the file as cut.
    bool Mark(quint32 block)
    {
        const qint64 at = std::max(kHeaderSize, FBlockSize) + (qint64(block) << FShift);
        if (block >= FMaxBlock || at + FBlockSize > FSize) {
            FPastEnd = FPastEnd || block < FDescribed;
            return false;
        }
        return true;
    }
    // The block's bytes, valid until the next block is read; none past the
    // file's end or when it cannot be read.
    const char *Block(quint32 block)
    {
        if (block == FScratchBlock)
            return FScratch.data();
        if (!Mark(block))
            return nullptr;
        const qint64 at = std::max(kHeaderSize, FBlockSize) + (qint64(block) << FShift);
        FScratchBlock = kUnusedBlock;
        if (!ReadExactly(FSource, FScratch.data(), qsizetype(FBlockSize), at))
            return nullptr;
        FScratchBlock = block;
        return FScratch.data();
    }

    // Appends the entries of the listed table blocks to the block table.
    bool ReadMetabat(const quint32 *blocks, quint32 count)
    {
        const size_t perBlock = size_t(FBlockSize / 4);
        for (quint32 i = 0; i < count; ++i) {
            if (FFilled + perBlock > FBat.size())
                return false;
            if (blocks[i] == kUnusedBlock) {
                std::fill_n(FBat.begin() + qsizetype(FFilled), perBlock, kUnusedBlock);
                FFilled += perBlock;
                continue;
            }
            const char *block = Block(blocks[i]);
            if (!block)
                return false;
            for (size_t j = 0; j < perBlock; ++j) {
                const quint32 v = LE32OleDirectoryCheck(block + 4 * j);
                if (v >= FBat.size() && v < kMetabatBlock)
                    return false;
                FBat[FFilled++] = v;
            }
        }
        return true;
    }

    // The blocks of a chain through the block table, up to its end or a
    // cycle; End receives what it ended on (a block seen before for a cycle).
    std::vector<quint32> Chain(quint32 block, quint32 *end = nullptr) const
    {
        std::vector<quint32> chain;
        std::vector<bool> used(FBat.size());
        while (block < FBat.size() && !used[block]) {
            used[block] = true;
            chain.push_back(block);
            block = FBat[block];
        }
        if (end)
            *end = block;
        return chain;
    }
};

} // namespace

TOleDirectoryCheck TOleDirectoryCheck::Run(const QByteArray &data)
{
    return Run(*TMailByteSource::OfBytes(data));
}

namespace {

// The walk of the directory of a layout read whole: what it finds goes into
// Check.
void WalkDirectory(TLayout &layout, TOleDirectoryCheck &check)
{
    // libgsf's walk: an entry is read once; its left and right links stay in
    // the same storage, its child link (for a storage) goes one level down.
    // Each frame is one call of that walk, so the stack's height is its depth.
    struct TFrame
    {
        quint32 Entry;
        int Parent; // index of the storage's frame entry count, -1 for the root
        int Storage; // this entry's own count when it is a storage, else -1
        quint32 Links[3];
        int Next = 0;
    };
    std::vector<bool> seen(size_t(std::min<quint64>(layout.EntrySlots(), quint64(INT_MAX))));
    std::vector<int> entries; // entries per storage
    std::vector<TFrame> stack;
    auto enter = [&](quint32 entry, int parent) -> bool {
        if (entry == kNoEntry || (entry < seen.size() && seen[entry]))
            return false;
        const char *e = entry < seen.size() ? layout.Entry(entry) : nullptr;
        if (!e) {
            ++check.LostLinks;
            return false;
        }
        seen[entry] = true;
        quint8 type = quint8(e[0x42]);
        if (type != kStorage && type != kStream && type != kRoot)
            return false;
        // libgsf refuses a first entry not marked as the root, and leaks
        // what it had made for the file on that way out: such a file never
        // reaches it.
        if (parent < 0 && type != kRoot)
            return false;
        if (type == kStream && qint64(LE32OleDirectoryCheck(e + 0x78)) > layout.Size())
            return false;
        if (parent >= 0) {
            const int n = ++entries[size_t(parent)];
            check.Widest = std::max(check.Widest, n);
        }
        int storage = -1;
        if (type != kStream) {
            storage = int(entries.size());
            entries.push_back(0);
        }
        stack.push_back({entry, parent, storage, {LE32OleDirectoryCheck(e + 0x44), LE32OleDirectoryCheck(e + 0x48), LE32OleDirectoryCheck(e + 0x4C)}});
        check.Depth = std::max(check.Depth, int(stack.size()));
        return true;
    };
    if (!enter(0, -1)) {
        check.Result = TOleDirectoryCheck::Unreadable;
        return;
    }
    while (!stack.empty()) {
        if (check.Depth > TOleDirectoryCheck::MaxWalkDepth) {
            check.Result = TOleDirectoryCheck::TooDeep;
            return;
        }
        if (check.Widest > TOleDirectoryCheck::MaxStorageEntries) {
            check.Result = TOleDirectoryCheck::TooWide;
            return;
        }
        TFrame &top = stack.back();
        if (top.Next == 3 || (top.Next == 2 && top.Storage < 0)) {
            stack.pop_back();
            continue;
        }
        const int link = top.Next++;
        const quint32 target = top.Links[link];
        enter(target, link == 2 ? top.Storage : top.Parent);
    }
}

} // namespace

TOleDirectoryCheck TOleDirectoryCheck::Run(const TMailByteSource &source)
{
    TOleDirectoryCheck check;
    TLayout layout(source);
    check.Result = layout.Read();
    if (check.Result == Ok)
        WalkDirectory(layout, check);
    return check;
}

QString TOleDirectoryCheck::Refusal() const
{
    switch (Result) {
    case TooDeep:
        return QStringLiteral("The compound file nests its entries too deeply to be read");
    case TooWide:
        return QStringLiteral("The compound file holds too many entries in one storage to be read");
    case Oversized:
        return QStringLiteral("The compound file's allocation tables claim more than the file holds");
    default:
        return QString();
    }
}

namespace {

TOleDirectoryCheck::TDamage LayoutDamage(const TMailByteSource &source, bool walk)
{
    if (source.Size() < kHeaderSize)
        return TOleDirectoryCheck::CutShort;
    TLayout layout(source);
    const TOleDirectoryCheck::TResult read = layout.Read();
    if (layout.PastEnd())
        return TOleDirectoryCheck::CutShort;
    if (read != TOleDirectoryCheck::Ok)
        return read == TOleDirectoryCheck::Unreadable ? TOleDirectoryCheck::TableDamaged : TOleDirectoryCheck::NoDamage;
    // Entries that are no chains are damage, wherever they lead; chains into
    // blocks past the end are a cut.
    if (layout.TableDamaged())
        return TOleDirectoryCheck::TableDamaged;
    if (layout.UsesBlocksPastEnd())
        return TOleDirectoryCheck::CutShort;
    // The layout holds: what stays is the directory's walk.
    if (walk) {
        TOleDirectoryCheck check;
        check.Result = read; // Ok here
        WalkDirectory(layout, check);
        if (check.Result == TOleDirectoryCheck::Unreadable || check.LostLinks > 0)
            return TOleDirectoryCheck::DirectoryDamaged;
    }
    return TOleDirectoryCheck::NoDamage;
}

} // namespace

TOleDirectoryCheck::TDamage TOleDirectoryCheck::Diagnose(const TMailByteSource &source)
{
    return LayoutDamage(source, true);
}

TOleDirectoryCheck::TDamage TOleDirectoryCheck::Diagnose(const QByteArray &data)
{
    return Diagnose(*TMailByteSource::OfBytes(data));
}

TOleDirectoryCheck::TDamage TOleDirectoryCheck::DiagnoseLayout(const TMailByteSource &source)
{
    return LayoutDamage(source, false);
}

QString TOleDirectoryCheck::DamageText(TDamage damage)
{
    switch (damage) {
    case CutShort:
        return QStringLiteral("The file is cut short");
    case TableDamaged:
        return QStringLiteral("The file's allocation table is damaged");
    case DirectoryDamaged:
        return QStringLiteral("The file's directory is damaged");
    default:
        return QString();
    }
}
