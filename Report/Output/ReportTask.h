#pragma once
// The report job's task (convert types 100 to 104): asks the registered
// report source for the rows of the reported folder, copies them into a
// working table of its own, lets the writer of the report type write that
// table into the destination and opens the written file.
#include "ConvMan.h"
#include "ReportOutput.h"

#include <functional>
#include <memory>

class TMemData;
class TPMReportProperties;

class TReportTask : public TCustomTask
{
    Q_OBJECT
public:
    // Makes the process-wide working database when there is none; this task
    // then owns it and deletes its file when it goes.
    explicit TReportTask(TCustomProperties *Properties);
    ~TReportTask() override;

    // crOK when the report was written, crCancel when the source delivered
    // nothing (the user cancelled; no file is made). The report is written
    // under a temporary name beside Dest that replaces Dest only when it is
    // complete: a writer's error leaves no partial file and opens nothing.
    TConvertResult DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;

    // The job options as report options; raises for options of another
    // class.
    TPMReportProperties *ReportProperties() const;
    // The working table of the last report; none before.
    TMemData *WorkingTable() const { return FData.get(); }

private:
    bool FSelfDB = false;
    std::unique_ptr<TMemData> FData;
};

// The working table of a report: the fields id, name, path, owner_id,
// order_str, line, level and is_folder, then every field of Source whose
// name is none of those (with its type, caption, visibility and text
// handler), and a copy of every record. Source's cursor moves. Raises
// EReportCancelled once Cancel (when given) is set.
std::unique_ptr<TMemData> MakeReportWorkingTable(TMemData &Source, const std::atomic<bool> *Cancel = nullptr);

// The writers by convert type.
using TReportOutputClass = std::function<std::unique_ptr<TReportOutput>()>;
void RegisterReportOutput(int ConvertType, TReportOutputClass Class);
// A new writer for the type; none when no writer is registered.
std::unique_ptr<TReportOutput> CreateReportOutput(int ConvertType);

// The registrations of the report task and its writers (100 to 104).
void RegisterReportTask();
