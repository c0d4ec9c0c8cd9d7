#pragma once
// The link annotations of a PDF the browser engine printed, settled before
// the file is written: each link's address is handed to a decision that
// keeps it as a web link, turns it into a link to another PDF file or
// removes it. A link never becomes a launch action; every string is written
// by the library (escaped), URIs as percent-encoded UTF-8.
#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

enum class TPDFLinkKind { Remove, URI, GoToR };

struct TPDFLinkTarget
{
    TPDFLinkKind Kind = TPDFLinkKind::Remove;
    QByteArray URI;  // for URI: percent-encoded
    QString File;    // for GoToR: the file as the link names it
};

// Uri: the address of a web link as the engine wrote it; empty for a link
// of another kind (a jump inside the document, a launch).
using TPDFLinkDecision = std::function<TPDFLinkTarget(const QString &Uri)>;

// The pages of a PDF in memory; -1 when it does not open.
int PDFDataPageCount(const QByteArray &Data);

class TPDFInfoProperties;

// Writes the PDF Data to Dest (replaced only when complete) with its links
// decided, at most MaxPages pages (0: all) and, when Version is "1.x",
// that version; with Info, the document information as
// SetPDFFileInformation writes it, in the same pass. False with Error when
// it could not.
bool WritePDFWithLinks(const QByteArray &Data, const QString &Dest, const TPDFLinkDecision &Decide, int MaxPages,
                       const QString &Version, QString &Error, const TPDFInfoProperties *Info = nullptr);

// The link annotations of a file, in page order: page (from 0), rectangle
// in PDF points, action ("URI", "GoToR", "GoTo", "Launch", "" for a
// destination without action) and its target (the URI or the file).
struct TPDFLinkInfo
{
    int Page = 0;
    QRectF Rect;
    QString Action;
    QString Target;
    bool NewWindow = false;
};
QList<TPDFLinkInfo> ReadPDFLinks(const QString &FileName);
