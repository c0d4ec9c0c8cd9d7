#pragma once
// The report source of the viewer (report mode 0): the files of the
// reported folder that pass the main window's filter, listed into the shared
// record store "Report" (of the program's file-store class) and each row's
// details read on this thread, with progress and cancel.
#include "pmReportSource.h"

class TDataStore;

class TReportFileStoreSource : public TReportSource
{
public:
    TReportFileStoreSource(TPMReportProperties *Properties, const QString &Source);
    // Gives the store back to the store manager.
    ~TReportFileStoreSource() override;

    // The store's table on its first row, or none when the user cancelled
    // while the rows were read. Raises when the program has no file store
    // or its store cannot take a folder listing.
    TMemData *Data() override;
    // Empties the store's table (the store stays, for the next report).
    void DropRows() override;

private:
    TDataStore *FStore = nullptr; // one reference of the store manager's store
};

// Registers the source for report mode 0.
void RegisterReportFileStoreSource();
