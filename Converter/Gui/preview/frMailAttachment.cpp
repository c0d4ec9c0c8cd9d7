#include "preview/frMailAttachment.h"
#include "FileNameBytes.h"
#include "framework/GuiFileText.h"

#include "print/DocumentPrint.h"
#include "Formats/Image/PictureFormat.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "preview/HostPreviewHandler.h"
#include "preview/MailInfoHtml.h"
#include "AttachHandOut.h"
#include "MailFileName.h"
#include "OutputFile.h"
#include "framework/SVGImageMan.h"
#include "preview/TapeGrid.h"
#include "preview/frEMLInfo.h"
#include "preview/frImageInfo.h"
#include "preview/frPDFView.h"
#include "xFileUtil.h"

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
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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

std::shared_ptr<TAttachTempCopy> TAttachTempCopy::Write(IMailAttach &Attach)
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
    try {
        CopyAttachContent(Attach, file);
    } catch (const EFileError &e) {
        throw EInOutError(failed, copy->FFileName, e.Reason().isEmpty() ? e.Message() : e.Reason());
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
    // The previews go before the copy they show.
    delete FInfoFrame;
    delete FPreview;
}

QString TMailAttachmentFrame::TempFile() const
{
    return FTempFile ? FTempFile->FileName() : QString();
}

bool TMailAttachmentFrame::ErrorShown() const
{
    return !lbError->isHidden();
}

QString TMailAttachmentFrame::ErrorText() const
{
    return lbError->text();
}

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
    if (!Attach) {
        ShowError();
        return;
    }
    // An empty attachment has nothing to preview: the page says so rather
    // than staying blank.
    if (const auto content = Attach->Content(); content && content->size() == 0 && !content->isSequential()) {
        delete FInfoFrame;
        delete FPreview;
        ShowError(Tr("The attachment is empty (0 bytes)"));
        return;
    }
    if (TryNestedPreview())
        return;
    delete FInfoFrame;
    const auto content = Attach->Content();
    if (!content) {
        ShowError();
        return;
    }
    if (!FPreview) {
        FPreview = new THostPreviewHandler(this);
        FPreview->setGeometry(rect());
        FPreview->show();
    }
    bool shown = false;
    try {
        if (!content->isOpen())
            content->open(QIODevice::ReadOnly);
        shown = content->isOpen() && FPreview->Load(Attach->FileName(), content.get());
    } catch (const std::exception &) {
        shown = false;
    }
    if (!shown) {
        delete FPreview;
        ShowError();
    }
}

bool TMailAttachmentFrame::TryNestedPreview()
{
    if (!FAttach->Content())
        return false;
    QByteArray head;
    if (const auto content = FAttach->Content(); content && (content->isOpen() || content->open(QIODevice::ReadOnly))) {
        const qint64 pos = content->pos();
        if (content->seek(0))
            head = content->peek(64);
        content->seek(pos);
    }
    const QString kind = NestedPreviewKind(FAttach->FileName(), head);
    if (kind.isEmpty())
        return false;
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
    if (!FTempFile)
        FTempFile = TAttachTempCopy::Write(*FAttach);
    FInfoFrame->FileChanged(FTempFile->FileName());
    return true;
}

void TMailAttachmentFrame::ShowError(const QString &Text)
{
    lbError->setText(Text.isEmpty() ? Tr("Cannot preview attachment") : Text);
    lbError->setGeometry(rect());
    lbError->show();
    lbError->raise();
}

void TMailAttachmentFrame::PlaceChildren()
{
    for (QWidget *w : {static_cast<QWidget *>(FInfoFrame.data()), static_cast<QWidget *>(FPreview.data()),
                       static_cast<QWidget *>(lbError)})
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
        b->setFocusPolicy(Qt::NoFocus);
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
    TranslateComponent(this);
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
    // The card cuts a long name: its tooltip has it whole, with the size.
    QString tip = name;
    if (const qint64 size = AttachmentSize(Attach); size > 0)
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
    SaveTo(target);
}

void TMailAttachmentTapeFrame::SaveTo(const QString &FileName)
{
    if (!FAttach)
        return;
    // The user chose the name in the save window, which asked before
    // replacing; the old file stays until the new content is complete.
    // A failure is told with what failed, the file and the reason.
    const QString failed = Tr("Cannot save the attachment");
    TOutputFile file(FileName, TOutputReplace::Replace);
    if (!file.Valid())
        throw EFCreateError(failed, FileName, file.ErrorString());
    try {
        CopyAttachContent(*FAttach, file.Device());
    } catch (const EFileError &e) {
        throw EInOutError(failed, FileName, file.ErrorString().isEmpty() ? e.Message() : file.ErrorString());
    }
    // An empty attachment is saved as an empty file.
    file.Write(QByteArray());
    if (!file.Commit())
        throw EInOutError(failed, FileName, file.ErrorString());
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
    if (!FAttach || !FAttach->Content()) {
        QMessageBox::information(this, Tr("Print"), Tr("Cannot print document"));
        return;
    }
    if (!FTempFile)
        FTempFile = TAttachTempCopy::Write(*FAttach);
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
    FLeft->setVisible(narrow);
    FRight->setVisible(narrow);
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
