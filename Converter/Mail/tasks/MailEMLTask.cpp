/*
 * Wraps each message in a MIME writer object and writes the collected ones to files later.
 * ConvertMail appends one writer for the current message to the context, and Commit serialises
 * them in the order they were added. The message must therefore be set before ConvertMail, while
 * Commit takes its messages from the context alone.
 */
#include "tasks/MailEMLTask.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "xFileUtil.h"

#include <QFileInfo>

using namespace MailOptions;

TMailEMLTask::TMailEMLTask(TCustomProperties *Properties) : TMailTask(Properties)
{
}

std::unique_ptr<TMailContext> TMailEMLTask::CreateContext()
{
    return std::make_unique<TMailEMLContext>();
}

std::unique_ptr<TMailTask> TMailEMLTask::NewTask(TCustomProperties *Properties) const
{
    return std::make_unique<TMailEMLTask>(Properties);
}

std::unique_ptr<TMailInfo> TMailEMLTask::CreateMailInfo()
{
    // The inline test keeps its own reference to the tester, but the refusal callback captures the
    // bare task pointer, so it must not be called once the task is gone.
    const std::shared_ptr<TMailHTMLImage> test = FInlineTest;
    return std::make_unique<TMailInfo>(
        FMsg, [test](const std::shared_ptr<IMailMessage> &Msg, const std::shared_ptr<IMailAttach> &Attach) {
            return test->IsHTMLNeedImage(Msg, Attach);
        },
        0, [this](const std::shared_ptr<IMailAttach> &Attach, const QString &Reason) {
            LogRefusedMessage(Attach, Reason);
        });
}

TConvertResult TMailEMLTask::ConvertMail(TMailContext &Context)
{
    static_cast<TMailEMLContext &>(Context).Items.push_back(CreateMailInfo());
    return crOK;
}

QString TMailEMLTask::FurtherName(const QString &Dest, int N)
{
    // N is only the first number tried. With numbers 1 and 2 in use by the run, the first further
    // message gets 3 and the second, starting at 2, gets 4.
    for (int i = N;; ++i) {
        const QString name = NumberedFileName(Dest, i);
        if (!TOutputRun::InUse(name))
            return name;
    }
}

TConvertResult TMailEMLTask::Commit(TMailContext &Context, const QString &Dest)
{
    auto &items = static_cast<TMailEMLContext &>(Context).Items;
    if (items.empty())
        return crOK;
    ForceFolders(ExtractPathAnySlash(Dest));
    for (size_t i = 0; i < items.size(); ++i) {
        const QString name = i == 0 ? Dest : FurtherName(Dest, int(i));
        // The job's own output was checked against the overwrite rule; an
        // attached message's copy takes a free name unless it is written
        // over its caller's placeholder; the further messages take free names.
        const TOutputReplace replace = i > 0       ? TOutputReplace::NewOnly
                                       : Embedded() ? EmbeddedReplace()
                                                    : TOutputReplace::Replace;
        TOutputFile f(name, replace);
        if (f.Valid())
            items[i]->SaveToStream(f.Device());
        if (!f.Commit())
            throw EInOutError(QStringLiteral("Cannot write the file"), name, f.ErrorString());
        // Only the further names are recorded here, as the caller passed Dest in and knows it
        // already.
        if (i > 0)
            Destinations().append(name);
    }
    return crOK;
}

void RegisterMailEMLTask()
{
    const TTaskClass cls = MakeTaskClass<TMailEMLTask>(QStringLiteral("TMailEMLTask"));
    ConverterManager().RegisterTask({mctEML}, cls);
    EMLTaskClass() = cls;
}
