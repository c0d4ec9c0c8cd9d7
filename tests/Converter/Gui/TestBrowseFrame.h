#pragma once
// A file list for main-window tests: it hands a job the files a test gives.
#include "FileList.h"
#include "cmFrame.h"

#include <QStringList>

class TTestBrowseFrame : public TBrowseFrame
{
public:
    QStringList Files;
    QMenu *EditSubitems() override { return nullptr; }
    QWidget *ActiveControl() override { return this; }
    void PopulateList(TFileList &List) override
    {
        for (const QString &f : Files)
            List.Add(f);
    }
    int FileCount() override { return int(Files.size()); }
};
