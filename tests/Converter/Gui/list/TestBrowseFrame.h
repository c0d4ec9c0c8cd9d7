#pragma once
// A file list for main-window tests: it hands a job the files a test gives.
#include "ArchiveItems.h"
#include "FileList.h"
#include "PIDLAPI.h"
#include "framework/cmFrame.h"

#include <QStringList>

class TTestBrowseFrame : public TBrowseFrame
{
public:
    QStringList Files;
    QMenu *EditSubitems() override { return nullptr; }
    QWidget *ActiveControl() override { return this; }
    void PopulateList(TFileList &List) override
    {
        // A file inside an archive carries its item, as the mail list's rows do.
        for (const QString &f : Files) {
            const int index = List.Add(f);
            if (IsArchiveItemPath(f))
                List.SetInfo(index, QString::fromUtf16(kVirtualInfoName), AllocVirtualInfo(ItemPathToPIDL(f)));
        }
    }
    int FileCount() override { return int(Files.size()); }
};
