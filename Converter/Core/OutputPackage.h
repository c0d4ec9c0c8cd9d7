#pragma once
// Packages written through the output routine, and the proof that a file a
// library or another program wrote is complete before it is committed.
//
// libarchive writes a package through OpenArchiveOnOutput, so its bytes go
// through TOutputFile::Write. Files that another program wrote (LibreOffice,
// libxlsxwriter into the run's private folder) are taken only when their
// structure is whole to the end: a disk that filled up while they were
// written leaves a file that fails these checks.
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

struct archive;
class TOutputFile;

// Opens the archive writer A on Out: every block goes through Out.Write.
// A write that fails is kept by Out (and fails its Commit) and the blocks
// after it are dropped, so the caller closes the archive and then fails
// with Out's reason. ARCHIVE_OK or libarchive's error.
int OpenArchiveOnOutput(struct archive *A, TOutputFile &Out);

// Reads a ZIP package whole: its central directory, every entry's data
// (with its checksum) and every XML part's markup to its end (every element
// closed, nothing cut). Sizes, when given,
// receives each entry's size by name. False with the reason otherwise.
bool ZipPackageComplete(const QString &File, QString &Why, QMap<QString, qint64> *Sizes = nullptr);
bool ZipPackageComplete(TOutputFile &Out, QString &Why, QMap<QString, qint64> *Sizes = nullptr);

// A part that the program compressed for a ZIP writer, known from its text
// (DeflateLevel.h): the text's size and CRC-32 and whether it is XML whole
// to its end (TXmlPartCheck), and the size and CRC-32 of the compressed
// bytes made of it.
struct TCompressedPart
{
    quint64 Size = 0;
    quint32 Crc = 0;
    bool WholeXml = false;
    quint64 PackedSize = 0;
    quint32 PackedCrc = 0;
};

// ZipPackageComplete of a package whose parts the program compressed: its
// structure is read to its end (every local header, in order, agreeing
// with the central directory, which ends where the package ends); a part
// whose stored bytes are those of one of Known (their size and CRC-32, and
// the text's size and CRC-32 the directory gives) is proved by what was
// known of its text, without inflating it again. A package this reading
// does not take whole (another layout, a part not known) is checked by
// ZipPackageComplete; an XML part known to be cut is refused.
bool ZipPackageComplete(const QString &File, QString &Why, const QList<TCompressedPart> &Known,
                        QMap<QString, qint64> *Sizes = nullptr);

// The markup check ZipPackageComplete makes of an XML part, for a text
// given in pieces: tags, attributes, references, comments, instructions
// and sections complete, elements closed in order, one root.
class TXmlPartCheck
{
public:
    TXmlPartCheck();
    ~TXmlPartCheck();
    TXmlPartCheck(const TXmlPartCheck &) = delete;
    TXmlPartCheck &operator=(const TXmlPartCheck &) = delete;
    void Add(const char *Data, qint64 Size);
    // Whether the text so far is XML whole to its end.
    bool Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Whether File, written by another program as a document of the type Ext
// ("pdf", "rtf", "doc", "docx", "xlsx", "odt", "fodt", ...), is complete to
// its end: the PDF's trailer and cross-reference, the RTF's closing brace,
// the compound file's sectors, the package's parts, the XML's last element.
// A type without such a structure only has to be there.
bool DocumentFileComplete(const QString &File, const QString &Ext, QString &Why);
