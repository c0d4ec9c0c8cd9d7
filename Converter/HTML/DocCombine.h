#pragma once
// Several rich-text results (RTF or DOCX files) joined into one document,
// in order, each after a line naming its source, optionally a page break
// before every name line but the first and a table of contents at the top;
// written as DOCX or RTF.
//
// LibreOffice (headless, one run for the parts and one for the result) reads
// every part into its own open document text, the parts are joined there
// (their styles kept apart, their headings one level down under the name
// line) and the joined document is written in the asked format.
#include "ConvMan.h"
#include "Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class TFileList;

// Raised when the combined document cannot be made or written.
class EDocCombineError : public Exception
{
public:
    using Exception::Exception;
};

// One part: its file and the text of the line before it (no line when empty).
struct TCombinePart
{
    QString FileName;
    QString Caption;
};

// Joins Parts into Dest (DOCX when SaveAsDocx, else RTF). An existing Dest
// is taken as the start of the document. A part that cannot be read adds
// only its name line. Raises EDocCombineError when LibreOffice is missing or
// fails, or Dest cannot be written.
void CombineRTFFiles(const QList<TCombinePart> &Parts, const QString &Dest, bool SaveAsDocx,
                     bool NewPageForEveryFile, bool AddTOC);

// The same over a task's combine list: each part is named by its own
// source, as the job's file list writes that entry (FileList may be null;
// a source not in it goes by its file name), so sources skipped on the way
// never shift the names.
void CombineRTFFiles(const QList<std::pair<QString, TCombineSource>> &Files, const QString &Dest,
                     TFileList *FileList, bool SaveAsDocx, bool NewPageForEveryFile, bool AddTOC);

// The text of the name line of Source: its file-list entry as the list
// stores it, else its file name.
QString CombineCaption(const QString &Source, TFileList *FileList);

// Whether the file begins with "PK", 3, 4 (a ZIP container: DOCX).
bool IsZipFile(const QString &FileName);

// Converts a DOCX file into an RTF file (through LibreOffice); false when
// that fails.
bool ConvertDocxToRTF(const QString &Source, const QString &RtfFile);
