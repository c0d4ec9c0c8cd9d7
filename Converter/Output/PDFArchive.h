#pragma once
// PDF/A-2b (archival PDF, "basic" conformance) from a finished PDF file:
// the marks an archive checks for are added with qpdf, in place.
//   - an output intent (GTS_PDFA1) whose destination profile is sRGB, the
//     colour space the browser engine paints in;
//   - XMP metadata, unfiltered, naming the part (2) and conformance (B),
//     with the document information repeated as the standard asks;
//   - every font embedded: a file whose fonts are not all embedded is
//     refused, not marked, because it would not be what it claims;
//   - no encryption: an encrypted file is refused;
//   - no attached files: PDF/A-2 allows only PDF/A files attached, and
//     what a file carries is not checked, so a file with any is refused;
//   - annotations printable, version 1.7, a file identifier.
#include "xPDF7.h"

#include <QString>

// Makes FileName PDF/A-2b in place. False, with the reason in Error, when
// it cannot be (the file is left as it was then).
bool MakePDFArchiveFile(const QString &FileName, TPDFErrorInfo *Error = nullptr);

// The sRGB colour profile written as the output intent's profile.
QByteArray PDFArchiveColourProfile();
