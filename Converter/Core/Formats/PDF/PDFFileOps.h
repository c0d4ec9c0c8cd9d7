#pragma once
// The file-level PDF operations that the PDF options apply to a written file:
// encryption, document information, linearisation, viewer preferences and
// the pages of a cover. The PDF layer implements them and installs its
// implementation at start-up (SetPDFFileOperations); the options reach the
// PDF library only through here. Every operation reads a file and writes a
// file, and a failed one leaves the destination as it was.
#include "Exceptions.h"

#include <QString>
#include <QStringList>
#include <memory>

class TPDFInfoProperties;

// A PDF operation that failed where the job must not go on as if it had
// worked (an output that was to be encrypted and is not).
class EPDFFileError : public Exception
{
public:
    using Exception::Exception;
};

// What a reader without the owner password may do.
struct TPDFPermissionFlags
{
    bool Print = false;
    bool Copy = false;
    bool HighResPrint = false;
    bool Assemble = false;
    bool AccessibilityCopy = false;
    bool FillFields = false;
    bool AddNotes = false;
    bool Change = false;
    bool operator==(const TPDFPermissionFlags &) const = default;
};

class IPDFFileOperations
{
public:
    virtual ~IPDFFileOperations() = default;
    // Writes Source encrypted to Dest (which may be Source). Strength: 0
    // 40-bit RC4, 1 128-bit RC4, 2 128-bit AES, 3 256-bit AES. An empty
    // owner password leaves the user password as the only one.
    virtual bool Encrypt(const QString &Source, const QString &Dest, const QString &OwnerPassword,
                         const QString &UserPassword, const TPDFPermissionFlags &Permissions, int Strength,
                         QString &Error) = 0;
    // Writes the six entries of Info into the file in place; an empty
    // Creator or Producer becomes the maker's name.
    virtual bool SetInformation(const QString &FileName, const TPDFInfoProperties &Info, QString &Error) = 0;
    // Writes a linearised copy of Source to Dest, opening Source with
    // Password (empty for none).
    virtual bool Linearize(const QString &Source, const QString &Password, const QString &Dest, QString &Error) = 0;
    // Sets the page mode and page layout (their PDF ordinals) and the open
    // action of the file in place: OpenZoom 0 removes the open action, -1
    // opens page 1 fitting the window, -2 fitting the width, any other value
    // at that percentage.
    virtual bool SetViewerPreferences(const QString &FileName, const QString &Password, int PageMode, int PageLayout,
                                      int OpenZoom, QString &Error) = 0;
    // The number of pages; -1 when the file does not open as a PDF.
    virtual int PageCount(const QString &FileName) = 0;
    // Writes the pages PageList names ("1", "1-3,5") of Source to Dest.
    virtual bool ExtractPages(const QString &Source, const QString &PageList, const QString &Dest, QString &Error) = 0;
    // Writes the pages of Files, in their order, to Dest.
    virtual bool Merge(const QStringList &Files, const QString &Dest, QString &Error) = 0;
};

// Installs the implementation (the last one installed wins; none removes it).
void SetPDFFileOperations(std::shared_ptr<IPDFFileOperations> Operations);
// The installed implementation; none before the PDF layer has installed one.
std::shared_ptr<IPDFFileOperations> PDFFileOperations();

// Puts NewFile in the place of Target (replacing it) and removes NewFile:
// renamed where both are on one file system, else copied through a file
// beside Target that replaces it only when complete. False, with Target
// unchanged, when that failed.
bool ReplaceFileWith(const QString &Target, const QString &NewFile);
