#include "PDFFinishing.h"
#include "FileNameBytes.h"

#include "Formats/PDF/PDFFileProp.h"
#include "PDFArchive.h"
#include "PDFSign.h"

#include <QFile>

namespace {

void EncryptAndLinearizePDF(const QString &FileName, TPDFFileProperties &Options)
{
    try {
        Options.EncryptFile(FileName);
    } catch (const EPDFFileError &) {
        // An output that was to be protected is not delivered unprotected.
        RemoveFilePath(FileName);
        throw;
    }
    Options.Linearize(FileName);
}

QString ErrorDetail(const TPDFErrorInfo &Error)
{
    return Error.Described();
}

} // namespace

void ProtectPDFFile(const QString &FileName, TPDFFileProperties &Options)
{
    if (Options.PDFA()) {
        // An archive file is readable by anyone: it cannot be encrypted, and
        // a file that only claims to be PDF/A is worse than none.
        TPDFErrorInfo error;
        if (Options.Encrypt()->IsEncrypt()) {
            RemoveFilePath(FileName);
            throw EPDFFileError(QStringLiteral("A PDF/A file cannot be encrypted; turn off PDF/A or encryption: ")
                                + FileName);
        }
        if (!MakePDFArchiveFile(FileName, &error)) {
            RemoveFilePath(FileName);
            throw EPDFFileError(QStringLiteral("The PDF file could not be made PDF/A: ") + FileName
                                + QStringLiteral(" (") + ErrorDetail(error) + u')');
        }
    }
    const TPDFSignProperties *sign = Options.Sign();
    if (sign->PFXFile().isEmpty()) {
        EncryptAndLinearizePDF(FileName, Options);
        return;
    }
    // Encryption and linearisation run on the file that holds the
    // signature's place; the signature covers the file as delivered.
    TPDFErrorInfo error;
    QString rewriteError;
    const bool signedOk = SignPDFFile(
        FileName, QString(), sign->SignName(), FileName, sign->PFXFile(), sign->PFXPassword(), sign->Reason(),
        sign->Location(), sign->Contact(), &error, [&](const QString &Placed, QString &Error) {
            try {
                Options.EncryptFile(Placed);
            } catch (const std::exception &E) {
                Error = rewriteError = QString::fromUtf8(E.what());
                return false;
            }
            Options.Linearize(Placed);
            return true;
        });
    if (!signedOk) {
        RemoveFilePath(FileName);
        if (!rewriteError.isEmpty())
            throw EPDFFileError(rewriteError);
        throw EPDFFileError(QStringLiteral("The PDF file could not be signed: ") + FileName + QStringLiteral(" (")
                            + ErrorDetail(error) + u')');
    }
}
