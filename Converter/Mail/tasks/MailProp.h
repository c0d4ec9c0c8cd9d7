#pragma once
// The options of a mail job: output type, header fields, attachment
// handling, the style sheet of the message page, and the two name patterns
// of a job, the output file of a message ("[nn]. [date] - [subject:150]")
// and the file of a saved attachment ("[mail]\[attach]"). The HTML
// rendering options are owned here; several of their blocks are shown as
// views. Values from a message that go into a name are made valid names
// first, and a resolved attachment path never leaves its folder.
#include "Formats/Comment/CommentProp.h"
#include "Formats/Doc/DocFileProp.h"
#include "Formats/PDF/PDFBookmarkProp.h"
#include "Formats/Text/TXTFileProp.h"
#include "HTMProp.h"
#include "model/MailMsgIntf.h"
#include "tasks/MsgFilterProp.h"
#include "cmProp.h"

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <memory>

class TFileList;
class TTemplate;
struct TMacro;

namespace MailOptions {
Q_NAMESPACE

enum TMailConvertType {
    mctHTML = 0, mctPDF, mctTXT, mctDOC, mctRTF, mctXLS, mctTIFF, mctJPEG, mctEMF, mctEML, mctMSG, mctXHTML,
    mctPST, mctXPS, mctMBox, mctVCard
};
Q_ENUM_NS(TMailConvertType)

// As set members each is the bit of its ordinal.
enum TAttachOptionType {
    aotSave = 1 << 0, aotAttachPDF = 1 << 1, aotInfo = 1 << 2, aotUnpack = 1 << 3, aotEmbedImages = 1 << 4,
    aotFitImages = 1 << 5, aotConvertMsg = 1 << 6, aotSeparateMsg = 1 << 7, aotZipOriginal = 1 << 8,
    aotConvertDocuments = 1 << 9, aotSeparateDocuments = 1 << 10, aotAttachesFirst = 1 << 11,
    aotOneAttachPerMail = 1 << 12, aotManualSelect = 1 << 13
};
Q_DECLARE_FLAGS(TAttachOptions, TAttachOptionType)
Q_FLAG_NS(TAttachOptions)

enum TMailFieldType {
    mitSender = 1 << 0, mitRecipient = 1 << 1, mitCC = 1 << 2, mitBCC = 1 << 3, mitDate = 1 << 4,
    mitSubject = 1 << 5, mitBody = 1 << 6, mitRFCHeaders = 1 << 7, mitDateUTC = 1 << 8, mitSenderIP = 1 << 9
};
Q_DECLARE_FLAGS(TMailFields, TMailFieldType)
Q_FLAG_NS(TMailFields)

enum TFileNameOptionType { fnoClearSubject = 1 << 0, fnoSharepointCompatible = 1 << 1, fnoAnsiOnly = 1 << 2 };
Q_DECLARE_FLAGS(TFileNameOptions, TFileNameOptionType)
Q_FLAG_NS(TFileNameOptions)

enum TFormatOptionType { fotXHTML = 1 << 0, fotHTMLEmbedImages = 1 << 1 };
Q_DECLARE_FLAGS(TFormatOptions, TFormatOptionType)
Q_FLAG_NS(TFormatOptions)

enum TTextExportOptionType { tetUseHTMLBody = 1 << 0 };
Q_DECLARE_FLAGS(TTextExportOptions, TTextExportOptionType)
Q_FLAG_NS(TTextExportOptions)

enum TPrintMeta { pmNone = 0, pmTop = 1, pmNext = 2 };
Q_ENUM_NS(TPrintMeta)
enum TPageBreakPosition { pbpBefore = 0, pbpAfter = 1 };
Q_ENUM_NS(TPageBreakPosition)
} // namespace MailOptions
Q_DECLARE_OPERATORS_FOR_FLAGS(MailOptions::TAttachOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(MailOptions::TMailFields)
Q_DECLARE_OPERATORS_FOR_FLAGS(MailOptions::TFileNameOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(MailOptions::TFormatOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(MailOptions::TTextExportOptions)

// How attachments of one kind (those that failed, those of a type that
// cannot be converted) are handled and named.
class TMailAttachProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileNameTemplate READ FileNameTemplate WRITE SetFileNameTemplate)
    Q_PROPERTY(MailOptions::TAttachOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool cmdSave READ cmdSave WRITE SetcmdSave STORED false)
    Q_PROPERTY(bool cmdAttachPDF READ cmdAttachPDF WRITE SetcmdAttachPDF STORED false)
public:
    QString FileNameTemplate() const { return FFileNameTemplate; }
    void SetFileNameTemplate(const QString &Value) { FFileNameTemplate = Value; }
    MailOptions::TAttachOptions Options() const { return FOptions; }
    void SetOptions(MailOptions::TAttachOptions Value) { FOptions = Value; }
    bool cmdSave() const { return FOptions.testFlag(MailOptions::aotSave); }
    void SetcmdSave(bool Value) { FOptions.setFlag(MailOptions::aotSave, Value); }
    bool cmdAttachPDF() const { return FOptions.testFlag(MailOptions::aotAttachPDF); }
    void SetcmdAttachPDF(bool Value) { FOptions.setFlag(MailOptions::aotAttachPDF, Value); }

private:
    QString FFileNameTemplate = QStringLiteral("[mail]\\[attach]");
    MailOptions::TAttachOptions FOptions{MailOptions::aotSave};
};

// Where the message page forces page breaks: before or after each match of
// a regular expression. Plain fields, not saved.
class TMailLayoutProperties : public TCustomProperties
{
    Q_OBJECT
public:
    QString InsertPageBreak;
    MailOptions::TPageBreakPosition InsertPosition = MailOptions::pbpBefore;
};

// The output files of a job that are to be combined, each with the name it
// stands for (Map, parallel to Files).
class TMailCombineList
{
public:
    void Add(const QString &FileName, const QString &MapName);
    // Removes the entry of that name (letter case ignored); an unlisted name
    // changes nothing.
    void Remove(const QString &FileName);
    // Deletes every listed file except Destination (letter case ignored)
    // and empties the lists.
    void Clear(const QString &Destination);
    int Count() const { return int(Files.size()); }
    QStringList Files;
    QStringList Map;
};

// The texts offered for page headers and footers of messages.
class TMailCommentHelper : public TCommentHelper
{
public:
    QString MacroList() const override;
};

class TMailProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(bool CommentInInches READ CommentInInches)
    Q_PROPERTY(bool UseExternalCSS READ UseExternalCSS WRITE SetUseExternalCSS)
    Q_PROPERTY(QString ExternalCSSFile READ ExternalCSSFile WRITE SetExternalCSSFile)
    Q_PROPERTY(QString CSSStyleName READ CSSStyleName WRITE SetCSSStyleName)
    Q_PROPERTY(QString cmdExternalCSS READ ExternalCSSFile WRITE SetcmdExternalCSS STORED false)
    // Views onto the blocks of the HTML options, which save them.
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF STORED false)
    Q_PROPERTY(TPaperProperties *Paper READ Paper STORED false)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF STORED false)
    Q_PROPERTY(TPageTitle *Title READ Title STORED false)
    Q_PROPERTY(TPictureProperties *Picture READ Picture STORED false)
    Q_PROPERTY(TTXTFileProperties *Text READ Text)
    Q_PROPERTY(MailOptions::TTextExportOptions TextExportOptions READ TextExportOptions WRITE SetTextExportOptions)
    Q_PROPERTY(TDocFileProperties *Doc READ Doc)
    Q_PROPERTY(MailOptions::TMailFields Fields READ Fields WRITE SetFields)
    Q_PROPERTY(MailOptions::TAttachOptions Attach READ Attach WRITE SetAttach)
    Q_PROPERTY(TMailAttachProperties *ProblemAttach READ ProblemAttach)
    Q_PROPERTY(TMailAttachProperties *UnsupportedAttach READ UnsupportedAttach)
    Q_PROPERTY(MailOptions::TFormatOptions FormatOptions READ FormatOptions WRITE SetFormatOptions)
    Q_PROPERTY(MailOptions::TPrintMeta PrintMeta READ PrintMeta WRITE SetPrintMeta)
    Q_PROPERTY(bool UseFileNameTemplate READ UseFileNameTemplate WRITE SetUseFileNameTemplate STORED false)
    Q_PROPERTY(bool cmdHTMLEmbedImages READ cmdHTMLEmbedImages WRITE SetcmdHTMLEmbedImages STORED false)
    Q_PROPERTY(bool UseTemplateForSingleItem READ UseTemplateForSingleItem WRITE SetUseTemplateForSingleItem)
    Q_PROPERTY(MailOptions::TMailConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(THTMLConvertProperties *HTMLProperties READ HTMLProperties)
    Q_PROPERTY(QString FileNameTemplate READ FileNameTemplate WRITE SetFileNameTemplate)
    Q_PROPERTY(int Counter READ Counter WRITE SetCounter)
    Q_PROPERTY(bool cmdLastCounter READ cmdLastCounter WRITE SetcmdLastCounter STORED false)
    Q_PROPERTY(QString AttachNameTemplate READ AttachNameTemplate WRITE SetAttachNameTemplate)
    Q_PROPERTY(QString ExcludeAttachDocuments READ ExcludeAttachDocuments WRITE SetExcludeAttachDocuments)
    Q_PROPERTY(MailOptions::TMailConvertType AttachConvertType READ AttachConvertType WRITE SetAttachConvertType)
    Q_PROPERTY(QString AttachDefaultExt READ AttachDefaultExt WRITE SetAttachDefaultExt)
    Q_PROPERTY(MailOptions::TFileNameOptions FileNameOptions READ FileNameOptions WRITE SetFileNameOptions)
    Q_PROPERTY(bool DocConverterOFF READ DocConverterOFF WRITE SetDocConverterOFF)
    Q_PROPERTY(TMailLayoutProperties *Layout READ Layout)
    Q_PROPERTY(TMsgFilterProperties *Filter READ Filter)
    Q_PROPERTY(TPDFContentProperties *TOC READ TOC)
    Q_PROPERTY(bool wizardSelectFolder READ wizardSelectFolder STORED false)
    Q_PROPERTY(bool wizardSimpleFolder READ wizardSimpleFolder STORED false)
    Q_PROPERTY(bool wizardShowFile READ wizardShowFile STORED false)
    Q_PROPERTY(bool wizardSelectSimpleFile READ wizardSelectSimpleFile STORED false)
    Q_PROPERTY(bool wizardShowHeader READ wizardShowHeader STORED false)
    Q_PROPERTY(bool wizardShowTemplate READ wizardShowTemplate STORED false)
    Q_PROPERTY(bool wizardShowCSS READ wizardShowCSS STORED false)
    Q_PROPERTY(bool wizardShowComment READ wizardShowComment STORED false)
    Q_PROPERTY(bool wizardSelectPST READ wizardSelectPST STORED false)
    Q_PROPERTY(bool wizardSelectMBox READ wizardSelectMBox STORED false)
    Q_PROPERTY(bool wizardShowFields READ wizardShowFields STORED false)
    Q_PROPERTY(bool wizardShowAttachments READ wizardShowAttachments STORED false)
    Q_PROPERTY(bool wizardShowTextFont READ wizardShowTextFont STORED false)
    Q_PROPERTY(bool wizardShowDocCombineOptions READ wizardShowDocCombineOptions STORED false)
    Q_PROPERTY(bool wizardShowAttachSave READ wizardShowAttachSave STORED false)
    Q_PROPERTY(bool wizardShowAttachConvert READ wizardShowAttachConvert STORED false)
    Q_PROPERTY(bool wizardCanAttachConvert READ wizardCanAttachConvert STORED false)
    Q_PROPERTY(bool cmdSender READ cmdSender WRITE SetcmdSender STORED false)
    Q_PROPERTY(bool cmdRecipient READ cmdRecipient WRITE SetcmdRecipient STORED false)
    Q_PROPERTY(bool cmdCC READ cmdCC WRITE SetcmdCC STORED false)
    Q_PROPERTY(bool cmdBCC READ cmdBCC WRITE SetcmdBCC STORED false)
    Q_PROPERTY(bool cmdDate READ cmdDate WRITE SetcmdDate STORED false)
    Q_PROPERTY(bool cmdSubject READ cmdSubject WRITE SetcmdSubject STORED false)
    Q_PROPERTY(bool cmdBody READ cmdBody WRITE SetcmdBody STORED false)
    Q_PROPERTY(bool cmdHeaders READ cmdHeaders WRITE SetcmdHeaders STORED false)
    Q_PROPERTY(bool cmdDateUTC READ cmdDateUTC WRITE SetcmdDateUTC STORED false)
    Q_PROPERTY(bool cmdAttachSave READ cmdAttachSave WRITE SetcmdAttachSave STORED false)
    Q_PROPERTY(bool cmdAttachEmbedPDF READ cmdAttachEmbedPDF WRITE SetcmdAttachEmbedPDF STORED false)
    Q_PROPERTY(bool cmdAttachInfo READ cmdAttachInfo WRITE SetcmdAttachInfo STORED false)
    Q_PROPERTY(bool cmdAttachUnpack READ cmdAttachUnpack WRITE SetcmdAttachUnpack STORED false)
    Q_PROPERTY(bool cmdAttachEmbedImages READ cmdAttachEmbedImages WRITE SetcmdAttachEmbedImages STORED false)
    Q_PROPERTY(bool cmdAttachFitImages READ cmdAttachFitImages WRITE SetcmdAttachFitImages STORED false)
    Q_PROPERTY(bool cmdAttachConvertMsg READ cmdAttachConvertMsg WRITE SetcmdAttachConvertMsg STORED false)
    Q_PROPERTY(bool cmdAttachSeparateMsg READ cmdAttachSeparateMsg WRITE SetcmdAttachSeparateMsg STORED false)
    Q_PROPERTY(bool cmdClearSubject READ cmdClearSubject WRITE SetcmdClearSubject STORED false)
    Q_PROPERTY(bool cmdFileSharepoint READ cmdFileSharepoint WRITE SetcmdFileSharepoint STORED false)
    Q_PROPERTY(bool cmdAnsiFileNames READ cmdAnsiFileNames WRITE SetcmdAnsiFileNames STORED false)
    Q_PROPERTY(bool cmdTextUseHTMLBody READ cmdTextUseHTMLBody WRITE SetcmdTextUseHTMLBody STORED false)

public:
    TMailProperties();
    ~TMailProperties() override;
    // Options of a preview or a print: the header fields without the raw
    // header lines.
    template <class T = TMailProperties>
    static std::unique_ptr<T> CreatePrint()
    {
        auto p = TCustomProperties::CreatePrint<T>();
        p->SetFields(MailOptions::mitSender | MailOptions::mitRecipient | MailOptions::mitCC | MailOptions::mitBCC
                     | MailOptions::mitDate | MailOptions::mitSubject | MailOptions::mitBody);
        return p;
    }

    // --- saved properties
    // Header and footer sizes of the output are in inches.
    bool CommentInInches() const;
    bool UseExternalCSS() const { return FUseExternalCSS; }
    void SetUseExternalCSS(bool Value) { FUseExternalCSS = Value; }
    QString ExternalCSSFile() const { return FExternalCSSFile; }
    void SetExternalCSSFile(const QString &Value) { FExternalCSSFile = Value; }
    QString CSSStyleName() const { return FCSSStyleName; }
    void SetCSSStyleName(const QString &Value) { FCSSStyleName = Value; }
    void SetcmdExternalCSS(const QString &Value);
    TPDFFileProperties *PDF() const { return FHTMLProperties->PDF(); }
    TPaperProperties *Paper() const { return FHTMLProperties->Paper(); }
    TTIFFileProperties *TIFF() const { return FHTMLProperties->TIFF(); }
    TPageTitle *Title() const { return FHTMLProperties->Title(); }
    TPictureProperties *Picture() const { return FHTMLProperties->Picture(); }
    TTXTFileProperties *Text() const { return FText.get(); }
    MailOptions::TTextExportOptions TextExportOptions() const { return FTextExportOptions; }
    void SetTextExportOptions(MailOptions::TTextExportOptions Value) { FTextExportOptions = Value; }
    TDocFileProperties *Doc() const { return FDoc.get(); }
    MailOptions::TMailFields Fields() const { return FFields; }
    void SetFields(MailOptions::TMailFields Value) { FFields = Value; }
    MailOptions::TAttachOptions Attach() const { return FAttach; }
    // Outside loading, output types that cannot convert attachments save
    // them instead (ApplyAttachRule).
    void SetAttach(MailOptions::TAttachOptions Value);
    TMailAttachProperties *ProblemAttach() const { return FProblemAttach.get(); }
    TMailAttachProperties *UnsupportedAttach() const { return FUnsupportedAttach.get(); }
    MailOptions::TFormatOptions FormatOptions() const { return FFormatOptions; }
    void SetFormatOptions(MailOptions::TFormatOptions Value) { FFormatOptions = Value; }
    MailOptions::TPrintMeta PrintMeta() const { return FPrintMeta; }
    void SetPrintMeta(MailOptions::TPrintMeta Value) { FPrintMeta = Value; }
    // False: the destination's own file name is used instead of the
    // pattern.
    bool UseFileNameTemplate() const { return FUseFileNameTemplate; }
    void SetUseFileNameTemplate(bool Value) { FUseFileNameTemplate = Value; }
    bool cmdHTMLEmbedImages() const { return FFormatOptions.testFlag(MailOptions::fotHTMLEmbedImages); }
    void SetcmdHTMLEmbedImages(bool Value) { FFormatOptions.setFlag(MailOptions::fotHTMLEmbedImages, Value); }
    bool UseTemplateForSingleItem() const { return FUseTemplateForSingleItem; }
    void SetUseTemplateForSingleItem(bool Value) { FUseTemplateForSingleItem = Value; }
    MailOptions::TMailConvertType ConvertType() const { return FConvertType; }
    // Sets the output extension, the HTML options' type and what the type
    // needs of fields and attachments.
    void SetConvertType(MailOptions::TMailConvertType Value);
    THTMLConvertProperties *HTMLProperties() const { return FHTMLProperties.get(); }
    QString FileNameTemplate() const { return FFileNameTemplate; }
    void SetFileNameTemplate(const QString &Value);
    // First number of "n", "nn" and "mail_index"; -1: go on after
    // LastProcessedNumber.
    int Counter() const { return FCounter; }
    void SetCounter(int Value) { FCounter = Value; }
    bool cmdLastCounter() const { return FCounter == -1; }
    void SetcmdLastCounter(bool Value) { FCounter = Value ? -1 : 1; }
    QString AttachNameTemplate() const { return FAttachNameTemplate; }
    void SetAttachNameTemplate(const QString &Value);
    QString ExcludeAttachDocuments() const { return FExcludeAttachDocuments; }
    void SetExcludeAttachDocuments(const QString &Value) { FExcludeAttachDocuments = Value; }
    MailOptions::TMailConvertType AttachConvertType() const { return FAttachConvertType; }
    // Also sets AttachDefaultExt to the type's extension.
    void SetAttachConvertType(MailOptions::TMailConvertType Value);
    QString AttachDefaultExt() const { return FAttachDefaultExt; }
    void SetAttachDefaultExt(const QString &Value) { FAttachDefaultExt = Value; }
    MailOptions::TFileNameOptions FileNameOptions() const { return FFileNameOptions; }
    void SetFileNameOptions(MailOptions::TFileNameOptions Value) { FFileNameOptions = Value; }
    bool DocConverterOFF() const { return FDocConverterOFF; }
    void SetDocConverterOFF(bool Value) { FDocConverterOFF = Value; }
    TMailLayoutProperties *Layout() const { return FLayout.get(); }
    TMsgFilterProperties *Filter() const { return FFilter.get(); }
    TPDFContentProperties *TOC() const { return FTOC.get(); }
    // --- wizard decisions
    bool wizardSelectFolder() const;
    bool wizardSimpleFolder() const;
    bool wizardShowFile() const;
    bool wizardSelectSimpleFile() const { return FConvertType == MailOptions::mctXLS; }
    bool wizardShowHeader() const;
    bool wizardShowTemplate() const;
    bool wizardShowCSS() const;
    bool wizardShowComment() const;
    bool wizardSelectPST() const { return FConvertType == MailOptions::mctPST; }
    bool wizardSelectMBox() const { return FConvertType == MailOptions::mctMBox; }
    bool wizardShowFields() const;
    bool wizardShowAttachments() const;
    bool wizardShowTextFont() const;
    bool wizardShowDocCombineOptions() const;
    bool wizardShowAttachSave() const;
    bool wizardShowAttachConvert() const;
    bool wizardCanAttachConvert() const;
    // --- command-line aliases of Fields, Attach, FileNameOptions and
    // TextExportOptions members
    bool cmdSender() const { return FFields.testFlag(MailOptions::mitSender); }
    void SetcmdSender(bool Value) { FFields.setFlag(MailOptions::mitSender, Value); }
    bool cmdRecipient() const { return FFields.testFlag(MailOptions::mitRecipient); }
    void SetcmdRecipient(bool Value) { FFields.setFlag(MailOptions::mitRecipient, Value); }
    bool cmdCC() const { return FFields.testFlag(MailOptions::mitCC); }
    void SetcmdCC(bool Value) { FFields.setFlag(MailOptions::mitCC, Value); }
    bool cmdBCC() const { return FFields.testFlag(MailOptions::mitBCC); }
    void SetcmdBCC(bool Value) { FFields.setFlag(MailOptions::mitBCC, Value); }
    bool cmdDate() const { return FFields.testFlag(MailOptions::mitDate); }
    void SetcmdDate(bool Value) { FFields.setFlag(MailOptions::mitDate, Value); }
    bool cmdSubject() const { return FFields.testFlag(MailOptions::mitSubject); }
    void SetcmdSubject(bool Value) { FFields.setFlag(MailOptions::mitSubject, Value); }
    bool cmdBody() const { return FFields.testFlag(MailOptions::mitBody); }
    void SetcmdBody(bool Value) { FFields.setFlag(MailOptions::mitBody, Value); }
    bool cmdHeaders() const { return FFields.testFlag(MailOptions::mitRFCHeaders); }
    void SetcmdHeaders(bool Value) { FFields.setFlag(MailOptions::mitRFCHeaders, Value); }
    bool cmdDateUTC() const { return FFields.testFlag(MailOptions::mitDateUTC); }
    void SetcmdDateUTC(bool Value) { FFields.setFlag(MailOptions::mitDateUTC, Value); }
    // These write Attach directly, past the attachment rule.
    bool cmdAttachSave() const { return FAttach.testFlag(MailOptions::aotSave); }
    void SetcmdAttachSave(bool Value) { FAttach.setFlag(MailOptions::aotSave, Value); }
    bool cmdAttachEmbedPDF() const { return FAttach.testFlag(MailOptions::aotAttachPDF); }
    void SetcmdAttachEmbedPDF(bool Value);
    bool cmdAttachInfo() const { return FAttach.testFlag(MailOptions::aotInfo); }
    void SetcmdAttachInfo(bool Value) { FAttach.setFlag(MailOptions::aotInfo, Value); }
    bool cmdAttachUnpack() const { return FAttach.testFlag(MailOptions::aotUnpack); }
    void SetcmdAttachUnpack(bool Value) { FAttach.setFlag(MailOptions::aotUnpack, Value); }
    bool cmdAttachEmbedImages() const { return FAttach.testFlag(MailOptions::aotEmbedImages); }
    void SetcmdAttachEmbedImages(bool Value) { FAttach.setFlag(MailOptions::aotEmbedImages, Value); }
    bool cmdAttachFitImages() const { return FAttach.testFlag(MailOptions::aotFitImages); }
    void SetcmdAttachFitImages(bool Value) { FAttach.setFlag(MailOptions::aotFitImages, Value); }
    bool cmdAttachConvertMsg() const { return FAttach.testFlag(MailOptions::aotConvertMsg); }
    void SetcmdAttachConvertMsg(bool Value) { FAttach.setFlag(MailOptions::aotConvertMsg, Value); }
    bool cmdAttachSeparateMsg() const { return FAttach.testFlag(MailOptions::aotSeparateMsg); }
    void SetcmdAttachSeparateMsg(bool Value);
    bool cmdClearSubject() const { return FFileNameOptions.testFlag(MailOptions::fnoClearSubject); }
    void SetcmdClearSubject(bool Value) { FFileNameOptions.setFlag(MailOptions::fnoClearSubject, Value); }
    bool cmdFileSharepoint() const { return FFileNameOptions.testFlag(MailOptions::fnoSharepointCompatible); }
    void SetcmdFileSharepoint(bool Value) { FFileNameOptions.setFlag(MailOptions::fnoSharepointCompatible, Value); }
    bool cmdAnsiFileNames() const { return FFileNameOptions.testFlag(MailOptions::fnoAnsiOnly); }
    void SetcmdAnsiFileNames(bool Value) { FFileNameOptions.setFlag(MailOptions::fnoAnsiOnly, Value); }
    bool cmdTextUseHTMLBody() const { return FTextExportOptions.testFlag(MailOptions::tetUseHTMLBody); }
    void SetcmdTextUseHTMLBody(bool Value) { FTextExportOptions.setFlag(MailOptions::tetUseHTMLBody, Value); }

    // --- public, not saved
    // The last message number a mail job used, kept in the desktop
    // settings (key "Settings", value "LastProcessedNumber").
    int LastProcessedNumber() const { return FLastProcessedNumber; }
    void SetLastProcessedNumber(int Value);
    int DestinationIndex() const { return FDestinationIndex; }
    void NextDestinationFile() { ++FDestinationIndex; }
    // Made fresh for each options object: the style-sheet loader reloads
    // when it changes.
    QUuid GUID() const { return FGUID; }

    // --- operations
    bool InitDestination() override;
    // "pdfa" (letter case ignored): PDF output with PDF/A on.
    void SetConvertTypeStr(const QString &Value) override;
    void WriteXMLLogFileName(const QString &Value) override;
    // Also keeps the picture's size as given in pixels.
    void LoadFromIni(IPropertyStore &Ini) override;
    using TCustomProperties::LoadFromIni;
    // An output file named on the command line switches the name pattern
    // off.
    void CmdSetDestination(const QString &Value, QString &CmdConvertType) override;
    void CommitCmd() override;
    bool SaveAfterConvert() const override;
    // Fills one macro of a name pattern for a message with number Index.
    virtual void ProcessTemplateMacro(const std::shared_ptr<IMailMessage> &Msg, int Index, TMacro &Macro);

    // The output file name (without folder) of a message.
    QString GetFileNameByTemplate(const std::shared_ptr<IMailMessage> &Msg, int Index);
    // The path of a saved attachment relative to the job's attachment
    // folder, "/"-separated; it never leads out of that folder. Properties:
    // the pattern and options of a kind of attachment, else the job's own.
    QString GetAttachNameByTemplate(const QString &MsgFileName, const std::shared_ptr<IMailMessage> &Msg,
                                    const TMailAttachProperties *Properties, int AttachIndex,
                                    const std::shared_ptr<IMailAttach> &Attach, int Index);
    // The flags for MakeValidFileName of names made by these options.
    int PrepareFileNameOptions() const;
    // The built-in style sheet named CSSStyleName, else "MAILCSS1"; lines
    // joined by CR LF.
    QString GetDefaultCSS() const;
    bool IsEmbeddImages() const;
    bool IsMailFormat() const;
    // None of the header fields nor the body is written.
    bool OnlyAttachments() const;
    bool CanCombineAttaches() const;
    // Whether the job converts attached documents at all; which kinds can
    // be converted is the converters' to say.
    virtual bool CanConvertAttach(const std::shared_ptr<IMailAttach> &) const
    {
        return FAttach.testFlag(MailOptions::aotConvertDocuments);
    }

    // The default extension of an output type.
    static QString DefaultExtension(MailOptions::TMailConvertType Type);
    // A subject without its reply and forward prefixes ("RE: FW: Hello" is
    // "Hello"); a subject that is nothing but prefixes stays as it is.
    static QString ClearSubject(const QString &Subject);

protected:
    // The HTML options of command-line options come from the command line
    // too.
    void CreatedCmdMarked() override { FHTMLProperties->MarkCreatedCmd(); }

private:
    void ApplyAttachRule();
    TTemplate &AttachTemplate(const QString &Text);

    std::unique_ptr<THTMLConvertProperties> FHTMLProperties;
    std::unique_ptr<TTXTFileProperties> FText;
    std::unique_ptr<TDocFileProperties> FDoc;
    std::unique_ptr<TMailAttachProperties> FProblemAttach;
    std::unique_ptr<TMailAttachProperties> FUnsupportedAttach;
    std::unique_ptr<TMailLayoutProperties> FLayout;
    std::unique_ptr<TMsgFilterProperties> FFilter;
    std::unique_ptr<TPDFContentProperties> FTOC;
    std::unique_ptr<TTemplate> FFileTemplate;
    std::unique_ptr<TTemplate> FAttachTemplate;
    QString FAttachTemplateText; // the text FAttachTemplate was parsed from

    bool FUseExternalCSS = false;
    QString FExternalCSSFile;
    QString FCSSStyleName = QStringLiteral("MAILCSS1");
    MailOptions::TTextExportOptions FTextExportOptions;
    MailOptions::TMailFields FFields{MailOptions::mitSender | MailOptions::mitRecipient | MailOptions::mitDate
                                     | MailOptions::mitSubject | MailOptions::mitBody};
    MailOptions::TAttachOptions FAttach;
    MailOptions::TFormatOptions FFormatOptions;
    MailOptions::TPrintMeta FPrintMeta = MailOptions::pmNone;
    bool FUseFileNameTemplate = true;
    bool FUseTemplateForSingleItem = false;
    MailOptions::TMailConvertType FConvertType = MailOptions::mctPDF;
    QString FFileNameTemplate = QStringLiteral("[nn]. [date] - [subject:150]");
    int FCounter = 1;
    QString FAttachNameTemplate;
    QString FExcludeAttachDocuments;
    MailOptions::TMailConvertType FAttachConvertType = MailOptions::mctPDF;
    QString FAttachDefaultExt = QStringLiteral("pdf");
    MailOptions::TFileNameOptions FFileNameOptions{MailOptions::fnoClearSubject};
    bool FDocConverterOFF = false;
    int FLastProcessedNumber = 1;
    int FDestinationIndex = 0;
    QUuid FGUID;
};
