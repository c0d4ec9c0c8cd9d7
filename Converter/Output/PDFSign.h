#pragma once
// Digital signatures of PDF files: the certificate and key come from a
// PKCS#12 (PFX) file read with OpenSSL; PoDoFo adds an invisible signature
// field as an incremental update and OpenSSL makes the detached CMS
// signature over the signed byte ranges.
#include "xPDF7.h"

#include <QString>
#include <functional>

// Rewrites the file FileName in place (encryption, linearization); false,
// with the reason in Error, when that failed.
using TPDFRewrite = std::function<bool(const QString &FileName, QString &Error)>;

// Signs InputFile into OutputFile (which may be InputFile). OpenPassword
// opens an encrypted input; SignatureFieldName names the field (the
// application's name when empty). The signed file is written under a
// temporary name beside OutputFile and takes its place only after the
// signature is complete: a failed signing leaves OutputFile as it was. The
// PFX password is used to read the certificate and then wiped; it is never
// logged, stored or shown, and error texts never carry it.
//
// Rewrite, when given, runs over the whole file once the signature's place
// is in it and before the signature is made (the place survives a rewrite
// that keeps signature contents as they are, as encryption with qpdf does):
// the signature then covers the file exactly as it is delivered, so an
// encrypted PDF is signed in the same pass that encrypts it.
bool SignPDFFile(const QString &InputFile, const QString &OpenPassword, const QString &SignatureFieldName,
                 const QString &OutputFile, const QString &PFXFile, const QString &PFXPassword, const QString &Reason,
                 const QString &Location, const QString &ContactInfo, TPDFErrorInfo *Error = nullptr,
                 const TPDFRewrite &Rewrite = {});
