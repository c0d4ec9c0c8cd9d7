/*
 * Decides from a file name's extension which output formats a document may take, answers
 * conversion requests, and tidies the entry names of unpacked archives. The permission check and
 * the stream conversion both look up one table of document kinds through the same extension
 * search. The file conversion opens source and destination, hands them to the stream conversion
 * and commits the output only if that returns true. Unpacked entries live in the helper object,
 * which has to extract before its entries can be read.
 */
#include "ConvAttachDoc.h"
#include "MailFileName.h"
#include "OutputFile.h"
#include "cmProp.h"

#include <QFile>

namespace {

struct TDocKind
{
    const char *Exts; // each extension with a leading ";"
    QList<TOutputFormat> Outputs;
};

// The order of rows matters, as KindOf takes the first match: "csv" stands in two rows, so "a.csv"
// gets the earlier one, which allows eofEMF, while "a.tsv" gets the sheet row, which doesn't. No
// row lists eofXLS, so CanConvert refuses it for every name.
const std::vector<TDocKind> &DocKinds()
{
    const QList<TOutputFormat> allButXLS = {eofHTML, eofPDF, eofTXT, eofDOC, eofRTF, eofTIFF, eofJPEG, eofEMF};
    const QList<TOutputFormat> sheet = {eofHTML, eofPDF, eofTXT, eofDOC, eofRTF, eofTIFF, eofJPEG};
    const QList<TOutputFormat> paged = {eofPDF, eofTIFF, eofJPEG};
    static const std::vector<TDocKind> kinds = {
        {";pdf;xps;oxps;pcl;pxl;px3;ps;psz;prn;plt", allButXLS},
        {";htm;html;mht", allButXLS},
        {";doc;txt;odt;docx;rtf;wpd;docm;dot;dotx;wps;csv", allButXLS},
        {";xls;xlsx;ods;slk;", sheet},
        {";csv;tsv", sheet},
        {";xml;json", {eofPDF}},
        {";bmp;tif;tiff;jpg;jpeg;gif;png", paged},
        {"", paged}, // mail
        {";ppt;pptx", paged},
        {";vsd;vsdx", paged},
        {";mpp", {eofPDF, eofTIFF, eofJPEG, eofEMF}},
        {"", {}}, // archive
    };
    return kinds;
}

// The kind whose list holds the whole extension; -1 for none.
int KindOf(const QString &FileName)
{
    // Folders go first, so that a dot in a folder name, as in "v1.pdf/readme", isn't taken for the
    // start of an extension.
    const QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return -1;
    // ";pdf;" inside ";pdf;xps;...;": the delimiters on both sides make
    // the test compare whole extensions only.
    const QString text = u';' + name.mid(dot + 1).toLower() + u';';
    const auto &kinds = DocKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        const QString list = QString::fromLatin1(kinds[i].Exts) + u';';
        // A list of one character is just the ";" added above and holds no extension to compare.
        if (list.size() > 1 && list.contains(text))
            return int(i);
    }
    return -1;
}

} // namespace

// True means only that the table pairs the extension with the format; Convert doesn't consult the
// Outputs lists.
bool TEmbeddedConverters::CanConvert(const QString &FileName, TOutputFormat OutputFormat)
{
    const int kind = KindOf(FileName);
    return kind >= 0 && DocKinds()[size_t(kind)].Outputs.contains(OutputFormat);
}

bool TEmbeddedConverters::Convert(const QString &FileName, QIODevice &InStream, QString &ErrorMessage,
                                  TOutputFormat, TCustomProperties *, QIODevice &)
{
    // Emptiness is tested before the kind, so a file of 0 bytes gets the size message whatever its
    // extension.
    const bool empty = InStream.size() == 0;
    if (!empty && KindOf(FileName) >= 0) {
        // Every kind's converter would answer here; none exists on this
        // system.
        ErrorMessage = QStringLiteral("Can not convert attach");
        return false;
    }
    ErrorMessage = empty ? QStringLiteral("The file ") + FileName
                               + QStringLiteral(" can't be processed, its original file size is 0kb.")
                         : QStringLiteral("File format not supported");
    return false;
}

bool TEmbeddedConverters::Convert(const QString &SrcFile, const QString &DestFile, QString &ErrorMessage,
                                  TOutputFormat OutputFormat, TCustomProperties *Properties)
{
    QFile in(SrcFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorMessage = QStringLiteral("Can not open ") + SrcFile;
        return false;
    }
    // DestFile gets the document only when it is complete; a failure leaves
    // a file of that name as it was.
    TOutputFile out(DestFile);
    if (!out.Valid()) {
        ErrorMessage = QStringLiteral("Can not open ") + DestFile + QStringLiteral(": ") + out.ErrorString();
        return false;
    }
    // SrcFile goes along as the name because its extension, not DestFile's, selects the kind;
    // ErrorMessage is already set when this fails.
    if (!Convert(SrcFile, in, ErrorMessage, OutputFormat, Properties, out.Device()))
        return false;
    if (!out.Commit()) {
        ErrorMessage = QStringLiteral("Can not write ") + DestFile + QStringLiteral(": ") + out.ErrorString();
        return false;
    }
    return true;
}

QString TEmbeddedConverters::Params(TCustomProperties *Properties, TOutputFormat OutputFormat)
{
    // Indexed by the value of TOutputFormat, so the entries must keep the enum's order: eofTXT is
    // 2 and gives "-c txt".
    static const char *const keys[] = {"-c htm", "-c pdf", "-c txt", "-c docx", "-c rtf", "", "-c TIFF", "-c jpg", "-c emf"};
    QString result = QString::fromLatin1(keys[int(OutputFormat)]);
    if (Properties && !Properties->LogFileName().isEmpty())
        result += QStringLiteral(" -logmode a -log \"") + Properties->LogFileName() + QStringLiteral("\" -verbosity ")
                  + (Properties->LogVerbosity() == TCustomProperties::lvDetail ? QStringLiteral("detail")
                                                                               : QStringLiteral("error"));
    return result;
}

QString TAttachUnpackHelper::EntryFileName(const QString &Name)
{
    // Only the entry's own name counts: "../", "..\", "/etc/x" and "C:x"
    // lose everything before it, and the sanitiser takes the rest.
    return SanitizeFileName(Name);
}

void TAttachUnpackHelper::Extract(const QByteArray &Data, const TArchiveLimits &Limits)
{
    // Replaces the entries of an earlier call; if unpacking throws, those stay as they were.
    // Entries whose names become equal, such as "a/x.txt" and "b/x.txt", remain separate, so tell
    // them apart by index.
    FAttaches = UnpackArchiveData(Data, Limits);
    for (TArchiveEntry &entry : FAttaches)
        entry.Name = EntryFileName(entry.Name);
}
