/*
 * Changes an existing PDF in place with qpdf, either to rotate pages and add outlines or to add
 * link annotations. Both functions load the file, alter its objects in memory, write the result to
 * a second file beside it and rename that over the original only when the writing succeeded. An
 * exception on the way gives false and leaves the original as it was. Page numbers count from 1
 * and must name pages the file has.
 */
#include "PdfTestWriter.h"

#include <QFile>
#include <cstdio>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

bool EditTestPdf(const QString &Path, const QList<QPair<int, int>> &Rotations,
                 const QList<QPair<QString, int>> &Outlines)
{
    const QByteArray native = QFile::encodeName(Path);
    // A name of its own, because qpdf may still read objects from the source while it writes.
    // Being in the same folder, the file can be renamed over the original without crossing file
    // systems.
    const QByteArray temp = native + ".edit";
    try {
        QPDF pdf;
        pdf.processFile(native.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        // Sets the angle outright, whatever the page had before: (2, 90) gives pages[1] a /Rotate
        // of 90.
        for (const auto &[page, degrees] : Rotations)
            pages[size_t(page - 1)].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
        if (!Outlines.isEmpty()) {
            // Root and items are indirect objects because they point at each other (/Parent,
            // /Prev, /Next), which direct objects cannot do.
            QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
            std::vector<QPDFObjectHandle> items;
            for (const auto &[title, page] : Outlines) {
                QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.toStdString()));
                item.replaceKey("/Parent", root);
                QPDFObjectHandle dest = QPDFObjectHandle::newArray();
                dest.appendItem(pages[size_t(page - 1)].getObjectHandle());
                dest.appendItem(QPDFObjectHandle::newName("/Fit"));
                item.replaceKey("/Dest", dest);
                items.push_back(item);
            }
            // A second pass, as /Next needs the item that follows. Of three items the first gets
            // only /Next, the middle one both and the last only /Prev.
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0)
                    items[i].replaceKey("/Prev", items[i - 1]);
                if (i + 1 < items.size())
                    items[i].replaceKey("/Next", items[i + 1]);
            }
            root.replaceKey("/First", items.front());
            root.replaceKey("/Last", items.back());
            // No item has children, so the number of visible entries is simply the number of
            // items.
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
            pdf.getRoot().replaceKey("/Outlines", root);
        }
        QPDFWriter writer(pdf, temp.constData());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    return std::rename(temp.constData(), native.constData()) == 0;
}

// When a link has several targets set, Uri wins over Name, and Name over the plain jump to To.
bool AddTestLinks(const QString &Path, const QList<TTestPdfLink> &Links, const QByteArray &Version)
{
    const QByteArray native = QFile::encodeName(Path);
    const QByteArray temp = native + ".links";
    try {
        QPDF pdf;
        pdf.processFile(native.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        // Collects the named destinations of all links; a name used twice keeps the page of the
        // later link.
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        for (const TTestPdfLink &link : Links) {
            QPDFObjectHandle annot = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 0] >>"));
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            // With To = 0 the array becomes [null /Fit], a destination without a page.
            dest.appendItem(link.To > 0 ? pages[size_t(link.To - 1)].getObjectHandle() : QPDFObjectHandle::newNull());
            dest.appendItem(QPDFObjectHandle::newName("/Fit"));
            if (!link.Uri.isEmpty()) {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
                action.replaceKey("/URI", QPDFObjectHandle::newString(link.Uri.toStdString()));
                annot.replaceKey("/A", action);
            } else if (!link.Name.isEmpty()) {
                names.replaceKey("/" + link.Name.toStdString(), dest);
                // A destination given as a name object is looked up in the catalogue's /Dests
                // dictionary, which is filled after the loop.
                annot.replaceKey("/Dest", QPDFObjectHandle::newName("/" + link.Name.toStdString()));
            } else {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
                action.replaceKey("/D", dest);
                annot.replaceKey("/A", action);
            }
            QPDFObjectHandle page = pages[size_t(link.From - 1)].getObjectHandle();
            // The first link on a page without annotations creates the array; later ones are
            // appended, so the order of Links is kept.
            if (!page.getKey("/Annots").isArray())
                page.replaceKey("/Annots", QPDFObjectHandle::newArray());
            page.getKey("/Annots").appendItem(annot);
        }
        if (!names.getKeys().empty())
            pdf.getRoot().replaceKey("/Dests", names);
        QPDFWriter writer(pdf, temp.constData());
        if (!Version.isEmpty())
            writer.forcePDFVersion(Version.toStdString());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    return std::rename(temp.constData(), native.constData()) == 0;
}
