/*
 * Collects the HTML pages of messages in a context and writes them as one file, with the files of
 * the attached document folder either moved or appended. ConvertMail builds a page and counts the
 * message, and Commit decides from those counts whether to write, skip or do nothing.
 * CreateMessageHTML is the shared path of conversion and preview, and it leaves the last page in
 * FLastHTML for GetCurrentFile.
 */
#include "tasks/MailHTMLTask.h"
#include "FileNameBytes.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "xFileUtil.h"

#include <QDirIterator>
#include <QFile>

using namespace MailOptions;

namespace {

// A list of the task that lives as long as the task: handed to the page
// without taking ownership.
std::shared_ptr<IMailAttachList> View(IDynamicAttachList *List)
{
    // Sharing with an empty owner gives a pointer without a count that deletes nothing. A null
    // List gives one that tests false.
    return std::shared_ptr<IMailAttachList>(std::shared_ptr<void>(), List);
}

void WriteWhole(const QString &Dest, const QByteArray &Bytes)
{
    // Into place only when complete: a failed write leaves no half file.
    WriteOutputFile(Dest, Bytes);
}

} // namespace

TMailHTMLTask::TMailHTMLTask(TCustomProperties *Properties) : TMailTask(Properties)
{
}

bool TMailHTMLTask::HasOnlyRTFBody(IMailMessage &Msg)
{
    return Msg.Body(mbtHTML).isEmpty() && Msg.Body(mbtText).isEmpty() && !Msg.Body(mbtRTF).isEmpty();
}

bool TMailHTMLTask::ImagesEmbedded() const
{
    return Properties()->FormatOptions().testFlag(fotHTMLEmbedImages);
}

std::unique_ptr<TMailContext> TMailHTMLTask::CreateContext()
{
    return std::make_unique<TMailHTMLContext>();
}

std::unique_ptr<TMailTask> TMailHTMLTask::NewTask(TCustomProperties *Properties) const
{
    return std::make_unique<TMailHTMLTask>(Properties);
}

TMailPageParts TMailHTMLTask::PageParts()
{
    TMailPageParts parts;
    // A preview swaps in the message's own attachment list here; the other four lists still come
    // from the task.
    parts.Attaches = FPreviewAttaches ? FPreviewAttaches : View(Attaches());
    parts.AttachMsg = View(AttachMsg());
    parts.AttachDocuments = View(AttachDocuments());
    parts.AttachImages = View(AttachImages());
    parts.HTMLImages = View(HTMLImages());
    // The callback captures the task, so a page built from these parts must not outlive it.
    parts.AttachURL = [this](const std::shared_ptr<IMailAttach> &Attach, int Index) { return GetAttachURL(Attach, Index); };
    return parts;
}

void TMailHTMLTask::CreateMessageHTML(QString &Text)
{
    TMailMsgHTML page(FMsg, PageParts(), *Properties());
    // These steps append to one text, so their order is the order on the page. Finish hands back
    // an empty text when nothing was worth showing.
    page.Start();
    page.CreateHeader();
    page.CreateBody();
    page.EmbedImages();
    page.Finish(Text);
    FLastHTML = Text;
}

TConvertResult TMailHTMLTask::ConvertMail(TMailContext &Context)
{
    auto &context = static_cast<TMailHTMLContext &>(Context);
    // Counted before the test below, so that RtfOnly can reach Messages. A null message is counted
    // with the RTF-only ones.
    ++context.Messages;
    if (!FMsg || HasOnlyRTFBody(*FMsg)) {
        ++context.RtfOnly;
        return crOK;
    }
    QString text;
    CreateMessageHTML(text);
    if (!text.isEmpty())
        context.Pages << text;
    return crOK;
}

TConvertResult TMailHTMLTask::SaveContext(TMailHTMLContext &Context, const QString &Dest)
{
    QByteArray bytes;
    for (const QString &page : Context.Pages)
        bytes += page.toUtf8() + "\r\n";
    WriteWhole(Dest, bytes);
    return crOK;
}

TConvertResult TMailHTMLTask::Commit(TMailContext &Context, const QString &Dest)
{
    auto &context = static_cast<TMailHTMLContext &>(Context);
    // Decided by what went into this output, not by the message at hand: a
    // combined output commits after its last message is gone.
    if (context.Pages.isEmpty()) {
        if (context.Messages == 0)
            return crOK; // contacts only, or nothing: nothing to write
        // Three messages out of three with only an RTF body give crSkip. If one of the three
        // instead gave an empty page, the counts differ and the file is still written.
        if (context.RtfOnly == context.Messages)
            return crSkip;
    }
    const TConvertResult result = SaveContext(context, Dest);
    const QString folder = AttachedDocumentFolder();
    if (!folder.isEmpty() && IsFolderPath(folder)) {
        if (Properties()->Attach().testFlag(aotSeparateDocuments)) {
            MoveAttachedDocuments();
        } else {
            QStringList files;
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            // The directory iterator promises no order; sorting by path makes the appended order
            // repeatable.
            files.sort();
            QFile page(Dest);
            if (!page.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(Dest, page.errorString()));
            // The page is read whole and closed before the same file is written again below.
            QByteArray bytes = page.readAll();
            page.close();
            for (const QString &name : files) {
                QFile f(name);
                if (f.size() <= 0 || !f.open(QIODevice::ReadOnly))
                    continue;
                bytes += "\r\n\r\n<div style=\"page-break-after:always;\">\r\n\r\n";
                bytes += f.readAll();
            }
            WriteWhole(Dest, bytes);
        }
    }
    return result;
}

TConvertResult TMailHTMLTask::AddContactToCombine(const QString &FileName, TMailContext *Context)
{
    // For PDF and XPS, or without a context, the contact file stays where it is and the call still
    // succeeds.
    if (Properties()->ConvertType() == mctPDF || Properties()->ConvertType() == mctXPS || !Context)
        return crOK;
    auto *context = static_cast<TMailHTMLContext *>(Context);
    QFile f(FileName);
    if (f.open(QIODevice::ReadOnly)) {
        // The contact file is used up: its text becomes a page of the context and the file is
        // removed.
        context->Pages << QString::fromUtf8(f.readAll());
        ++context->Contacts;
        f.close();
        f.remove();
    }
    return crOK;
}

void TMailHTMLTask::GetCurrentFile(QString &FileName)
{
    QString inherited;
    TMailTask::GetCurrentFile(inherited);
    // A file of the run's own temporary folder, made new: nothing else can
    // have put a file or link under its name.
    const QString name = FLastHTML.isEmpty() ? QString() : MakeTempFileNameInTempDir(QStringLiteral("html"));
    if (!name.isEmpty()) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly) && f.write(FLastHTML.toUtf8()) >= 0) {
            // Two entries joined by a line break: the page first, then the base class's answer. If
            // the page cannot be written, the base class's answer stands alone.
            FileName = name + QStringLiteral("\r\n") + inherited;
            return;
        }
    }
    FileName = inherited;
}

void TMailHTMLTask::PreparePreview(const std::shared_ptr<IMailMessage> &Msg, QString &Text)
{
    SetMessage(Msg);
    FPreviewAttaches = Msg ? Msg->Attaches() : nullptr;
    CreateMessageHTML(Text);
    // Dropped again so that a later conversion takes the task's own list.
    FPreviewAttaches.reset();
}

void RegisterMailHTMLTask()
{
    ConverterManager().RegisterTask({mctHTML}, MakeTaskClass<TMailHTMLTask>(QStringLiteral("TMailHTMLTask")));
}
