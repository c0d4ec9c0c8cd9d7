/*
 * Turns attached documents into PDF or TIFF and keeps the entries of unpacked archives in memory.
 * A conversion copies its input into a private work folder, has OfficeConvertTo write a PDF there,
 * hands that PDF to the installed PDF-to-TIFF routine when TIFF is wanted, and copies the finished
 * result to the output. The file variant wraps the stream variant in an output file that is
 * committed last. The PDF-to-TIFF routine is shared by the whole process, and until SetPdfToTiff
 * has installed one, TIFF is refused.
 */
#include "tasks/ConvAttachDoc.h"
#include "model/MailFileName.h"
#include "tasks/MailProp.h"
#include "Formats/Image/TIFFileProp.h"
#include "OutputFile.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include "tasks/xWordUtils.h"

#include <QFile>

namespace {

// The kinds LibreOffice reads and writes as PDF: text documents, RTF,
// OpenDocument, spreadsheets (delimited text among them) and
// presentations.
const QStringList &OfficeExtensions()
{
    static const QStringList exts = {
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
        QStringLiteral("dotx"), QStringLiteral("rtf"),  QStringLiteral("odt"),  QStringLiteral("ott"),
        QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("ods"),
        QStringLiteral("ots"),  QStringLiteral("csv"),  QStringLiteral("tsv"),  QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("pps"),  QStringLiteral("ppsx"), QStringLiteral("odp"),
        QStringLiteral("otp"),  QStringLiteral("odg")};
    return exts;
}

// The whole extension, lower case; empty for none.
QString ExtensionOf(const QString &FileName)
{
    // Folders go first, so that a dot in a folder's name is not taken for the file's: "a.b/readme"
    // gives no extension, "a.b/x.tar.GZ" gives "gz".
    const QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The static is built on first use and starts empty. CanConvert tests it as a bool, which keeps
// Convert from calling an empty std::function.
TEmbeddedConverters::TPdfToTiff &PdfToTiff()
{
    static TEmbeddedConverters::TPdfToTiff routine;
    return routine;
}

// A folder of its own in the run's private temporary folder, removed with
// everything in it.
struct TWorkFolder
{
    QString Path = CreateTempFolderName();
    ~TWorkFolder()
    {
        if (!Path.isEmpty())
            DeleteFolderTree(Path, true, true);
    }
};

} // namespace

void TEmbeddedConverters::SetPdfToTiff(TPdfToTiff Routine)
{
    PdfToTiff() = std::move(Routine);
}

bool TEmbeddedConverters::CanConvert(const QString &FileName, TOutputFormat OutputFormat)
{
    if (OutputFormat != eofPDF && !(OutputFormat == eofTIFF && PdfToTiff()))
        return false;
    return OfficeExtensions().contains(ExtensionOf(FileName));
}

bool TEmbeddedConverters::Convert(const QString &FileName, QIODevice &InStream, QString &ErrorMessage,
                                  TOutputFormat OutputFormat, TCustomProperties *Properties, QIODevice &OutStream)
{
    if (InStream.size() == 0) {
        ErrorMessage = QStringLiteral("The file ") + FileName
                       + QStringLiteral(" can't be processed, its original file size is 0kb.");
        return false;
    }
    if (!CanConvert(FileName, OutputFormat)) {
        ErrorMessage = QStringLiteral("File format not supported");
        return false;
    }
    // Declared before the files opened below, so it is destroyed after them: they are closed by
    // the time the folder is deleted, on every return.
    const TWorkFolder work;
    if (work.Path.isEmpty()) {
        ErrorMessage = QStringLiteral("Cannot create a temporary folder");
        return false;
    }
    // The document under a plain name of ours: only its extension counts.
    const QString source = work.Path + QStringLiteral("/document.") + ExtensionOf(FileName);
    {
        // The inner block closes the copy before the converter opens it. The stream is rewound
        // because the caller may have read from it, and comparing the count with size() catches a
        // short read as well as a short write.
        QFile in(source);
        InStream.seek(0);
        if (!in.open(QIODevice::WriteOnly) || in.write(InStream.readAll()) != InStream.size() || !in.flush()) {
            ErrorMessage = QStringLiteral("Cannot copy \"%1\" for its conversion: %2").arg(FileName, in.errorString());
            return false;
        }
    }
    const QString pdf = work.Path + QStringLiteral("/document.pdf");
    QString error;
    if (!OfficeConvertTo(source, pdf, QStringLiteral("pdf"), QStringLiteral("pdf"), &error)) {
        // The converter's message names the temporary copy; the reader of the error knows the
        // attachment's name instead.
        ErrorMessage = error.replace(source, FileName);
        return false;
    }
    QString result = pdf;
    if (OutputFormat == eofTIFF) {
        result = work.Path + QStringLiteral("/document.tif");
        // The pages of the document at the resolution of the job's TIFF
        // pages, so that they match the message's own.
        const auto *mail = qobject_cast<TMailProperties *>(Properties);
        // 300 dpi stands in when the properties are null or not a mail job's, when they hold no
        // TIFF options, or when the DPI there is zero or less.
        const int dpi = mail && mail->TIFF() && mail->TIFF()->DPI() > 0 ? mail->TIFF()->DPI() : 300;
        if (!PdfToTiff()(pdf, result, dpi, error)) {
            ErrorMessage = error;
            return false;
        }
    }
    QFile converted(result);
    if (!converted.open(QIODevice::ReadOnly)) {
        ErrorMessage = converted.errorString();
        return false;
    }
    const QByteArray data = converted.readAll();
    // An empty result counts as a failure. This is the first write to OutStream, so the failures
    // above leave it untouched.
    if (data.isEmpty() || OutStream.write(data) != data.size()) {
        ErrorMessage = QStringLiteral("Cannot write the converted \"%1\": %2").arg(FileName, OutStream.errorString());
        return false;
    }
    return true;
}

bool TEmbeddedConverters::Convert(const QString &SrcFile, const QString &DestFile, QString &ErrorMessage,
                                  TOutputFormat OutputFormat, TCustomProperties *Properties)
{
    QFile in(SrcFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorMessage = QStringLiteral("Cannot open ") + SrcFile;
        return false;
    }
    // DestFile gets the document only when it is complete; a failure leaves
    // a file of that name as it was.
    TOutputFile out(DestFile);
    if (!out.Valid()) {
        ErrorMessage = QStringLiteral("Cannot open ") + DestFile + QStringLiteral(": ") + out.ErrorString();
        return false;
    }
    if (!Convert(SrcFile, in, ErrorMessage, OutputFormat, Properties, out.Device()))
        return false;
    if (!out.Commit()) {
        ErrorMessage = QStringLiteral("Cannot write \"%1\": %2").arg(DestFile, out.ErrorString());
        return false;
    }
    return true;
}

QString TEmbeddedConverters::Params(TCustomProperties *Properties, TOutputFormat OutputFormat)
{
    static const char *const keys[] = {"-c htm", "-c pdf", "-c txt", "-c docx", "-c rtf", "", "-c TIFF", "-c jpg", "-c emf"};
    // The table is indexed by the value of TOutputFormat and must keep its order and length:
    // eofXLS is 5 and yields the empty text, eofTIFF is 6 and yields "-c TIFF".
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
    FAttaches = UnpackArchiveData(Data, Limits);
    // Names are replaced in place, so indexes still match the archive's entries. Dropping folders
    // can give two entries the same name: "a/x.txt" and "b/x.txt" both become "x.txt".
    for (TArchiveEntry &entry : FAttaches)
        entry.Name = EntryFileName(entry.Name);
}
