#pragma once
// Writes the pages of an HTML source as a PDF file with the links of the
// page: web links stay web links, a link to a PDF file this job wrote opens
// that file, every other link to a local file is dropped (a PDF never
// launches anything). The document information, the version and the page
// limit come from the job's options. The mail variant stops after page
// 10000 and, when attachments are embedded, keeps links to local files as
// addresses.
#include "PDFLinks.h"
#include "hclHTMTask.h"

#include <QSet>

class ThclHTMPDFTask : public ThclHTMTask
{
    Q_OBJECT
public:
    explicit ThclHTMPDFTask(TCustomProperties *Properties);
    ~ThclHTMPDFTask() override;

    // Pages of the last written file.
    int PDFPages() const { return FPDFPages; }
    // What becomes of a link of the page (as the engine wrote its address).
    TPDFLinkTarget DecideLink(const QString &Uri) const;

protected:
    TConvertResult InternalConvert(const QString &FileName, const QString &Dest) override;
    TConvertResult SaveFile(const QString &FileName) override;
    // A link to a local file kept as an address.
    virtual bool IsWebLink(const QString &Url) const;
    // The last page written (0: all).
    virtual int MaxPages() const { return 0; }

private:
    QString FSource;
    QString FWriting; // the file being written
    int FPDFPages = 0;
    QSet<QString> FWritten; // canonical names of the PDF files of this job
};

class ThclMailPDFTask : public ThclHTMPDFTask
{
    Q_OBJECT
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;

protected:
    bool IsWebLink(const QString &Url) const override;
    int MaxPages() const override { return 10000; }
};
