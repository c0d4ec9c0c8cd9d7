/*
 * Checks the PDF option block: version, encryption, signature, split size, viewer preferences, and
 * the finishing steps FixProducer, EncryptFile and Linearize. The finishing tests run on the fake
 * operations and read back the recorded calls and the marks in the file. The last two tests follow
 * three known passwords, first through saving, loading and copying of options, then through a
 * whole conversion that fails on its second file. FilesWithSecrets then searches the files on disk
 * for them.
 */
#include "Formats/PDF/PDFFileProp.h"
#include "../FormatTestSupport.h"
#include "ConvMan.h"
#include "FakePDFOperations.h"
#include "FileList.h"
#include "GUITaskController.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A small job with a PDF and an HTML type, so that tests can see how the block reacts when the job
// does not produce PDF.
class TPDFJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { pjPDF, pjHTML };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)

public:
    // Goes through the setter because the initial value of FType alone would leave DefaultExt
    // unset.
    TPDFJob() { SetConvertType(pjPDF); }
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value)
    {
        FType = Value;
        DefaultExt = Value == pjPDF ? QStringLiteral("pdf") : QStringLiteral("html");
    }
    TPDFFileProperties *PDF() const { return FPDF.get(); }
    // The last test registers TPDFTestTask under this same number; the two must agree for the
    // converter to find the task.
    int ConvertTypeOrigin() const override { return 700; }

private:
    TJobType FType = pjPDF;
    std::unique_ptr<TPDFFileProperties> FPDF = std::make_unique<TPDFFileProperties>(this);
};

// Three distinct and unlikely texts, so that a hit in a file means that this very password was
// written there.
const QString OwnerSecret = QStringLiteral("0wner-Secret-7Q");
const QString UserSecret = QStringLiteral("User-Secret-3Z");
const QString PFXSecret = QStringLiteral("Pfx-Secret-9K");

// Setting the passwords also switches encryption on. The path of the certificate is no secret and
// may be saved.
void SetSecrets(TPDFFileProperties &pdf)
{
    pdf.Encrypt()->SetOwnerPassword(OwnerSecret);
    pdf.Encrypt()->SetUserPassword(UserSecret);
    pdf.Sign()->SetPFXFile(QStringLiteral("/certificates/me.pfx"));
    pdf.Sign()->SetPFXPassword(PFXSecret);
}

// Every file below Folder that holds one of the secrets, in UTF-8 or
// UTF-16, one per line.
std::string FilesWithSecrets(const QString &Folder)
{
    QStringList found;
    // Hidden and system files are included, as a password could end up in one of them too.
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray bytes = ReadTestFile(file);
        for (const QString &secret : {OwnerSecret, UserSecret, PFXSecret}) {
            // The bytes are in the byte order of the machine, two for each UTF-16 unit, so a text
            // of 15 units gives 30 bytes to search for.
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
            // A file is listed once for each secret it holds. The tests only ask whether the
            // result is empty.
            if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
                found << file;
        }
    }
    return found.join(u'\n').toStdString();
}

// Writes the output, finishes it with the job's PDF options, and breaks
// down unexpectedly on "bad.eml".
class TPDFTestTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *) override
    {
        WriteTestFile(Dest, "%PDF " + ReadTestFile(Source));
        // The cast relies on the task being run for a TPDFJob only. No information object is
        // given, so the block's own goes in.
        static_cast<TPDFJob *>(Properties())->PDF()->FixProducer(Dest);
        // The exception comes after the finishing, so the passwords have been used for this file
        // as well.
        if (Source.endsWith(QStringLiteral("bad.eml")))
            throw Exception(QStringLiteral("broken task"));
        return crOK;
    }
};

} // namespace

TEST(PDFFileProp, VersionRows)
{
    TPDFFileProperties pdf(nullptr);
    // A version that was never set reads as empty but still counts as 4, that is 1.4.
    EXPECT_EQ(pdf.Version(), QString());
    EXPECT_EQ(pdf.VersionInt(), 4);
    // A lone digit stands for the part after the dot, so "6" becomes 1.6, and text before the
    // number is passed over. Numbers outside 1.3 to 1.7 and unreadable ones give 1.4.
    struct TCase
    {
        const char *text;
        const char *version;
        int number;
    } cases[] = {
        {"1.3", "1.3", 3}, {"1.5", "1.5", 5}, {"1.7", "1.7", 7}, {"6", "1.6", 6}, {"2.0", "1.4", 4},
        {"", "1.4", 4},    {"1.8", "1.4", 4}, {"1.1", "1.4", 4}, {"1.x", "1.4", 4}, {"PDF 1.6", "1.6", 6},
    };
    for (const TCase &c : cases) {
        pdf.SetVersion(QString::fromLatin1(c.text));
        EXPECT_EQ(pdf.Version(), QLatin1String(c.version)) << c.text;
        EXPECT_EQ(pdf.VersionInt(), c.number) << c.text;
    }
}

TEST(PDFFileProp, EncryptionDefaultsPasswordsAndPermissions)
{
    TPDFFileProperties pdf(nullptr);
    TPDFEncryptProperties *encrypt = pdf.Encrypt();
    EXPECT_FALSE(encrypt->IsEncrypt());
    EXPECT_EQ(encrypt->Strength(), TPDFEncryptProperties::es256AES);
    EXPECT_EQ(encrypt->UserPermissions(), TPDFEncryptProperties::TPDFUserPermissions());
    EXPECT_EQ(pdf.Compression(), TPDFFileProperties::hcMaximum);
    EXPECT_EQ(pdf.Options(), TPDFFileProperties::TPDFOptions(TPDFFileProperties::poFitToPage));
    EXPECT_EQ(pdf.View()->PageLayout(), TPDFViewProperties::plNoPreference);
    EXPECT_TRUE(pdf.View()->IsDefault());

    // An empty password does not switch encryption on; a password with text does.
    encrypt->SetOwnerPassword(QString());
    EXPECT_FALSE(encrypt->IsEncrypt());
    encrypt->SetUserPassword(QStringLiteral("u"));
    EXPECT_TRUE(encrypt->IsEncrypt());
    // Setting a password switches encryption on again, even after it was turned off by hand.
    encrypt->SetIsEncrypt(false);
    encrypt->SetOwnerPassword(QStringLiteral("o"));
    EXPECT_TRUE(encrypt->IsEncrypt());
    // The user password "u" is still set, so the owner password takes precedence for opening.
    EXPECT_EQ(encrypt->OpenPassword(), QStringLiteral("o"));

    struct TCase
    {
        TPDFEncryptProperties::TPDFUserPermissionType permission;
        // A pointer to member lets each row name the one flag that its permission must set.
        bool TPDFPermissionFlags::*flag;
    } cases[] = {
        {TPDFEncryptProperties::eupPrint, &TPDFPermissionFlags::Print},
        {TPDFEncryptProperties::eupCopy, &TPDFPermissionFlags::Copy},
        {TPDFEncryptProperties::eupHighResPrint, &TPDFPermissionFlags::HighResPrint},
        {TPDFEncryptProperties::eupDocAssembly, &TPDFPermissionFlags::Assemble},
        {TPDFEncryptProperties::eupAccessibility, &TPDFPermissionFlags::AccessibilityCopy},
        {TPDFEncryptProperties::eupFormFill, &TPDFPermissionFlags::FillFields},
        {TPDFEncryptProperties::eupAnnotation, &TPDFPermissionFlags::AddNotes},
        {TPDFEncryptProperties::eupModify, &TPDFPermissionFlags::Change},
    };
    for (const TCase &c : cases) {
        encrypt->SetUserPermissions(c.permission);
        // Starting from default flags, the comparison of the whole structure also shows that no
        // other flag was touched.
        TPDFPermissionFlags expected;
        expected.*c.flag = true;
        EXPECT_EQ(encrypt->PermissionFlags(), expected) << c.permission;
    }

    EXPECT_FALSE(pdf.Sign()->IsSign());
    pdf.Sign()->SetPFXFile(QStringLiteral("a.pfx"));
    pdf.Sign()->SetPFXPassword(QStringLiteral("p"));
    // A certificate file and its password are not enough; the signature also needs a name.
    EXPECT_FALSE(pdf.Sign()->IsSign());
    pdf.Sign()->SetSignName(QStringLiteral("Signature1"));
    EXPECT_TRUE(pdf.Sign()->IsSign());
}

TEST(PDFFileProp, PDFAThroughTheConvertTypeAndWizardPages)
{
    TPDFJob job;
    job.SetConvertType(TPDFJob::pjHTML);
    // The type text "PDFA" does two things: it selects the PDF type and turns the PDF/A option on.
    job.SetConvertTypeStr(QStringLiteral("PDFA"));
    EXPECT_EQ(job.ConvertType(), TPDFJob::pjPDF);
    EXPECT_TRUE(job.PDF()->PDFA());
    // PDF/A does not allow encryption, so its page is hidden while the other options stay.
    EXPECT_FALSE(job.PDF()->ShowWizardPage(QStringLiteral("pdfencryption"), &job));
    EXPECT_TRUE(job.PDF()->ShowWizardPage(QStringLiteral("PDFOptions"), &job));
    job.PDF()->SetPDFA(false);
    EXPECT_TRUE(job.PDF()->ShowWizardPage(QStringLiteral("PDFEncryption"), &job));
    job.SetConvertType(TPDFJob::pjHTML);
    // With another output type the PDF pages are not shown at all.
    EXPECT_FALSE(job.PDF()->ShowWizardPage(QStringLiteral("PDFOptions"), &job));

    // A block that is gone leaves "pdfa" to nobody.
    TPDFJob other;
    other.SetConvertType(TPDFJob::pjHTML);
    // The block is given the job when it is created and is destroyed before the type text is set.
    // The job must not reach for it then, and its type stays HTML.
    auto block = std::make_unique<TPDFFileProperties>(&other);
    block.reset();
    other.SetConvertTypeStr(QStringLiteral("pdfa"));
    EXPECT_EQ(other.ConvertType(), TPDFJob::pjHTML);
}

TEST(PDFFileProp, SplitSizeAsSizeText)
{
    TPDFFileProperties pdf(nullptr);
    // Units count in steps of 1024: "1.5M" is 1.5 * 1048576 = 1572864. "9G" would be 9663676416,
    // too much for an int, and is held at the largest one. Text without a number gives 0.
    struct TCase
    {
        const char *text;
        int size;
    } cases[] = {
        {"100K", 102400},
        {"2 MB", 2097152},
        {"1.5M", 1572864},
        {"300", 300},
        {"0", 0},
        {"9G", std::numeric_limits<int>::max()},
        {"none", 0},
    };
    for (const TCase &c : cases) {
        pdf.SetCmdSplitSize(QString::fromLatin1(c.text));
        EXPECT_EQ(pdf.SplitSize(), c.size) << c.text;
    }
    pdf.SetSplitSize(102400);
    // Reading gives a rounded text with two decimals, not the text that was set.
    EXPECT_EQ(pdf.CmdSplitSize(), QStringLiteral("100.00 KB"));
    // A negative size is stored as 0.
    pdf.SetSplitSize(-5);
    EXPECT_EQ(pdf.SplitSize(), 0);
}

TEST(PDFFileProp, FinishingEncryptsAsChosen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    // The rows differ in passwords and switch. The strength varies too, to show that the chosen
    // one reaches the operations.
    struct TCase
    {
        const char *what;
        const char *owner;
        const char *user;
        bool switchedOff;
        TPDFEncryptProperties::TPDFEncryptionStrength strength;
        bool encrypts;
        bool raises;
    } cases[] = {
        {"no encryption", "", "", false, TPDFEncryptProperties::es256AES, false, false},
        {"both passwords", "own", "use", false, TPDFEncryptProperties::es128RC, true, false},
        {"owner only: no user password is made up", "own", "", false, TPDFEncryptProperties::es40, true, false},
        {"user only", "", "use", false, TPDFEncryptProperties::es128AES, true, false},
        {"switched off", "own", "use", true, TPDFEncryptProperties::es256AES, false, false},
        {"switched on without password", "", "", false, TPDFEncryptProperties::es256AES, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TFakePDFOperationsScope fake;
        TPDFFileProperties pdf(nullptr);
        pdf.Info()->SetTitle(QStringLiteral("Own"));
        pdf.Encrypt()->SetOwnerPassword(QLatin1String(c.owner));
        pdf.Encrypt()->SetUserPassword(QLatin1String(c.user));
        pdf.Encrypt()->SetStrength(c.strength);
        pdf.Encrypt()->SetUserPermissions(TPDFEncryptProperties::eupPrint | TPDFEncryptProperties::eupCopy);
        // Must follow the passwords, as setting one of them switches encryption back on.
        if (c.switchedOff)
            pdf.Encrypt()->SetIsEncrypt(false);
        // Encryption is wanted but there is no password, which has to raise an error instead of
        // leaving a readable file without notice.
        if (c.raises)
            pdf.Encrypt()->SetIsEncrypt(true);
        // Written anew for each row, because the fake leaves its marks in the file.
        WriteTestFile(file, "%PDF\n");
        TPDFInfoProperties given;
        given.SetTitle(QStringLiteral("Given"));
        if (c.raises) {
            EXPECT_THROW(pdf.FixProducer(file, &given), EPDFFileError);
        } else {
            pdf.FixProducer(file, &given);
        }
        // The information goes in first, the given one.
        ASSERT_FALSE(fake.Ops->Calls.isEmpty());
        EXPECT_EQ(fake.Ops->Calls.first(), QStringLiteral("SetInformation Given"));
        // ASSERT stops the test here, as first() must not be called on an empty list.
        ASSERT_EQ(fake.Ops->Encrypted.size(), c.encrypts ? 1 : 0);
        if (c.encrypts) {
            const TFakePDFOperations::TEncryptCall &call = fake.Ops->Encrypted.first();
            // Source and target are the same path, so the file is encrypted in place.
            EXPECT_EQ(call.Source, file);
            EXPECT_EQ(call.Dest, file);
            EXPECT_EQ(call.Owner, QLatin1String(c.owner));
            // For the owner only row this expects an empty text, so the missing user password
            // reaches the operations as empty.
            EXPECT_EQ(call.User, QLatin1String(c.user));
            EXPECT_EQ(call.Strength, int(c.strength));
            // The two permissions that were set arrive, and one that was not set stays off.
            EXPECT_TRUE(call.Permissions.Print && call.Permissions.Copy && !call.Permissions.Change);
            EXPECT_TRUE(ReadTestFile(file).startsWith("ENCRYPTED"));
        }
        // Without a given information object the block's own goes in.
        fake.Ops->Calls.clear();
        if (!c.raises) {
            pdf.FixProducer(file);
            EXPECT_EQ(fake.Ops->Calls.first(), QStringLiteral("SetInformation Own"));
        }
    }
}

TEST(PDFFileProp, EncryptionThatCannotBeDoneIsReported)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    WriteTestFile(file, "%PDF\n");
    TPDFFileProperties pdf(nullptr);
    // This alone switches encryption on.
    pdf.Encrypt()->SetUserPassword(QStringLiteral("pw-Xq9"));
    // No PDF operations installed.
    EXPECT_THROW(pdf.EncryptFile(file), EPDFFileError);
    TFakePDFOperationsScope fake;
    fake.Ops->Fail = true;
    try {
        pdf.EncryptFile(file);
        // Reached only if EncryptFile returns without an exception.
        ADD_FAILURE() << "no error";
    } catch (const EPDFFileError &e) {
        // The reason given by the operations is passed on in the message, but the password must
        // not appear in it.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("refused")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("pw-Xq9")));
    }
    EXPECT_EQ(ReadTestFile(file), "%PDF\n");
}

TEST(PDFFileProp, LinearizingReplacesTheFileOnlyOnSuccess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    TFakePDFOperationsScope fake;
    TPDFFileProperties pdf(nullptr);
    WriteTestFile(file, "%PDF\n");
    // The option is off by default, so the file is left alone and the operations are not asked.
    EXPECT_FALSE(pdf.Linearize(file));
    EXPECT_TRUE(fake.Ops->Calls.isEmpty());

    pdf.SetOptions(TPDFFileProperties::poLinearized);
    // The third column is the password needed to open the file: the owner password if there is
    // one, else the user password, else an empty text.
    struct TCase
    {
        const char *owner;
        const char *user;
        const char *password;
    } cases[] = {{"", "", ""}, {"own", "use", "own"}, {"", "use", "use"}};
    for (const TCase &c : cases) {
        // Both passwords are set in each row, also to empty, so nothing remains from the row
        // before.
        pdf.Encrypt()->SetOwnerPassword(QLatin1String(c.owner));
        pdf.Encrypt()->SetUserPassword(QLatin1String(c.user));
        WriteTestFile(file, "%PDF\n");
        EXPECT_TRUE(pdf.Linearize(file));
        EXPECT_EQ(ReadTestFile(file), "LINEARIZED\n%PDF\n");
        EXPECT_EQ(fake.Ops->LinearizePasswords.last(), QLatin1String(c.password));
    }
    fake.Ops->Fail = true;
    WriteTestFile(file, "%PDF\n");
    EXPECT_FALSE(pdf.Linearize(file));
    // The refused call leaves the old content in place, without the LINEARIZED mark.
    EXPECT_EQ(ReadTestFile(file), "%PDF\n");
    // No copy is left behind.
    EXPECT_EQ(QDir(GetRunTempDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
}

TEST(PDFFileProp, ViewerPreferences)
{
    TPDFViewProperties view;
    // A percentage is passed as it is, while 0 stands for no preference, -1 for fitting the window
    // and -2 for fitting the width.
    struct TCase
    {
        TPDFViewProperties::TPDFZoomMode zoom;
        int open;
    } cases[] = {{TPDFViewProperties::pzmDefault, 0}, {TPDFViewProperties::pzmFitWindow, -1},
                 {TPDFViewProperties::pzmFitWidth, -2}, {TPDFViewProperties::pzm10, 10},
                 {TPDFViewProperties::pzm75, 75},       {TPDFViewProperties::pzm400, 400}};
    for (const TCase &c : cases) {
        view.SetPageZoom(c.zoom);
        EXPECT_EQ(view.OpenZoom(), c.open) << c.zoom;
    }
    // No operations are installed yet, so the update reports failure and raises nothing.
    EXPECT_FALSE(view.UpdateDocument(QStringLiteral("/none.pdf")));
    TFakePDFOperationsScope fake;
    view.SetPageMode(TPDFViewProperties::ppmShowOutlines);
    view.SetPageLayout(TPDFViewProperties::plTwoPagesOddLeft);
    EXPECT_FALSE(view.IsDefault());
    EXPECT_TRUE(view.UpdateDocument(QStringLiteral("/out.pdf")));
    // Page mode 1, layout 4 and zoom 400. The zoom is left from the last row of the loop.
    EXPECT_EQ(fake.Ops->Calls, QStringList{QStringLiteral("View 1 4 400")});
}

TEST(PDFFileProp, RoundTripKeepsEverythingButTheSecrets)
{
    TPDFJob job;
    TPDFFileProperties *pdf = job.PDF();
    pdf->SetPDFA(true);
    pdf->SetVersion(QStringLiteral("1.7"));
    pdf->SetCompression(TPDFFileProperties::hcFastest);
    pdf->SetOptions(TPDFFileProperties::poNoSearchable | TPDFFileProperties::poLinearized);
    pdf->SetFontEmbedding(TPDFFileProperties::feSubset);
    pdf->SetSplitSize(5000000);
    // The characters < > and & have a meaning in XML and must come back unchanged.
    pdf->Info()->SetTitle(QStringLiteral("Quarterly <report> & notes"));
    pdf->Info()->SetProducer(QStringLiteral("Press"));
    pdf->Sign()->SetLocation(QStringLiteral("Office"));
    pdf->Sign()->SetSignName(QStringLiteral("Sig"));
    pdf->Encrypt()->SetUserPermissions(TPDFEncryptProperties::eupPrint | TPDFEncryptProperties::eupHighResPrint);
    pdf->Encrypt()->SetStrength(TPDFEncryptProperties::es128AES);
    pdf->View()->SetPageMode(TPDFViewProperties::ppmFullScreen);
    pdf->View()->SetPageZoom(TPDFViewProperties::pzm150);
    SetSecrets(*pdf);

    QTemporaryDir dir;
    TPDFJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("poNoSearchable,poLinearized"));
    EXPECT_TRUE(text.contains("eupPrint,eupHighResPrint"));
    EXPECT_FALSE(text.contains("cmdSplitSize"));
    // Compared without the secrets, as those are meant to differ after loading.
    EXPECT_EQ(SavedDiff(SavedValues(back, false), SavedValues(job, false)), "");
    EXPECT_NE(SavedValues(back), SavedValues(TPDFJob()));
    EXPECT_EQ(back.PDF()->Version(), QStringLiteral("1.7"));
    // The switch is saved but the passwords are not. FixProducer raises an error in that state, so
    // a loaded job cannot write an unencrypted file without notice.
    EXPECT_TRUE(back.PDF()->Encrypt()->IsEncrypt());
    EXPECT_TRUE(back.PDF()->Encrypt()->OwnerPassword().isEmpty());
    EXPECT_TRUE(back.PDF()->Sign()->PFXPassword().isEmpty());
    EXPECT_EQ(FilesWithSecrets(dir.path()), "");

    // Copies between options keep the secrets, by name.
    TPDFJob copy;
    // Assign works in memory and writes no file, so here the passwords have to come along.
    copy.Assign(job);
    EXPECT_EQ(SavedDiff(SavedValues(copy), SavedValues(job)), "");
    EXPECT_EQ(copy.PDF()->Encrypt()->UserPassword(), UserSecret);
    TPDFFileProperties block(nullptr);
    block.Assign(*pdf);
    EXPECT_EQ(block.Sign()->PFXPassword(), PFXSecret);

    // A command line never shows them.
    EXPECT_FALSE(job.IsCmdKeyVisible(QStringLiteral("PDF.Encrypt.OwnerPassword")));
    // The key is in lower case: hiding a password must not depend on how its name is spelled.
    EXPECT_FALSE(job.IsCmdKeyVisible(QStringLiteral("PDF.Encrypt.userpassword")));
    EXPECT_FALSE(job.IsCmdKeyVisible(QStringLiteral("PDF.Sign.PFXPassword")));
    EXPECT_TRUE(job.IsCmdKeyVisible(QStringLiteral("PDF.Encrypt.Strength")));
    // Only the password of the certificate is hidden, not the path to it.
    EXPECT_TRUE(job.IsCmdKeyVisible(QStringLiteral("PDF.Sign.PFXFile")));
}

TEST(PDFFileProp, SecretsAreInNoFileAfterAJobThatUsedThem)
{
    TFakePDFOperationsScope fake;
    ConverterManager().SetTask(700, MakeTaskClass<TPDFTestTask>(QStringLiteral("TPDFTestTask")));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    const QString out = dir.filePath(QStringLiteral("out/"));
    const QString desktop = UserDataFolder() + QStringLiteral("/desktop.xml");
    // The folder has to exist before the settings file can be written into it.
    QDir().mkpath(UserDataFolder());
    {
        TPDFJob job;
        SetSecrets(*job.PDF());
        job.PDF()->SetOptions(TPDFFileProperties::poLinearized);
        // The order matters: "a.eml" is finished before "bad.eml" ends the run, so a.pdf and its
        // record in Encrypted exist.
        for (const char *name : {"a.eml", "bad.eml"}) {
            WriteTestFile(in + QLatin1String(name), name);
            job.List()->Add(in + QLatin1String(name));
        }
        job.List()->FindBasePath();
        job.SetDestination(out);
        job.SetLogFileName(dir.filePath(QStringLiteral("job.log")));
        // The most talkative log gives a password the best chance to show up in it.
        job.SetLogVerbosity(TCustomProperties::lvDetail);
        job.WriteXMLLogFileName(dir.filePath(QStringLiteral("job.xml")));
        // The user interface keeps the job's options in the desktop settings.
        {
            TXMLIni ini(desktop);
            ASSERT_TRUE(ini.OpenKey(QStringLiteral("Desktop\\Properties"), true));
            job.SaveToIni(static_cast<IXMLIni &>(ini));
            ASSERT_TRUE(ini.Flush());
        }
        TCustomConverter converter(&job);
        converter.SetController(std::make_shared<TGUITaskController>(&job));
        // "bad.eml" breaks down unexpectedly: the failure dump is written.
        EXPECT_THROW(converter.Execute(), Exception);
        // TPDFTestTask calls only FixProducer, so linearizing is done by hand to have the password
        // used there too.
        job.PDF()->Linearize(out + QStringLiteral("a.pdf"));
    }
    // The secrets were used ...
    ASSERT_EQ(fake.Ops->Encrypted.size(), 2);
    EXPECT_EQ(fake.Ops->Encrypted.first().Owner, OwnerSecret);
    EXPECT_EQ(fake.Ops->Encrypted.first().User, UserSecret);
    // Both passwords are set, and the owner password is the one used for opening.
    EXPECT_EQ(fake.Ops->LinearizePasswords, QStringList{OwnerSecret});
    // ... and every file the program wrote is there, without them.
    for (const QString &file : {UserDataFolder() + QStringLiteral("/Properties.xml"), desktop,
                                dir.filePath(QStringLiteral("job.log")), dir.filePath(QStringLiteral("job.xml")),
                                out + QStringLiteral("a.pdf")})
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // Shows that the failure did reach the log and that the log is not just an empty file.
    EXPECT_TRUE(ReadTestFile(dir.filePath(QStringLiteral("job.log"))).contains("broken task"));
    EXPECT_EQ(FilesWithSecrets(dir.path()), "");
    // The home folder is searched as well, for files written outside the folder of this test.
    EXPECT_EQ(FilesWithSecrets(QDir::homePath()), "");
}

#include "PDFFileProp_test.moc"
