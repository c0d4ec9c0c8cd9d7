#pragma once
// Job options and a scheme with a "cmd" element for the tests of the
// command-key tables, the help pages, the command-line generation and the
// finish page: a PDF block with a number, a fraction, a text, a secret, an
// enumeration, a set and a switch, and the convert types PDF, TXT and HTML.
#include "XMLCmd.h"
#include "dmProject.h"
#include "cmFormatProp.h"
#include "cmProp.h"
#include "xXML.h"

#include <QByteArray>
#include <memory>

class TCmdTestBlock : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("Secret", "Password")
public:
    enum TFit { fitNone, fitWidth, fitPage };
    Q_ENUM(TFit)
    enum TPart { tpHeader = 1, tpFooter = 2, tpNumbers = 4 };
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)

private:
    Q_PROPERTY(int Quality READ Quality WRITE SetQuality)
    Q_PROPERTY(double Zoom READ Zoom WRITE SetZoom)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(TFit Fit READ Fit WRITE SetFit)
    Q_PROPERTY(TParts Parts READ Parts WRITE SetParts)
    Q_PROPERTY(bool Compress READ Compress WRITE SetCompress)

public:
    using TCustomFormatProperties::TCustomFormatProperties;
    int Quality() const { return FQuality; }
    void SetQuality(int v) { FQuality = v; }
    double Zoom() const { return FZoom; }
    void SetZoom(double v) { FZoom = v; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &v) { FTitle = v; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString &v) { FPassword = v; }
    TFit Fit() const { return FFit; }
    void SetFit(TFit v) { FFit = v; }
    TParts Parts() const { return FParts; }
    void SetParts(TParts v) { FParts = v; }
    bool Compress() const { return FCompress; }
    void SetCompress(bool v) { FCompress = v; }

private:
    int FQuality = 80;
    double FZoom = 1;
    QString FTitle;
    QString FPassword;
    TFit FFit = fitNone;
    TParts FParts = tpHeader;
    bool FCompress = true;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TCmdTestBlock::TParts)

class TCmdTestProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TCmdConvertType { cctPDF, cctTXT, cctHTML };
    Q_ENUM(TCmdConvertType)

private:
    Q_PROPERTY(TCmdConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TCmdTestBlock *PDF READ PDF)

public:
    TCmdTestProperties() { DefaultExt = QStringLiteral("pdf"); }
    TCmdConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TCmdConvertType v)
    {
        FConvertType = v;
        static const char *const exts[] = {"pdf", "txt", "html"};
        DefaultExt = QLatin1String(exts[v]);
    }
    TCmdTestBlock *PDF() const { return FPDF.get(); }
    QString GetDefaultConvertType() const override { return QStringLiteral("PDF"); }

private:
    TCmdConvertType FConvertType = cctPDF;
    std::unique_ptr<TCmdTestBlock> FPDF = std::make_unique<TCmdTestBlock>(this);
};

// The scheme's elements.
QByteArray CmdTestSchemeXML();

// Registers the test options as the job-options class for the life of the
// object and makes key tables from the test scheme.
class TCmdTestScheme
{
public:
    TCmdTestScheme();
    ~TCmdTestScheme();
    TCmdTestScheme(const TCmdTestScheme &) = delete;
    TCmdTestScheme &operator=(const TCmdTestScheme &) = delete;

    std::unique_ptr<TXMLCommandKeys> MakeKeys() const;
    TxmlNode *Node(const QString &Name) const;
    TCmdTestProperties *Props(const TXMLCommandKeys &Keys) const
    {
        return static_cast<TCmdTestProperties *>(Keys.Properties());
    }

private:
    // The program's factory before the scheme; put back when it goes, so a
    // test that runs later in the same program finds what start-up set.
    TPropertiesFactory FSavedProperties;
    std::unique_ptr<TxmlNode> FRoot;
};
