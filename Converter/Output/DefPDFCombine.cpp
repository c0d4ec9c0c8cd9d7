/*
 * Merges PDF files into one document with qpdf and gives it bookmarks and, when asked, a table of
 * contents. DoCombinePDFFiles builds the list of files, settles the cases that need no merge,
 * passes each file to TPDFMerger and notes every outcome for the report. TPDFMerger copies the
 * pages and repoints the links inside each file. The bookmark tree counts pages on its own, so
 * each file merged must be added to it or skipped in it, in the same order. Bookmarks, contents
 * and the caller's hook come after the last file and before the write.
 */
#include "DefPDFCombine.h"
#include "FileNameBytes.h"

#include "PDFBookmarkTree.h"
#include "PDFFileSource.h"
#include "PDFTempOutput.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <map>
#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Named destinations refer to names, and names to names: a bound on the
// chain.
constexpr int kMaxDestinationHops = 8;

QString StatusOK()
{
    return ConvTranslate("The file was merged successfully");
}

bool IsLink(QPDFObjectHandle Annot)
{
    return Annot.isDictionary() && Annot.getKey("/Subtype").isName() && Annot.getKey("/Subtype").getName() == "/Link";
}

// A link's jump inside its document: its /Dest, or the /D of a GoTo action.
// Uninitialized when the link goes elsewhere.
QPDFObjectHandle InternalDestination(QPDFObjectHandle Annot)
{
    // A /Dest is taken before an action when a link carries both.
    if (Annot.hasKey("/Dest"))
        return Annot.getKey("/Dest");
    QPDFObjectHandle action = Annot.getKey("/A");
    // A GoTo action without /D yields a null object, which still counts as initialized. The caller
    // then treats the link as an internal jump whose page is gone, not as a link that leads
    // elsewhere.
    if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo")
        return action.getKey("/D");
    return QPDFObjectHandle();
}

// An explicit destination array for a named one (the catalogue's /Dests or
// its /Names /Dests tree).
QPDFObjectHandle ExplicitDestination(QPDF &Pdf, QPDFObjectHandle Dest)
{
    // Each round unwraps a dictionary, returns an array, or looks a name up once. The string "ch1"
    // whose tree entry is a dictionary with /D [page /Fit] takes two rounds: the first finds the
    // dictionary, the second unwraps and returns the array. Names that refer to each other in a
    // circle run out of rounds and end uninitialized.
    for (int hop = 0; hop < kMaxDestinationHops; ++hop) {
        if (Dest.isDictionary())
            Dest = Dest.getKey("/D");
        // Whatever is neither an array nor a name goes back as it is, so the caller must still
        // check that it got an array.
        if (Dest.isArray() || !(Dest.isName() || Dest.isString()))
            return Dest;
        QPDFObjectHandle found;
        QPDFObjectHandle root = Pdf.getRoot();
        // PDF keeps the two kinds of names apart: name objects are keys of the catalogue's /Dests
        // dictionary, strings are looked up in the /Names tree.
        if (Dest.isName() && root.getKey("/Dests").isDictionary()) {
            found = root.getKey("/Dests").getKey(Dest.getName());
        } else if (Dest.isString() && root.getKey("/Names").isDictionary()
                   && root.getKey("/Names").getKey("/Dests").isDictionary()) {
            // The last argument turns off automatic repair, so the lookup does not rewrite the
            // tree of the source.
            QPDFNameTreeObjectHelper tree(root.getKey("/Names").getKey("/Dests"), Pdf, false);
            QPDFObjectHandle value;
            if (tree.findObject(Dest.getUTF8Value(), value))
                found = value;
        }
        if (!found.isInitialized() || found.isNull())
            return QPDFObjectHandle();
        Dest = found;
    }
    return QPDFObjectHandle();
}

QPDFObjectHandle FitPage(QPDFObjectHandle Page)
{
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(Page);
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    return dest;
}

// Points a link at Dest: a plain destination, no action.
void SetLinkDestination(QPDFObjectHandle Annot, QPDFObjectHandle Dest)
{
    // PDF does not allow a link both an action and a /Dest, so the action goes when the
    // destination is set.
    Annot.removeKey("/A");
    Annot.replaceKey("/Dest", Dest);
}

// The address of a link to a file: a web link's URI, a remote jump's or a
// launch's file. Empty for other links.
QString LinkAddress(QPDFObjectHandle Annot)
{
    QPDFObjectHandle action = Annot.getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isName())
        return QString();
    const std::string kind = action.getKey("/S").getName();
    QPDFObjectHandle target;
    if (kind == "/URI")
        target = action.getKey("/URI");
    else if (kind == "/GoToR" || kind == "/Launch")
        target = action.getKey("/F");
    else
        return QString();
    // A file can be given as a plain string or as a file specification dictionary, where the
    // Unicode name /UF is preferred to /F.
    if (target.isDictionary())
        target = target.hasKey("/UF") ? target.getKey("/UF") : target.getKey("/F");
    return target.isString() ? QString::fromStdString(target.getUTF8Value()) : QString();
}

// The merged document: the pages of each file copied in order, the links
// inside each file kept pointing at their pages. The source documents stay
// open until the merged one is written: the copied pages read their data.
class TPDFMerger final : public IPDFMergedDocument
{
public:
    TPDFMerger()
    {
        FOut.setSuppressWarnings(true);
        FOut.emptyPDF();
    }

    // Copies the pages of FileName after those merged so far. On failure
    // nothing of the file stays and Status tells why.
    bool AddFile(const QString &FileName, const QString &DisplayName, int &Pages, QString &Status)
    {
        auto source = std::make_unique<QPDF>();
        source->setSuppressWarnings(true);
        // The page count before the copy serves three ends: how far to roll back, how many pages
        // the file brought, and where its first page lies.
        const size_t before = FOut.getAllPages().size();
        try {
            // Opened only while read: thousands of sources stay in the merge.
            source->processInputSource(std::make_shared<TPDFFileSource>(FileName));
            if (source->isEncrypted()) {
                Status = TxPDF::ErrorText(peInputEncrypted);
                return false;
            }
            CopyPages(*source);
        } catch (const std::exception &e) {
            // Take back the pages of a file that failed half way.
            QPDFPageDocumentHelper pages(FOut);
            // The list is read again in each round because removal shortens it. With 5 pages
            // before and a failure after 2 more were added, pages 7 and 6 go and the first 5 stay.
            while (FOut.getAllPages().size() > before)
                pages.removePage(QPDFPageObjectHelper(FOut.getAllPages().back()));
            // An exception of qpdf's own type is reported as a damaged file, any other as a file
            // that could not be opened.
            const int code = dynamic_cast<const QPDFExc *>(&e) ? peDamaged : peOpenInput;
            Status = TxPDF::ErrorText(code) + QStringLiteral(" (") + QString::fromLocal8Bit(e.what()) + u')';
            return false;
        }
        Pages = int(FOut.getAllPages().size() - before);
        if (Pages == 0) {
            Status = QStringLiteral("The file has no pages");
            return false;
        }
        FVersion = std::max(FVersion, source->getVersionAsPDFVersion());
        FParts.push_back({FileName, DisplayName, FOut.getAllPages()[before]});
        // Reached only on success, so FSources and FParts stay in step, one entry each per merged
        // file.
        FSources.push_back(std::move(source));
        Status = StatusOK();
        return true;
    }

    QPDF &Document() { return FOut; }
    void RaiseVersion(const PDFVersion &Version) { FVersion = std::max(FVersion, Version); }

    // Writes the document to Destination, replaced only by a complete file.
    void Write(const QString &Destination)
    {
        // A failed write leaves as an exception, not as a result code, and nothing in this code
        // catches it.
        TPDFErrorInfo error;
        if (!WriteQpdf(FOut, Destination, error, [this](QPDFWriter &Writer) {
                Writer.setCompressStreams(true);
                Writer.setMinimumPDFVersion(FVersion);
            }))
            throw EInOutError(QStringLiteral("Cannot write the PDF file"), Destination, error.Described());
    }

    int PageCount() const override { return int(FOut.getAllPages().size()); }

    // Works the parts out from the present page order, finding each first page by its object id,
    // so pages put in later are allowed for. Files of 3 and 2 pages behind one inserted page have
    // their first pages at indexes 1 and 4 of 6: the parts start at pages 2 and 5 and hold 3 and 2
    // pages.
    QList<TPDFMergedPart> Parts() const override
    {
        std::vector<QPDFObjectHandle> pages = FOut.getAllPages();
        std::map<QPDFObjGen, int> index;
        for (size_t i = 0; i < pages.size(); ++i)
            index.emplace(pages[i].getObjGen(), int(i));
        QList<TPDFMergedPart> parts;
        for (size_t i = 0; i < FParts.size(); ++i) {
            const auto first = index.find(FParts[i].FirstPage.getObjGen());
            // A part whose first page was taken out is left out of the answer, and pages it still
            // has count to the part before it.
            if (first == index.end())
                continue;
            int next = int(pages.size());
            for (size_t j = i + 1; j < FParts.size(); ++j) {
                const auto other = index.find(FParts[j].FirstPage.getObjGen());
                if (other != index.end()) {
                    next = other->second;
                    break;
                }
            }
            parts << TPDFMergedPart{FParts[i].FileName, FParts[i].DisplayName, first->second + 1,
                                    next - first->second};
        }
        return parts;
    }

    // Turns links to other PDF files into jumps to the first page of the matching part. Links to
    // PDF files that are not in the merge are removed. The result counts the repaired links only,
    // not the removed ones.
    int RepairPartLinks() override
    {
        QHash<QString, QPDFObjectHandle> byName;
        for (const TPart &part : FParts) {
            for (const QString &name : {part.DisplayName, part.FileName})
                if (!name.isEmpty())
                    byName.insert(RemoveFileExt(ExtractNameAnySlash(name), false).toCaseFolded(), part.FirstPage);
        }
        int repaired = 0;
        for (QPDFObjectHandle page : FOut.getAllPages()) {
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray())
                continue;
            // Runs backwards because erasing an item moves the ones after it down, which would
            // make a forward loop skip one.
            for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (!IsLink(annot))
                    continue;
                const QString address = LinkAddress(annot);
                if (address.isEmpty() || address.contains(QStringLiteral("://"))
                    || !address.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                    continue;
                const QString name = RemoveFileExt(ExtractNameAnySlash(QUrl::fromPercentEncoding(address.toUtf8())),
                                                   false)
                                         .toCaseFolded();
                const auto target = byName.constFind(name);
                if (target == byName.constEnd()) {
                    annots.eraseItem(i);
                    continue;
                }
                SetLinkDestination(annot, FitPage(*target));
                ++repaired;
            }
        }
        return repaired;
    }

private:
    struct TPart
    {
        QString FileName;
        QString DisplayName;
        mutable QPDFObjectHandle FirstPage; // in the merged document
    };

    // Works in three steps: note each internal link with the index of its target page, append the
    // pages, then rebuild the destinations. Links are noted by page and annotation index because
    // the copies have other object ids than the source pages.
    void CopyPages(QPDF &Source)
    {
        QPDFPageDocumentHelper target(FOut);
        std::vector<QPDFObjectHandle> sourcePages = Source.getAllPages();
        std::map<QPDFObjGen, int> index;
        for (size_t i = 0; i < sourcePages.size(); ++i)
            index.emplace(sourcePages[i].getObjGen(), int(i));
        // The page each internal link opens, found before copying: a link to
        // a page not yet copied would lose its page.
        struct TLink
        {
            int Page;
            int Annot;
            int Target; // -1: the destination is gone
            QPDFObjectHandle Rest;
        };
        std::vector<TLink> links;
        for (size_t p = 0; p < sourcePages.size(); ++p) {
            QPDFObjectHandle annots = sourcePages[p].getKey("/Annots");
            for (int a = 0; annots.isArray() && a < annots.getArrayNItems(); ++a) {
                QPDFObjectHandle annot = annots.getArrayItem(a);
                if (!IsLink(annot))
                    continue;
                QPDFObjectHandle dest = InternalDestination(annot);
                if (!dest.isInitialized())
                    continue;
                QPDFObjectHandle explicitDest = ExplicitDestination(Source, dest);
                // The target stays -1 until a page of this file is found for it.
                TLink link{int(p), a, -1, QPDFObjectHandle::newArray()};
                if (explicitDest.isInitialized() && explicitDest.isArray() && explicitDest.getArrayNItems() > 0) {
                    QPDFObjectHandle first = explicitDest.getArrayItem(0);
                    if (first.isIndirect()) {
                        const auto found = index.find(first.getObjGen());
                        link.Target = found == index.end() ? -1 : found->second;
                    } else if (first.isInteger()) {
                        // Some destinations give a zero-based page number in place of a page
                        // reference. In a file of 4 pages, 0 to 3 are taken and 4 leaves the
                        // target at -1.
                        const long long n = first.getIntValue();
                        link.Target = n >= 0 && n < qint64(sourcePages.size()) ? int(n) : -1;
                    }
                    // Keeps the view that follows the page: for [page /XYZ 0 700 null] the four
                    // items after the page are held until the new destination is built.
                    for (int k = 1; k < explicitDest.getArrayNItems(); ++k)
                        link.Rest.appendItem(explicitDest.getArrayItem(k).shallowCopy());
                }
                links.push_back(link);
            }
        }
        // The copied pages follow those already merged: with 5 pages there before, page index 2 of
        // the source is merged[7].
        const size_t offset = FOut.getAllPages().size();
        for (const QPDFObjectHandle &page : sourcePages)
            target.addPage(QPDFPageObjectHelper(page), false);
        // Held by reference, which works because the loop below changes annotations but neither
        // adds nor removes pages.
        const std::vector<QPDFObjectHandle> &merged = FOut.getAllPages();
        for (TLink &link : links) {
            QPDFObjectHandle page = merged[offset + size_t(link.Page)];
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray() || link.Annot >= annots.getArrayNItems())
                continue;
            QPDFObjectHandle annot = annots.getArrayItem(link.Annot);
            if (link.Target < 0 || link.Rest.getArrayNItems() == 0) {
                // A jump whose page cannot be found opens the first page of
                // its own file.
                SetLinkDestination(annot, FitPage(merged[offset]));
                continue;
            }
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(merged[offset + size_t(link.Target)]);
            for (int k = 0; k < link.Rest.getArrayNItems(); ++k)
                dest.appendItem(link.Rest.getArrayItem(k));
            SetLinkDestination(annot, dest);
        }
    }

    mutable QPDF FOut; // its page list is read by the const answers
    std::vector<std::unique_ptr<QPDF>> FSources;
    std::vector<TPart> FParts;
    // The lowest version the result is written with; merged files and RaiseVersion can raise it
    // but not lower it.
    PDFVersion FVersion{1, 4};
};

// File is the path that is read; Name is what logs, reports and bookmarks are given.
struct TEntry
{
    QString File;
    QString Name;
};

// The version of an existing file, when it opens.
std::optional<PDFVersion> FileVersion(const QString &FileName)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(EncodeFileName(FileName).constData());
        return pdf.getVersionAsPDFVersion();
    } catch (const std::exception &) {
        // A file that cannot be opened just has no version to keep, so it does not stop the merge
        // that replaces it.
        return std::nullopt;
    }
}

QString JoinLines(const QStringList &Lines)
{
    return Lines.join(u'\n');
}

} // namespace

TConvertResult CombinePDF(TCustomTask &Task, const QString &Destination)
{
    TPDFCombineParams params;
    InitPDFCombineDefaults(params);
    return CombinePDFFiles(Task, Destination, params);
}

// Returns crOK when every file tried was merged or there was nothing to merge, and crSkip when at
// least one failed, even though the rest may have been written. Errors while writing the result
// pass through as exceptions.
TConvertResult DoCombinePDFFiles(TCustomTask &Task, const QString &Destination, const TPDFCombineParams &Params)
{
    using P = TPDFBookmarkProperties;
    TCustomProperties *options = Task.Properties();
    QList<TEntry> list;
    if (Params.FileList) {
        for (qsizetype i = 0; i < Params.FileList->size(); ++i) {
            const QString &file = Params.FileList->at(i);
            // The display names may be fewer than the files or empty; the path then stands in for
            // the name.
            QString name = Params.DisplayNames && i < Params.DisplayNames->size() ? Params.DisplayNames->at(i) : QString();
            list << TEntry{file, name.isEmpty() ? file : name};
        }
    } else {
        for (const auto &[file, source] : Task.CombineFiles())
            list << TEntry{file, source.FSourceFile.isEmpty() ? file : source.FSourceFile};
    }
    if (list.isEmpty())
        return crOK;

    ForceFolders(ExtractPathAnySlash(Destination));
    TPDFCombineInstuctions instructions;
    instructions.Bookmarks()->SetBType(P::btFile);
    instructions.Bookmarks()->SetFileBookmarks(Params.FileBookmarks);
    Task.ProcessCombineInstructions(&instructions);
    TPDFCoverPage *cover = instructions.Content()->Cover();
    const bool coverUsed = cover->CoverPages();
    // A custom cover becomes the first entry and is merged like any other file. With another style
    // the cover page is expected at the start of the first file merged.
    if (cover->Style() == TPDFCoverPage::cpsCustom && coverUsed)
        list.prepend(TEntry{cover->GetCoverDocument(), cover->FilePath()});

    const QString destinationPath = QFileInfo(Destination).absoluteFilePath();
    // Absolute paths are compared, so a relative and a full path to the same file match.
    auto isDestination = [&](const TEntry &E) { return QFileInfo(E.File).absoluteFilePath() == destinationPath; };
    const bool destinationListed = std::any_of(list.cbegin(), list.cend(), isDestination);
    // A destination that is also listed is merged at its place in the list and not put in front as
    // well, or its pages would appear twice.
    const bool appendDestination = Params.Append && IsFilePath(Destination) && !destinationListed;

    // One file and nothing to put in front of it: it becomes the destination.
    if (list.size() == 1 && !appendDestination) {
        const TEntry &only = list.first();
        if (isDestination(only))
            return crOK;
        if (MoveFileReplacing(only.File, Destination))
            return crOK;
        return Task.ShowMessage(only.Name + QStringLiteral(": ") + GetLastErrorText(), 1);
    }

    TPDFBookmarkTree tree(instructions.Bookmarks(), QString());
    TPDFMerger merger;
    QStringList files;
    QStringList names;
    QStringList statuses;
    QList<bool> merged;
    int mergedCount = 0;
    // Keeps the four lists in step, so that one index describes one file, failed ones included.
    // Collect runs only after success, so the bookmark tree does not count pages that are not in
    // the document.
    auto merge = [&](const TEntry &Entry, const std::function<void(int Pages)> &Collect) {
        int pages = 0;
        QString status;
        const bool ok = merger.AddFile(Entry.File, Entry.Name, pages, status);
        files << Entry.File;
        names << Entry.Name;
        statuses << status;
        merged << ok;
        if (ok) {
            ++mergedCount;
            Collect(pages);
        }
    };
    // A destination merged as one of the files raises the version itself.
    std::optional<PDFVersion> destinationVersion;
    // Read now, because the write will replace the file.
    if (IsFilePath(Destination) && !appendDestination && !destinationListed)
        destinationVersion = FileVersion(Destination);
    if (appendDestination)
        merge({Destination, Destination}, [&](int Pages) { tree.SkipPages(Pages); });
    // The first page of the first file merged is the cover page: counted by
    // the cover pages, not by the files.
    bool coverPending = coverUsed;
    for (const TEntry &entry : std::as_const(list)) {
        const TFileStatus info = FileStatusOf(entry.File);
        // Missing and empty files are passed over before they are counted, so they neither appear
        // in the report nor make the merge a partial one.
        if (!info.IsFile || info.Size == 0)
            continue;
        merge(entry, [&](int Pages) {
            // The flag is used up by the first file that merges; if the first one fails, it passes
            // to the next. With a cover and a first file of 5 pages, the tree skips 4 here and the
            // cover page itself is made up for by CorrectPage(1) later. A file the tree does not
            // take must still be skipped, or the bookmarks after it would point too early.
            if (std::exchange(coverPending, false))
                tree.SkipPages(Pages - 1);
            else if (tree.Add(entry.File, entry.Name, Pages) != 1)
                tree.SkipPages(Pages);
        });
    }
    const int count = int(names.size());

    // Called only when at least one file failed. OnReport, when set, takes the place of the event
    // to the controller.
    auto report = [&]() {
        for (int i = 0; i < count; ++i) {
            options->AddLog(merged[i] ? liSuccess : liError, names[i], statuses[i]);
            if (!merged[i] && Params.OnFileError)
                Params.OnFileError(files[i], statuses[i], Destination);
        }
        TGUIPDFMergeData data;
        data.Data << TGUIPDFMergeChunk{QString(), JoinLines(names), JoinLines(statuses), mergedCount};
        if (Params.OnReport) {
            Params.OnReport(data);
        } else if (Params.ReportToGUI && Task.Controller()) {
            TConvertResult answer = crOK;
            Task.Controller()->CustomEvent(&Task, GUIEventPDFMerge, answer, &data);
        }
    };

    // Every entry was missing or empty: the destination is not touched and this counts as success.
    if (count == 0)
        return crOK;
    // The existing destination stays as it is when nothing could be merged.
    if (mergedCount == 0) {
        report();
        options->AddLog(liError, Destination, ConvTranslate("Cannot combine the files: none of them could be merged"));
        return crSkip;
    }
    // A version the existing destination had is kept (the merged pages may
    // need a later one).
    if (destinationVersion)
        merger.RaiseVersion(*destinationVersion);

    // Of 3 files with 1 damaged, the other 2 are written and the result is crSkip.
    if (mergedCount < count) {
        // What merged is delivered, without bookmarks; the files left out
        // are reported.
        merger.Write(Destination);
        report();
        return crSkip;
    }

    if (tree.BookmarksExists()) {
        // Has to come before Save, which writes the page numbers into the document.
        tree.CorrectPage(coverUsed ? 1 : 0);
        tree.Save(merger.Document());
        if (instructions.Content()->Visible()) {
            try {
                tree.PaintContent(*instructions.Content(), merger.Document());
            } catch (const std::exception &e) {
                // The contents are an extra: failing to draw them is logged as a warning and the
                // merged file is still written.
                options->AddLog(liWarning, Destination,
                                ConvTranslate("Cannot draw the table of contents: ") + QString::fromLocal8Bit(e.what()));
            }
        }
    }
    // The last point at which the document can change. It is reached only when every file merged,
    // with the bookmarks already in place.
    if (Params.OnBeforeSave)
        Params.OnBeforeSave(Params, instructions, merger);
    merger.Write(Destination);
    return crOK;
}

void RegisterPDFCombine()
{
    SetCombinePDFFilesRoutine(DoCombinePDFFiles);
    // A combiner already registered for PDF is kept, while the routine above is set on each call.
    if (!ConverterManager().GetCombine(QStringLiteral("PDF")))
        ConverterManager().RegisterCombine(QStringLiteral("PDF"), CombinePDF);
}
