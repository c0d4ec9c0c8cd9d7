/*
 * Edits an existing PDF with PoDoFo: it draws text and pictures over pages, adds, lists and
 * removes annotations, embeds files and reads the outline. Drawing gathers in one overlay form per
 * page, and Save works these into the pages before it writes the document. SelectFont has to
 * succeed before text can be measured or drawn, and EmbedFile returns the Id that the attachment
 * methods take. Pages count from 0, and rectangles are in points from the top left of the media
 * box, converted here to PDF's upward y.
 */
#include "PDFPageEditor.h"
#include "FileNameBytes.h"
#include "PDFFonts.h"
#include "PDFPictures.h"
#include "PDFTempOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <map>
#include <sstream>
#include <podofo/podofo.h>

using namespace PoDoFo;

namespace {

// No length is passed, so the terminating zero of the byte array marks the end of the text.
PdfString Utf8(const QString &Text)
{
    const QByteArray bytes = Text.toUtf8();
    return PdfString(reinterpret_cast<const pdf_utf8 *>(bytes.constData()));
}

QString FromPdf(const PdfString &Text)
{
    return QString::fromStdString(Text.GetStringUtf8());
}

// Follows references to the object they stand for; null for a missing key or object. The limit of
// 32 steps ends a chain of references that runs in a circle.
PdfObject *Resolve(PdfVecObjects &Objects, PdfObject *Obj)
{
    for (int i = 0; Obj && Obj->IsReference() && i < 32; ++i)
        Obj = Objects.GetObject(Obj->GetReference());
    return Obj;
}

} // namespace

// What is drawn on a page goes into a form of its own that is placed over
// the page's own content, which is wrapped in a saved graphics state: the
// page may leave its state changed, and ours must not inherit that.
struct TPDFPageEditor::TImpl
{
    // Declared first and so destroyed last: the overlays, fonts and file specifications below all
    // refer to this document.
    PdfMemDocument Doc;
    struct TOverlay
    {
        // The form is declared before its painter, so the painter, which draws on it, is destroyed
        // first.
        std::unique_ptr<PdfXObject> Form;
        std::unique_ptr<PdfPainter> Painter;
    };
    std::map<int, TOverlay> Overlays;
    QHash<QString, PdfFont *> Fonts; // by key; the document owns them
    // The font of the last successful SelectFont, null before that. TextWidth, TextHeight and
    // DrawText use it.
    PdfFont *Font = nullptr;
    // The index in this list is the Id that EmbedFile returns. Entries are never removed, so an Id
    // stays valid as long as the editor.
    std::vector<std::unique_ptr<PdfFileSpec>> Files;

    // The corner of the media box need not be at 0,0, so code that works in page coordinates has
    // to add GetLeft and GetBottom.
    PdfRect Box(int Page) { return Doc.GetPage(Page)->GetMediaBox(); }

    // The painter of a page's overlay, created at the first drawing and reused, so later drawings
    // lie over earlier ones. The form has its origin at 0,0 whatever the corner of the media box;
    // PlaceOverlays makes up for the difference. Page has to be checked beforehand.
    PdfPainter &Overlay(int Page)
    {
        auto it = Overlays.find(Page);
        if (it != Overlays.end())
            return *it->second.Painter;
        const PdfRect box = Box(Page);
        TOverlay overlay;
        overlay.Form = std::make_unique<PdfXObject>(PdfRect(0, 0, box.GetWidth(), box.GetHeight()), &Doc);
        overlay.Painter = std::make_unique<PdfPainter>();
        overlay.Painter->SetPage(overlay.Form.get());
        // Moving the overlay into the map moves the two pointers, not the form itself, so the
        // painter's target stays where it is.
        return *Overlays.emplace(Page, std::move(overlay)).first->second.Painter;
    }

    // The document owns the new object; the page refers to it through its Reference.
    PdfObject *NewStream(const char *Text)
    {
        PdfObject *obj = Doc.GetObjects().CreateObject();
        obj->GetStream()->Set(Text);
        return obj;
    }

    // Turns the contents of each drawn page into an array: a stream with "q", the old content, and
    // a stream that restores the state and paints the form.
    void PlaceOverlays()
    {
        for (auto &[page, overlay] : Overlays) {
            // The painter has to finish before the form is used, as this completes the form's
            // content.
            overlay.Painter->FinishPage();
            PdfPage *p = Doc.GetPage(page);
            PdfObject *pageObj = p->GetObject();
            PdfObject *resources = Resolve(Doc.GetObjects(), pageObj->GetDictionary().GetKey("Resources"));
            if (!resources) {
                pageObj->GetDictionary().AddKey("Resources", PdfDictionary());
                resources = pageObj->GetDictionary().GetKey("Resources");
            }
            PdfObject *xobjects = Resolve(Doc.GetObjects(), resources->GetDictionary().GetKey("XObject"));
            // AddKey stores a copy of the dictionary, so the stored one is fetched again before
            // anything is added to it.
            if (!xobjects) {
                resources->GetDictionary().AddKey("XObject", PdfDictionary());
                xobjects = resources->GetDictionary().GetKey("XObject");
            }
            // The form is registered under the identifier that the Do operator below names.
            xobjects->GetDictionary().AddKey(overlay.Form->GetIdentifier(), overlay.Form->GetObject()->Reference());

            PdfArray contents;
            contents.push_back(NewStream("q\n")->Reference());
            PdfObject *old = pageObj->GetDictionary().GetKey("Contents");
            PdfObject *target = Resolve(Doc.GetObjects(), old);
            // An array of streams is taken over item by item, since an array inside the new one
            // would not be valid contents. A page without contents ends up with the two new
            // streams alone.
            if (target && target->IsArray()) {
                for (const PdfObject &item : target->GetArray())
                    contents.push_back(item);
            } else if (old && old->IsReference()) {
                contents.push_back(old->GetReference());
            }
            const PdfRect box = Box(page);
            // The leading line break keeps Q apart from the last token of the old content. For a
            // media box with its corner at 10,20 the matrix is "1 0 0 1 10.000000 20.000000 cm",
            // which moves the form's origin to that corner.
            const std::string place = "\nQ\nq 1 0 0 1 " + std::to_string(box.GetLeft()) + " " +
                                      std::to_string(box.GetBottom()) + " cm /" +
                                      overlay.Form->GetIdentifier().GetName() + " Do Q\n";
            contents.push_back(NewStream(place.c_str())->Reference());
            pageObj->GetDictionary().AddKey("Contents", contents);
        }
        // The forms now belong to the pages. Clearing the map keeps a second Save from placing
        // them again; later drawing starts new overlays on top.
        Overlays.clear();
    }
};

TPDFPageEditor::TPDFPageEditor() : d(std::make_unique<TImpl>())
{
    QuietPoDoFo();
}

TPDFPageEditor::~TPDFPageEditor() = default;

bool TPDFPageEditor::Open(const QString &FileName)
{
    try {
        d->Doc.Load(EncodeFileName(FileName).constData());
        return true;
    } catch (const PdfError &e) {
        FError = QString::fromLatin1(PdfError::ErrorMessage(e.GetError()));
        return false;
    }
}

// Returns false with the reason in FError. When only the writing fails, the overlays are already
// part of the document, so another Save writes them without drawing anew.
bool TPDFPageEditor::Save(const QString &FileName)
{
    TOutputFile out(FileName);
    std::string bytes;
    try {
        d->PlaceOverlays();
        // Written in memory, then through the output routine, which checks
        // every write: the library's own file writer does not.
        std::ostringstream stream;
        PdfOutputDevice device(&stream);
        d->Doc.Write(&device);
        bytes = stream.str();
    } catch (const PdfError &e) {
        FError = QString::fromLatin1(PdfError::ErrorMessage(e.GetError()));
        return false;
    }
    // Commit is not tried after a failed Write.
    if (!out.Write(bytes.data(), qint64(bytes.size())) || !out.Commit()) {
        FError = QStringLiteral("Cannot write \"%1\": %2").arg(FileName, out.ErrorString());
        return false;
    }
    return true;
}

int TPDFPageEditor::PageCount() const
{
    return d->Doc.GetPageCount();
}

// An unknown page gives a default QSizeF, whose isValid() is false.
QSizeF TPDFPageEditor::PageSize(int Page) const
{
    if (Page < 0 || Page >= PageCount())
        return QSizeF();
    const PdfRect box = d->Box(Page);
    return QSizeF(box.GetWidth(), box.GetHeight());
}

// Chooses the font for the measuring and drawing that follow. Sample should hold the text to be
// drawn, as the file is picked by the characters it covers. On false the font selected before
// stays in force.
bool TPDFPageEditor::SelectFont(const QString &Family, bool Bold, bool Italic, bool Underline, double Size,
                                const QString &Sample)
{
    const QString file = FindPDFFontFile(Family, Sample);
    if (file.isEmpty())
        return false;
    // Keyed by file and style rather than by family, so two families that lead to the same file
    // share one embedded font. Size and underline are left out because they are set anew on each
    // call.
    const QString key = file + (Bold ? QStringLiteral(" [Bold]") : QString()) +
                        (Italic ? QStringLiteral(" [Italic]") : QString());
    PdfFont *font = d->Fonts.value(key);
    if (!font) {
        try {
            // Identity encoding: every character of the text reaches the
            // page, whatever its script; the font is embedded as a subset.
            const QByteArray name = EncodeFileName(file);
            font = d->Doc.CreateFontSubset(Family.toUtf8().constData(), Bold, Italic, false,
                                           new PdfIdentityEncoding(0, 0xffff, true), name.constData());
        } catch (const PdfError &) {
            font = nullptr;
        }
        if (!font)
            return false;
        d->Fonts.insert(key, font);
    }
    // The font object is shared by all texts with this key, so size and underline hold until the
    // next SelectFont. Text already drawn keeps its look, as its size is written into the overlay
    // at that moment.
    font->SetFontSize(float(Size));
    font->SetUnderlined(Underline);
    d->Font = font;
    return true;
}

// 0 while no font is selected, as in TextHeight.
double TPDFPageEditor::TextWidth(const QString &Text) const
{
    return d->Font ? d->Font->GetFontMetrics()->StringWidth(Utf8(Text)) : 0;
}

double TPDFPageEditor::TextHeight() const
{
    return d->Font ? d->Font->GetFontMetrics()->GetLineSpacing() : 0;
}

// Y is the baseline of the text, measured from the top edge or, with FromBottom, from the bottom
// edge. On a page 842 high, Y 100 from the top becomes 742. The corner of the media box is not
// added, because the overlay's own origin is 0,0.
void TPDFPageEditor::DrawText(int Page, double X, double Y, bool FromBottom, const QString &Text, const QColor &Color)
{
    if (!d->Font || Page < 0 || Page >= PageCount())
        return;
    PdfPainter &painter = d->Overlay(Page);
    painter.SetFont(d->Font);
    painter.SetColor(Color.redF(), Color.greenF(), Color.blueF());
    const double height = d->Box(Page).GetHeight();
    painter.DrawText(X, FromBottom ? Y : height - Y, Utf8(Text));
}

void TPDFPageEditor::DrawImage(int Page, const QRectF &Rect, const QImage &Picture)
{
    if (Page < 0 || Page >= PageCount() || Picture.isNull() || Rect.isEmpty())
        return;
    // Three bytes a pixel to match the DeviceRGB data below; this format has no alpha channel, so
    // transparency is not kept.
    const QImage rgb = Picture.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    pixels.reserve(rgb.width() * rgb.height() * 3);
    // QImage pads its lines to a multiple of 4 bytes while the PDF wants them packed. A picture 5
    // pixels wide has lines of 16 bytes, of which 15 are copied.
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    PdfImage image(&d->Doc);
    image.SetImageColorSpace(ePdfColorSpace_DeviceRGB);
    PdfMemoryInputStream stream(pixels.constData(), pixels.size());
    image.SetImageData(unsigned(rgb.width()), unsigned(rgb.height()), 8, &stream);
    const double height = d->Box(Page).GetHeight();
    // The last two arguments are scales, with one pixel taken as one point: 200 pixels in a Rect
    // 100 wide give 0.5. The position is the lower left corner, so on a page 842 high a Rect from
    // 100 to 150 is placed at 692.
    d->Overlay(Page).DrawImage(Rect.left(), height - Rect.bottom(), &image, Rect.width() / rgb.width(),
                               Rect.height() / rgb.height());
}

bool TPDFPageEditor::SetVersion(const QString &Version)
{
    static const QHash<QString, EPdfVersion> versions = {
        {QStringLiteral("1.0"), ePdfVersion_1_0}, {QStringLiteral("1.1"), ePdfVersion_1_1},
        {QStringLiteral("1.2"), ePdfVersion_1_2}, {QStringLiteral("1.3"), ePdfVersion_1_3},
        {QStringLiteral("1.4"), ePdfVersion_1_4}, {QStringLiteral("1.5"), ePdfVersion_1_5},
        {QStringLiteral("1.6"), ePdfVersion_1_6}, {QStringLiteral("1.7"), ePdfVersion_1_7}};
    // Blanks around the number are ignored. A version outside the table returns false and leaves
    // the document's version as it was.
    const auto it = versions.constFind(Version.trimmed());
    if (it == versions.constEnd())
        return false;
    d->Doc.SetPdfVersion(*it);
    return true;
}

void TPDFPageEditor::AddPageLink(int Page, const QRectF &Rect, int Target)
{
    if (Page < 0 || Page >= PageCount() || Target < 0 || Target >= PageCount())
        return;
    const PdfRect box = d->Box(Page);
    // Annotations lie in page coordinates, so the corner of the media box is added here, unlike in
    // the drawing methods. With the bottom at 20, a height of 800 and Rect from 100 to 150, the
    // lower edge is 20 + 800 - 150 = 670.
    PdfAnnotation *link = d->Doc.GetPage(Page)->CreateAnnotation(
        ePdfAnnotation_Link, PdfRect(box.GetLeft() + Rect.left(), box.GetBottom() + box.GetHeight() - Rect.bottom(),
                                     Rect.width(), Rect.height()));
    link->SetDestination(PdfDestination(d->Doc.GetPage(Target)));
    link->SetBorderStyle(0, 0, 0);
}

QList<TPDFPageLink> TPDFPageEditor::Links(int Page) const
{
    QList<TPDFPageLink> links;
    if (Page < 0 || Page >= PageCount())
        return links;
    PdfPage *page = d->Doc.GetPage(Page);
    const PdfRect box = d->Box(Page);
    for (int i = 0; i < page->GetNumAnnots(); ++i) {
        PdfAnnotation *annot = page->GetAnnotation(i);
        if (!annot || annot->GetType() != ePdfAnnotation_Link)
            continue;
        TPDFPageLink link;
        // The position among all annotations of the page, not among its links: it is the Index
        // that RemoveAnnotation takes.
        link.Index = i;
        const PdfRect r = annot->GetRect();
        // The reverse of the conversion in AddPageLink: a lower edge of 670 and a height of 50 in
        // that example give 800 - (670 - 20) - 50 = 100 as the top.
        link.Rect = QRectF(r.GetLeft() - box.GetLeft(), box.GetHeight() - (r.GetBottom() - box.GetBottom()) - r.GetHeight(),
                           r.GetWidth(), r.GetHeight());
        // A link with a plain destination has no action and is listed with an empty Address.
        PdfObject *action = Resolve(d->Doc.GetObjects(), annot->GetObject()->GetDictionary().GetKey("A"));
        if (action && action->IsDictionary()) {
            PdfDictionary &dict = action->GetDictionary();
            PdfObject *uri = Resolve(d->Doc.GetObjects(), dict.GetKey("URI"));
            PdfObject *file = Resolve(d->Doc.GetObjects(), dict.GetKey("F"));
            // The web address comes first, then the file, which may be a plain string or a
            // specification; there /UF is preferred to /F.
            if (uri && uri->IsString())
                link.Address = FromPdf(uri->GetString());
            else if (file && file->IsString())
                link.Address = FromPdf(file->GetString());
            else if (file && file->IsDictionary()) {
                PdfObject *name = Resolve(d->Doc.GetObjects(), file->GetDictionary().GetKey("UF"));
                if (!name || !name->IsString())
                    name = Resolve(d->Doc.GetObjects(), file->GetDictionary().GetKey("F"));
                if (name && name->IsString())
                    link.Address = FromPdf(name->GetString());
            }
        }
        links << link;
    }
    return links;
}

// Later annotations move down by one, so when several indexes from Links are to be removed, the
// highest has to go first.
void TPDFPageEditor::RemoveAnnotation(int Page, int Index)
{
    if (Page < 0 || Page >= PageCount())
        return;
    PdfPage *page = d->Doc.GetPage(Page);
    if (Index >= 0 && Index < page->GetNumAnnots())
        page->DeleteAnnotation(Index);
}

// Returns the Id for the attachment methods, or -1 with the reason in FError. Embedding alone
// shows nothing to a reader: a link, a mark or a document attachment has to refer to the Id.
int TPDFPageEditor::EmbedFile(const QString &FileName, const QString &MimeType, const QString &Name)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("Cannot read \"%1\": %2").arg(FileName, f.errorString());
        return -1;
    }
    const QByteArray data = f.readAll();
    // readAll returns what it got before an error, so without this check a truncated file could be
    // embedded.
    if (f.error() != QFileDevice::NoError) {
        FError = QStringLiteral("Cannot read \"%1\": %2").arg(FileName, f.errorString());
        return -1;
    }
    const QString own = Name.isEmpty() ? QFileInfo(FileName).fileName() : Name;
    try {
        auto spec = std::make_unique<PdfFileSpec>(own.toUtf8().constData(),
                                                  reinterpret_cast<const unsigned char *>(data.constData()),
                                                  ptrdiff_t(data.size()), &d->Doc, true);
        // The library escapes some characters of the name it stores; the
        // name is written as it is.
        const PdfString name = Utf8(own);
        spec->GetObject()->GetDictionary().AddKey("F", name);
        spec->GetObject()->GetDictionary().AddKey("UF", name);
        if (!MimeType.isEmpty()) {
            // The MIME type belongs on the embedded stream, which is reached through /EF and its
            // /F. When the stream is not found, the file is embedded without a type.
            PdfObject *ef = Resolve(d->Doc.GetObjects(), spec->GetObject()->GetDictionary().GetKey("EF"));
            PdfObject *stream = ef ? Resolve(d->Doc.GetObjects(), ef->GetDictionary().GetKey("F")) : nullptr;
            if (stream && stream->IsDictionary())
                stream->GetDictionary().AddKey("Subtype", PdfName(MimeType.toUtf8().constData()));
        }
        // Added only once complete, so a failure uses up no Id.
        d->Files.push_back(std::move(spec));
    } catch (const PdfError &e) {
        FError = QString::fromLatin1(PdfError::ErrorMessage(e.GetError()));
        return -1;
    }
    return int(d->Files.size()) - 1;
}

// Makes Rect open the embedded file Id. The annotation refers to the file specification, so
// several links can share an Id without storing the file again.
void TPDFPageEditor::AddEmbeddedFileLink(int Page, const QRectF &Rect, int Id, const QString &Title,
                                         const QString &Contents)
{
    if (Page < 0 || Page >= PageCount() || Id < 0 || Id >= int(d->Files.size()))
        return;
    const PdfRect box = d->Box(Page);
    const PdfRect rect(box.GetLeft() + Rect.left(), box.GetBottom() + box.GetHeight() - Rect.bottom(), Rect.width(),
                       Rect.height());
    PdfAnnotation *annot = d->Doc.GetPage(Page)->CreateAnnotation(ePdfAnnotation_FileAttachement, rect);
    annot->SetFileAttachement(*d->Files[size_t(Id)]);
    annot->SetTitle(Utf8(Title));
    annot->SetContents(Utf8(Contents));
    // An empty look: the text of the page under it stays what is seen.
    PdfXObject look(PdfRect(0, 0, Rect.width(), Rect.height()), &d->Doc);
    annot->SetAppearanceStream(&look);
}

void TPDFPageEditor::AddFileAttachmentMark(int Page, int Slot, int Id, const QString &Title)
{
    if (Page < 0 || Page >= PageCount() || Id < 0 || Id >= int(d->Files.size()))
        return;
    const PdfRect box = d->Box(Page);
    const double size = 16, gap = 4;
    // Marks stand in a row along the top edge, 16 points wide with gaps of 4: Slot 0 starts 4
    // points from the left, Slot 1 at 24 and Slot 2 at 44.
    PdfAnnotation *annot = d->Doc.GetPage(Page)->CreateAnnotation(
        ePdfAnnotation_FileAttachement,
        PdfRect(box.GetLeft() + gap + Slot * (size + gap), box.GetBottom() + box.GetHeight() - gap - size, size, size));
    annot->SetFileAttachement(*d->Files[size_t(Id)]);
    annot->SetTitle(Utf8(Title));
    // This mark gets no appearance of its own, so the name tells the reader which icon to show.
    annot->GetObject()->GetDictionary().AddKey("Name", PdfName("Paperclip"));
}

void TPDFPageEditor::AddDocumentAttachment(int Id)
{
    if (Id < 0 || Id >= int(d->Files.size()))
        return;
    // Keyed by the file's own name as a text (the library's own way keys
    // it by an escaped name that readers show as it is).
    PdfFileSpec &spec = *d->Files[size_t(Id)];
    PdfObject *name = spec.GetObject()->GetDictionary().GetKey("UF");
    if (!name || !name->IsString())
        return;
    // The argument true creates the names tree when the document has none yet.
    d->Doc.GetNamesTree(true)->AddValue(PdfName("EmbeddedFiles"), name->GetString(), spec.GetObject()->Reference());
}

// The outline as a flat list in reading order, each parent before its children.
QList<TPDFOutlineItem> TPDFPageEditor::Outlines() const
{
    QList<TPDFOutlineItem> items;
    PdfOutlines *root = nullptr;
    try {
        // With false, no outline is created in a document that has none.
        root = d->Doc.GetOutlines(false);
    } catch (const PdfError &) {
        return items;
    }
    if (!root)
        return items;
    // Depth first without recursion; the count bounds a looped tree.
    std::vector<PdfOutlineItem *> stack;
    if (root->First())
        stack.push_back(root->First());
    while (!stack.empty() && items.size() < 10000) {
        PdfOutlineItem *item = stack.back();
        stack.pop_back();
        TPDFOutlineItem entry;
        entry.Title = FromPdf(item->GetTitle());
        // A destination that cannot be resolved costs the entry only its page; the title is still
        // listed.
        try {
            // PoDoFo numbers pages from 1, the entries from 0.
            if (PdfDestination *dest = item->GetDestination(&d->Doc))
                if (PdfPage *page = dest->GetPage(&d->Doc))
                    entry.Page = int(page->GetPageNumber()) - 1;
        } catch (const PdfError &) {
        }
        items << entry;
        // The sibling is pushed before the child, so the child is popped first: for A with child
        // A1 and sibling B the list reads A, A1, B.
        if (item->Next())
            stack.push_back(item->Next());
        if (item->First())
            stack.push_back(item->First());
    }
    return items;
}
