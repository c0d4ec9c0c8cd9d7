#pragma once
// The steps every written PDF output ends with, as its PDF options ask:
// PDF/A-2b, encryption, linearisation and an invisible signature, signed
// last, over the file as it is delivered. The mail outputs and the HTML
// task finish their PDF files through this one routine.
class QString;
class TPDFFileProperties;

// Makes FileName what Options ask for. Raises EPDFFileError, with the file
// removed, when a step that was asked for cannot be done: PDF/A together
// with encryption, PDF/A of a file that carries attached files, a file
// that cannot be made PDF/A, encrypted or signed. An output that was to be
// protected or archived is never delivered without it.
void ProtectPDFFile(const QString &FileName, TPDFFileProperties &Options);
