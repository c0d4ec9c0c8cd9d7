#pragma once
// Report sources: what turns a record store (or another source, such as a
// folder) into the table a report reads. The classes are registered by
// report mode.
#include "MemData.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TPMReportProperties;
class TReportSource;

// (Sender, Percent, in-out bCancel)
using TReportProgressEvent = std::function<void(TReportSource *Sender, int Percent, bool &bCancel)>;

class TReportSource
{
public:
    // Properties: the report job's options, not owned.
    TReportSource(TPMReportProperties *Properties, const QString &Source)
        : FSource(Source), FProperties(Properties)
    {
    }
    virtual ~TReportSource() = default;
    // The report's table.
    virtual TMemData *Data() = 0;

    TReportProgressEvent OnProgress;
    const QString &Source() const { return FSource; }
    TPMReportProperties *Properties() const { return FProperties; }

protected:
    void DoProgress(int Percent, bool &bCancel)
    {
        if (OnProgress)
            OnProgress(this, Percent, bCancel);
    }

private:
    QString FSource;
    TPMReportProperties *FProperties; // not owned
};

using TReportSourceClass =
    std::function<std::unique_ptr<TReportSource>(TPMReportProperties *Properties, const QString &Source)>;

class TReportSourceManager
{
public:
    // The class of a report mode; an empty one when none is registered.
    TReportSourceClass GetSource(int Mode) const;
    // Grows the table to Mode + 1 places when needed.
    void SetSource(int Mode, TReportSourceClass Class);

private:
    std::vector<TReportSourceClass> FSource;
};

// The process-wide instance, made on first use.
TReportSourceManager &ReportSourceManager();
