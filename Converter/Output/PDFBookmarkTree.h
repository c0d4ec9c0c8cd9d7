#pragma once
// The bookmarks of a combined PDF: collected file by file while the files
// are merged (a bookmark per file, per folder, from a list file, and the
// files' own outlines), then written as the merged document's outlines and
// drawn as its table of contents.
#include "Formats/PDF/PDFBookmarkProp.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPDF;
class TxPDF;
class TPDFBookmarkTree;

struct TPDFBookmark
{
    QString Caption;
    // The page in the merged files (from 1), cover and contents pages not
    // counted.
    int Page = 0;
};

struct TPDFBookmarkNode
{
    TPDFBookmark Data;
    TPDFBookmarkNode *Parent = nullptr; // none for the root
    std::vector<std::unique_ptr<TPDFBookmarkNode>> Children;
    TPDFBookmarkNode *AddChild(const QString &Caption, int Page);
};

using TBookmarkErrorEvent =
    std::function<void(TPDFBookmarkTree *Sender, const QString &FileName, const QString &Error)>;

class TPDFBookmarkTree
{
public:
    // The walks over a tree stop this many levels down (a file's outlines
    // under folder bookmarks under a file bookmark).
    static constexpr int MaxDepth = 256;

    // AProperties: the bookmark options (not owned, outlive the tree).
    // ABasePath: a folder prefix cut from the files' folders before folder
    // bookmarks are made.
    TPDFBookmarkTree(const TPDFBookmarkProperties *AProperties, const QString &ABasePath);
    ~TPDFBookmarkTree();
    TPDFBookmarkTree(const TPDFBookmarkTree &) = delete;
    TPDFBookmarkTree &operator=(const TPDFBookmarkTree &) = delete;

    void Clear();
    // Adds the bookmarks of the next merged file. RealFileName: the name the
    // user knows the file by (FileName when empty); FilePageCount: its pages
    // when known, else 0. 1 when the file was read; 0 when not (OnError was
    // told; the file's pages are not counted).
    int Add(const QString &FileName, const QString &RealFileName = QString(), int FilePageCount = 0);
    // Pages in front of the next file that get no bookmark of their own (an
    // existing destination merged first, the pages of a first-page cover
    // after the cover page itself).
    void SkipPages(int Pages);
    // Cover pages in front of the merged files.
    void CorrectPage(int CoverPages) { FCoverPages = CoverPages; }
    int CoverPages() const { return FCoverPages; }
    bool BookmarksExists() const { return !FTree.Children.empty(); }
    int LastPage() const { return FLastPage; }
    const TPDFBookmarkNode &Root() const { return FTree; }

    // Replaces the outlines of Pdf by the tree: each bookmark opens its
    // page (Page + the cover pages) at the top.
    void Save(QPDF &Pdf) const;
    // Inserts the table of contents after the cover pages of Pdf, draws it
    // with links to the entries' pages and puts an outline to it before the
    // first one. Answers the number of pages inserted (0 when there are no
    // entries); raises std::runtime_error when it cannot draw them (no
    // TrueType font installed). The inserted pages are read from the tree
    // when Pdf is written: the tree must live until then.
    int PaintContent(const TPDFContentProperties &Prop, QPDF &Pdf);

    TBookmarkErrorEvent OnError;

private:
    // Makes (once) the folder bookmarks of Folder; answers the bookmark of
    // its last folder, or the root.
    TPDFBookmarkNode *FolderBookmark(const QString &Folder);

    const TPDFBookmarkProperties *FProperties;
    TPDFBookmarkNode FTree;
    int FLastPage = 0;
    int FFileIndex = 0;
    QHash<QString, TPDFBookmarkNode *> FFolders; // folder path (joined by "\") -> its bookmark
    QStringList FBookmarkList;
    QString FBasePath;
    int FCoverPages = 0;
    std::unique_ptr<TxPDF> FPDF;
    QByteArray FContentData;                 // the drawn contents pages
    std::unique_ptr<QPDF> FContentDocument; // reads FContentData
};
