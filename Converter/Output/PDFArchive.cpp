/*
 * Turns an existing PDF into one marked as PDF/A-2b, in place, with qpdf. MakePDFArchiveFile opens
 * the file, looks through each page's resources and annotations, and refuses encryption,
 * attachments and fonts it finds not embedded, with an error that names those fonts. Only after
 * these checks does it add the sRGB output intent and an XMP packet built from the document
 * information to the catalog, and then write the result. The changes live in qpdf's memory until
 * that write, so a refusal leaves the file on disk as it was.
 */
#include "PDFArchive.h"
#include "FileNameBytes.h"

#include "xPDF7.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>

namespace {

// Escapes the characters &, <, > and the double quote, so that a title such as "A & B" cannot
// break the XML of the packet.
QString XmlText(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// "D:20261214103000+01'00'" as XMP writes dates ("2026-12-14T10:30:00+01:00");
// empty when it is no date.
QString XmpDate(const QString &PdfDate)
{
    // Only the year is required. Groups 1 to 6 are the date and time, 7 is a Z, and 8 to 10 are
    // the sign, hours and minutes of the zone offset.
    static const QRegularExpression date(QStringLiteral(
        "^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(?:([Zz])|([+-])(\\d{2})'?(\\d{2})?'?)?"));
    const QRegularExpressionMatch m = date.match(PdfDate.trimmed());
    if (!m.hasMatch())
        return QString();
    // A group that did not take part in the match is captured as an empty string, and the default
    // stands in: "D:2026" becomes "2026-01-01T00:00:00".
    auto part = [&](int i, const char *Default) {
        return m.captured(i).isEmpty() ? QString::fromLatin1(Default) : m.captured(i);
    };
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(m.captured(1), part(2, "01"), part(3, "01"), part(4, "00"), part(5, "00"), part(6, "00"));
    // A date without a zone gets no suffix. For +01'00' the groups "+", "01" and "00" give
    // "+01:00"; with the minutes left out they count as 00.
    if (!m.captured(7).isEmpty())
        text += u'Z';
    else if (!m.captured(8).isEmpty())
        text += m.captured(8) + m.captured(9) + u':' + part(10, "00");
    return text;
}

// Text of one information entry as Unicode, whichever PDF string encoding it is stored in. A
// missing dictionary, a missing key and a value that is not a string all give an empty string,
// which XmpPacket takes as "leave the element out".
QString InfoText(QPDFObjectHandle Info, const char *Key)
{
    if (!Info.isDictionary())
        return QString();
    QPDFObjectHandle value = Info.getKey(Key);
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

// The metadata packet: the PDF/A identification and the document
// information, which an archive expects to find in both places alike.
QByteArray XmpPacket(QPDFObjectHandle Info)
{
    // A language alternative with the single entry x-default, the form XMP asks of dc:title and
    // dc:description. Name and value go in with one arg call, so a "%1" inside a title stays text
    // and is not filled in as a placeholder.
    auto alt = [](const char *Name, const QString &Value) {
        return Value.isEmpty() ? QString()
                               : QStringLiteral("<%1><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></%1>")
                                     .arg(QLatin1String(Name), XmlText(Value));
    };
    auto simple = [](const char *Name, const QString &Value) {
        return Value.isEmpty() ? QString() : QStringLiteral("<%1>%2</%1>").arg(QLatin1String(Name), XmlText(Value));
    };
    const QString author = InfoText(Info, "/Author");
    QString xml = QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                 "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                                 "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                                 "</rdf:Description>\n"
                                 "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                 "<dc:format>application/pdf</dc:format>");
    xml += alt("dc:title", InfoText(Info, "/Title"));
    // XMP keeps creators as an ordered list; the whole author string becomes one entry, even when
    // it names several people.
    if (!author.isEmpty())
        xml += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>").arg(XmlText(author));
    xml += alt("dc:description", InfoText(Info, "/Subject"));
    xml += QStringLiteral("</rdf:Description>\n"
                          "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">");
    xml += simple("pdf:Producer", InfoText(Info, "/Producer"));
    xml += simple("pdf:Keywords", InfoText(Info, "/Keywords"));
    xml += QStringLiteral("</rdf:Description>\n"
                          "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">");
    xml += simple("xmp:CreatorTool", InfoText(Info, "/Creator"));
    xml += simple("xmp:CreateDate", XmpDate(InfoText(Info, "/CreationDate")));
    xml += simple("xmp:ModifyDate", XmpDate(InfoText(Info, "/ModDate")));
    xml += QStringLiteral("</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    return xml.toUtf8();
}

// True when the font needs no report. A value that is no dictionary counts as embedded, since
// there is no font to name.
bool FontEmbedded(QPDFObjectHandle Font)
{
    if (!Font.isDictionary())
        return true;
    QPDFObjectHandle subtype = Font.getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Type3")
        return true; // drawn by the document's own procedures
    // A composite font has no descriptor of its own: the font program hangs on its descendant, so
    // the answer comes from there.
    if (subtype.isName() && subtype.getName() == "/Type0") {
        QPDFObjectHandle descendants = Font.getKey("/DescendantFonts");
        return descendants.isArray() && descendants.getArrayNItems() > 0
               && FontEmbedded(descendants.getArrayItem(0));
    }
    // A font with no descriptor at all, as the standard 14 fonts often are, counts as not
    // embedded.
    QPDFObjectHandle descriptor = Font.getKey("/FontDescriptor");
    return descriptor.isDictionary()
           && (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3"));
}

// The base names of the fonts under Resources (forms and their resources
// included) that the file does not carry.
void FindUnembeddedFonts(QPDFObjectHandle Resources, std::set<QPDFObjGen> &Seen, QStringList &Missing)
{
    if (!Resources.isDictionary())
        return;
    if (Resources.isIndirect() && !Seen.count(Resources.getObjGen()))
        Seen.insert(Resources.getObjGen());
    QPDFObjectHandle fonts = Resources.getKey("/Font");
    if (fonts.isDictionary())
        for (const std::string &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            if (!FontEmbedded(font)) {
                QPDFObjectHandle base = font.getKey("/BaseFont");
                // The name's leading slash is cut off, so "/Arial" is reported as "Arial". A font
                // without a base name is reported by its resource key.
                Missing << (base.isName() ? QString::fromStdString(base.getName()).mid(1) : QString::fromStdString(key));
            }
        }
    QPDFObjectHandle objects = Resources.getKey("/XObject");
    if (!objects.isDictionary())
        return;
    for (const std::string &key : objects.getKeys()) {
        QPDFObjectHandle object = objects.getKey(key);
        // Images pass this test too, but they have no resources, so the call below returns at once
        // for them.
        if (!object.isStream() || (object.isIndirect() && Seen.count(object.getObjGen())))
            continue;
        // Marked before going down into it, so a form that reaches itself through its own
        // resources does not recurse without end.
        if (object.isIndirect())
            Seen.insert(object.getObjGen());
        FindUnembeddedFonts(object.getDict().getKey("/Resources"), Seen, Missing);
    }
}

} // namespace

// The ICC bytes of Qt's own sRGB colour space; no profile file has to be found on the machine.
QByteArray PDFArchiveColourProfile()
{
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

bool MakePDFArchiveFile(const QString &FileName, TPDFErrorInfo *Error)
{
    TPDFErrorInfo dummy;
    // Callers may pass no error object; the rest of the function then writes to the dummy and
    // needs no null checks.
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    if (!IsFilePath(FileName)) {
        error.Set(peFileNotFound, FileName);
        return false;
    }
    const QByteArray profile = PDFArchiveColourProfile();
    if (profile.isEmpty()) {
        error.Set(peUnknown, QStringLiteral("No sRGB colour profile is available for PDF/A"));
        return false;
    }
    // qpdf reports unreadable or broken input by throwing; the handler at the end turns that into
    // an error and a false result.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(EncodeFileName(FileName).constData());
        // Reached only when the file opens without a password; one that needs a password already
        // throws in processFile.
        if (pdf.isEncrypted()) {
            error.Set(peUnknown, QStringLiteral("An encrypted PDF file cannot be PDF/A"));
            return false;
        }
        // PDF/A-2 lets a file carry only files that are PDF/A themselves;
        // what is attached is not checked, so nothing attached is taken.
        bool attached = QPDFEmbeddedFileDocumentHelper(pdf).hasEmbeddedFiles();
        QStringList missing;
        // Shared by all the pages, so a form used on many of them is searched once.
        std::set<QPDFObjGen> seen;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // Resources may be inherited from a parent node of the page tree, which getAttribute
            // follows; false asks for no private copy, as they are only read here.
            FindUnembeddedFonts(page.getAttribute("/Resources", false), seen, missing);
            // Annotations are printed and never hidden.
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (!annot.isDictionary())
                    continue;
                QPDFObjectHandle subtype = annot.getKey("/Subtype");
                // An attachment can also sit on a page as an annotation, outside the document's
                // list of embedded files.
                if (subtype.isName() && subtype.getName() == "/FileAttachment")
                    attached = true;
                const int flags = annot.getKey("/F").isInteger() ? annot.getKey("/F").getIntValueAsInt() : 0;
                // Sets Print (4) and clears Invisible (1), Hidden (2) and NoView (32), leaving
                // other bits alone: 66 becomes 70, then 68. Missing flags count as 0 and become 4.
                annot.replaceKey("/F", QPDFObjectHandle::newInteger((flags | 4) & ~(1 | 2 | 32)));
            }
        }
        if (attached) {
            error.Set(peUnknown, QStringLiteral("PDF/A output cannot carry attached files"));
            return false;
        }
        if (!missing.isEmpty()) {
            // Fonts are collected page by page, so one used on several pages is listed several
            // times until here.
            missing.removeDuplicates();
            error.Set(peUnknown, QStringLiteral("PDF/A needs every font embedded; not embedded: ") + missing.join(u", "));
            return false;
        }
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle icc = QPDFObjectHandle::newStream(&pdf, profile.toStdString());
        // The number of colour components, which must agree with the profile: three for RGB.
        icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
        QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
        intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
        // PDF/A-2 keeps this same subtype name, although it ends in 1.
        intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
        intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
        intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
        intent.replaceKey("/DestOutputProfile", icc);
        // Replaces any output intents the file had, so the sRGB one is the only one left.
        root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({pdf.makeIndirectObject(intent)}));
        // Without an information dictionary the packet still carries the PDF/A identification,
        // just none of the descriptive elements.
        const QByteArray xmp = XmpPacket(pdf.getTrailer().getKey("/Info"));
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, xmp.toStdString());
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        root.replaceKey("/Metadata", metadata);
        // The file is read while it is written: it is replaced only when
        // the new one is complete.
        return WriteQpdf(pdf, FileName, error, [](QPDFWriter &Writer) { Writer.setMinimumPDFVersion("1.7"); });
    } catch (const std::exception &e) {
        error.Set(peDamaged, QString::fromLocal8Bit(e.what()));
        return false;
    }
}
