#pragma once
// Renders one prepared HTML file into pages of the job's paper with the
// job's margins and hands them to a subclass that writes them (PDF). Its
// own decisions: where the page text comes from (the file, a stream event
// or a lines event), the rewriting before layout (emoji pictures,
// oversized pictures), how pictures and style sheets are fetched and cached
// and when fetching is refused, the automatic landscape switch, shrinking a
// document slightly too long or too wide, and the names of per-page files.
#include "HTMLSourceTask.h"
#include "HtmlRenderEngine.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QPageLayout>
#include <QSet>
#include <QStringList>
#include <memory>

class ThclHTMTask : public TCustomHTMLTask
{
    Q_OBJECT
public:
    // The page text of FileName as a stream (the task frees it); none: the
    // file is read.
    using TGetStreamEvent = std::function<std::unique_ptr<QIODevice>(const QString &FileName)>;
    // A picture the page refers to (Src as written); false: none given.
    using TGetImageEvent = std::function<bool(QObject *Sender, const QString &Src, QByteArray &Data)>;
    // The page text of FileName as lines; false: none given.
    using TGetStringsEvent = std::function<bool(const QString &FileName, QStringList &Lines)>;

    explicit ThclHTMTask(TCustomProperties *Properties);
    ~ThclHTMTask() override;

    const TGetStreamEvent &OnGetStream() const { return FOnGetStream; }
    void SetOnGetStream(TGetStreamEvent E) { FOnGetStream = std::move(E); }
    const TGetImageEvent &OnGetImage() const { return FOnGetImage; }
    void SetOnGetImage(TGetImageEvent E) { FOnGetImage = std::move(E); }
    const TGetStringsEvent &OnGetStrings() const { return FOnGetStrings; }
    void SetOnGetStrings(TGetStringsEvent E) { FOnGetStrings = std::move(E); }

    // The output name of page Page (from 1): FileName itself for a single
    // page or one long picture, else "<name> Page <n><ext>" with the number
    // padded to the digits of the page count when there are more than 9.
    QString GetPageFileName(const QString &FileName, int Page) const;
    // The picture tags of Html wider than PageWidth pixels made PageWidth
    // wide (their height in proportion); tags without a width get a
    // max-width style.
    static QByteArray FitImages(const QByteArray &Html, int PageWidth);

    // Pages of the last layout.
    int PageCount() const { return FPageCount; }
    // The layout of the last paging (paper, orientation, margins).
    QPageLayout LastLayout() const { return FLayout; }
    // The page text after rewriting.
    const QByteArray &CurrentHTML() const { return FCurrentHTML; }
    // The engine, made on first use and kept for every file of the job.
    THtmlRenderEngine &Engine();

protected:
    TConvertResult InternalConvert(const QString &FileName, const QString &Dest) override;
    virtual TConvertResult SaveFile(const QString &FileName) = 0;
    // The page width after orientation and margins in pixels.
    virtual int PageWidth();
    virtual void ResetPageData() {}
    // Lays the document out into pages: PagedPdf and PageCount.
    virtual void PreparePages();
    // The paper of the options with its margins, turned when asked.
    QPageLayout PageLayout(bool Landscape) const;
    // The paged document of the last layout, as the engine printed it.
    QByteArray FPagedPdf;
    int FPageCount = 0;

private:
    QByteArray PrepareHTML(const QByteArray &Text, bool Utf8);
    // Html with a base element naming Base when Base is a web address and
    // the page names no base of its own.
    static QByteArray WithBase(const QByteArray &Html, const QUrl &Base);
    // Content: the document measured for the layout's printable width;
    // empty: measured here.
    void InternalPreparePages(bool Landscape, QSize Content);
    void Print(const QPageLayout &Layout);
    THtmlResource Resolve(const QString &Reference, THtmlResourceKind Kind);
    THtmlResource GetImage(const QString &Address);
    THtmlResource GetResource(const QString &Address);
    // Loads a local file inside the source's folder or, when allowed, a
    // web address; false when nothing could be had.
    bool LoadAllowed(const QString &Address, QByteArray &Data);
    void LogSkippedURL(const QString &Address, const QString &Reason);

    TGetStreamEvent FOnGetStream;
    TGetImageEvent FOnGetImage;
    TGetStringsEvent FOnGetStrings;
    QHash<QString, QByteArray> FImages; // pictures of the current file
    QHash<QString, QByteArray> FURLs;   // style sheets, for the task's life
    QSet<QString> FBrokenURLs;          // addresses that failed once
    QByteArray FCurrentHTML;
    bool FUtf8 = false;
    QPageLayout FLayout;
    std::unique_ptr<THtmlRenderEngine> FEngine;
};
