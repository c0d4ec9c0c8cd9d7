/*
 * Settles the links of a PDF held in memory with qpdf and writes the result to a file; it also
 * counts the pages of such data and lists the links of a finished file. Writing runs in a fixed
 * order: surplus pages go first, then the links of the remaining pages are decided, then the
 * document information is applied, and last the file is written under a temporary name and
 * committed. Exceptions derived from std::exception end here as return values.
 */
#include "PDFLinks.h"

#include "PDFTempOutput.h"
#include "xPDF7.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

namespace {

// Data must outlive the document: it is read in place.
std::unique_ptr<QPDF> OpenMemory(const QByteArray &Data)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("printed page", Data.constData(), size_t(Data.size()));
    return pdf;
}

// A missing key yields qpdf's null object, which is no string, so results of getKey can be passed
// in unchecked.
QString TextOf(QPDFObjectHandle H)
{
    return H.isString() ? QString::fromStdString(H.getUTF8Value()) : QString();
}

// The address of a link annotation's URI action; empty for anything else.
QString UriOf(QPDFObjectHandle Annot)
{
    QPDFObjectHandle a = Annot.getKey("/A");
    if (a.isDictionary() && a.getKey("/S").isName() && a.getKey("/S").getName() == "/URI")
        return TextOf(a.getKey("/URI"));
    return QString();
}

// The name is stored under both keys; ReadPDFLinks takes it back from /UF.
QPDFObjectHandle FileSpec(const QString &File)
{
    QPDFObjectHandle spec = QPDFObjectHandle::newDictionary();
    spec.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
    spec.replaceKey("/F", QPDFObjectHandle::newUnicodeString(File.toStdString()));
    spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(File.toStdString()));
    return spec;
}

} // namespace

// -1 keeps unreadable data apart from a document with 0 pages.
int PDFDataPageCount(const QByteArray &Data)
{
    try {
        const auto pdf = OpenMemory(Data);
        return int(QPDFPageDocumentHelper(*pdf).getAllPages().size());
    } catch (const std::exception &) {
        return -1;
    }
}

bool WritePDFWithLinks(const QByteArray &Data, const QString &Dest, const TPDFLinkDecision &Decide, int MaxPages,
                       const QString &Version, QString &Error, const TPDFInfoProperties *Info)
{
    try {
        const auto pdf = OpenMemory(Data);
        QPDFPageDocumentHelper pages(*pdf);
        std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
        // Removal runs from the back over a list taken beforehand: with 5 pages and MaxPages 2 it
        // drops all[4], all[3] and all[2]. Links on dropped pages never reach Decide.
        if (MaxPages > 0)
            for (size_t i = all.size(); i > size_t(MaxPages); --i)
                pages.removePage(all[i - 1]);
        for (QPDFPageObjectHelper &page : pages.getAllPages()) {
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            if (!annots.isArray())
                continue;
            // The annotations to keep are gathered in a new array, so leaving one out does not
            // shift the indexes of the loop.
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                const bool link = annot.isDictionary() && annot.getKey("/Subtype").isName()
                                  && annot.getKey("/Subtype").getName() == "/Link";
                if (!link) {
                    kept.appendItem(annot);
                    continue;
                }
                // A link without a URI action is offered with an empty address. Without a Decide
                // function the default target applies, which is Remove.
                const TPDFLinkTarget target = Decide ? Decide(UriOf(annot)) : TPDFLinkTarget();
                if (target.Kind == TPDFLinkKind::Remove)
                    continue;
                // The action is built from nothing, so no entry of the old one carries over.
                QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
                action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
                if (target.Kind == TPDFLinkKind::URI) {
                    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
                    action.replaceKey("/URI", QPDFObjectHandle::newString(target.URI.toStdString()));
                } else {
                    action.replaceKey("/S", QPDFObjectHandle::newName("/GoToR"));
                    action.replaceKey("/F", FileSpec(target.File));
                    // Page 0 is the first page of the other file, shown whole in the window.
                    action.replaceKey("/D", QPDFObjectHandle::parse("[0 /Fit]"));
                    action.replaceKey("/NewWindow", QPDFObjectHandle::newBool(true));
                }
                // A link carries either a destination or an action, so the old destination makes
                // way for the new action.
                annot.removeKey("/Dest");
                annot.replaceKey("/A", action);
                // No visible frame around a link.
                annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
                kept.appendItem(annot);
            }
            if (kept.getArrayNItems() == 0)
                page.getObjectHandle().removeKey("/Annots");
            else
                page.getObjectHandle().replaceKey("/Annots", kept);
        }
        if (Info)
            ApplyPDFInformation(*pdf, Info);
        TPDFTempOutput out(Dest);
        if (!out.Valid()) {
            Error = QStringLiteral("Cannot create file ") + Dest;
            return false;
        }
        // The writer gets a bare pointer into this array, so the array has to outlive it.
        const QByteArray name = out.NativeName();
        {
            // The inner block destroys the writer before Commit puts the file in its place.
            QPDFWriter writer(*pdf, name.constData());
            writer.setCompressStreams(true);
            // "1.7" passes; "1.10", "2.0" and an empty text leave the version to the library.
            if (Version.startsWith(QLatin1String("1.")) && Version.size() == 3 && Version[2].isDigit())
                writer.forcePDFVersion(Version.toStdString());
            writer.write();
        }
        if (!out.Commit()) {
            Error = QStringLiteral("Cannot write file ") + Dest;
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        Error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// An empty list can mean no links or a file that does not open. When the library throws midway,
// the links gathered up to then are returned.
QList<TPDFLinkInfo> ReadPDFLinks(const QString &FileName)
{
    QList<TPDFLinkInfo> out;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The library reads the bytes in place: they live as long as it does.
    const QByteArray data = file.readAll();
    try {
        const auto pdf = OpenMemory(data);
        int index = 0;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isName()
                    || annot.getKey("/Subtype").getName() != "/Link")
                    continue;
                TPDFLinkInfo info;
                info.Page = index;
                const QPDFObjectHandle::Rectangle r = annot.getKey("/Rect").getArrayAsRectangle();
                // The corners may be stored in either order, hence the normalizing. PDF's y grows
                // upwards, so top() of this rectangle is the lower edge of the link.
                info.Rect = QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
                QPDFObjectHandle a = annot.getKey("/A");
                if (a.isDictionary() && a.getKey("/S").isName()) {
                    // Drops the slash of the name: "/GoToR" becomes "GoToR". A link without an
                    // action is still listed, with Action empty.
                    info.Action = QString::fromStdString(a.getKey("/S").getName()).mid(1);
                    if (info.Action == QLatin1String("URI"))
                        info.Target = TextOf(a.getKey("/URI"));
                    else if (a.getKey("/F").isDictionary())
                        info.Target = TextOf(a.getKey("/F").getKey("/UF"));
                    else
                        info.Target = TextOf(a.getKey("/F"));
                    info.NewWindow = a.getKey("/NewWindow").isBool() && a.getKey("/NewWindow").getBoolValue();
                }
                out << info;
            }
            // Pages without links count too, so Page stays the position in the document.
            ++index;
        }
    } catch (const std::exception &) {
    }
    return out;
}
