/*
 * Previews a file inside a widget: text goes into a read-only editor, and office documents are
 * turned into a PDF by LibreOffice on a worker thread and then shown in a PDF view. Load clears
 * the previous preview through Reset, chooses the kind and either shows the text at once or starts
 * the conversion, whose result comes back to Converted on the GUI thread. A generation number and
 * a shared cancel flag tie each conversion to the Load that started it, so a late result cannot
 * replace a newer preview.
 */
#include "HostPreviewHandler.h"

#include "GuiUtils.h"
#include "MailTextFile.h"
#include "frPDFView.h"
#include "xFileUtil.h"
#include "xInfiniteProgress.h"
#include "xWordUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Documents that LibreOffice reads and writes as PDF.
const QStringList kOfficeExtensions{
    QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
    QStringLiteral("dotx"), QStringLiteral("odt"),  QStringLiteral("ott"),  QStringLiteral("rtf"),
    QStringLiteral("wpd"),  QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"),
    QStringLiteral("ods"),  QStringLiteral("ppt"),  QStringLiteral("pptx"), QStringLiteral("pptm"),
    QStringLiteral("pps"),  QStringLiteral("ppsx"), QStringLiteral("odp"),  QStringLiteral("odg")};

// Carries the PDF's path as well as the outcome, since Reset may have cleared FConvertedFile by
// the time a stale result has to delete its file.
struct TConversion
{
    bool Ok = false;
    QString Pdf;
};

} // namespace

THostPreviewHandler::THostPreviewHandler(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("HostPreviewHandler"));
}

THostPreviewHandler::~THostPreviewHandler()
{
    Reset();
}

THostPreviewHandler::TPreviewKind THostPreviewHandler::PreviewKindOf(const QString &FileName, const QByteArray &Head)
{
    // The extension decides first: the MIME database counts RTF as a kind of plain text, so its
    // markup would otherwise be shown raw.
    if (kOfficeExtensions.contains(GetFileExtLower(FileName)))
        return pkOffice;
    const QMimeDatabase mimes;
    // Head is null when Load has no stream; the database then reads the file itself.
    const QMimeType type = Head.isNull() ? mimes.mimeTypeForFile(FileName) : mimes.mimeTypeForFileNameAndData(FileName, Head);
    return type.inherits(QStringLiteral("text/plain")) ? pkText : pkNone;
}

void THostPreviewHandler::Reset()
{
    // From here on a conversion still running carries an old number, and Converted discards its
    // result.
    ++FGeneration;
    if (FCancel)
        FCancel->store(true);
    // Only this reference goes; the worker holds its own, so the flag outlives the handler if need
    // be.
    FCancel.reset();
    FLoaded = false;
    FConverting = false;
    FKind = pkNone;
    delete FText;
    delete FPDFView;
    delete FProgress;
    for (QString *file : {&FTempFile, &FConvertedFile}) {
        if (!file->isEmpty())
            QFile::remove(*file);
        file->clear();
    }
    update();
}

// For an office document true means only that the conversion has started; Converted sets FLoaded
// back to false if it fails.
bool THostPreviewHandler::Load(const QString &AFileName, QIODevice *Stream)
{
    Reset();
    QString file = AFileName;
    QByteArray head;
    if (Stream) {
        Stream->seek(0);
        head = Stream->peek(4096);
    }
    FKind = PreviewKindOf(AFileName, head);
    switch (FKind) {
    case pkText: {
        QByteArray bytes;
        if (Stream) {
            Stream->seek(0);
            bytes = Stream->read(MaxTextSize);
        } else {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly))
                break;
            bytes = source.read(MaxTextSize);
        }
        FLoaded = ShowText(bytes);
        break;
    }
    case pkOffice:
        if (FindOfficeProgram().isEmpty())
            break;
        if (Stream) {
            // LibreOffice reads files: the stream goes into a copy of ours.
            FTempFile = MakeTempFileNameInTempDir(GetFileExtLower(AFileName));
            QFile copy(FTempFile);
            if (FTempFile.isEmpty() || !copy.open(QIODevice::WriteOnly))
                break;
            Stream->seek(0);
            while (!Stream->atEnd()) {
                // Copied in pieces of 1 MiB, so a large attachment is never held in memory whole.
                const QByteArray chunk = Stream->read(1 << 20);
                if (chunk.isEmpty() || copy.write(chunk) != chunk.size())
                    break;
            }
            // Closing writes out the buffered bytes before another process opens the copy.
            copy.close();
            file = FTempFile;
        }
        if (!QFileInfo(file).isFile())
            break;
        StartConversion(file);
        FLoaded = true;
        break;
    default:
        break;
    }
    if (!FLoaded)
        FKind = pkNone;
    update();
    return FLoaded;
}

bool THostPreviewHandler::ShowText(const QByteArray &Bytes)
{
    FText = new QPlainTextEdit(this);
    FText->setObjectName(QStringLiteral("TextView"));
    FText->setReadOnly(true);
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FText->setFrameShape(QFrame::NoFrame);
    FText->document()->setDocumentMargin(8);
    FText->setPlainText(DecodeTextBytes(Bytes));
    FText->setGeometry(rect());
    FText->show();
    return true;
}

void THostPreviewHandler::StartConversion(const QString &Source)
{
    FConverting = true;
    FProgress = new TxInfiniteProgress(this);
    FProgress->setObjectName(QStringLiteral("Progress"));
    FProgress->SetColor(palette().color(QPalette::Window));
    FProgress->SetActive(true);
    FProgress->show();
    PlaceChildren();
    const QString pdf = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
    // Recorded before the work starts, so Reset can remove the file at any stage.
    FConvertedFile = pdf;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    FCancel = cancel;
    const int generation = FGeneration;
    auto *watcher = new QFutureWatcher<TConversion>(this);
    connect(watcher, &QFutureWatcher<TConversion>::finished, this, [this, watcher, generation] {
        const TConversion result = watcher->result();
        watcher->deleteLater();
        GuardedCall([&] { Converted(generation, result.Ok, result.Pdf); });
    });
    // The worker gets copies of all it needs and never touches the widget.
    watcher->setFuture(QtConcurrent::run([Source, pdf, cancel] {
        TConversion result;
        result.Pdf = pdf;
        result.Ok = OfficeConvertTo(Source, pdf, QStringLiteral("pdf"), QStringLiteral("pdf"), nullptr, cancel.get());
        return result;
    }));
}

void THostPreviewHandler::Converted(int Generation, bool Ok, const QString &Pdf)
{
    // For example, a job started at generation 3 finds 4 after one Reset.
    if (Generation != FGeneration) {
        // A result nobody waits for any more.
        QFile::remove(Pdf);
        return;
    }
    FConverting = false;
    delete FProgress;
    if (!Ok) {
        FLoaded = false;
        FKind = pkNone;
        update();
        return;
    }
    FPDFView = new TPDFViewFrame(this);
    FPDFView->setGeometry(rect());
    FPDFView->show();
    FPDFView->FileChanged(Pdf);
}

void THostPreviewHandler::PlaceChildren()
{
    if (FText)
        FText->setGeometry(rect());
    if (FPDFView)
        FPDFView->setGeometry(rect());
    if (FProgress) {
        // Half the shorter side, at most 128: a 400 by 200 widget gets a 100 pixel square at (150,
        // 50).
        const int side = qMin(128, qMin(width(), height()) / 2);
        FProgress->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }
}

void THostPreviewHandler::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    PlaceChildren();
}

void THostPreviewHandler::paintEvent(QPaintEvent *)
{
    // During a conversion the kind is pkOffice, so the message does not appear behind the progress
    // circle.
    if (FKind != pkNone)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Tr("No preview available."));
}
