/*
 * Turns the chosen PDF options into calls on the installed PDF operations and limits version and
 * split size to their ranges. For a written file, FixProducer puts in the information and then
 * encrypts; Linearize can follow, because it opens the file with the password used for encrypting.
 * With no operations installed, encryption that is switched on raises an error, while the other
 * steps just answer false.
 */
#include "PDFFileProp.h"
#include "FileNameBytes.h"
#include "cmProp.h"
#include "xFileUtil.h"

#include <QFile>
#include <QPointer>
#include <algorithm>
#include <limits>

// ---------------------------------------------------------------------------
// Signature, encryption, viewer preferences

bool TPDFSignProperties::IsSign() const
{
    return !FPFXFile.isEmpty() && !FPFXPassword.isEmpty() && !FSignName.isEmpty();
}

void TPDFEncryptProperties::SetOwnerPassword(const QString &Value)
{
    FOwnerPassword = Value;
    // Clearing a password does not switch encryption off again. If both end up empty while
    // FIsEncrypt is still set, EncryptFile raises an error instead of leaving a readable file.
    if (!Value.isEmpty())
        FIsEncrypt = true;
}

void TPDFEncryptProperties::SetUserPassword(const QString &Value)
{
    FUserPassword = Value;
    if (!Value.isEmpty())
        FIsEncrypt = true;
}

TPDFPermissionFlags TPDFEncryptProperties::PermissionFlags() const
{
    TPDFPermissionFlags flags;
    // Copied flag by flag because the set and the struct list the permissions in different orders.
    flags.Print = FUserPermissions.testFlag(eupPrint);
    flags.Copy = FUserPermissions.testFlag(eupCopy);
    flags.HighResPrint = FUserPermissions.testFlag(eupHighResPrint);
    flags.Assemble = FUserPermissions.testFlag(eupDocAssembly);
    flags.AccessibilityCopy = FUserPermissions.testFlag(eupAccessibility);
    flags.FillFields = FUserPermissions.testFlag(eupFormFill);
    flags.AddNotes = FUserPermissions.testFlag(eupAnnotation);
    flags.Change = FUserPermissions.testFlag(eupModify);
    return flags;
}

bool TPDFViewProperties::IsDefault() const
{
    return FPageLayout == plNoPreference && FPageMode == ppmNormalView && FPageZoom == pzmDefault;
}

int TPDFViewProperties::OpenZoom() const
{
    static constexpr int percent[] = {10, 25, 50, 75, 100, 150, 200, 400};
    switch (FPageZoom) {
    case pzmDefault:
        return 0;
    case pzmFitWindow:
        return -1;
    case pzmFitWidth:
        return -2;
    default:
        // The table must follow the order of TPDFZoomMode from pzm10 on. For pzm75 the index is 6
        // - 3 = 3, which gives 75.
        return percent[FPageZoom - pzm10];
    }
}

bool TPDFViewProperties::UpdateDocument(const QString &FileName, const QString &Password) const
{
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    if (!ops)
        return false;
    QString error;
    // Mode and layout go out as plain ordinals, so reordering either enum changes what is written
    // into the file. The error text is dropped; the caller sees only false.
    return ops->SetViewerPreferences(FileName, Password, FPageMode, FPageLayout, OpenZoom(), error);
}

// ---------------------------------------------------------------------------
// The PDF block

TPDFFileProperties::TPDFFileProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FSign(std::make_unique<TPDFSignProperties>()),
      FEncrypt(std::make_unique<TPDFEncryptProperties>()), FInfo(std::make_unique<TPDFInfoProperties>()),
      FView(std::make_unique<TPDFViewProperties>())
{
    if (!AOwner)
        return;
    // The options outlive the call only as long as the block does; a block
    // that is gone leaves the text to nobody.
    QPointer<TPDFFileProperties> self(this);
    AOwner->RegisterConvertTypeInterceptor(
        QStringLiteral("pdfa"),
        [self, AOwner](void *, const QString &) {
            if (!self)
                return;
            // The type text becomes plain "pdf", and PDF/A survives only as the flag on this
            // block.
            AOwner->SetConvertTypeStr(QStringLiteral("pdf"));
            self->SetPDFA(true);
        },
        nullptr);
}

TPDFFileProperties::~TPDFFileProperties() = default;

void TPDFFileProperties::SetVersion(const QString &Value)
{
    // "1.7" gives 7 and a bare "5" gives "1.5". "2.0" (0 is out of range) and "1.6.1" ("6.1" is no
    // integer) both fall back to "1.4".
    const qsizetype dot = Value.indexOf(u'.');
    const QString minorText = dot < 0 ? Value : Value.mid(dot + 1);
    bool ok = false;
    int minor = minorText.trimmed().toInt(&ok);
    if (!ok || minor < 2 || minor > 7)
        minor = 4;
    FVersion = QStringLiteral("1.") + QString::number(minor);
}

int TPDFFileProperties::VersionInt() const
{
    // FVersion is empty until SetVersion is called, hence the size check and the 4 below. The
    // limit of 128 keeps out other Unicode digits, for which subtracting '0' would give a wrong
    // number.
    if (FVersion.size() >= 3 && FVersion[2].isDigit() && FVersion[2].unicode() < 128)
        return FVersion[2].unicode() - u'0';
    return 4;
}

void TPDFFileProperties::SetSplitSize(int Value)
{
    FSplitSize = std::max(0, Value);
}

QString TPDFFileProperties::CmdSplitSize() const
{
    return FormatFileSize(true, FSplitSize);
}

void TPDFFileProperties::SetCmdSplitSize(const QString &Value)
{
    const qint64 size = ParseFileSize(Value);
    // Limited while still 64 bits wide: 3221225472 bytes become 2147483647. A bare cast would make
    // it negative, and SetSplitSize would turn that into 0, which means no limit.
    SetSplitSize(int(std::min<qint64>(size, std::numeric_limits<int>::max())));
}

bool TPDFFileProperties::SetInfo(const QString &FileName, const TPDFInfoProperties *AInfo) const
{
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    QString error;
    return ops && ops->SetInformation(FileName, AInfo ? *AInfo : *FInfo, error);
}

void TPDFFileProperties::FixProducer(const QString &FileName, const TPDFInfoProperties *AInfo)
{
    // The information goes in first: once the file is encrypted its entries
    // are encrypted with it.
    SetInfo(FileName, AInfo);
    EncryptFile(FileName);
}

void TPDFFileProperties::EncryptFile(const QString &FileName)
{
    if (!FEncrypt->IsEncrypt())
        return;
    // Checked before the operations are fetched, so a missing password is reported as such even
    // where no implementation is installed.
    if (!FEncrypt->HasPassword())
        throw EPDFFileError(QStringLiteral("The PDF file is to be encrypted, but no password is set: ") + FileName);
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    if (!ops)
        throw EPDFFileError(QStringLiteral("PDF files cannot be encrypted here: ") + FileName);
    QString error;
    // Source and destination are the same file, so the output is encrypted in place and keeps its
    // name.
    if (!ops->Encrypt(FileName, FileName, FEncrypt->OwnerPassword(), FEncrypt->UserPassword(),
                      FEncrypt->PermissionFlags(), FEncrypt->Strength(), error))
        throw EPDFFileError(QStringLiteral("The PDF file could not be encrypted: ") + FileName
                            + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
}

bool TPDFFileProperties::Linearize(const QString &FileName)
{
    if (!FOptions.testFlag(poLinearized))
        return false;
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    if (!ops)
        return false;
    // The linearised copy is built in a temporary file and takes the place of the output only once
    // it is complete, so a failure halfway does not touch the output.
    const QString copy = MakeTempFileNameInTempDir(QStringLiteral(".pdf"));
    if (copy.isEmpty())
        return false;
    // EncryptFile may already have run on this file. With encryption off, passwords that are still
    // stored are ignored, since the file opens without one.
    const QString password = FEncrypt->IsEncrypt() ? FEncrypt->OpenPassword() : QString();
    QString error;
    if (ops->Linearize(FileName, password, copy, error) && ReplaceFileWith(FileName, copy))
        return true;
    RemoveFilePath(copy);
    return false;
}

bool TPDFFileProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!Properties || !Properties->IsConvertTo(QStringLiteral("PDF")))
        return false;
    // PDF/A does not allow encryption, so its page is hidden once FPDFA is set. The name is
    // compared without regard to case.
    if (Page.compare(u"PDFEncryption", Qt::CaseInsensitive) == 0)
        return !FPDFA;
    return true;
}
