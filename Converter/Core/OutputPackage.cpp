#include "OutputPackage.h"

#include "OutputFile.h"

#include <QFile>
#include <QRegularExpression>
#include <archive.h>
#include <algorithm>
#include <archive_entry.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <memory>
#include <zlib.h>

namespace {

la_ssize_t WriteBlockToOutput(struct archive *, void *Output, const void *Data, size_t Size)
{
    // A failed write is not passed on: libarchive then marks the archive
    // fatal and frees it without ending the entry's compressor (its buffers
    // leak). The output keeps the first failure and drops what follows; the
    // writer stops at the next block and closes the archive before failing.
    static_cast<TOutputFile *>(Output)->Write(static_cast<const char *>(Data), qint64(Size));
    return la_ssize_t(Size);
}

// A file read back through callbacks, seekable (the ZIP reader then starts
// from the central directory at the end).
struct TPackageSource
{
    std::function<qint64(char *, qint64)> Read;
    std::function<qint64(qint64, int)> Seek;
    QByteArray Buffer = QByteArray(64 * 1024, Qt::Uninitialized);
};

la_ssize_t ReadPackageBlock(struct archive *A, void *Data, const void **Block)
{
    auto *source = static_cast<TPackageSource *>(Data);
    const qint64 n = source->Read(source->Buffer.data(), source->Buffer.size());
    if (n < 0) {
        archive_set_error(A, EIO, "The file cannot be read back");
        return -1;
    }
    *Block = source->Buffer.constData();
    return la_ssize_t(n);
}

la_int64_t SeekPackage(struct archive *, void *Data, la_int64_t Offset, int Whence)
{
    const qint64 at = static_cast<TPackageSource *>(Data)->Seek(Offset, Whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t SkipPackage(struct archive *, void *Data, la_int64_t Request)
{
    auto *source = static_cast<TPackageSource *>(Data);
    const qint64 from = source->Seek(0, SEEK_CUR);
    const qint64 to = from < 0 ? -1 : source->Seek(Request, SEEK_CUR);
    return to < 0 ? 0 : to - from;
}

struct TArchiveReadFree
{
    void operator()(struct archive *A) const { archive_read_free(A); }
};

// The parts of packages that are XML: they must end where their root ends.
bool IsXmlPart(const QString &Name)
{
    static const QRegularExpression xml(QStringLiteral("\\.(xml|rels|vml|fdseq|fdoc|fpage)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return xml.match(Name).hasMatch();
}

// Feeds an XML document in pieces; Finish tells whether it was whole: its
// markup complete (tags, attributes, references, comments, processing
// instructions, CDATA sections), every element closed in the order opened,
// one root element with nothing but blanks and markup around it. A part
// that lost bytes on their way to the disk (a write the library did not
// see fail) fails this. The text between tags is only searched for the next
// markup: a workbook's parts are mostly text, and a full parse of them cost
// far more than writing them.
class TXmlWholeCheck
{
public:
    void Add(const char *Data, qint64 Size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(Data);
        const unsigned char *end = p + Size;
        FLtKnown = false;
        while (p < end && FError.isEmpty()) {
            if (FState == sText) {
                p = Text(p, end);
                continue;
            }
            Step(*p++);
            ++FOffset;
        }
    }
    bool Finish()
    {
        if (FError.isEmpty() && !FSawRoot)
            FError = QStringLiteral("the document has no root element");
        else if (FError.isEmpty() && (FState != sText || !FNames.empty()))
            FError = QStringLiteral("the document ends inside %1").arg(FNames.empty() ? QStringLiteral("its markup")
                                                                                     : QStringLiteral("an element"));
        return FError.isEmpty();
    }
    QString Error() const { return FError; }

private:
    enum TState {
        sText, sRef, sLt, sStartName, sInTag, sAttrName, sAttrEq, sAttrQuote, sAttrValue, sAttrRef, sAfterValue,
        sEmptyGt, sEndName, sEndBlank, sPI, sBang, sComment, sCData, sDoctype
    };

    static bool NameStart(unsigned char C)
    {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C == ':' || C >= 0x80;
    }
    static bool NameChar(unsigned char C) { return NameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.'; }
    static bool Blank(unsigned char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

    void Fail(const char *What) { FError = QStringLiteral("%1 at byte %2").arg(QLatin1String(What)).arg(FOffset); }

    // Text up to the next markup or reference; outside the root element only
    // blanks (and a byte order mark at the start).
    const unsigned char *Text(const unsigned char *P, const unsigned char *End)
    {
        // The next "<" is kept for the piece: a text of many references
        // (a body of "&amp;") is not searched to its end again for each.
        if (!FLtKnown || (FLt && FLt < P)) {
            FLt = static_cast<const unsigned char *>(std::memchr(P, '<', size_t(End - P)));
            FLtKnown = true;
        }
        const unsigned char *stop = FLt ? FLt : End;
        if (const auto *amp = static_cast<const unsigned char *>(std::memchr(P, '&', size_t(stop - P))))
            stop = amp;
        if (FNames.empty())
            for (const unsigned char *c = P; c < stop; ++c) {
                const qint64 at = FOffset + (c - P);
                if (Blank(*c))
                    continue;
                if (at < 3 && at == FBom && *c == uchar("\xEF\xBB\xBF"[at])) {
                    ++FBom;
                    continue;
                }
                FOffset = at;
                Fail("text outside the root element");
                return End;
            }
        FOffset += stop - P;
        if (stop == End)
            return End;
        if (*stop == '&' && FNames.empty()) {
            Fail("a reference outside the root element");
            return End;
        }
        FState = *stop == '<' ? sLt : sRef;
        FRef = 0;
        ++FOffset;
        return stop + 1;
    }

    // One byte of a reference after its "&" ("&name;", "&#digits;" or
    // "&#xhex;"): true at its closing ";".
    bool RefByte(unsigned char C)
    {
        const int at = FRef++;
        if (at == 0) {
            FRefKind = C == '#' ? rNumber : rName;
            if (C != '#' && !NameStart(C))
                Fail("a broken reference");
            return false;
        }
        if (C == ';') {
            if (at < (FRefKind == rName ? 1 : FRefKind == rNumber ? 2 : 3))
                Fail("a broken reference");
            return true;
        }
        if (FRefKind == rNumber && at == 1 && C == 'x') {
            FRefKind = rHex;
            return false;
        }
        const bool ok = FRefKind == rName ? NameChar(C) : FRefKind == rHex ? std::isxdigit(C) != 0 : std::isdigit(C) != 0;
        if (!ok || at > 64)
            Fail("a broken reference");
        return false;
    }

    void Step(unsigned char C)
    {
        switch (FState) {
        case sText:
            break;
        case sRef:
            if (RefByte(C))
                FState = sText;
            break;
        case sLt:
            if (C == '/') {
                FName.clear();
                FState = sEndName;
            } else if (C == '?') {
                FState = sPI;
                FTail = 0;
            } else if (C == '!') {
                FState = sBang;
                FBang.clear();
            } else if (NameStart(C)) {
                if (FNames.empty() && FSawRoot)
                    return Fail("a second root element");
                FName.assign(1, char(C));
                FState = sStartName;
            } else {
                Fail("a broken tag");
            }
            break;
        case sStartName:
            if (NameChar(C))
                FName += char(C);
            else
                TagByte(C);
            break;
        case sInTag:
            TagByte(C);
            break;
        case sAttrName:
            if (NameChar(C))
                break;
            if (Blank(C))
                FState = sAttrEq;
            else if (C == '=')
                FState = sAttrQuote;
            else
                Fail("a broken attribute");
            break;
        case sAttrEq:
            if (C == '=')
                FState = sAttrQuote;
            else if (!Blank(C))
                Fail("a broken attribute");
            break;
        case sAttrQuote:
            if (C == '"' || C == '\'') {
                FQuote = C;
                FState = sAttrValue;
            } else if (!Blank(C)) {
                Fail("an attribute without quotes");
            }
            break;
        case sAttrValue:
            if (C == FQuote)
                FState = sAfterValue;
            else if (C == '<')
                Fail("a '<' in an attribute");
            else if (C == '&') {
                FState = sAttrRef;
                FRef = 0;
            }
            break;
        case sAttrRef:
            if (RefByte(C))
                FState = sAttrValue;
            break;
        case sAfterValue:
            // Attributes are parted by blanks.
            if (Blank(C))
                FState = sInTag;
            else if (C == '>' || C == '/')
                TagByte(C);
            else
                Fail("attributes not parted by a blank");
            break;
        case sEmptyGt:
            if (C != '>')
                return Fail("a broken empty element");
            FSawRoot = true;
            FState = sText;
            break;
        case sEndName:
            if (NameChar(C) && !(FName.empty() && !NameStart(C))) {
                FName += char(C);
                break;
            }
            FState = sEndBlank;
            [[fallthrough]];
        case sEndBlank:
            if (Blank(C))
                break;
            if (C != '>')
                return Fail("a broken end tag");
            if (FNames.empty() || FNames.back() != FName)
                return Fail("an end tag that closes no open element");
            FNames.pop_back();
            FState = sText;
            break;
        case sPI:
            // Up to "?>".
            if (C == '>' && FTail == '?')
                FState = sText;
            FTail = C;
            break;
        case sBang:
            FBang += char(C);
            if (FBang == "--") {
                FState = sComment;
                FTail = 0;
                FTail2 = 0;
            } else if (FBang == "[CDATA[") {
                if (FNames.empty())
                    return Fail("a CDATA section outside the root element");
                FState = sCData;
                FTail = 0;
                FTail2 = 0;
            } else if (FBang == "DOCTYPE") {
                if (FSawRoot)
                    return Fail("a document type inside the document");
                FState = sDoctype;
                FBracket = 0;
            } else if (!std::string_view("--").starts_with(FBang) && !std::string_view("[CDATA[").starts_with(FBang)
                       && !std::string_view("DOCTYPE").starts_with(FBang)) {
                Fail("a broken declaration");
            }
            break;
        case sComment:
        case sCData: {
            // Up to "-->" or "]]>".
            const unsigned char mark = FState == sComment ? '-' : ']';
            if (C == '>' && FTail == mark && FTail2 == mark)
                FState = sText;
            FTail2 = FTail;
            FTail = C;
            break;
        }
        case sDoctype:
            if (C == '[')
                ++FBracket;
            else if (C == ']')
                --FBracket;
            else if (C == '>' && FBracket <= 0)
                FState = sText;
            break;
        }
    }

    // Inside a start tag: its end, its empty end or an attribute.
    void TagByte(unsigned char C)
    {
        if (C == '>') {
            FNames.push_back(FName);
            FSawRoot = true;
            FState = sText;
        } else if (C == '/') {
            FState = sEmptyGt;
        } else if (Blank(C)) {
            FState = sInTag;
        } else if (FState == sInTag && NameStart(C)) {
            FState = sAttrName;
        } else {
            Fail("a broken tag");
        }
    }

    TState FState = sText;
    std::vector<std::string> FNames; // the open elements
    std::string FName;               // the tag being read
    std::string FBang;               // what follows "<!"
    unsigned char FQuote = 0;
    unsigned char FTail = 0, FTail2 = 0; // the last bytes of a comment, section or instruction
    int FBracket = 0;
    int FRef = 0; // bytes of the reference read
    enum { rName, rNumber, rHex } FRefKind = rName;
    qint64 FBom = 0; // bytes of the byte order mark read
    const unsigned char *FLt = nullptr; // the next "<" of the piece being read, if any
    bool FLtKnown = false;
    bool FSawRoot = false;
    qint64 FOffset = 0;
    QString FError;
};

bool ZipComplete(TPackageSource &Source, QString &Why, QMap<QString, qint64> *Sizes)
{
    std::unique_ptr<struct archive, TArchiveReadFree> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    archive_read_set_callback_data(a.get(), &Source);
    archive_read_set_read_callback(a.get(), ReadPackageBlock);
    archive_read_set_seek_callback(a.get(), SeekPackage);
    archive_read_set_skip_callback(a.get(), SkipPackage);
    const auto fail = [&](const QString &What) {
        const char *detail = archive_error_string(a.get());
        Why = What + (detail ? QStringLiteral(": ") + QString::fromLocal8Bit(detail) : QString());
        return false;
    };
    if (archive_read_open1(a.get()) != ARCHIVE_OK)
        return fail(QStringLiteral("The package is not complete"));
    QMap<QString, qint64> sizes;
    struct archive_entry *entry = nullptr;
    int status;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        const bool xml = IsXmlPart(name);
        TXmlWholeCheck check;
        qint64 size = 0;
        // Each part is inflated and its checksum compared at its end; the
        // blocks are looked at where the reader keeps them.
        const void *block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        int read;
        while ((read = archive_read_data_block(a.get(), &block, &length, &offset)) == ARCHIVE_OK) {
            if (offset != size) {
                archive_set_error(a.get(), EIO, "The part has a gap");
                read = ARCHIVE_FATAL;
                break;
            }
            size += qint64(length);
            if (xml)
                check.Add(static_cast<const char *>(block), qint64(length));
        }
        if (read != ARCHIVE_EOF)
            return fail(QStringLiteral("The part \"%1\" of the package is damaged").arg(name));
        if (xml && !check.Finish()) {
            Why = QStringLiteral("The part \"%1\" of the package ends early: %2").arg(name, check.Error());
            return false;
        }
        sizes.insert(name, size);
    }
    if (status != ARCHIVE_EOF)
        return fail(QStringLiteral("The package is not complete"));
    if (sizes.isEmpty()) {
        Why = QStringLiteral("The package is empty");
        return false;
    }
    if (Sizes)
        *Sizes = sizes;
    return true;
}

// The ZIP structure as the program's workbook writer leaves it, read from
// the file's mapping: local headers one after the other from the start,
// each agreeing with its entry of the central directory, which follows the
// last part and ends in the end record at the file's end. Each part's
// stored bytes are then matched with what the program compressed.
quint32 Get16(const uchar *P)
{
    return quint32(P[0]) | quint32(P[1]) << 8;
}

quint32 Get32(const uchar *P)
{
    return Get16(P) | Get16(P + 2) << 16;
}

enum class TKnownAnswer { Whole, Cut, Unknown };

TKnownAnswer KnownPackage(const uchar *Data, qint64 Size, const QList<TCompressedPart> &Known, QString &Why,
                          QMap<QString, qint64> &Sizes)
{
    constexpr qint64 EndSize = 22, CentralSize = 46, LocalSize = 30;
    if (Size < EndSize)
        return TKnownAnswer::Unknown;
    const uchar *end = Data + Size - EndSize;
    // No comment, one disk, every entry on it.
    if (Get32(end) != 0x06054b50 || Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10)
        || Get16(end + 20) != 0)
        return TKnownAnswer::Unknown;
    const quint32 entries = Get16(end + 10);
    const qint64 directorySize = Get32(end + 12), directoryAt = Get32(end + 16);
    if (directoryAt + directorySize != Size - EndSize || entries == 0)
        return TKnownAnswer::Unknown;
    qint64 central = directoryAt, local = 0;
    for (quint32 i = 0; i < entries; ++i) {
        if (central + CentralSize > Size - EndSize || Get32(Data + central) != 0x02014b50)
            return TKnownAnswer::Unknown;
        const uchar *c = Data + central;
        const quint32 flags = Get16(c + 8), method = Get16(c + 10), crc = Get32(c + 16);
        const qint64 packed = Get32(c + 20), size = Get32(c + 24);
        const qint64 nameLength = Get16(c + 28), extraLength = Get16(c + 30), commentLength = Get16(c + 32);
        // Deflated, its sizes in the headers (no descriptor after the
        // data, no ZIP64 fields), the part where the last one ended.
        if (method != 8 || (flags & 0x0009) != 0 || Get16(c + 34) != 0 || Get32(c + 42) != local
            || packed == 0xFFFFFFFF || size == 0xFFFFFFFF)
            return TKnownAnswer::Unknown;
        central += CentralSize + nameLength + extraLength + commentLength;
        if (central > Size - EndSize || local + LocalSize > directoryAt)
            return TKnownAnswer::Unknown;
        const uchar *l = Data + local;
        const qint64 localName = Get16(l + 26), localExtra = Get16(l + 28);
        const qint64 data = local + LocalSize + localName + localExtra;
        if (Get32(l) != 0x04034b50 || Get16(l + 6) != flags || Get16(l + 8) != method || Get32(l + 14) != crc
            || Get32(l + 18) != packed || Get32(l + 22) != size || localName != nameLength
            || std::memcmp(l + LocalSize, c + CentralSize, size_t(nameLength)) != 0 || data + packed > directoryAt)
            return TKnownAnswer::Unknown;
        const quint32 packedCrc = quint32(crc32(0, Data + data, uInt(packed)));
        const auto known = std::find_if(Known.cbegin(), Known.cend(), [&](const TCompressedPart &Part) {
            return Part.PackedSize == quint64(packed) && Part.PackedCrc == packedCrc && Part.Size == quint64(size)
                   && Part.Crc == crc;
        });
        if (known == Known.cend())
            return TKnownAnswer::Unknown;
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(c + CentralSize), qsizetype(nameLength));
        if (IsXmlPart(name) && !known->WholeXml) {
            Why = QStringLiteral("The part \"%1\" of the package ends early").arg(name);
            return TKnownAnswer::Cut;
        }
        Sizes.insert(name, size);
        local = data + packed;
    }
    return local == directoryAt && central == Size - EndSize ? TKnownAnswer::Whole : TKnownAnswer::Unknown;
}

QByteArray ReadWhole(const QString &File, QString &Why)
{
    QFile in(File);
    if (!in.open(QIODevice::ReadOnly)) {
        Why = QStringLiteral("Cannot read \"%1\": %2").arg(File, in.errorString());
        return {};
    }
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        Why = QStringLiteral("Cannot read \"%1\": %2").arg(File, in.errorString());
        return {};
    }
    return bytes;
}

// A PDF ends in its trailer: "startxref", the offset of a cross-reference
// table or stream that is inside the file, and "%%EOF".
bool PdfComplete(const QByteArray &Bytes, QString &Why)
{
    const QByteArray tail = Bytes.right(2048);
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    const qsizetype start = tail.lastIndexOf("startxref");
    bool ok = eof >= 0 && start >= 0 && start < eof && tail.mid(eof + 5).trimmed().isEmpty();
    if (ok) {
        bool number = false;
        const qint64 offset = tail.mid(start + 9, eof - start - 9).trimmed().toLongLong(&number);
        static const QRegularExpression section(QStringLiteral("^(xref|\\d+\\s+\\d+\\s+obj)"));
        ok = number && offset > 0 && offset < Bytes.size()
             && section.match(QString::fromLatin1(Bytes.mid(offset, 32))).hasMatch();
    }
    if (!ok)
        Why = QStringLiteral("The PDF file ends before its trailer");
    return ok;
}

// An RTF document closes every group it opens and ends with its last "}".
bool RtfComplete(const QByteArray &Bytes, QString &Why)
{
    int depth = 0;
    bool opened = false;
    qsizetype i = 0;
    const qsizetype n = Bytes.size();
    while (i < n) {
        const char c = Bytes[i];
        if (c == '\\') {
            // "\binN" is followed by N bytes of data that are not RTF.
            if (Bytes.mid(i + 1, 3) == "bin") {
                qsizetype k = i + 4;
                qint64 count = 0;
                while (k < n && Bytes[k] >= '0' && Bytes[k] <= '9' && count < (qint64(1) << 40))
                    count = count * 10 + (Bytes[k++] - '0');
                if (k < n && Bytes[k] == ' ')
                    ++k;
                i = k + count;
                continue;
            }
            i += 2; // an escaped brace or backslash, or a word's first letter
            continue;
        }
        if (c == '{') {
            ++depth;
            opened = true;
        } else if (c == '}' && --depth < 0) {
            break;
        }
        ++i;
    }
    const QByteArray trimmed = Bytes.trimmed();
    const bool ok = Bytes.startsWith("{\\rtf") && opened && depth == 0 && trimmed.endsWith('}');
    if (!ok)
        Why = QStringLiteral("The RTF document ends before its last group is closed");
    return ok;
}

quint32 Le32(const QByteArray &B, qsizetype At)
{
    return quint32(uchar(B[At])) | quint32(uchar(B[At + 1])) << 8 | quint32(uchar(B[At + 2])) << 16
           | quint32(uchar(B[At + 3])) << 24;
}

// A compound file (Word 97): its header names where the allocation table
// and the directory are; a file cut short lacks the sectors they name.
bool CompoundFileComplete(const QByteArray &Bytes, QString &Why)
{
    Why = QStringLiteral("The compound file ends before its last sector");
    static const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (Bytes.size() < 512 || !Bytes.startsWith(signature))
        return false;
    const int shift = uchar(Bytes[0x1E]) | uchar(Bytes[0x1F]) << 8;
    if (shift != 9 && shift != 12)
        return false;
    const qint64 sector = qint64(1) << shift;
    if (Bytes.size() < sector || (Bytes.size() - sector) % sector != 0)
        return false;
    const qint64 sectors = (Bytes.size() - sector) / sector;
    const auto inFile = [&](quint32 Index) { return qint64(Index) < sectors; };
    const quint32 fatSectors = Le32(Bytes, 0x2C);
    if (fatSectors == 0 || !inFile(Le32(Bytes, 0x30)))
        return false;
    QList<quint32> fat;
    for (quint32 k = 0; k < fatSectors && k < 109; ++k) {
        const quint32 index = Le32(Bytes, 0x4C + 4 * qsizetype(k));
        if (!inFile(index))
            return false;
        fat << index;
    }
    // The directory's chain through the allocation table stays in the file.
    const qint64 perSector = sector / 4;
    quint32 at = Le32(Bytes, 0x30);
    for (int steps = 0; at < 0xFFFFFFFA && steps < 1 << 20; ++steps) {
        if (!inFile(at))
            return false;
        const qint64 fatIndex = qint64(at) / perSector;
        if (fatIndex >= fat.size()) {
            // Beyond the header's part of the table: the rest is not read.
            if (fatSectors > 109)
                Why.clear();
            return fatSectors > 109;
        }
        at = Le32(Bytes, sector + qint64(fat[fatIndex]) * sector + (qint64(at) % perSector) * 4);
    }
    Why.clear();
    return at == 0xFFFFFFFE;
}

bool XmlDocumentComplete(const QByteArray &Bytes, QString &Why)
{
    TXmlWholeCheck check;
    check.Add(Bytes.constData(), Bytes.size());
    if (check.Finish())
        return true;
    Why = QStringLiteral("The XML document ends early: ") + check.Error();
    return false;
}

} // namespace

int OpenArchiveOnOutput(struct archive *A, TOutputFile &Out)
{
    return archive_write_open2(A, &Out, nullptr, WriteBlockToOutput, nullptr, nullptr);
}

bool ZipPackageComplete(const QString &File, QString &Why, QMap<QString, qint64> *Sizes)
{
    QFile in(File);
    if (!in.open(QIODevice::ReadOnly)) {
        Why = QStringLiteral("Cannot read \"%1\": %2").arg(File, in.errorString());
        return false;
    }
    TPackageSource source;
    source.Read = [&](char *Data, qint64 Size) { return in.read(Data, Size); };
    source.Seek = [&](qint64 Offset, int Whence) -> qint64 {
        const qint64 to = Whence == SEEK_SET ? Offset : Whence == SEEK_CUR ? in.pos() + Offset : in.size() + Offset;
        return to >= 0 && in.seek(to) ? to : -1;
    };
    return ZipComplete(source, Why, Sizes);
}

bool ZipPackageComplete(const QString &File, QString &Why, const QList<TCompressedPart> &Known,
                        QMap<QString, qint64> *Sizes)
{
    {
        QFile in(File);
        if (!in.open(QIODevice::ReadOnly)) {
            Why = QStringLiteral("Cannot read \"%1\": %2").arg(File, in.errorString());
            return false;
        }
        const qint64 size = in.size();
        if (uchar *data = size > 0 ? in.map(0, size) : nullptr) {
            QMap<QString, qint64> sizes;
            const TKnownAnswer answer = KnownPackage(data, size, Known, Why, sizes);
            in.unmap(data);
            if (answer == TKnownAnswer::Cut)
                return false;
            if (answer == TKnownAnswer::Whole) {
                if (Sizes)
                    *Sizes = sizes;
                return true;
            }
        }
    }
    return ZipPackageComplete(File, Why, Sizes);
}

struct TXmlPartCheck::TImpl
{
    TXmlWholeCheck Check;
};

TXmlPartCheck::TXmlPartCheck() : FImpl(std::make_unique<TImpl>()) {}
TXmlPartCheck::~TXmlPartCheck() = default;

void TXmlPartCheck::Add(const char *Data, qint64 Size)
{
    FImpl->Check.Add(Data, Size);
}

bool TXmlPartCheck::Finish()
{
    return FImpl->Check.Finish();
}

bool ZipPackageComplete(TOutputFile &Out, QString &Why, QMap<QString, qint64> *Sizes)
{
    if (!Out.ErrorString().isEmpty()) {
        Why = Out.ErrorString();
        return false;
    }
    TPackageSource source;
    source.Read = [&](char *Data, qint64 Size) { return Out.Read(Data, Size); };
    source.Seek = [&](qint64 Offset, int Whence) { return Out.Seek(Offset, Whence); };
    const qint64 end = Out.Seek(0, SEEK_CUR);
    if (end < 0 || Out.Seek(0, SEEK_SET) != 0) {
        Why = Out.ErrorString();
        return false;
    }
    const bool ok = ZipComplete(source, Why, Sizes);
    // Later writes go on at the end, as before.
    Out.Seek(end, SEEK_SET);
    return ok;
}

bool DocumentFileComplete(const QString &File, const QString &Ext, QString &Why)
{
    const QString ext = Ext.toLower();
    static const QStringList packages = {QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
                                         QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp"),
                                         QStringLiteral("xps"),  QStringLiteral("zip")};
    if (packages.contains(ext))
        return ZipPackageComplete(File, Why);
    QString readError;
    const QByteArray bytes = ReadWhole(File, readError);
    if (!readError.isEmpty()) {
        Why = readError;
        return false;
    }
    if (bytes.isEmpty()) {
        Why = QStringLiteral("The file is empty");
        return false;
    }
    if (ext == QLatin1String("pdf"))
        return PdfComplete(bytes, Why);
    if (ext == QLatin1String("rtf"))
        return RtfComplete(bytes, Why);
    if (ext == QLatin1String("doc") || ext == QLatin1String("xls") || ext == QLatin1String("ppt"))
        return CompoundFileComplete(bytes, Why);
    if (ext == QLatin1String("fodt") || ext == QLatin1String("xml"))
        return XmlDocumentComplete(bytes, Why);
    return true;
}
