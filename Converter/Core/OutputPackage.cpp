#include "OutputPackage.h"

#include "OutputFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <memory>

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

// Feeds an XML document in pieces; Finish tells whether it was whole.
class TXmlWholeCheck
{
public:
    void Add(const char *Data, qint64 Size)
    {
        FReader.addData(QByteArray(Data, Size));
        Pull();
    }
    bool Finish()
    {
        Pull();
        return !FReader.hasError() && FSawRoot && FDepth == 0;
    }
    QString Error() const { return FReader.errorString(); }

private:
    void Pull()
    {
        while (!FReader.atEnd()) {
            const QXmlStreamReader::TokenType token = FReader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                FSawRoot = true;
                ++FDepth;
            } else if (token == QXmlStreamReader::EndElement) {
                --FDepth;
            }
            if (FReader.hasError())
                return;
        }
    }
    QXmlStreamReader FReader;
    bool FSawRoot = false;
    int FDepth = 0;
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
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    struct archive_entry *entry = nullptr;
    int status;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        const bool xml = IsXmlPart(name);
        TXmlWholeCheck check;
        qint64 size = 0;
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buffer.data(), size_t(buffer.size()))) > 0) {
            size += n;
            if (xml)
                check.Add(buffer.constData(), n);
        }
        if (n < 0)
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
