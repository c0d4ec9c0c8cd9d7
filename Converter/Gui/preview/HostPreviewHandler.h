#pragma once
// The host of previews for files the program has no preview of its own
// for. Where the desktop offers no preview handlers to embed, the host shows
// what it can itself: plain text in a read-only text view, office documents
// converted to PDF by LibreOffice (run headless, see xWordUtils) in the PDF
// preview, and otherwise "No preview available.". The conversion runs on a
// worker thread while the page shows a busy animation and Cancel; a newer
// file or the host's end cancels it too. A failed or cancelled conversion
// is said on the page. The PDF of each document is kept for the program's
// run and found again by the document's content. GUI thread only.
#include "preview/frPDFView.h"
#include "framework/xInfiniteProgress.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class QIODevice;

class THostPreviewHandler : public QWidget
{
    Q_OBJECT
public:
    // What the host shows the file with; pkNone: no preview.
    enum TPreviewKind { pkNone, pkText, pkOffice };
    // Text files are shown up to this size.
    static constexpr qint64 MaxTextSize = 8 * 1024 * 1024;

    explicit THostPreviewHandler(QWidget *Parent = nullptr);
    ~THostPreviewHandler() override;

    // Shows a file: AFileName gives its type (by name and content) and is
    // the file itself when no stream is given. A stream stays the caller's;
    // it is read during the call (into a temporary copy where a file is
    // needed). True when the host took the file (an office document while
    // its conversion runs); false when it has no preview for it.
    bool Load(const QString &AFileName, QIODevice *Stream = nullptr);
    // The kind of preview a file gets.
    static TPreviewKind PreviewKindOf(const QString &FileName, const QByteArray &Head = QByteArray());

    TPreviewKind Kind() const { return FKind; }
    bool Loaded() const { return FLoaded; }
    // Whether an office conversion is still running.
    bool Converting() const { return FConverting; }
    QString TempFile() const { return FTempFile; }
    QPlainTextEdit *TextView() const { return FText; }
    TPDFViewFrame *PDFView() const { return FPDFView; }
    TxInfiniteProgress *Progress() const { return FProgress; }
    QPushButton *CancelButton() const { return FCancelButton; }
    // What the page says instead of a preview (a failed or cancelled
    // conversion); empty otherwise.
    QString Message() const { return FMessage; }
    // Cancels a running conversion; the page says so.
    void CancelConversion();
    // Office documents LibreOffice converted in this run (a document found
    // again by its content is not converted again).
    static int ConversionCount();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void Reset();
    bool ShowText(const QByteArray &Bytes);
    void StartConversion(const QString &Source);
    void Converted(int Generation, bool Ok, const QString &Pdf, const QString &Error);
    void EndProgress();
    void PlaceChildren();

    TPreviewKind FKind = pkNone;
    bool FLoaded = false;
    bool FConverting = false;
    QString FTempFile; // a copy of a stream; deleted on reset
    QString FMessage;
    int FGeneration = 0;    // results of older conversions are dropped
    std::shared_ptr<std::atomic_bool> FCancel;
    QPointer<QPlainTextEdit> FText;
    QPointer<TPDFViewFrame> FPDFView;
    QPointer<TxInfiniteProgress> FProgress;
    QPointer<QLabel> FProgressText;
    QPointer<QPushButton> FCancelButton;
};
