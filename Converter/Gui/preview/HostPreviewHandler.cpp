/*
 * Shows a file as text, as a PDF made from an office document, or as a painted message. Load
 * clears the former state through Reset, then calls ShowText at once or StartConversion, whose
 * worker asks the shared cache before it runs LibreOffice. The watcher's finished signal brings
 * the outcome back to Converted, which opens the PDF or sets the message. Reset and
 * CancelConversion raise FGeneration and set the cancel flag, so that a late result is known as
 * old. The cache has a lock, since workers of several conversions can meet in it.
 */
#include "preview/HostPreviewHandler.h"
#include "FileNameBytes.h"

#include "framework/GuiUtils.h"
#include "text/MailTextFile.h"
#include "preview/frPDFView.h"
#include "xFileUtil.h"
#include "framework/xInfiniteProgress.h"
#include "tasks/xWordUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

namespace {

// Documents that LibreOffice reads and writes as PDF.
const QStringList kOfficeExtensions{
    QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
    QStringLiteral("dotx"), QStringLiteral("odt"),  QStringLiteral("ott"),  QStringLiteral("rtf"),
    QStringLiteral("wpd"),  QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"),
    QStringLiteral("ods"),  QStringLiteral("ppt"),  QStringLiteral("pptx"), QStringLiteral("pptm"),
    QStringLiteral("pps"),  QStringLiteral("ppsx"), QStringLiteral("odp"),  QStringLiteral("odg")};

// Test Ok before using Pdf: the path is filled in before the conversion runs, so it is also set
// after a failure.
struct TConversion
{
    bool Ok = false;
    QString Pdf;
    QString Error;
};

// The PDFs of the run's office previews, by the SHA-256 of the document's
// bytes and its extension (LibreOffice reads by the name too); files in the
// run's folder, which goes with the program.
class TOfficePreviewCache
{
public:
    static TOfficePreviewCache &Get()
    {
        static TOfficePreviewCache cache;
        return cache;
    }
    static QString KeyOf(const QString &Source)
    {
        QFile file(Source);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // An empty key stands for a file that could not be read, which ConvertForPreview reports
        // as an error. The same bytes named .doc and .rtf give two keys.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return {};
        return QString::fromLatin1(hash.result().toHex()) + u'.' + GetFileExtLower(Source);
    }
    QString Find(const QString &Key)
    {
        std::lock_guard<std::mutex> lock(FLock);
        const QString pdf = FFiles.value(Key);
        // An entry whose PDF has gone from the disk counts as not found; the document is then
        // converted again and Add replaces the entry.
        return !pdf.isEmpty() && PathExists(pdf) ? pdf : QString();
    }
    void Add(const QString &Key, const QString &Pdf)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFiles.insert(Key, Pdf);
        // Counted here, so documents answered from the cache do not raise the number.
        ++FConversions;
    }
    int Conversions()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FConversions;
    }

private:
    std::mutex FLock;
    QHash<QString, QString> FFiles;
    int FConversions = 0;
};

TConversion ConvertForPreview(const QString &Source, const std::atomic_bool *Cancel)
{
    TConversion result;
    TOfficePreviewCache &cache = TOfficePreviewCache::Get();
    // Hashing reads the whole document, which is why it happens here on the worker and not in
    // Load.
    const QString key = TOfficePreviewCache::KeyOf(Source);
    if (key.isEmpty()) {
        result.Error = Tr("Cannot read the document.");
        return result;
    }
    result.Pdf = cache.Find(key);
    if (!result.Pdf.isEmpty()) {
        result.Ok = true;
        return result;
    }
    const QString folder = OfficeRunFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder + QStringLiteral("/previews"))) {
        result.Error = Tr("Cannot create a temporary folder");
        return result;
    }
    // The dot of the key becomes a dash, so a key "ab12.docx" gives "ab12-docx.pdf" with a single
    // extension.
    result.Pdf = folder + QStringLiteral("/previews/") + QString(key).replace(u'.', u'-') + QStringLiteral(".pdf");
    result.Ok = OfficeConvertTo(Source, result.Pdf, QStringLiteral("pdf"), QStringLiteral("pdf"), &result.Error, Cancel);
    // Failures and cancelled runs are not stored, so loading the document again tries anew.
    if (result.Ok)
        cache.Add(key, result.Pdf);
    return result;
}

} // namespace

THostPreviewHandler::THostPreviewHandler(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("HostPreviewHandler"));
}

THostPreviewHandler::~THostPreviewHandler()
{
    // The worker is told to stop but not waited for; it holds its own copy of the path and a share
    // of the cancel flag, and uses nothing of this widget.
    Reset();
}

THostPreviewHandler::TPreviewKind THostPreviewHandler::PreviewKindOf(const QString &FileName, const QByteArray &Head)
{
    // The extension is tested before the content, so "notes.rtf" goes to LibreOffice even where
    // its type also counts as plain text.
    if (kOfficeExtensions.contains(GetFileExtLower(FileName)))
        return pkOffice;
    const QMimeDatabase mimes;
    // With a null Head the file itself is examined; otherwise the name and the given bytes decide.
    const QMimeType type = Head.isNull() ? mimes.mimeTypeForFile(FileName) : mimes.mimeTypeForFileNameAndData(FileName, Head);
    return type.inherits(QStringLiteral("text/plain")) ? pkText : pkNone;
}

void THostPreviewHandler::Reset()
{
    ++FGeneration;
    if (FCancel)
        FCancel->store(true);
    // Drops only this side's share; the worker's lambda keeps the flag alive until it ends.
    FCancel.reset();
    FLoaded = false;
    FConverting = false;
    FKind = pkNone;
    FMessage.clear();
    // The members are QPointers: deleting a null one does nothing, and they turn null by
    // themselves afterwards.
    delete FText;
    delete FPDFView;
    EndProgress();
    if (!FTempFile.isEmpty())
        RemoveFilePath(FTempFile);
    FTempFile.clear();
    update();
}

bool THostPreviewHandler::Load(const QString &AFileName, QIODevice *Stream)
{
    Reset();
    QString file = AFileName;
    QByteArray head;
    if (Stream) {
        Stream->seek(0);
        // Peeking is enough to detect the type; the branches below seek to the start again before
        // they read.
        head = Stream->peek(4096);
    }
    FKind = PreviewKindOf(AFileName, head);
    switch (FKind) {
    case pkText: {
        QByteArray bytes;
        if (Stream) {
            Stream->seek(0);
            // At most 8 MiB (8,388,608 bytes) are read; of a longer text only the start is shown.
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
                const QByteArray chunk = Stream->read(1 << 20);
                if (chunk.isEmpty() || copy.write(chunk) != chunk.size())
                    break;
            }
            // Closed before the conversion starts, so that buffered bytes are in the file when the
            // worker opens it.
            copy.close();
            file = FTempFile;
        }
        if (!IsFilePath(file))
            break;
        StartConversion(file);
        // True already while the conversion runs; a later failure shows as a message and does not
        // change it.
        FLoaded = true;
        break;
    default:
        break;
    }
    // Every early break above ends here with FLoaded false; clearing the kind makes paintEvent say
    // that there is no preview.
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
    FProgressText = new QLabel(Tr("Preparing the preview of the document..."), this);
    FProgressText->setObjectName(QStringLiteral("ProgressText"));
    FProgressText->setAlignment(Qt::AlignCenter);
    FProgressText->show();
    FCancelButton = new QPushButton(Tr("Cancel"), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(FCancelButton, &QPushButton::clicked, this, [this] { GuardedCall([&] { CancelConversion(); }); });
    FCancelButton->show();
    PlaceChildren();
    auto cancel = std::make_shared<std::atomic_bool>(false);
    FCancel = cancel;
    // Captured by value for the comparison in Converted: if this run has 1 and another Load raises
    // FGeneration to 2, the result arriving with 1 is dropped.
    const int generation = FGeneration;
    auto *watcher = new QFutureWatcher<TConversion>(this);
    connect(watcher, &QFutureWatcher<TConversion>::finished, this, [this, watcher, generation] {
        const TConversion result = watcher->result();
        watcher->deleteLater();
        GuardedCall([&] { Converted(generation, result.Ok, result.Pdf, result.Error); });
    });
    // Set after the connection above, so that a conversion that ends at once cannot finish
    // unheard.
    watcher->setFuture(QtConcurrent::run([Source, cancel] { return ConvertForPreview(Source, cancel.get()); }));
}

void THostPreviewHandler::CancelConversion()
{
    // Without this test a late call would put the cancel message on a page whose PDF is already
    // shown.
    if (!FConverting)
        return;
    ++FGeneration; // its result is dropped
    if (FCancel)
        FCancel->store(true);
    FCancel.reset();
    FConverting = false;
    EndProgress();
    FMessage = Tr("The preview of the document was cancelled.");
    update();
}

int THostPreviewHandler::ConversionCount()
{
    return TOfficePreviewCache::Get().Conversions();
}

void THostPreviewHandler::EndProgress()
{
    delete FProgress;
    delete FProgressText;
    delete FCancelButton;
}

void THostPreviewHandler::Converted(int Generation, bool Ok, const QString &Pdf, const QString &Error)
{
    // This must come first: the members below may already belong to a newer conversion, whose
    // progress and flag would be cleared.
    if (Generation != FGeneration)
        return; // a result nobody waits for any more; a PDF made stays for the run
    FConverting = false;
    FCancel.reset();
    EndProgress();
    if (!Ok) {
        FMessage = Tr("The document cannot be shown: %1").arg(Error.isEmpty() ? Tr("LibreOffice could not convert it.") : Error);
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
    // Runs on each resize, in whatever state the page is, so every child is tested before it is
    // placed.
    if (FText)
        FText->setGeometry(rect());
    if (FPDFView)
        FPDFView->setGeometry(rect());
    // The animation is a square of at most 128 pixels, or half the shorter side: a page of 800 by
    // 600 gives side 128 and top 236, one of 200 by 100 gives 50 and 25.
    const int side = qMin(128, qMin(width(), height()) / 2);
    const int top = (height() - side) / 2;
    if (FProgress)
        FProgress->setGeometry((width() - side) / 2, top, side, side);
    if (FProgressText)
        FProgressText->setGeometry(0, top + side + 8, width(), FProgressText->sizeHint().height());
    if (FCancelButton) {
        const QSize hint = FCancelButton->sizeHint().expandedTo(QSize(88, 0));
        // The label starts 8 pixels below the animation and the button 8 below the label: with
        // side 128, top 236 and a label 16 high, they start at 372 and 396.
        const int y = top + side + 16 + (FProgressText ? FProgressText->sizeHint().height() : 0);
        FCancelButton->setGeometry((width() - hint.width()) / 2, y, hint.width(), hint.height());
    }
}

void THostPreviewHandler::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    PlaceChildren();
}

void THostPreviewHandler::paintEvent(QPaintEvent *)
{
    // A failed or cancelled conversion leaves FKind at pkOffice, so the message has to be tested
    // as well as the kind.
    if (FKind != pkNone && FMessage.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    if (!FMessage.isEmpty())
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, FMessage);
    else
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Tr("No preview available."));
}
