#pragma once
// The mail outputs that are rendered into pages (PDF, DOC, RTF, TIFF, JPEG,
// EMF, XPS): each message's HTML page, built as the HTML output builds it,
// goes to the renderer of the output type. Afterwards the message's output
// is combined with its converted attachments, a PDF is finished (headers
// and footers, embedded attachments, version, information, view,
// encryption, linearisation, signature, split by size), TIFF pages get
// their headers and footers and may be split into one file per page, and
// the outputs of a message may be packed with its mail file into a ZIP.
#include "tasks/MailHTMLTask.h"
#include "RouteTask.h"

#include "Formats/PDF/PDFCombineParams.h"

#include <QHash>
#include <QStringList>
#include <memory>

class TPDFPageEditor;
class TPageTitle;

class TMailTaskOther : public TMailHTMLTask
{
    Q_OBJECT
public:
    explicit TMailTaskOther(TCustomProperties *Properties);
    ~TMailTaskOther() override;

    TConvertResult EndCombine(const QString &Dest) override;
    void ProcessCombineInstructions(TCombineInstructions *Instructions) override;
    void AfterConvertMessage() override;
    bool ImagesEmbedded() const override { return true; }
    TConvertResult ConvertMail(TMailContext &Context) override;
    TConvertResult Commit(TMailContext &Context, const QString &Dest) override;
    bool FillsLastPage() const override { return true; }
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const override;

    // The inner renderer over the job's HTML options.
    virtual std::unique_ptr<TMailHCLTask> CreateRenderer();
    // Finishes a written PDF (or XPS) file as the PDF options say; 2 when
    // it cannot be opened. Raises when encryption or signing was asked for
    // and failed: the unprotected file is removed then.
    virtual TConvertResult FinishPDF(const QString &FileName);
    // A true answer makes FinishPDF visit the pages (DecoratePage).
    virtual bool NeedPageDecoration() { return false; }
    virtual void DecoratePage(TPDFPageEditor &PDF, int Page)
    {
        Q_UNUSED(PDF)
        Q_UNUSED(Page)
    }

    // The renderer's request for a picture of the page: "attach://N" is
    // picture attachment N (none outside the list); else an inline picture
    // the source refers to; else the picture attachment whose link text is
    // the source.
    bool GetImage(const QString &Src, QByteArray &Data);

    // Joins the pages of Files (those not empty, in order) into Dest and,
    // without multi-page TIFF, splits Dest into one file per page.
    TConvertResult CombineTIFF(const QStringList &Files, const QString &Dest);
    // A file of more than one page becomes "name_Page1.ext", ... and the
    // file is deleted.
    void SplitTIFFPages(const QString &FileName);
    // Paints the header and footer of the title on every page of a TIFF
    // file (when it has any).
    void CommentTIFF(const QString &FileName);
    // Packs Dest, the further outputs of the message and its mail file into
    // "Dest.zip" (or the name the overwrite rule gives it); the loose
    // outputs go only once the archive is complete. crCancel when the user
    // cancelled at the question; a skipped archive leaves the outputs loose.
    TConvertResult PackZip(const QString &Dest);
    // A name with "[page]" macros filled with the first page number.
    QString PageMacroName(const QString &FileName) const;

    // Where a header or footer text of width TextWidth starts on a page of
    // PageWidth (both rounded): left at the margin, centred at the width
    // difference halved toward zero, right at the margin from the right.
    static int CommentTextX(PageComment::TCommentPosition Position, int PageWidth, int TextWidth, double Margin);

private:
    TMailHCLTask *Renderer();
    TConvertResult WriteRTFOnly(const QString &Dest);
    TConvertResult CombineMessagePDF(const QString &Dest);
    TPDFCombineParams CombineParams(const QStringList &Files, int BookmarkMode, const std::optional<QStringList> &Names,
                                    bool Append);
    void RenameUnmergedFile(const QString &FileName, const QString &Dest);
    void ShowMergeResult(TGUIPDFMergeData &Data);
    // Each converted document merged with the message into a file of its
    // own in the attachment folder; then Dest is finished.
    TConvertResult OneOutputPerDocument(const QString &Folder, const QString &Dest);
    // The converted documents joined to the Word or RTF output Dest.
    void JoinDocuments(const QString &Folder, const QString &Dest);
    TConvertResult OneTIFFPerAttachment(const QString &Dest);
    void AddFilesToAttach();
    // Name with its "[last page]" marks filled with Pages (padded to the
    // mark's width), made unique; Name itself when it has none.
    QString LastPageName(const QString &Name, int Pages);
    // The output FileName renamed to LastPageName with its own page count
    // (Pages, else counted in the file); the destinations follow. Answers
    // the file's name.
    QString FillLastPage(const QString &FileName, int Pages = -1);
    // FinishPDF's steps.
    void SetInitialView(const QString &FileName);
    // PDF/A, encryption, linearisation and signature as the options ask
    // (ProtectPDFFile).
    void Protect(const QString &FileName);
    void ProtectAndSave(TPDFPageEditor &PDF, const QString &Name);
    void EmbedFilesToAttach(TPDFPageEditor &PDF);

    std::unique_ptr<TMailHCLTask> FHTMTask;
    TMailHTMLContext *FCommitContext = nullptr; // during Commit, not owned
    QHash<QString, int> FAttachURLs;             // encoded link text -> picture attachment
    bool FAttachURLsBuilt = false;
    bool FShowContent = false; // the next merge takes the job's contents settings
};

void RegisterMailTaskOther();
