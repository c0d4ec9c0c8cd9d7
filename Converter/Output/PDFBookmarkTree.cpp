/*
 * Collects captions and page numbers in a tree while files are merged, then uses qpdf to write
 * that tree as PDF outlines and as a drawn table of contents. Add runs once per file in merge
 * order, because FLastPage and FFileIndex carry the position from one call to the next. Pages in
 * the tree count from 1 without the cover pages; FCoverPages comes in when outlines or contents
 * are written. Save has to come before PaintContent, since it replaces the whole outline root and
 * would drop the entry that PaintContent puts in front.
 */
#include "PDFBookmarkTree.h"
#include "FileNameBytes.h"

#include "ConvMan.h"
#include "PDFContentPage.h"
#include "xCodePage.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// A list file of bookmark names: UTF-8, else the legacy 8-bit code page.
QStringList ReadLines(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // One invalid UTF-8 sequence sends the whole file through the 8-bit code page, so the two
    // decodings are not mixed within a list.
    if (utf8.hasError())
        text = AnsiToString(bytes);
    // CR LF pairs go first: replacing the lone CR before them would make two line breaks of each
    // pair, and the blank lines would shift the captions, which Add picks by line index.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break leaves one empty string at the end. Blank lines further up stay, because
    // they hold the place of a file.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString BaseName(const QString &FileName)
{
    return RemoveFileExt(ExtractNameAnySlash(FileName), false);
}

// Copies outlines under Parent, each at Offset + its page; an outline that
// points nowhere opens the first page of its file.
void CopyOutlines(const QList<TPDFOutline> &Items, TPDFBookmarkNode *Parent, int Offset, int Depth)
{
    if (Depth >= TPDFBookmarkTree::MaxDepth)
        return;
    for (const TPDFOutline &item : Items) {
        // Offset is the number of pages before the file: after 10 pages, an outline to page 3 gets
        // page 13, and one with page 0 gets page 11.
        TPDFBookmarkNode *node = Parent->AddChild(item.Title, Offset + std::max(item.Page, 1));
        CopyOutlines(item.Children, node, Offset, Depth + 1);
    }
}

// Lists a parent before its children, so the entries come out in reading order, with Level 0 for
// the top.
void FlattenPDFBookmarkTree(const TPDFBookmarkNode &Node, int Level, QList<TContentEntry> &Into)
{
    if (Level >= TPDFBookmarkTree::MaxDepth)
        return;
    for (const auto &child : Node.Children) {
        Into << TContentEntry{child->Data.Caption, child->Data.Page, Level};
        FlattenPDFBookmarkTree(*child, Level + 1, Into);
    }
}

double PageTop(QPDFPageObjectHelper &Page)
{
    return Page.getMediaBox().getArrayAsRectangle().ury;
}

// The destination holds the page object and not a page number, so pages inserted later do not
// shift it. The nulls leave the reader's horizontal position and zoom as they are.
QPDFObjectHandle Destination(QPDFPageObjectHelper &Page)
{
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(Page.getObjectHandle());
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(QPDFObjectHandle::newNull());
    dest.appendItem(QPDFObjectHandle::newReal(PageTop(Page), 2));
    dest.appendItem(QPDFObjectHandle::newNull());
    return dest;
}

// Links the item upwards only; the caller must set /Next and /Prev and the parent's /First and
// /Last.
QPDFObjectHandle NewOutline(QPDF &Pdf, const QString &Title, QPDFPageObjectHelper &Page, QPDFObjectHandle Parent)
{
    QPDFObjectHandle item = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(Title.toStdString()));
    item.replaceKey("/Parent", Parent);
    item.replaceKey("/Dest", Destination(Page));
    return item;
}

// Writes Nodes as the outline items under Parent (the outline root or an
// item): top-level items shown, deeper ones folded.
void WriteOutlines(QPDF &Pdf, QPDFObjectHandle Parent, const std::vector<std::unique_ptr<TPDFBookmarkNode>> &Nodes,
                   std::vector<QPDFPageObjectHelper> &Pages, int CoverPages, bool Root, int Depth)
{
    // Returning here leaves Parent without /First, which is how Save recognises that nothing was
    // written.
    if (Nodes.empty() || Pages.empty() || Depth >= TPDFBookmarkTree::MaxDepth)
        return;
    QPDFObjectHandle previous;
    for (const auto &node : Nodes) {
        // Page 5 behind 2 cover pages gives index 6. A page past the end of the document is held
        // to the last page.
        const int index = std::clamp(node->Data.Page + CoverPages, 1, int(Pages.size())) - 1;
        QPDFObjectHandle item = NewOutline(Pdf, node->Data.Caption, Pages[size_t(index)], Parent);
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            Parent.replaceKey("/First", item);
        }
        Parent.replaceKey("/Last", item);
        WriteOutlines(Pdf, item, node->Children, Pages, CoverPages, false, Depth + 1);
        previous = item;
    }
    const auto count = static_cast<long long>(Nodes.size());
    // A negative /Count marks an item as closed. As the items below the root are all closed, the
    // direct children are the whole count: three nodes give 3 at the root and -3 under an item.
    Parent.replaceKey("/Count", QPDFObjectHandle::newInteger(Root ? count : -count));
}

// Puts an outline to Page in front of the document's outlines.
void PrependOutline(QPDF &Pdf, const QString &Title, QPDFPageObjectHelper &Page)
{
    QPDFObjectHandle root = Pdf.getRoot().getKey("/Outlines");
    if (!root.isDictionary()) {
        root = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        Pdf.getRoot().replaceKey("/Outlines", root);
    }
    QPDFObjectHandle item = NewOutline(Pdf, Title, Page, root);
    QPDFObjectHandle first = root.getKey("/First");
    if (first.isDictionary()) {
        item.replaceKey("/Next", first);
        first.replaceKey("/Prev", item);
    } else {
        // With no outline before it, the new item is both the first and the last.
        root.replaceKey("/Last", item);
    }
    root.replaceKey("/First", item);
    QPDFObjectHandle count = root.getKey("/Count");
    // The new item has no children, so it adds exactly one visible entry; a missing /Count is
    // taken as 0.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger((count.isInteger() ? count.getIntValue() : 0) + 1));
}

QSizeF ShownSize(QPDFPageObjectHelper &Page)
{
    const QPDFObjectHandle::Rectangle box = Page.getMediaBox().getArrayAsRectangle();
    QSizeF size(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly));
    QPDFObjectHandle rotate = Page.getObjectHandle().getKey("/Rotate");
    // A quarter turn swaps width and height: 90, 270 and -90 all leave 90 here, while 0 and 180
    // leave 0.
    if (rotate.isInteger() && std::abs(rotate.getIntValue()) % 180 == 90)
        size.transpose();
    return size;
}

} // namespace

// The tree owns the node. Nodes are allocated one by one, so the returned pointer stays valid when
// Children grows; FFolders and the Parent links depend on that.
TPDFBookmarkNode *TPDFBookmarkNode::AddChild(const QString &Caption, int Page)
{
    auto node = std::make_unique<TPDFBookmarkNode>();
    node->Data = {Caption, Page};
    node->Parent = this;
    Children.push_back(std::move(node));
    return Children.back().get();
}

TPDFBookmarkTree::TPDFBookmarkTree(const TPDFBookmarkProperties *AProperties, const QString &ABasePath)
    : FProperties(AProperties), FBasePath(ABasePath), FPDF(std::make_unique<TxPDF>())
{
    if (FProperties->BType() == TPDFBookmarkProperties::btList && PathExists(FProperties->BFile()))
        FBookmarkList = ReadLines(FProperties->BFile());
}

TPDFBookmarkTree::~TPDFBookmarkTree() = default;

void TPDFBookmarkTree::Clear()
{
    FTree.Children.clear();
    // The map points into the nodes just freed, so it must be emptied together with the tree.
    FFolders.clear();
    FLastPage = 0;
    FFileIndex = 0;
}

void TPDFBookmarkTree::SkipPages(int Pages)
{
    FLastPage += std::max(Pages, 0);
}

TPDFBookmarkNode *TPDFBookmarkTree::FolderBookmark(const QString &Folder)
{
    TPDFBookmarkNode *parent = &FTree;
    QString prefix;
    int depth = 0;
    for (const QString &name : Folder.split(QRegularExpression(QStringLiteral("[\\\\/:]")), Qt::SkipEmptyParts)) {
        // Folders take at most half of MaxDepth, which leaves levels for the file bookmark and its
        // outlines. Deeper folders are dropped, and their files go under the last one kept.
        if (++depth > MaxDepth / 2)
            break;
        prefix = prefix.isEmpty() ? name : prefix + u'\\' + name;
        // The key is the path so far, so "a\x" and "b\x" get separate bookmarks. A new one opens
        // the first page of the file being added, hence FLastPage must not have advanced yet.
        TPDFBookmarkNode *&known = FFolders[prefix];
        if (!known)
            known = parent->AddChild(name, FLastPage + 1);
        parent = known;
    }
    return parent;
}

int TPDFBookmarkTree::Add(const QString &FileName, const QString &RealFileName, int FilePageCount)
{
    using P = TPDFBookmarkProperties;
    const QString realName = RealFileName.isEmpty() ? FileName : RealFileName;
    const P::TBookmarkType type = FProperties->BType();
    const bool ownBookmarks = type != P::btNone && FProperties->FileBookmarks().testFlag(P::fbtPDFBookmarks);
    int pages = FilePageCount;
    QList<TPDFOutline> outlines;
    int outlineCount = 0;
    QString title;
    // The file is opened only when its page count is unknown or its outlines or title are needed.
    if (pages <= 0 || ownBookmarks || type == P::btTitle) {
        // Fails before the tree is touched, so an unreadable file leaves no bookmark behind.
        if (FPDF->LoadFromFile(FileName) != 1) {
            if (OnError)
                OnError(this, FileName, FPDF->LastErrorStr());
            return 0;
        }
        pages = FPDF->PageCount();
        title = FPDF->Document()->metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
        if (ownBookmarks) {
            const TOutlineStore store(*FPDF);
            outlines = store.Items();
            outlineCount = store.Count();
        }
        FPDF->Close();
    }
    // With OddPageCount at 1, a first file of 3 pages takes up 4, and the next file's bookmark
    // opens page 5.
    if (pages % 2 == 1)
        pages += FProperties->OddPageCount;

    QString caption;
    switch (type) {
    case P::btTitle:
        caption = title.isEmpty() ? BaseName(realName) : title;
        break;
    case P::btList:
        // A list shorter than the files, or a blank line in it, falls back to the file name.
        caption = FFileIndex < FBookmarkList.size() ? FBookmarkList[FFileIndex] : QString();
        if (caption.isEmpty())
            caption = BaseName(realName);
        break;
    case P::btNone:
    case P::btFile:
        caption = BaseName(realName);
        break;
    }

    TPDFBookmarkNode *parent = &FTree;
    if (!caption.isEmpty() && FProperties->FileBookmarks().testFlag(P::fbtFolders)) {
        // The base path is cut by its length alone, so realName is expected to begin with it:
        // "C:\in\" cut from "C:\in\a\b\x.pdf" leaves the folders a and b.
        const QString folder = ExtractPathAnySlash(realName).mid(FBasePath.size());
        parent = FolderBookmark(folder);
    }
    // A sole top-level outline with the file's own caption, ignoring case, takes the place of the
    // file bookmark, so the caption does not appear twice.
    const bool titledLikeFile = outlines.size() == 1 && outlines.first().Title.compare(caption, Qt::CaseInsensitive) == 0;
    const bool noFileName = type == P::btFile && FProperties->FileBookmarks().testFlag(P::fbtNoFileName);
    if (!noFileName && !(ownBookmarks && titledLikeFile))
        parent = parent->AddChild(caption, FLastPage + 1);
    // A single outline with another title is left out, and the file bookmark stands alone.
    if (ownBookmarks && (outlineCount > 1 || titledLikeFile))
        CopyOutlines(outlines, parent, FLastPage, 0);

    ++FFileIndex;
    // Moved last, because the bookmarks above use FLastPage as the number of pages before this
    // file.
    FLastPage += pages;
    return 1;
}

void TPDFBookmarkTree::Save(QPDF &Pdf) const
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(Pdf).getAllPages();
    QPDFObjectHandle root = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    WriteOutlines(Pdf, root, FTree.Children, pages, FCoverPages, true, 0);
    // An empty tree removes the outlines Pdf already had.
    if (root.hasKey("/First"))
        Pdf.getRoot().replaceKey("/Outlines", root);
    else
        Pdf.getRoot().removeKey("/Outlines");
}

int TPDFBookmarkTree::PaintContent(const TPDFContentProperties &Prop, QPDF &Pdf)
{
    QList<TContentEntry> entries;
    FlattenPDFBookmarkTree(FTree, 0, entries);
    QPDFPageDocumentHelper document(Pdf);
    std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
    if (entries.isEmpty() || pages.empty())
        return 0;
    const QSizeF size = ShownSize(pages.front());
    const TContentPages drawn =
        DrawContentPages(entries, Prop, size, FCoverPages, ConvTranslate("Table of Contents"));
    if (drawn.Pages == 0) {
        if (!drawn.Error.isEmpty())
            throw std::runtime_error(drawn.Error.toStdString());
        return 0;
    }
    // The drawn pages are read in place and copied on writing: both stay
    // with the tree until the document is written.
    FContentData = drawn.Pdf;
    FContentDocument = std::make_unique<QPDF>();
    FContentDocument->setSuppressWarnings(true);
    FContentDocument->processMemoryFile("contents", FContentData.constData(), size_t(FContentData.size()));
    // More cover pages than the document has would index past the list; the contents then go at
    // the end.
    const int cover = std::clamp(FCoverPages, 0, int(pages.size()));
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*FContentDocument).getAllPages()) {
        // Each page goes directly before the same first page after the cover, so the contents
        // pages keep their order.
        if (cover < int(pages.size()))
            document.addPageAt(page, true, pages[size_t(cover)]);
        else
            document.addPage(page, false);
    }
    // Read again because TargetPage already counts the cover and contents pages: an entry on page
    // 5 with 2 cover pages and 1 contents page has target 8, index 7 in the new list.
    pages = document.getAllPages();
    for (const TContentLink &link : drawn.Links) {
        const int at = cover + link.ContentsPage;
        if (at >= int(pages.size()) || link.TargetPage < 1 || link.TargetPage > int(pages.size()))
            continue;
        QPDFPageObjectHelper &page = pages[size_t(at)];
        const double top = PageTop(page);
        const double left = page.getMediaBox().getArrayAsRectangle().llx;
        QPDFObjectHandle annot = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        // Link rectangles are measured down from the top of the page, PDF ones up from the bottom:
        // on a page 792 high, 100 to 112 becomes 692 to 680.
        annot.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                      left + link.Rect.left(), top - link.Rect.bottom(), left + link.Rect.right(),
                                      top - link.Rect.top())));
        // Without this entry a reader draws the default border, one unit wide, around the link.
        annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        annot.replaceKey("/Dest", Destination(pages[size_t(link.TargetPage - 1)]));
        annot.replaceKey("/P", page.getObjectHandle());
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        // The first link on a page creates the array; later links on that page append to it.
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            page.getObjectHandle().replaceKey("/Annots", annots);
        }
        annots.appendItem(annot);
    }
    // The outline keeps its English caption, as readers of the outline
    // pane have always seen it.
    PrependOutline(Pdf, QStringLiteral("Table of Contents"), pages[size_t(cover)]);
    return drawn.Pages;
}
