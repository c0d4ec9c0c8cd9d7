/*
 * Loads an HTML source into the render engine and prints it into PDF data for the descendants to
 * save. InternalConvert reads the text, settles its encoding, adapts the markup, loads it and
 * calls the descendant's SaveFile; that calls PreparePages, which picks the orientation, measures
 * and prints, and leaves the result in FPagedPdf and FPageCount. The engine fetches style sheets
 * and pictures through Resolve, which answers from caches, handlers or permitted loads. FImages is
 * emptied for each source, while FURLs and FBrokenURLs are not cleared here and serve later
 * sources too.
 */
#include "hclHTMTask.h"

#include "HTMLGoogleEmo.h"
#include "HTMProp.h"
#include "PDFLinks.h"
#include "XMLLog.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>

namespace {

bool StartsWithCIHTMTask(const QString &S, const char *Prefix)
{
    return S.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

// Picture tags are rewritten token by token: blanks, quotes and "=" part
// tokens; ":" and ";" are tokens of their own.
bool IsSeparator(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '"' || C == '\'' || C == '=';
}

// Offsets into the tag; a negative Start means that there is no further token.
struct TToken
{
    qsizetype Start = -1;
    qsizetype End = -1; // exclusive
};

// In style="width: 5in" the tokens are style, width, a colon and 5in, so properties inside a style
// are found the same way as attributes.
TToken NextToken(const QByteArray &Tag, qsizetype From)
{
    qsizetype i = From;
    while (i < Tag.size() && IsSeparator(Tag[i]))
        ++i;
    if (i >= Tag.size())
        return {};
    // The closing bracket is a token of its own, so that an unquoted last value does not swallow
    // it.
    if (Tag[i] == ':' || Tag[i] == ';' || Tag[i] == '>')
        return {i, i + 1};
    qsizetype j = i;
    while (j < Tag.size() && !IsSeparator(Tag[j]) && Tag[j] != ':' && Tag[j] != ';' && Tag[j] != '>')
        ++j;
    return {i, j};
}

// The first token that is the whole attribute name Name, from From.
TToken FindName(const QByteArray &Tag, qsizetype From, const char *Name)
{
    // Whole tokens are compared, so "max-width" is not taken for "width". Tokens are never empty,
    // so each step moves on and the loop ends.
    for (TToken t = NextToken(Tag, From); t.Start >= 0; t = NextToken(Tag, t.End))
        if (Tag.mid(t.Start, t.End - t.Start).compare(Name, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

// The value token after a name (and an optional ":").
TToken ValueAfter(const QByteArray &Tag, const TToken &Name)
{
    TToken t = NextToken(Tag, Name.End);
    if (t.Start >= 0 && Tag[t.Start] == ':')
        t = NextToken(Tag, t.End);
    return t;
}

// A length in pixels: a whole number, or inches ("5in", 96 pixels each).
double ReadLength(const QByteArray &Value)
{
    // "5in" gives 5 * 96 = 480. The unit needs at least one character before it to count.
    const qsizetype in = Value.toLower().indexOf("in");
    if (in >= 1) {
        bool ok = false;
        const double inches = Value.left(in).toDouble(&ok);
        return ok ? inches * 96 : 0;
    }
    // Other units do not parse: "50%" and "300px" give 0, which the caller takes as a size it
    // cannot judge and leaves alone.
    bool ok = false;
    const int v = Value.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

ThclHTMTask::ThclHTMTask(TCustomProperties *Properties) : TCustomHTMLTask(Properties) {}

ThclHTMTask::~ThclHTMTask() = default;

// Made on first use and kept for all later sources of this task. Zoom and loaded page therefore
// persist between calls, and each layout has to set the zoom it needs.
THtmlRenderEngine &ThclHTMTask::Engine()
{
    if (!FEngine)
        FEngine = std::make_unique<THtmlRenderEngine>();
    return *FEngine;
}

int ThclHTMTask::PageWidth()
{
    return int(std::lround(HTMLProperties()->Paper()->RealWidth(Paper::puPixels)));
}

// Copies the text and changes nothing but picture tags. For a page width of 700, width="1400"
// height="600" becomes 700 and 300, and a picture without any width gets a max-width rule instead.
QByteArray ThclHTMTask::FitImages(const QByteArray &Html, int PageWidth)
{
    QByteArray out;
    out.reserve(Html.size() + 64);
    // Lowering a QByteArray changes ASCII letters alone and keeps the length, so positions found
    // in this copy hold for Html too.
    const QByteArray lower = Html.toLower();
    qsizetype pos = 0;
    while (true) {
        const qsizetype img = lower.indexOf("<img ", pos);
        if (img < 0) {
            out += Html.mid(pos);
            break;
        }
        // A tag that is never closed is copied unchanged together with the rest of the text.
        const qsizetype close = Html.indexOf('>', img);
        if (close < 0) {
            out += Html.mid(pos);
            break;
        }
        out += Html.mid(pos, img + 5 - pos);
        QByteArray tag = Html.mid(img + 5, close + 1 - (img + 5)); // after "<img ", up to ">"
        const TToken width = FindName(tag, 0, "width");
        if (width.Start < 0) {
            const QByteArray rule = "max-width:" + QByteArray::number(PageWidth) + "px;";
            const TToken style = FindName(tag, 0, "style");
            if (style.Start >= 0) {
                // Into the picture's own style: a second style attribute
                // would be ignored.
                qsizetype q = style.End;
                while (q < tag.size() && (tag[q] == ' ' || tag[q] == '='))
                    ++q;
                if (q < tag.size() && (tag[q] == '"' || tag[q] == '\''))
                    ++q;
                // The rule ends in a semicolon, so it can stand ahead of the declarations already
                // there.
                tag.insert(q, rule);
            } else {
                tag.prepend(" style=\"" + rule + "\" ");
            }
        } else {
            const TToken value = ValueAfter(tag, width);
            const double old = value.Start >= 0 ? ReadLength(tag.mid(value.Start, value.End - value.Start)) : 0;
            // A missing or unreadable width was read as 0 and does not get here.
            if (old > PageWidth) {
                tag.replace(value.Start, value.End - value.Start, QByteArray::number(PageWidth));
                // Positions behind the replaced value have moved: "1400" cut to "700" moves them
                // by -1.
                const qsizetype shift = QByteArray::number(PageWidth).size() - (value.End - value.Start);
                const TToken height = FindName(tag, value.End + shift, "height");
                if (height.Start >= 0) {
                    const TToken hv = ValueAfter(tag, height);
                    const double h = hv.Start >= 0 ? ReadLength(tag.mid(hv.Start, hv.End - hv.Start)) : 0;
                    if (h > 0) {
                        // A width of 1400 cut to 700 turns a height of 333 into 166.5, which
                        // becomes 166.
                        const double scaled = std::nearbyint(PageWidth * h / old); // halves to even
                        tag.replace(hv.Start, hv.End - hv.Start, QByteArray::number(qint64(scaled)));
                    }
                }
            }
        }
        out += tag;
        pos = close + 1;
    }
    return out;
}

// Page 3 of 12 of "a/report.html" becomes "a/report Page 03.html" when the word is not translated;
// the only page of a document keeps the plain name. FPageCount must be that of the current layout.
QString ThclHTMTask::GetPageFileName(const QString &FileName, int Page) const
{
    auto *props = HTMLProperties();
    const auto type = props->ConvertType();
    const bool picture = type == THTMLConvertProperties::htJPG || type == THTMLConvertProperties::htTIFF
                         || type == THTMLConvertProperties::htGIF || type == THTMLConvertProperties::htPNG;
    // The image option counts for picture types alone; other outputs number their pages whatever
    // it says.
    if (FPageCount == 1 || (picture && props->Image()->ImageOptions() == TImageFormatProperties::iffOneLongPage))
        return FileName;
    const QFileInfo info(FileName);
    const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString number = QString::number(Page);
    // Padded to the digits of the page count, so that the files sort in page order.
    if (FPageCount > 9)
        number = number.rightJustified(QString::number(FPageCount).size(), u'0');
    // Cut from the name as given, so that both kinds of slash count and the folder keeps its
    // spelling. Without a slash the position is -1 and the folder comes out empty.
    const QString folder = FileName.left(std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\')) + 1);
    return folder + info.completeBaseName() + u' ' + ConvTranslate("Page ") + number + ext;
}

QByteArray ThclHTMTask::PrepareHTML(const QByteArray &Text, bool Utf8)
{
    auto *props = HTMLProperties();
    QByteArray text = Text;
    // Emoji come first, so that the fitting sees the markup as that step left it.
    if (props->ViewOptions().testFlag(THTMLConvertProperties::htvGoogleEmoji))
        text = THTMLGoogleEmo::SetEmoIcons(text, props->ConvertType() == THTMLConvertProperties::htPDF, Utf8);
    if (props->ViewOptions().testFlag(THTMLConvertProperties::htvFitImages)) {
        try {
            text = FitImages(text, PageWidth());
        } catch (const std::exception &) {
            // The text without fitting is still a page.
        }
    }
    return text;
}

QByteArray ThclHTMTask::WithBase(const QByteArray &Html, const QUrl &Base)
{
    // The engine lays the page out under an address of its own, where "../x"
    // and "/x" lead nowhere; a downloaded page's references resolve against
    // the page's own address, as they would on its site. A page's own base
    // element wins; a UTF-16 page is left as it is.
    const QString scheme = Base.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || Html.startsWith("\xFF\xFE")
        || Html.startsWith("\xFE\xFF"))
        return Html;
    if (Html.toLower().contains("<base"))
        return Html;
    // Escaped, so that a quote or an ampersand in the address cannot end the attribute or change
    // its meaning.
    const QByteArray tag = "<base href=\"" + QString::fromUtf8(Base.toEncoded()).toHtmlEscaped().toUtf8() + "\">";
    QByteArray out = Html;
    // The element goes behind the doctype: with anything but blanks or comments ahead of it, a
    // browser would lay the page out in quirks mode.
    const qsizetype doctype = out.left(512).toLower().indexOf("<!doctype");
    const qsizetype close = doctype < 0 ? -1 : out.indexOf('>', doctype);
    const qsizetype at = out.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Without a doctype the element opens the text, but stays behind a UTF-8 mark, which counts
    // only as the first three bytes.
    out.insert(close < 0 ? at : close + 1, tag);
    return out;
}

// The text comes from the first source that has it: the strings handler, then the stream handler,
// then the file itself. Just the last raises when it cannot be opened.
TConvertResult ThclHTMTask::InternalConvert(const QString &FileName, const QString &Dest)
{
    Properties()->AddLog(liDebug, Dest, QStringLiteral("ThclHTMTask.InternalConvert begin"));
    QByteArray text;
    bool utf8 = false;
    QStringList lines;
    if (FOnGetStrings && FOnGetStrings(FileName, lines)) {
        text = lines.join(u'\n').toUtf8();
        utf8 = true;
    } else {
        std::unique_ptr<QIODevice> stream = FOnGetStream ? FOnGetStream(FileName) : nullptr;
        if (stream) {
            // The handler may hand over a stream that was already read or written.
            stream->seek(0);
            text = stream->readAll();
        } else {
            QFile file(FileName);
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Cannot open file ") + FileName);
            text = file.readAll();
        }
        if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
            // Turned into UTF-8 without its mark, because the later steps search the text byte by
            // byte and would find no tag in UTF-16.
            QStringDecoder decoder(text.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
            text = QString(decoder(QByteArrayView(text).sliced(2))).toUtf8();
            utf8 = true;
        } else if (text.startsWith("\xEF\xBB\xBF")) {
            text = text.mid(3);
            utf8 = true;
        } else {
            // Without a mark the page's own declaration counts; text that is
            // valid UTF-8 throughout is UTF-8 for the emoji search.
            QStringDecoder decoder(QStringDecoder::Utf8);
            (void)QString(decoder(text));
            // The decoder works lazily and knows of errors only after its result became a string,
            // which is why the line above converts and drops it. Plain ASCII passes as UTF-8 too.
            utf8 = !decoder.hasError();
        }
    }
    // Kept as a member next to its encoding flag; both are what the engine gets below.
    FCurrentHTML = WithBase(PrepareHTML(text, utf8), BaseUrl());
    FUtf8 = utf8;
    // A picture of the source before must not answer for the same name in this one. Clearing here
    // also covers a conversion that raised before its own cleanup.
    FImages.clear();
    FPagedPdf.clear();
    FPageCount = 0;
    // The page loads within the job's time limit, as its pictures do.
    const int limit = HTMLProperties()->Timeout();
    // Milliseconds; a limit of zero or less does not mean endless but ten seconds.
    Engine().LoadTimeoutMs = limit > 0 ? limit : 10000;
    Engine().Load(FCurrentHTML, FUtf8, [this](const QString &Ref, THtmlResourceKind Kind) {
        return Resolve(Ref, Kind);
    });
    // The descendant lays out and writes from here, so the page has to be loaded by now.
    const TConvertResult result = SaveFile(Dest);
    FImages.clear();
    return result;
}

// Landscape can turn upright paper sideways, but passing false does not force the upright position
// when the paper's own orientation is landscape. Paper given as 297 x 210 mm is first set to 210 x
// 297, so that it is not turned twice.
QPageLayout ThclHTMTask::PageLayout(bool Landscape) const
{
    const TPaperProperties *paper = HTMLProperties()->Paper();
    QSizeF size(paper->Width(Paper::puMM), paper->Height(Paper::puMM));
    if (size.width() > size.height())
        size.transpose(); // the upright size; the orientation turns it
    const bool landscape = Landscape || paper->Orientation() == Paper::poLandscape;
    const QMarginsF margins(paper->GetMargin(TPaperProperties::pmLeft, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmTop, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmRight, Paper::puMM),
                            paper->GetMargin(TPaperProperties::pmBottom, Paper::puMM));
    return QPageLayout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margins, QPageLayout::Millimeter);
}

// The data and its page count change together here. A count of zero or less means that the data
// could not be read, and raising keeps callers from dividing by it.
void ThclHTMTask::Print(const QPageLayout &Layout)
{
    FLayout = Layout;
    FPagedPdf = Engine().PrintToPdf(Layout);
    FPageCount = PDFDataPageCount(FPagedPdf);
    if (FPageCount <= 0)
        throw EHtmlRenderError(QStringLiteral("The HTML page was printed into an unreadable document"));
}

namespace {

// The printable width of a layout in CSS pixels, truncated.
int PrintableWidth(const QPageLayout &Layout)
{
    // Rounding up could promise the document a pixel more than the paper has.
    return int(Layout.paintRect(QPageLayout::Inch).width() * 96);
}

} // namespace

void ThclHTMTask::PreparePages()
{
    Properties()->AddLog(liDebug, QString(), QStringLiteral("ThclHTMTask.PreparePages begin"));
    auto *props = HTMLProperties();
    const TPaperProperties *paper = props->Paper();
    bool landscape = false;
    QSize content;
    const auto type = props->ConvertType();
    // Outputs other than these two, and paper that already lies sideways, skip this and are
    // measured later.
    if ((type == THTMLConvertProperties::htDOC || type == THTMLConvertProperties::htPDF)
        && paper->Options().testFlag(TPaperProperties::ppoAutoRotate) && paper->Orientation() == Paper::poPortrait) {
        // Too wide for the upright page: this document goes sideways. The
        // upright page's own measure comes with it, for the paging.
        const int width = PageWidth();
        // Laid out one pixel narrower than the page, text that can flow stays within the width;
        // just content that cannot shrink measures more. For a page of 794 pixels a table of 1000
        // turns the paper, since 1000 > 794.
        const QList<QSize> sizes = Engine().Measure(QList<int>{width - 1, PrintableWidth(PageLayout(false))});
        landscape = sizes[0].width() > width;
        // For a turned page the size stays empty, as the upright measure would be wrong for it,
        // and the next step measures at the new width.
        if (!landscape)
            content = sizes[1];
    }
    InternalPreparePages(landscape, content);
    Properties()->AddLog(liDebug, QString(), QStringLiteral("ThclHTMTask.PreparePages end"));
}

// Prints up to three times: as it is, shrunk onto one page, and shrunk to the page width. Whatever
// Print stored last, or the restored first print, is the result.
void ThclHTMTask::InternalPreparePages(bool Landscape, QSize Content)
{
    Properties()->AddLog(liDebug, QString(), QStringLiteral("ThclHTMTask.InternalPreparePages begin"));
    ResetPageData();
    const QPageLayout layout = PageLayout(Landscape);
    const QRectF paint = layout.paintRect(QPageLayout::Inch);
    const int pageWidth = PrintableWidth(layout);
    const int pageHeight = int(paint.height() * 96);
    // Measured before printing: the page's layout for the screen still
    // stands then, and is not made again after the print.
    Engine().SetZoom(1);
    // An empty size means that the caller has not measured for this layout.
    if (Content.isEmpty())
        Content = Engine().Measure(pageWidth);
    Print(layout);
    // Tried for exactly two pages; a longer document would become too small to read.
    const bool fitOnePage = HTMLProperties()->FitToPage() && FPageCount == 2;
    if (fitOnePage && Content.height() > 0) {
        // Slightly too long: tried once more on one page; when it still
        // does not fit, the first layout stays.
        const QByteArray first = FPagedPdf;
        const int firstCount = FPageCount;
        // A page of 1000 pixels and a document of 1100 give 0.909 * 0.98 = 0.891. The two percent
        // are a reserve for rounding, and also shrink a document that measured short enough but
        // still broke in two.
        const double zoom = std::min(1.0, double(pageHeight) / Content.height()) * 0.98;
        ResetPageData();
        Engine().SetZoom(zoom);
        Print(layout);
        if (FPageCount > 1) {
            ResetPageData();
            // Data and count go back as a pair, and the zoom returns to 1 to match them.
            FPagedPdf = first;
            FPageCount = firstCount;
            Engine().SetZoom(1);
        } else {
            return;
        }
    }
    if (Content.width() > pageWidth && Content.width() > 0) {
        // Too wide: scaled to the page width.
        ResetPageData();
        // A document 1000 pixels wide on a page of 700 is printed at 0.7.
        Engine().SetZoom(double(pageWidth) / Content.width());
        Print(layout);
    }
}

// Every kind other than a style sheet takes the picture path with its handler.
THtmlResource ThclHTMTask::Resolve(const QString &Reference, THtmlResourceKind Kind)
{
    return Kind == THtmlResourceKind::StyleSheet ? GetResource(Reference) : GetImage(Reference);
}

void ThclHTMTask::LogSkippedURL(const QString &Address, const QString &Reason)
{
    TXMLLog *log = Properties()->XMLLog();
    // Logging is optional; without an open log the skip leaves no trace.
    if (!log || !log->IsOpen())
        return;
    TxmlNode *entry = log->AddInfo(QStringLiteral("url"));
    entry->SetValues(QStringLiteral("uri"), Address);
    entry->SetValues(QStringLiteral("status"), QStringLiteral("skipped"));
    entry->SetValues(QStringLiteral("reason"), Reason);
}

// Web addresses pass without the folder test, and the option that disables the internet is not
// looked at, so callers test it before. On false, Data may hold part of a load and is not to be
// used.
bool ThclHTMTask::LoadAllowed(const QString &Address, QByteArray &Data)
{
    const QString resolved = ResolveURL(Address, false);
    if (!IsURL(resolved) && !IsInsideSourceFolder(resolved))
        return false; // local files only from the source's own folder
    QBuffer buffer(&Data);
    buffer.open(QIODevice::ReadWrite);
    try {
        LoadFileOrURL(resolved, buffer);
    } catch (const std::exception &) {
        // A reference that cannot be loaded costs the page that one item, not the whole
        // conversion.
        return false;
    }
    // An empty answer counts as a failure, so that it is not cached as a picture or a sheet.
    return !Data.isEmpty();
}

// Asks in order of cost: known failures, the cache, the handler and at last the file or the net.
THtmlResource ThclHTMTask::GetImage(const QString &Address)
{
    THtmlResource res;
    // Failures are remembered by the resolved address.
    const QString key = ResolveURL(Address, true);
    if (FBrokenURLs.contains(key))
        return res;
    auto cached = FImages.constFind(key);
    if (cached != FImages.constEnd()) {
        res.Data = *cached;
        res.Found = true;
        return res;
    }
    QByteArray data;
    if (FOnGetImage && FOnGetImage(this, Address, data)) {
        // Bare names and attachments are not cached, so the handler is asked again each time; the
        // handler gets the address as written, not the resolved one.
        if (!StartsWithCIHTMTask(Address, "attach://") && (Address.contains(u'/') || Address.contains(u'\\')))
            FImages.insert(key, data);
        res.Data = data;
        res.Found = true;
        return res;
    }
    // Such a reference names a part of the message, which the handler alone can supply.
    if (StartsWithCIHTMTask(Address, "cid:"))
        return res;
    // Not entered among the failures, since the address itself was not tried.
    if (HTMLProperties()->DisableINet()) {
        LogSkippedURL(Address, QStringLiteral("access to internet disabled by user"));
        return res;
    }
    if (!LoadAllowed(Address, data)) {
        // Remembered, so that a dead address used many times costs one wait and one log entry.
        FBrokenURLs.insert(key);
        LogSkippedURL(Address, QStringLiteral("cannot access URL"));
        return res;
    }
    FImages.insert(key, data);
    res.Data = data;
    res.Found = true;
    return res;
}

// Works like GetImage, but asks no handler and logs nothing. The content type is set even when the
// sheet is not found.
THtmlResource ThclHTMTask::GetResource(const QString &Address)
{
    THtmlResource res;
    res.ContentType = QByteArrayLiteral("text/css");
    // Cached by the resolved address: the same relative name means another
    // file for a page in another folder.
    const QString key = ResolveURL(Address, true);
    if (FBrokenURLs.contains(key))
        return res;
    auto cached = FURLs.constFind(key);
    if (cached != FURLs.constEnd()) {
        res.Data = *cached;
        res.Found = true;
        return res;
    }
    if (StartsWithCIHTMTask(Address, "cid:") || HTMLProperties()->DisableINet())
        return res;
    QByteArray data;
    if (!LoadAllowed(Address, data)) {
        FBrokenURLs.insert(key);
        return res;
    }
    // Kept for later sources, so that a style sheet shared by many pages is loaded once.
    FURLs.insert(key, data);
    res.Data = data;
    res.Found = true;
    return res;
}
