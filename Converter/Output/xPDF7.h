#pragma once
// The program's PDF documents and the file-level PDF operations.
//
// Three libraries share the work, each for what it does best, and never
// share objects: every step reads a file and writes a file.
// - QtPdf opens, renders and reads outlines and page sizes (TxPDF).
// - qpdf rewrites files: the PDF version, the document information, page
//   extraction and splitting, encryption and linearisation.
// - PoDoFo draws pages (pages turned into pictures, PDFPictures) and signs
//   (PDFSign).
// Errors carry the codes and English texts of TxPDF::ErrorText.
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPDF;
class QPDFWriter;
class QPdfDocument;
class TPDFInfoProperties;

// Error codes of the PDF layer; TxPDF::ErrorText gives their texts.
enum TPDFErrorCode : int {
    peNone = 0,
    peUnknown = 1,
    peStrength = 101,
    pePermissions = 102,
    peAlreadyEncrypted = 103,
    peEncryptFailed = 104,
    peInfoEncrypted = 201,
    peInfoKey = 202,
    peOpenInput = 401,
    peOutputExists = 402,
    peOpenOutput = 403,
    pePassword = 404,
    peNotEncrypted = 405,
    peDocumentEncrypted = 406,
    peInvalidStrength = 407,
    peInvalidPermissions = 408,
    peDamaged = 409,
    peInputEncrypted = 410,
    peFileNotFound = 411,
    pePageRange = 412,
    peFileHandle = 501,
};

// What went wrong in a file-level operation: the code and, for logs, the
// library's own words (never shown in place of the code's text). When the
// output could not be written, the system's reason ("No space left on
// device") is shown with the code's text.
struct TPDFErrorInfo
{
    int Code = peNone;
    QString Detail;
    QString Reason;
    QString Text() const;
    // Text with the library's words after it in parentheses, when they say
    // more than the system's reason that Text already holds.
    QString Described() const;
    void Set(int ACode, const QString &ADetail = QString())
    {
        Code = ACode;
        Detail = ADetail;
        Reason.clear();
    }
    // The output failed for the system's reason SystemReason.
    void SetWriteFailure(const QString &SystemReason)
    {
        Code = peOpenOutput;
        Detail = Reason = SystemReason;
    }
};

// Units of TxPDF::PageName.
enum TPageNameUnits { pnuMillimetres = 0, pnuInches = 1 };

class TxPDF
{
public:
    TxPDF();
    ~TxPDF();
    TxPDF(const TxPDF &) = delete;
    TxPDF &operator=(const TxPDF &) = delete;

    // Opens a PDF file to read, render and change. 1 when it opened, 0 when
    // not (LastError tells why). A document open before is closed first.
    int LoadFromFile(const QString &FileName, const QString &Password = QString());
    // LoadFromFile; the choice of a page renderer has nothing to choose from
    // here: QtPdf renders every page.
    int LoadFromFileEx(const QString &FileName, const QString &Password);
    void Close();
    bool Loaded() const;
    // The file the document reads: the opened file, or after a change
    // (SetVersion, MakeNonSearchable) the document's own working copy.
    QString FileName() const;
    bool Changed() const { return !FWorkFile.isEmpty(); }

    int PageCount() const;
    // The size of page Page (from 1) in points as it is shown, its rotation
    // applied; empty outside the document.
    QSizeF PageSize(int Page) const;
    // Page Page (from 1) as a picture at Dpi dots per inch, on white, with
    // its annotations; a null picture when it cannot be rendered.
    QImage RenderPage(int Page, double Dpi);
    QImage RenderPageToSize(int Page, const QSize &Size);

    // The document's PDF version text ("1.4"); empty when none is open.
    QString GetVersion();
    // Changes the version when Value differs from it and the number after
    // its "." is a non-zero number ("1.4"): the document is rewritten with
    // that version, its outlines and pages kept. True when the document has
    // the asked version or nothing was to change.
    bool SetVersion(const QString &Value);
    // Replaces every page by a picture of itself (300 dots per inch) on a
    // page of the same size: no text can be selected or searched afterwards.
    bool MakeNonSearchable();
    // Writes the document (with its changes) to FileName, which is replaced
    // only when the new file is complete.
    bool SaveToFile(const QString &FileName);
    // Writes the document as an XPS package of page pictures. True only when
    // the file exists and holds every part (it is written under a temporary
    // name, read back and then renamed into place).
    bool SaveToXPS(const QString &XPSFileName);

    int LastError() const { return FLastError.Code; }
    QString LastErrorStr() const { return ErrorText(FLastError.Code); }
    // The library's own words for the last error, for logs.
    QString LastErrorDetail() const { return FLastError.Detail; }

    // The English text of an error code.
    static QString ErrorText(int Code);
    // The standard name of a page size in points ("A4", "Letter"; either
    // orientation), else "Custom (w x h mm)" or "(w x h inch)".
    static QString PageName(double Width, double Height, int Units);

    // The QtPdf document (none when nothing is open); it stays the
    // document's own.
    QPdfDocument *Document() const;

private:
    bool Reopen(const QString &FileName);
    void ReplaceWorkFile(const QString &NewFile);
    QString NewWorkFileName() const;

    std::unique_ptr<QPdfDocument> FDocument;
    QString FSourceFile;  // the file opened by LoadFromFile
    QString FWorkFile;    // our working copy after a change; removed with us
    QString FPassword;    // kept only while the document is open
    TPDFErrorInfo FLastError;
};

// A copy of a document's outline tree: titles and pages, depth first.
struct TPDFOutline
{
    QString Title;
    int Page = 0; // from 1; 0 when the outline points nowhere in the document
    QList<TPDFOutline> Children;
};

class TOutlineStore
{
public:
    // Copies the outlines of PDF's document (none when nothing is open).
    // The walk stops MaxDepth levels down.
    static constexpr int MaxDepth = 64;
    explicit TOutlineStore(const TxPDF &PDF);
    const QList<TPDFOutline> &Items() const { return FTree; }
    // The number of outlines at every level.
    int Count() const;

private:
    QList<TPDFOutline> FTree;
};

// --- File-level routines

// Writes Pdf to Dest through the job's output routine (every write checked,
// Dest replaced only by a complete file); Prepare sets the writer up. False
// with the reason in Error when that fails.
bool WriteQpdf(QPDF &Pdf, const QString &Dest, TPDFErrorInfo &Error,
               const std::function<void(QPDFWriter &)> &Prepare = {});

// Writes the document information into FileName in place: Creator becomes
// the program's name and Producer the maker's; with Info, its six fields
// (an empty Creator or Producer keeps the maker's name; an empty text
// removes the entry). Files of every size are handled. With Wait, waits
// 700 ms first (for a writer that may still hold the file). Never raises;
// on any failure the file keeps its name and content and false is answered.
bool SetPDFFileInformation(const QString &FileName, const TPDFInfoProperties *Info, bool Wait,
                           TPDFErrorInfo *Error = nullptr);
// The same entries put into a document open in the library, for a writer
// that saves it anyway.
void ApplyPDFInformation(QPDF &Pdf, const TPDFInfoProperties *Info);

// The file form of TxPDF::MakeNonSearchable: every page of SourceFile as a
// 300 dpi picture on a page of the same size (to the nearest point), written
// to DestFile (which may be SourceFile; it is replaced only when the new
// file is complete).
bool MakePDFFileNonSearchable(const QString &SourceFile, const QString &DestFile, TPDFErrorInfo *Error = nullptr);

// Writes the pages that PageRanges names ("1-3,5", TRangeSplit) of
// SourceFile to DestFile, the pages themselves (qpdf, text kept).
bool ExtractFilePages(const QString &SourceFile, const QString &Password, const QString &PageRanges,
                      const QString &DestFile, TPDFErrorInfo *Error = nullptr);
// Writes the pages that ExtractPages names as pictures of the source pages
// at 150 dots per inch, one page each.
bool ExtractFilePagesEx2(const QString &SourceFile, const QString &Password, const QString &ExtractPages,
                         const QString &DestFile, TPDFErrorInfo *Error = nullptr);

// Splits SourceFile into parts no larger than Limit bytes, written as
// DestFile without its extension, a blank, "first-last" pages and ".pdf"
// ("out 1-3.pdf"). A page that alone exceeds the limit is a part of its own.
// A file already smaller than the limit is moved to DestFile (PartNames
// then holds DestFile alone). PartNames lists the parts in order. The
// source file stays (unless it was moved).
bool SplitPDFBySizeEx(const QString &SourceFile, const QString &DestFile, qint64 Limit, QStringList &PartNames,
                      TPDFErrorInfo *Error = nullptr);
bool SplitPDFBySize(const QString &SourceFile, const QString &DestFile, qint64 Limit);

// Encryption strengths: 40-bit RC4, 128-bit RC4, 128-bit AES, 256-bit AES.
enum TPDFStrength { pesRC40 = 0, pesRC128 = 1, pesAES128 = 2, pesAES256 = 3 };
// A permission number of EncryptPDFFile: one bit per right (bit 0 print,
// 1 copy, 2 high-resolution print, 3 assemble, 4 copy for accessibility,
// 5 fill fields, 6 add notes, 7 change).
int EncodePermissions(bool Print, bool Copy, bool HighResPrint, bool Assemble, bool AccessibilityCopy,
                      bool FillFields, bool AddNotes, bool Change);
// Writes SourceFile encrypted to DestFile (which may be SourceFile). A
// file that is already encrypted is refused.
bool EncryptPDFFile(const QString &SourceFile, const QString &DestFile, const QString &OwnerPassword,
                    const QString &UserPassword, int Permissions, int Strength, TPDFErrorInfo *Error = nullptr);
// Writes a linearised (fast web view) copy of SourceFile to DestFile,
// opening it with Password (none for a file without one).
bool LinearizePDFFile(const QString &SourceFile, const QString &Password, const QString &DestFile,
                      TPDFErrorInfo *Error = nullptr);
// Sets the page mode (0 UseNone .. 5 UseAttachments), the page layout
// (0 SinglePage .. 5 TwoPageRight; 6 removes it) and the open action of
// FileName in place (OpenZoom 0 removes the open action, -1 opens page 1
// fitting the window, -2 fitting its width, any other value at that
// percentage). An encrypted file is opened with Password and written with
// the encryption it had.
bool SetPDFViewerPreferences(const QString &FileName, const QString &Password, int PageMode, int PageLayout,
                             int OpenZoom, TPDFErrorInfo *Error = nullptr);
// Writes the pages of Files, in their order, to DestFile. Files that do not
// open (an encrypted one among them) fail the whole merge.
bool MergePDFFiles(const QStringList &Files, const QString &DestFile, TPDFErrorInfo *Error = nullptr);
// Writes a copy of a damaged file as qpdf reconstructs it (its cross
// references rebuilt), to be opened where the file itself does not open.
bool RepairPDFFile(const QString &SourceFile, const QString &DestFile, TPDFErrorInfo *Error = nullptr);
