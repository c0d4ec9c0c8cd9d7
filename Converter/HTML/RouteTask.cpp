/*
 * Passes each conversion on to an inner task picked by class, and keeps that task for later files.
 * The route asks for a task class, creates the task on first use, hands it the outer task's state
 * and, after the conversion, takes back its destinations and any cancellation. The mail route
 * picks the class from the output type in the HTML options and connects the page and picture
 * handlers to the task. Handlers are stored in the route as well, so a task created later still
 * gets them.
 */
#include "RouteTask.h"

#include "HTMProp.h"
#include "HTMTask.h"
#include "hclHTMImageTask.h"
#include "hclHTMPDFTask.h"

#include <QBuffer>

TRouteTask::TRouteTask(TCustomProperties *Properties) : TCustomTask(Properties) {}

TRouteTask::~TRouteTask()
{
    FTasks.clear();
}

void TRouteTask::Forward(TCustomTask &Task)
{
    Task.SetController(Controller());
    Task.OnProgress = OnProgress;
    Task.SetDestination(Destination());
    Task.SetFileIndex(FileIndex());
    Task.Destinations() = Destinations();
}

// Tasks are cached by class name, so two different classes must never answer the same name.
// InitTask runs here once, at creation; later handler changes come through the setters.
TCustomTask *TRouteTask::GetTask(const QString &Source)
{
    const TTaskClass cls = GetTaskClass(Source);
    if (!cls)
        throw ERouteTaskException(RouteName() + QStringLiteral(": cannot find task for ") + Source);
    if (const auto it = FTasks.constFind(cls.ClassName); it != FTasks.constEnd())
        return it->get();
    std::shared_ptr<TCustomTask> task(cls.Create(Properties()));
    Forward(*task);
    FTasks.insert(cls.ClassName, task);
    InitTask(*task);
    return task.get();
}

TConvertResult TRouteTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo)
{
    TCustomTask *task = GetTask(Source);
    // The framework drives this task: what it knows now reaches the inner
    // one on every file, and what the inner one changed comes back.
    Forward(*task);
    TConvertResult result = crOK;
    try {
        result = task->Convert(Source, Dest, CustomInfo);
    } catch (...) {
        // A cancellation is recorded even when the inner task ends by raising; the destinations
        // are copied back only after a normal return.
        if (task->IsCanceled())
            MarkCanceled();
        throw;
    }
    if (task->IsCanceled())
        MarkCanceled();
    Destinations() = task->Destinations();
    return result;
}

// ---------------------------------------------------------------------------

TMailHCLTask::TMailHCLTask(TCustomProperties *Properties) : TRouteTask(Properties) {}

THTMLConvertProperties *TMailHCLTask::HTMLProperties() const
{
    auto *props = qobject_cast<THTMLConvertProperties *>(Properties());
    if (!props)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return props;
}

// The source plays no part in the choice, so an empty name given to GetTask reaches the same task
// that Convert will use while the output type is unchanged.
TTaskClass TMailHCLTask::GetTaskClass(const QString &)
{
    switch (HTMLProperties()->ConvertType()) {
    case THTMLConvertProperties::htPDF:
        return MakeTaskClass<ThclMailPDFTask>(QStringLiteral("ThclMailPDFTask"));
    case THTMLConvertProperties::htTIFF:
        return MakeTaskClass<ThclHTMTIFFTask>(QStringLiteral("ThclHTMTIFFTask"));
    case THTMLConvertProperties::htEMF:
        return MakeTaskClass<TMailEMFTask>(QStringLiteral("TMailEMFTask"));
    default:
        return MakeTaskClass<THTMTask>(QStringLiteral("THTMTask"));
    }
}

// Runs again whenever a handler is set, so it must only overwrite and never accumulate.
void TMailHCLTask::InitTask(TCustomTask &Task)
{
    if (auto *renderer = qobject_cast<ThclHTMTask *>(&Task)) {
        renderer->SetOnGetStrings(FOnGetStrings);
        renderer->SetOnGetStream(FOnGetStream);
        renderer->SetOnGetImage(FOnGetImage);
    } else if (auto *htm = qobject_cast<THTMTask *>(&Task)) {
        // The HTML task reads the page as a stream: lines given for it
        // become one (UTF-8, marked as such).
        htm->SetOnGetStream([stream = FOnGetStream, strings = FOnGetStrings](const QString &Name) {
            // A stream wins; the lines are asked for only when there is none. Lines "a" and "b"
            // give the bytes EF BB BF 61 0A 62. The lambda holds copies of the handlers, so a new
            // one takes effect only when InitTask runs again.
            std::unique_ptr<QIODevice> page = stream ? stream(Name) : nullptr;
            QStringList lines;
            if (!page && strings && strings(Name, lines)) {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData("\xEF\xBB\xBF" + lines.join(u'\n').toUtf8());
                buffer->open(QIODevice::ReadOnly);
                page = std::move(buffer);
            }
            return page;
        });
        htm->SetOnGetImage(FOnGetImage);
    }
}

ThclHTMTask *TMailHCLTask::CurrentRenderer()
{
    // A type without a renderer keeps the handlers here; its conversion
    // fails with the route's error.
    if (!GetTaskClass(QString()))
        return nullptr;
    return qobject_cast<ThclHTMTask *>(GetTask(QString()));
}

// Asking before any conversion creates the task.
int TMailHCLTask::PageCount()
{
    if (!GetTaskClass(QString()))
        return 0;
    TCustomTask *task = GetTask(QString());
    if (auto *renderer = qobject_cast<ThclHTMTask *>(task))
        return renderer->PageCount();
    if (auto *htm = qobject_cast<THTMTask *>(task))
        return htm->PageCount();
    return 0;
}

void TMailHCLTask::SetOnGetStrings(ThclHTMTask::TGetStringsEvent E)
{
    FOnGetStrings = std::move(E);
    if (GetTaskClass(QString()))
        InitTask(*GetTask(QString()));
}

ThclHTMTask::TGetStringsEvent TMailHCLTask::OnGetStrings()
{
    // Null also for the plain HTML task, so the answer is then an empty handler even if one is
    // stored here.
    ThclHTMTask *r = CurrentRenderer();
    return r ? r->OnGetStrings() : ThclHTMTask::TGetStringsEvent();
}

void TMailHCLTask::SetOnGetStream(ThclHTMTask::TGetStreamEvent E)
{
    FOnGetStream = std::move(E);
    if (GetTaskClass(QString()))
        InitTask(*GetTask(QString()));
}

void TMailHCLTask::SetOnGetImage(ThclHTMTask::TGetImageEvent E)
{
    FOnGetImage = std::move(E);
    if (GetTaskClass(QString()))
        InitTask(*GetTask(QString()));
}
