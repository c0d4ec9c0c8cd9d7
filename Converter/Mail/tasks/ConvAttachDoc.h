#pragma once
// The conversion of attached documents into the output format of a mail
// job, chosen by the attachment's extension, and the keeping of the entries
// of an unpacked archive attachment. Documents that LibreOffice reads (Word,
// RTF, OpenDocument, spreadsheets with CSV and TSV, presentations) become
// PDF through the run's one LibreOffice instance, and TIFF from that PDF at
// the job's TIFF resolution; every other kind answers "cannot convert".
#include "ConvDest.h"

#include <functional>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

class TCustomProperties;

enum TOutputFormat { eofHTML = 0, eofPDF, eofTXT, eofDOC, eofRTF, eofXLS, eofTIFF, eofJPEG, eofEMF };

class TEmbeddedConverters
{
public:
    // Turns the PDF file Pdf into the multi-page TIFF file Tiff, its pages
    // drawn at Dpi dots per inch; false with Error when it cannot. Set by the
    // layer that renders PDF pages.
    using TPdfToTiff = std::function<bool(const QString &Pdf, const QString &Tiff, int Dpi, QString &Error)>;
    static void SetPdfToTiff(TPdfToTiff Routine);

    // Whether a file of that name could be converted to the format: its
    // whole extension (letter case ignored) must be one of a kind's.
    static bool CanConvert(const QString &FileName, TOutputFormat OutputFormat);
    // Converts InStream into OutStream; false with ErrorMessage when it
    // cannot (nothing is written then).
    static bool Convert(const QString &FileName, QIODevice &InStream, QString &ErrorMessage,
                        TOutputFormat OutputFormat, TCustomProperties *Properties, QIODevice &OutStream);
    static bool Convert(const QString &SrcFile, const QString &DestFile, QString &ErrorMessage,
                        TOutputFormat OutputFormat, TCustomProperties *Properties);
    // The command-line text an outside converter would take.
    static QString Params(TCustomProperties *Properties, TOutputFormat OutputFormat);
};

// The entries of an unpacked archive attachment, kept in memory: each name
// made one safe name component, each entry's data.
class TAttachUnpackHelper
{
public:
    // Unpacks Data within Limits; raises EArchiveError.
    void Extract(const QByteArray &Data, const TArchiveLimits &Limits);
    int Count() const { return int(FAttaches.size()); }
    QString GetFileName(int Index) const { return FAttaches.at(size_t(Index)).Name; }
    const QByteArray &GetData(int Index) const { return FAttaches.at(size_t(Index)).Data; }
    // An entry name as one file-name component: folders, "..", absolute
    // and drive-letter paths are gone; empty when nothing is left.
    static QString EntryFileName(const QString &Name);

private:
    std::vector<TArchiveEntry> FAttaches;
};
