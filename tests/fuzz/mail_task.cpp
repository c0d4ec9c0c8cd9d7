// Feeds arbitrary bytes as a message file through the mail task with a fake
// output format: the filter, the names, the log, the attachment lists,
// pictures, archives, saving and attached messages all run on it.
// The fake format only, without the test fixture.
#define TARROWIND_NO_GTEST_FIXTURE
#include "../Converter/Mail/tasks/MailTaskFakes.h"
#include "FileList.h"
#include "message/FileMailMsg.h"
#include "tasks/StartUp.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_mail_task";
    static char *argv[] = {name, nullptr};
    // libFuzzer has no application object of its own; the runner has one.
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static const bool registered = [] {
        RegisterModules();
        return true;
    }();
    (void)registered;

    const QString folder = CreateTempFolderName();
    if (folder.isEmpty())
        return 0;
    const QString source = folder + QStringLiteral("/message.eml");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    std::shared_ptr<IMailMessage> msg;
    try {
        msg = TFileMailMsgRequest::Create(source, true)->OpenMessage();
    } catch (const std::exception &) {
    }
    if (msg) {
        // The length picks the output kind: links to files, or paged
        // output that converts attached messages.
        const bool paged = size & 1;
        TMailProperties props;
        props.SetConvertType(paged ? MailOptions::mctPDF : MailOptions::mctHTML);
        props.SetAttach(MailOptions::aotSave | MailOptions::aotUnpack | MailOptions::aotEmbedImages
                        | MailOptions::aotConvertMsg | MailOptions::aotInfo);
        props.SetDestination(folder + QStringLiteral("/out/"));
        props.SetFileNameTemplate(QStringLiteral("[subject:40]"));
        props.Filter()->SetEnabled(size & 2);
        props.Filter()->SetAttachments(TMsgFilterProperties::mfaExclude);
        props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"),
                                             [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
        props.List()->Add(source);
        props.List()->SetInfo(0, QStringLiteral("mail"), new TFileListInfo{msg, {}});
        msg.reset();
        TFakeMailTask::EmbedImages = false;
        TFakeMailTask::Commits.clear();
        {
            TFakeMailTask task(&props);
            task.SetFileIndex(0);
            try {
                task.DoConvert(source, folder + QStringLiteral("/out/message.html"), props.List()->GetCustomInfo(0));
            } catch (const std::exception &) {
            }
        }
        // Everything written stays inside the job's folder.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (!it.next().startsWith(folder + u'/'))
                __builtin_trap();
    }
    DeleteFolderTree(folder, true, true);
    return 0;
}
