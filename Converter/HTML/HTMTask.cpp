/*
 * Converts pages one after another into paged, text, rich-text or spreadsheet output. Convert
 * wraps ConvertSource, which resets the page's fields, loads its bytes, expands MHT parts and
 * includes, decodes the text, loads it into the render engine and lets WriteOutput choose the
 * writer. CleanUp then runs after success and failure alike, and after the job's last file the
 * rich-text parts are joined. The engine and the HTTP client are made on first use and kept for
 * later pages, while the target name, prepared bytes and page count are fields that the later
 * steps read.
 */
#include "HTMTask.h"
#include "FileNameBytes.h"

#include "DocCombine.h"
#include "DocEngines.h"
#include "ExcelEngine.h"
#include "HtmlViewInterface.h"
#include "HTMProp.h"
#include "text/BodyCharset.h"
#include "MHTFile.h"
#include "MSConverters.h"
#include "PDFLinks.h"
#include "uAdvHttp.h"
#include "xPDF7.h"
#include "xFileUtil.h"
#include "XMLLog.h"
#include "tasks/xRichUtils.h"
#include "OutputFile.h"
#include "PDFFinishing.h"
#include "Formats/PDF/PDFFileProp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <QPageLayout>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

namespace {

const char *const CreateErrorText = "File could not be created!\rIt could be in use by some other application.";

bool IsRemote(const QString &S)
{
    return S.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || S.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString LowerSuffix(const QString &FileName)
{
    return QFileInfo(FileName).suffix().toLower();
}

// The charset the last Content-Type header of an answer names (after
// redirects the last answer's counts); empty when none.
QString ContentTypeCharset(const QStringList &Headers)
{
    // The word must open the value or follow a semicolon, so a parameter whose name merely ends in
    // "charset" is not taken. Quotes around the value are left out of the capture.
    static const QRegularExpression charset(QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString result;
    for (const QString &line : Headers) {
        if (!line.startsWith(QLatin1String("content-type:"), Qt::CaseInsensitive))
            continue;
        // 13 is the length of "content-type:". A later header without a charset clears the one
        // found earlier, since it describes a different answer.
        const QRegularExpressionMatch m = charset.match(line.mid(13));
        result = m.hasMatch() ? m.captured(1) : QString();
    }
    return result;
}

bool IsMHT(const QString &FileName)
{
    const QString ext = LowerSuffix(FileName);
    return ext == QLatin1String("mht") || ext == QLatin1String("mhtml");
}

// The path with ".." steps made relative to the program's folder, as the
// command line's relative names are.
QString FromProgramFolder(const QString &Path)
{
    // With the program in "/opt/app", "..\out\a.pdf" becomes "/opt/out/a.pdf". Absolute paths and
    // paths without a ".." step come back exactly as given.
    if (!THTMTask::HasParentStep(Path) || !QDir::isRelativePath(QString(Path).replace(u'\\', u'/')))
        return Path;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + QString(Path).replace(u'\\', u'/'));
}

// The page is UTF-8 for the engine when it says so by its mark or is valid
// UTF-8 throughout; otherwise the page's own declaration counts.
bool LooksUtf8(const QByteArray &Data)
{
    if (Data.startsWith("\xEF\xBB\xBF"))
        return true;
    if (Data.startsWith("\xFF\xFE") || Data.startsWith("\xFE\xFF"))
        return false;
    // The text is decoded only to learn whether an error turns up. Plain ASCII passes as UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(Data));
    return !decoder.hasError();
}

} // namespace

THTMTask::THTMTask(TCustomProperties *Properties) : TCustomTask(Properties) {}

THTMTask::~THTMTask()
{
    // The engine goes before the other members, because the resource callback it was given points
    // back into this task.
    FEngine.reset();
}

THTMLConvertProperties *THTMTask::HTMLProperties() const
{
    auto *props = qobject_cast<THTMLConvertProperties *>(Properties());
    if (!props)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return props;
}

TAdvHttp &THTMTask::Http()
{
    if (!FAdvHttp)
        FAdvHttp = std::make_unique<TAdvHttp>();
    // The mode follows the address the client holds at this moment, so Http must be called again
    // after SetURL, as LoadRemote does.
    const bool secure = FAdvHttp->URL().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (FAdvHttp->SSL() != secure)
        FAdvHttp->SetSSL(secure);
    // The job's time limit bounds each whole request (connecting, sending
    // and receiving together): a host that accepts and never answers costs
    // that long and no longer, well inside the time a page has to load.
    const int limit = HTMLProperties()->Timeout() > 0 ? HTMLProperties()->Timeout() : 10000;
    // A time limit of 0 or less in the options counts as 10000 ms, the same fallback ConvertSource
    // uses for loading the page.
    FAdvHttp->ConnectTimeout = limit;
    FAdvHttp->TotalTimeout = limit;
    return *FAdvHttp;
}

THtmlRenderEngine &THTMTask::Engine()
{
    if (!FEngine)
        FEngine = std::make_unique<THtmlRenderEngine>();
    return *FEngine;
}

void THTMTask::DoPageFileName(QString &FileName, int Page)
{
    // Leaves the page name as the JPEG engine proposes it; RenderPages connects this method to
    // that engine.
    Q_UNUSED(FileName)
    Q_UNUSED(Page)
}

bool THTMTask::HasParentStep(const QString &Path)
{
    // Splitting at both separators makes ".." count only as a whole step, so a name such as
    // "a..b.htm" is no parent step.
    static const QRegularExpression steps(QStringLiteral("[/\\\\]"));
    const QStringList parts = Path.split(steps);
    return parts.contains(QStringLiteral(".."));
}

bool THTMTask::HasPageBreaks(const QByteArray &Head)
{
    if (Head.contains("<page>"))
        return true;
    // Ungreedy: the shortest tag that carries the style.
    static const QRegularExpression breakAfter(
        QStringLiteral("<(br|p|div)[^/>]*page-break-after:always.*?>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    // Latin-1 turns each byte into one character, so the ASCII tags are found whatever ASCII-based
    // charset the page uses.
    return breakAfter.match(QString::fromLatin1(Head)).hasMatch();
}

void THTMTask::SplitRemoteAddress(const QString &Address, QString &Host, QString &URL)
{
    const int sep = Address.indexOf(QLatin1String("://"));
    const QString scheme = sep < 0 ? QString() : Address.left(sep + 3);
    const QString rest = sep < 0 ? Address : Address.mid(sep + 3);
    const int firstSlash = rest.indexOf(u'/');
    Host = scheme + (firstSlash < 0 ? rest : rest.left(firstSlash + 1));
    const int last = std::max(rest.lastIndexOf(u'/'), rest.lastIndexOf(u'\\'));
    URL = scheme + (last < 0 ? rest : rest.left(last + 1));
    if (!URL.endsWith(u'/'))
        URL += u'/';
}

QByteArray THTMTask::PrepareStream(const QByteArray &Data) const
{
    // The file's extension decides, not its content. An EMHTError passes through to ConvertSource,
    // which logs it and skips the file.
    if (IsMHT(FNewSourceFile)) {
        QByteArray html;
        ExpandMHTStream(Data, html, false);
        return html;
    }
    // UTF-16 little-endian text without its mark: the engine is told by one.
    if (Data.size() > 2 && Data[1] == 0 && !Data.startsWith("\xFF\xFE"))
        return QByteArray("\xFF\xFE") + Data;
    return Data;
}

// Breaks lines longer than Width at spaces where it can: with a width of 5, "hello big world"
// becomes "hello", "big" and "world". Width must be at least 1, since each pass of the inner loop
// has to take something off the line.
QString THTMTask::WrapText(const QString &Text, int Width)
{
    QString out;
    out.reserve(Text.size() + Text.size() / std::max(Width, 1));
    const QStringList lines = Text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        while (line.size() > Width) {
            // The search starts at index Width, one past the last character that fits, so a space
            // right after a full line is found. With no space, or only a leading one, the word is
            // cut hard: "abcdefgh" at width 5 gives "abcde" and "fgh".
            qsizetype cut = line.lastIndexOf(u' ', Width);
            if (cut <= 0)
                cut = Width;
            out += line.left(cut);
            out += u'\n';
            line = line.mid(cut);
            // The space at the break is replaced by the line end; further spaces stay with the
            // next line.
            if (line.startsWith(u' '))
                line.remove(0, 1);
        }
        out += line;
        // Only the gaps between lines get a line end, so the text gains none at its end, and CR LF
        // pairs come out as LF.
        if (n + 1 < lines.size())
            out += u'\n';
    }
    return out;
}

TConvertResult THTMTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *)
{
    auto *props = HTMLProperties();
    // A bare scheme names no page, so it is skipped before any state changes.
    if (Source == QLatin1String("http://"))
        return crSkip;
    if (LowerSuffix(Source) == QLatin1String("txt") && props->ConvertType() == THTMLConvertProperties::htXLS)
        return crSkip;
    TConvertResult result = crSkip;
    try {
        // A target that cannot be created is shown to the user and becomes a skip, so the job goes
        // on to cleaning up and joining. Other errors, a cancel among them, are cleaned up after
        // and passed on.
        result = ConvertSource(Source, Dest);
    } catch (const EFCreateError &) {
        ShowMessage(ConvTranslate(CreateErrorText), 0);
        result = crSkip;
    } catch (...) {
        CleanUp();
        throw;
    }
    CleanUp();
    // Only finished files are recorded, so a skipped one leaves no gap among the parts to be
    // joined.
    if (result == crOK)
        AddCombineFile(FNewDestFile, Source);
    // After the job's last file the parts are joined (also when earlier
    // files were skipped: the parts name their own sources).
    const int count = props->FileCount();
    // FIndex counts the files that reached ConvertSource. When the early skips above keep it below
    // the count, EndCombine does the joining for Word and RTF output instead.
    if (props->CombineFiles() && count > 0 && FIndex == count)
        CombineResults(props->Destination());
    return result;
}

TConvertResult THTMTask::ConvertSource(const QString &Source, const QString &Dest)
{
    auto *props = HTMLProperties();
    // One task converts many files, so the marks of the previous page are wiped before the first
    // step that can return.
    FBasePaths.clear();
    FPageResources.clear();
    FPrepared.clear();
    FPageFolder.clear();
    FHost.clear();
    FDeclaredCharset.clear();
    FPageCount = 0;
    FNewDestFile = FromProgramFolder(Dest);
    FNewSourceFile = FromProgramFolder(Source);
    // Counted before anything can fail, so a file skipped from here on still brings FIndex closer
    // to the job's file count.
    ++FIndex;
    const QString destFolder = ExtractPathAnySlash(FNewDestFile);
    if (!destFolder.isEmpty() && !ForceFolders(destFolder)) {
        ShowMessage(ConvTranslate(CreateErrorText), 0);
        return crSkip;
    }
    FRemote = IsRemote(FNewSourceFile);
    const auto type = props->ConvertType();
    // Only Word output chooses its road by the page breaks of the page.
    if (!FRemote && type == THTMLConvertProperties::htDOC)
        FNeedPageDivide = HasPageBreaks(LoadFileToBytes(FNewSourceFile, 102400));
    // A local page without page breaks is offered to the office converter first, and success ends
    // the work without loading the page here. When it answers false, the page takes the engine
    // road below.
    if (!FNeedPageDivide && type == THTMLConvertProperties::htDOC && !FRemote && !FNewSourceFile.isEmpty()
        && ConvertWithOfficeConverter())
        return crOK;
    FSrcFile.clear();
    // A local page keeps its own name here; LoadRemote replaces it with the address of the page's
    // folder. RenderPages hands the value to the view.
    FURL = FNewSourceFile;

    QByteArray data;
    if (FRemote) {
        if (!LoadRemote(data))
            return crSkip;
    } else if (!LoadLocal(data)) {
        return crSkip;
    }
    ViewerProgress(1, 10);
    try {
        FPrepared = PrepareStream(data);
    } catch (const EMHTError &E) {
        Properties()->AddLog(liError, FNewSourceFile, E.Message());
        return crSkip;
    }
    // Only local pages have their includes expanded; a downloaded page keeps such comments as they
    // are.
    if (!FRemote)
        FPrepared = ExpandIncludes(FPrepared);
    if (IsMHT(FNewSourceFile))
        FDeclaredCharset = QStringLiteral("UTF-8"); // the expanded page is UTF-8 whatever it declares
    // The page's text, decoded as the mail readers decode a body: the
    // server's charset, a byte-order mark, the page's own declaration,
    // UTF-8, a guess. The text output and the engine read the same text.
    const QString text = MailCharset::DecodeBody(FPrepared, FDeclaredCharset, MailCharset::TBodyKind::Html);
    if (type == THTMLConvertProperties::htTXTW) {
        // Plain text needs no layout: the source is read as it stands.
        ImportHtmlToRichText(text);
        return crOK;
    }
    QByteArray page = text.toUtf8();
    if (FRemote && !page.toLower().contains("<base")) {
        // The page's own address resolves its relative references, as it
        // would on the site; a page's own base element wins.
        const QByteArray base = "<base href=\"" + FNewSourceFile.toHtmlEscaped().toUtf8() + "\">";
        // The base element goes after the doctype, because browsers fall back to quirks mode when
        // an element comes first. A 15-character doctype at the start gives position 15. With no
        // doctype in the first 512 bytes, or one that is never closed, the position is 0.
        const qsizetype doctype = page.left(512).toLower().indexOf("<!doctype");
        const qsizetype at = doctype < 0 ? 0 : page.indexOf('>', doctype) + 1;
        page.insert(at, base);
    }
    try {
        // The page loads within the job's time limit, as its pictures do.
        Engine().LoadTimeoutMs = props->Timeout() > 0 ? props->Timeout() : 10000;
        // The engine asks for the page's resources through this callback, which uses the task's
        // fields, so the task must outlive the load. The kind of resource is ignored.
        Engine().Load(page, true, [this](const QString &Ref, THtmlResourceKind) {
            return ImageRequest(Ref);
        });
    } catch (const EHtmlRenderError &E) {
        // There is no other HTML reader to hand the page to.
        Properties()->AddLog(liError, Dest, E.Message());
        return crSkip;
    }
    ViewerProgress(1, 60);
    return WriteOutput();
}

bool THTMTask::LoadLocal(QByteArray &Data)
{
    // A stream from the callback takes precedence over the disk; with no callback, or a null
    // stream, the file itself is read.
    std::unique_ptr<QIODevice> stream = FOnGetStream ? FOnGetStream(FNewSourceFile) : nullptr;
    const QFileInfo info(FNewSourceFile);
    // Set before the stream is looked at, so the folder is known for streamed pages too.
    FPageFolder = CanonicalFilePath(info.absolutePath());
    if (stream) {
        if (!stream->isOpen())
            stream->open(QIODevice::ReadOnly);
        // The stream may have been read or written before it was handed over, so reading starts
        // from its beginning.
        stream->seek(0);
        Data = stream->readAll();
        if (Data.isEmpty()) {
            Properties()->AddLog(liWarning, FNewSourceFile, ConvTranslate("The page is empty"));
            return false;
        }
        return true;
    }
    if (!info.exists()) {
        Properties()->AddLog(liError, FNewSourceFile, ConvTranslate("File not found"));
        return false;
    }
    QFile file(FNewSourceFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(file.errorString() + u'\r' + FNewSourceFile, 1);
        Properties()->AddLog(liError, FNewSourceFile, file.errorString());
        return false;
    }
    Data = file.readAll();
    // readAll cannot report a failure itself, so the file's error state tells a complete read from
    // one that broke off.
    if (file.error() != QFileDevice::NoError) {
        ShowMessage(file.errorString() + u'\r' + FNewSourceFile, 1);
        return false;
    }
    return true;
}

bool THTMTask::LoadRemote(QByteArray &Data)
{
    auto *props = HTMLProperties();
    SplitRemoteAddress(FNewSourceFile, FHost, FURL);
    // The page is kept in a folder of this run's own, never a shared one.
    const QString folder = CreateTempFolderName();
    FSrcFile = (folder.isEmpty() ? GetRunTempDir() : folder + u'/') + QStringLiteral("index.htm");
    // Later calls of Http return the same client, so this reference stays valid while they adjust
    // its mode and limits.
    TAdvHttp &http = Http();
    QString error;
    try {
        http.SetURL(FNewSourceFile);
        Http(); // secure mode and time limit after the address
        // The site's user and password go out only over https. Both are set for every page, also
        // to empty, because the client is kept and would otherwise still hold those of the page
        // before.
        const bool credentials = !props->SiteUser().isEmpty()
                                 && FNewSourceFile.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        http.UserName = credentials ? props->SiteUser() : QString();
        http.Password = credentials ? props->SitePass() : QString();
        if (!http.StartSync())
            error = TAdvHttp::FormatMessage(http.LastError());
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    }
    // After an error the answer counts only while the client still holds this page's address;
    // otherwise its content could belong to another request.
    Data = error.isEmpty() || http.URL() == FNewSourceFile ? http.ResponseStream() : QByteArray();
    if (!error.isEmpty()) {
        ShowMessage(error + u'\r' + FNewSourceFile, 1);
        Properties()->AddLog(liError, FNewSourceFile, error);
    }
    // An error that came with a body has been logged, yet the body is still rendered; only an
    // empty answer ends the page.
    if (Data.isEmpty())
        return false;
    FDeclaredCharset = ContentTypeCharset(http.ResponseHeaders());
    // A page cut short by a full disk would be rendered as if whole.
    try {
        WriteOutputFile(FSrcFile, Data);
    } catch (const Exception &E) {
        ShowMessage(E.Message(), 1);
        Properties()->AddLog(liError, FNewSourceFile, E.Message());
        return false;
    }
    return true;
}

QByteArray THTMTask::ExpandIncludes(const QByteArray &Html)
{
    // <!--#include file="name" -->: one pass, what an include brings in is
    // not searched again.
    static const QRegularExpression include(QStringLiteral("<!--#(\\w+)\\s+([^>]*?)\\s*-->"));
    // Most of the work is spared for a page without include comments, which comes back byte for
    // byte.
    if (!Html.contains("<!--#"))
        return Html;
    // Text that is not valid UTF-8 is handled as Latin-1, where each byte is one character, so
    // everything outside the includes keeps its bytes and the page's own charset can still be
    // applied later.
    const bool utf8 = LooksUtf8(Html);
    const QString text = utf8 ? QString::fromUtf8(Html) : QString::fromLatin1(Html);
    QString out;
    qsizetype pos = 0;
    auto it = include.globalMatch(text);
    while (it.hasNext()) {
        // The directive's name is the first capture and its parameters the second. With the quotes
        // removed, file="head.htm" reaches IncludeRequest as file=head.htm.
        const QRegularExpressionMatch m = it.next();
        out += text.mid(pos, m.capturedStart() - pos);
        QString param = m.captured(2);
        param.remove(u'"');
        param.remove(u'\'');
        const QByteArray content = IncludeRequest(m.captured(1), QStringList{param.trimmed()});
        // The included bytes are decoded the same way as the page, because both are encoded
        // together at the end.
        out += utf8 ? QString::fromUtf8(content) : QString::fromLatin1(content);
        pos = m.capturedEnd();
    }
    out += text.mid(pos);
    return utf8 ? out.toUtf8() : out.toLatin1();
}

TConvertResult THTMTask::WriteOutput()
{
    auto *props = HTMLProperties();
    const auto type = props->ConvertType();
    switch (type) {
    case THTMLConvertProperties::htPDF:
    case THTMLConvertProperties::htEMF:
    case THTMLConvertProperties::htJPG:
    case THTMLConvertProperties::htTIFF:
        return RenderPages();
    case THTMLConvertProperties::htXLS:
        return WriteSpreadsheet();
    case THTMLConvertProperties::htTXT:
        return WriteText();
    case THTMLConvertProperties::htDOC:
    case THTMLConvertProperties::htRTF:
        // Creation errors and cancels are passed on before the general clause can turn them into a
        // plain skip: Convert shows a message for the first, and the second has to end the work.
        try {
            SaveRichTextFromViewer(FNewDestFile);
        } catch (const EFCreateError &) {
            throw;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &E) {
            // There is no paged RTF writer to fall back on.
            Properties()->AddLog(liError, FNewDestFile, QString::fromUtf8(E.what()));
            return crSkip;
        }
        // Counting pages means printing the whole document once more, so it is done only when the
        // target name asks for the last page number.
        if (FNewDestFile.contains(QStringLiteral("[last page"), Qt::CaseInsensitive))
            FPageCount = PrintedPageCount();
        ViewerProgress(1, 100);
        return crOK;
    default:
        Properties()->AddLog(liError, FNewDestFile,
                             ConvTranslate("This output type is not supported for HTML pages"));
        return crSkip;
    }
}

namespace {

// Writes Dest whole through the output routine or raises the error.
void WriteWhole(const QString &Dest, const QByteArray &Data)
{
    // A folder of that name is refused with EFCreateError, which Convert reports like any other
    // target that cannot be created.
    if (IsFolderPath(Dest))
        throw EFCreateError(QStringLiteral("Cannot create the file"), Dest, QStringLiteral("it is a folder"));
    WriteOutputFile(Dest, Data);
}

} // namespace

// Called before printing or rendering starts, so a bad target costs no layout work. The error it
// raises becomes a message and a skip in Convert.
void THTMTask::ProbeDestination(const QString &FileName)
{
    // A destination that cannot be written is told apart from a failed
    // rendering or conversion. The output routine writes beside the final
    // name, so the folder is what must take a file; the final name itself
    // is not touched.
    if (IsFolderPath(FileName))
        throw EFCreateError(GetLastErrorText(EISDIR));
    TOutputFile probe(FileName);
    if (!probe.Valid())
        throw EFCreateError(probe.ErrorString());
    probe.Discard();
}

QPageLayout THTMTask::PaperLayout() const
{
    const TPaperProperties *paper = HTMLProperties()->Paper();
    const QMarginsF margins(paper->GetMargin(TPaperProperties::pmLeft, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmTop, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmRight, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmBottom, Paper::puMM));
    // ExactMatch keeps the given size instead of snapping to a standard one close to it. Portrait
    // makes Qt use width and height as they stand; landscape would swap the sides.
    return QPageLayout(QPageSize(QSizeF(paper->Width(Paper::puMM), paper->Height(Paper::puMM)), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, margins, QPageLayout::Millimeter);
}

int THTMTask::PrintedPageCount()
{
    try {
        // A negative count is raised to 0. A failed print also gives 0 with a warning only, as the
        // document itself has been written by then.
        return std::max(0, PDFDataPageCount(Engine().PrintToPdf(PaperLayout())));
    } catch (const EHtmlRenderError &E) {
        Properties()->AddLog(liWarning, FNewDestFile, E.Message());
        return 0;
    }
}

TConvertResult THTMTask::WriteSpreadsheet()
{
    // The spreadsheet engine places the page's text lines in cells: it gets
    // the printed pages whole, text included.
    ProbeDestination(FNewDestFile);
    QByteArray printed;
    try {
        printed = Engine().PrintToPdf(PaperLayout());
    } catch (const EHtmlRenderError &E) {
        Properties()->AddLog(liError, FNewDestFile, E.Message());
        return crSkip;
    }
    struct TTempFile
    {
        // The objects that read this file, pdf and excel, are declared later and so destroyed
        // earlier, which lets go of the file before it is removed.
        QString Name = MakeTempFileNameInTempDir(QStringLiteral(".pdf"));
        ~TTempFile() { RemoveFilePath(Name); }
    } temp;
    if (temp.Name.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create a temporary file"));
    WriteOutputFile(temp.Name, printed);
    auto pdf = std::make_shared<TxPDF>();
    const int pages = PDFDataPageCount(printed);
    // LoadFromFile answers 1 for success. The page test also keeps an empty document from being
    // opened and closed without a page.
    if (pdf->LoadFromFile(temp.Name) != 1 || pages <= 0) {
        Properties()->AddLog(liError, FNewDestFile, QStringLiteral("The HTML page could not be printed"));
        return crSkip;
    }
    const QFileInfo dest(FNewDestFile);
    TgtExcelEngineEx excel;
    excel.SetProcessAfterEachPage(true);
    excel.SetContinuous(true);
    excel.SetAutoFormatCells(true);
    // The engine takes name and extension apart, split at the last dot: "/out/a.b.xlsx" gives
    // "/out/a.b" and "xlsx".
    excel.SetFileName(dest.path() + u'/' + dest.completeBaseName());
    excel.SetFileExtension(dest.suffix().toLower());
    try {
        for (int i = 1; i <= pages; ++i) {
            // Loading the page ended at 60 percent, so the pages share the remaining 40: the first
            // of four shows 70. A cancel raises EAbort here, inside the try block.
            ViewerProgress(1, 60 + 40 * i / pages);
            // BeginDoc opens the document together with its first page, so NewPage is needed only
            // from the second page on.
            if (i == 1)
                excel.BeginDoc();
            else
                excel.NewPage();
            excel.PlayPage(TEnginePage::FromPdf(pdf, i));
        }
        excel.EndDoc();
        FPageCount = pages;
    } catch (const EDocEngineError &E) {
        excel.AbortDoc();
        Properties()->AddLog(liError, FNewDestFile, E.Message());
        return crSkip;
    } catch (...) {
        // Reached by a cancel as well; the unfinished document is dropped before the error moves
        // on to Convert.
        excel.AbortDoc();
        throw;
    }
    return crOK;
}

TConvertResult THTMTask::RenderPages()
{
    auto *props = HTMLProperties();
    const TPaperProperties *paper = props->Paper();
    const auto type = props->ConvertType();
    const QFileInfo dest(FNewDestFile);
    const QString name = dest.path() + u'/' + dest.completeBaseName();
    const QString ext = dest.suffix().toLower();
    ProbeDestination(FNewDestFile);
    TgtHtmlViewInterfaceEx view;
    view.FProp = props;
    view.URL = FURL;
    view.FileName = name;
    view.FileExtension = ext;
    view.PageSettings.Width = paper->Width(Paper::puPixels);
    view.PageSettings.Height = paper->Height(Paper::puPixels);
    view.PageSettings.Orientation =
        paper->Orientation() == Paper::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    view.FOnProgress = [this](QObject *, int Percent, bool &Cancel) { DoProgress(Percent, Cancel); };
    // Stays empty for PDF and EMF, in which case the view is given no engine. The view holds a
    // plain pointer, so this object must live until RenderDocument is done.
    std::unique_ptr<TgtCustomDocumentEngine> engine;
    if (type == THTMLConvertProperties::htJPG) {
        auto jpeg = std::make_unique<TgtJPEGEngine>();
        // JPEG pages take their size from the picture options, whereas TIFF pages take the paper's
        // size in pixels from the view.
        jpeg->PageSettings().Width = props->Picture()->Width();
        jpeg->PageSettings().Height = props->Picture()->Height();
        jpeg->SetDPI(0);
        jpeg->SetQuality(props->JPEG()->Quality());
        jpeg->OnFileName = [this](QString &FileName, int Page) { DoPageFileName(FileName, Page); };
        engine = std::move(jpeg);
    } else if (type == THTMLConvertProperties::htTIFF) {
        const TTIFFileProperties *tiff = props->TIFF();
        auto engineTIFF = std::make_unique<TgtTIFFEngine>();
        engineTIFF->SetFixDPI(true);
        engineTIFF->SetDoEndDoc(false);
        engineTIFF->SetMultiPage(tiff->Multipage());
        engineTIFF->PageSettings().Width = view.PageSettings.Width;
        engineTIFF->PageSettings().Height = view.PageSettings.Height;
        engineTIFF->SetDPI(tiff->DPI());
        if (props->DPIX() > 0 && props->DPIY() > 0 && tiff->DPI() > 0) {
            // The engine already draws at DPI / 96; the factors make that
            // the asked resolutions.
            engineTIFF->SetDPIX(props->DPIX());
            engineTIFF->SetDPIY(props->DPIY());
            // With a TIFF setting of 200 DPI and 300 by 100 asked for, the factors are 1.5 and
            // 0.5. The conversion to double keeps the fraction, and the test above rules out a
            // division by 0.
            engineTIFF->ScaleX = double(props->DPIX()) / tiff->DPI();
            engineTIFF->ScaleY = double(props->DPIY()) / tiff->DPI();
        }
        engineTIFF->SetTIFFCompressionType(tiff->Compression());
        engineTIFF->SetJPEGColorSpace(tiff->JPEGColorSpace());
        engine = std::move(engineTIFF);
    }
    if (engine) {
        engine->SetFileName(name);
        engine->SetFileExtension(ext);
        view.Engine = engine.get();
    }
    bool done = false;
    try {
        done = view.RenderDocument(Engine());
    } catch (const EHtmlViewRenderError &E) {
        Properties()->AddLog(liError, FNewDestFile, E.Message());
        return crSkip;
    } catch (const EDocEngineError &E) {
        Properties()->AddLog(liError, FNewDestFile, E.Message());
        return crSkip;
    }
    // An answer of false without an error counts as a cancel by the user, so it is marked and
    // raised rather than reported as a skipped file.
    if (!done) {
        MarkCanceled();
        throw EAbort(QStringLiteral("HTML Viewer cancel"));
    }
    FPageCount = view.PageCount();
    // Finishing works on the file on disk, so it waits until RenderDocument has ended, and it uses
    // the name the view really wrote.
    if (type == THTMLConvertProperties::htPDF)
        FinishPDFOutput(view.OutputName() + u'.' + view.OutputExtension());
    // Page files keep the names their engines gave them.
    for (const QString &file : view.WrittenFiles())
        if (file != FNewDestFile && !Destinations().contains(file))
            Destinations() << file;
    ViewerProgress(1, 100);
    return crOK;
}

void THTMTask::FinishPDFOutput(const QString &FileName)
{
    // The initial view is set before the protection step, because changing the file after signing
    // would invalidate the signature. A failure here costs only a warning.
    TPDFFileProperties *pdf = HTMLProperties()->PDF();
    if (!pdf->View()->IsDefault() && !pdf->View()->UpdateDocument(FileName))
        Properties()->AddLog(liWarning, FileName, QStringLiteral("Cannot set initial view."));
    // PDF/A, encryption and signature as the mail outputs get them; a step
    // that cannot be done fails the file (nothing is left of it).
    ProtectPDFFile(FileName, *pdf);
}

TConvertResult THTMTask::WriteText()
{
    // The laid-out text: table cells apart by tabs, blocks on lines of
    // their own.
    const QString text = Engine().Evaluate(QStringLiteral("document.body?document.body.innerText:''")).toString();
    // A page without a body gives an empty text, and the file is still written.
    WriteWhole(FNewDestFile, text.toUtf8());
    ViewerProgress(1, 100);
    return crOK;
}

void THTMTask::ViewerProgress(int Stage, int PercentDone)
{
    // Other stages are ignored. A cancel leaves through EAbort, so callers must be ready for an
    // exception at each progress report.
    if (Stage != 1)
        return;
    bool cancel = false;
    DoProgress(PercentDone, cancel);
    if (cancel) {
        MarkCanceled();
        throw EAbort(QStringLiteral("HTML Viewer cancel"));
    }
}

void THTMTask::CleanUp()
{
    auto *props = HTMLProperties();
    // Word output is turned from RTF into DOCX here, after its writer has finished. In a combined
    // job the parts stay as they are, since CombineRTFFiles reads them later. A failed conversion
    // is logged as a warning and the file is kept.
    if (props->ConvertType() == THTMLConvertProperties::htDOC && !props->CombineFiles()
        && IsFilePath(FNewDestFile)) {
        QString error;
        if (!ConvertRTFFileToDocx(FNewDestFile, false, false, &error))
            Properties()->AddLog(liWarning, FNewDestFile, error);
    }
    // The image cache carries over between pages and is trimmed only above 1024 entries. Entries
    // still referenced stay, so the cache can remain larger than that.
    if (FImages.size() > 1024) {
        for (auto it = FImages.begin(); it != FImages.end();) {
            if (it->RefCount == 0)
                it = FImages.erase(it);
            else
                ++it;
        }
    }
    FBasePaths.clear();
    FPageResources.clear();
    FPrepared.clear();
    ReleaseLargeResponse();
}

// An answer of 1048576 bytes (1 MiB) or more is freed by dropping the whole client, and Http makes
// a new one when it is next needed. A busy client is left alone, since its request is still
// running.
void THTMTask::ReleaseLargeResponse()
{
    // The client keeps its last answer until the next request; a large one
    // is not held that long.
    if (FAdvHttp && !FAdvHttp->Busy() && FAdvHttp->ResponseStream().size() >= 1048576)
        FAdvHttp.reset();
}

TConvertResult THTMTask::EndCombine(const QString &Dest)
{
    // Only Word and RTF parts are joined by this class; other types go to the base class.
    const auto type = HTMLProperties()->ConvertType();
    if (type != THTMLConvertProperties::htDOC && type != THTMLConvertProperties::htRTF)
        return TCustomTask::EndCombine(Dest);
    TXMLLog *log = Properties()->XMLLog();
    try {
        // Joined already when the job's last file came through here.
        if (!FCombined)
            CombineResults(Dest);
    } catch (...) {
        // The log's combine step is closed on failure as well as on success, so later entries do
        // not land inside it.
        log->EndCombine();
        throw;
    }
    log->EndCombine();
    return crOK;
}

void THTMTask::CombineResults(const QString &Dest)
{
    auto *props = HTMLProperties();
    const auto type = props->ConvertType();
    const QList<std::pair<QString, TCombineSource>> files = CombineFiles();
    // With nothing to join, FCombined stays false and a later EndCombine may still try.
    if (files.isEmpty() || (type != THTMLConvertProperties::htDOC && type != THTMLConvertProperties::htRTF))
        return;
    // Set before the work starts, so that a joining that fails halfway is not tried a second time
    // by EndCombine.
    FCombined = true;
    RemoveFilePath(Dest);
    const auto options = props->Doc()->CombineOptions();
    CombineRTFFiles(files, Dest, props->List(), type == THTMLConvertProperties::htDOC,
                    options.testFlag(TDocFileProperties::cdoEveryFileNewPage),
                    options.testFlag(TDocFileProperties::cdoTOC));
    // The parts are removed only after the joined file has been made; if joining raises an error,
    // they remain on disk.
    for (const auto &file : files)
        RemoveFilePath(file.first);
}
