#pragma once
// Word-processor conversions through LibreOffice run headless: a separate
// process with an argument list, its own fresh profile folder and a time limit.
#include <QString>

// Converts Source into Dest, the format chosen by Dest's extension (".docx"
// as Office Open XML, anything else as the binary Word format). False, with
// the reason in Error when given, when Dest is ".xhtml", LibreOffice is not
// installed, the conversion fails or times out, or Dest does not exist after.
bool WordConvertFile(const QString &source, const QString &dest, QString *error = nullptr);

// The same conversion with the format given: Office Open XML when Docx,
// else the binary Word format, whatever Dest's extension says.
bool OfficeConvertFile(const QString &source, const QString &dest, bool docx, QString *error = nullptr);

// The LibreOffice program found on the search path, or empty.
QString FindOfficeProgram();
