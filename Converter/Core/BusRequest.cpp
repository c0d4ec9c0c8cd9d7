/*
 * Allocates a command request, fills in its source from the job options and frees it through an
 * untyped pointer.
 */
#include "BusRequest.h"

#include "ConvCmdGen.h"
#include "FileList.h"
#include "cmProp.h"
#include "xFileUtil.h"

TCmdRequest *TCmdRequest::Create(TCustomProperties *AProperties)
{
    auto *request = new TCmdRequest;
    request->FProperties = AProperties;
    // Without options the record still comes back, with Source empty.
    if (AProperties) {
        TFileList *list = AProperties->List();
        request->Source = list->Count() == 1 ? ShellQuote(list->GetPath(0))
                                              : ShellQuote(IncludeTrailingSlash(list->BasePath()) + QStringLiteral("*.*"));
    }
    return request;
}

void DisposeCmdRequest(void *Data)
{
    delete static_cast<TCmdRequest *>(Data);
}
