#pragma once
// What the tests read back from PDF files with qpdf: outlines with their
// pages, link targets, the version, the document information. Only for test
// programs that link PdfTestSupport (which keeps qpdf's headers out of the
// test files).
#include <QString>
#include <QStringList>
#include <map>
#include <string>

// The outlines as "title:page" lines, two blanks in front per level.
QStringList TestOutlines(const QString &File);

int TestPageCount(const QString &File);

QString TestVersion(const QString &File);

// The jumps of the link annotations inside the document, "from->to" by page
// numbers ("from->?" for a jump to no page of the document), in page order.
QStringList TestInternalLinks(const QString &File);

// A file read strictly: a cross-reference that points anywhere else than
// its objects fails the read (Readable false) instead of being mended
// quietly; Warnings tells whether qpdf had anything to say.
struct TTestPdfInfo
{
    bool Readable = false;
    bool Warnings = false;
    int Pages = 0;
    std::map<std::string, std::string> Info; // "/Title", "/Author", ... as UTF-8
};
TTestPdfInfo TestStrictInfo(const QString &File);
