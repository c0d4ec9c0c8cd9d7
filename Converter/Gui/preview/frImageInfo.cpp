/*
 * Shows a picture file as a thumbnail next to facts read from its header. TImageInfoFrame takes a
 * new file name in FileChanged, picks the detail frame that suits the type, opens the file there
 * and fills the value labels. TImageDetailMainFrame passes the name and the size of its TImageView
 * to TImageLoader, which decodes on a worker thread and answers through the callback set by
 * SetOnReady. One timer delays the placeholder, another waits for a resize to settle. A generation
 * number keeps late results of earlier loads off the screen.
 */
#include "preview/frImageInfo.h"
#include "framework/GuiFileText.h"

#include "ClassMan.h"
#include "framework/GuiClock.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "ImageDetails.h"
#include "framework/dmHelp.h"
#include "dmProject.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Numbers the timer names, so that two picture frames alive at once do not stop each other's
// timers.
int NextSerialImageInfo()
{
    static int serial = 0;
    return ++serial;
}

// Entries have a semicolon on both sides, also at the seam of the two literals, because
// IsImageMagic searches with them. A new entry must be upper case and keep its closing semicolon.
const char kImageMagicTypes[] =
    ";FITS;FTS;PCD;PCDS;BIE;CIN;DDS;DFONT;DPX;JBIG;JBG;JNG;M2V;MOV;MPEG;MPG;MAT;MIFF;MNG;MP4;M4V;MSVG;PES;PSB;"
    "PTIF;TIFF64;XCF;HEIC;FPX;";

QFrame *MakeLine(QWidget *Parent, const QString &Name, int Length)
{
    auto *line = new QFrame(Parent);
    line->setObjectName(Name);
    line->setFixedSize(Length, 1);
    line->setAutoFillBackground(true);
    return line;
}

void SetLineColor(QWidget *Line, const QColor &Color)
{
    QPalette p = Line->palette();
    p.setColor(QPalette::Window, Color);
    Line->setPalette(p);
}

} // namespace

// --- TImageLoader

TImageLoader::TImageLoader(QObject *Parent) : QObject(Parent) {}

// Raises the flag but does not wait for the worker, which holds its own shares of the box and the
// flag and can finish without the loader.
TImageLoader::~TImageLoader()
{
    if (FCancel)
        FCancel->store(true);
}

// An empty name serves as a stop: Start cancels the running load and moves the generation on, then
// returns before queueing any work.
void TImageLoader::Open(const QString &FileName)
{
    FFileName = FileName;
    Start();
}

// With no file open the box is just stored for the next Open. The inner block frees the lock
// before Start, so the new worker need not wait for it.
void TImageLoader::SetSize(int WindowWidth, int WindowHeight)
{
    {
        const QMutexLocker lock(&FBox->FLock);
        FBox->FWindowWidth = WindowWidth;
        FBox->FWindowHeight = WindowHeight;
    }
    if (!FFileName.isEmpty())
        Start();
}

QSize TImageLoader::Size() const
{
    return FBox->Get();
}

void TImageLoader::Start()
{
    if (FCancel)
        FCancel->store(true);
    // A new flag is made instead of clearing the old one, since the abandoned worker still holds
    // the old one and would take a cleared flag as leave to go on.
    FCancel = std::make_shared<std::atomic_bool>(false);
    const int generation = ++FGeneration;
    ++FStarts;
    if (FFileName.isEmpty())
        return;
    auto *watcher = new QFutureWatcher<TThumbnailResult>(this);
    // Connected before setFuture, so that a very quick run cannot finish unnoticed. With this as
    // context the lambda runs on the loader's thread, where FGeneration needs no lock. If load 4
    // is running and Open starts 5, the captured 4 no longer equals FGeneration when the first one
    // finishes, and its picture is dropped.
    connect(watcher, &QFutureWatcher<TThumbnailResult>::finished, this, [this, watcher, generation] {
        const TThumbnailResult result = watcher->result();
        watcher->deleteLater();
        // A picture of an abandoned load is dropped; a failed one says so,
        // so that the preview does not stay blank.
        if (generation != FGeneration)
            return;
        GuardedCall([&] {
            if (FOnReady)
                FOnReady(result.Image, !result.Image.isNull());
        });
    });
    // The box is read under the lock when the work starts.
    watcher->setFuture(QtConcurrent::run([box = FBox, file = FFileName, cancel = FCancel] {
        // The lambda holds a share of the flag, so the bare pointer stays valid during the call
        // even after Start has put a new flag into FCancel.
        return MakeThumbnail(file, box->Get(), AllocationLimitMB, cancel.get());
    }));
}

// --- TImageDetailFrame

TImageDetailFrame::TImageDetailFrame(QWidget *Parent) : TCommonFrame(Parent) {}

// --- TImageView

void TImageView::SetPicture(const QImage &Picture)
{
    FPicture = Picture;
    FMessage.clear();
    update();
}

// Dropping the picture also makes ShowsPlaceholder false, so a resize does not put the placeholder
// over the text.
void TImageView::SetMessage(const QString &Text)
{
    FPicture = QImage();
    FMessage = Text;
    update();
}

void TImageView::paintEvent(QPaintEvent *)
{
    if (!FMessage.isEmpty()) {
        QPainter painter(this);
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        painter.setFont(font);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FMessage);
        return;
    }
    if (FPicture.isNull() || width() < 1 || height() < 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales up as well as down: a 400 x 300 picture in a 200 x 200 view becomes 200 x 150 at (0,
    // 25), and a 100 x 50 one in a 400 x 400 view becomes 400 x 200 at (0, 100).
    const QSize fitted = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                      FPicture);
}

// --- TImageDetailMainFrame

TImageDetailMainFrame::TImageDetailMainFrame(QWidget *Parent)
    : TImageDetailFrame(Parent), FImage(new TImageView(this)), FLoader(new TImageLoader(this))
{
    setObjectName(QStringLiteral("ImageDetailMainFrame"));
    const int serial = NextSerialImageInfo();
    FLoadingTimer = QStringLiteral("LoadingTimer.%1").arg(serial);
    FResizeTimer = QStringLiteral("ImageResizeTimer.%1").arg(serial);
    FImage->setObjectName(QStringLiteral("Image"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->addWidget(FImage);
    FLoader->SetOnReady([this](const QImage &Png, bool Success) { LoaderReady(Png, Success); });
}

// The timer events hold a pointer to this frame, so a pending timer has to go before the frame
// does.
TImageDetailMainFrame::~TImageDetailMainFrame()
{
    DelGuiTimer(FLoadingTimer);
    DelGuiTimer(FResizeTimer);
}

void TImageDetailMainFrame::DrawPlaceholder()
{
    // The lower bounds of 1 keep the image from being null for a view without width: 0 gives 1 x
    // 1, while 400 gives 400 x 300.
    const int w = std::max(1, FImage->width());
    FLoading = QImage(w, std::max(1, int(std::lround(w * 0.75))), QImage::Format_RGB32);
    FLoading.fill(QColor(0xF0, 0xF8, 0xFF));
    QPainter painter(&FLoading);
    painter.setPen(QPen(PanelBorderColor(), 1, Qt::DashLine));
    painter.drawRect(FLoading.rect().adjusted(0, 0, -1, -1));
}

// Copies of a QImage share the cache key, so this recognises the present placeholder in the view
// without comparing pixels.
bool TImageDetailMainFrame::ShowsPlaceholder() const
{
    return !FLoading.isNull() && FImage->Picture().cacheKey() == FLoading.cacheKey();
}

void TImageDetailMainFrame::resizeEvent(QResizeEvent *Event)
{
    TImageDetailFrame::resizeEvent(Event);
    // Asked before DrawPlaceholder, which replaces FLoading; afterwards the view's old copy would
    // no longer match and would stay at the old size.
    const bool placeholder = ShowsPlaceholder();
    DrawPlaceholder();
    if (placeholder)
        FImage->SetPicture(FLoading);
    // A drag of the splitter resizes many times: the thumbnail is made again
    // once the size has settled.
    AddGuiTimer(ResizeDelay, FResizeTimer, TAllTimersEvent(this, &TImageDetailMainFrame::OnResizeTimer), toReset);
}

void TImageDetailMainFrame::OnResizeTimer(QObject *, int)
{
    DelGuiTimer(FResizeTimer);
    GuardedCall([this] {
        const QSize box = FImage->size();
        // A size that went from 400 to 380 and back to 400 costs no new load. During a reload the
        // old thumbnail stays in view, scaled by TImageView, since no loading timer is started
        // here.
        if (box != FLoader->Size())
            FLoader->SetSize(box.width(), box.height());
    });
}

void TImageDetailMainFrame::Open(const QString &FileName)
{
    // Gives a quick load the chance to finish first: LoaderReady then removes the timer, and the
    // earlier picture changes to the new one without the placeholder flashing between.
    AddGuiTimer(LoadingDelay, FLoadingTimer, TAllTimersEvent(this, &TImageDetailMainFrame::OnLoadingTimer), toReset);
    // The first load fits the control as it is now; a resize still waiting
    // would only repeat it.
    DelGuiTimer(FResizeTimer);
    if (FImage->size() != FLoader->Size()) {
        // The empty name stops the earlier file and clears FFileName; otherwise SetSize would
        // start that file again for the new box just before it is abandoned.
        FLoader->Open(QString());
        FLoader->SetSize(FImage->width(), FImage->height());
    }
    FLoader->Open(FileName);
}

void TImageDetailMainFrame::OnLoadingTimer(QObject *, int)
{
    DelGuiTimer(FLoadingTimer);
    if (FLoading.isNull())
        DrawPlaceholder();
    FImage->SetPicture(FLoading);
}

void TImageDetailMainFrame::LoaderReady(const QImage &Png, bool Success)
{
    // Without this a timer still pending would lay the placeholder over the finished picture.
    DelGuiTimer(FLoadingTimer);
    if (Success && Png.width() >= 1)
        FImage->SetPicture(Png);
    else
        FImage->SetMessage(Tr("This picture cannot be shown"));
    ++FShown;
}

// --- TImageDetailIMFrame

TImageDetailIMFrame::TImageDetailIMFrame(QWidget *Parent) : TImageDetailFrame(Parent)
{
    setObjectName(QStringLiteral("ImageDetailIMFrame"));
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("FLabel"));
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setTextFormat(Qt::RichText);
    FLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    SetTranslationIgnored(FLabel);
    QFile page(FindBuiltinResource(QStringLiteral("IM_INSTALL")));
    if (page.open(QIODevice::ReadOnly))
        FLabel->setText(QString::fromUtf8(page.readAll()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->addWidget(FLabel);
    connect(FLabel, &QLabel::linkActivated, this, [](const QString &Link) { GuardedCall([&] { OpenLink(Link); }); });
}

void TImageDetailIMFrame::Open(const QString &) {}

bool TImageDetailIMFrame::IsImageMagic(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName).toUpper();
    // The added semicolons force a match of the whole extension: "heic" becomes ";HEIC;" and is
    // found, while "mp" becomes ";MP;" and is not, though MPG and MP4 are listed.
    return !ext.isEmpty() && QLatin1String(kImageMagicTypes).contains(u';' + ext + u';');
}

// --- TImageInfoFrame

TImageInfoFrame::TImageInfoFrame(QWidget *Parent) : TInfoFrame(Parent)
{
    setObjectName(QStringLiteral("ImageInfoFrame"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    pnBkgnd = new QWidget(this);
    pnBkgnd->setObjectName(QStringLiteral("pnBkgnd"));
    outer->addWidget(pnBkgnd);
    auto *back = new QHBoxLayout(pnBkgnd);
    back->setContentsMargins(0, 0, 0, 0);
    back->setSpacing(0);
    auto *shp3 = new QFrame(pnBkgnd);
    shp3->setObjectName(QStringLiteral("shp3"));
    shp3->setFixedWidth(1);
    shp3->setAutoFillBackground(true);
    SetLineColor(shp3, QColor(0xC0, 0xC0, 0xC0));
    back->addWidget(shp3);

    pnImage = new QWidget(pnBkgnd);
    pnImage->setObjectName(QStringLiteral("pnImage"));
    pnImage->setAutoFillBackground(true);
    QPalette white = pnImage->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnImage->setPalette(white);
    back->addWidget(pnImage, 1);
    // ArrangeDetails later turns the direction of this layout, so the order of its items matters:
    // the picture first, the details second.
    auto *image = new QBoxLayout(QBoxLayout::TopToBottom, pnImage);
    FImageLayout = image;
    image->setContentsMargins(1, 1, 1, 1);
    image->setSpacing(0);

    // The details scroll when the pane is too low for them: the picture
    // keeps its share of the pane in every layout.
    FInfoScroll = new QScrollArea(pnImage);
    FInfoScroll->setObjectName(QStringLiteral("sbInfo"));
    FInfoScroll->setFrameShape(QFrame::NoFrame);
    FInfoScroll->setWidgetResizable(true);
    FInfoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pnInfo = new QWidget(FInfoScroll);
    pnInfo->setObjectName(QStringLiteral("pnInfo"));
    // The scroll area resizes its widget, so this minimum is what makes the details scroll: in an
    // area 200 high the 311 do not fit.
    pnInfo->setMinimumHeight(InfoHeight);
    auto *info = new QVBoxLayout(pnInfo);
    info->setContentsMargins(16, 0, 16, 8);
    info->setSpacing(0);
    QFrame *shp4 = MakeLine(pnInfo, QStringLiteral("shp4"), 329);
    SetLineColor(shp4, QColor(0xDC, 0xDC, 0xDC));
    info->addWidget(shp4);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(0, 6, 0, 6);
    names->setSpacing(2);
    auto *fileName = new QLabel(pnInfo);
    fileName->setObjectName(QStringLiteral("lbFileName"));
    QFont bold = fileName->font();
    bold.setBold(true);
    fileName->setFont(bold);
    auto *fileType = new QLabel(pnInfo);
    fileType->setObjectName(QStringLiteral("lbFileType"));
    for (QLabel *l : {fileName, fileType}) {
        l->setTextFormat(Qt::PlainText);
        SetTranslationIgnored(l);
        names->addWidget(l);
        FValues << l;
    }
    info->addLayout(names);
    QFrame *shp2 = MakeLine(pnInfo, QStringLiteral("shp2"), 329);
    SetLineColor(shp2, PanelBorderColor());
    info->addWidget(shp2);
    auto *first = new QGridLayout;
    first->setContentsMargins(0, 6, 0, 6);
    first->setHorizontalSpacing(12);
    first->setVerticalSpacing(3);
    AddRow(first, QStringLiteral("lbImageSizeCaption"), QStringLiteral("Image size:"), QStringLiteral("lbImageSize"));
    AddRow(first, QStringLiteral("lbFileSizeCaption"), QStringLiteral("File size:"), QStringLiteral("lbFileSize"));
    AddRow(first, QStringLiteral("lbDPICaption"), QStringLiteral("Pixel per inch:"), QStringLiteral("lbDPI"));
    AddRow(first, QStringLiteral("lbDateTakenCaption"), QStringLiteral("Date taken:"), QStringLiteral("lbDateTaken"));
    info->addLayout(first);
    QFrame *shp1 = MakeLine(pnInfo, QStringLiteral("shp1"), 329);
    SetLineColor(shp1, PanelBorderColor());
    info->addWidget(shp1);
    auto *second = new QGridLayout;
    second->setContentsMargins(0, 6, 0, 0);
    second->setHorizontalSpacing(12);
    second->setVerticalSpacing(3);
    AddRow(second, QStringLiteral("lbCompressionCaption"), QStringLiteral("Compression:"), QStringLiteral("lbCompression"));
    AddRow(second, QStringLiteral("lbCameraCaption"), QStringLiteral("Camera:"), QStringLiteral("lbCamera"));
    AddRow(second, QStringLiteral("lbPagesCaption"), QStringLiteral("Pages:"), QStringLiteral("lbPages"));
    AddRow(second, QStringLiteral("lbBitsPerSampleCaption"), QStringLiteral("Bits per Sample:"),
           QStringLiteral("lbBitsPerSample"));
    AddRow(second, QStringLiteral("lbSamplesPerPixelCaption"), QStringLiteral("Samples per pixel:"),
           QStringLiteral("lbSamplesPerPixel"));
    AddRow(second, QStringLiteral("lbColorModelCaption"), QStringLiteral("Color model:"), QStringLiteral("lbColorModel"));
    AddRow(second, QStringLiteral("lbBitsPerPixelCaption"), QStringLiteral("Bits per Pixel:"),
           QStringLiteral("lbBitsPerPixel"));
    info->addLayout(second);
    info->addStretch(1);
    // AddRow returns the value label, so the caption is fetched by its name. It is left out of the
    // general translation because its text switches between two words, which Translate chooses by
    // FGifPages.
    lbPagesCaption = pnInfo->findChild<QLabel *>(QStringLiteral("lbPagesCaption"));
    SetTranslationIgnored(lbPagesCaption);

    FDetailFrame = new TImageDetailMainFrame(pnImage);
    image->addWidget(FDetailFrame, 1);
    FInfoScroll->setWidget(pnInfo);
    image->addWidget(FInfoScroll);
    ArrangeDetails();
    TranslateComponent(this);
    Translate();
    ClearValues();
}

TImageInfoFrame::~TImageInfoFrame() = default;

bool TImageInfoFrame::DetailsBeside() const
{
    return FImageLayout->direction() == QBoxLayout::LeftToRight;
}

QSize TImageInfoFrame::PictureArea() const
{
    return FDetailFrame ? FDetailFrame->size() : QSize();
}

void TImageInfoFrame::ArrangeDetails()
{
    // Beside when the frame is wider than high and both fit; else below,
    // taking at most half the height.
    const bool beside = width() >= InfoWidth + MinPicture && width() > height();
    // InfoWidth and MinPicture add up to 490: a frame of 600 x 400 gets the details beside, one of
    // 480 x 300 below.
    if (beside) {
        FImageLayout->setDirection(QBoxLayout::LeftToRight);
        // The stacked layout fixed the height through both limits, so they are lifted before the
        // width is fixed; the other branch does the reverse.
        FInfoScroll->setMinimumHeight(0);
        FInfoScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        FInfoScroll->setFixedWidth(InfoWidth);
    } else {
        FImageLayout->setDirection(QBoxLayout::TopToBottom);
        FInfoScroll->setMinimumWidth(0);
        FInfoScroll->setMaximumWidth(QWIDGETSIZE_MAX);
        // A frame 400 high gives the details 200, one 700 high gives 311 since 350 exceeds
        // InfoHeight, and one 100 high gives the lower bound of 80.
        FInfoScroll->setFixedHeight(std::min(InfoHeight, std::max(MinPicture / 2, height() / 2)));
    }
}

void TImageInfoFrame::resizeEvent(QResizeEvent *Event)
{
    TInfoFrame::resizeEvent(Event);
    ArrangeDetails();
}

QLabel *TImageInfoFrame::AddRow(QGridLayout *Grid, const QString &CaptionName, const QString &Caption,
                                const QString &ValueName)
{
    const int row = Grid->rowCount();
    auto *caption = new QLabel(Caption, pnInfo);
    caption->setObjectName(CaptionName);
    caption->setProperty("caption", true);
    auto *value = new QLabel(pnInfo);
    value->setObjectName(ValueName);
    value->setTextFormat(Qt::PlainText);
    SetTranslationIgnored(value);
    Grid->addWidget(caption, row, 0);
    Grid->addWidget(value, row, 1);
    // Both grids use the same minimum, which lines up their value columns as long as no caption is
    // wider than 130.
    Grid->setColumnMinimumWidth(0, 130);
    Grid->setColumnStretch(1, 1);
    FValues << value;
    return value;
}

// Gives null for an unknown name. FileChanged uses the result without a test, so the names there
// must be ones the constructor has put into FValues.
QLabel *TImageInfoFrame::Value(const QString &Name) const
{
    for (QLabel *l : FValues)
        if (l->objectName() == Name)
            return l;
    return nullptr;
}

QString TImageInfoFrame::PagesCaption() const
{
    return lbPagesCaption->text();
}

void TImageInfoFrame::Translate()
{
    TInfoFrame::Translate();
    lbPagesCaption->setText(FGifPages ? Tr("Frames:") : Tr("Pages:"));
}

void TImageInfoFrame::ClearValues()
{
    for (QLabel *l : FValues)
        l->clear();
}

void TImageInfoFrame::FileChanged(const QString &FileName)
{
    TInfoFrame::FileChanged(FileName);
    // Painting is held back so that half filled rows are not seen; the guard turns it on again on
    // the early returns too.
    pnInfo->setUpdatesEnabled(false);
    const auto restore = qScopeGuard([this] {
        pnInfo->setUpdatesEnabled(true);
        pnInfo->update();
    });
    // Later steps write just the rows they have data for, so old values would seem to belong to
    // the new file.
    ClearValues();
    if (FileName.isEmpty()) {
        if (auto *main = qobject_cast<TImageDetailMainFrame *>(FDetailFrame.data()))
            main->Image()->SetPicture(QImage());
        return;
    }

    // The install page for types that only the outside reader decodes.
    const bool readable = QImageReader::supportedImageFormats().contains(GetFileExtLower(FileName).toLatin1());
    const bool install = !readable && TImageDetailIMFrame::IsImageMagic(FileName);
    // A frame of the right kind is kept for the next file. qobject_cast of null gives null, so a
    // missing frame counts as a wrong one and is made anew.
    const bool fits = install ? qobject_cast<TImageDetailIMFrame *>(FDetailFrame.data()) != nullptr
                              : qobject_cast<TImageDetailMainFrame *>(FDetailFrame.data()) != nullptr;
    if (!fits) {
        delete FDetailFrame;
        if (install)
            FDetailFrame = new TImageDetailIMFrame(pnImage);
        else
            FDetailFrame = new TImageDetailMainFrame(pnImage);
        FImageLayout->insertWidget(0, FDetailFrame, 1);
        FDetailFrame->show();
        // Laid out now: the first thumbnail is made for the space it gets.
        pnImage->layout()->activate();
        // The inner layout has to run as well, because Open takes the size of the TImageView
        // inside the frame, not of the frame.
        if (FDetailFrame->layout())
            FDetailFrame->layout()->activate();
    }
    FDetailFrame->Open(FileName);

    Value(QStringLiteral("lbFileName"))->setText(ExtractNameAnySlash(FileName));
    const TImageDetails d = ReadImageDetails(FileName);
    Value(QStringLiteral("lbFileType"))->setText(d.TypeText);
    Value(QStringLiteral("lbFileSize"))->setText(HumanFileSize(std::max<qint64>(0, GetFileSize64(FileName))));
    // Kept in a field for Translate, which picks the caption again without reading the file.
    FGifPages = d.FileType == iftGIF;
    lbPagesCaption->setText(FGifPages ? Tr("Frames:") : Tr("Pages:"));
    // For an unknown type the name, type and file size stand, and the other rows stay blank.
    if (d.FileType == iftNone)
        return;
    const QLocale locale;
    Value(QStringLiteral("lbImageSize"))->setText(QStringLiteral("%1 x %2").arg(d.Size.width()).arg(d.Size.height()));
    if (d.DpiX > 0)
        Value(QStringLiteral("lbDPI"))->setText(QStringLiteral("%1 x %2").arg(d.DpiX).arg(d.DpiY));
    // Only the date the camera wrote: the file's own date is when it was
    // saved (for an attachment, when the preview wrote it), not taken.
    const QDateTime taken = d.HasExif ? ParseExifDateTime(d.ExifDateTime) : QDateTime();
    if (taken.isValid())
        Value(QStringLiteral("lbDateTaken"))->setText(locale.toString(taken, QLocale::ShortFormat));
    if (d.HasExif)
        Value(QStringLiteral("lbCamera"))->setText(d.Camera);
    switch (d.FileType) {
    case iftTIFF:
        Value(QStringLiteral("lbCompression"))->setText(d.Compression);
        Value(QStringLiteral("lbPages"))->setText(QString::number(d.Pages));
        Value(QStringLiteral("lbColorModel"))->setText(d.ColorModel);
        break;
    case iftBMP:
        Value(QStringLiteral("lbCompression"))->setText(d.Compression);
        break;
    case iftJPEG:
        Value(QStringLiteral("lbColorModel"))->setText(d.ColorModel);
        Value(QStringLiteral("lbCompression"))->setText(d.Compression);
        break;
    default:
        break;
    }
    if (d.BitsPerSample > 0) {
        Value(QStringLiteral("lbBitsPerPixel"))->setText(QString::number(d.BitsPerPixel()));
        Value(QStringLiteral("lbBitsPerSample"))->setText(QString::number(d.BitsPerSample));
        Value(QStringLiteral("lbSamplesPerPixel"))->setText(QString::number(d.SamplesPerPixel));
    }
}

void RegisterImageView()
{
    RegisterClassByName(QStringLiteral("ImageView"), MakeClassRef<TImageInfoFrame>());
}
