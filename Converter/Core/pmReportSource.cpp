/*
 * Holds the report source factories in a table indexed by report mode, and lets a source run code
 * on the thread that started the report.
 */
#include "pmReportSource.h"
#include "OffThreadJob.h"

TReportSourceClass TReportSourceManager::GetSource(int Mode) const
{
    if (Mode < 0 || Mode >= static_cast<int>(FSource.size()))
        return {};
    return FSource[static_cast<size_t>(Mode)];
}

void TReportSourceManager::SetSource(int Mode, TReportSourceClass Class)
{
    if (Mode < 0)
        return;
    // Setting mode 3 in an empty table makes four places; 0 to 2 stay empty.
    if (Mode >= static_cast<int>(FSource.size()))
        FSource.resize(static_cast<size_t>(Mode) + 1);
    FSource[static_cast<size_t>(Mode)] = std::move(Class);
}

TReportSourceManager &ReportSourceManager()
{
    static TReportSourceManager instance;
    return instance;
}

void TReportSource::OnCallingThread(const std::function<void()> &Proc)
{
    if (Job)
        Job->OnCallingThread(Proc);
    else
        Proc();
}
