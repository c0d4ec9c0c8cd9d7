#pragma once
// A task controller that keeps every PDF merge report (window event 6) it
// is given, for tests of the combine step and of the tasks that call it.
#include "Formats/PDF/PDFCombineParams.h"
#include "cmTaskController.h"

#include <QList>

class TMergeReportRecorder : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &) override {}
    void FileNotFound(QObject *, QString &, TConvertResult &) override {}
    void CustomEvent(QObject *, int32_t Type, TConvertResult &, void *Data) override
    {
        if (Type == GUIEventPDFMerge)
            Reports << *static_cast<TGUIPDFMergeData *>(Data);
    }
    QList<TGUIPDFMergeData> Reports;
};
