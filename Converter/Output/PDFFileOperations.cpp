#include "PDFFileOperations.h"

#include "DefPDFCombine.h"
#include "ImageDetails.h"
#include "MetafileImage.h"

#include "Formats/PDF/PDFFileOps.h"
#include "PDFInfoProp.h"
#include "xPDF7.h"

#include <QFileInfo>

namespace {

// The options see the error text users read; the library's own words stay
// in the detail for logs.
QString Describe(const TPDFErrorInfo &Error)
{
    return Error.Described();
}

class TPDFLayerOperations final : public IPDFFileOperations
{
public:
    bool Encrypt(const QString &Source, const QString &Dest, const QString &OwnerPassword,
                 const QString &UserPassword, const TPDFPermissionFlags &Permissions, int Strength,
                 QString &Error) override
    {
        const int permissions = EncodePermissions(Permissions.Print, Permissions.Copy, Permissions.HighResPrint,
                                                  Permissions.Assemble, Permissions.AccessibilityCopy,
                                                  Permissions.FillFields, Permissions.AddNotes, Permissions.Change);
        // Without an owner password the user password is the only one: an
        // empty owner password would open the file with every right.
        const QString owner = OwnerPassword.isEmpty() ? UserPassword : OwnerPassword;
        return Check([&](TPDFErrorInfo *E) { return EncryptPDFFile(Source, Dest, owner, UserPassword, permissions, Strength, E); }, Error);
    }
    bool SetInformation(const QString &FileName, const TPDFInfoProperties &Info, QString &Error) override
    {
        return Check([&](TPDFErrorInfo *E) { return SetPDFFileInformation(FileName, &Info, false, E); }, Error);
    }
    bool Linearize(const QString &Source, const QString &Password, const QString &Dest, QString &Error) override
    {
        return Check([&](TPDFErrorInfo *E) { return LinearizePDFFile(Source, Password, Dest, E); }, Error);
    }
    bool SetViewerPreferences(const QString &FileName, const QString &Password, int PageMode, int PageLayout,
                              int OpenZoom, QString &Error) override
    {
        return Check([&](TPDFErrorInfo *E) { return SetPDFViewerPreferences(FileName, Password, PageMode, PageLayout, OpenZoom, E); }, Error);
    }
    int PageCount(const QString &FileName) override
    {
        TxPDF pdf;
        return pdf.LoadFromFile(FileName) == 1 ? pdf.PageCount() : -1;
    }
    bool ExtractPages(const QString &Source, const QString &PageList, const QString &Dest, QString &Error) override
    {
        return Check([&](TPDFErrorInfo *E) { return ExtractFilePages(Source, QString(), PageList, Dest, E); }, Error);
    }
    bool Merge(const QStringList &Files, const QString &Dest, QString &Error) override
    {
        return Check([&](TPDFErrorInfo *E) { return MergePDFFiles(Files, Dest, E); }, Error);
    }

private:
    // Runs one routine of the PDF layer with an error record of its own (the
    // installed object is shared between job threads).
    template <typename F> static bool Check(F &&Routine, QString &Error)
    {
        TPDFErrorInfo info;
        const bool ok = Routine(&info);
        if (!ok)
            Error = Describe(info);
        return ok;
    }
};

} // namespace

void RegisterOutputModules()
{
    SetPDFFileOperations(std::make_shared<TPDFLayerOperations>());
    // Every QImageReader of the program reads metafiles from here on.
    RegisterMetafileFormat();
    SetImageParamsReader(ReadPictureParams);
    RegisterPDFCombine();
}
