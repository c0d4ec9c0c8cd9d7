#pragma once
// Printing of document files on a printer the caller has set up: PDF pages
// rendered by QtPdf, pictures, plain text, the text of mail files, and
// office documents, which LibreOffice first converts to PDF on a worker
// thread. A print job keeps whatever its caller hands it (the temporary copy
// it prints) until the printing has finished. GUI thread only, apart from
// the office conversion.
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QPrinter;
class TxPDF;

enum TPrintableKind { prkNone, prkPDF, prkPicture, prkText, prkMail, prkOffice };

// What a file prints as, by its name (and its first bytes for text).
TPrintableKind PrintableKindOf(const QString &FileName);

// Pages (from 1) of an open PDF, each rendered at the printer's resolution
// (at most MaxPrintDpi) and fitted, centred, into the printable area. False,
// with the reason in Error, when the printer cannot be used.
bool PrintPDFPages(TxPDF &PDF, const QList<int> &Pages, QPrinter &Printer, QString *Error = nullptr);

// Prints a file of any kind but office documents at once. False, with the
// reason in Error, when it cannot be printed.
bool PrintDocumentFile(const QString &FileName, QPrinter &Printer, QString *Error = nullptr);

// One print of a file. Office documents are converted first, everything
// else prints at once; OnFinished gets the outcome. The job owns the
// printer and holds KeepAlive (a temporary copy) until it has finished.
class TDocumentPrintJob : public QObject
{
    Q_OBJECT
public:
    using TFinished = std::function<void(bool Ok, const QString &Error)>;
    static constexpr int MaxPrintDpi = 300;

    TDocumentPrintJob(const QString &FileName, std::unique_ptr<QPrinter> Printer, std::shared_ptr<void> KeepAlive,
                      QObject *Parent = nullptr);
    ~TDocumentPrintJob() override;
    void Start(TFinished OnFinished);
    bool Finished() const { return FFinished; }

private:
    void Finish(bool Ok, const QString &Error);

    QString FFileName;
    std::unique_ptr<QPrinter> FPrinter;
    std::shared_ptr<void> FKeepAlive;
    std::shared_ptr<std::atomic_bool> FCancel = std::make_shared<std::atomic_bool>(false);
    QString FConverted; // the PDF made of an office document; deleted at the end
    TFinished FOnFinished;
    bool FFinished = false;
};
