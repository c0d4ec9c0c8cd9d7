/*
 * Reads PDF files back through QPDF and reduces them to strings and numbers that a test can
 * compare. Outline entries and links point at page objects, so both are resolved through a map
 * from object id to page number, with "?" where the target is not among the pages. Each query
 * opens the file afresh; TestStrictInfo catches the exceptions of a file that cannot be read,
 * while the others let them reach the caller.
 */
#include "PdfTestInspect.h"

#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// Page numbers (from 1) of a document's pages.
std::map<QPDFObjGen, int> TestPageNumbers(QPDF &Pdf)
{
    std::map<QPDFObjGen, int> numbers;
    int n = 0;
    for (QPDFObjectHandle page : Pdf.getAllPages())
        numbers[page.getObjGen()] = ++n;
    return numbers;
}

// Writes depth first, each entry followed by its children two spaces further in: "Intro:1", then "
// Scope:2".
void TestOutlineLines(std::vector<QPDFOutlineObjectHelper> Items, const std::map<QPDFObjGen, int> &Pages,
                      const QString &Indent, QStringList &Into)
{
    for (QPDFOutlineObjectHelper &item : Items) {
        QPDFObjectHandle page = item.getDestPage();
        // An entry without a destination yields a null page, which has no place in the map and
        // ends up as "?".
        const auto found = page.isInitialized() && !page.isNull() ? Pages.find(page.getObjGen()) : Pages.end();
        Into << Indent + QString::fromStdString(item.getTitle()) + u':'
                    + (found == Pages.end() ? QStringLiteral("?") : QString::number(found->second));
        TestOutlineLines(item.getKids(), Pages, Indent + QStringLiteral("  "), Into);
    }
}

} // namespace

QStringList TestOutlines(const QString &File)
{
    QStringList lines;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    QPDFOutlineDocumentHelper outlines(pdf);
    TestOutlineLines(outlines.getTopLevelOutlines(), TestPageNumbers(pdf), QString(), lines);
    return lines;
}

int TestPageCount(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return int(pdf.getAllPages().size());
}

QString TestVersion(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return QString::fromStdString(pdf.getPDFVersion());
}

QStringList TestInternalLinks(const QString &File)
{
    QStringList links;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    const auto numbers = TestPageNumbers(pdf);
    int from = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        ++from;
        // A page without annotations has no array here, so the loop condition ends at once and the
        // page adds no line.
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            QPDFObjectHandle dest = annot.getKey("/Dest");
            QPDFObjectHandle action = annot.getKey("/A");
            // A link may hold its target directly in /Dest or inside a GoTo action's /D; the
            // action counts only when /Dest is no array.
            if (!dest.isArray() && action.isDictionary() && action.getKey("/S").isName()
                && action.getKey("/S").getName() == "/GoTo")
                dest = action.getKey("/D");
            // Web links, other annotations and named destinations stop here and leave no line.
            if (!dest.isArray())
                continue;
            // An empty array, or a target that is not a reference to a page object, gives "?"; a
            // link on page 2 to the third page gives "2->3".
            QPDFObjectHandle target = dest.getArrayNItems() > 0 ? dest.getArrayItem(0) : QPDFObjectHandle::newNull();
            const auto found = target.isIndirect() ? numbers.find(target.getObjGen()) : numbers.end();
            links << QString::number(from) + QStringLiteral("->")
                         + (found == numbers.end() ? QStringLiteral("?") : QString::number(found->second));
        }
    }
    return links;
}

TTestPdfInfo TestStrictInfo(const QString &File)
{
    TTestPdfInfo result;
    try {
        QPDF pdf;
        // Must come before processFile: QPDF then throws on a damaged cross-reference table
        // instead of rebuilding it.
        pdf.setAttemptRecovery(false);
        pdf.processFile(QFile::encodeName(File).constData());
        // Taken before the pages are walked, so it covers the warnings raised while opening.
        result.Warnings = pdf.anyWarnings();
        result.Pages = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        for (const char *key : {"/Title", "/Subject", "/Author", "/Creator", "/Producer"})
            if (info.isDictionary() && info.hasKey(key))
                result.Info[key] = info.getKey(key).getUTF8Value();
        // Set last, so an exception at any step above leaves it at its default, though fields
        // filled before the throw keep their values.
        result.Readable = true;
    } catch (const std::exception &) {
    }
    return result;
}
