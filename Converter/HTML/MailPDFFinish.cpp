// The finishing of a written mail PDF: headers and footers on its pages,
// attachments embedded and linked, version, information, initial view,
// encryption, linearisation, signature, XPS, split by size. Part of the
// paged mail task.
#include "ConvMan.h"
#include "FileNameBytes.h"
#include "Formats/Comment/PDFComment.h"
#include "Formats/PDF/PDFFileOps.h"
#include "Formats/PDF/PDFFileProp.h"
#include "tasks/MailContextMgr.h"
#include "MailTaskOther.h"
#include "PDFFinishing.h"
#include "PDFInfoProp.h"
#include "PDFPageEditor.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

using namespace MailOptions;

namespace {

// The search for the attachment macro and the drawing loop in FinishPDF both walk this table, so
// the two cannot disagree about which places of a header or footer count.
const PageComment::TCommentPosition Positions[] = {PageComment::cpLeft, PageComment::cpCenter, PageComment::cpRight};

// Looks at the text as the user wrote it, before any macro is filled. The bracket is left open in
// the search so that a macro with something after its name is found too.
bool HasAttachmentMacro(TPageTitle &Title)
{
    for (TCommentProperties *comment : {Title.Header(), Title.Footer()})
        for (const auto position : Positions)
            if (TCommentBlock *block = comment->Text(position))
                if (block->Text().contains(QStringLiteral("[attachment"), Qt::CaseInsensitive))
                    return true;
    return false;
}

// Must run before a text is measured or drawn: TextWidth and DrawText take no font of their own.
// The throw ends in FinishPDF's general handler, which logs it and drops the output.
void SelectBlockFont(TPDFPageEditor &PDF, const TFontProperties &Font, const QString &Text)
{
    const auto style = Font.Style();
    const bool bold = style.testFlag(TFontObject::fsBold);
    const bool italic = style.testFlag(TFontObject::fsItalic);
    // Underlining is the user's own choice of font only.
    const bool underline = Font.IsSetup() && style.testFlag(TFontObject::fsUnderline);
    if (!PDF.SelectFont(Font.Name(), bold, italic, underline, Font.Size(), Text))
        throw Exception(QStringLiteral("No font for the page header: ") + Font.Name());
}

} // namespace

void TMailTaskOther::SetInitialView(const QString &FileName)
{
    // The searchable text is removed in place, before the view is touched. A failure here is only
    // a warning, and the view and information are still written.
    TPDFFileProperties *pdf = Properties()->PDF();
    if (pdf->Options().testFlag(TPDFFileProperties::poNoSearchable)) {
        TPDFErrorInfo error;
        if (!MakePDFFileNonSearchable(FileName, FileName, &error))
            Properties()->AddLog(liWarning, FileName, error.Text());
    }
    // A default view without any document information leaves nothing to write.
    if (pdf->View()->IsDefault() && !pdf->Info()->IsInfo())
        return;
    // The second call runs only if the first succeeded, so a view that cannot be written also
    // leaves the information unwritten; one warning stands for both.
    if (!pdf->View()->UpdateDocument(FileName) || !pdf->SetInfo(FileName))
        Properties()->AddLog(liWarning, FileName, QStringLiteral("Cannot set initial view."));
}

void TMailTaskOther::Protect(const QString &FileName)
{
    ProtectPDFFile(FileName, *Properties()->PDF());
}

// Works in one of two ways. A plain file is finished in place; any other is opened in the page
// editor, decorated, given its attachments and saved, possibly under a new name. A missing,
// unreadable or failed file gives crSkip, but a failure of encryption or signing leaves as
// EPDFFileError, so callers must expect both.
TConvertResult TMailTaskOther::FinishPDF(const QString &FileName)
{
    TMailProperties *props = Properties();
    TPDFFileProperties *pdf = props->PDF();
    TPageTitle *title = props->Title();
    const TMailConvertType type = props->ConvertType();
    // The title may be null while NeedPageDecoration still asks for drawing, which is why the code
    // below tests the title again inside the decorated branch.
    const bool decorate = (title && (title->Header()->IsComment() || title->Footer()->IsComment()))
                          || NeedPageDecoration();
    const bool embed = props->Attach().testFlag(aotAttachPDF) && MailContextManagerExists()
                       && MailContextManager().Attaches() && MailContextManager().Attaches()->Count() > 0;
    const bool view = int(pdf->View()->PageLayout()) > 3 || int(pdf->View()->PageMode()) > 3;
    const bool xps = type == mctXPS;

    if (!PathExists(FileName))
        return crSkip;
    // True when the page editor is not needed at all: nothing to draw, embed, turn into XPS or
    // split.
    const bool plain = !decorate && !embed && !xps && pdf->SplitSize() == 0;
    TMailAttachFiles *toAttach = MailContextManagerExists() ? MailContextManager().Attaches() : nullptr;
    const bool unsupportedEmbed = props->UnsupportedAttach()->Options().testFlag(aotAttachPDF);
    if (pdf->PDFA() && !xps && !plain && (embed || unsupportedEmbed) && toAttach && toAttach->Count() > 0) {
        // PDF/A-2 allows only PDF/A files attached; the attachments are not
        // checked, and delivering the file without the attachments asked
        // for would lose them: the combination is refused.
        toAttach->Clear();
        RemoveFilePath(FileName);
        throw EPDFFileError(QStringLiteral("A PDF/A file cannot carry attached files; turn off PDF/A or attaching "
                                           "files to the PDF: ")
                            + FileName);
    }
    if (plain) {
        // Counted before the file may be locked by encryption.
        const auto ops = PDFFileOperations();
        // The count is 0 when the name has no such macro. As it is never passed on as a negative
        // number, FillLastPage does not open the file to count for itself, which it would have to
        // do after encryption.
        const int pages = ops && FileName.contains(QStringLiteral("[last page"), Qt::CaseInsensitive)
                              ? ops->PageCount(FileName)
                              : 0;
        if (view)
            SetInitialView(FileName);
        Protect(FileName);
        FillLastPage(FileName, pages);
        return crOK;
    }
    // Only the first page number is filled in now; the page count follows once the document is
    // open. With plain macros, "Mail [page]-[last page].pdf" becomes "Mail 1-[last page].pdf" here
    // and, for 12 pages, "Mail 1-12.pdf" in LastPageName.
    QString name = PageMacroName(FileName);
    // Done on the file before the editor opens it, so that the headers and footers drawn later are
    // not affected and the editor loads the changed pages.
    if (pdf->Options().testFlag(TPDFFileProperties::poNoSearchable) && !xps) {
        TPDFErrorInfo error;
        if (!MakePDFFileNonSearchable(FileName, FileName, &error))
            props->AddLog(liWarning, FileName, error.Text());
    }
    TPDFPageEditor document;
    if (!document.Open(FileName)) {
        props->AddLog(liError, FileName, document.LastError());
        return crSkip;
    }

    const TConvertResult result = crOK;
    // The attachment titles of the pages, for the "[attachment]" macro.
    QHash<int, QString> outlines;
    int currentPage = 0;
    const bool attachmentMacro = decorate && title && HasAttachmentMacro(*title);
    if (attachmentMacro) {
        // Outline pages count from 0 and currentPage from 1, hence the shift: an item on page 0 is
        // stored under 1. Items without a page are negative and left out. When several items share
        // a page, the last one gives the title.
        for (const TPDFOutlineItem &item : document.Outlines())
            if (item.Page >= 0)
                outlines.insert(item.Page + 1, item.Title);
        // The handler holds currentPage by reference, so the drawing loop changes its answer
        // simply by moving on. A page without an outline item yields an empty title.
        MacroEvents().append([&](TMacro &Macro, bool &Handled) {
            if (!Macro.IsName(QStringLiteral("attachment")))
                return;
            Macro.Value = Macro.Get(outlines.value(currentPage));
            Handled = true;
        });
    }
    // The handler refers to local variables and has to go before they do, on a throw as well.
    // removeLast takes whatever was appended last, so anything adding a handler in between must
    // also remove it again.
    const auto dropHandler = qScopeGuard([&] {
        if (attachmentMacro)
            MacroEvents().removeLast();
    });

    bool finished = false;
    try {
        if (decorate) {
            const int count = document.PageCount();
            // Built once for all pages. It is null without a title; the loop leaves the page
            // before using it in that case.
            std::unique_ptr<TPDFComment> pictures = title ? std::make_unique<TPDFComment>(title) : nullptr;
            for (int page = 0; page < count; ++page) {
                currentPage = page + 1;
                // The general decoration comes first, so pictures and texts of the header and
                // footer are painted over it.
                DecoratePage(document, page);
                if (!title)
                    continue;
                const QSizeF size = document.PageSize(page);
                for (const bool header : {true, false}) {
                    const QImage &image = header ? pictures->HeaderImage() : pictures->FooterImage();
                    if (!image.isNull())
                        document.DrawImage(page, pictures->ImageRect(header, size), image);
                }
                const int pageWidth = qRound(size.width());
                // The numeration moves on before the captions of the page are built, the same
                // order as in CommentTIFF.
                title->Numeration()->NextPage(page + 1);
                const TCommentContext context = InitCommentContext(page + 1, count, FileName);
                for (TCommentProperties *comment : {title->Header(), title->Footer()}) {
                    if (!comment->Visible())
                        continue;
                    const bool footer = comment == title->Footer();
                    for (const auto position : Positions) {
                        if (!comment->IsComment(position))
                            continue;
                        TCommentBlock *block = comment->Text(position);
                        const QString text = comment->Caption(block, context);
                        SelectBlockFont(document, *block->Font(), text);
                        const int w = qRound(document.TextWidth(text));
                        const int x = CommentTextX(position, pageWidth, w, block->Margin());
                        // The margin is scaled by 96, as in CommentTextX: 0.5 gives 48.
                        const int y = qRound(comment->Margins.Y * 96);
                        document.DrawText(page, x, y, footer, text, ColorToDrawColor(block->Font()->Color()));
                        // Tests the text as written, since the caption no longer contains the
                        // macro. The link leads to page 0, the start of the document.
                        if (block->Text().toUpper().contains(QStringLiteral("[CONTENT"))) {
                            const double h = document.TextHeight();
                            // y marks the lower edge of the text, counted from the top for a
                            // header and from the bottom for a footer, while the link wants its
                            // top edge. With a page 1056 high, y 48 and h 16, the header link
                            // starts at 32 and the footer link at 992.
                            const double top = footer ? size.height() - y - h : y - h;
                            document.AddPageLink(page, QRectF(x, top, w, h), 0);
                        }
                    }
                }
            }
        }
        if (!pdf->Version().isEmpty())
            document.SetVersion(pdf->Version());
        if ((embed || unsupportedEmbed) && !xps)
            EmbedFilesToAttach(document);

        name = LastPageName(name, document.PageCount());
        if (title) {
            const QString log = title->Log();
            if (!log.isEmpty())
                props->AddLog(liMessage, name, log);
        }
        if (xps) {
            const QString temp = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
            // The writer is declared after this guard and is therefore destroyed before the
            // temporary file it loaded is deleted.
            const auto removeTemp = qScopeGuard([&] { RemoveFilePath(temp); });
            TxPDF writer;
            // The steps stop at the first failure. An empty error text of the editor means that
            // the writer failed, so its message is used instead.
            if (temp.isEmpty() || !document.Save(temp) || !writer.LoadFromFile(temp) || !writer.SaveToXPS(name))
                throw Exception(document.LastError().isEmpty() ? writer.LastErrorStr() : document.LastError());
        } else {
            ProtectAndSave(document, name);
        }
        finished = true;
    } catch (const EPDFFileError &) {
        // Encryption or signing failed: the file fails, and no unprotected
        // copy of it stays behind.
        if (name != FileName)
            RemoveFilePath(FileName);
        // Passed on instead of logged, so that a file whose protection failed is not mistaken for
        // one that was merely skipped.
        throw;
    } catch (const std::exception &e) {
        // The file fails: neither the unfinished page file nor anything half
        // written stays under the output's name.
        const auto *own = dynamic_cast<const Exception *>(&e);
        props->AddLog(liError, FileName,
                      own && !own->Message().isEmpty() ? own->Message() : QStringLiteral("Problem document"));
        if (name != FileName)
            RemoveFilePath(name);
        RemoveFilePath(FileName);
        return crSkip;
    }
    if (!finished)
        return result;
    // The result was saved under a new name, so the page file is dropped and the recorded outputs
    // are renamed with it; steps that read Destinations() would otherwise look for a file that is
    // gone.
    if (name != FileName) {
        RemoveFilePath(FileName);
        for (QString &file : Destinations())
            if (file == FileName)
                file = name;
        if (Destination() == FileName)
            SetDestination(name);
    }
    // A file of exactly the limit stays whole, and a limit of 0 means no splitting. The whole file
    // is removed only when the split reports success.
    if (pdf->SplitSize() > 0 && FileStatusOf(name).Size > pdf->SplitSize()) {
        if (SplitPDFBySize(name, name, pdf->SplitSize()))
            RemoveFilePath(name);
    }
    return result;
}

// The order matters: information and view are written into the saved file while it is still open
// to changes, and protection comes last. Only a failed save throws here directly; missing
// information is a warning.
void TMailTaskOther::ProtectAndSave(TPDFPageEditor &PDF, const QString &Name)
{
    TPDFFileProperties *pdf = Properties()->PDF();
    if (!PDF.Save(Name))
        throw Exception(PDF.LastError());
    if (!pdf->SetInfo(Name))
        Properties()->AddLog(liWarning, Name, QStringLiteral("Cannot write the document information"));
    if (pdf->View()->PageLayout() != TPDFViewProperties::plNoPreference || !pdf->View()->IsDefault())
        pdf->View()->UpdateDocument(Name);
    Protect(Name);
}

// Works in two steps: all files are embedded first, and then each is made reachable by a mark, by
// a link on a page or as an attachment of the document.
void TMailTaskOther::EmbedFilesToAttach(TPDFPageEditor &PDF)
{
    TMailAttachFiles *files = MailContextManagerExists() ? MailContextManager().Attaches() : nullptr;
    if (!files || files->Count() == 0)
        return;
    // The list is read until the very end of the method, so it is emptied only on leaving, and
    // also when embedding throws; its files must not turn up in a later output.
    const auto clear = qScopeGuard([files] { files->Clear(); });
    // Inside the document nothing else has a name: the files keep the names
    // the message gave them, made unique only among themselves.
    QSet<QString> embedded; // case folded
    QStringList names;
    QList<int> ids;
    for (int i = 0; i < files->Count(); ++i) {
        const TAttachFile &file = files->GetFile(i);
        const QString wanted = file.EmbedName.isEmpty() ? QFileInfo(file.Name).fileName() : file.EmbedName;
        // Names are compared without case: after "Plan.pdf", a file called "plan.PDF" counts as
        // taken and gets another name.
        const QString name = FreeFileName(
            wanted, [&](const QString &Candidate) { return embedded.contains(Candidate.toCaseFolded()); });
        embedded.insert(name.toCaseFolded());
        // An attachment that cannot be embedded fails the output: it is
        // never delivered without it.
        const int id = PDF.EmbedFile(file.Name, file.ContentType, name);
        if (id < 0)
            throw Exception(QStringLiteral("Cannot embed the attachment \"%1\": %2").arg(name, PDF.LastError()));
        names << name;
        ids << id;
    }
    // Without aotInfo the links of the pages are not looked at. Each file gets a mark on the first
    // page instead, placed by its index and labelled from "Attach 0" upwards.
    if (!Properties()->Attach().testFlag(aotInfo)) {
        for (int i = 0; i < ids.size(); ++i)
            PDF.AddFileAttachmentMark(0, i, ids[i], QStringLiteral("Attach ") + QString::number(i));
        return;
    }
    // The page lists the attachments: their links (to the files on disk)
    // open the embedded files.
    QHash<QString, int> byFile; // file name on disk (case folded) -> embedded file
    QHash<int, QString> nameOf;
    for (int i = 0; i < ids.size(); ++i) {
        // Links are matched by the name on disk but show the name used inside the PDF. If two
        // files share a disk name the later one takes the entry, and the earlier one is still
        // added to the document at the end.
        byFile.insert(QFileInfo(files->GetFile(i).Name).fileName().toCaseFolded(), ids[i]);
        nameOf.insert(ids[i], names[i]);
    }
    QSet<int> linked;
    for (int page = 0; page < PDF.PageCount(); ++page) {
        const QList<TPDFPageLink> links = PDF.Links(page);
        // Walked from the last link to the first, because removing an annotation would shift the
        // indexes of those behind it.
        for (auto it = links.crbegin(); it != links.crend(); ++it) {
            if (!it->Address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
                continue;
            const QString path = QUrl::fromPercentEncoding(it->Address.mid(7).toUtf8());
            const QString fileName = QFileInfo(path).fileName();
            const int id = byFile.value(fileName.toCaseFolded(), -1);
            if (id >= 0) {
                PDF.AddEmbeddedFileLink(page, it->Rect, id, ConvTranslate("Open attached file"), nameOf.value(id));
                linked.insert(id);
            }
            // No link of the page opens a file outside the document.
            PDF.RemoveAnnotation(page, it->Index);
        }
    }
    // A file that no page link led to would otherwise be in the PDF with no way to open it.
    for (const int id : std::as_const(ids))
        if (!linked.contains(id))
            PDF.AddDocumentAttachment(id);
}
