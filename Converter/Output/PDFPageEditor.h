#pragma once
// Changes drawn onto the pages of an existing PDF (PoDoFo): header and
// footer texts in a Unicode font, links to pages, files embedded in the
// document and linked from the pages, and the page links the browser engine
// wrote, read back so that they can be replaced. Positions are points with
// the origin at the top left of the page, as the callers measure them.
// Every string goes through the library (escaped); nothing is launched.
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

struct TPDFPageLink
{
    int Index = 0;   // the annotation's place on its page
    QRectF Rect;     // top-left origin, points
    QString Address; // a web or file address (URI actions), or the file of a go-to-other-file link
};

struct TPDFOutlineItem
{
    QString Title;
    int Page = -1; // from 0; -1 when it points nowhere in the document
};

class TPDFPageEditor
{
public:
    TPDFPageEditor();
    ~TPDFPageEditor();
    TPDFPageEditor(const TPDFPageEditor &) = delete;
    TPDFPageEditor &operator=(const TPDFPageEditor &) = delete;

    // False, with LastError, when the file does not open as a PDF.
    bool Open(const QString &FileName);
    // Writes the changed document to FileName (replaced only when complete).
    bool Save(const QString &FileName);
    QString LastError() const { return FError; }

    int PageCount() const;
    QSizeF PageSize(int Page) const; // from 0

    // The font of the texts that follow: the font file FindPDFFontFile
    // finds for the family and the characters of Sample, with Unicode
    // encoding, embedded as a subset; each font once per document.
    bool SelectFont(const QString &Family, bool Bold, bool Italic, bool Underline, double Size,
                    const QString &Sample = QString());
    double TextWidth(const QString &Text) const;
    double TextHeight() const;
    // Draws Text with its baseline Y points below the top (FromBottom:
    // above the bottom) of the page, X points from its left edge.
    void DrawText(int Page, double X, double Y, bool FromBottom, const QString &Text, const QColor &Color);

    // Draws Picture into Rect (top-left origin).
    void DrawImage(int Page, const QRectF &Rect, const QImage &Picture);
    // The PDF version the file is saved with ("1.4"); false for a version
    // the library does not write.
    bool SetVersion(const QString &Version);

    // A link over Rect that opens page Target (both from 0).
    void AddPageLink(int Page, const QRectF &Rect, int Target);
    // The link annotations of a page, in their order.
    QList<TPDFPageLink> Links(int Page) const;
    void RemoveAnnotation(int Page, int Index);

    // Embeds a file with its MIME type under Name (empty: the file's own
    // name); the id of the embedded file, -1 when it cannot be read
    // (LastError says why).
    int EmbedFile(const QString &FileName, const QString &MimeType, const QString &Name = QString());
    // Over Rect, a click opens embedded file Id; titled Title, with
    // Contents as its text; nothing is painted.
    void AddEmbeddedFileLink(int Page, const QRectF &Rect, int Id, const QString &Title, const QString &Contents);
    // A paper-clip mark at the top left of the page that opens embedded
    // file Id; Slot places several side by side.
    void AddFileAttachmentMark(int Page, int Slot, int Id, const QString &Title);
    // Lists embedded file Id among the document's attachments.
    void AddDocumentAttachment(int Id);

    // The document's outlines in their order, all levels (at most 10000).
    QList<TPDFOutlineItem> Outlines() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
    QString FError;
};
