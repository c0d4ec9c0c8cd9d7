// A shell link (".lnk") made byte by byte after the published Shell Link
// binary format, so that link tests need no file from elsewhere.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

// PutLinkU32 overwrites bytes and does not append, hence the four zero bytes first.
QByteArray U32(quint32 v)
{
    QByteArray b(4, 0);
    PutLinkU32(b, 0, v);
    return b;
}

// Little-endian code units and a two-byte terminator: "A" becomes 41 00 00 00.
QByteArray Utf16Z(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    return b + QByteArray(2, 0);
}

} // namespace

// Stores v with its lowest byte first, 0x1234 as 34 12 00 00; b must already reach to at + 4.
void PutLinkU32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The parts follow in a fixed order: header, ID list, link info, relative path. A reader learns
// from the flags alone which of them are there, so each flag must be set under the same condition
// as its part is appended.
QByteArray MakeShellLink(const TLinkFields &fields)
{
    enum { HasIdList = 1, HasLinkInfo = 2, HasRelative = 8, IsUnicode = 0x80 };
    quint32 flags = IsUnicode;
    if (fields.WithIdList)
        flags |= HasIdList;
    // A Suffix alone brings no link info; it is written only along with one of these paths.
    const bool haveInfo = !fields.LocalBase.isEmpty() || !fields.NetName.isEmpty() || !fields.UnicodeLocalBase.isEmpty();
    if (haveInfo)
        flags |= HasLinkInfo;
    if (!fields.RelativePath.isEmpty())
        flags |= HasRelative;

    QByteArray link(76, 0);
    PutLinkU32(link, 0, 0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    memcpy(link.data() + 4, clsid, 16);
    PutLinkU32(link, 20, flags);
    if (fields.WithIdList) {
        link += QByteArray("\x04\x00", 2); // 4 bytes of ID list: one empty item and the terminator
        link += QByteArray(4, 0);
    }
    if (haveInfo) {
        const bool unicode = !fields.UnicodeLocalBase.isEmpty();
        // The longer header has room for two more offsets, the Unicode ones; its size tells a
        // reader that they exist.
        const quint32 headerSize = unicode ? 0x24 : 0x1C;
        QByteArray body;
        // Offsets count from the start of the info block, header included, so each must be taken
        // just before its part is appended. Without a Unicode path the volume starts at 28 and,
        // being 17 bytes long, puts the local path at 45.
        auto offset = [&] { return quint32(headerSize + body.size()); };
        const quint32 volume = offset();
        body += U32(0x11) + U32(3) + U32(0x1234) + U32(0x10) + QByteArray(1, 0);
        const quint32 local = offset();
        body += fields.LocalBase + QByteArray(1, 0);
        quint32 network = 0;
        if (!fields.NetName.isEmpty()) {
            network = offset();
            // The size covers five 4-byte fields, the name and its zero: an 11-character share
            // name gives 20 + 11 + 1 = 32.
            body += U32(0x14 + fields.NetName.size() + 1) + U32(2) + U32(0x14) + U32(0) + U32(0x20000)
                    + fields.NetName + QByteArray(1, 0);
        }
        const quint32 suffix = offset();
        body += fields.Suffix + QByteArray(1, 0);
        quint32 localUnicode = 0;
        if (unicode) {
            localUnicode = offset();
            body += Utf16Z(fields.UnicodeLocalBase);
        }
        QByteArray info(headerSize, 0);
        PutLinkU32(info, 4, headerSize);
        // Bit 1 announces the local path, bit 2 the network one: both together give 3, a share
        // alone 2.
        PutLinkU32(info, 8, (fields.LocalBase.isEmpty() && !unicode ? 0 : 1) | (network ? 2 : 0));
        PutLinkU32(info, 12, volume);
        PutLinkU32(info, 16, local);
        PutLinkU32(info, 20, network);
        PutLinkU32(info, 24, suffix);
        if (unicode) {
            PutLinkU32(info, 28, localUnicode);
            PutLinkU32(info, 32, 0);
        }
        info += body;
        // The size includes the header and the body, so it can be filled in only now.
        PutLinkU32(info, 0, quint32(info.size()));
        link += info;
    }
    if (!fields.RelativePath.isEmpty()) {
        const qsizetype n = fields.RelativePath.size();
        // The count is in UTF-16 units, not bytes, and the text has no terminator, so the two zero
        // bytes are cut off: three characters give a count of 3 and six bytes.
        link += char(n & 0xFF);
        link += char(n >> 8);
        link += Utf16Z(fields.RelativePath).chopped(2);
    }
    return link;
}

// Creates missing parent folders and replaces an existing file; an empty string means failure.
QString WriteTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// An empty result stands for an unreadable file as well as for an empty one.
QByteArray ReadTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
