/*
 * Writes the printed pages of an HTML source as a PDF file and decides what each link in them
 * becomes. InternalConvert notes the source and lets the base class load the page, which then
 * calls SaveFile; that method lays out and writes the pages, with DecideLink as callback for the
 * links, then stamps the watermark and sets the viewer preferences on the finished file. Each file
 * saved enters FWritten, so links lead to PDF files that the same task object finished earlier.
 */
#include "hclHTMPDFTask.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include "HTMProp.h"
#include "HtmlViewInterface.h"
#include "tasks/MailProp.h"
#include "xPDF7.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool IsFileUrl(const QString &Url)
{
    return Url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

} // namespace

ThclHTMPDFTask::ThclHTMPDFTask(TCustomProperties *Properties) : ThclHTMTask(Properties) {}

ThclHTMPDFTask::~ThclHTMPDFTask() = default;

bool ThclHTMPDFTask::IsWebLink(const QString &Url) const
{
    return !IsFileUrl(Url);
}

// Options whose owner is not a mail job make the cast null, and the plain rule applies.
bool ThclMailPDFTask::IsWebLink(const QString &Url) const
{
    const auto *mail = qobject_cast<const TMailProperties *>(HTMLProperties()->Owner);
    return (mail && mail->Attach().testFlag(MailOptions::aotAttachPDF)) || !IsFileUrl(Url);
}

// Returning the target untouched drops the link.
TPDFLinkTarget ThclHTMPDFTask::DecideLink(const QString &Uri) const
{
    TPDFLinkTarget target;
    // Jumps inside the page and actions of other kinds are not kept.
    if (Uri.isEmpty())
        return target;
    QString url = Uri;
    if (const std::optional<QString> own = THtmlRenderEngine::ReferenceOf(QUrl(Uri))) {
        // A relative link of the page, as written there.
        if (own->isEmpty() || own->startsWith(u'#'))
            return target;
        url = *own;
    }
    // Without a scheme such a link would count as relative and be resolved like a file name below
    // the base address.
    if (url.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        url = QStringLiteral("http://") + url;
    QUrl resolved(url, QUrl::TolerantMode);
    if (resolved.isRelative())
        resolved = BaseUrl().resolved(resolved);
    if (!resolved.isValid())
        return target;
    const QString scheme = resolved.scheme().toLower();
    const QString text = QString::fromUtf8(resolved.toEncoded());
    if (scheme == QLatin1String("file")) {
        if (IsWebLink(text)) {
            target.Kind = TPDFLinkKind::URI;
            target.URI = resolved.toEncoded();
            return target;
        }
        const QString path = QFileInfo(resolved.toLocalFile()).absoluteFilePath();
        const QString canonical = CanonicalFilePath(path);
        // Compared by canonical name, so that different spellings of one path match. An empty
        // canonical name is refused before the lookup.
        if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 && !canonical.isEmpty()
            && FWritten.contains(canonical)) {
            target.Kind = TPDFLinkKind::GoToR;
            // Beside the file being written: named relative to it, so that
            // the files can move together.
            const QString destFolder = QFileInfo(FWriting).absolutePath();
            const QString rel = QDir(destFolder).relativeFilePath(canonical);
            // When "/out/mail.pdf" is written, "/out/att/a.pdf" is named "att/a.pdf"; "/b.pdf"
            // would need "../b.pdf" and keeps its full path instead.
            target.File = rel.startsWith(QLatin1String("..")) ? canonical : rel;
        }
        return target;
    }
    // Any other scheme, such as javascript, falls through and the link is dropped.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("mailto")) {
        target.Kind = TPDFLinkKind::URI;
        target.URI = resolved.toEncoded();
    }
    return target;
}

TConvertResult ThclHTMPDFTask::InternalConvert(const QString &FileName, const QString &Dest)
{
    // Reset first, so that a conversion that fails does not report the pages of the file before.
    FPDFPages = 0;
    FSource = FileName;
    return ThclHTMTask::InternalConvert(FileName, Dest);
}

TConvertResult ThclHTMPDFTask::SaveFile(const QString &FileName)
{
    Properties()->AddLog(liDebug, FileName, QStringLiteral("ThclHTMPDFTask.SaveFile begin"));
    PreparePages();
    const QString destFolder = ExtractPathAnySlash(AbsoluteFilePath(FileName));
    if (!ForceFolders(destFolder))
        throw Exception(QStringLiteral("Cannot create folder ") + DisplayFileName(destFolder));
    TPDFFileProperties *pdf = HTMLProperties()->PDF();
    // DecideLink reads this during the write below, to name other files relative to this one.
    FWriting = FileName;
    QString error;
    if (!WritePDFWithLinks(FPagedPdf, FileName, [this](const QString &Uri) { return DecideLink(Uri); }, MaxPages(),
                           pdf->Version(), error, pdf->Info()))
        throw Exception(QStringLiteral("Cannot write file ") + FileName + QStringLiteral(": ") + error);
    // Over the pages as the picture outputs draw it (mail PDFs included).
    StampPDFWatermark(FileName, *HTMLProperties()->Watermark(), FSource.isEmpty() ? FileName : FSource);
    const TPDFViewProperties *view = pdf->View();
    if (!view->IsDefault()) {
        // Layouts and modes past the first four are not offered here.
        const int mode = view->PageMode() < 4 ? int(view->PageMode()) : 0;
        const int layout = view->PageLayout() < 4 ? int(view->PageLayout()) : 6;
        TPDFErrorInfo viewError;
        // A failure is just logged: the pages are already complete in the file.
        if (!SetPDFViewerPreferences(FileName, QString(), mode, layout, view->OpenZoom(), &viewError))
            Properties()->AddLog(liWarning, FileName, viewError.Text());
    }
    // With a limit of 10000, a document of 12000 pages counts as 10000.
    FPDFPages = MaxPages() > 0 ? std::min(FPageCount, MaxPages()) : FPageCount;
    // Entered after all steps that can raise, so that no later file links to one that failed.
    FWritten.insert(CanonicalFilePath(FileName));
    Properties()->AddLog(liDebug, FileName, QStringLiteral("ThclHTMPDFTask.SaveFile end"));
    return crOK;
}
