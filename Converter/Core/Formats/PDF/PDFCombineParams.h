#pragma once
// Combining PDF outputs into one document: the options a task gives the
// combine step (bookmarks, table of contents, cover), the parameters of one
// combine call and its merge report. The PDF layer does the work and
// installs it at start-up (SetCombinePDFFilesRoutine); every layer calls it
// through CombinePDFFiles, so a task below the PDF layer can combine too.
#include "ConvMan.h"
#include "PDFBookmarkProp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What the combine routine asks of its task before it merges: the task
// sets bookmarks, contents and cover from its own options.
class TPDFCombineInstuctions : public TCombineInstructions
{
public:
    TPDFCombineInstuctions();
    ~TPDFCombineInstuctions() override;
    TPDFBookmarkProperties *Bookmarks() const { return FBookmarks.get(); }
    TPDFContentProperties *Content() const { return FContent.get(); }

private:
    std::unique_ptr<TPDFBookmarkProperties> FBookmarks;
    std::unique_ptr<TPDFContentProperties> FContent;
};

// One part of a merge report: the merged files and their statuses, one a
// line each, in the same order.
struct TGUIPDFMergeChunk
{
    QString Caption;
    QString Files;
    QString Status;
    int MergeFileCount = 0;
};

// The record of GUI event 6: the report of a merge that took not every file.
struct TGUIPDFMergeData
{
    QString Info;
    bool AutoClose = false;
    QList<TGUIPDFMergeChunk> Data;
};
constexpr int GUIEventPDFMerge = 6;

// A file of the merged document: the file merged, the name the user knows
// it by, its first page in the finished document (from 1; cover and
// contents pages counted) and its number of pages.
struct TPDFMergedPart
{
    QString FileName;
    QString DisplayName;
    int FirstPage = 0;
    int PageCount = 0;
};

// The merged document as the after-merge handler sees it, before it is
// written.
class IPDFMergedDocument
{
public:
    virtual ~IPDFMergedDocument() = default;
    virtual int PageCount() const = 0;
    // Every merged file in document order (an existing destination merged in
    // front among them).
    virtual QList<TPDFMergedPart> Parts() const = 0;
    // Turns each link to another merged PDF file (an address without "://"
    // ending in ".pdf") into a link to the first page of that file's part;
    // such a link to a file that was not merged is removed. Answers the
    // number of links that now point into the document.
    virtual int RepairPartLinks() = 0;
};

struct TPDFCombineParams
{
    // An existing destination is merged in front of the files.
    bool Append = false;
    // A merge that took not every file is reported as GUI event 6 when no
    // report handler is set.
    bool ReportToGUI = true;
    // The files to merge; none takes the task's combine list.
    std::optional<QStringList> FileList;
    // Names to show and log for the files, by their index in FileList.
    std::optional<QStringList> DisplayNames;
    // Called for each file that was not merged: the file itself (not its
    // display name, so the handler can move or keep it), its status, the
    // destination.
    std::function<void(const QString &FileName, const QString &Status, const QString &Destination)> OnFileError;
    // Receives the merge report in place of GUI event 6.
    std::function<void(TGUIPDFMergeData &MergeData)> OnReport;
    TPDFBookmarkProperties::TFileBookmarks FileBookmarks;
    // Called with the open document once bookmarks and contents are made,
    // before it is written.
    std::function<void(const TPDFCombineParams &Params, TPDFCombineInstuctions &Instructions,
                       IPDFMergedDocument &PDF)>
        OnBeforeSave;
};

// The parameters of the combine routine registered for "PDF": no append,
// the report to the GUI, the files' own bookmarks without file names.
void InitPDFCombineDefaults(TPDFCombineParams &Params);
// Sets the four given fields and clears the handlers; ReportToGUI stays as
// it was.
void InitPDFCombineParams(TPDFCombineParams &Params, bool Append, const std::optional<QStringList> &FileList,
                          TPDFBookmarkProperties::TFileBookmarks FileBookmarks,
                          const std::optional<QStringList> &DisplayNames);

// Merges the files of Params into Destination with bookmarks (and contents
// and cover when the task's instructions ask for them). crOK when done (also
// when there was nothing to merge), crSkip when not every file was merged or
// none could be, or the task's answer to the error shown when a single file
// could not be moved (crCancel ends the job). An existing destination is
// replaced only by a complete merged file.
TConvertResult CombinePDFFiles(TCustomTask &Task, const QString &Destination, const TPDFCombineParams &Params);

using TCombinePDFFilesRoutine =
    std::function<TConvertResult(TCustomTask &Task, const QString &Destination, const TPDFCombineParams &Params)>;
// Installs the routine behind CombinePDFFiles (the PDF layer does, at
// start-up). Without one CombinePDFFiles logs an error and answers crSkip.
void SetCombinePDFFilesRoutine(TCombinePDFFilesRoutine Routine);
