#pragma once
// Report sources: what turns a record store (or another source, such as a
// folder) into the table a report reads. The classes are registered by
// report mode.
#include "MemData.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TOffThreadJob;
class TPMReportProperties;
class TReportSource;

// A table of the report's working database (SQLite) that a source delivers
// in place of rows of its own.
struct TSQLiteTable
{
    QString FTableName;
};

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
    // The report's table, owned by the source; none when the user cancelled
    // or when the rows are a table of the working database (SQLiteTable).
    virtual TMemData *Data() = 0;
    // Asked when Data answered none: the table of the working database that
    // holds the rows, or none (the user cancelled).
    virtual const TSQLiteTable *SQLiteTable() { return nullptr; }
    // Frees the rows Data delivered once the report no longer reads them,
    // on the thread Data ran on: thousands of rows take a while to free,
    // and a background report does that off the GUI thread.
    virtual void DropRows() {}

    TReportProgressEvent OnProgress;
    // The background run Data is called in (not owned; none when Data runs
    // on the calling thread): what a source must do on the thread that
    // started the report (the message bus, the record-store manager) goes
    // through its OnCallingThread.
    TOffThreadJob *Job = nullptr;
    const QString &Source() const { return FSource; }
    TPMReportProperties *Properties() const { return FProperties; }

protected:
    void DoProgress(int Percent, bool &bCancel)
    {
        if (OnProgress)
            OnProgress(this, Percent, bCancel);
    }
    // Runs Proc on the thread that started the report.
    void OnCallingThread(const std::function<void()> &Proc);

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
