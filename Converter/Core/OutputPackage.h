#pragma once
// Packages written through the output routine, and the proof that a file a
// library or another program wrote is complete before it is committed.
//
// libarchive writes a package through OpenArchiveOnOutput, so its bytes go
// through TOutputFile::Write. Files that another program wrote (LibreOffice,
// libxlsxwriter into the run's private folder) are taken only when their
// structure is whole to the end: a disk that filled up while they were
// written leaves a file that fails these checks.
#include <QMap>
#include <QString>
#include <functional>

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

// Whether File, written by another program as a document of the type Ext
// ("pdf", "rtf", "doc", "docx", "xlsx", "odt", "fodt", ...), is complete to
// its end: the PDF's trailer and cross-reference, the RTF's closing brace,
// the compound file's sectors, the package's parts, the XML's last element.
// A type without such a structure only has to be there.
bool DocumentFileComplete(const QString &File, const QString &Ext, QString &Why);
