#include "print/frPrintSettings.h"

#include "FileNameBytes.h"

#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kPanelWidth = 272;
constexpr int kMaxCopies = 32767;

// The picture of a paper: its outline scaled into 28 x 28, kept in
// proportion, centred a little low in 32 x 32, white with a grey edge.
QIcon PaperIcon(const TPaperInfo &Paper)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    if (Paper.Size.width() > 0 && Paper.Size.height() > 0) {
        const QSizeF fitted = QSizeF(Paper.Size).scaled(28, 28, Qt::KeepAspectRatio);
        const QRectF outline(QPointF((32 - fitted.width()) / 2, (32 - fitted.height()) / 2 + 2), fitted);
        QPainter painter(&picture);
        painter.setPen(CurrentGuiSkin().Color(QStringLiteral("PreviewPageFrame"), 0, QColor(0x80, 0x80, 0x80)));
        painter.setBrush(Qt::white);
        painter.drawRect(outline.adjusted(0.5, 0.5, -0.5, -0.5).intersected(QRectF(0, 0, 31.5, 31.5)));
    }
    return QIcon(picture);
}

// Marks Item as the menu's choice and shows it on its drop-down button.
void ShowChoice(QPushButton *Button, QAction *Item)
{
    Item->setChecked(true);
    Button->setText(Item->text());
    Button->setIcon(Item->icon());
}

QPushButton *DropDownButton(QWidget *Parent, const QString &Name, QMenu *Menu)
{
    auto *button = new QPushButton(Parent);
    button->setObjectName(Name);
    button->setMenu(Menu);
    button->setIconSize(QSize(32, 32));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(44);
    return button;
}

QLabel *LinkLabel(QWidget *Parent, const QString &Name, const QString &Caption)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(Name);
    label->setText(Caption);
    label->setCursor(Qt::PointingHandCursor);
    label->setForegroundRole(QPalette::Link);
    return label;
}

QLabel *Heading(QWidget *Parent, const QString &Caption)
{
    auto *label = new QLabel(Caption, Parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// --- Printer information

void TPrintSettingsFrame::TPrinterInfo::Fill(const QString &Printer, TPrinterDetails *Details)
{
    Name = Printer;
    Papers.clear();
    Status = psError;
    TPrinterDetails details;
    if (IsPdfFilePrinter(Printer)) {
        details = PdfFilePrinterDetails();
        Status = details.Status;
        Papers = details.Papers;
    } else if (PrintingSystem().Describe && PrintingSystem().Describe(Printer, details)) {
        Status = details.Status;
        Papers = details.Papers;
    } else {
        details = TPrinterDetails();
    }
    if (Details)
        *Details = details;
}

QString TPrintSettingsFrame::StatusText(quint32 Status)
{
    static const struct
    {
        quint32 Flag;
        const char *Text;
    } texts[] = {{0, "Ready"},
                 {psPaused, "Paused"},
                 {psError, "Error"},
                 {psPendingDeletion, "Pending deletion"},
                 {psPaperJam, "Paper jam"},
                 {psPaperOut, "Paper out"},
                 {psManualFeed, "Manual feed"},
                 {psPaperProblem, "Paper problem"},
                 {psOffline, "Offline"},
                 {psIOActive, "I/O active"},
                 {psBusy, "Busy"},
                 {psPrinting, "Printing"},
                 {psOutputBinFull, "Bin full"},
                 {psNotAvailable, "Not available"},
                 {psWaiting, "Waiting"},
                 {psProcessing, "Processing"},
                 {psInitializing, "Initializing"},
                 {psWarmingUp, "Warming up"},
                 {psTonerLow, "Toner low"},
                 {psNoToner, "No toner"},
                 {psPagePunt, "Page print"},
                 {psUserIntervention, "User intervention"},
                 {psOutOfMemory, "Out of memory"},
                 {psDoorOpen, "Door open"}};
    for (const auto &row : texts)
        if (row.Flag == Status)
            return Tr(row.Text);
    return QString();
}

// --- The panel

TPrintSettingsFrame::TPrintSettingsFrame(QPrinter *Printer, QWidget *Parent) : TCommonFrame(Parent), FPrinter(Printer)
{
    setObjectName(QStringLiteral("PrintSettingsFrame"));
    setFixedWidth(kPanelWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 13, 12);
    layout->setSpacing(6);

    // The Print button and the copies beside it.
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    FBtnPrint = new QToolButton(this);
    FBtnPrint->setObjectName(QStringLiteral("btnPrint"));
    FBtnPrint->setText(QStringLiteral("Print"));
    FBtnPrint->setIcon(ToolbarIcon(QStringLiteral("print")));
    FBtnPrint->setIconSize(QSize(32, 32));
    FBtnPrint->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FBtnPrint->setFixedSize(76, 68);
    top->addWidget(FBtnPrint);
    auto *copiesBox = new QVBoxLayout;
    copiesBox->setSpacing(4);
    auto *copiesLabel = new QLabel(QStringLiteral("Copies:"), this);
    copiesBox->addWidget(copiesLabel);
    FCopies = new QSpinBox(this);
    FCopies->setObjectName(QStringLiteral("edCopies"));
    FCopies->setRange(1, kMaxCopies);
    FCopies->setMinimumWidth(90);
    copiesBox->addWidget(FCopies);
    top->addLayout(copiesBox);
    top->setAlignment(copiesBox, Qt::AlignVCenter);
    top->addStretch();
    auto *printHeading = Heading(this, QStringLiteral("Print"));
    layout->addWidget(printHeading);
    layout->addLayout(top);
    layout->addSpacing(8);

    // The printer.
    layout->addWidget(Heading(this, QStringLiteral("Printer")));
    FPmPrinter = new QMenu(this);
    FPmPrinter->setObjectName(QStringLiteral("pmPrinter"));
    FPrinterGroup = new QActionGroup(this);
    FBtnPrinter = DropDownButton(this, QStringLiteral("btnPrinter"), FPmPrinter);
    SetTranslationIgnored(FBtnPrinter);
    layout->addWidget(FBtnPrinter);
    // The file the PDF file printer writes, shown only for that printer.
    FFileRow = new QWidget(this);
    FFileRow->setObjectName(QStringLiteral("FileRow"));
    auto *fileRow = new QHBoxLayout(FFileRow);
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), FFileRow));
    FFileName = new QLineEdit(FFileRow);
    FFileName->setObjectName(QStringLiteral("edtFileName"));
    SetTranslationIgnored(FFileName);
    fileRow->addWidget(FFileName, 1);
    FBrowseFile = new QToolButton(FFileRow);
    FBrowseFile->setObjectName(QStringLiteral("btnBrowseFile"));
    FBrowseFile->setText(QStringLiteral("..."));
    SetTranslationIgnored(FBrowseFile);
    fileRow->addWidget(FBrowseFile);
    FFileRow->hide();
    layout->addWidget(FFileRow);
    FPrinterProps = LinkLabel(this, QStringLiteral("lbPrinterProperties"), QStringLiteral("Printer properties"));
    layout->addWidget(FPrinterProps, 0, Qt::AlignRight);
    layout->addSpacing(8);

    // Pages, orientation, paper.
    layout->addWidget(Heading(this, QStringLiteral("Settings")));
    FPmPages = new QMenu(this);
    FPmPages->setObjectName(QStringLiteral("pmPages"));
    auto *pagesGroup = new QActionGroup(this);
    FAllPages = AddMenuItem(FPmPages, FPmPages, QStringLiteral("Print all pages"), QStringLiteral("miPrintAllPages"));
    FSelection = AddMenuItem(FPmPages, FPmPages, QStringLiteral("Print specific pages"), QStringLiteral("miPrintSelection"));
    FCurrentPage = AddMenuItem(FPmPages, FPmPages, QStringLiteral("Print current page"), QStringLiteral("miPrinCurrentPage"));
    const int tags[] = {TPrintProperties::piAllPages, TPrintProperties::piSelectedPages, TPrintProperties::piCurrentPage};
    int n = 0;
    for (QAction *item : {FAllPages, FSelection, FCurrentPage}) {
        item->setCheckable(true);
        item->setData(tags[n++]);
        item->setIcon(ToolbarIcon(QStringLiteral("pages")));
        pagesGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { GuardedCall([this, item] { ChoosePages(item); }); });
    }
    FAllPages->setChecked(true);
    FBtnPages = DropDownButton(this, QStringLiteral("btnPages"), FPmPages);
    FBtnPages->setText(FAllPages->text());
    FBtnPages->setIcon(FAllPages->icon());
    layout->addWidget(FBtnPages);
    auto *pagesRow = new QHBoxLayout;
    pagesRow->addWidget(new QLabel(QStringLiteral("Pages:"), this));
    FPrintPages = new QLineEdit(this);
    FPrintPages->setObjectName(QStringLiteral("edtPrintPages"));
    FPrintPages->setPlaceholderText(QStringLiteral("1-3, 5"));
    SetTranslationIgnored(FPrintPages);
    pagesRow->addWidget(FPrintPages, 1);
    layout->addLayout(pagesRow);

    FPmOrientation = new QMenu(this);
    FPmOrientation->setObjectName(QStringLiteral("pmPaperOrientation"));
    auto *orientationGroup = new QActionGroup(this);
    FPortrait = AddMenuItem(FPmOrientation, FPmOrientation, QStringLiteral("Portrait"), QStringLiteral("miPortrait"));
    FPortrait->setIcon(ToolbarIcon(QStringLiteral("portrait")));
    FLandscape = AddMenuItem(FPmOrientation, FPmOrientation, QStringLiteral("Landscape"), QStringLiteral("miLandscape"));
    FLandscape->setIcon(ToolbarIcon(QStringLiteral("landscape")));
    for (QAction *item : {FPortrait, FLandscape}) {
        item->setCheckable(true);
        orientationGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { GuardedCall([this, item] { ChooseOrientation(item); }); });
    }
    FPortrait->setChecked(true);
    FBtnOrientation = DropDownButton(this, QStringLiteral("btnPaperOrientation"), FPmOrientation);
    FBtnOrientation->setText(FPortrait->text());
    FBtnOrientation->setIcon(FPortrait->icon());
    layout->addWidget(FBtnOrientation);

    FPmPaperSize = new QMenu(this);
    FPmPaperSize->setObjectName(QStringLiteral("pmPaperSize"));
    FPaperGroup = new QActionGroup(this);
    FBtnPaperSize = DropDownButton(this, QStringLiteral("btnPaperSize"), FPmPaperSize);
    SetTranslationIgnored(FBtnPaperSize);
    layout->addWidget(FBtnPaperSize);
    FPageSetup = LinkLabel(this, QStringLiteral("lbPageSetup"), QStringLiteral("Page setup"));
    layout->addWidget(FPageSetup, 0, Qt::AlignRight);
    layout->addStretch();
    // The window closes without printing (as Esc in the preview does).
    FBtnClose = new QPushButton(QStringLiteral("Close"), this);
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    layout->addWidget(FBtnClose, 0, Qt::AlignRight);
    connect(FBtnClose, &QPushButton::clicked, this, [this] { window()->close(); });

    connect(FBtnPrint, &QToolButton::clicked, this, [this] { GuardedCall([this] { PrintClick(); }); });
    connect(FCopies, &QSpinBox::valueChanged, this, [this](int Value) { GuardedCall([this, Value] { CopiesChanged(Value); }); });
    connect(FPrintPages, &QLineEdit::textEdited, this,
            [this](const QString &Text) { GuardedCall([this, Text] { PagesTextChanged(Text); }); });
    connect(FPrinterProps, &QLabel::linkActivated, this, [this] { GuardedCall([this] { PrinterProperties(); }); });
    connect(FPageSetup, &QLabel::linkActivated, this, [this] { GuardedCall([this] { PageSetup(); }); });
    connect(FBrowseFile, &QToolButton::clicked, this, [this] { GuardedCall([this] { BrowseFile(); }); });
    TranslateComponent(this);
    Translate();
}

TPrintSettingsFrame::~TPrintSettingsFrame() = default;

void TPrintSettingsFrame::Translate()
{
    TCommonFrame::Translate();
    // The link labels are links: their captions are wrapped after the walk.
    for (QLabel *label : {FPrinterProps, FPageSetup}) {
        const QString caption = label == FPrinterProps ? Tr("Printer properties") : Tr("Page setup");
        label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(caption.toHtmlEscaped()));
    }
    if (!FPrinterInfo.Name.isEmpty())
        ShowPrinterCaption();
    if (QAction *paper = CheckedPaper())
        FBtnPaperSize->setText(paper->text().replace(u'\t', u'\n'));
    else if (FPaperGroup->actions().isEmpty() && !FPrinterInfo.Name.isEmpty())
        FBtnPaperSize->setText(Tr("No available paper sizes"));
}

void TPrintSettingsFrame::paintEvent(QPaintEvent *Event)
{
    TCommonFrame::paintEvent(Event);
    // The line that parts the panel from the preview.
    QPainter painter(this);
    painter.setPen(CurrentGuiSkin().Color(QStringLiteral("PanelBorder"), 0, QColor(0xC0, 0xC0, 0xC0)));
    painter.drawLine(width() - 1, 0, width() - 1, height());
}

bool TPrintSettingsFrame::Open(TPrintProperties *Properties, bool UseSavedPaper)
{
    FProperties = Properties;
    FCopies->blockSignals(true);
    FCopies->setValue(std::clamp(Properties->Copies(), 1, kMaxCopies));
    FCopies->blockSignals(false);
    FUseSavedPaper = UseSavedPaper;
    FillPrinters();
    FUseSavedPaper = false;
    return !FPrinterGroup->actions().isEmpty();
}

void TPrintSettingsFrame::FillPrinters()
{
    for (QAction *item : FPrinterGroup->actions())
        delete item;
    FPmPrinter->clear();
    QStringList names = PrinterLookup().PrinterNames ? PrinterLookup().PrinterNames() : QStringList();
    // Printing to a PDF file works without any printer.
    if (PdfFilePrinterOffered() && !names.contains(QLatin1String(PdfFilePrinterName), Qt::CaseInsensitive))
        names << QLatin1String(PdfFilePrinterName);
    for (const QString &name : names) {
        QAction *item = AddMenuItem(FPrinterGroup, FPmPrinter, name);
        item->setCheckable(true);
        item->setIcon(ToolbarIcon(QStringLiteral("printer")));
        if (IsPdfFilePrinter(name))
            item->setText(Tr(PdfFilePrinterName));
        FPrinterGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, name] { GuardedCall([this, name] { SelectPrinter(name); }); });
    }
    if (names.isEmpty())
        return;
    // The printer of the saved options when it is still there, else the
    // printing system's current one.
    QString current = FProperties ? FProperties->Printer() : QString();
    if (!names.contains(current, Qt::CaseInsensitive))
        current = PrinterLookup().CurrentPrinter ? PrinterLookup().CurrentPrinter() : QString();
    if (!names.contains(current, Qt::CaseInsensitive))
        current = names.first();
    SelectPrinter(current);
}

void TPrintSettingsFrame::SelectPrinter(const QString &Name)
{
    if (Name.compare(FPrinterInfo.Name, Qt::CaseInsensitive) == 0)
        return;
    TPrinterDetails details;
    FPrinterInfo.Fill(Name, &details);
    const bool toFile = IsPdfFilePrinter(Name);
    if (toFile)
        FPrinter->setOutputFormat(QPrinter::PdfFormat);
    else if (PrintingSystem().Aim)
        PrintingSystem().Aim(*FPrinter, Name);
    FFileRow->setVisible(toFile);
    for (QAction *item : FPrinterGroup->actions())
        if (item->text().compare(Name, Qt::CaseInsensitive) == 0
            || (toFile && item->text().compare(Tr(PdfFilePrinterName), Qt::CaseInsensitive) == 0)) {
            item->setChecked(true);
            FBtnPrinter->setIcon(item->icon());
        }
    if (FProperties)
        FProperties->SetPrinter(Name);
    // The printer's own dialog has nothing to set for the PDF file printer.
    FPrinterProps->setVisible(!toFile);
    ShowPrinterCaption();
    RebuildPapers();
    // A new printer starts from its own settings unless its papers hold
    // the one shown; the first printer of the window from the paper the
    // last print used.
    if (CheckedPaper())
        return;
    if (!FUseSavedPaper || !SelectBoundPaper())
        TakeOverPrinter(details);
}

void TPrintSettingsFrame::ShowPrinterCaption()
{
    const QString name = IsPdfFilePrinter(FPrinterInfo.Name) ? Tr(PdfFilePrinterName) : FPrinterInfo.Name;
    FBtnPrinter->setText(name + u'\n' + FPrinterInfo.StatusCaption());
}

bool TPrintSettingsFrame::PrintToFile() const
{
    return IsPdfFilePrinter(FPrinterInfo.Name);
}

QString TPrintSettingsFrame::FileName() const
{
    return FileNameOfDisplay(FFileName->text().trimmed(), FShownFileName);
}

void TPrintSettingsFrame::SetFileName(const QString &Value)
{
    // A name's raw bytes are shown as the list shows them ("\xE9") and
    // read back as those bytes.
    FShownFileName = Value;
    FFileName->setText(QDir::toNativeSeparators(DisplayFileName(Value)));
}

void TPrintSettingsFrame::BrowseFile()
{
    QPointer<TPrintSettingsFrame> self(this);
    const QString chosen = QFileDialog::getSaveFileName(this, Tr("Print to file"), FileName(),
                                                        Tr("PDF files") + QStringLiteral(" (*.pdf)"));
    // The dialog names a file whose name is no UTF-8 by a look-alike.
    if (self && !chosen.isEmpty())
        SetFileName(FileOfQtName(chosen).isEmpty() ? chosen : FileOfQtName(chosen));
}

QAction *TPrintSettingsFrame::CheckedPaper() const
{
    return FPaperGroup->checkedAction();
}

void TPrintSettingsFrame::RebuildPapers()
{
    const QString shown = FBtnPaperSize->property("paperName").toString();
    for (QAction *item : FPaperGroup->actions())
        delete item;
    FPmPaperSize->clear();
    QAction *checked = nullptr;
    for (int i = 0; i < FPrinterInfo.Papers.size(); ++i) {
        AddPaperItem(i);
        QAction *item = FPaperGroup->actions().constLast();
        if (!checked && !shown.isEmpty() && FPrinterInfo.Papers[i].Name.compare(shown, Qt::CaseInsensitive) == 0) {
            item->setChecked(true);
            checked = item;
        }
    }
    FBtnPaperSize->setEnabled(!FPrinterInfo.Papers.isEmpty());
    if (FPrinterInfo.Papers.isEmpty()) {
        FBtnPaperSize->setText(Tr("No available paper sizes"));
        FBtnPaperSize->setIcon(QIcon());
        FBtnPaperSize->setProperty("paperName", QString());
    }
    if (checked)
        WriteSettings();
}

void TPrintSettingsFrame::AddPaperItem(int Index)
{
    const TPaperInfo &paper = FPrinterInfo.Papers[Index];
    // The size goes into the shortcut column: the name left, the size
    // right.
    QAction *item = AddMenuItem(FPaperGroup, FPmPaperSize, paper.Name + u'\t' + paper.SizeCaption());
    item->setCheckable(true);
    item->setData(Index);
    item->setIcon(PaperIcon(paper));
    FPaperGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, Index] { GuardedCall([this, Index] { SelectPaper(Index); }); });
}

int TPrintSettingsFrame::PaperIndexFor(const TPaperInfo &Paper, bool Add)
{
    if (Paper.Size.width() <= 0 || Paper.Size.height() <= 0)
        return -1;
    // Sizes agree within a millimetre (papers are numbered by the inch or
    // the millimetre, and custom sizes come back rounded).
    const auto sameSize = [&Paper](const TPaperInfo &Other) {
        const auto near = [](int A, int B) { return std::abs(A - B) <= 10; };
        return (near(Other.Size.width(), Paper.Size.width()) && near(Other.Size.height(), Paper.Size.height()))
               || (near(Other.Size.width(), Paper.Size.height()) && near(Other.Size.height(), Paper.Size.width()));
    };
    if (Paper.Code != 0)
        for (int i = 0; i < FPrinterInfo.Papers.size(); ++i)
            if (FPrinterInfo.Papers[i].Code == Paper.Code && sameSize(FPrinterInfo.Papers[i]))
                return i;
    for (int i = 0; i < FPrinterInfo.Papers.size(); ++i)
        if (sameSize(FPrinterInfo.Papers[i]))
            return i;
    if (!Add || FPrinterInfo.Papers.isEmpty())
        return -1;
    // A size the printer does not list (a custom size of the page setup, or
    // the paper of the last print) joins its papers for this window.
    TPaperInfo custom = Paper;
    if (Paper.Code == 0 || Paper.Name.isEmpty())
        custom.Name = Tr("Custom");
    custom.Code = qint16(Paper::PaperSizeCount + 512 + FPrinterInfo.Papers.size());
    FPrinterInfo.Papers.append(custom);
    AddPaperItem(int(FPrinterInfo.Papers.size()) - 1);
    return int(FPrinterInfo.Papers.size()) - 1;
}

bool TPrintSettingsFrame::SelectBoundPaper()
{
    if (!FProperties || FPrinterInfo.Papers.isEmpty())
        return false;
    const TPaperProperties *bound = FProperties->Paper();
    const int index = PaperIndexFor(PaperInfoOf(bound->PageSize()), true);
    if (index < 0)
        return false;
    BeginUpdate();
    SelectPaper(index);
    ShowChoice(FBtnOrientation, bound->Orientation() == Paper::poLandscape ? FLandscape : FPortrait);
    EndUpdate();
    WriteSettings();
    return true;
}

void TPrintSettingsFrame::TakeOverDialog()
{
    TPrinterDetails details;
    const TPaperInfo paper = PaperInfoOf(FPrinter->pageLayout().pageSize());
    details.PaperCode = paper.Code;
    details.PaperSize = paper.Size;
    details.Orientation = FPrinter->pageLayout().orientation();
    details.Copies = FPrinter->copyCount();
    // Taking them over writes them and tells the owner.
    TakeOverPrinter(details);
}

void TPrintSettingsFrame::TakeOverPrinter(const TPrinterDetails &Details)
{
    BeginUpdate();
    int match = -1;
    for (int i = 0; i < FPrinterInfo.Papers.size() && match < 0; ++i)
        if (Details.PaperCode != 0 && FPrinterInfo.Papers[i].Code == Details.PaperCode)
            match = i;
    // A paper without a number (a custom size) is found by its size, or
    // joins the list.
    if (match < 0 && Details.PaperSize.isValid()) {
        TPaperInfo paper;
        paper.Code = Details.PaperCode;
        paper.Size = Details.PaperSize;
        match = PaperIndexFor(paper, true);
    }
    if (match >= 0 || !FPrinterInfo.Papers.isEmpty())
        SelectPaper(std::max(match, 0));
    QAction *orientation = Details.Orientation == QPageLayout::Landscape ? FLandscape : FPortrait;
    ShowChoice(FBtnOrientation, orientation);
    FCopies->blockSignals(true);
    FCopies->setValue(std::clamp(Details.Copies, 1, kMaxCopies));
    FCopies->blockSignals(false);
    EndUpdate();
    // Written also when a paper matched: the options follow the printer.
    WriteSettings();
}

void TPrintSettingsFrame::SelectPaper(int Index)
{
    const QList<QAction *> items = FPaperGroup->actions();
    if (Index < 0 || Index >= items.size())
        return;
    items[Index]->setChecked(true);
    const TPaperInfo &paper = FPrinterInfo.Papers[Index];
    FBtnPaperSize->setText(paper.Name + u'\n' + paper.SizeCaption());
    FBtnPaperSize->setIcon(items[Index]->icon());
    FBtnPaperSize->setProperty("paperName", paper.Name);
    WriteSettings();
}

void TPrintSettingsFrame::WriteSettings()
{
    if (FUpdateCount > 0 || !FProperties)
        return;
    const bool landscape = FLandscape->isChecked();
    if (QAction *item = CheckedPaper()) {
        const TPaperInfo &paper = FPrinterInfo.Papers[item->data().toInt()];
        FPrinter->setPageSize(PageSizeOf(paper));
        FPrinter->setCopyCount(FCopies->value());
        FPrinter->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        TPaperProperties *bound = FProperties->Paper();
        // The document is laid out on the chosen paper, so that what the
        // preview shows is what the printer gets.
        bound->SetPaperSize(Paper::puMM, paper.Size.height() / 10.0, paper.Size.width() / 10.0);
        bound->SetOrientation(landscape ? Paper::poLandscape : Paper::poPortrait);
        FProperties->SetCopies(FCopies->value());
    }
    if (FAllPages->isChecked()) {
        FProperties->SetInterval(TPrintProperties::piAllPages);
    } else if (FSelection->isChecked()) {
        FProperties->SetInterval(TPrintProperties::piSelectedPages);
        FProperties->SetSelectedPages(FPrintPages->text());
    } else {
        FProperties->SetInterval(TPrintProperties::piCurrentPage);
    }
    if (FOnChange)
        FOnChange(this);
}

void TPrintSettingsFrame::LoadPaper()
{
    if (!FProperties)
        return;
    const TPaperProperties *bound = FProperties->Paper();
    const TPrintSettingsEvent change = std::move(FOnChange);
    FOnChange = nullptr;
    BeginUpdate();
    QAction *orientation = bound->Orientation() == Paper::poLandscape ? FLandscape : FPortrait;
    ShowChoice(FBtnOrientation, orientation);
    // By the paper's number, else by its size: a custom size is kept.
    if (const int index = PaperIndexFor(PaperInfoOf(bound->PageSize()), true); index >= 0)
        SelectPaper(index);
    EndUpdate();
    WriteSettings();
    FOnChange = change;
}

void TPrintSettingsFrame::ChoosePages(QAction *Item)
{
    ShowChoice(FBtnPages, Item);
    if (FProperties) {
        FProperties->SetInterval(TPrintProperties::TPrintInterval(Item->data().toInt()));
        if (Item == FSelection)
            FProperties->SetSelectedPages(FPrintPages->text());
    }
}

void TPrintSettingsFrame::ChooseOrientation(QAction *Item)
{
    ShowChoice(FBtnOrientation, Item);
    if (FProperties) {
        TPaperProperties *bound = FProperties->Paper();
        bound->SetOptions(bound->Options() & ~TPaperProperties::ppoAutoRotate);
    }
    WriteSettings();
}

void TPrintSettingsFrame::PagesTextChanged(const QString &Text)
{
    ChoosePages(Text.trimmed().isEmpty() ? FAllPages : FSelection);
}

void TPrintSettingsFrame::CopiesChanged(int Value)
{
    FPrinter->setCopyCount(Value);
    if (FProperties)
        FProperties->SetCopies(Value);
}

void TPrintSettingsFrame::SetPrintEnabled(bool Value)
{
    FBtnPrint->setEnabled(Value);
}

void TPrintSettingsFrame::PrintClick()
{
    if (FProperties && FSelection->isChecked())
        FProperties->SetSelectedPages(FPrintPages->text());
    if (FOnPrintRequest)
        FOnPrintRequest(this);
}

void TPrintSettingsFrame::PrinterProperties()
{
    // Only a printer of the printing system has properties of its own.
    if (PrintToFile())
        return;
    QPointer<TPrintSettingsFrame> self(this);
    QPrintDialog dialog(FPrinter, this);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    // The dialog may have aimed the printer elsewhere; its own printing to
    // a file leaves no printer's name: that is the PDF file printer here.
    QString name = FPrinter->printerName();
    if (name.isEmpty() || FPrinter->outputFormat() == QPrinter::PdfFormat) {
        if (const QString chosen = FPrinter->outputFileName(); !chosen.isEmpty())
            SetFileName(FileOfQtName(chosen).isEmpty() ? chosen : FileOfQtName(chosen));
        name = QLatin1String(PdfFilePrinterName);
    }
    if (name.compare(FPrinterInfo.Name, Qt::CaseInsensitive) != 0)
        SelectPrinter(name);
    TakeOverDialog();
}

void TPrintSettingsFrame::PageSetup()
{
    if (!FProperties)
        return;
    QPointer<TPrintSettingsFrame> self(this);
    TPaperProperties *bound = FProperties->Paper();
    const bool metric = TPaperInfo::Metric();
    const Paper::TPaperUnit unit = metric ? Paper::puMM : Paper::puInches;
    QPageLayout layout = FPrinter->pageLayout();
    layout.setUnits(metric ? QPageLayout::Millimeter : QPageLayout::Inch);
    layout.setMargins(QMarginsF(bound->GetMargin(TPaperProperties::pmLeft, unit), bound->GetMargin(TPaperProperties::pmTop, unit),
                                bound->GetMargin(TPaperProperties::pmRight, unit),
                                bound->GetMargin(TPaperProperties::pmBottom, unit)));
    FPrinter->setPageLayout(layout);
    QPageSetupDialog dialog(FPrinter, this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    const QMarginsF margins = FPrinter->pageLayout().margins(metric ? QPageLayout::Millimeter : QPageLayout::Inch);
    bound->SetMargin({TPaperProperties::pmLeft}, unit, margins.left());
    bound->SetMargin({TPaperProperties::pmTop}, unit, margins.top());
    bound->SetMargin({TPaperProperties::pmRight}, unit, margins.right());
    bound->SetMargin({TPaperProperties::pmBottom}, unit, margins.bottom());
    TakeOverDialog();
}
