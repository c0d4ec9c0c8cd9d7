/*
 * Changes, converts and renders PDF files with two libraries: Qt PDF loads documents, draws pages
 * and reads bookmarks, while qpdf copies pages and rewrites files. A TxPDF object holds one loaded
 * document, its password and the name of its source; an edit writes a new work file, drops the
 * document, takes the new file over and loads it again, in that order. The free functions below it
 * keep no state between calls: they open a source, change or copy its objects and write the result
 * through TOutputFile. Failures from both libraries end up as a code and a detail in
 * TPDFErrorInfo.
 */
#include "xPDF7.h"
#include "FileNameBytes.h"

#include "PDFInfoProp.h"
#include "PDFPictures.h"
#include "OutputFile.h"
#include "RangeSplit.h"
#include "XPSWriter.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QModelIndex>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QThread>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Dots per inch; PDF sizes are in points of 1/72 inch, so an A4 page of 595 x 842 points is drawn
// as 2479 x 3508 pixels here, and as 1240 x 1754 at the 150 used below.
constexpr double kNonSearchableDpi = 300;
constexpr double kExtractPicturesDpi = 150;
constexpr double kXPSDpi = 150;

// One row of the message table. ErrorText searches it by Code from the top, so the rows need no
// order, but a repeated code would show its first text.
struct TErrorText
{
    int Code;
    const char *Text;
};

const TErrorText kErrorTexts[] = {
    {101, "The Strength parameter was invalid"},
    {102, "The Permissions parameter was invalid"},
    {103, "The document already encrypted"},
    {104, "The Encrypt function failed for an unknown reason"},
    {201, "The SetInformation function failed because the document is encrypted"},
    {202, "The Key parameter passed to the SetInformation function was out of range"},
    {301, "An invalid combination of barcode and option was sent to the DrawBarcode"},
    {302, "Non-numeric characters were sent to DrawBarcode using EAN-13"},
    {303, "The EAN-13 barcode has an invalid checksum character"},
    {401, "Could not open input file"},
    {402, "Output file already exists and could not be deleted"},
    {403, "Could not open output file"},
    {404, "Invalid password"},
    {405, "Document is not encrypted"},
    {406, "Document is already encrypted"},
    {407, "Invalid encryption strength"},
    {408, "Invalid permissions"},
    {409, "Invalid file structure, file is damaged"},
    {410, "One of the input files is encrypted"},
    {411, "File not found"},
    {412, "Invalid page range list"},
    {501, "The specified FileHandle was invalid"},
};

// Name and sides of a paper size in whole points. PageName compares rounded sides in both
// orientations, so a size needs one row, and the first row that matches gives the name.
struct TPageSize
{
    const char *Name;
    int Width;
    int Height;
};

// The C rows are kept as the program has always named them.
const TPageSize kPageSizes[] = {
    {"A0", 2384, 3370},     {"A1", 1684, 2384},      {"A2", 1190, 1684},      {"A3", 842, 1190},
    {"A4", 595, 842},       {"A5", 420, 595},        {"A6", 298, 420},        {"A7", 210, 298},
    {"A8", 148, 210},       {"B0", 2835, 4008},      {"B1", 2004, 2835},      {"B2", 1417, 2004},
    {"B3", 1001, 1417},     {"B4", 709, 1001},       {"B5", 499, 709},        {"B6", 354, 499},
    {"B7", 249, 354},       {"B8", 176, 249},        {"B9", 125, 176},        {"B10", 88, 125},
    {"C2", 1837, 578},      {"C3", 578, 919},        {"C4", 919, 649},        {"C5", 649, 459},
    {"C6", 459, 323},       {"Letter", 612, 792},    {"Legal", 612, 1008},    {"Ledger", 792, 1224},
    {"Tabloid", 1224, 792}, {"Executive", 522, 756}, {"ANSI C", 1584, 1224}, {"ANSI D", 2448, 1584},
    {"ANSI E", 3168, 2448},
};

// qpdf takes file names as bytes, so a Qt name has to be encoded before it is handed over.
QByteArray Native(const QString &FileName)
{
    return EncodeFileName(FileName);
}

// The error code of a qpdf failure; Fallback for failures qpdf does not
// classify (writing, memory).
int QpdfErrorCode(const std::exception &E, int Fallback)
{
    // Only QPDFExc carries a qpdf error code; other exceptions, such as the runtime_error thrown
    // by TOutputPipeline, go straight to Fallback.
    if (const auto *e = dynamic_cast<const QPDFExc *>(&E)) {
        switch (e->getErrorCode()) {
        case qpdf_e_password:
            return pePassword;
        // Trouble with the page tree or with single objects counts as a damaged file too, so
        // callers have one code for all three.
        case qpdf_e_damaged_pdf:
        case qpdf_e_pages:
        case qpdf_e_object:
            return peDamaged;
        default:
            break;
        }
    }
    return Fallback;
}

// A file opened with qpdf, its warnings kept quiet (damage it can mend is
// mended as it reads).
std::unique_ptr<QPDF> OpenQpdf(const QString &FileName, const QString &Password, TPDFErrorInfo &Error)
{
    // Checked first so that a missing file is reported as not found; qpdf's own failure would come
    // back as the more general peOpenInput.
    if (!IsFilePath(FileName)) {
        Error.Set(peFileNotFound, FileName);
        return nullptr;
    }
    auto pdf = std::make_unique<QPDF>();
    // Set before processFile, because warnings can already arise while the file is being opened.
    pdf->setSuppressWarnings(true);
    // Held in a local because processFile is given a pointer into these bytes.
    const QByteArray password = Password.toUtf8();
    try {
        // Without a password the file still opens if its user password is empty, so success here
        // doesn't mean that the file is unencrypted; callers that care ask isEncrypted. The QPDF
        // object goes on reading from the file afterwards, so the file must stay in place while
        // the object lives.
        pdf->processFile(Native(FileName).constData(), password.isEmpty() ? nullptr : password.constData());
    } catch (const std::exception &e) {
        Error.Set(QpdfErrorCode(e, peOpenInput), QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    return pdf;
}

// The bytes qpdf writes, handed to an output file one by one: the first
// write the system refuses ends the writing with its reason.
class TOutputPipeline final : public Pipeline
{
public:
    // The null next pipeline makes this the end of the chain. Out is borrowed and has to outlive
    // the pipeline.
    explicit TOutputPipeline(TOutputFile &Out) : Pipeline("output", nullptr), FOut(Out) {}
    void write(unsigned char const *Data, size_t Size) override
    {
        // A pipeline's write returns nothing, so an exception is the way to stop the writer.
        // WriteQpdf catches it and takes the reason from the output file again.
        if (!FOut.Write(reinterpret_cast<const char *>(Data), qint64(Size)))
            throw std::runtime_error(FOut.ErrorString().toStdString());
    }
    // Ending the stream doesn't complete the output: WriteQpdf commits it once the whole write has
    // returned without an exception.
    void finish() override {}

private:
    TOutputFile &FOut;
};

} // namespace

// Writes Pdf to Dest and commits it as the last step, so an exception or a refused write returns
// before the commit. Prepare, when given, sets up the writer before writing starts. Some callers
// pass as Dest the file that Pdf was opened from, and qpdf reads objects from it during the write,
// so that source must stay readable until write() has returned.
bool WriteQpdf(QPDF &Pdf, const QString &Dest, TPDFErrorInfo &Error, const std::function<void(QPDFWriter &)> &Prepare)
{
    TOutputFile out(Dest);
    if (!out.Valid()) {
        Error.SetWriteFailure(out.ErrorString());
        return false;
    }
    try {
        TOutputPipeline pipe(out);
        QPDFWriter writer(Pdf);
        // The pipeline is declared before the writer, so it is destroyed after it, and the
        // writer's pointer stays valid for the writer's whole life.
        writer.setOutputPipeline(&pipe);
        if (Prepare)
            Prepare(writer);
        writer.write();
    } catch (const std::exception &e) {
        // An error text on the output means that the system refused the write, and that reason is
        // the one to report. An empty text means that qpdf itself failed, and the exception tells
        // why.
        if (out.ErrorString().isEmpty())
            Error.Set(QpdfErrorCode(e, peOpenOutput), QString::fromLocal8Bit(e.what()));
        else
            Error.SetWriteFailure(out.ErrorString());
        return false;
    }
    if (!out.Commit()) {
        Error.SetWriteFailure(out.ErrorString());
        return false;
    }
    return true;
}

namespace {

// The listed pages (from 1) as a new PDF in memory; the document of the
// pages stays open while it is written.
std::string ExtractToMemory(const std::vector<QPDFPageObjectHelper> &Pages, const QList<int> &Numbers)
{
    // The new document copies what the listed pages need from their source. An empty list is
    // allowed: SplitPDFBySizeEx uses it to measure a PDF without pages.
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    QPDFPageDocumentHelper target(out);
    // Numbers count from 1 and aren't checked here, so callers pass numbers within the document.
    // The false appends the page at the end, which keeps the order of the list.
    for (int number : Numbers)
        target.addPage(Pages[size_t(number - 1)], false);
    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

// Stores a finished PDF held in memory; the commit is reached only if the whole write succeeded.
bool WriteBytes(const QString &FileName, const std::string &Bytes, TPDFErrorInfo &Error)
{
    TOutputFile out(FileName);
    if (out.Write(Bytes.data(), qint64(Bytes.size())) && out.Commit())
        return true;
    Error.SetWriteFailure(out.ErrorString());
    return false;
}

// Both ends are included: 3 and 5 give 3, 4, 5. A Last below First gives an empty list, as for a
// document with no pages.
QList<int> PageList(int First, int Last)
{
    QList<int> pages;
    for (int page = First; page <= Last; ++page)
        pages.append(page);
    return pages;
}

// The chosen pages of a range text over a document of Pages pages.
bool ParseRanges(const QString &Ranges, int Pages, QList<int> &Chosen, TPDFErrorInfo &Error)
{
    TRangeSplit split(Pages);
    QString reason;
    // A text that can't be parsed and a text that parses but matches no page both end as
    // pePageRange; the detail tells them apart.
    if (!split.TryAnalize(Ranges, &reason)) {
        Error.Set(pePageRange, reason);
        return false;
    }
    Chosen = split.ChosenPages();
    if (Chosen.isEmpty()) {
        Error.Set(pePageRange, QStringLiteral("\"%1\" names no page of the document").arg(Ranges));
        return false;
    }
    return true;
}

// Walks the bookmark model depth first and keeps the order of siblings. Each item's children are
// read into it before it is appended, because the append stores a copy.
void ReadOutlines(QPdfBookmarkModel &Model, const QModelIndex &Parent, QList<TPDFOutline> &Into, int Depth)
{
    // Stops the recursion at a fixed depth; bookmarks below it are left out without an error.
    if (Depth >= TOutlineStore::MaxDepth)
        return;
    const int rows = Model.rowCount(Parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = Model.index(row, 0, Parent);
        TPDFOutline outline;
        outline.Title = Model.data(index, int(QPdfBookmarkModel::Role::Title)).toString();
        bool ok = false;
        const int page = Model.data(index, int(QPdfBookmarkModel::Role::Page)).toInt(&ok);
        // The model counts pages from 0 and the program from 1, so 4 becomes 5. A bookmark without
        // a usable page gets 0, which is no valid page number.
        outline.Page = ok && page >= 0 ? page + 1 : 0;
        ReadOutlines(Model, index, outline.Children, Depth + 1);
        Into.append(outline);
    }
}

// Counts the items of all levels: two top items, one of them with three children, give 5.
int CountOutlines(const QList<TPDFOutline> &Items)
{
    int count = 0;
    for (const TPDFOutline &item : Items)
        count += 1 + CountOutlines(item.Children);
    return count;
}


// Pages are drawn on paper: what a rendered page leaves transparent becomes
// white, in place (a painter would take a third of the rendering time).
void PutOnWhite(QImage &Page)
{
    // The two ARGB layouts need different blending, and the loop below reads pixels of 32 bits, so
    // other formats are converted and returned at once.
    const bool premultiplied = Page.format() == QImage::Format_ARGB32_Premultiplied;
    if (!premultiplied && Page.format() != QImage::Format_ARGB32) {
        Page = Page.convertToFormat(QImage::Format_RGB32);
        return;
    }
    for (int y = 0; y < Page.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(Page.scanLine(y));
        for (int x = 0; x < Page.width(); ++x) {
            const QRgb pixel = line[x];
            const uint a = qAlpha(pixel);
            if (a == 255)
                continue;
            // A fully transparent pixel becomes opaque white without the arithmetic; on a page of
            // text that is most of the area.
            if (a == 0) {
                line[x] = 0xFFFFFFFFu;
                continue;
            }
            // The share of white that shows through. A premultiplied channel already contains its
            // alpha, so white is simply added; a straight one is weighted first, and 127 rounds
            // the division. With alpha 128, a straight 200 gives (25600 + 32385 + 127) / 255 =
            // 227, and its premultiplied form 100 gives 100 + 127 = 227.
            const uint white = 255 - a;
            auto channel = [&](uint C) { return premultiplied ? C + white : (C * a + 255 * white + 127) / 255; };
            line[x] = qRgb(int(channel(uint(qRed(pixel)))), int(channel(uint(qGreen(pixel)))),
                           int(channel(uint(qBlue(pixel)))));
        }
    }
    // By now each pixel has alpha 255, whether left alone or rewritten, so the format can be
    // relabelled without touching the data.
    Page.reinterpretAsFormat(QImage::Format_RGB32);
}

// What each page of a document adds to a part of pages: its own objects
// (page, content streams, resources no other page uses) and the objects it
// shares with other pages (fonts, pictures), which a part holds once.
// Sizes are read from the objects as stored, without writing anything.
class TPageShares
{
public:
    // Walks the objects that each page reaches, with an explicit stack instead of recursion, so
    // deep structures don't use up the call stack. The first loop gives each indirect object a
    // number and counts the pages that reach it; the second uses the finished counts to divide the
    // sizes into own and shared. Direct objects get no number, as their text is already part of
    // the object that holds them.
    explicit TPageShares(const std::vector<QPDFPageObjectHelper> &Pages)
    {
        // A generation number fits 16 bits, so shifting the object number by 16 gives each pair
        // its own key: object 12, generation 0 becomes 786432.
        std::unordered_map<qint64, int> index; // object number and generation -> object
        std::vector<std::vector<int>> reached(Pages.size());
        std::vector<int> users;
        for (size_t page = 0; page < Pages.size(); ++page) {
            // Made anew for each page: it ends cycles and counts an object once per page, however
            // many paths lead to it.
            std::unordered_set<int> seen;
            std::vector<QPDFObjectHandle> open{Pages[page].getObjectHandle()};
            while (!open.empty()) {
                QPDFObjectHandle object = open.back();
                open.pop_back();
                if (object.isIndirect()) {
                    const QPDFObjGen id = object.getObjGen();
                    const auto [it, added] = index.emplace((qint64(id.getObj()) << 16) | id.getGen(), int(FSize.size()));
                    // The size is measured when an object is first met, by whichever page comes
                    // first. FSize and users grow together, so one number serves both.
                    if (added) {
                        FSize.push_back(ObjectSize(object));
                        users.push_back(0);
                    }
                    if (!seen.insert(it->second).second)
                        continue;
                    reached[page].push_back(it->second);
                    ++users[size_t(it->second)];
                    // Another page is that page's, not this one's.
                    if (reached[page].size() > 1 && object.isPageObject())
                        continue;
                }
                // A stream goes on as its dictionary, since the references to other objects are
                // there and not in its data.
                if (object.isStream())
                    object = object.getDict();
                if (object.isArray()) {
                    for (int i = 0, n = object.getArrayNItems(); i < n; ++i)
                        open.push_back(object.getArrayItem(i));
                } else if (object.isDictionary()) {
                    // /Parent leads up to the page tree and from there to the other pages, which
                    // would make nearly everything look shared.
                    for (const std::string &key : object.getKeys())
                        if (key != "/Parent")
                            open.push_back(object.getKey(key));
                }
            }
        }
        FOwn.assign(Pages.size(), 0);
        FShared.resize(Pages.size());
        for (size_t page = 0; page < Pages.size(); ++page)
            for (const int object : reached[page]) {
                // More than one user means that the cost depends on what a part already holds, so
                // Fill decides it. An object with one user can be added to its page's fixed sum
                // here.
                if (users[size_t(object)] > 1)
                    FShared[page].push_back(object);
                else
                    FOwn[page] += FSize[size_t(object)];
            }
        // Fill raises FPart before using it, so the first part has number 1 and a stamp of 0 means
        // not taken yet.
        FStamp.assign(FSize.size(), 0);
    }

    // The last page of a part from First (from 1, at most Last) whose
    // objects, scaled by Ratio, fit Room; at least First. Estimate is set
    // to the objects' stored size of that part.
    int Fill(int First, int Last, double Ratio, qint64 Room, qint64 &Estimate)
    {
        // A new number makes all old stamps stale at once, so nothing has to be cleared and calls
        // can overlap or repeat the same pages.
        ++FPart;
        Estimate = 0;
        int page = First;
        for (; page <= Last; ++page) {
            const size_t p = size_t(page - 1);
            // Own objects count in full; a shared one counts only if no earlier page of this part
            // brought it. Say each page owns 100 bytes and all use a font of 300, with Room 550
            // and Ratio 1: page 1 costs 400, page 2 adds 100, and page 3 would make 600, so Fill
            // returns 2 with Estimate 500.
            qint64 cost = FOwn[p];
            for (const int object : FShared[p])
                if (FStamp[size_t(object)] != FPart)
                    cost += FSize[size_t(object)];
            // The first page is taken even when it exceeds Room, so a part has at least one page
            // and the caller moves forward.
            if (page > First && double(Estimate + cost) * Ratio > double(Room))
                break;
            // Stamped after the page is accepted, so a page that didn't fit leaves no marks.
            for (const int object : FShared[p])
                FStamp[size_t(object)] = FPart;
            Estimate += cost;
        }
        // The loop stops either on the first page that didn't fit or on Last + 1; the page before
        // is the answer in both cases.
        return page - 1;
    }

private:
    // An object as the writer puts it: its text or dictionary, its stream
    // data as stored, and the object's frame and cross-reference entry.
    static qint64 ObjectSize(QPDFObjectHandle Object)
    {
        constexpr qint64 kFrame = 40;
        if (!Object.isStream())
            return kFrame + qint64(Object.unparseResolved().size());
        // With an integer /Length the stream data needn't be read, which keeps measuring cheap.
        // Otherwise the raw data is loaded and its size taken; a negative length counts as 0.
        QPDFObjectHandle dict = Object.getDict();
        QPDFObjectHandle length = dict.getKey("/Length");
        const qint64 data = length.isInteger() ? std::max<qint64>(0, length.getIntValue())
                                               : qint64(Object.getRawStreamData()->getSize());
        return kFrame + qint64(dict.unparse().size()) + data;
    }

    std::vector<qint64> FSize;             // by object
    // Holds part numbers, not flags; compare it with FPart.
    std::vector<int> FStamp;               // by object: the last part that took it
    std::vector<qint64> FOwn;              // by page
    // Holds object numbers, which are indexes into FSize and FStamp.
    std::vector<std::vector<int>> FShared; // by page
    int FPart = 0;
};

} // namespace

// Adds the detail in brackets unless it is empty or just repeats the reason already in the text.
QString TPDFErrorInfo::Described() const
{
    const bool more = !Detail.isEmpty() && Detail != Reason;
    return more ? Text() + QStringLiteral(" (") + Detail + u')' : Text();
}

// A stored Reason takes the place of the table text for the code; without one the code alone
// decides.
QString TPDFErrorInfo::Text() const
{
    if (Reason.isEmpty())
        return TxPDF::ErrorText(Code);
    // The output failed as it was written (the disk filled up), not only
    // as it was opened: the text says so before the system's reason.
    return QStringLiteral("Could not write the output file: ") + Reason;
}

// ---------------------------------------------------------------------------

TxPDF::TxPDF() = default;

// Deletes the work file along with the object, so edits that weren't saved are lost.
TxPDF::~TxPDF()
{
    Close();
}

QString TxPDF::ErrorText(int Code)
{
    for (const TErrorText &entry : kErrorTexts)
        if (entry.Code == Code)
            return QString::fromLatin1(entry.Text);
    return QStringLiteral("Unknown error: ") + QString::number(Code);
}

// Takes points and rounds them before the search, so 595.28 x 841.89 is found as A4, upright or on
// its side. Other sizes are spelled out: 600 x 800 gives "Custom (211.67 x 282.22 mm)" or, for
// units other than millimetres, "Custom (8.33 x 11.11 inch)".
QString TxPDF::PageName(double Width, double Height, int Units)
{
    const long w = std::lround(Width);
    const long h = std::lround(Height);
    for (const TPageSize &size : kPageSizes)
        if ((w == size.Width && h == size.Height) || (w == size.Height && h == size.Width))
            return QString::fromLatin1(size.Name);
    const bool mm = Units == pnuMillimetres;
    // Points to millimetres is 25.4 / 72, points to inches 1 / 72.
    const double factor = mm ? 0.352777778 : 1.0 / 72.0;
    auto format = [](double Value) {
        // "0.##": at most two decimals, no trailing zeros.
        QString text = QString::number(Value, 'f', 2);
        // The search for a point keeps the zeros of whole numbers: 10.00 loses its zeros and its
        // point, then stops at 10, while 8.50 becomes 8.5.
        while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
            text.chop(1);
        return text;
    };
    return QStringLiteral("Custom (%1 x %2 %3)")
        .arg(format(Width * factor), format(Height * factor), mm ? QStringLiteral("mm") : QStringLiteral("inch"));
}

// Returns 1 on success and 0 on failure. The former document is closed first, so a failed load
// leaves the object empty and the reason in FLastError.
int TxPDF::LoadFromFile(const QString &FileName, const QString &Password)
{
    Close();
    FLastError = TPDFErrorInfo();
    if (!IsFilePath(FileName)) {
        FLastError.Set(peFileNotFound, FileName);
        return 0;
    }
    // Set before Reopen, which reads the password from this field, and cleared again if the load
    // fails.
    FPassword = Password;
    if (!Reopen(FileName)) {
        FPassword.clear();
        return 0;
    }
    FSourceFile = FileName;
    return 1;
}

int TxPDF::LoadFromFileEx(const QString &FileName, const QString &Password)
{
    return LoadFromFile(FileName, Password);
}

// Loads into a new document and takes it over only on success; on failure FDocument stays as the
// caller left it and FLastError gets the reason. The password comes from FPassword, so that must
// fit FileName before the call.
bool TxPDF::Reopen(const QString &FileName)
{
    auto document = std::make_unique<QPdfDocument>();
    if (!FPassword.isEmpty())
        document->setPassword(FPassword);
    switch (document->load(FileName)) {
    case QPdfDocument::Error::None:
        FDocument = std::move(document);
        return true;
    case QPdfDocument::Error::FileNotFound:
        FLastError.Set(peFileNotFound, FileName);
        break;
    case QPdfDocument::Error::IncorrectPassword:
        FLastError.Set(pePassword, FileName);
        break;
    case QPdfDocument::Error::InvalidFileFormat:
    case QPdfDocument::Error::DataNotYetAvailable:
        FLastError.Set(peDamaged, FileName);
        break;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        FLastError.Set(peInputEncrypted, QStringLiteral("Unsupported security scheme"));
        break;
    default:
        FLastError.Set(peOpenInput, FileName);
        break;
    }
    return false;
}

// Can be called at any time, even with nothing loaded. The document goes first, because it may
// still hold the work file open when that file is deleted. The source file is left alone, and so
// is FLastError, so a reason can still be read after closing.
void TxPDF::Close()
{
    FDocument.reset();
    if (!FWorkFile.isEmpty())
        RemoveFilePath(FWorkFile);
    FWorkFile.clear();
    FSourceFile.clear();
    FPassword.clear();
}

bool TxPDF::Loaded() const
{
    return FDocument != nullptr;
}

// After an edit the current contents are in the work file, so that name comes before the source.
QString TxPDF::FileName() const
{
    return FWorkFile.isEmpty() ? FSourceFile : FWorkFile;
}

QPdfDocument *TxPDF::Document() const
{
    return FDocument.get();
}

int TxPDF::PageCount() const
{
    return FDocument ? FDocument->pageCount() : 0;
}

// Page counts from 1, Qt PDF from 0. With no document or a number out of range the size is
// invalid, which RenderPage takes as nothing to draw.
QSizeF TxPDF::PageSize(int Page) const
{
    if (!FDocument || Page < 1 || Page > FDocument->pageCount())
        return QSizeF();
    return FDocument->pagePointSize(Page - 1);
}

QImage TxPDF::RenderPageToSize(int Page, const QSize &Size)
{
    if (!FDocument || Page < 1 || Page > FDocument->pageCount() || Size.isEmpty())
        return QImage();
    QPdfDocumentRenderOptions options;
    // Annotations are drawn too, so notes and filled form fields appear in the picture.
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage page = FDocument->render(Page - 1, Size, options);
    if (page.isNull())
        return page;
    PutOnWhite(page);
    return page;
}

QImage TxPDF::RenderPage(int Page, double Dpi)
{
    const QSizeF points = PageSize(Page);
    if (points.isEmpty() || Dpi <= 0)
        return QImage();
    // At least one pixel each way: a very thin page could round to 0, and RenderPageToSize returns
    // no image for an empty size.
    const QSize size(qMax(1, qRound(points.width() * Dpi / 72.0)), qMax(1, qRound(points.height() * Dpi / 72.0)));
    return RenderPageToSize(Page, size);
}

QString TxPDF::NewWorkFileName() const
{
    return MakeTempFileNameInTempDir(QStringLiteral("pdf"));
}

// Release the loaded document and any qpdf object on the old file before calling this, as the old
// work file is deleted here. The first edit has no old work file, and the source isn't deleted in
// its place.
void TxPDF::ReplaceWorkFile(const QString &NewFile)
{
    const QString old = FWorkFile;
    FWorkFile = NewFile;
    if (!old.isEmpty())
        RemoveFilePath(old);
}

QString TxPDF::GetVersion()
{
    if (!FDocument)
        return QString();
    TPDFErrorInfo error;
    // Opens the current file a second time, with a local error, so a failed query doesn't
    // overwrite FLastError.
    const std::unique_ptr<QPDF> pdf = OpenQpdf(FileName(), FPassword, error);
    return pdf ? QString::fromStdString(pdf->getPDFVersion()) : QString();
}

// Rewrites the document under another PDF version, taking the number after the point: "1.7" gives
// minor 7 and version "1.7". A text with no point, a minor that isn't above 0 or the version
// already in place changes nothing and returns true.
bool TxPDF::SetVersion(const QString &Value)
{
    if (!FDocument)
        return false;
    bool ok = false;
    const int dot = Value.indexOf(u'.');
    const int minor = dot < 0 ? 0 : Value.mid(dot + 1).trimmed().toInt(&ok);
    if (!ok || minor <= 0 || GetVersion() == Value)
        return true;
    const QString version = QStringLiteral("1.") + QString::number(minor);
    std::unique_ptr<QPDF> pdf = OpenQpdf(FileName(), FPassword, FLastError);
    if (!pdf)
        return false;
    const QString work = NewWorkFileName();
    // forcePDFVersion can lower the version as well as raise it. If writing fails, the new work
    // file is removed and the loaded document stays in use.
    if (work.isEmpty() || !WriteQpdf(*pdf, work, FLastError,
                                     [&](QPDFWriter &Writer) { Writer.forcePDFVersion(version.toStdString()); })) {
        if (!work.isEmpty())
            RemoveFilePath(work);
        return false;
    }
    // Both readers are released before ReplaceWorkFile, because the file they have open may be the
    // old work file that it deletes.
    pdf.reset();
    FDocument.reset();
    ReplaceWorkFile(work);
    // FPassword is kept, since qpdf's writer preserves the source's encryption by default.
    return Reopen(work);
}

// Replaces the document by pictures of its pages, so no text is left to search. As in SetVersion,
// the new file is finished before the old state is given up, and a failure leaves the document
// loaded.
bool TxPDF::MakeNonSearchable()
{
    if (!FDocument)
        return false;
    const QString work = NewWorkFileName();
    if (work.isEmpty() || !WritePagePictures(FileName(), FPassword, PageList(1, PageCount()), kNonSearchableDpi, false,
                                             work, &FLastError)) {
        if (!work.isEmpty())
            RemoveFilePath(work);
        return false;
    }
    FDocument.reset();
    ReplaceWorkFile(work);
    // The pictures carry no password of the source.
    FPassword.clear();
    return Reopen(work);
}

bool TxPDF::SaveToFile(const QString &FileName)
{
    if (!FDocument) {
        FLastError.Set(peFileHandle);
        return false;
    }
    const QString current = this->FileName();
    // Saving over the current file would make it source and target at once; its contents are
    // already there, so nothing is done.
    if (QFileInfo(current).absoluteFilePath() == QFileInfo(FileName).absoluteFilePath())
        return true;
    TOutputFile out(FileName);
    // Copies the current file's bytes without rewriting the PDF. The steps run in order and stop
    // at the first failure, whose reason is then read from out.
    if (!out.Valid() || !out.WriteFileContents(current) || !out.Commit()) {
        FLastError.SetWriteFailure(out.ErrorString());
        return false;
    }
    return true;
}

bool TxPDF::SaveToXPS(const QString &XPSFileName)
{
    if (!FDocument) {
        FLastError.Set(peFileHandle);
        return false;
    }
    QString reason;
    const bool ok = WriteXPSFile(XPSFileName, PageCount(), kXPSDpi,
                                 [this](int Page, QImage &Picture, QSizeF &Size) {
                                     Size = PageSize(Page);
                                     Picture = RenderPage(Page, kXPSDpi);
                                     return !Picture.isNull();
                                 },
                                 &reason);
    if (!ok)
        FLastError.SetWriteFailure(reason);
    return ok;
}

// ---------------------------------------------------------------------------

TOutlineStore::TOutlineStore(const TxPDF &PDF)
{
    // Without a loaded document the tree stays empty and Count gives 0.
    if (!PDF.Document())
        return;
    QPdfBookmarkModel model;
    // The model is needed only during the reading: titles and page numbers are copied into FTree,
    // which doesn't depend on the document afterwards.
    model.setDocument(PDF.Document());
    ReadOutlines(model, QModelIndex(), FTree, 0);
}

int TOutlineStore::Count() const
{
    return CountOutlines(FTree);
}

// ---------------------------------------------------------------------------

void ApplyPDFInformation(QPDF &Pdf, const TPDFInfoProperties *Info)
{
    const QString company = QString::fromLatin1(kPDFCompanyName);
    // Without Info these two entries are set and the others in the file stay as they are. With
    // Info the six fields replace them, and an empty field other than creator or producer removes
    // its entry.
    QList<QPair<const char *, QString>> entries{
        {"/Creator", QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()},
        {"/Producer", company}};
    if (Info) {
        entries = {{"/Author", Info->Author()},
                   {"/Creator", Info->Creator().isEmpty() ? company : Info->Creator()},
                   {"/Keywords", Info->Keywords()},
                   {"/Subject", Info->Subject()},
                   {"/Title", Info->Title()},
                   {"/Producer", Info->Producer().isEmpty() ? company : Info->Producer()}};
    }
    QPDFObjectHandle trailer = Pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A file may have no information dictionary. The new one is made an indirect object, as PDF
    // requires for the trailer's /Info.
    if (!info.isDictionary()) {
        info = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    for (const auto &[key, value] : entries) {
        if (value.isEmpty())
            info.removeKey(key);
        else
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toStdString()));
    }
}

// Rewrites the file in place. With Wait it sleeps 700 milliseconds before opening the file. Error
// may be null; a local then takes the messages, so the code below needn't test for it.
bool SetPDFFileInformation(const QString &FileName, const TPDFInfoProperties *Info, bool Wait, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    try {
        if (Wait)
            QThread::msleep(700);
        std::unique_ptr<QPDF> pdf = OpenQpdf(FileName, QString(), error);
        if (!pdf)
            return false;
        // A file with an empty user password opens without one, so encryption has to be asked for
        // separately.
        if (pdf->isEncrypted()) {
            error.Set(peInfoEncrypted, FileName);
            return false;
        }
        ApplyPDFInformation(*pdf, Info);
        return WriteQpdf(*pdf, FileName, error);
    } catch (const std::exception &e) {
        error.Set(peUnknown, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        error.Set(peUnknown);
        return false;
    }
}

bool MakePDFFileNonSearchable(const QString &SourceFile, const QString &DestFile, TPDFErrorInfo *Error)
{
    TxPDF source;
    if (source.LoadFromFile(SourceFile) != 1) {
        if (Error)
            Error->Set(source.LastError(), source.LastErrorDetail());
        return false;
    }
    // The source is loaded for its page count and to report a bad file early; it is closed before
    // WritePagePictures opens the same file by name.
    const int pages = source.PageCount();
    source.Close();
    return WritePagePictures(SourceFile, QString(), PageList(1, pages), kNonSearchableDpi, true, DestFile, Error);
}

// Copies the chosen pages as they are, so text stays text; ExtractFilePagesEx2 takes the same
// ranges but makes pictures. The new PDF is complete in memory before DestFile is opened, so a
// damaged source doesn't touch the target.
bool ExtractFilePages(const QString &SourceFile, const QString &Password, const QString &PageRanges,
                      const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    std::unique_ptr<QPDF> pdf = OpenQpdf(SourceFile, Password, error);
    if (!pdf)
        return false;
    try {
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        QList<int> chosen;
        if (!ParseRanges(PageRanges, int(pages.size()), chosen, error))
            return false;
        const std::string bytes = ExtractToMemory(pages, chosen);
        if (!WriteBytes(DestFile, bytes, error))
            return false;
        return true;
    } catch (const std::exception &e) {
        error.Set(QpdfErrorCode(e, peDamaged), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Draws the chosen pages at the lower of the picture resolutions. A bad range is reported before
// anything is written.
bool ExtractFilePagesEx2(const QString &SourceFile, const QString &Password, const QString &ExtractPages,
                         const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    TxPDF source;
    if (source.LoadFromFile(SourceFile, Password) != 1) {
        error.Set(source.LastError(), source.LastErrorDetail());
        return false;
    }
    QList<int> chosen;
    if (!ParseRanges(ExtractPages, source.PageCount(), chosen, error))
        return false;
    source.Close();
    return WritePagePictures(SourceFile, Password, chosen, kExtractPicturesDpi, false, DestFile, &error);
}

// Splits the source into parts of consecutive pages, each at most Limit bytes unless a single page
// is larger. A source that needs no split is moved to DestFile, so it no longer exists under its
// old name; after a real split it stays.
bool SplitPDFBySizeEx(const QString &SourceFile, const QString &DestFile, qint64 Limit, QStringList &PartNames,
                      TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    PartNames.clear();
    const qint64 size = GetFileSize64(SourceFile);
    if (size < 0) {
        error.Set(peFileNotFound, SourceFile);
        return false;
    }
    ForceFolders(QFileInfo(DestFile).absolutePath());
    // No limit, or a file within it: the file itself is the one part.
    if (Limit <= 0 || size <= Limit) {
        QString reason;
        if (!MoveFileReplacing(SourceFile, DestFile, &reason)) {
            error.SetWriteFailure(DestFile + QStringLiteral(": ") + reason);
            return false;
        }
        PartNames.append(DestFile);
        return true;
    }
    // The page numbers are added to this base, so a part with pages 1 to 5 has a name ending in "
    // 1-5.pdf".
    const QString base = RemoveFileExt(DestFile, true) + u' ';
    std::unique_ptr<QPDF> pdf = OpenQpdf(SourceFile, QString(), error);
    if (!pdf)
        return false;
    // The name is listed only after the commit, so if a later part fails, PartNames still tells
    // which parts were completed. Those aren't deleted.
    auto writePart = [&](int First, int Last, const std::string &Bytes) {
        const QString name = base + QString::number(First) + u'-' + QString::number(Last) + QStringLiteral(".pdf");
        TOutputFile out(name);
        if (!out.Write(Bytes.data(), qint64(Bytes.size())) || !out.Commit()) {
            error.SetWriteFailure(name + QStringLiteral(": ") + out.ErrorString());
            return false;
        }
        PartNames.append(name);
        return true;
    };
    try {
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        const int count = int(pages.size());
        // One measuring pass reads what each page adds to a part; a part is
        // filled by that estimate, scaled by how the last written part
        // compared with its own (the writer compresses and renumbers). A
        // written part with room left, or over the limit, is filled again
        // by the corrected scale a bounded number of times, so every part
        // is written a few times at most whatever the page count.
        const qint64 empty = qint64(ExtractToMemory(pages, {}).size());
        // What is left for pages after the fixed cost of a PDF without any. It can be 0 or less
        // for a tiny limit; Fill then still gives one page.
        const qint64 room = Limit - empty;
        TPageShares shares(pages);
        constexpr int kTries = 4;
        // Kept from part to part, so the second part starts with what the first one taught.
        double ratio = 1.0;
        int start = 1;
        while (start <= count) {
            int good = start - 1, bad = count + 1; // the longest part known to fit, the shortest known not to
            std::string goodBytes, badBytes;
            qint64 estimate = 0;
            // Say Limit is 1000, empty 100 and each page 200 by estimate. Room is 900, so the
            // first try takes 4 pages. If they come out at 500 bytes, ratio becomes (500 - 100) /
            // 800 = 0.5, and the next try takes 9 pages, estimated at 1800. Written at 1000 they
            // just fit, Fill offers no more, and the part has 9 pages.
            int last = shares.Fill(start, count, ratio, room, estimate);
            for (int attempt = 0; attempt < kTries; ++attempt) {
                std::string bytes = ExtractToMemory(pages, PageList(start, last));
                const qint64 written = qint64(bytes.size());
                if (written <= Limit) {
                    good = last;
                    goodBytes = std::move(bytes);
                } else {
                    bad = last;
                    badBytes = std::move(bytes);
                }
                // Learned from parts that were too long as well. The tests avoid a division by
                // zero and keep the ratio above 0.
                if (estimate > 0 && written > empty)
                    ratio = double(written - empty) / double(estimate);
                // Done when the rest of the document fits, or when one more page is known not to.
                if (good == count || bad == good + 1)
                    break;
                // The upper end is below the shortest part known to be too long, so a retry
                // doesn't repeat a failed length. The range isn't empty, as the test above has
                // ended the loop if bad is the first page.
                const int next = shares.Fill(start, bad - 1, ratio, room, estimate);
                // No longer part is expected to fit, so writing again would bring nothing.
                if (next <= good || next == last)
                    break;
                last = next;
            }
            if (good < start) {
                // Even the shortest part tried is over the limit: it gives
                // back pages until it fits; one page alone is a part.
                last = bad;
                // Each failed try was shorter than the one before, so these bytes belong to the
                // part that ends at bad.
                goodBytes = std::move(badBytes);
                while (qint64(goodBytes.size()) > Limit && last > start) {
                    // Halves the distance to the first page: from 1 to 9 it tries 5, 3, 2 and 1,
                    // and stops at the first that fits. Page 1 alone is accepted whatever its
                    // size.
                    last = start + (last - start) / 2;
                    goodBytes = ExtractToMemory(pages, PageList(start, last));
                }
                good = last;
            }
            if (!writePart(start, good, goodBytes))
                return false;
            // good is at least start here, so the loop moves on by one page or more.
            start = good + 1;
        }
        return true;
    } catch (const std::exception &e) {
        error.Set(QpdfErrorCode(e, peDamaged), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// For callers that need neither the names of the parts nor the reason of a failure.
bool SplitPDFBySize(const QString &SourceFile, const QString &DestFile, qint64 Limit)
{
    QStringList parts;
    return SplitPDFBySizeEx(SourceFile, DestFile, Limit, parts);
}

// Packs the rights into one bit each: print, copy and high resolution give 1 + 2 + 4 = 7, and all
// eight give 255. EncryptPDFFile takes them apart by the same bits, so both must change together.
int EncodePermissions(bool Print, bool Copy, bool HighResPrint, bool Assemble, bool AccessibilityCopy, bool FillFields,
                      bool AddNotes, bool Change)
{
    return (Print ? 1 : 0) | (Copy ? 2 : 0) | (HighResPrint ? 4 : 0) | (Assemble ? 8 : 0) |
           (AccessibilityCopy ? 16 : 0) | (FillFields ? 32 : 0) | (AddNotes ? 64 : 0) | (Change ? 128 : 0);
}

bool EncryptPDFFile(const QString &SourceFile, const QString &DestFile, const QString &OwnerPassword,
                    const QString &UserPassword, int Permissions, int Strength, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    // The strength is checked as a range, so the values between the first and the last must be the
    // four handled below; the switch takes the remaining one as its default.
    if (Strength < pesRC40 || Strength > pesAES256) {
        error.Set(peStrength);
        return false;
    }
    if (Permissions < 0 || Permissions > 255) {
        error.Set(pePermissions);
        return false;
    }
    std::unique_ptr<QPDF> pdf = OpenQpdf(SourceFile, QString(), error);
    if (!pdf)
        return false;
    if (pdf->isEncrypted()) {
        error.Set(peAlreadyEncrypted, SourceFile);
        return false;
    }
    const bool print = Permissions & 1, copy = Permissions & 2, highRes = Permissions & 4, assemble = Permissions & 8,
               access = Permissions & 16, fill = Permissions & 32, notes = Permissions & 64, change = Permissions & 128;
    const std::string user = UserPassword.toStdString();
    const std::string owner = OwnerPassword.toStdString();
    // High resolution refines the print right: without the print bit it has no effect.
    const qpdf_r3_print_e printMode = !print ? qpdf_r3p_none : highRes ? qpdf_r3p_full : qpdf_r3p_low;
    const bool ok = WriteQpdf(*pdf, DestFile, error, [&](QPDFWriter &Writer) {
        switch (Strength) {
        case pesRC40:
            // This oldest scheme knows four rights; the other bits are ignored for it.
            Writer.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(), print, change, copy, notes);
            break;
        case pesRC128:
            // This case and the next differ in the last argument, which chooses AES over RC4 with
            // the same key length. The argument before it encrypts the metadata too.
            Writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), access, copy, assemble, notes, fill,
                                                     change, printMode, true, false);
            break;
        case pesAES128:
            Writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), access, copy, assemble, notes, fill,
                                                     change, printMode, true, true);
            break;
        default:
            Writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), access, copy, assemble, notes, fill, change,
                                             printMode, true);
            break;
        }
    });
    // A failure coded peOpenOutput keeps that code; others are reported as a failed encryption,
    // with the detail left as it was.
    if (!ok && error.Code != peOpenOutput)
        error.Code = peEncryptFailed;
    return ok;
}

// Writes the file in the order that lets a viewer show the first page before the rest has arrived.
// The writer does the work; this function just switches it on.
bool LinearizePDFFile(const QString &SourceFile, const QString &Password, const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    std::unique_ptr<QPDF> pdf = OpenQpdf(SourceFile, Password, error);
    return pdf && WriteQpdf(*pdf, DestFile, error, [](QPDFWriter &Writer) { Writer.setLinearization(true); });
}

// There is no separate repair step: qpdf rebuilds what it can while opening, and writing the
// result gives a file with a new cross-reference table.
bool RepairPDFFile(const QString &SourceFile, const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    std::unique_ptr<QPDF> pdf = OpenQpdf(SourceFile, QString(), error);
    return pdf && WriteQpdf(*pdf, DestFile, error);
}

// Changes how a viewer opens the file, in place. PageMode runs from 0 to 5 and PageLayout from 0
// to 6, where 6 means no setting. OpenZoom is a percentage, or 0 for no setting, -1 for the whole
// page and -2 for the page width.
bool SetPDFViewerPreferences(const QString &FileName, const QString &Password, int PageMode, int PageLayout,
                             int OpenZoom, TPDFErrorInfo *Error)
{
    static const char *const kModes[] = {"/UseNone", "/UseOutlines", "/UseThumbs",
                                         "/FullScreen", "/UseOC",       "/UseAttachments"};
    static const char *const kLayouts[] = {"/SinglePage",   "/OneColumn",   "/TwoColumnLeft",
                                           "/TwoColumnRight", "/TwoPageLeft", "/TwoPageRight"};
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    // Must come before the tables are used, since both numbers serve as indexes.
    if (PageMode < 0 || PageMode > 5 || PageLayout < 0 || PageLayout > 6 || OpenZoom < -2) {
        error.Set(peUnknown, QStringLiteral("viewer preference out of range"));
        return false;
    }
    std::unique_ptr<QPDF> pdf = OpenQpdf(FileName, Password, error);
    if (!pdf)
        return false;
    try {
        QPDFObjectHandle root = pdf->getRoot();
        // /UseNone is what PDF assumes without the key, so removing it has the same effect.
        if (PageMode == 0)
            root.removeKey("/PageMode");
        else
            root.replaceKey("/PageMode", QPDFObjectHandle::newName(kModes[PageMode]));
        // The layout table has six names, 0 to 5; 6 is handled here and doesn't reach it.
        if (PageLayout == 6)
            root.removeKey("/PageLayout");
        else
            root.replaceKey("/PageLayout", QPDFObjectHandle::newName(kLayouts[PageLayout]));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        // The opening action needs a page to point to, so a document without pages gets none.
        if (OpenZoom == 0 || pages.empty()) {
            root.removeKey("/OpenAction");
        } else {
            QPDFObjectHandle action = QPDFObjectHandle::newArray();
            // A destination is an array that starts with the page itself, followed by the kind of
            // view and its values.
            action.appendItem(pages.front().getObjectHandle());
            if (OpenZoom == -1) {
                action.appendItem(QPDFObjectHandle::newName("/Fit"));
            } else if (OpenZoom == -2) {
                action.appendItem(QPDFObjectHandle::newName("/FitH"));
                // A null top leaves the vertical position as the viewer has it; the nulls for left
                // and top below do the same.
                action.appendItem(QPDFObjectHandle::newNull());
            } else {
                action.appendItem(QPDFObjectHandle::newName("/XYZ"));
                action.appendItem(QPDFObjectHandle::newNull());
                action.appendItem(QPDFObjectHandle::newNull());
                // PDF stores zoom as a factor, so 150 percent is written as 1.50.
                action.appendItem(QPDFObjectHandle::newReal(OpenZoom / 100.0, 2));
            }
            root.replaceKey("/OpenAction", action);
        }
        // An encrypted file stays encrypted as it was.
        return WriteQpdf(*pdf, FileName, error, [&pdf](QPDFWriter &Writer) {
            if (pdf->isEncrypted())
                Writer.copyEncryptionParameters(*pdf);
        });
    } catch (const std::exception &e) {
        error.Set(QpdfErrorCode(e, peDamaged), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Appends the pages of the files in the order given; a file listed twice is opened and added
// twice. One file that can't be opened ends the merge before DestFile is touched.
bool MergePDFFiles(const QStringList &Files, const QString &DestFile, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    if (Files.isEmpty()) {
        error.Set(peOpenInput, QStringLiteral("no files to merge"));
        return false;
    }
    // The sources stay open until the merged file is written: its pages
    // refer to their objects.
    std::vector<std::unique_ptr<QPDF>> sources;
    // Declared after sources, so it is destroyed before them on each way out, early returns
    // included.
    QPDF out;
    out.setSuppressWarnings(true);
    try {
        out.emptyPDF();
        QPDFPageDocumentHelper target(out);
        for (const QString &file : Files) {
            sources.push_back(OpenQpdf(file, QString(), error));
            if (!sources.back())
                return false;
            for (const QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*sources.back()).getAllPages())
                target.addPage(page, false);
        }
    } catch (const std::exception &e) {
        error.Set(QpdfErrorCode(e, peDamaged), QString::fromLocal8Bit(e.what()));
        return false;
    }
    return WriteQpdf(out, DestFile, error);
}
