// The HTML task's editable outputs. Word and RTF: the laid-out page, with
// the pictures and style sheets it actually got put inside it, is written
// by LibreOffice, so paragraphs, tables and pictures stay document content.
// Unicode text: the page's text, UTF-8, lines wrapped at 80 characters.
#include "HTMProp.h"
#include "FileNameBytes.h"
#include "HTMTask.h"
#include "text/MailHtmlScrub.h"
#include "MSConverters.h"
#include "xFileUtil.h"
#include "tasks/xWordUtils.h"
#include "OutputFile.h"
#include <QFileInfo>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextDocument>
#include <QUrl>

namespace {

// A document that loads nothing a page names: plain text needs no pictures,
// and a name like "/dev/zero" must not be read.
class TTextOnlyDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

QString DataUrl(const QByteArray &Data)
{
    QBuffer buffer;
    buffer.setData(Data);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "jpg")
        format = "jpeg";
    const QByteArray type = format.isEmpty() ? QByteArrayLiteral("application/octet-stream") : "image/" + format;
    return QString::fromLatin1("data:" + type + ";base64," + Data.toBase64());
}

// A folder of its own in the run's private temporary folder, removed with
// everything in it.
struct TWorkFolder
{
    QString Path = CreateTempFolderName();
    ~TWorkFolder()
    {
        if (!Path.isEmpty())
            DeleteFolderTree(Path, true, true);
    }
};

} // namespace

bool THTMTask::ConvertWithOfficeConverter()
{
    if (!IsFilePath(FNewSourceFile))
        return false;
    QString input = FNewSourceFile;
    const TWorkFolder work;
    if (HTMLProperties()->DisableINet()) {
        // LibreOffice reads the page itself: with internet access off it
        // gets a copy that names nothing it could fetch. A UTF-16 page is
        // not read here; the layout road writes it.
        QFile in(FNewSourceFile);
        if (work.Path.isEmpty() || !in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray page = in.readAll();
        if (in.error() != QFileDevice::NoError || (page.size() > 1 && (page[0] == 0 || page[1] == 0))
            || page.startsWith("\xFF\xFE") || page.startsWith("\xFE\xFF"))
            return false;
        input = work.Path + QStringLiteral("/page.") + QFileInfo(FNewSourceFile).suffix().toLower();
        try {
            WriteOutputFile(input, OfficeInputPage(page, FNewSourceFile, true), TOutputReplace::NewOnly);
        } catch (const Exception &) {
            return false; // the layout road writes the page
        }
    }
    TOutputFile out(FNewDestFile);
    if (!out.Valid())
        return false; // the layout road tells the user
    try {
        ThreadMSConverters().ConvertToRTF(input, out.Device());
    } catch (const std::exception &E) {
        if (!out.ErrorString().isEmpty())
            throw EInOutError(QStringLiteral("Cannot write the file"), FNewDestFile, out.ErrorString());
        // No converter for this page: the layout road writes it.
        Properties()->AddLog(liDebug, FNewSourceFile, QString::fromUtf8(E.what()));
        out.Discard();
        return false;
    }
    if (!out.Commit())
        throw EInOutError(QStringLiteral("Cannot write the file"), FNewDestFile, out.ErrorString());
    return true;
}

QString THTMTask::ViewerDocumentForOffice()
{
    THtmlRenderEngine &engine = Engine();
    const QVariantList found = engine.Evaluate(QStringLiteral(
        "(function(){var a=[],b=[],i;var im=document.images;for(i=0;i<im.length&&i<100000;i++)a.push(im[i].src);"
        "var l=document.querySelectorAll('link[rel~=stylesheet i]');for(i=0;i<l.length;i++)b.push(l[i].href);"
        "return [a,b];})()")).toList();
    if (found.size() != 2)
        throw Exception(QStringLiteral("The laid-out page could not be read"));
    // Each address as the page's own reference, as the engine handed it on.
    auto lookup = [this](const QString &Address) -> std::optional<QByteArray> {
        const QUrl url(Address);
        QString key = QString::fromUtf8(url.toEncoded());
        if (const std::optional<QString> ref = THtmlRenderEngine::ReferenceOf(url))
            key = QUrl(*ref).path();
        const auto it = FPageResources.constFind(key);
        if (it == FPageResources.constEnd())
            return std::nullopt;
        return *it;
    };
    QJsonArray pictures;
    for (const QVariant &v : found[0].toList()) {
        const QString src = v.toString();
        if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            pictures.append(src);
        } else {
            const std::optional<QByteArray> data = lookup(src);
            pictures.append(data ? DataUrl(*data) : QString());
        }
    }
    QJsonArray sheets;
    for (const QVariant &v : found[1].toList()) {
        const std::optional<QByteArray> data = lookup(v.toString());
        sheets.append(data ? QString::fromUtf8(*data) : QString());
    }
    // Pictures and style sheets go inside the document; nothing is left
    // that would reach outside it, and the text is declared as UTF-8.
    const QString script = QStringLiteral(
        "(function(im,cs){var i,a=Array.prototype.slice.call(document.images);"
        "for(i=0;i<a.length;i++){a[i].removeAttribute('srcset');if(im[i])a[i].setAttribute('src',im[i]);"
        "else a[i].removeAttribute('src');}"
        "var l=Array.prototype.slice.call(document.querySelectorAll('link[rel~=stylesheet i]'));"
        "for(i=0;i<l.length;i++){var s=document.createElement('style');s.textContent=cs[i]||'';"
        "l[i].parentNode.replaceChild(s,l[i]);}"
        "var k=Array.prototype.slice.call(document.querySelectorAll("
        "'script,iframe,frame,object,embed,link,base,meta[charset],meta[http-equiv]'));"
        "for(i=0;i<k.length;i++)k[i].parentNode.removeChild(k[i]);"
        "var h=document.head||document.documentElement;var m=document.createElement('meta');"
        "m.setAttribute('charset','utf-8');h.insertBefore(m,h.firstChild);"
        "return '<!DOCTYPE html>\\n'+document.documentElement.outerHTML;})(%1,%2)")
        .arg(QString::fromUtf8(QJsonDocument(pictures).toJson(QJsonDocument::Compact)),
             QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact)));
    const QString html = engine.Evaluate(script).toString();
    // With internet access off LibreOffice gets no reference it could
    // fetch: the same scrub as every other page handed to it.
    return HTMLProperties()->DisableINet() ? ScrubRemoteHtml(html) : html;
}

void THTMTask::SaveRichTextFromViewer(const QString &FileName)
{
    auto *props = HTMLProperties();
    ProbeDestination(FileName);
    const TWorkFolder work;
    if (work.Path.isEmpty())
        throw Exception(QStringLiteral("Cannot create a temporary folder"));
    const QString html = ViewerDocumentForOffice();
    const QString page = work.Path + QStringLiteral("/page.html");
    WriteOutputFile(page, html.toUtf8(), TOutputReplace::NewOnly);
    // Combining joins RTF parts; a single Word result is DOCX.
    const bool docx = props->ConvertType() == THTMLConvertProperties::htDOC && !props->CombineFiles();
    QString error;
    const bool ok = docx ? OfficeConvertTo(page, FileName, QStringLiteral("docx:MS Word 2007 XML"),
                                           QStringLiteral("docx"), &error)
                         : OfficeConvertTo(page, FileName, QStringLiteral("rtf:Rich Text Format"),
                                           QStringLiteral("rtf"), &error);
    if (!ok)
        throw Exception(error);
}

void THTMTask::ImportHtmlToRichText(const QString &Html)
{
    if (FSrcFile.isEmpty())
        FSrcFile = FNewSourceFile;
    TTextOnlyDocument doc;
    doc.setHtml(Html);
    QString text = doc.toPlainText();
    text.remove(QChar(0xFFFC)); // pictures have no text
    text.replace(QChar(0x00A0), u' ');
    if (IsFolderPath(FNewDestFile))
        throw EFCreateError(QStringLiteral("Cannot create the file"), FNewDestFile, QStringLiteral("it is a folder"));
    WriteOutputFile(FNewDestFile, WrapText(text, 80).toUtf8());
}
