// Mail jobs over an output folder that already holds files: a user's file of
// every name an output would like to take, and outputs of the same run. Each
// keeps its bytes, and each output is complete. Then the same jobs on a full
// disk: the file fails with the system's reason and nothing half written
// stays.
#include "../Mail/tasks/MailTaskRun.h"
#include "FileSizeLimit.h"
#include "tasks/MailEMLTask.h"
#include "tasks/MailHTMLTask.h"
#include "MailTaskOther.h"
#include "PdfTestWriter.h"
#include "xPDF7.h"
#include "PDFFileOperations.h"
#include "Formats/PDF/PDFFileProp.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QDirIterator>
#include <QImage>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

using namespace MailOptions;

namespace {

void InstallPDFLayerOutputCollision()
{
    static const bool once = [] {
        RegisterOutputModules();
        return true;
    }();
    (void)once;
}

// Every file below Folder with its bytes, by relative name.
QMap<QString, QByteArray> Snapshot(const QString &Folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(Folder.size()), ReadTestFile(path));
    }
    return files;
}

// Whether Bytes is a complete output of the type with extension Ext.
bool Complete(const QString &Ext, const QString &File)
{
    const QByteArray bytes = ReadTestFile(File);
    if (Ext == u"pdf") {
        QPdfDocument doc;
        return doc.load(File) == QPdfDocument::Error::None && doc.pageCount() > 0;
    }
    if (Ext == u"jpg")
        return !QImage(File).isNull();
    if (Ext == u"html")
        return bytes.contains("</") && !bytes.startsWith("attachment ");
    if (Ext == u"eml") {
        const auto msg = OpenTestMail(bytes);
        return msg && !msg->Subject().isEmpty() && bytes.contains("\r\n\r\n");
    }
    return false;
}

// One message: its file, subject, attachment (none when empty) and a body
// tall enough for several pages when asked.
struct TCaseMail
{
    const char *File;
    const char *Subject;
    const char *Attachment;
    bool Tall = false;
};

template <class TTask> struct TRunOf
{
    static std::unique_ptr<TTaskRun<TTask>> Make(TMailConvertType Type, const QString &Ext)
    {
        return std::make_unique<TTaskRun<TTask>>(Type, Ext);
    }
};

} // namespace

TEST(OutputCollision, UsersFilesAndEarlierOutputsKeepTheirBytes)
{
    InstallPDFLayerOutputCollision();
    struct Case
    {
        TMailConvertType Type;
        const char *Ext;
        TAttachOptions Attach;
    };
    const Case cases[] = {{mctPDF, "pdf", TAttachOptions(aotSave | aotConvertMsg)},
                          {mctPDF, "pdf", TAttachOptions(aotSave | aotAttachPDF)},
                          {mctHTML, "html", TAttachOptions(aotSave)},
                          {mctEML, "eml", TAttachOptions(aotSave)},
                          {mctJPEG, "jpg", TAttachOptions(aotSave)}};
    for (const Case &c : cases) {
        const QString ext = QLatin1String(c.Ext);
        SCOPED_TRACE(c.Ext + std::to_string(int(c.Attach)));
        // The messages in the order the job takes them. "b" carries an
        // attachment named like the output "a_first" wrote before it;
        // "collide" one named like its own output; "Same" comes twice; the
        // page files of "Tall" meet a user's file and a later message
        // named like one of them.
        const auto name = [&](const char *Base) { return QLatin1String(Base) + u'.' + ext; };
        const QList<TCaseMail> mails = {{"1.eml", "a_first", "notes.txt"},
                                        {"2.eml", "b", nullptr},
                                        {"3.eml", "collide", nullptr},
                                        {"4.eml", "Same", nullptr},
                                        {"5.eml", "Same", nullptr},
                                        {"6.eml", "Tall", nullptr, true},
                                        {"7.eml", "Tall-p003", nullptr},
                                        {"8.eml", "Holder", "inner.msg"}};
        std::unique_ptr<TTaskRun<TMailTaskOther>> other;
        std::unique_ptr<TTaskRun<TMailHTMLTask>> html;
        std::unique_ptr<TTaskRun<TMailEMLTask>> eml;
        TMailProperties *props = nullptr;
        QString in, out;
        std::function<void(const QString &, const TTestMail &)> add;
        std::function<bool()> run;
        if (c.Type == mctHTML) {
            html = TRunOf<TMailHTMLTask>::Make(c.Type, ext);
            props = &html->Props;
            out = html->Out;
            add = [&](const QString &N, const TTestMail &M) { html->Add(N, M); };
            run = [&] { return html->Run(); };
        } else if (c.Type == mctEML) {
            eml = TRunOf<TMailEMLTask>::Make(c.Type, ext);
            props = &eml->Props;
            out = eml->Out;
            add = [&](const QString &N, const TTestMail &M) { eml->Add(N, M); };
            run = [&] { return eml->Run(); };
        } else {
            other = TRunOf<TMailTaskOther>::Make(c.Type, ext);
            props = &other->Props;
            out = other->Out;
            add = [&](const QString &N, const TTestMail &M) { other->Add(N, M); };
            run = [&] { return other->Run(); };
        }
        props->SetAttach(c.Attach);
        // Attachments beside the outputs, under their own names: the names
        // meet the outputs' and the user's.
        props->SetAttachNameTemplate(QString());
        // A user's files under the names an attachment or a page would take.
        const QMap<QString, QByteArray> users = {{QStringLiteral("notes.txt"), "the user's own notes"},
                                                 {QStringLiteral("Tall-p002.jpg"), "the user's own picture"}};
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            WriteTestFile(out + it.key(), it.value());
        QMap<QString, QByteArray> attachments;
        for (const TCaseMail &m : mails) {
            TTestMail mail;
            mail.Subject = QLatin1String(m.Subject);
            mail.Html = m.Tall ? QStringLiteral("<p style='height:3000px'>tall</p><p>end</p>")
                               : QStringLiteral("<p>") + mail.Subject + QStringLiteral("</p>");
            QString attachment = m.Attachment ? QLatin1String(m.Attachment) : QString();
            if (mail.Subject == u"b")
                attachment = name("a_first");
            if (mail.Subject == u"collide")
                attachment = name("collide");
            if (attachment == u"inner.msg") {
                // An attached message without attachments of its own.
                TTestMail inner;
                inner.Subject = QStringLiteral("Inner");
                mail.Parts << TTestPart{attachment, "message/rfc822", inner.Build(1), {}};
            } else if (!attachment.isEmpty()) {
                const QByteArray data = "attachment " + attachment.toUtf8() + " of " + m.Subject;
                mail.Parts << TTestPart{attachment, "application/octet-stream", data, {}};
                attachments.insert(attachment, data);
            }
            add(QLatin1String(m.File), mail);
        }
        ASSERT_TRUE(run());
        const QMap<QString, QByteArray> after = Snapshot(out);
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        // Every message has its complete output: "Same" twice.
        const bool pages = c.Type == mctJPEG;
        for (const char *base : {"a_first", "b", "collide", "Same", "Same (1)", "Tall", pages ? "Tall-p003 (1)" : "Tall-p003"})
            EXPECT_TRUE(Complete(ext, out + name(base))) << base << " among " << after.keys().join(u',').toStdString();
        if (pages) {
            for (const char *base : {"Tall-p002 (1)", "Tall-p003"})
                EXPECT_TRUE(Complete(ext, out + name(base))) << base;
        }
        // Saved attachments are whole, each in a file of its own.
        if (c.Type != mctEML) {
            for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
                EXPECT_EQ(std::count(after.cbegin(), after.cend(), it.value()), 1) << it.key().toStdString();
        }
        EXPECT_FALSE(QDirIterator(out, {QStringLiteral(".*~")}, QDir::Files | QDir::Hidden).hasNext());
        // A folder is made only for what goes into it.
        QDirIterator folders(out, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            EXPECT_FALSE(QDir(folder).isEmpty()) << folder.toStdString();
        }
    }
}

TEST(OutputCollision, AFullDiskFailsTheFileWithTheSystemsReasonAndKeepsTheOldOne)
{
    InstallPDFLayerOutputCollision();
    QTemporaryDir dir;
    // A PDF, plain and encrypted in place, whose rewrite does not fit.
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(pdf, 60));
    const QByteArray complete = ReadTestFile(pdf);
    ASSERT_GT(complete.size(), 8192);
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        TPDFErrorInfo error;
        {
            TFileSizeLimit full(4096);
            const bool ok = encrypt ? EncryptPDFFile(pdf, pdf, QStringLiteral("o"), QStringLiteral("u"), 0, pesAES256, &error)
                                    : LinearizePDFFile(pdf, QString(), pdf, &error);
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(error.Detail, GetLastErrorText(EFBIG));
        EXPECT_EQ(ReadTestFile(pdf), complete);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.pdf")});
    }

    // An EML job: the message fails with the reason, the file it would
    // have replaced keeps its bytes, nothing half written stays.
    TTaskRun<TMailEMLTask> eml(mctEML, QStringLiteral("eml"));
    TTestMail mail;
    mail.Subject = QStringLiteral("First");
    mail.Text = QString(40000, u'x');
    eml.Add(QStringLiteral("a.eml"), mail);
    const QString old = WriteTestFile(eml.Out + QStringLiteral("First.eml"), "complete earlier output");
    QStringList errors;
    eml.Props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            errors << Msg;
    };
    {
        TFileSizeLimit full(16384);
        // An input/output error stops the run: it is logged or raised.
        try {
            eml.Run();
        } catch (const Exception &e) {
            errors << e.Message();
        }
    }
    EXPECT_TRUE(errors.join(u'\n').contains(GetLastErrorText(EFBIG))) << errors.join(u'\n').toStdString();
    EXPECT_EQ(Snapshot(eml.Out).keys(), QStringList{QStringLiteral("First.eml")});
    EXPECT_EQ(ReadTestFile(old), QByteArray("complete earlier output"));
}
