#pragma once
// The print window: the chosen mail files converted into one temporary PDF
// with the chosen paper, shown in the print preview, with the printer,
// paper, orientation, copies and pages chosen in the settings panel on the
// left. A changed setting converts the files again; Print prints the PDF
// and closes the window. The print options are kept between runs in the
// desktop settings. GUI thread only; the conversion runs in the window.
#include "framework/cmForm.h"

#include <QString>
#include <memory>

class QLabel;
class QPrinter;
class TCustomProperties;
class TPrintPreviewFrame;
class TPrintProperties;
class TPrintSettingsFrame;
struct TPageSettings;

class TPrintForm : public TCustomConverterForm
{
    Q_OBJECT
public:
    explicit TPrintForm(QWidget *Parent = nullptr);
    // Closes the preview, deletes the temporary PDF and saves the print
    // options.
    ~TPrintForm() override;

    // Prepares the window for the job SourceProperties (not owned; outlives
    // the window) and shows it modally. False, after the message "No
    // printers installed", when there is no printer.
    bool Open(TCustomProperties *SourceProperties);
    // Open without showing: the printers listed, the files converted and
    // shown. False when there is no printer (the message was shown).
    bool Prepare(TCustomProperties *SourceProperties);

    // Converts the job's files again into a new temporary PDF and shows it.
    // False, after showing why, when no document came out; Print is
    // unavailable then.
    bool Rebuild();
    // Prints the shown PDF with the print options and closes the window;
    // a failure is shown and the window stays. The PDF file printer writes
    // the chosen pages into the file named in the settings panel (asking
    // before it replaces a file).
    bool Print();

    TPrintSettingsFrame *PrintSettingsFrame() const { return FSettings; }
    TPrintPreviewFrame *PrintPreviewFrame() const { return FPreview; }
    TPrintProperties *Properties() const { return FProperties.get(); }
    QPrinter *Printer() const { return FPrinter.get(); }
    QString TempFileName() const { return FTempFileName; }
    // Why the last conversion gave no document; empty after a good one.
    QString LastError() const { return FLastError; }

    static constexpr const char *SettingsKey = "desktop\\print";

private:
    bool PrintToFile();
    bool AskReplaceFile(const QString &File);
    void Adjust(const TPageSettings &Settings);
    void ShowError(const QString &Text);
    void RemoveTempFile();
    void SaveSettings();

    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<TPrintProperties> FProperties;
    TCustomProperties *FSourceProperties = nullptr; // not owned
    TPrintSettingsFrame *FSettings;
    TPrintPreviewFrame *FPreview;
    QLabel *FError;
    QString FTempFileName;
    QString FLastError;
    bool FSettingsChanged = false;
    // A quit of the program stops the print: the window closes, a document
    // being made stops.
    bool FQuitCancel = false;
    bool FSavedPaper = false; // the options came from the settings of an earlier print
};

// Shows the print window for a job's options (not owned).
void ShowPrintForm(TCustomProperties *SourceProperties);
// Makes the main window's Print open the print window.
void RegisterPrintForm();
