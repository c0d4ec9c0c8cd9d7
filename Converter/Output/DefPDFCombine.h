#pragma once
// The combine step of PDF jobs: the converted PDF files merged into the
// job's destination with qpdf, given bookmarks, a cover and a table of
// contents, and a report of the files that could not be merged.
#include "Formats/PDF/PDFCombineParams.h"

// The routine registered for the convert type "PDF": CombinePDFFiles with
// the defaults of InitPDFCombineDefaults.
TConvertResult CombinePDF(TCustomTask &Task, const QString &Destination);

// The routine that CombinePDFFiles runs (installed by RegisterPDFCombine).
TConvertResult DoCombinePDFFiles(TCustomTask &Task, const QString &Destination, const TPDFCombineParams &Params);

// Registers CombinePDF for "PDF" (once per process) and installs
// DoCombinePDFFiles behind CombinePDFFiles.
void RegisterPDFCombine();
