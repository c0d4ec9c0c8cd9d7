#include "preview/frMailAttachment.h"
#include "FileNameBytes.h"
#include "FileReadStop.h"
#include "framework/GuiFileText.h"

#include "print/DocumentPrint.h"
#include "Formats/Image/PictureFormat.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "preview/AttachmentJob.h"
#include "preview/FocusMark.h"
#include "preview/HostPreviewHandler.h"
#include "preview/MailInfoHtml.h"
#include "message/AttachHandOut.h"
#include "model/MailFileName.h"
#include "message/MailPreviewRead.h"
#include "OutputFile.h"
#include "framework/SVGImageMan.h"
#include "preview/TapeGrid.h"
#include "preview/frEMLInfo.h"
#include "preview/frImageInfo.h"
#include "preview/frPDFView.h"
#include "xFileUtil.h"
#include "xShell.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>
#include <QTimer>
#include <QPushButton>
#include <QProgressBar>

namespace {

constexpr int kMaxExtension = 16;
// A copy's name keeps at most this many characters of the attachment's.
constexpr int kMaxBaseName = 100;

} // namespace

// --- Temporary copies

void CopyAttachContent(IMailAttach &Attach, QIODevice &Target, const THandOutStep &Step)
{
    HandOutAttachment(Attach, Target, Step);
}

QString TempCopyExtension(const QString &FileName)
{
    QString ext;
    for (const QChar c : GetFileExtLower(ExtractNameAnySlash(FileName))) {
        if (c.unicode() < 128 && c.isLetterOrNumber())
            ext += c;
        if (ext.size() >= kMaxExtension)
            break;
    }
    return ext;
}

std::shared_ptr<TAttachTempCopy> TAttachTempCopy::Write(IMailAttach &Attach, const THandOutStep &Step)
{
    // Each copy gets a private folder of its own in the run's private
    // folder, so that it can keep the attachment's (safe) name: the previews
    // show that name, and the mail reader knows a TNEF file as winmail.dat.
    // The file is created exclusively: nobody can have planted a file or
    // link under the name.
    std::shared_ptr<TAttachTempCopy> copy(new TAttachTempCopy(QString()));
    copy->FFolder = CreateTempFolderName();
    if (copy->FFolder.isEmpty())
        throw EFCreateError(Tr("Cannot create a temporary file"));
    const QString name = SanitizeFileName(Attach.FileName());
    QString base = name.compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0
                       ? QStringLiteral("winmail")
                       : RemoveFileExt(name, false).left(kMaxBaseName);
    if (base.isEmpty())
        base = QStringLiteral("attachment");
    const QString ext = TempCopyExtension(name);
    copy->FFileName = copy->FFolder + u'/' + base + (ext.isEmpty() ? QString() : u'.' + ext);
    // A failure names the copy and the system's reason.
    const QString failed = Tr("Cannot make a copy of the attachment");
    QFile file(copy->FFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EFCreateError(failed, copy->FFileName, file.errorString());
    // A copy that could not be made whole goes with the holder (its
    // destructor removes the file), so nothing is left of it.
    try {
        CopyAttachContent(Attach, file, Step);
    } catch (const EFileError &e) {
        // The copy could not be written (the temporary folder's disk): the
        // copy is named; the attachment could not be read (its mail went or
        // changed): the attachment is, its reason names the mail.
        const QString reason = e.Reason().isEmpty() ? e.Message() : e.Reason();
        if (file.error() != QFileDevice::NoError)
            throw EInOutError(failed, copy->FFileName, reason);
        throw EInOutError(failed, Attach.FileName(), reason);
    }
    if (!file.flush())
        throw EInOutError(failed, copy->FFileName, file.errorString());
    return copy;
}

TAttachTempCopy::~TAttachTempCopy()
{
    if (!FFileName.isEmpty())
        RemoveFilePath(FFileName);
    if (!FFolder.isEmpty())
        QDir().rmdir(FFolder);
}

QString NestedPreviewKind(const QString &FileName, const QByteArray &Head)
{
    const QString name = ExtractNameAnySlash(FileName);
    QString ext = GetFileExtLower(name);
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("PDFView");
    static const QStringList mail{QStringLiteral("eml"), QStringLiteral("msg"), QStringLiteral("vcf"),
                                  QStringLiteral("emlx"), QStringLiteral("ics"), QStringLiteral("ical"),
                                  QStringLiteral("icalendar")};
    if (mail.contains(ext) || name.compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0
        || Head.startsWith(QByteArray("\x78\x9f\x3e\x22", 4)))
        return QStringLiteral("EMLInfo");
    // Whatever picture types the image readers (and their installed
    // plug-ins) read; PDF and SVG documents have previews of their own.
    const auto isSvg = [](const QByteArray &Format) { return Format == "svg" || Format == "svgz"; };
    if (!ext.isEmpty() && !isSvg(ext.toLatin1()) && QImageReader::supportedImageFormats().contains(ext.toLatin1()))
        return QStringLiteral("ImageView");
    // A picture under a name that tells nothing (none, ".dat", ".bin"):
    // its first bytes do; a name the preview host shows keeps its preview.
    if (!Head.isEmpty() && THostPreviewHandler::PreviewKindOf(name) == THostPreviewHandler::pkNone) {
        QBuffer head;
        head.setData(Head);
        head.open(QIODevice::ReadOnly);
        const QByteArray format = PictureFormat(head);
        if (!format.isEmpty() && !isSvg(format))
            return QStringLiteral("ImageView");
    }
    return {};
}

QString AttachmentSaveName(const QString &FileName, int Index)
{
    const QString unnamed = Tr("attachment %1").arg(Index + 1);
    if (FileName.trimmed().isEmpty())
        return unnamed;
    const QString name = SanitizeFileName(FileName);
    if (name.isEmpty())
        return unnamed;
    if (name.startsWith(u'.'))
        return unnamed + name;
    return name;
}

// --- TMailAttachmentFrame

TMailAttachmentFrame::TMailAttachmentFrame(QWidget *Parent) : TCommonFrame(Parent)
{
    setObjectName(QStringLiteral("MailAttachmentFrame"));
    lbError = new QLabel(QStringLiteral("Cannot preview attachment"), this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setAlignment(Qt::AlignCenter);
    lbError->setWordWrap(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(PixelsToPoints(32));
    lbError->setFont(font);
    lbError->hide();
    // Its text is set by the code each time it is shown.
    SetTranslationIgnored(lbError);
    TranslateComponent(this);
}

TMailAttachmentFrame::~TMailAttachmentFrame()
{
    // A reading under way stops at its next piece; its answer is dropped.
    ++*FOpening;
    // The previews go before the copy they show.
    delete FInfoFrame;
    delete FPreview;
}

QString TMailAttachmentFrame::TempFile() const
{
    return FTempFile ? FTempFile->FileName() : QString();
}

QWidget *TMailAttachmentFrame::DocumentWidget() const
{
    QWidget *document = nullptr;
    if (FInfoFrame && !FInfoFrame->isHidden())
        document = FInfoFrame->DocumentWidget();
    else if (FPreview && !FPreview->isHidden())
        document = FPreview->TextView() && !FPreview->TextView()->isHidden() ? static_cast<QWidget *>(FPreview->TextView())
                   : FPreview->PDFView() && !FPreview->PDFView()->isHidden() ? FPreview->PDFView()->DocumentWidget()
                                                                              : nullptr;
    if (document)
        TFocusMark::MakeStop(document);
    return document;
}

QList<QWidget *> TMailAttachmentFrame::TabStops() const
{
    if (FInfoFrame && !FInfoFrame->isHidden())
        return FInfoFrame->TabStops();
    if (FPreview && FPreview->PDFView() && !FPreview->PDFView()->isHidden())
        return FPreview->PDFView()->TabStops();
    return {};
}

bool TMailAttachmentFrame::ErrorShown() const
{
    return !lbError->isHidden();
}

QString TMailAttachmentFrame::ErrorText() const
{
    return FErrorText;
}

// What a page needs of an attachment to show it, read beside the window.
struct TPageContent
{
    QString Error;        // why it cannot be shown; empty when it can
    bool Empty = false;   // the attachment is empty
    bool NoContent = false; // the attachment has no content at all
    QString Nested;       // the nested preview's kind, else empty
    THostPreviewHandler::TPreviewKind Host = THostPreviewHandler::pkNone;
    std::shared_ptr<TAttachTempCopy> Copy; // for a nested preview or an office document
    QByteArray Text;      // the start of a text file, for the host's text view
    // An attached message read where it lies in the mail file, made for
    // the message preview: it needs no copy.
    std::shared_ptr<TMailPreviewContent> Message;
};

namespace {

// Reads what the page shows of the attachment: its first bytes tell the
// preview; only a preview that reads a file gets a copy of it, and a text
// only its start. Raises EHandOutCancelled when Step stops it.
TPageContent ReadPageContent(IMailAttach &Attach, const THandOutStep &Step)
{
    TPageContent page;
    // A file that is no longer the one shown shows nothing of it.
    if (auto *whole = dynamic_cast<IMailAttachWhole *>(&Attach)) {
        if (const QString change = whole->SourceChange(); !change.isEmpty())
            throw EInOutError(Tr("The attachment cannot be read"), Attach.FileName(), change);
        // Nor does one that is damaged: what was read of it is not it.
        if (const QString cut = whole->CutReason(); !cut.isEmpty())
            throw EInOutError(Tr("The attachment cannot be read"), Attach.FileName(), cut);
        // An attached message read where it lies is shown from there:
        // neither copied nor made whole in memory.
        if (const std::shared_ptr<IMailMessage> msg = whole->PlacedMessage()) {
            page.Nested = QStringLiteral("EMLInfo");
            page.Message = std::make_shared<TMailPreviewContent>(MailPreviewContent(msg));
            return page;
        }
    }
    const qint64 size = HandOutSize(Attach);
    const std::shared_ptr<QIODevice> content = Attach.Content();
    if (size == 0 || (size < 0 && content && !content->isSequential() && content->size() == 0)) {
        page.Empty = true;
        return page;
    }
    if (!content) {
        page.NoContent = true;
        return page;
    }
    if (!content->isOpen() && !content->open(QIODevice::ReadOnly))
        throw EInOutError(Tr("The attachment cannot be read"), Attach.FileName(), content->errorString());
    content->seek(0);
    const QByteArray head = content->read(64);
    page.Nested = NestedPreviewKind(Attach.FileName(), head);
    if (!page.Nested.isEmpty()) {
        page.Copy = TAttachTempCopy::Write(Attach, Step);
        return page;
    }
    page.Host = THostPreviewHandler::PreviewKindOf(Attach.FileName(), head);
    if (page.Host == THostPreviewHandler::pkText) {
        // The text view shows a text up to its bound: only that much is read.
        page.Text = head;
        while (page.Text.size() <= THostPreviewHandler::MaxTextSize) {
            const QByteArray more =
                content->read(qMin<qint64>(HandOutPieceBytes, THostPreviewHandler::MaxTextSize + 1 - page.Text.size()));
            if (more.isEmpty())
                break;
            page.Text += more;
            if (Step && !Step(page.Text.size(), size))
                throw EHandOutCancelled();
        }
    } else if (page.Host == THostPreviewHandler::pkOffice) {
        page.Copy = TAttachTempCopy::Write(Attach, Step);
    }
    return page;
}

} // namespace

void TMailAttachmentFrame::Open(const std::shared_ptr<IMailAttach> &Attach)
{
    // A page that has not been laid out yet takes its place's size, so that
    // the nested preview renders for the space it gets.
    if (width() < 30 && parentWidget())
        setGeometry(parentWidget()->rect());
    const bool same = FAttach && FAttach == Attach && FTempFile;
    if (!same)
        FTempFile.reset();
    FLoaded = true;
    FAttach = Attach;
    lbError->hide();
    ++*FOpening; // a reading of the attachment before is not wanted now
    ShowReading(false, -1);
    if (!Attach) {
        ShowError();
        return;
    }
    if (same && FInfoFrame) {
        ShowCopy();
        return;
    }
    // A small attachment is shown at once; a larger one, or one whose
    // size is still being read, is read beside the window while the page
    // says so, with Cancel.
    const auto whole = Supports<IMailAttachWhole>(Attach);
    const qint64 known = whole ? whole->WholeSize() : qint64(0);
    // A large mail file whose times moved is proven unchanged beside the
    // window too, however small the attachment.
    if (known >= 0 && known <= SyncOpenBytes && (!whole || whole->SourceChangeQuick())) {
        TPageContent page;
        try {
            page = ReadPageContent(*Attach, {});
        } catch (const Exception &e) {
            page.Error = FailureReasonOf(e);
        }
        ShowPageContent(page);
        return;
    }
    ReadInBackground(Attach, known);
}

void TMailAttachmentFrame::ReadInBackground(const std::shared_ptr<IMailAttach> &Attach, qint64 Known)
{
    delete FInfoFrame;
    delete FPreview;
    ShowReading(true, Known);
    const quint64 number = FOpening->load();
    const std::shared_ptr<std::atomic<quint64>> wanted = FOpening;
    const auto progress = FProgress;
    progress->Done = 0;
    progress->Whole = Known;
    const QPointer<TMailAttachmentFrame> self(this);
    std::thread([self, wanted, number, Attach, progress] {
        auto page = std::make_shared<TPageContent>();
        const THandOutStep step = [wanted, number, progress](qint64 Done, qint64 Whole) {
            progress->Done = Done;
            progress->Whole = Whole;
            return wanted->load() == number && !FileReadsStopped();
        };
        try {
            *page = ReadPageContent(*Attach, step);
        } catch (const EHandOutCancelled &) {
            return; // the page was left, cancelled or the program ends: nothing to show
        } catch (const Exception &e) {
            page->Error = FailureReasonOf(e);
        } catch (const std::exception &e) {
            page->Error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, wanted, number, page] {
                if (!self || wanted->load() != number)
                    return;
                GuardedCall([&] {
                    self->ShowReading(false, -1);
                    self->ShowPageContent(*page);
                });
            },
            Qt::QueuedConnection);
    }).detach();
}

void TMailAttachmentFrame::ShowPageContent(const TPageContent &Page)
{
    if (Page.Empty || Page.NoContent || !Page.Error.isEmpty()) {
        delete FInfoFrame;
        delete FPreview;
        if (Page.Empty)
            ShowError(Tr("The attachment is empty (0 bytes)"));
        else if (Page.NoContent)
            ShowError();
        else
            ShowError(Tr("Cannot preview attachment"), Page.Error);
        return;
    }
    if (Page.Message) {
        auto *frame = qobject_cast<TEMLInfoFrame *>(FInfoFrame.data());
        if (!frame) {
            delete FInfoFrame;
            frame = new TEMLInfoFrame(this);
            FInfoFrame = frame;
            frame->setGeometry(rect());
            frame->show();
        }
        delete FPreview;
        FTempFile.reset();
        frame->MessageChanged(*Page.Message);
        return;
    }
    if (!Page.Nested.isEmpty() && Page.Copy) {
        const QString &kind = Page.Nested;
        const bool fits = FInfoFrame
                          && ((kind == QLatin1String("PDFView") && qobject_cast<TPDFViewFrame *>(FInfoFrame))
                              || (kind == QLatin1String("EMLInfo") && qobject_cast<TEMLInfoFrame *>(FInfoFrame))
                              || (kind == QLatin1String("ImageView") && qobject_cast<TImageInfoFrame *>(FInfoFrame)));
        if (!fits) {
            delete FInfoFrame;
            if (kind == QLatin1String("PDFView"))
                FInfoFrame = new TPDFViewFrame(this);
            else if (kind == QLatin1String("EMLInfo"))
                FInfoFrame = new TEMLInfoFrame(this);
            else
                FInfoFrame = new TImageInfoFrame(this);
            FInfoFrame->setGeometry(rect());
            FInfoFrame->show();
        }
        delete FPreview;
        FTempFile = Page.Copy;
        ShowCopy();
        return;
    }
    delete FInfoFrame;
    if (Page.Host == THostPreviewHandler::pkNone) {
        delete FPreview;
        ShowError();
        return;
    }
    if (!FPreview) {
        FPreview = new THostPreviewHandler(this);
        FPreview->setGeometry(rect());
        FPreview->show();
    }
    bool shown = false;
    if (Page.Copy) {
        FTempFile = Page.Copy;
        shown = FPreview->Load(FTempFile->FileName());
    } else {
        QBuffer text;
        text.setData(Page.Text);
        text.open(QIODevice::ReadOnly);
        shown = FPreview->Load(FAttach->FileName(), &text);
    }
    if (!shown) {
        delete FPreview;
        ShowError();
    }
}

void TMailAttachmentFrame::ShowReading(bool Reading, qint64 Whole)
{
    if (!Reading && !FReading)
        return;
    if (!FReading) {
        FReading = new QWidget(this);
        FReading->setObjectName(QStringLiteral("pnReading"));
        FReading->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(FReading);
        layout->addStretch(1);
        auto *label = new QLabel(Tr("Reading the attachment..."), FReading);
        label->setObjectName(QStringLiteral("lbReading"));
        label->setAlignment(Qt::AlignCenter);
        FReadingBar = new QProgressBar(FReading);
        FReadingBar->setObjectName(QStringLiteral("pbReading"));
        FReadingBar->setMaximumWidth(400);
        auto *cancel = new QPushButton(Tr("Cancel"), FReading);
        cancel->setObjectName(QStringLiteral("btnCancelReading"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            ++*FOpening;
            ShowReading(false, -1);
            ShowError(Tr("Cancelled"));
        });
        layout->addWidget(label);
        layout->addWidget(FReadingBar, 0, Qt::AlignHCenter);
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        FReadingTimer = new QTimer(this);
        FReadingTimer->setInterval(100);
        connect(FReadingTimer, &QTimer::timeout, this, [this] {
            const qint64 whole = FProgress->Whole.load();
            if (whole > 0) {
                FReadingBar->setRange(0, 1000);
                FReadingBar->setValue(int(qBound(qint64(0), FProgress->Done.load() * 1000 / whole, qint64(1000))));
            } else {
                FReadingBar->setRange(0, 0);
            }
        });
    }
    FReadingBar->setRange(0, Whole > 0 ? 1000 : 0);
    FReadingBar->setValue(0);
    FReading->setGeometry(rect());
    FReading->setVisible(Reading);
    if (Reading) {
        FReading->raise();
        FReadingTimer->start();
    } else {
        FReadingTimer->stop();
    }
}

bool TMailAttachmentFrame::Reading() const
{
    return FReading && !FReading->isHidden();
}

void TMailAttachmentFrame::ShowCopy()
{
    // A message that cannot be read says so by the attachment's name, as
    // the tape shows it, not by its copy's path.
    if (auto *mail = qobject_cast<TEMLInfoFrame *>(FInfoFrame.data())) {
        const QString name = FAttach ? FAttach->FileName() : QString();
        mail->ShowFileAs(FTempFile->FileName(), name.isEmpty() ? QFileInfo(FTempFile->FileName()).fileName() : name);
    }
    FInfoFrame->FileChanged(FTempFile->FileName());
}

void TMailAttachmentFrame::ShowError(const QString &Text, const QString &Reason)
{
    const QString heading = Text.isEmpty() ? Tr("Cannot preview attachment") : Text;
    if (Reason.isEmpty()) {
        lbError->setTextFormat(Qt::PlainText);
        lbError->setText(heading);
        FErrorText = heading;
    } else {
        // The heading above the attachment's name and the reason, these in
        // the window's own size: a long reason wraps and reads whole in a
        // small pane, and the page says which attachment it is about.
        const QString name = FAttach ? FAttach->FileName() : QString();
        const qreal size = qMax<qreal>(font().pointSizeF(), 9);
        QString html = QStringLiteral("<p style=\"font-size:%1pt\">").arg(size * 1.6) + heading.toHtmlEscaped()
                       + QStringLiteral("</p>");
        if (!name.isEmpty())
            html += QStringLiteral("<p style=\"font-size:%1pt\"><b>").arg(size) + name.toHtmlEscaped()
                    + QStringLiteral("</b></p>");
        html += QStringLiteral("<p style=\"font-size:%1pt\">").arg(size) + Reason.toHtmlEscaped() + QStringLiteral("</p>");
        lbError->setTextFormat(Qt::RichText);
        lbError->setText(html);
        FErrorText = heading + u'\n' + (name.isEmpty() ? QString() : name + u'\n') + Reason;
    }
    lbError->setGeometry(rect());
    lbError->show();
    lbError->raise();
}

void TMailAttachmentFrame::PlaceChildren()
{
    for (QWidget *w : {static_cast<QWidget *>(FInfoFrame.data()), static_cast<QWidget *>(FPreview.data()),
                       static_cast<QWidget *>(lbError), static_cast<QWidget *>(FReading.data())})
        if (w)
            w->setGeometry(rect());
}

void TMailAttachmentFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    PlaceChildren();
}

// --- TMailAttachmentTapeFrame

TMailAttachmentTapeFrame::TMailAttachmentTapeFrame(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("MailAttachmentTapeFrame"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FLeft = new QToolButton(this);
    FLeft->setObjectName(QStringLiteral("FLeft"));
    FRight = new QToolButton(this);
    FRight->setObjectName(QStringLiteral("FRight"));
    FLeft->setIcon(ToolbarIcon(QStringLiteral("previous")));
    FRight->setIcon(ToolbarIcon(QStringLiteral("next")));
    for (QToolButton *b : {FLeft, FRight}) {
        b->setProperty("tapeScroll", true);
        b->setFixedWidth(ButtonWidth);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setIconSize(QSize(24, 24));
        b->hide();
    }
    FView = new TTapeGrid(this);
    layout->addWidget(FLeft);
    layout->addWidget(FView, 1);
    layout->addWidget(FRight);

    pnToolbar = new QWidget(this);
    pnToolbar->setObjectName(QStringLiteral("pnToolbar"));
    pnToolbar->installEventFilter(this);
    auto *tools = new QVBoxLayout(pnToolbar);
    tools->setContentsMargins(0, 0, 0, 16);
    tools->addStretch(1);
    tbAttach = new QToolBar(pnToolbar);
    tbAttach->setObjectName(QStringLiteral("tbAttach"));
    tbAttach->setMovable(false);
    tbAttach->setFloatable(false);
    tbAttach->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(PixelsToPoints(13));
    tbAttach->setFont(font);
    FSave = AddMenuItem(tbAttach, tbAttach, QStringLiteral("Save"), QStringLiteral("miSave"));
    FSaveAll = AddMenuItem(tbAttach, tbAttach, QStringLiteral("Save all"), QStringLiteral("miSaveAll"));
    tbAttach->addSeparator();
    FPrint = AddMenuItem(tbAttach, tbAttach, QStringLiteral("Print"), QStringLiteral("miPrint"));
    tools->addWidget(tbAttach);
    layout->addWidget(pnToolbar);
    // Wide enough for the three items in any language and font.
    pnToolbar->setFixedWidth(std::max(ToolbarWidth, tbAttach->sizeHint().width() + 12));

    setFixedHeight(FView->RowHeight());
    connect(FSave, &QAction::triggered, this, [this] { GuardedCall([this] { Save(); }); });
    connect(FSaveAll, &QAction::triggered, this, [this] {
        GuardedCall([this] {
            if (FOnSaveAll)
                FOnSaveAll();
        });
    });
    connect(FPrint, &QAction::triggered, this, [this] { GuardedCall([this] { Print(); }); });
    // Every button is a stop of the window's Tab ring and shows when it has
    // the keys: a user without a mouse reaches Save.
    for (QToolButton *b : {FLeft, FRight})
        TFocusMark::MakeStop(b);
    for (QAction *action : {FSave, FSaveAll, FPrint})
        if (QWidget *button = tbAttach->widgetForAction(action))
            TFocusMark::MakeStop(button);
    TranslateComponent(this);
}

QList<QWidget *> TMailAttachmentTapeFrame::TabStops() const
{
    QList<QWidget *> stops;
    if (isHidden())
        return stops;
    for (QToolButton *b : {FLeft, FRight})
        if (!b->isHidden())
            stops << b;
    for (QAction *action : {FSave, FSaveAll, FPrint})
        if (QWidget *button = tbAttach->widgetForAction(action); button && !button->isHidden() && action->isEnabled())
            stops << button;
    return stops;
}

TMailAttachmentTapeFrame::~TMailAttachmentTapeFrame()
{
    // Running prints end with the tape; each lets its copy go.
    qDeleteAll(FJobs);
}

QString TMailAttachmentTapeFrame::TempFile() const
{
    return FTempFile ? FTempFile->FileName() : QString();
}

void TMailAttachmentTapeFrame::Build(const std::shared_ptr<IMailAttach> &Attach, int Index)
{
    // A print still running keeps its own reference to the old copy.
    FTempFile.reset();
    FAttach = Attach;
    FIndex = Index;
    FView->Clear();
    const QString name = Attach ? Attach->FileName() : QString();
    const QString format = GetFileExtLower(name).toUpper();
    TFormatColors colors;
    FView->Add(QImage(), name, colors.Color(format), format);
    // The card cuts a long name: its tooltip has it whole, with the size,
    // or why the attachment is damaged, as the header's list says.
    QString tip = name;
    const auto whole = Supports<IMailAttachWhole>(Attach);
    if (const QString cut = whole ? whole->CutReason() : QString(); !cut.isEmpty())
        tip += QStringLiteral(" (") + Tr("damaged: %1").arg(cut) + u')';
    else if (const qint64 size = AttachmentSize(Attach); size > 0)
        tip += QStringLiteral(" (") + HumanFileSize(size) + u')';
    FView->setToolTip(tip);
    FView->FocusCell(0);
    FView->SetActive(true);
    FView->update();
    show();
    setFixedHeight(FView->RowHeight());
    UpdateButtons();
}

QString TMailAttachmentTapeFrame::ProposedName() const
{
    if (!FAttach)
        return {};
    return AttachmentSaveName(FAttach->FileName(), FIndex);
}

void TMailAttachmentTapeFrame::Save()
{
    if (!FAttach)
        return;
    const QString target =
        QFileDialog::getSaveFileName(this, Tr("Save attach as"), QDir(LastSaveFolder()).filePath(ProposedName()));
    if (target.isEmpty())
        return;
    RememberSaveFolder(QFileInfo(target).absolutePath());
    try {
        SaveTo(target);
    } catch (const EHandOutCancelled &) {
        // The user stopped it: nothing was saved, nothing is left to tell.
    }
}

void TMailAttachmentTapeFrame::SaveTo(const QString &FileName)
{
    if (!FAttach)
        return;
    // The user chose the name in the save window, which asked before
    // replacing; the old file stays until the new content is complete.
    // A failure is told with what failed, the file and the reason; a
    // cancel leaves the old file (or none) as it was.
    const std::shared_ptr<IMailAttach> attach = FAttach;
    RunAttachmentWork(this, Tr("Save attachment"), [&](TAttachmentWork &Work) {
        const QString failed = Tr("Cannot save the attachment");
        TOutputFile file(FileName, TOutputReplace::Replace);
        if (!file.Valid())
            throw EFCreateError(failed, FileName, file.ErrorString());
        try {
            CopyAttachContent(*attach, file.Device(), Work.StepFor(FileName));
        } catch (const EFileError &e) {
            const QString reason = !file.ErrorString().isEmpty() ? file.ErrorString()
                                   : !e.Reason().isEmpty()         ? e.Reason()
                                                                   : e.Message();
            throw EInOutError(failed, FileName, reason);
        }
        // An empty attachment is saved as an empty file.
        file.Write(QByteArray());
        if (!file.Commit())
            throw EInOutError(failed, FileName, file.ErrorString());
    });
}

bool TMailAttachmentTapeFrame::WriteCopy(const QString &Title, const QString &NoContent)
{
    if (FTempFile)
        return true;
    // The copy is written beside the window; a failure is told as every
    // failed read of an attachment is.
    const std::shared_ptr<IMailAttach> attach = FAttach;
    std::shared_ptr<TAttachTempCopy> copy;
    bool noContent = false;
    try {
        RunAttachmentWork(this, Title, [&](TAttachmentWork &Work) {
            // An attachment that holds no content at all has nothing to show.
            noContent = HandOutSize(*attach) <= 0 && !attach->Content();
            if (!noContent)
                copy = TAttachTempCopy::Write(*attach, Work.StepFor(attach->FileName()));
        });
    } catch (const EHandOutCancelled &) {
        return false;
    }
    if (noContent) {
        QMessageBox::information(this, Title, NoContent);
        return false;
    }
    if (attach != FAttach)
        return false; // another attachment was chosen meanwhile
    FTempFile = copy;
    return true;
}

void TMailAttachmentTapeFrame::Open()
{
    if (!FAttach || !WriteCopy(Tr("Open"), Tr("The attachment has no content")))
        return;
    // The program that opens it may read the copy for as long as it runs:
    // the copy stays until the tape goes (the program's end), not only
    // until the next attachment. It is a plain file, never made runnable.
    FOpened << FTempFile;
    ShellExecuteFile(FTempFile->FileName());
}

bool TMailAttachmentTapeFrame::PreparePrinter(QPrinter &Printer)
{
    if (FOnPreparePrinter)
        return FOnPreparePrinter(Printer);
    QPrintDialog dialog(&Printer, this);
    dialog.setWindowTitle(Tr("Print"));
    return dialog.exec() == QDialog::Accepted;
}

void TMailAttachmentTapeFrame::Print()
{
    if (!FAttach) {
        QMessageBox::information(this, Tr("Print"), Tr("Cannot print document"));
        return;
    }
    if (!WriteCopy(Tr("Print"), Tr("Cannot print document")))
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(FAttach->FileName());
    if (!PreparePrinter(*printer))
        return;
    // The job holds the copy: a next attachment or the tape's end does not
    // delete a file that the print may still read.
    auto *job = new TDocumentPrintJob(FTempFile->FileName(), std::move(printer), FTempFile, this);
    FJobs << job;
    const QPointer<TMailAttachmentTapeFrame> self(this);
    job->Start([self, job](bool Ok, const QString &Error) {
        if (!self)
            return;
        self->FJobs.removeOne(job);
        job->deleteLater();
        if (self->FOnPrinted)
            self->FOnPrinted(Ok, Error);
        else if (!Ok)
            QMessageBox::information(self, Tr("Print"), Error);
    });
}

void TMailAttachmentTapeFrame::UpdateButtons()
{
    const bool narrow = width() < FView->ColCount() * FView->DefaultColumnWidth();
    // Too narrow for them beside the toolbar, they give their room to
    // Save, Save all and Print, which stay whole.
    const bool room = width() >= pnToolbar->minimumWidth() + 2 * ButtonWidth;
    FLeft->setVisible(narrow && room);
    FRight->setVisible(narrow && room);
}

void TMailAttachmentTapeFrame::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    UpdateButtons();
}

bool TMailAttachmentTapeFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pnToolbar && Event->type() == QEvent::Paint) {
        // A gray line along the bottom continues the tape's bottom edge
        // under the toolbar.
        QPainter painter(pnToolbar);
        painter.fillRect(pnToolbar->rect(), Qt::white);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
        const int y = pnToolbar->height() - 1;
        painter.drawLine(0, y, pnToolbar->width() - 8, y);
        return true;
    }
    return QFrame::eventFilter(Watched, Event);
}
