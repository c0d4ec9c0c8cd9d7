#pragma once
// A route task converts nothing itself: for each source it picks an inner
// task class, keeps one inner task per class and hands the conversion to
// it. The framework sees one task. The mail route sends a message page to
// the renderer of the job's output type.
#include "ConvMan.h"
#include "hclHTMTask.h"

#include <QHash>
#include <memory>

class THTMLConvertProperties;

// A route task that has no inner task for a source.
class ERouteTaskException : public Exception
{
public:
    using Exception::Exception;
};

class TRouteTask : public TCustomTask
{
    Q_OBJECT
public:
    explicit TRouteTask(TCustomProperties *Properties);
    // Frees every inner task (each once).
    ~TRouteTask() override;

    // The inner task for Source, made on first use over this task's own
    // options. Raises ERouteTaskException when there is none.
    TCustomTask *GetTask(const QString &Source);
    // The inner task's conversion; before it the inner task gets this
    // task's controller, progress handler, destination and file index, and
    // afterwards this task takes back its cancel state and destinations.
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    // The inner tasks made so far.
    int TaskCount() const { return int(FTasks.size()); }

    virtual QString RouteName() const { return QStringLiteral("TRouteTask"); }

protected:
    // The inner task class for a source; an empty class: none.
    virtual TTaskClass GetTaskClass(const QString &Source) = 0;
    // Called once for each new inner task.
    virtual void InitTask(TCustomTask &Task) { Q_UNUSED(Task) }

private:
    void Forward(TCustomTask &Task);
    QHash<QString, std::shared_ptr<TCustomTask>> FTasks; // by class name; owned
};

// The renderer of a mail body: PDF to the mail PDF task, TIFF to the TIFF
// task, EMF to the mail metafile task, every other type to the HTML task.
class TMailHCLTask : public TRouteTask
{
    Q_OBJECT
public:
    explicit TMailHCLTask(TCustomProperties *Properties);

    // The job's options; raises when they are of another class.
    THTMLConvertProperties *HTMLProperties() const;
    QString RouteName() const override { return QStringLiteral("TMailHCLTask"); }
    // The pages of the last output of the current output type's renderer.
    int PageCount();

    // Each setter keeps the handler and hands it to the inner task of the
    // current output type (made at once when needed).
    void SetOnGetStrings(ThclHTMTask::TGetStringsEvent E);
    ThclHTMTask::TGetStringsEvent OnGetStrings();
    void SetOnGetStream(ThclHTMTask::TGetStreamEvent E);
    void SetOnGetImage(ThclHTMTask::TGetImageEvent E);

protected:
    TTaskClass GetTaskClass(const QString &Source) override;
    void InitTask(TCustomTask &Task) override;

private:
    ThclHTMTask *CurrentRenderer();
    ThclHTMTask::TGetStringsEvent FOnGetStrings;
    ThclHTMTask::TGetStreamEvent FOnGetStream;
    ThclHTMTask::TGetImageEvent FOnGetImage;
};
