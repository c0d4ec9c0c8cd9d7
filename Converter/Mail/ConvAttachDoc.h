#pragma once
// The conversion of attached documents into the output format of a mail
// job, chosen by the attachment's extension, and the keeping of the entries
// of an unpacked archive attachment. No document converter exists on this
// system: every kind answers "cannot convert"; the structure is kept so
// that converters can be plugged in.
#include "ConvDest.h"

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
    // Whether a file of that name could be converted to the format: its
    // whole extension (letter case ignored) must be one of a kind's.
    static bool CanConvert(const QString &FileName, TOutputFormat OutputFormat);
    // Converts InStream into OutStream; false with ErrorMessage when it
    // cannot.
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
