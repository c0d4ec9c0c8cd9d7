// Every kind of output a job writes, on a file system too small for it and
// on one with room: on the small one the job fails with the system's reason,
// nothing is left under the output's name and a complete earlier file of
// that name keeps its bytes; with room every output opens in its standard
// tool (qpdf, pdfinfo, pdfsig, tiffinfo, identify, unzip).
//
// The small file system is a tmpfs that the test mounts in a mount
// namespace of its own (SmallDisk.h): as root, or in a user namespace where
// the system allows unprivileged ones; elsewhere the test is skipped and
// says why.
#include "../../Report/Output/ReportTestTable.h"
#include "../Mail/tasks/MailTaskRun.h"
#include "ConvDest.h"
#include "tasks/MailEMLTask.h"
#include "tasks/MailHTMLTask.h"
#include "MailTaskOther.h"
#include "OutputPackage.h"
#include "PDFFileOperations.h"
#include "ReportTask.h"
#include "SignTestIdentity.h"
#include "SmallDisk.h"
#include "TestSupport.h"
#include "Formats/PDF/PDFFileProp.h"
#include "cmTaskController.h"
#include "pmReportSource.h"
#include "xFileUtil.h"
#include "xShell.h"
#include "OutsideTools.h"

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

using namespace MailOptions;

namespace {

void InstallOutputSpaceLayers()
{
    static const bool once = [] {
        RegisterOutputModules();
        return true;
    }();
    (void)once;
}

// Text that compresses badly: pseudo-random words, Words of them.
QString NoiseText(int Words, quint32 Seed = 7)
{
    QString text;
    quint32 x = Seed;
    for (int i = 0; i < Words; ++i) {
        x = x * 1103515245u + 12345u;
        text += QString::number(x >> 8, 36) + (i % 12 == 11 ? QStringLiteral("\n") : QStringLiteral(" "));
    }
    return text;
}

QByteArray NoiseBytes(int Size)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    quint32 x = 11;
    for (char &c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return bytes;
}

// What a job said: whether it succeeded and every error it logged or
// raised.
struct TJobOutcome
{
    bool Ok = false;
    QStringList Errors;
};

// One kind of output: Run writes it as Folder + "Out." + Ext.
struct TOutputKind
{
    const char *Name;
    const char *Ext;
    std::function<TJobOutcome(const QString &Folder)> Run;
    // Whether the file with room is whole, by its standard tool; Why says
    // what the tool said otherwise.
    std::function<bool(const QString &File, QString &Why)> Check;
    // The name the output takes beside an earlier file, when it never
    // replaces one (an archive of the job's outputs).
    const char *Beside = nullptr;
};

// A mail job of one message through the task class T into Folder.
template <class T>
TJobOutcome RunMail(TMailConvertType Type, const QString &Ext, const QString &Folder, const TTestMail &Mail,
                    const std::function<void(TMailProperties &)> &Setup = {})
{
    TTaskRun<T> run(Type, Ext);
    run.Out = Folder;
    run.Props.SetDestination(Folder);
    run.Props.SetCheckFileMode(cfmOverwrite);
    TJobOutcome outcome;
    run.Props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            outcome.Errors << Msg;
    };
    if (Setup)
        Setup(run.Props);
    run.Add(QStringLiteral("a.eml"), Mail);
    try {
        outcome.Ok = run.Run();
    } catch (const Exception &e) {
        outcome.Errors << e.Message();
    }
    return outcome;
}

// The message of the paged outputs: one page of text that compresses badly.
TTestMail PageMail()
{
    TTestMail mail;
    mail.Subject = QStringLiteral("Out");
    mail.Text = NoiseText(500);
    mail.Html = QStringLiteral("<p style='font-size:9pt'>") + NoiseText(500).toHtmlEscaped() + QStringLiteral("</p>");
    return mail;
}

// The message of the outputs that hold its text: 40 KB of it.
TTestMail LongMail()
{
    TTestMail mail = PageMail();
    mail.Text = NoiseText(6000);
    mail.Html = QStringLiteral("<p>") + NoiseText(6000).toHtmlEscaped() + QStringLiteral("</p>");
    return mail;
}

// The rows of the report outputs: enough that every type is larger than
// the room left.
class TOutputSpaceSource : public TReportSource
{
public:
    TOutputSpaceSource(TPMReportProperties *Properties, const QString &Source) : TReportSource(Properties, Source)
    {
        for (int i = 0; i < 300; ++i)
            FTable.Add({{"is_folder", 0},
                        {"name", QStringLiteral("m%1.eml").arg(i)},
                        {"FileName", QStringLiteral("/mail/m%1.eml").arg(i)},
                        {"Subject", NoiseText(6, quint32(i + 1))},
                        {"Date", 45413.5 + i},
                        {"Size", QVariant::fromValue<qlonglong>(1000 + i)}});
    }
    TMemData *Data() override { return &FTable.Data; }

private:
    TReportTestTable FTable;
};

bool NoOpen(const QUrl &)
{
    return true;
}

TJobOutcome RunReport(int Type, const QString &Folder)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date"),
                            QStringLiteral("Size")});
    ReportSourceManager().SetSource(0, [](TPMReportProperties *P, const QString &S) {
        return std::unique_ptr<TReportSource>(std::make_unique<TOutputSpaceSource>(P, S));
    });
    SetOpenUrlHook(&NoOpen);
    TPMReportProperties &report = *fixture.Report;
    report.SetConvertType(Type);
    report.SetCheckFileMode(cfmOverwrite);
    report.SetDestination(Folder + QStringLiteral("Out.") + TPMReportProperties::ReportTypeExt(Type));
    QTemporaryDir mail;
    report.List()->Add(mail.path());
    TJobOutcome outcome;
    report.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            outcome.Errors << Msg;
    };
    try {
        TCustomConverter converter(&report);
        outcome.Ok = converter.Execute();
    } catch (const Exception &e) {
        outcome.Errors << e.Message();
    }
    SetOpenUrlHook(nullptr);
    ReportSourceManager().SetSource(0, {});
    return outcome;
}

// The outputs of a job packed into Folder + "Out.zip"; the outputs
// themselves are written elsewhere.
TJobOutcome RunPacked(const QString &Folder)
{
    QTemporaryDir outputs;
    TTaskRun<TMailEMLTask> run(mctEML, QStringLiteral("eml"));
    run.Out = outputs.path() + u'/';
    run.Props.SetDestination(run.Out);
    run.Props.SetPackFileName(Folder + QStringLiteral("Out.zip"));
    TJobOutcome outcome;
    run.Props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            outcome.Errors << Msg;
    };
    TTestMail mail = LongMail();
    mail.Parts << TTestPart{QStringLiteral("noise.bin"), "application/octet-stream", NoiseBytes(30000), {}};
    run.Add(QStringLiteral("a.eml"), mail);
    try {
        outcome.Ok = run.Run();
    } catch (const Exception &e) {
        outcome.Errors << e.Message();
    }
    return outcome;
}

// A program's exit code and output; -1 when it is not installed.
int Tool(const QString &Program, const QStringList &Args, QString &Output)
{
    if (QStandardPaths::findExecutable(Program).isEmpty()) {
        Output = MissingTool(Program);
        return -1;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    p.waitForFinished(120000);
    Output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool ToolSays(const QString &Program, const QStringList &Args, const QString &Expected, QString &Why)
{
    QString output;
    const int code = Tool(Program, Args, output);
    if (code == 0 && (Expected.isEmpty() || output.contains(Expected)))
        return true;
    Why = Program + u' ' + Args.join(u' ') + QStringLiteral(" -> ") + QString::number(code) + u'\n' + output;
    return false;
}

bool PdfOpens(const QString &File, QString &Why, const QString &Password = QString())
{
    const QStringList password = Password.isEmpty() ? QStringList() : QStringList{QStringLiteral("--password=") + Password};
    return ToolSays(QStringLiteral("qpdf"), password + QStringList{QStringLiteral("--check"), File}, QString(), Why)
           && ToolSays(QStringLiteral("pdfinfo"),
                       (Password.isEmpty() ? QStringList() : QStringList{QStringLiteral("-upw"), Password})
                           + QStringList{File},
                       QStringLiteral("Pages:"), Why);
}

bool ZipOpens(const QString &File, QString &Why)
{
    return ToolSays(QStringLiteral("unzip"), {QStringLiteral("-t"), File}, QStringLiteral("No errors detected"), Why);
}

const QString kOwnerPassword = QStringLiteral("owner");
const QString kUserPassword = QStringLiteral("user");

QList<TOutputKind> OutputKinds(const QString &Pfx)
{
    const auto paged = [](TMailConvertType Type, const char *Ext,
                          const std::function<void(TMailProperties &)> &Setup = {}) {
        return [=](const QString &Folder) {
            return RunMail<TMailTaskOther>(Type, QLatin1String(Ext), Folder, PageMail(), Setup);
        };
    };
    const auto report = [](int Type) { return [=](const QString &Folder) { return RunReport(Type, Folder); }; };
    return {
        {"PDF", "pdf", paged(mctPDF, "pdf"), [](const QString &F, QString &W) { return PdfOpens(F, W); }},
        {"encrypted PDF", "pdf",
         paged(mctPDF, "pdf",
               [](TMailProperties &P) {
                   P.PDF()->Encrypt()->SetIsEncrypt(true);
                   P.PDF()->Encrypt()->SetOwnerPassword(kOwnerPassword);
                   P.PDF()->Encrypt()->SetUserPassword(kUserPassword);
               }),
         [](const QString &F, QString &W) {
             return PdfOpens(F, W, kUserPassword)
                    && ToolSays(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + kUserPassword, F},
                                QStringLiteral("R = "), W);
         }},
        {"PDF/A", "pdf", paged(mctPDF, "pdf", [](TMailProperties &P) { P.PDF()->SetPDFA(true); }),
         [](const QString &F, QString &W) {
             // The archive marks: the XMP's identification and the sRGB
             // output intent.
             return PdfOpens(F, W)
                    && ToolSays(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), F}, QStringLiteral("pdfaid:part"), W)
                    && ToolSays(QStringLiteral("qpdf"),
                                {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), F, QStringLiteral("-")},
                                QStringLiteral("/GTS_PDFA1"), W);
         }},
        {"signed PDF", "pdf",
         paged(mctPDF, "pdf",
               [Pfx](TMailProperties &P) {
                   P.PDF()->Sign()->SetPFXFile(Pfx);
                   P.PDF()->Sign()->SetPFXPassword(QStringLiteral("pfx secret"));
               }),
         [](const QString &F, QString &W) {
             return PdfOpens(F, W) && ToolSays(QStringLiteral("pdfsig"), {F}, QStringLiteral("Signature is Valid"), W);
         }},
        {"TIFF", "tiff", paged(mctTIFF, "tiff"),
         [](const QString &F, QString &W) {
             return ToolSays(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), F}, QStringLiteral("Image Width"), W);
         }},
        {"JPEG", "jpg", paged(mctJPEG, "jpg"),
         [](const QString &F, QString &W) {
             return ToolSays(QStringLiteral("identify"), {QStringLiteral("-regard-warnings"), F}, QStringLiteral("JPEG"), W);
         }},
        {"XPS", "xps", paged(mctXPS, "xps"), ZipOpens},
        {"EMF", "emf", paged(mctEMF, "emf"),
         [](const QString &F, QString &W) {
             QImageReader reader(F);
             if (reader.format() == "emf" && !reader.read().isNull())
                 return true;
             W = reader.errorString();
             return false;
         }},
        {"Word", "docx",
         [](const QString &Folder) { return RunMail<TMailTaskOther>(mctDOC, QStringLiteral("docx"), Folder, LongMail()); },
         ZipOpens},
        {"RTF", "rtf",
         [](const QString &Folder) { return RunMail<TMailTaskOther>(mctRTF, QStringLiteral("rtf"), Folder, LongMail()); },
         [](const QString &F, QString &W) { return DocumentFileComplete(F, QStringLiteral("rtf"), W); }},
        {"EML", "eml",
         [](const QString &Folder) { return RunMail<TMailEMLTask>(mctEML, QStringLiteral("eml"), Folder, LongMail()); },
         [](const QString &F, QString &W) {
             const auto msg = OpenTestMail(ReadTestFile(F));
             if (msg && msg->Subject() == u"Out" && msg->Body(mbtText).size() > 30000)
                 return true;
             W = QStringLiteral("the message does not read back");
             return false;
         }},
        {"HTML", "html",
         [](const QString &Folder) { return RunMail<TMailHTMLTask>(mctHTML, QStringLiteral("html"), Folder, LongMail()); },
         [](const QString &F, QString &W) {
             // The message's text to its last word.
             const QString last = NoiseText(6000).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).last();
             if (ReadTestFile(F).contains(last.toUtf8()))
                 return true;
             W = QStringLiteral("the page does not end with the message's last word");
             return false;
         }},
        {"ZIP", "zip", RunPacked, ZipOpens, "Out (1).zip"},
        {"text report", "txt", report(TPMReportProperties::ctText),
         [](const QString &F, QString &W) {
             if (ReadTestFile(F).contains("m299.eml"))
                 return true;
             W = QStringLiteral("the last row is missing");
             return false;
         }},
        {"XLSX report", "xlsx", report(TPMReportProperties::ctExcel), ZipOpens},
        {"CSV report", "csv", report(TPMReportProperties::ctCSV),
         [](const QString &F, QString &W) {
             if (ReadTestFile(F).contains("m299.eml"))
                 return true;
             W = QStringLiteral("the last row is missing");
             return false;
         }},
        {"PDF report", "pdf", report(TPMReportProperties::ctPDF), [](const QString &F, QString &W) { return PdfOpens(F, W); }},
        {"HTML report", "html", report(TPMReportProperties::ctHTML),
         [](const QString &F, QString &W) {
             if (ReadTestFile(F).contains("m299.eml") && ReadTestFile(F).trimmed().endsWith("</html>"))
                 return true;
             W = QStringLiteral("the page does not end with its last row");
             return false;
         }},
    };
}

// Every file below Folder, hidden ones too, by relative name.
QStringList FilesBelow(const QString &Folder)
{
    QStringList names;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(Folder.size());
    names.sort();
    return names;
}

} // namespace

TEST(OutputSpace, EveryOutputOnAFullDiskFailsWithTheReasonAndKeepsTheEarlierFile)
{
    WITH_PRIVATE_MOUNTS();
    InstallOutputSpaceLayers();
    QTemporaryDir keys;
    const TTestIdentity identity;
    const QString pfx = identity.WritePfx(keys.filePath(QStringLiteral("me.pfx")), "pfx secret");
    const QString reason = GetLastErrorText(ENOSPC);
    const QByteArray earlier = "a complete earlier output\n" + QByteArray(3000, 'e');
    for (const TOutputKind &kind : OutputKinds(pfx)) {
        SCOPED_TRACE(kind.Name);
        const QString file = QStringLiteral("Out.") + QLatin1String(kind.Ext);
        for (const bool withEarlier : {true, false}) {
            SCOPED_TRACE(withEarlier ? "beside an earlier file" : "alone");
            // 8 KB free beside the earlier file: less than any of these
            // outputs takes.
            TSmallDisk disk(4096 + 8192);
            ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
            if (withEarlier)
                WriteTestFile(disk.Path() + file, earlier);
            const TJobOutcome outcome = kind.Run(disk.Path());
            EXPECT_FALSE(outcome.Ok) << withEarlier;
            EXPECT_TRUE(outcome.Errors.join(u'\n').contains(reason))
                << withEarlier << ": " << outcome.Errors.join(u'\n').toStdString();
            // The file was opened; its writing failed, and the text says so.
            EXPECT_FALSE(outcome.Errors.join(u'\n').contains(QStringLiteral("not open"), Qt::CaseInsensitive))
                << outcome.Errors.join(u'\n').toStdString();
            // Nothing but the earlier file, as it was; no temporary file.
            EXPECT_EQ(FilesBelow(disk.Path()), withEarlier ? QStringList{file} : QStringList()) << withEarlier;
            if (withEarlier) {
                EXPECT_EQ(ReadTestFile(disk.Path() + file), earlier);
            }
        }
    }
}

TEST(OutputSpace, EveryOutputWithRoomOpensInItsStandardTool)
{
    InstallOutputSpaceLayers();
    QTemporaryDir keys;
    const TTestIdentity identity;
    const QString pfx = identity.WritePfx(keys.filePath(QStringLiteral("me.pfx")), "pfx secret");
    for (const TOutputKind &kind : OutputKinds(pfx)) {
        SCOPED_TRACE(kind.Name);
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        const QString earlier = folder + QStringLiteral("Out.") + QLatin1String(kind.Ext);
        WriteTestFile(earlier, "a complete earlier output");
        const QString file = kind.Beside ? folder + QLatin1String(kind.Beside) : earlier;
        const TJobOutcome outcome = kind.Run(folder);
        EXPECT_TRUE(outcome.Ok) << outcome.Errors.join(u'\n').toStdString();
        QString why;
        EXPECT_TRUE(kind.Check(file, why)) << why.toStdString() << "\nin the folder: "
                                           << FilesBelow(folder).join(u' ').toStdString();
        EXPECT_FALSE(FilesBelow(folder).join(u'\n').contains(u'~')) << FilesBelow(folder).join(u' ').toStdString();
    }
}
