/*
 * Sorts a file into a printable kind and draws it on a prepared QPrinter: PDF pages and pictures
 * as images, text and mail through a text document. PrintDocumentFile does this at once and turns
 * failures into a false result with a reason. TDocumentPrintJob wraps it for callers that need an
 * answer later: an office file is first converted to a temporary PDF on a worker thread, then
 * printed through PrintPDFPages back on the job's thread. Both ways end in Finish, which cleans up
 * and reports the outcome. The worker shares nothing with the job but a cancel flag.
 */
#include "print/DocumentPrint.h"
#include "FileNameBytes.h"

#include "message/CleverMailHelper.h"
#include "message/FileMailMsg.h"
#include "Formats/Image/PictureFormat.h"
#include "framework/GuiUtils.h"
#include "preview/HostPreviewHandler.h"
#include "text/MailTextFile.h"
#include "xFileUtil.h"
#include "xPDF7.h"
#include "tasks/xWordUtils.h"

#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A picture to print is read up to this many megabytes.
constexpr int kPictureAllocationMB = 512;
// Text files print up to this size.
constexpr qint64 kMaxPrintText = 8 * 1024 * 1024;

// Stores the reason if the caller wants one and returns false, so a failing function can report
// and leave in a single statement.
bool Fail(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
    return false;
}

// Scales the content to the largest size that fits the area and centres it there. The result is
// relative to the area's own corner: content of 100 x 200 in an area of 800 x 800 becomes 400 x
// 800 at (200, 0).
QRectF FittedTarget(const QSizeF &Content, const QRectF &Area)
{
    const QSizeF fitted = Content.scaled(Area.size(), Qt::KeepAspectRatio);
    return {QPointF((Area.width() - fitted.width()) / 2, (Area.height() - fitted.height()) / 2), fitted};
}

bool PrintPicture(const QString &FileName, QPrinter &Printer, QString *Error)
{
    // The reader the content calls for (a TGA picture is no icon).
    QImageReader reader(FileName, PictureFormatOfFile(FileName));
    reader.setDecideFormatFromContent(false);
    // Applies the orientation stored in the picture, so a photo taken with a turned camera prints
    // upright.
    reader.setAutoTransform(true);
    // Qt refuses a picture whose decoded size exceeds the limit; read then returns a null image
    // and the print fails below.
    reader.setAllocationLimit(kPictureAllocationMB);
    const QImage image = reader.read();
    if (image.isNull())
        return Fail(Error, Tr("The picture cannot be read"));
    QPainter painter;
    if (!painter.begin(&Printer))
        return Fail(Error, Tr("The printer cannot be used"));
    const QRectF area = Printer.pageLayout().paintRectPixels(Printer.resolution());
    // A small picture prints at its own size (at 96 pixels per inch), a
    // large one fitted to the page.
    QSizeF size = QSizeF(image.size()) * (Printer.resolution() / 96.0);
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred across the page but placed at its top edge.
    painter.drawImage(QRectF(QPointF((area.width() - size.width()) / 2, 0), size), image);
    painter.end();
    return true;
}

bool PrintText(const QString &Text, QPrinter &Printer, QString *Error)
{
    // QTextDocument::print returns nothing, so a printer that cannot be opened would go unnoticed.
    // A painter is tried first to be able to report it, and must be ended before the document
    // opens its own.
    QPainter probe;
    if (!probe.begin(&Printer))
        return Fail(Error, Tr("The printer cannot be used"));
    probe.end();
    QTextDocument document;
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setPlainText(Text);
    document.print(&Printer);
    return true;
}

// Builds a plain text of header lines, an empty line and the body. It is empty only when the
// message cannot be opened, because the subject line is otherwise added even for an empty subject;
// PrintDocumentFile relies on that to tell failure from an empty mail.
QString MailText(const QString &FileName)
{
    const auto msg = TFileMailMsgRequest::Create(FileName, false)->OpenMessage();
    if (!msg)
        return {};
    QStringList lines;
    if (const auto sender = msg->Sender())
        lines << Tr("From:") + u' ' + RecipientDisplayText(*sender);
    if (const auto to = msg->Recipients(mrtTo)) {
        QStringList names;
        for (int i = 0; i < to->Count(); ++i)
            if (const auto r = to->GetRecipient(i))
                names << RecipientDisplayText(*r);
        if (!names.isEmpty())
            lines << Tr("To:") + u' ' + names.join(QStringLiteral("; "));
    }
    lines << Tr("Subject:") + u' ' + msg->Subject();
    lines << QString();
    QString body = msg->Body(mbtText);
    if (body.isEmpty()) {
        // Only the text of an HTML body: nothing of the page is loaded.
        QTextDocument html;
        html.setHtml(msg->Body(mbtHTML));
        body = html.toPlainText();
    }
    lines << body;
    return lines.join(u'\n');
}

} // namespace

// The first match wins, so the order matters: PDF and mail go by name, pictures by the format
// found for them, and the preview handler's view decides only for what is left. The file
// winmail.dat is matched by its full name, since its extension alone says nothing about mail.
TPrintableKind PrintableKindOf(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName);
    if (ext == QLatin1String("pdf"))
        return prkPDF;
    if (QStringList{QStringLiteral("eml"), QStringLiteral("msg"), QStringLiteral("vcf")}.contains(ext)
        || ExtractNameAnySlash(FileName).compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0)
        return prkMail;
    if (!PictureFormatOfFile(FileName).isEmpty())
        return prkPicture;
    switch (THostPreviewHandler::PreviewKindOf(FileName)) {
    case THostPreviewHandler::pkOffice:
        return prkOffice;
    case THostPreviewHandler::pkText:
        return prkText;
    default:
        return prkNone;
    }
}

bool PrintPDFPages(TxPDF &PDF, const QList<int> &Pages, QPrinter &Printer, QString *Error)
{
    QPainter painter;
    if (!painter.begin(&Printer))
        return Fail(Error, Tr("The printer cannot be used"));
    // The cap limits the memory and time a page takes. On a 1200 dpi printer a page is rendered at
    // 300 dpi and drawn four times larger, because the area below is still measured in the
    // printer's own pixels.
    const int dpi = std::min(Printer.resolution(), TDocumentPrintJob::MaxPrintDpi);
    const QRectF area = Printer.pageLayout().paintRectPixels(Printer.resolution());
    for (qsizetype i = 0; i < Pages.size(); ++i) {
        // The painter's start already opens the first sheet, so a new one is asked for only from
        // the second page on.
        if (i > 0 && !Printer.newPage()) {
            painter.end();
            return Fail(Error, Tr("The printer cannot be used"));
        }
        const QImage image = PDF.RenderPage(Pages[i], dpi);
        if (image.isNull())
            continue;
        // Each page fitted to the printable area, its proportions kept.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(FittedTarget(QSizeF(image.size()), area), image);
    }
    painter.end();
    return true;
}

bool PrintDocumentFile(const QString &FileName, QPrinter &Printer, QString *Error)
{
    try {
        switch (PrintableKindOf(FileName)) {
        case prkPDF: {
            TxPDF pdf;
            if (pdf.LoadFromFile(FileName) != 1 || pdf.PageCount() < 1)
                return Fail(Error, Tr("Cannot print document"));
            QList<int> pages;
            for (int page = 1; page <= pdf.PageCount(); ++page)
                pages << page;
            return PrintPDFPages(pdf, pages, Printer, Error);
        }
        case prkPicture:
            return PrintPicture(FileName, Printer, Error);
        case prkText:
            return PrintText(DecodeTextBytes(LoadFileToBytes(FileName, kMaxPrintText)), Printer, Error);
        case prkMail: {
            const QString text = MailText(FileName);
            if (text.isEmpty())
                return Fail(Error, Tr("Cannot print document"));
            return PrintText(text, Printer, Error);
        }
        // Office files land here too, as they need the conversion done by
        // TDocumentPrintJob::Start.
        default:
            return Fail(Error, Tr("Cannot print document"));
        }
    } catch (const Exception &e) {
        return Fail(Error, e.Message());
    } catch (const std::exception &) {
        return Fail(Error, Tr("Cannot print document"));
    }
}

// --- TDocumentPrintJob

TDocumentPrintJob::TDocumentPrintJob(const QString &FileName, std::unique_ptr<QPrinter> Printer,
                                     std::shared_ptr<void> KeepAlive, QObject *Parent)
    : QObject(Parent), FFileName(FileName), FPrinter(std::move(Printer)), FKeepAlive(std::move(KeepAlive))
{
}

TDocumentPrintJob::~TDocumentPrintJob()
{
    // Asks a conversion still running to stop. The flag is held jointly with the worker, so it
    // outlives the job for as long as the worker looks at it.
    FCancel->store(true);
    if (!FConverted.isEmpty())
        RemoveFilePath(FConverted);
}

// For everything but office files the printing is done and OnFinished has been called before this
// returns; for an office file the call comes later, unless the conversion cannot even begin.
void TDocumentPrintJob::Start(TFinished OnFinished)
{
    FOnFinished = std::move(OnFinished);
    if (PrintableKindOf(FFileName) != prkOffice) {
        QString error;
        const bool ok = PrintDocumentFile(FFileName, *FPrinter, &error);
        Finish(ok, error);
        return;
    }
    if (FindOfficeProgram().isEmpty()) {
        Finish(false, Tr("Cannot print document"));
        return;
    }
    FConverted = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
    if (FConverted.isEmpty()) {
        Finish(false, Tr("Cannot print document"));
        return;
    }
    // The source stays while the worker reads it: the job holds it.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        const bool converted = watcher->result();
        watcher->deleteLater();
        GuardedCall([&] {
            if (!converted) {
                Finish(false, Tr("Cannot print document"));
                return;
            }
            QString error;
            TxPDF pdf;
            QList<int> pages;
            if (pdf.LoadFromFile(FConverted) == 1)
                for (int page = 1; page <= pdf.PageCount(); ++page)
                    pages << page;
            const bool ok = !pages.isEmpty() && PrintPDFPages(pdf, pages, *FPrinter, &error);
            Finish(ok, ok ? QString() : (error.isEmpty() ? Tr("Cannot print document") : error));
        });
    });
    // Set after the connection so that a conversion ending quickly is still noticed. The lambda
    // takes copies of both paths and of the flag's shared pointer and never touches the job itself
    // from the worker thread.
    watcher->setFuture(QtConcurrent::run([source = FFileName, dest = FConverted, cancel = FCancel] {
        return OfficeConvertTo(source, dest, QStringLiteral("pdf"), QStringLiteral("pdf"), nullptr, cancel.get());
    }));
}

// The order matters: the job is marked finished and its files are let go before the callback runs,
// so the callback finds Finished() true and the temporary PDF already dealt with. Clearing
// FConverted keeps the destructor from removing it a second time.
void TDocumentPrintJob::Finish(bool Ok, const QString &Error)
{
    FFinished = true;
    if (!FConverted.isEmpty()) {
        RemoveFilePath(FConverted);
        FConverted.clear();
    }
    // The printed file may go now.
    FKeepAlive.reset();
    if (FOnFinished)
        FOnFinished(Ok, Error);
}
