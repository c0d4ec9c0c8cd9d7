#pragma once
// What the wizard tests share: job options with the properties the wizard
// pages and format frames bind to, a plain page that counts what the
// wizard asks of it, stand-in registrations that end with the test, and a
// way to drive a modal wizard.
#include "cmFormatProp.h"
#include "cmProp.h"
#include "GuiTestSupport.h"
#include "wizards/cmWizardFrame.h"

#include <QString>
#include <functional>
#include <memory>

class TCustomWizard;
class TxmlNode;

// The PDF and TIFF option blocks as far as the format frames use them.
class TTestPDFBlock : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(int SplitSize READ SplitSize WRITE SetSplitSize)
public:
    using TCustomFormatProperties::TCustomFormatProperties;
    int SplitSize() const { return FSplitSize; }
    void SetSplitSize(int Value) { FSplitSize = Value; }

private:
    int FSplitSize = 0;
};

class TTestTIFFBlock : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(bool Multipage READ Multipage WRITE SetMultipage)
public:
    using TCustomFormatProperties::TCustomFormatProperties;
    bool Multipage() const { return FMultipage; }
    void SetMultipage(bool Value) { FMultipage = Value; }

private:
    bool FMultipage = true;
};

// Job options of a converter with the convert types pdf, tiff, copy, move
// and delete (convert-type indexes from 50), an option block for PDF and
// one for TIFF, and the page switch "wizardShowFolder" (copy and move).
class TWizardTestProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TTestConvertType { wtcPDF, wtcTIFF, wtcCopy, wtcMove, wtcDelete };
    Q_ENUM(TTestConvertType)

private:
    Q_PROPERTY(TTestConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(bool wizardShowFolder READ WizardShowFolder)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TTestPDFBlock *PDF READ PDF)
    Q_PROPERTY(TTestTIFFBlock *TIFF READ TIFF)

public:
    TWizardTestProperties() { DefaultExt = QStringLiteral("pdf"); }
    TTestConvertType ConvertType() const { return FConvertType; }
    virtual void SetConvertType(TTestConvertType Value);
    bool WizardShowFolder() const { return FConvertType == wtcCopy || FConvertType == wtcMove; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    TTestPDFBlock *PDF() const { return FPDF.get(); }
    TTestTIFFBlock *TIFF() const { return FTIFF.get(); }
    int ConvertTypeOrigin() const override { return 50; }

private:
    TTestConvertType FConvertType = wtcPDF;
    QString FTitle;
    std::unique_ptr<TTestPDFBlock> FPDF = std::make_unique<TTestPDFBlock>(this);
    std::unique_ptr<TTestTIFFBlock> FTIFF = std::make_unique<TTestTIFFBlock>(this);
};

// A page of its own class name: "Title" bound to an edit; counts loads and
// saves; refuses to be left (EAbort) or entered while told to.
class TTestWizardPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TTestWizardPage(QWidget *Parent = nullptr);
    void Load() override;
    void Save() override;
    bool CanNext() override { return AllowNext; }
    bool CanEnter() override { return AllowEnter; }

    int Loads = 0;
    int Saves = 0;
    bool Refuse = false;
    bool AllowNext = true;
    bool AllowEnter = true;
};

// Registers a page name for the length of a scope when no module has
// registered it; the name is free again afterwards.
class TStandInPage
{
public:
    TStandInPage(const QString &Name, std::function<TCommonWizardFrame *(QWidget *)> FrameClass);
    ~TStandInPage();
    TStandInPage(const TStandInPage &) = delete;
    TStandInPage &operator=(const TStandInPage &) = delete;

private:
    QString FName;
    bool FRegistered = false;
};

// A wizard definition of one page per class, captioned with the class.
std::unique_ptr<TxmlNode> PageDefinition(const QStringList &Classes);

// Drives the wizards that show modally (through TModalAnswers): once a
// wizard's loop runs, Script is called with it and must end it (START,
// Cancel, ...). A script that raises fails the test and cancels the wizard.
class TWizardDriver
{
public:
    // Other: answers the modal windows that are no wizard (none: such a
    // window fails the test).
    explicit TWizardDriver(std::function<void(TCustomWizard &)> Script, std::function<void(QWidget &)> Other = {});
    // Whether a wizard showed.
    bool Ran() const { return FAnswers.Count() > 0; }

private:
    TModalAnswers FAnswers;
};
