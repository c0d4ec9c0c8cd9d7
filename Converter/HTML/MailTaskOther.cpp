/*
 * Turns converted mails into paged outputs: PDF, XPS, DOC, RTF, TIFF, JPEG and EMF. ConvertMail
 * collects page text in the context and merely counts messages that have nothing but a rich-text
 * body; Commit then renders the pages, merges the converted attachments with them, finishes the
 * file and may pack it into an archive. In a combining job the single outputs are left unfinished,
 * and EndCombine merges and finishes them as one. The renderer fetches its text through callbacks
 * that read FCommitContext, which is set only while Commit runs. Steps that rename a file carry
 * the new name into Destinations() and Destination(), where later steps look for it.
 */
#include "MailTaskOther.h"
#include "FileNameBytes.h"
#include "tasks/ConvAttachDoc.h"
#include "ConvDest.h"
#include "DocCombine.h"
#include "DocEngines.h"
#include "FileList.h"
#include "Formats/PDF/PDFCombineParams.h"
#include "GUITaskController.h"
#include "Exceptions.h"
#include "HTMProp.h"
#include "model/MailAttachRef.h"
#include "tasks/MailContextMgr.h"
#include "model/MailFileName.h"
#include "TIFFPages.h"
#include "Formats/PDF/PDFFileOps.h"
#include "TIFFWriter.h"
#include "TemplateEngine.h"
#include "xFileUtil.h"
#include "xPDF7.h"
#include "tasks/xWordUtils.h"
#include "OutputFile.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QUrl>

using namespace MailOptions;

namespace {

// A null attachment, one without content and one that cannot be opened all give an empty array,
// which GetImage reports as no picture. The device may have been read before, hence the return to
// its start.
QByteArray ReadAll(const std::shared_ptr<IMailAttach> &Attach)
{
    const std::shared_ptr<QIODevice> content = Attach ? Attach->Content() : nullptr;
    if (!content || (!content->isOpen() && !content->open(QIODevice::ReadOnly)))
        return QByteArray();
    content->seek(0);
    return content->readAll();
}

// The link text of a picture as the page encodes it: URL-encoded, blanks as
// "%20".
QString EncodeLink(const QString &Text)
{
    // The table of attachment addresses and the link looked up in it both pass through here, so
    // they are compared in the same form: "My pic.png" becomes "My%20pic.png", while slashes and
    // colons stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(Text, "/:._-~")).replace(QLatin1String("+"), QLatin1String("%20"));
}

qint64 FileSize(const QString &FileName)
{
    return FileStatusOf(FileName).Size;
}

// Moves File to Dest, copying across file systems; an existing Dest is
// replaced only once the copy is complete. Error says why it failed.
bool MoveFileTo(const QString &File, const QString &Dest, QString &Error)
{
    return MoveFileReplacing(File, Dest, &Error);
}

} // namespace

TMailTaskOther::TMailTaskOther(TCustomProperties *Properties) : TMailHTMLTask(Properties)
{
    // Needs "this->", because the parameter hides the method of the same name.
    THTMLConvertProperties *html = this->Properties()->HTMLProperties();
    html->WriteCombineFiles(false);
    html->SetDefFontName(QStringLiteral("Arial Unicode MS"));
    html->SetCmdFitImages(this->Properties()->Attach().testFlag(aotFitImages));
}

TMailTaskOther::~TMailTaskOther()
{
    // The renderer goes before the page lists it asks for.
    FHTMTask.reset();
}

std::unique_ptr<TMailTask> TMailTaskOther::NewTask(TCustomProperties *Properties) const
{
    return std::make_unique<TMailTaskOther>(Properties);
}

std::unique_ptr<TMailHCLTask> TMailTaskOther::CreateRenderer()
{
    return std::make_unique<TMailHCLTask>(Properties()->HTMLProperties());
}

// Made on first use and kept for later commits. The callbacks look at FCommitContext when they are
// called, not when they are installed, so one renderer serves each message in turn; outside Commit
// the text callbacks report that they have nothing.
TMailHCLTask *TMailTaskOther::Renderer()
{
    if (!FHTMTask) {
        FHTMTask = CreateRenderer();
        FHTMTask->SetOnGetStrings([this](const QString &, QStringList &Lines) {
            if (!FCommitContext)
                return false;
            Lines = FCommitContext->Pages;
            return true;
        });
        FHTMTask->SetOnGetStream([this](const QString &) -> std::unique_ptr<QIODevice> {
            if (!FCommitContext)
                return nullptr;
            // The page text stays Unicode: UTF-8 with its mark.
            auto buffer = std::make_unique<QBuffer>();
            // The data must be set before the buffer is opened, since an open QBuffer ignores
            // setData. The three bytes in front are the UTF-8 mark.
            buffer->setData("\xEF\xBB\xBF" + FCommitContext->Pages.join(QStringLiteral("\r\n")).toUtf8());
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        });
        FHTMTask->SetOnGetImage([this](QObject *, const QString &Src, QByteArray &Data) { return GetImage(Src, Data); });
    }
    return FHTMTask.get();
}

void TMailTaskOther::AfterConvertMessage()
{
    TMailHTMLTask::AfterConvertMessage();
    // The table maps addresses to positions in the picture list of one message. Kept for the next
    // message, it would hand out the wrong pictures.
    FAttachURLs.clear();
    FAttachURLsBuilt = false;
}

bool TMailTaskOther::GetImage(const QString &Src, QByteArray &Data)
{
    IDynamicAttachList *pictures = AttachImages();
    if (Src.startsWith(QLatin1String("attach://"))) {
        bool ok = false;
        const int n = Src.mid(9).toInt(&ok);
        // The number comes from the page: only a picture of the list.
        if (!ok || !pictures || n < 0 || n >= pictures->Count())
            return false;
        Data = ReadAll(pictures->GetAttach(n));
        return !Data.isEmpty();
    }
    if (IDynamicAttachList *inline_ = HTMLImages())
        for (int i = 0; i < inline_->Count(); ++i) {
            const std::shared_ptr<IMailAttach> a = inline_->GetAttach(i);
            // The first attachment that matches decides the answer; if it is empty, the search
            // does not go on.
            if (a && IsAttachReferencedBy(Src, *a)) {
                Data = ReadAll(a);
                return !Data.isEmpty();
            }
        }
    if (!pictures)
        return false;
    if (!FAttachURLsBuilt) {
        // A flag of its own marks the table as built, so a list that yields no entries is not
        // walked again for each picture of the page.
        FAttachURLsBuilt = true;
        for (int i = 0; i < pictures->Count(); ++i)
            FAttachURLs.insert(EncodeLink(GetAttachURL(pictures->GetAttach(i), i)), i);
    }
    int index = FAttachURLs.value(EncodeLink(Src), -1);
    // Second attempt with the bare file name: a source ending in "img/logo.png" is found here if
    // the table holds "logo.png".
    if (index < 0)
        index = FAttachURLs.value(QFileInfo(QUrl(Src).path()).fileName(), -1);
    if (index < 0)
        return false;
    Data = ReadAll(pictures->GetAttach(index));
    return !Data.isEmpty();
}

TConvertResult TMailTaskOther::ConvertMail(TMailContext &Context)
{
    // Such a message adds no page text. Commit compares the two counters and takes the rich-text
    // route only if they are equal, so both must go up together.
    if (FMsg && Properties()->ConvertType() != mctHTML && HasOnlyRTFBody(*FMsg)) {
        auto &context = static_cast<TMailHTMLContext &>(Context);
        ++context.Messages;
        ++context.RtfOnly;
        return crOK;
    }
    return TMailHTMLTask::ConvertMail(Context);
}

// Needs a message: FMsg is used without a test, and Commit calls this only when there is one.
TConvertResult TMailTaskOther::WriteRTFOnly(const QString &Dest)
{
    TMailProperties *props = Properties();
    // RTF is 8-bit text: its characters are the bytes.
    const QByteArray rtf = FMsg->Body(mbtRTF).toLatin1();
    if (props->ConvertType() == mctRTF) {
        WriteOutputFile(Dest, rtf);
        return crOK;
    }
    // A Word output gets a Word document: the RTF is converted. Where that
    // cannot be done the RTF is kept under its own extension, never as a
    // Word file that is none.
    const QString temp = MakeTempFileNameInTempDir(QStringLiteral("rtf"));
    if (temp.isEmpty())
        throw Exception(QStringLiteral("Cannot create a temporary file for ") + Dest);
    const auto removeTemp = qScopeGuard([&] { RemoveFilePath(temp); });
    WriteOutputFile(temp, rtf);
    QString error;
    if (WordConvertFile(temp, Dest, &error))
        return crOK;
    // "Mail.doc" becomes "Mail.rtf".
    const QString rtfName = RemoveFileExt(Dest, true) + QStringLiteral(".rtf");
    QString reason;
    if (!MoveFileTo(temp, rtfName, reason))
        throw EInOutError(QStringLiteral("Cannot write the file"), rtfName, reason);
    props->AddLog(liWarning, rtfName, QStringLiteral("The message has only a rich-text body; it was kept as RTF: ") + error);
    if (!Destinations().contains(rtfName))
        Destinations().append(rtfName);
    // The outputs now name the file that really exists. The name first asked for was never
    // written.
    SetDestination(rtfName);
    return crOK;
}

// The order of the steps carries the result: render, queue the files to embed, merge and finish,
// deal with attached documents, fill in page counts, pack. Each step works on what the one before
// left on disk.
TConvertResult TMailTaskOther::Commit(TMailContext &Context, const QString &Dest)
{
    TMailProperties *props = Properties();
    const TMailConvertType type = props->ConvertType();
    const TAttachOptions attach = props->Attach();
    auto &context = static_cast<TMailHTMLContext &>(Context);
    // Gives the renderer's callbacks access to the pages. The guard clears the pointer on each way
    // out, exceptions included, since the context belongs to the caller.
    FCommitContext = &context;
    const auto done = qScopeGuard([this] { FCommitContext = nullptr; });

    // Equal counters mean that no message had anything to render. If three messages were converted
    // and two were rich text only, there are pages, and the normal route is taken.
    if (context.Pages.isEmpty() && context.Messages > 0 && context.RtfOnly == context.Messages) {
        if (type != mctDOC && type != mctRTF)
            return crSkip;
        // For formats other than DOC and RTF the mail is skipped above; these two can take the
        // rich text itself.
        return FMsg ? WriteRTFOnly(Dest) : crOK;
    }
    if (context.Pages.isEmpty())
        return crOK;

    TMailHCLTask *renderer = Renderer();
    // What the renderer logs (a page file that could not be written, and
    // why) is the job's to tell.
    THTMLConvertProperties *html = props->HTMLProperties();
    const auto renderLog = html->OnLog;
    html->OnLog = [props](TCustomProperties *, TLogInfo Info, const QString &File, const QString &Msg) {
        props->AddLog(Info, File, Msg);
    };
    // The properties outlive this call, so the earlier log handler is put back even if rendering
    // throws.
    const auto restoreLog = qScopeGuard([html, renderLog] { html->OnLog = renderLog; });
    if (props->Preview())
        renderer->Properties()->SetPreview(true);
    renderer->SetController(Controller());
    renderer->OnProgress = OnProgress;
    renderer->SetDestination(Dest);
    props->HTMLProperties()->SetPreview(props->Preview());
    TConvertResult result = renderer->Convert(QString(), Dest, nullptr);
    if (renderer->IsCanceled()) {
        MarkCanceled();
        result = crCancel;
    } else if (!renderer->Destinations().isEmpty()) {
        // The task's own destination is entered before the files of the renderer, and names
        // already listed are not added twice.
        if (!Destination().isEmpty() && !Destinations().contains(Destination()))
            Destinations().append(Destination());
        for (const QString &file : std::as_const(renderer->Destinations()))
            if (!Destinations().contains(file))
                Destinations().append(file);
        // The renderer is reused. Left in place, these names would be added again to the outputs
        // of the next message.
        renderer->Destinations().clear();
    }
    if (result != crOK)
        return result;

    // Has to happen before the merge below, because finishing the PDF is what embeds the queued
    // files and empties the queue.
    if (type == mctPDF && attach.testFlag(aotAttachPDF) && Attaches() && Attaches()->Count() > 0)
        AddFilesToAttach();
    if (type == mctPDF || type == mctXPS) {
        // An attached message is left unmerged unless it is to be both converted and kept
        // separate. With aotOneAttachPerMail nothing is merged here for any message; the documents
        // are joined with it further down.
        const bool keepApart = Embedded() && !(attach.testFlag(aotConvertMsg) && attach.testFlag(aotSeparateMsg));
        if (!keepApart && !attach.testFlag(aotOneAttachPerMail))
            result = CombineMessagePDF(Dest);
    } else if (type == mctTIFF && !Embedded()) {
        // Without a combine list the rendered file stands alone. Otherwise Dest is taken off the
        // list once it has been dealt with.
        TMailCombineList *list = MailContextManager().CombineList(*this);
        const QStringList files = list ? list->Files : QStringList{Dest};
        result = CombineTIFF(files, Dest);
        if (list)
            list->Remove(Dest);
    }

    const QString folder = AttachedDocumentFolder();
    const bool pdfLike = type == mctPDF || type == mctXPS;
    // OneOutputPerDocument finishes Dest by itself. Without this flag the same file would be
    // finished a second time below and get its headers twice.
    bool finishedApart = false;
    if (!folder.isEmpty() && IsFolderPath(folder) && result == crOK) {
        if (attach.testFlag(aotSeparateDocuments) && attach.testFlag(aotOneAttachPerMail) && pdfLike) {
            result = OneOutputPerDocument(folder, Dest);
            finishedApart = true;
        } else if (attach.testFlag(aotSeparateDocuments)) {
            MoveAttachedDocuments();
        } else if (type == mctDOC || type == mctRTF) {
            JoinDocuments(folder, Dest);
        }
    }
    // One output per attachment leaves the message's own PDF out of any
    // merge; it is still finished (encrypted, signed, ...) as asked.
    if (pdfLike && attach.testFlag(aotOneAttachPerMail) && !finishedApart && !props->CombineFiles() && !Embedded()
        && result == crOK && IsFilePath(Dest))
        result = FinishPDF(Dest);

    // Runs after the merge, so the pages of the attachments are numbered as well. Splitting or
    // renaming may have removed Dest by now, hence the test.
    if (type == mctTIFF && !props->CombineFiles() && PathExists(Dest))
        CommentTIFF(Dest);
    // PDF, XPS and TIFF outputs get their page count in the name when they
    // are finished; every other paged output gets it here, from the pages
    // the renderer wrote.
    QString written = Dest;
    if (type == mctDOC || type == mctRTF || type == mctJPEG || type == mctEMF) {
        const int pages = renderer->PageCount();
        written = FillLastPage(Dest, pages);
        // A copy is walked, because FillLastPage changes the entries of Destinations() as it
        // renames files.
        const QStringList files = Destinations();
        for (const QString &file : files)
            FillLastPage(file, pages);
    }
    // Uses the name the file has after its page count was filled in. In a combining job the single
    // outputs are left for the merge and not packed.
    if (!props->CombineFiles() && attach.testFlag(aotZipOriginal) && PathExists(written))
        result = PackZip(written);
    return result;
}

// Fills the queue that EmbedFilesToAttach later reads and clears. The files must stay on disk
// until then.
void TMailTaskOther::AddFilesToAttach()
{
    TMailAttachFiles *files = MailContextManager().Attaches();
    IDynamicAttachList *list = Attaches();
    if (!files || !list)
        return;
    const bool keepSaved = Properties()->Attach().testFlag(aotSave);
    QString copies;
    for (int i = 0; i < list->Count(); ++i) {
        const std::shared_ptr<IMailAttach> a = list->GetAttach(i);
        // The numbering of attachment files starts at 1. Attachments that were not saved as a file
        // are passed over.
        const QString name = GetAttachFileName(a, i + 1);
        if (name.isEmpty() || !IsFilePath(name))
            continue;
        // Inside the PDF the file has the name the message gave it.
        const QString embedName = SanitizeFileName(a->FileName());
        if (!keepSaved) {
            // Written only to be embedded: it goes with the list.
            Destinations().removeAll(name);
            files->Add(name, a->ContentType(), embedName);
            continue;
        }
        // The user keeps the saved file: a copy is embedded (and deleted).
        if (copies.isEmpty())
            copies = CreateTempFolderName();
        if (copies.isEmpty())
            throw EInOutError(QStringLiteral("Cannot create a temporary folder"));
        // The copy keeps its file name, because EmbedFilesToAttach matches the links of the page
        // by the name on disk.
        const QString copy = copies + u'/' + QFileInfo(name).fileName();
        TOutputFile out(copy, TOutputReplace::NewOnly);
        // The copy counts only if opening, writing and committing all succeed; any failure ends
        // the output, so that no attachment is silently left out.
        if (!out.Valid() || !out.WriteFileContents(name) || !out.Commit())
            throw EInOutError(QStringLiteral("Cannot write the file"), copy, out.ErrorString());
        files->Add(copy, a->ContentType(), embedName);
    }
}

namespace {

// The files below a folder, sub-folders included, in sorted order.
QStringList FilesBelow(const QString &Folder)
{
    // QDirIterator promises no order. Sorting gives the attachments the same sequence on each run.
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort(Qt::CaseInsensitive);
    return files;
}

} // namespace

// Merges the message with each attached document in turn. The message's own file is finished last:
// it goes into every merge, and by then finishing may have encrypted, renamed or split it.
TConvertResult TMailTaskOther::OneOutputPerDocument(const QString &Folder, const QString &Dest)
{
    // The closing slash belongs to the cut-off part: below "/tmp/a" the file "/tmp/a/x/doc.pdf"
    // leaves "x/doc.pdf", so sub-folders are repeated under the attachment folder.
    const QString base = QDir(Folder).absolutePath() + u'/';
    const bool attachesFirst = Properties()->Attach().testFlag(aotAttachesFirst);
    TConvertResult result = crOK;
    for (const QString &document : FilesBelow(Folder)) {
        QString output = AttachFolder() + QFileInfo(document).absoluteFilePath().mid(base.size());
        // The message's own output is never merged into itself.
        if (QFileInfo(output).absoluteFilePath() == QFileInfo(Dest).absoluteFilePath())
            output = MakeUniqueFileName(output);
        const QStringList files = attachesFirst ? QStringList{document, Dest} : QStringList{Dest, document};
        // Read by ProcessCombineInstructions while the merge runs, so it has to be set before the
        // call.
        FShowContent = true;
        // Only a cancelled merge ends the loop; the message's own file is then left unfinished
        // too.
        if (CombinePDFFiles(*this, output, CombineParams(files, 6, std::nullopt, false)) == crCancel) {
            result = crCancel;
            break;
        }
        FinishPDF(output);
    }
    if (result != crCancel) {
        const TConvertResult finished = FinishPDF(Dest);
        if (result == crOK)
            result = finished;
    }
    return result;
}

void TMailTaskOther::JoinDocuments(const QString &Folder, const QString &Dest)
{
    QList<TCombinePart> parts;
    // Empty documents are left out. If none remains, the rendered file stays as it is.
    for (const QString &document : FilesBelow(Folder))
        if (FileStatusOf(document).Size > 0)
            parts.append({document, CombineCaption(document, Properties()->List())});
    if (parts.isEmpty())
        return;
    // The message's document is the start; every converted attachment
    // follows on a new page under a line naming it.
    CombineRTFFiles(parts, Dest, Properties()->ConvertType() == mctDOC, true, true);
}

void TMailTaskOther::RenameUnmergedFile(const QString &FileName, const QString &Dest)
{
    // The file stays beside the destination under a name that says where
    // it belongs.
    const QString name = RemoveFileExt(Dest, true) + QStringLiteral(" - ") + QFileInfo(FileName).fileName();
    QString reason;
    if (!MoveFileTo(FileName, name, reason))
        Properties()->AddLog(liError, FileName, reason);
}

void TMailTaskOther::ShowMergeResult(TGUIPDFMergeData &Data)
{
    // An attached message's merge is the outer message's business.
    if (Embedded() || !Controller())
        return;
    Data.AutoClose = true;
    // The number shown counts from 1, so the third file appears as "3 - " and its subject. Without
    // a message the subject stays empty.
    Data.Info = QString::number(FileIndex() + 1) + QStringLiteral(" - ") + (FMsg ? FMsg->Subject() : QString());
    TConvertResult answer = crOK;
    Controller()->CustomEvent(this, GUIEventPDFMerge, answer, &Data);
}

// Common setup for all PDF merges of this task. The callbacks hold the task's pointer, so the
// parameters must not outlive it. Names is left unset when the caller has no list of names to
// offer.
TPDFCombineParams TMailTaskOther::CombineParams(const QStringList &Files, int BookmarkMode,
                                                const std::optional<QStringList> &Names, bool Append)
{
    TPDFCombineParams params;
    InitPDFCombineParams(params, Append, Files, TPDFBookmarkProperties::TFileBookmarks::fromInt(BookmarkMode), Names);
    params.OnFileError = [this](const QString &FileName, const QString &, const QString &Dest) {
        RenameUnmergedFile(FileName, Dest);
    };
    params.OnReport = [this](TGUIPDFMergeData &Data) { ShowMergeResult(Data); };
    // Links from the message to its converted attachments now point into
    // the merged document.
    params.OnBeforeSave = [](const TPDFCombineParams &, TPDFCombineInstuctions &, IPDFMergedDocument &PDF) {
        PDF.RepairPartLinks();
    };
    return params;
}

// Called while a merge is being set up. The instructions may be of another kind than PDF, hence
// the cast; the table of contents is added only if the caller set FShowContent beforehand.
void TMailTaskOther::ProcessCombineInstructions(TCombineInstructions *Instructions)
{
    TMailHTMLTask::ProcessCombineInstructions(Instructions);
    if (auto *pdf = dynamic_cast<TPDFCombineInstuctions *>(Instructions); pdf && FShowContent)
        pdf->Content()->Assign(*Properties()->TOC());
}

TConvertResult TMailTaskOther::CombineMessagePDF(const QString &Dest)
{
    TMailCombineList *list = MailContextManager().CombineList(*this);
    // A missing list gives no files, and then the merge below is not entered. That is why list can
    // be used there without a test.
    const QStringList files = list ? list->Files : QStringList();
    const bool combine = Properties()->CombineFiles();
    TConvertResult result = crOK;
    // Only the message's own output: nothing to merge.
    if (files.size() > 1 || (files.size() == 1 && files.first() != Dest)) {
        // In a combining job the contents belong to the combined file, where EndCombine asks for
        // them; a table in each part would repeat them.
        FShowContent = !combine;
        result = CombinePDFFiles(*this, Dest, CombineParams(files, 2, list->Map, true));
    }
    // In a combining job this output is only a part of the combined file,
    // which is finished once as a whole: a part finished on its own would
    // carry headers twice and, encrypted, could not be merged at all.
    if (combine || result == crCancel) {
        if (list)
            list->Remove(Dest);
        return result;
    }
    // Finishing also follows a merge that ended with something other than success or cancellation.
    // The first result that is not crOK is the one returned.
    const TConvertResult finished = FinishPDF(Dest);
    if (result == crOK)
        result = finished;
    if (list)
        list->Remove(Dest);
    return result;
}

// Closes the job after the single mails. The mails' own outputs are merged into the job's
// destination, which is finished here once; without a merge, a PDF or XPS file already at that
// destination is still finished.
TConvertResult TMailTaskOther::EndCombine(const QString &Dest)
{
    TConvertResult result = TMailHTMLTask::EndCombine(Dest);
    if (result != crOK)
        return result;
    TMailProperties *props = Properties();
    const TMailConvertType type = props->ConvertType();
    const QString jobDest = props->Destination();
    if (props->CombineFiles() && IsNeedCombine()) {
        if (jobDest.isEmpty())
            return crCancel;
        if (type == mctTIFF) {
            // The parts are merged in the order in which CombineFiles holds them.
            QStringList files;
            for (const auto &entry : CombineFiles())
                files << entry.first;
            return CombineTIFF(files, jobDest);
        }
        if (type == mctJPEG)
            return crCancel;
        if (type == mctPDF || type == mctXPS) {
            QStringList files, names;
            for (const auto &entry : CombineFiles())
                files << entry.first;
            // These names come from the job's list of source files, not from the intermediate
            // outputs given in files.
            if (TFileList *list = props->List())
                for (int i = 0; i < list->Count(); ++i)
                    names << list->GetFile(i);
            // An attached message does not get a table of contents of its own.
            FShowContent = !Embedded();
            result = CombinePDFFiles(*this, jobDest, CombineParams(files, 3, names, false));
            // Nothing merged leaves nothing to finish.
            if (result != crCancel && IsFilePath(jobDest)) {
                const TConvertResult finished = FinishPDF(jobDest);
                if (result == crOK)
                    result = finished;
            }
            return result;
        }
        return crOK;
    }
    if ((type == mctPDF || type == mctXPS) && IsFilePath(jobDest))
        FinishPDF(jobDest);
    return crOK;
}

// ---------------------------------------------------------------------------
// TIFF

TConvertResult TMailTaskOther::CombineTIFF(const QStringList &Files, const QString &Dest)
{
    // This branch does not use Files: the other method takes the combine list itself, since it
    // needs to know which entry is the message.
    if (Properties()->Attach().testFlag(aotOneAttachPerMail))
        return OneTIFFPerAttachment(Dest);
    if (Files.size() > 1) {
        // Dest may be among the files being read, so the merge relies on the writer replacing it
        // no earlier than Commit.
        TTIFFFileWriter writer(Dest);
        for (const QString &file : Files)
            if (FileSize(file) > 0)
                AddTIFFPages(writer, file);
        // If no file contributed a page nothing is committed, and Dest keeps its content.
        if (writer.PageCount() > 0)
            writer.Commit();
    }
    if (!Properties()->TIFF()->Multipage() && PathExists(Dest))
        SplitTIFFPages(Dest);
    return crOK;
}

// Writes one TIFF per attachment, each with the pages of the message added. Without any usable
// attachment the message becomes the single output. All entries are taken off the combine list at
// the end.
TConvertResult TMailTaskOther::OneTIFFPerAttachment(const QString &Dest)
{
    TMailProperties *props = Properties();
    TMailCombineList *list = MailContextManager().CombineList(*this);
    QStringList files = list ? list->Files : QStringList{Dest};
    if (files.isEmpty())
        files << Dest;
    // Entry 0 is the message's own output.
    if (props->Attach().testFlag(aotAttachesFirst) && files.size() > 1)
        files.prepend(files.takeLast());
    // With attachments first, the message came last in the list: [a, b, message] has just been
    // turned into [message, a, b]. So entry 0 is the message in both cases, and the loop below
    // starts at 1.
    const QString message = files.first();
    QString pattern = Dest;
    // More than two entries mean at least two attachments, which would all get the same name if
    // the pattern has no macro. "Mail.tif" becomes "Mail [attach].tif", and an attachment file
    // "Plan.tif" then gives "Mail Plan.tif".
    if (!pattern.contains(u'[') && files.size() > 2) {
        const QString stem = RemoveFileExt(pattern, true);
        pattern = stem + QStringLiteral(" [attach]") + pattern.mid(stem.size());
    }
    // Entry 0 stands for the message without an attachment and leaves the index empty. Macros not
    // known here are written back unchanged, so that CommentTIFF can still fill in page numbers.
    auto nameFor = [&](int Entry, const QString &AttachFile) {
        TTemplate tmpl(pattern, {}, QStringLiteral("[]="));
        for (TMacro &macro : tmpl) {
            if (macro.IsName(QStringLiteral("attach_index")))
                macro.Value = Entry > 0 ? macro.Get(Entry) : QString();
            else if (macro.IsName(QStringLiteral("attach")))
                macro.Value = MakeValidFileName(QFileInfo(AttachFile).completeBaseName());
            else if (macro.IsName(QStringLiteral("dest index")) || macro.IsName(QStringLiteral("dest_index")))
                macro.Value = macro.Get(FileIndex() + 1);
            else
                macro.Value = MacroAsWritten(macro);
        }
        return tmpl.Value();
    };
    QStringList made;
    for (int i = 1; i < files.size(); ++i) {
        // A missing or empty attachment file gets no output of its own.
        if (FileSize(files[i]) <= 0)
            continue;
        const QString name = nameFor(i, files[i]);
        props->LogMacro().Add(QStringLiteral("destination"), name);
        props->LogMacro().Add(QStringLiteral("dest index"), FileIndex() + 1);
        TTIFFFileWriter writer(name);
        const bool first = props->Attach().testFlag(aotAttachesFirst);
        AddTIFFPages(writer, first ? files[i] : message);
        AddTIFFPages(writer, first ? message : files[i]);
        writer.Commit();
        CommentTIFF(name);
        props->AddLog(liSuccess, name, QStringLiteral("File created successfully"));
        made << name;
    }
    if (!made.isEmpty()) {
        // The pages of the message are now part of each output, so its own file goes, unless one
        // of the outputs was given that very name.
        if (!made.contains(message))
            RemoveFilePath(message);
        // Split only after CommentTIFF has run, so that headers and footers count through the
        // whole file.
        if (!props->TIFF()->Multipage())
            for (const QString &file : std::as_const(made))
                SplitTIFFPages(file);
    } else {
        // No attachment could be used: the message's file itself is moved to the name the pattern
        // gives.
        const QString name = nameFor(0, QString());
        QString reason;
        if (name != message && !MoveFileTo(message, name, reason))
            throw EInOutError(QStringLiteral("Cannot create the file"), name, reason);
        props->AddLog(liSuccess, name, QStringLiteral("File created successfully"));
        if (!props->TIFF()->Multipage())
            SplitTIFFPages(name);
    }
    if (list)
        for (const QString &file : std::as_const(files))
            list->Remove(file);
    return crOK;
}

// Writes a file per page and then removes the source. A file with one page, or none that can be
// read, is left alone.
void TMailTaskOther::SplitTIFFPages(const QString &FileName)
{
    TTIFFPageReader reader(FileName);
    const int count = reader.PageCount();
    if (count <= 1)
        return;
    const QString stem = RemoveFileExt(FileName, true);
    const QString ext = FileName.mid(stem.size());
    for (int k = 1; k <= count; ++k) {
        // Three pages of "Mail.tif" become "Mail_Page1.tif" to "Mail_Page3.tif".
        TTIFFFileWriter writer(stem + QStringLiteral("_Page") + QString::number(k) + ext);
        const QImage page = reader.Next();
        // Thrown before the source is removed, so the complete file is still there after a
        // failure.
        if (page.isNull())
            throw Exception(QStringLiteral("Cannot split ") + FileName);
        AddTIFFPage(writer, page);
        writer.Commit();
    }
    // Closed first, because Windows does not delete a file that is still open in the usual way.
    reader.Close();
    RemoveFilePath(FileName);
}

QString TMailTaskOther::PageMacroName(const QString &FileName) const
{
    if (!FileName.contains(u'['))
        return FileName;
    TPageTitle *title = Properties()->Title();
    int first = 1;
    // With numbering carried on from the previous document, 10 pages so far make this file start
    // at 11.
    if (title && title->Numeration()->ContinuePrevDoc())
        first = title->Numeration()->TotalPages() + 1;
    TTemplate tmpl(FileName, {}, QStringLiteral("[]="));
    // Macros other than "page" are written back as they were, which leaves "[last page]" for
    // LastPageName.
    for (TMacro &macro : tmpl)
        macro.Value = macro.Name.compare(QStringLiteral("page"), Qt::CaseInsensitive) == 0 ? macro.Get(first)
                                                                                            : MacroAsWritten(macro);
    return tmpl.Value();
}

// Works out the name only; nothing on disk is renamed. A filled name may hit an existing file, so
// it is made unique, whereas a name without the macro is returned untouched.
QString TMailTaskOther::LastPageName(const QString &Name, int Pages)
{
    if (!Name.contains(QStringLiteral("[last page"), Qt::CaseInsensitive))
        return Name;
    TTemplate tmpl(Name, {}, QStringLiteral("[]="));
    for (TMacro &macro : tmpl)
        macro.Value = macro.Name.compare(QStringLiteral("last page"), Qt::CaseInsensitive) == 0 ? macro.Get(Pages)
                                                                                                 : MacroAsWritten(macro);
    return MakeUniqueFileName(tmpl.Value());
}

// Returns the name the file has afterwards. If the rename fails, that is the old one with its
// macro still in it, so callers should go on with the result and not with what they passed in.
QString TMailTaskOther::FillLastPage(const QString &FileName, int Pages)
{
    if (!FileName.contains(QStringLiteral("[last page"), Qt::CaseInsensitive) || !IsFilePath(FileName))
        return FileName;
    // A negative number means the caller does not know the count. If it cannot be found out here
    // either, 0 is used.
    if (Pages < 0) {
        if (Properties()->ConvertType() == mctTIFF)
            Pages = TIFFPageCount(FileName);
        else if (const auto ops = PDFFileOperations())
            Pages = ops->PageCount(FileName);
    }
    const QString name = LastPageName(FileName, std::max(Pages, 0));
    if (name == FileName || !(RenameFilePath(FileName, name) == 0))
        return FileName;
    // The recorded outputs follow the rename, since PackZip and the finishing steps look files up
    // by these names.
    for (QString &file : Destinations())
        if (file == FileName)
            file = name;
    if (Destination() == FileName)
        SetDestination(name);
    return name;
}

// Paints the header and footer into each page and writes the file anew. Without either, only the
// page count is logged and filled into the name.
void TMailTaskOther::CommentTIFF(const QString &FileName)
{
    TMailProperties *props = Properties();
    TPageTitle *title = props->Title();
    const int count = TIFFPageCount(FileName);
    if (!title || !(title->Header()->IsComment() || title->Footer()->IsComment())) {
        if (!props->LogTemplate().isEmpty() && count > 0)
            props->LogMacro().Add(QStringLiteral("page count"), count);
        FillLastPage(FileName, count);
        return;
    }
    if (count < 1)
        return;
    QString source = FileName;
    const QString name = PageMacroName(FileName);
    // When filling in the page number changes the name, the source is first moved aside to a free
    // name and removed at the end. Otherwise source and target are the same file.
    if (name != FileName) {
        const QString stem = RemoveFileExt(FileName, true);
        const QString aside = MakeNameFromTemplate(stem + QStringLiteral("???") + FileName.mid(stem.size()));
        if (aside.isEmpty() || !(RenameFilePath(FileName, aside) == 0)) {
            ShowMessage(ConvTranslate("Cannot comment file %s").replace(QStringLiteral("%s"), FileName)
                            + QStringLiteral("\r\n") + GetLastErrorText(),
                        mtWarning);
            // If the file cannot be moved aside, it stays as it was, without header and footer.
            return;
        }
        source = aside;
    }
    TTIFFFileWriter writer(name);
    TTIFFPageReader reader(source);
    for (int i = 0; i < count; ++i) {
        QImage page = reader.Next();
        if (page.isNull())
            throw Exception(QStringLiteral("Cannot read ") + FileName);
        // Converts dots per metre to dots per inch: 11811 gives 300. Pictures without a resolution
        // are taken as 96.
        const int dpi = page.dotsPerMeterX() > 0 ? qRound(page.dotsPerMeterX() * 0.0254) : 96;
        title->Numeration()->NextPage(i + 1);
        const TCommentContext context = InitCommentContext(i + 1, count, FileName);
        // QPainter cannot draw on the palette pictures that TIFF pages often are, so they are
        // converted first.
        if (page.format() != QImage::Format_RGB32)
            page = page.convertToFormat(QImage::Format_RGB32);
        {
            // The inner block ends the painter before the page is handed to the writer.
            QPainter painter(&page);
            title->Header()->PaintTo(painter, dpi, true, context, page.rect());
            title->Footer()->PaintTo(painter, dpi, false, context, page.rect());
        }
        AddTIFFPage(writer, page);
    }
    // The reader lets go of the source before the writer commits, because both may concern the
    // same file.
    reader.Close();
    writer.Commit();
    if (source != name)
        RemoveFilePath(source);
    FillLastPage(name, count);
}

// ---------------------------------------------------------------------------
// ZIP

TConvertResult TMailTaskOther::PackZip(const QString &Dest)
{
    // Serves twice: as the base for the relative names in the archive, and as the one folder that
    // is not removed at the end.
    const QString folder = ExtractPathAnySlash(QFileInfo(Dest).absoluteFilePath());
    // The archive is an output of its own: an existing file of its name is
    // replaced only by the job's overwrite mode or the user's answer.
    QString archive = RemoveFileExt(Dest, true) + QStringLiteral(".zip");
    const TConvertResult check = CheckDestination(archive, false);
    // A cancelled question ends the job's step. Any other refusal leaves the mail converted, only
    // without an archive.
    if (check == crCancel)
        return check;
    if (check != crOK) {
        Properties()->AddLog(liWarning, archive, ConvTranslate("skipped"));
        return crOK; // the outputs stay loose
    }
    QList<std::pair<QString, QString>> entries;
    QString tempEml;
    // Set up before the temporary message exists, so it is removed on each way out, but not before
    // the archive has been written.
    const auto removeTemp = qScopeGuard([&] {
        if (!tempEml.isEmpty())
            RemoveFilePath(tempEml);
    });
    QString original;
    // The file the message came from is packed unchanged if it still exists. Otherwise the message
    // is saved as EML and named after the output: "Mail.pdf" is joined by "Mail.eml".
    if (const auto file = Supports<IMailMessageFile>(FMsg))
        original = file->FileName();
    if (!original.isEmpty() && IsFilePath(original)) {
        entries.append({original, QFileInfo(original).fileName()});
    } else if (FMsg) {
        tempEml = MakeTempFileNameInTempDir(QStringLiteral("eml"));
        if (!tempEml.isEmpty() && SaveAttachedMessageAsEML(FMsg, tempEml, TOutputReplace::Replace))
            entries.append({tempEml, RemoveFileExt(QFileInfo(Dest).fileName(), false) + QStringLiteral(".eml")});
    }
    // Dest comes first, followed by the other recorded outputs that exist, each once; listing a
    // file twice would pack it twice.
    QStringList outputs{Dest};
    for (const QString &file : std::as_const(Destinations()))
        if (file != Dest && !outputs.contains(file) && IsFilePath(file))
            outputs << file;
    for (const QString &file : std::as_const(outputs))
        entries.append({file, file});
    // Entry names are relative (below Dest's folder) or bare file names:
    // nothing in the archive points outside the folder it is unpacked in.
    WriteZipArchive(entries, archive, folder, TOutputReplace::Replace);
    // Only now, with the archive complete, do the loose files go.
    QSet<QString> folders;
    // By the names' bytes: a look-alike of an output is the user's file.
    for (const QString &file : std::as_const(outputs)) {
        RemoveFilePath(file);
        folders.insert(ExtractPathAnySlash(AbsoluteFilePath(file)));
    }
    // Sub-folders made for the outputs may now be empty. The archive's own folder stays.
    for (const QString &f : std::as_const(folders))
        if (f != folder)
            RemoveEmptyFolderPath(f);
    // The loose files are gone, so the archive replaces them as the only output of the mail.
    Destinations().clear();
    SetDestination(archive);
    return crOK;
}

// ---------------------------------------------------------------------------

int TMailTaskOther::CommentTextX(PageComment::TCommentPosition Position, int PageWidth, int TextWidth, double Margin)
{
    // Centred text ignores the margin. For a page width of 816, a text width of 200 and a margin
    // of 0.5, x is 48, which gives 48 on the left, 308 in the centre and 568 on the right.
    const int x = qRound(Margin * 96);
    switch (Position) {
    case PageComment::cpCenter:
        return (PageWidth - TextWidth) / 2;
    case PageComment::cpRight:
        return PageWidth - TextWidth - x;
    default:
        return x;
    }
}

// Makes two entries: the step that turns a converted PDF into a TIFF, and this task for its output
// types. HTML is not among them.
void RegisterMailTaskOther()
{
    // Attached documents for TIFF output: LibreOffice writes PDF, whose
    // pages become the TIFF's.
    TEmbeddedConverters::SetPdfToTiff([](const QString &Pdf, const QString &Tiff, int Dpi, QString &Error) {
        TxPDF document;
        // TxPDF reports success as 1. Its pages are counted from 1 here, unlike those of the page
        // editor used for finishing, which start at 0.
        if (document.LoadFromFile(Pdf) != 1 || document.PageCount() < 1) {
            Error = QStringLiteral("The converted document could not be read");
            return false;
        }
        try {
            TTIFFFileWriter writer(Tiff);
            for (int page = 1; page <= document.PageCount(); ++page) {
                // At the job's resolution, within the largest page picture;
                // the picture says the resolution its pixels have.
                const QSizeF points = document.PageSize(page);
                // Page sizes are in points, 72 to the inch: 595 by 842 at 300 dpi asks for about
                // 2479 by 3508 pixels. EnginePictureSize has the last word on the size.
                const QSize pixels = EnginePictureSize(points * (Dpi / 72.0));
                QImage image = document.RenderPageToSize(page, pixels);
                // The test for an empty page size also protects the divisions just below.
                if (image.isNull() || points.isEmpty())
                    throw ETIFFWriteError(QStringLiteral("Page %1 of the converted document could not be drawn").arg(page));
                // Worked out from the pixels actually drawn, not from Dpi: 2479 pixels over 595
                // points give 11810 dots per metre, close to 300 dpi. A picture that was made
                // smaller thus still has the right size on paper.
                image.setDotsPerMeterX(int(std::lround(pixels.width() * 72 / points.width() / 0.0254)));
                image.setDotsPerMeterY(int(std::lround(pixels.height() * 72 / points.height() / 0.0254)));
                AddTIFFPage(writer, image);
            }
            writer.Commit();
        } catch (const ETIFFWriteError &E) {
            // Only TIFF errors become a message for the caller; other exceptions pass through.
            Error = E.Message();
            return false;
        }
        return true;
    });
    ConverterManager().RegisterTask({mctPDF, mctDOC, mctRTF, mctTIFF, mctJPEG, mctXPS, mctEMF},
                                    MakeTaskClass<TMailTaskOther>(QStringLiteral("TMailTaskOther")));
}
