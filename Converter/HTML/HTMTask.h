#pragma once
// Converts one HTML page (a local HTML or MHT file, a page the caller hands
// over as a stream, or an http/https address) into the output type of the
// job's HTML options. The page is laid out by the browser engine; what the
// page refers to comes only through this task (resources, below): the
// caller's pictures, files inside the page's own folder, and downloads
// when the job allows them. Word and RTF output keep the page as editable
// document content (paragraphs, tables, pictures) through LibreOffice;
// Unicode text output is the page's text wrapped at 80 characters.
//
// One task object serves a whole job; the resource cache, the hosts that
// failed and the HTTP client live as long as the task.
#include "ConvMan.h"
#include "HtmlRenderEngine.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class TAdvHttp;
class THTMLConvertProperties;

class THTMTask : public TCustomTask
{
    Q_OBJECT
public:
    // The page text of FileName as a stream (the task frees it); none: the
    // file is read.
    using TGetStreamEvent = std::function<std::unique_ptr<QIODevice>(const QString &FileName)>;
    // A picture the page refers to (Src as written); false: none given.
    using TGetImageEvent = std::function<bool(QObject *Sender, const QString &Src, QByteArray &Data)>;

    explicit THTMTask(TCustomProperties *Properties);
    ~THTMTask() override;

    // crOK when the source was written; crSkip when it was not (the bare
    // "http://", a text source for a spreadsheet, a missing or unreadable
    // source, an output that could not be written, an output type without
    // a writer). Cancelling raises EAbort.
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    TConvertResult EndCombine(const QString &Dest) override;

    const TGetStreamEvent &OnGetStream() const { return FOnGetStream; }
    void SetOnGetStream(TGetStreamEvent E) { FOnGetStream = std::move(E); }
    const TGetImageEvent &OnGetImage() const { return FOnGetImage; }
    void SetOnGetImage(TGetImageEvent E) { FOnGetImage = std::move(E); }

    // The job's HTML options; raises when the options are of another class.
    THTMLConvertProperties *HTMLProperties() const;
    // The task's HTTP client, made on first use; secure mode follows the
    // scheme of its current address.
    TAdvHttp &Http();

    // --- What the page refers to (called by the engine during layout)

    // The bytes of a picture or style sheet the page names (Src as the
    // engine hands it over); Found false when it cannot be had.
    THtmlResource ImageRequest(const QString &Src);
    // The text of a server-side include ("include", {"file=x.htm"}): only a
    // file inside the page's folder; empty otherwise.
    QByteArray IncludeRequest(const QString &Command, const QStringList &Params);
    // Layout progress: while running (stage 1) the job's progress hears
    // PercentDone; a cancel there raises EAbort("HTML Viewer cancel").
    void ViewerProgress(int Stage, int PercentDone);

    // --- Pure helpers, for the tests as well

    // A picture address answered by an HTML page (a server's error page).
    static bool IsHtmlAnswerForImage(const QByteArray &Data, const QString &Ext);
    // The head of a page asks for page breaks ("<page>" or a break-after
    // style on a br, p or div).
    static bool HasPageBreaks(const QByteArray &Head);
    // Splits "https://h/dir/p.htm" into Host "https://h/" and URL
    // "https://h/dir/".
    static void SplitRemoteAddress(const QString &Address, QString &Host, QString &URL);
    // Whether Path holds ".." as a whole step (between slashes or
    // backslashes), not merely as two dots inside a name.
    static bool HasParentStep(const QString &Path);
    // The stream as the engine should read it: MHT expanded, UTF-16 text
    // without a byte-order mark given one.
    QByteArray PrepareStream(const QByteArray &Data) const;
    // Text wrapped at Width characters: at the last blank that fits, else
    // hard.
    static QString WrapText(const QString &Text, int Width);

    // --- State of the current or last source
    QString Host() const { return FHost; }
    QString URL() const { return FURL; }
    QString SrcFile() const { return FSrcFile; }
    bool NeedPageDivide() const { return FNeedPageDivide; }
    const QStringList &BasePaths() const { return FBasePaths; }
    // Times a cached resource was handed out again; -1 when not cached.
    int CachedRefCount(const QString &Key) const;
    int CacheSize() const { return int(FImages.size()); }
    const QSet<QString> &DownHosts() const { return FDownHost; }
    int Index() const { return FIndex; }
    // The pages of the last output: those written (PDF, pictures,
    // metafiles, spreadsheet); for Word and RTF the pages the laid-out page
    // prints on with the job's paper, counted only when the output's name
    // asks for them ("[last page]"); 0 when not known.
    int PageCount() const { return FPageCount; }
    // The engine of the current source (made on first use).
    THtmlRenderEngine &Engine();

protected:
    // Called for every JPEG page file with the name its engine proposed.
    virtual void DoPageFileName(QString &FileName, int Page);

private:
    struct TCached
    {
        QByteArray Data;
        int RefCount = 0;
    };
    TConvertResult ConvertSource(const QString &Source, const QString &Dest);
    void CleanUp();
    void ReleaseLargeResponse();
    bool LoadLocal(QByteArray &Data);
    bool LoadRemote(QByteArray &Data);
    TConvertResult WriteOutput();
    TConvertResult RenderPages();
    // The initial view, PDF/A, encryption and signature of a written PDF.
    void FinishPDFOutput(const QString &FileName);
    TConvertResult WriteSpreadsheet();
    // The job's paper as the engine prints on it.
    QPageLayout PaperLayout() const;
    // The pages the loaded page prints on with the job's paper; 0 when it
    // cannot be printed.
    int PrintedPageCount();
    static void ProbeDestination(const QString &FileName);
    TConvertResult WriteText();
    void CombineResults(const QString &Dest);
    // The Office converter road: the page file itself to RTF (with internet
    // access off a copy that names nothing remote); false when no converter
    // takes it.
    bool ConvertWithOfficeConverter();
    QByteArray ExpandIncludes(const QByteArray &Html);
    // Resources
    THtmlResource LocalResource(const QString &Src);
    THtmlResource RemoteResource(const QString &Src);
    THtmlResource DownloadResource(const QString &Address, const QString &Key);
    THtmlResource FromCache(const QString &Key);
    bool InsidePageFolder(const QString &Path) const;
    bool MaySendCredentials(const QString &Address) const;
    QString ResolveLocal(const QString &Src) const;
    void FitCallerPicture(QByteArray &Data);
    // Rich text (Word, RTF, Unicode text)
    void SaveRichTextFromViewer(const QString &FileName);
    void ImportHtmlToRichText(const QString &Html);
    QString ViewerDocumentForOffice();

    TGetStreamEvent FOnGetStream;
    TGetImageEvent FOnGetImage;
    std::unique_ptr<TAdvHttp> FAdvHttp;
    QHash<QString, TCached> FImages; // resource cache, for the task's life
    QSet<QString> FDownHost;          // hosts whose download failed
    QStringList FBasePaths;           // folders of this page's style sheets
    QHash<QString, QByteArray> FPageResources; // what this page got, by the engine's reference
    bool FNeedPageDivide = false;
    QString FSrcFile;
    QString FURL;
    QString FHost;
    QString FNewSourceFile;
    QString FNewDestFile;
    QString FPageFolder; // canonical folder of a local page; empty for a remote one
    QString FDeclaredCharset; // the charset the server or the MHT expansion names for the page
    bool FRemote = false;
    int FIndex = 0;
    int FPageCount = 0;
    bool FCombined = false; // the parts of this job were joined
    QByteArray FPrepared; // the page as loaded
    std::unique_ptr<THtmlRenderEngine> FEngine;
};
