#pragma once
// What the tests read back from PDF files with qpdf: outlines with their
// pages, link targets, the version. Only for test programs that link qpdf.
#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

// Page numbers (from 1) of a document's pages.
inline std::map<QPDFObjGen, int> TestPageNumbers(QPDF &Pdf)
{
    std::map<QPDFObjGen, int> numbers;
    int n = 0;
    for (QPDFObjectHandle page : Pdf.getAllPages())
        numbers[page.getObjGen()] = ++n;
    return numbers;
}

inline void TestOutlineLines(std::vector<QPDFOutlineObjectHelper> Items, const std::map<QPDFObjGen, int> &Pages,
                             const QString &Indent, QStringList &Into)
{
    for (QPDFOutlineObjectHelper &item : Items) {
        QPDFObjectHandle page = item.getDestPage();
        const auto found = page.isInitialized() && !page.isNull() ? Pages.find(page.getObjGen()) : Pages.end();
        Into << Indent + QString::fromStdString(item.getTitle()) + u':'
                    + (found == Pages.end() ? QStringLiteral("?") : QString::number(found->second));
        TestOutlineLines(item.getKids(), Pages, Indent + QStringLiteral("  "), Into);
    }
}

// The outlines as "title:page" lines, two blanks in front per level.
inline QStringList TestOutlines(const QString &File)
{
    QStringList lines;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    QPDFOutlineDocumentHelper outlines(pdf);
    TestOutlineLines(outlines.getTopLevelOutlines(), TestPageNumbers(pdf), QString(), lines);
    return lines;
}

inline int TestPageCount(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return int(pdf.getAllPages().size());
}

inline QString TestVersion(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return QString::fromStdString(pdf.getPDFVersion());
}

// The jumps of the link annotations inside the document, "from->to" by page
// numbers ("from->?" for a jump to no page of the document), in page order.
inline QStringList TestInternalLinks(const QString &File)
{
    QStringList links;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    const auto numbers = TestPageNumbers(pdf);
    int from = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        ++from;
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            QPDFObjectHandle dest = annot.getKey("/Dest");
            QPDFObjectHandle action = annot.getKey("/A");
            if (!dest.isArray() && action.isDictionary() && action.getKey("/S").isName()
                && action.getKey("/S").getName() == "/GoTo")
                dest = action.getKey("/D");
            if (!dest.isArray())
                continue;
            QPDFObjectHandle target = dest.getArrayNItems() > 0 ? dest.getArrayItem(0) : QPDFObjectHandle::newNull();
            const auto found = target.isIndirect() ? numbers.find(target.getObjGen()) : numbers.end();
            links << QString::number(from) + QStringLiteral("->")
                         + (found == numbers.end() ? QStringLiteral("?") : QString::number(found->second));
        }
    }
    return links;
}
