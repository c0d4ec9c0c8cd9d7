#pragma once
// The pages of an HTML source written as pictures instead of PDF: each page
// (or the whole document as one long page) is drawn at the task's
// resolution, at most MaxEnginePageSide pixels a side, and handed to a
// picture writer. The TIFF task writes one multi-page file or one file per
// page; the EMF tasks write one metafile file per page (or the first page
// into a stream an event supplies). A cancel between pages removes what the
// file had so far and reports the cancel.
#include "Formats/Image/ImageIOTypes.h"
#include "HtmlPages.h"
#include "hclHTMTask.h"

#include <QImage>
#include <QStringList>
#include <memory>

class TTIFFFileWriter;

class ThclHTMLImageTask : public ThclHTMTask
{
    Q_OBJECT
public:
    explicit ThclHTMLImageTask(TCustomProperties *Properties);
    ~ThclHTMLImageTask() override;

    // Page Page (from 0) of the last layout as a picture of the task's
    // resolution (GetDPI; sides capped at MaxEnginePageSide).
    QImage RenderPage(int Page);

protected:
    TConvertResult SaveFile(const QString &FileName) override;
    // Resolution of the page pictures.
    virtual int GetDPI() { return 96; }
    // Called with the writer's parameters and the page picture before each
    // page is saved.
    virtual void PrepareImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap)
    {
        Q_UNUSED(IO)
        Q_UNUSED(Bitmap)
    }
    // Writes one page picture (Page from 0).
    virtual TConvertResult SaveImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap, int Page, const QString &FileName) = 0;
    // The pictures of this file are complete (Keep) or are to be dropped.
    virtual void FinishImages(bool Keep) { Q_UNUSED(Keep) }

    // Lays the document out as one page as long (and, with the image
    // options' OnePageWidth, as wide) as the document.
    void PrepareOneLongPage();
    // Records a file written for the current source, so that a cancel or a
    // failure can remove it.
    void AddWritten(const QString &FileName) { FWrittenFiles << FileName; }
    // The last page drawn, in pixels at 96 per inch.
    QSize FPageSize;

private:
    TConvertResult SavePages(const QString &FileName);
    std::shared_ptr<const THtmlPdfPages> FPages;
    QStringList FWrittenFiles;
    QString FWatermarkName; // the file the watermark's macros name
};

class ThclHTMTIFFTask : public ThclHTMLImageTask
{
    Q_OBJECT
public:
    explicit ThclHTMTIFFTask(TCustomProperties *Properties);
    ~ThclHTMTIFFTask() override;

protected:
    int GetDPI() override;
    void PrepareImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap) override;
    TConvertResult SaveImage(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap, int Page, const QString &FileName) override;
    void FinishImages(bool Keep) override;

private:
    std::unique_ptr<TTIFFFileWriter> FMultipage; // the file of every page, until it is complete
};

class ThclHTMLEMFTask : public ThclHTMTask
{
    Q_OBJECT
public:
    // The handler may hand a stream (it stays the handler's) for the first
    // page; none: the pages are written as files.
    using TSaveStreamEvent = std::function<void(QObject *Sender, QIODevice *&Stream)>;

    explicit ThclHTMLEMFTask(TCustomProperties *Properties);

    const TSaveStreamEvent &OnSaveStream() const { return FOnSaveStream; }
    void SetOnSaveStream(TSaveStreamEvent E) { FOnSaveStream = std::move(E); }
    // The metafile file of page Page (from 1): the page's name, which ends
    // in ".emf".
    QString GetEMFFileName(const QString &FileName, int Page) const;

protected:
    TConvertResult SaveFile(const QString &FileName) override;
    // Writes every page of the layout as its own file.
    TConvertResult SavePageFiles(const QString &FileName);

private:
    TSaveStreamEvent FOnSaveStream;
};

// A mail body as metafiles: every page is written, under the names of the
// pages (the destination name itself for a single page); a body without
// pages is skipped.
class TMailEMFTask : public ThclHTMLEMFTask
{
    Q_OBJECT
public:
    using ThclHTMLEMFTask::ThclHTMLEMFTask;

protected:
    TConvertResult SaveFile(const QString &FileName) override;
};

// Registers the TIFF and EMF tasks under 1000 plus their output type.
void RegisterHTMLImageTasks();
