#pragma once
// The options of PDF output: version and PDF/A, compression, fonts, split
// size, document information, signature, encryption and viewer preferences,
// and the finishing steps that apply them to a written file.
//
// The passwords (owner, user, certificate) are secrets: they are copied
// between options objects but never written to a settings file, the failure
// dump or a log, and never shown in a command line.
#include "PDFFileOps.h"
#include "PDFInfoProp.h"
#include "cmFormatProp.h"

#include <QString>
#include <memory>

class TPDFSignProperties : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("Secret", "PFXPassword")
    Q_PROPERTY(QString PFXFile READ PFXFile WRITE SetPFXFile)
    Q_PROPERTY(QString PFXPassword READ PFXPassword WRITE SetPFXPassword)
    Q_PROPERTY(QString Location READ Location WRITE SetLocation)
    Q_PROPERTY(QString Contact READ Contact WRITE SetContact)
    Q_PROPERTY(QString Reason READ Reason WRITE SetReason)
    Q_PROPERTY(QString SignName READ SignName WRITE SetSignName)
public:
    // The certificate file and its password.
    QString PFXFile() const { return FPFXFile; }
    void SetPFXFile(const QString &Value) { FPFXFile = Value; }
    QString PFXPassword() const { return FPFXPassword; }
    void SetPFXPassword(const QString &Value) { FPFXPassword = Value; }
    QString Location() const { return FLocation; }
    void SetLocation(const QString &Value) { FLocation = Value; }
    QString Contact() const { return FContact; }
    void SetContact(const QString &Value) { FContact = Value; }
    QString Reason() const { return FReason; }
    void SetReason(const QString &Value) { FReason = Value; }
    // The name of the signature field.
    QString SignName() const { return FSignName; }
    void SetSignName(const QString &Value) { FSignName = Value; }

    // Certificate file, its password and the field name are all given.
    bool IsSign() const;

private:
    QString FPFXFile;
    QString FPFXPassword;
    QString FLocation;
    QString FContact;
    QString FReason;
    QString FSignName;
};

class TPDFEncryptProperties : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("Secret", "OwnerPassword;UserPassword")
public:
    // As set members each is the bit of its ordinal.
    enum TPDFUserPermissionType {
        eupCopy = 1 << 0,
        eupModify = 1 << 1,
        eupPrint = 1 << 2,
        eupFormFill = 1 << 3,
        eupAnnotation = 1 << 4,
        eupAccessibility = 1 << 5,
        eupDocAssembly = 1 << 6,
        eupHighResPrint = 1 << 7
    };
    Q_DECLARE_FLAGS(TPDFUserPermissions, TPDFUserPermissionType)
    Q_FLAG(TPDFUserPermissions)
    // 40-bit RC4, 128-bit RC4, 128-bit AES, 256-bit AES; the ordinal is the
    // strength number of the PDF operations.
    enum TPDFEncryptionStrength { es40 = 0, es128RC = 1, es128AES = 2, es256AES = 3 };
    Q_ENUM(TPDFEncryptionStrength)

private:
    Q_PROPERTY(bool IsEncrypt READ IsEncrypt WRITE SetIsEncrypt)
    Q_PROPERTY(TPDFUserPermissions UserPermissions READ UserPermissions WRITE SetUserPermissions)
    Q_PROPERTY(QString OwnerPassword READ OwnerPassword WRITE SetOwnerPassword)
    Q_PROPERTY(QString UserPassword READ UserPassword WRITE SetUserPassword)
    Q_PROPERTY(TPDFEncryptionStrength Strength READ Strength WRITE SetStrength)

public:
    // The output is encrypted.
    bool IsEncrypt() const { return FIsEncrypt; }
    void SetIsEncrypt(bool Value) { FIsEncrypt = Value; }
    // What a reader without the owner password may do.
    TPDFUserPermissions UserPermissions() const { return FUserPermissions; }
    void SetUserPermissions(TPDFUserPermissions Value) { FUserPermissions = Value; }
    // Writing a password that is not empty also switches encryption on.
    QString OwnerPassword() const { return FOwnerPassword; }
    void SetOwnerPassword(const QString &Value);
    QString UserPassword() const { return FUserPassword; }
    void SetUserPassword(const QString &Value);
    // 256-bit AES unless chosen otherwise.
    TPDFEncryptionStrength Strength() const { return FStrength; }
    void SetStrength(TPDFEncryptionStrength Value) { FStrength = Value; }

    bool HasPassword() const { return !FOwnerPassword.isEmpty() || !FUserPassword.isEmpty(); }
    TPDFPermissionFlags PermissionFlags() const;
    // The password that opens an encrypted output with the most rights.
    QString OpenPassword() const { return FOwnerPassword.isEmpty() ? FUserPassword : FOwnerPassword; }

private:
    bool FIsEncrypt = false;
    TPDFUserPermissions FUserPermissions;
    QString FOwnerPassword;
    QString FUserPassword;
    TPDFEncryptionStrength FStrength = es256AES;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPDFEncryptProperties::TPDFUserPermissions)

class TPDFViewProperties : public QObject
{
    Q_OBJECT
public:
    enum TPDFPageLayout {
        plSinglePage, plOneColum, plTwoColumnsOddLeft, plTwoColumnsOddRight, plTwoPagesOddLeft, plTwoPagesOddRight,
        plNoPreference
    };
    Q_ENUM(TPDFPageLayout)
    // In the order of the PDF page modes UseNone, UseOutlines, UseThumbs,
    // FullScreen, UseOC, UseAttachments.
    enum TPDFPageMode {
        ppmNormalView, ppmShowOutlines, ppmShowThumbnails, ppmFullScreen, ppmShowOptionalContent, ppmShowAttachments
    };
    Q_ENUM(TPDFPageMode)
    enum TPDFZoomMode { pzmDefault, pzmFitWindow, pzmFitWidth, pzm10, pzm25, pzm50, pzm75, pzm100, pzm150, pzm200, pzm400 };
    Q_ENUM(TPDFZoomMode)

private:
    Q_PROPERTY(TPDFPageLayout PageLayout READ PageLayout WRITE SetPageLayout)
    Q_PROPERTY(TPDFPageMode PageMode READ PageMode WRITE SetPageMode)
    Q_PROPERTY(TPDFZoomMode PageZoom READ PageZoom WRITE SetPageZoom)

public:
    TPDFPageLayout PageLayout() const { return FPageLayout; }
    void SetPageLayout(TPDFPageLayout Value) { FPageLayout = Value; }
    TPDFPageMode PageMode() const { return FPageMode; }
    void SetPageMode(TPDFPageMode Value) { FPageMode = Value; }
    TPDFZoomMode PageZoom() const { return FPageZoom; }
    void SetPageZoom(TPDFZoomMode Value) { FPageZoom = Value; }

    // No layout, mode or zoom chosen.
    bool IsDefault() const;
    // The open action of PageZoom: 0 none, -1 fit the window, -2 fit the
    // width, else the percentage.
    int OpenZoom() const;
    // Applies mode, layout and open action to a written file (opened with
    // Password when it is encrypted). False when the file could not be
    // changed (it is then unchanged) or no PDF operations are installed.
    bool UpdateDocument(const QString &FileName, const QString &Password = QString()) const;

private:
    TPDFPageLayout FPageLayout = plNoPreference;
    TPDFPageMode FPageMode = ppmNormalView;
    TPDFZoomMode FPageZoom = pzmDefault;
};

class TPDFFileProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TPDFCompression { hcFastest, hcNormal, hcMaximum };
    Q_ENUM(TPDFCompression)
    enum TPDFFontEmbedding { feNone, feFull, feSubset };
    Q_ENUM(TPDFFontEmbedding)
    // As set members each is the bit of its ordinal.
    enum TPDFOption { poFitToPage = 1 << 0, poNoSearchable = 1 << 1, poLinearized = 1 << 2 };
    Q_DECLARE_FLAGS(TPDFOptions, TPDFOption)
    Q_FLAG(TPDFOptions)
    enum TPDFFileFeatureType { pftPDFA = 1 << 0 };
    Q_DECLARE_FLAGS(TPDFFileFeatures, TPDFFileFeatureType)
    Q_FLAG(TPDFFileFeatures)

private:
    Q_PROPERTY(bool PDFA READ PDFA WRITE SetPDFA)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(TPDFSignProperties *Sign READ Sign)
    Q_PROPERTY(TPDFEncryptProperties *Encrypt READ Encrypt)
    Q_PROPERTY(TPDFInfoProperties *Info READ Info)
    Q_PROPERTY(TPDFCompression Compression READ Compression WRITE SetCompression)
    Q_PROPERTY(TPDFOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(TPDFFontEmbedding FontEmbedding READ FontEmbedding WRITE SetFontEmbedding)
    Q_PROPERTY(TPDFViewProperties *View READ View)
    Q_PROPERTY(int SplitSize READ SplitSize WRITE SetSplitSize)
    Q_PROPERTY(QString cmdSplitSize READ CmdSplitSize WRITE SetCmdSplitSize STORED false)

public:
    // AOwner: the job options that hold the block (not owned). The block
    // teaches them the convert type "pdfa": PDF output with PDFA set.
    explicit TPDFFileProperties(TCustomProperties *AOwner);
    ~TPDFFileProperties() override;

    bool PDFA() const { return FPDFA; }
    void SetPDFA(bool Value) { FPDFA = Value; }
    // "1." and a digit from 2 to 7: the number after the first "." (or the
    // whole text) is taken when it is in that range, else 4.
    QString Version() const { return FVersion; }
    void SetVersion(const QString &Value);
    TPDFSignProperties *Sign() const { return FSign.get(); }
    TPDFEncryptProperties *Encrypt() const { return FEncrypt.get(); }
    TPDFInfoProperties *Info() const { return FInfo.get(); }
    TPDFCompression Compression() const { return FCompression; }
    void SetCompression(TPDFCompression Value) { FCompression = Value; }
    TPDFOptions Options() const { return FOptions; }
    void SetOptions(TPDFOptions Value) { FOptions = Value; }
    TPDFFontEmbedding FontEmbedding() const { return FFontEmbedding; }
    void SetFontEmbedding(TPDFFontEmbedding Value) { FFontEmbedding = Value; }
    TPDFViewProperties *View() const { return FView.get(); }
    // The largest size of one output file in bytes; 0: no limit. Negative
    // values are taken as 0.
    int SplitSize() const { return FSplitSize; }
    void SetSplitSize(int Value);
    // The split size as size text ("100.00 KB", "2 MB"); a size beyond the
    // range of the split size is taken as the largest one.
    QString CmdSplitSize() const;
    void SetCmdSplitSize(const QString &Value);

    // What the output supports.
    TPDFFileFeatures Features() const { return FFeatures; }
    void SetFeatures(TPDFFileFeatures Value) { FFeatures = Value; }

    // The minor version: the third character of Version, 4 when it is no
    // digit.
    int VersionInt() const;

    // Writes the document information (the block's own Info when none is
    // given) into the written file FileName; false when it could not.
    bool SetInfo(const QString &FileName, const TPDFInfoProperties *AInfo = nullptr) const;
    // Writes the document information into the written file FileName (the
    // block's own Info when none is given) and encrypts it as Encrypt asks.
    // Raises EPDFFileError when the file is to be encrypted and is not.
    void FixProducer(const QString &FileName, const TPDFInfoProperties *AInfo = nullptr);
    // Encrypts the written file FileName in place when encryption is on:
    // with the owner and user passwords as they are (an empty user password
    // stays empty: readers then open the file with the permissions, not with
    // the owner's rights), the permissions and the strength. Raises
    // EPDFFileError when encryption is on and the file cannot be encrypted,
    // also when no password is set.
    void EncryptFile(const QString &FileName);
    // With poLinearized, replaces FileName by a linearised copy. A failure
    // leaves the file as it is (and answers false).
    bool Linearize(const QString &FileName);

    // Shown for PDF output; the encryption page not for PDF/A.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    bool FPDFA = false;
    QString FVersion;
    std::unique_ptr<TPDFSignProperties> FSign;
    std::unique_ptr<TPDFEncryptProperties> FEncrypt;
    std::unique_ptr<TPDFInfoProperties> FInfo;
    TPDFCompression FCompression = hcMaximum;
    TPDFOptions FOptions{poFitToPage};
    TPDFFontEmbedding FFontEmbedding = feNone;
    std::unique_ptr<TPDFViewProperties> FView;
    int FSplitSize = 0;
    TPDFFileFeatures FFeatures{pftPDFA};
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPDFFileProperties::TPDFOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPDFFileProperties::TPDFFileFeatures)
