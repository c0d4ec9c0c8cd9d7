#include "print/fmPrint.h"

#include "ConvMan.h"
#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/FileFailureMsg.h"
#include "framework/RunningJobs.h"
#include "Formats/PDF/PDFFileProp.h"
#include "PrintProp.h"
#include "main/SubMain.h"
#include "XMLIniIntf.h"
#include "dmProject.h"
#include "print/frPrintPreview.h"
#include "print/frPrintSettings.h"
#include "xFileUtil.h"
#include "FileNameBytes.h"
#include "xPDF7.h"
#include "framework/xTaskDialog.h"
#include "FileList.h"
#include "print/PrintingSystem.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QVBoxLayout>
#include <QDir>
#include <QStandardPaths>

TPrintForm::TPrintForm(QWidget *Parent)
    : TCustomConverterForm(Parent), FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      FProperties(std::make_unique<TPrintProperties>())
{
    setObjectName(QStringLiteral("TPrintForm"));
    setWindowTitle(QStringLiteral("Print preview"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(940, 693);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FSettings = new TPrintSettingsFrame(FPrinter.get(), this);
    layout->addWidget(FSettings);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    // Why no document could be made, above the (then empty) preview.
    FError = new QLabel(this);
    FError->setObjectName(QStringLiteral("lbError"));
    FError->setWordWrap(true);
    FError->setTextFormat(Qt::PlainText);
    FError->setContentsMargins(12, 8, 12, 8);
    QPalette palette = FError->palette();
    palette.setColor(QPalette::WindowText, CurrentGuiSkin().Color(QStringLiteral("ErrorText"), 0, Qt::red));
    FError->setPalette(palette);
    FError->hide();
    SetTranslationIgnored(FError);
    right->addWidget(FError);
    FPreview = new TPrintPreviewFrame(this);
    FPreview->SetPrinter(FPrinter.get());
    right->addWidget(FPreview, 1);
    layout->addLayout(right, 1);
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(QString::fromLatin1(SettingsKey), false)) {
        FProperties->LoadFromIni(*ini);
        FSavedPaper = true;
    }
    FPreview->View()->setFocus();
    // The window is modal: it takes the quit key itself.
    AddQuitKey(this);
    FormCreate();
}

TPrintForm::~TPrintForm()
{
    // The frames outlive the printer and the options (they go with the
    // window's children): they call back no more.
    FSettings->SetOnChange(nullptr);
    FSettings->SetOnPrintRequest(nullptr);
    FPreview->SetOnPrintRequest(nullptr);
    FPreview->SetOnAdjustSettings(nullptr);
    FPreview->Close();
    RemoveTempFile();
    SaveSettings();
}

void TPrintForm::SaveSettings()
{
    if (IXMLIni *ini = CurrentDesktopIni(); ini && ini->OpenKey(QString::fromLatin1(SettingsKey), true))
        FProperties->SaveToIni(*ini);
}

void TPrintForm::RemoveTempFile()
{
    if (!FTempFileName.isEmpty())
        RemoveFilePath(FTempFileName);
    FTempFileName.clear();
}

bool TPrintForm::Prepare(TCustomProperties *SourceProperties)
{
    FSourceProperties = SourceProperties;
    // The paper of the last print comes back (a custom size included).
    if (!FSettings->Open(FProperties.get(), FSavedPaper)) {
        ShowMessage(Tr("No printers installed"), 2);
        return false;
    }
    FPreview->SetOnPrintRequest([this](QObject *) { Print(); });
    FSettings->SetOnPrintRequest([this](QObject *) { Print(); });
    FPreview->SetOnAdjustSettings([this](QObject *, const TPageSettings &Settings) { Adjust(Settings); });
    FSettings->SetOnChange([this](QObject *) { Rebuild(); });
    // The PDF file printer proposes a file named after the first file
    // printed, in the user's documents.
    if (FSettings->FileName().isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !IsFolderPath(folder))
            folder = QDir::homePath();
        const QString first = SourceProperties->List()->Count() > 0 ? SourceProperties->List()->GetPath(0) : QString();
        // The file's own name, its raw bytes kept (the text alone is cut).
        QString base = first.isEmpty() ? QStringLiteral("Print") : first.mid(first.lastIndexOf(u'/') + 1);
        if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
            base.truncate(dot);
        FSettings->SetFileName(IncludeTrailingSlash(folder) + base + QStringLiteral(".pdf"));
    }
    Rebuild();
    return true;
}

bool TPrintForm::Open(TCustomProperties *SourceProperties)
{
    // The print is a job of the program while its window is open.
    TRunningJob running(windowTitle(), [this] {
        FQuitCancel = true;
        reject();
    });
    if (!Prepare(SourceProperties) || FQuitCancel)
        return false;
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
    return true;
}

bool TPrintForm::Rebuild()
{
    if (FSettingsChanged || !FSourceProperties)
        return false;
    FSettingsChanged = true;
    struct TGuard
    {
        bool &Flag;
        ~TGuard() { Flag = false; }
    } guard{FSettingsChanged};

    // Nothing prints while the document is made again: its file is being
    // written (the making lets events in).
    FSettings->SetPrintEnabled(false);
    FPreview->miPrint()->setEnabled(false);
    FPreview->Close();
    RemoveTempFile();
    TCustomProperties *source = FSourceProperties;
    source->WriteCombineFiles(true);
    source->SetPropertyOptions(source->PropertyOptions() & ~TCustomProperties::potClearInfoEveryFile);
    if (auto *paper = qobject_cast<TPaperProperties *>(source->FindProperty(QStringLiteral("Paper"))))
        paper->Assign(*FProperties->Paper());
    if (auto *pdf = qobject_cast<TPDFFileProperties *>(source->FindProperty(QStringLiteral("PDF"))))
        pdf->SetFontEmbedding(TPDFFileProperties::feFull);

    // Errors the job logs are what the user is told when nothing comes out.
    QStringList errors;
    const TLogEvent previousLog = source->OnLog;
    source->OnLog = [&errors, previousLog](TCustomProperties *Sender, TLogInfo Info, const QString &FileName,
                                           const QString &Msg) {
        if (Info == liError && !Msg.isEmpty() && !errors.contains(Msg))
            errors << Msg;
        if (previousLog)
            previousLog(Sender, Info, FileName, Msg);
    };
    bool ok = false;
    // Created empty and exclusively in the run's private folder; the job
    // writes over it.
    FTempFileName = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
    if (FTempFileName.isEmpty()) {
        errors << Tr("The temporary file cannot be created");
    } else {
        source->SetDestination(FTempFileName);
        // The file there is our own empty one: written over, never renamed
        // around or asked about.
        source->SetCheckFileMode(TCustomProperties::cfmOverwrite);
        try {
            TCustomConverter converter(source);
            converter.OnProgress = [this](TCustomConverter *, int, bool &Cancel, int) {
                Cancel = Cancel || FQuitCancel;
            };
            ok = converter.Execute();
        } catch (const std::exception &e) {
            // The job logged it already, as a rule.
            if (const QString text = QString::fromUtf8(e.what()); !errors.contains(text))
                errors << text;
        }
    }
    source->OnLog = previousLog;
    // Only a document with pages counts: an empty or unreadable file is a
    // failure, never an empty preview to print.
    ok = ok && FileStatusOf(FTempFileName).Size > 0 && FPreview->Open(FTempFileName) && FPreview->View()->PageCount() > 0;
    if (!ok) {
        FPreview->Open(QString());
        errors.prepend(Tr("The files could not be converted for printing."));
        ShowError(errors.join(u'\n'));
        return false;
    }
    ShowError(QString());
    return true;
}

void TPrintForm::ShowError(const QString &Text)
{
    FLastError = Text;
    FError->setText(Text);
    FError->setVisible(!Text.isEmpty());
    FSettings->SetPrintEnabled(Text.isEmpty());
    FPreview->miPrint()->setEnabled(Text.isEmpty());
}

void TPrintForm::Adjust(const TPageSettings &Settings)
{
    FProperties->Paper()->InitFromPaperSize(Paper::puPoints, Settings.Height, Settings.Width);
    FSettings->LoadPaper();
}

bool TPrintForm::PrintToFile()
{
    // The file the field names, by its bytes: the question is asked of that
    // file, never of a look-alike whose name is the same text.
    QString dest = QDir::fromNativeSeparators(FSettings->FileName());
    if (dest.isEmpty()) {
        ShowMessage(Tr("Type the name of the PDF file to print to"), 1);
        return false;
    }
    if (!dest.mid(dest.lastIndexOf(u'/') + 1).contains(u'.'))
        dest += QStringLiteral(".pdf");
    dest = AbsoluteFilePath(dest);
    const TFileStatus existing = FileStatusOf(dest);
    if (existing.IsDir) {
        ShowMessage(Tr("\"%1\" is a folder").arg(QDir::toNativeSeparators(DisplayFileName(dest))), 1);
        return false;
    }
    if (existing.Exists && !AskReplaceFile(dest))
        return false;
    const QString ranges = FPreview->PrintRanges(FProperties->Interval(), FProperties->SelectedPages());
    const int pages = FPreview->View()->PageCount();
    TPDFErrorInfo error;
    if (!ExtractFilePages(FTempFileName, QString(),
                          ranges.trimmed().isEmpty() ? QStringLiteral("1-%1").arg(pages) : ranges, dest, &error)) {
        ShowFileFailure(Tr("Print to file"), Tr("Cannot write the PDF file"),
                        {FileFailureLine(dest, error.Reason.isEmpty() ? error.Text() : error.Reason)}, QString(), this);
        return false;
    }
    FSettings->SetFileName(dest);
    close();
    return true;
}

bool TPrintForm::AskReplaceFile(const QString &File)
{
    TTaskDialog dialog;
    dialog.Title = Tr("Print to file");
    dialog.Inst = Tr("Replace the existing file?");
    dialog.Content = Tr("\"%1\" already exists.").arg(QDir::toNativeSeparators(DisplayFileName(File)));
    return dialog.Execute(cbYes | cbNo, idNo, tdfAllowDialogCancellation, tiWarning, tfiBlank, 0, 0, 0, this) == idYes;
}

bool TPrintForm::Print()
{
    if (!FLastError.isEmpty() || FSettingsChanged)
        return false;
    if (FSettings->PrintToFile())
        return PrintToFile();
    QString error;
    if (!FPreview->DoPrint(*FPrinter, *FProperties, &error)) {
        ShowMessage(error, 1);
        return false;
    }
    close();
    return true;
}

void ShowPrintForm(TCustomProperties *SourceProperties)
{
    // Over the window that asked, for as long as the call lasts.
    TPrintForm form(QApplication::activeWindow());
    form.Open(SourceProperties);
}

void RegisterPrintForm()
{
    PrintWindowProc = &ShowPrintForm;
}
