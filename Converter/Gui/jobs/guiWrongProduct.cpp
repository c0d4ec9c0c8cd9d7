/*
 * Passes the file name from the caller's record to the unsupported-file prompt and reduces its
 * result to skip or cancel.
 */
#include "jobs/guiWrongProduct.h"

#include "ConvMan.h"
#include "jobs/InvalidProductDlg.h"

int32_t TGUIWrongProductHandler::Execute(QObject *, void *Data)
{
    if (!Data)
        return crCancel;
    const auto *data = static_cast<const TGUIWrongProduct *>(Data);
    // Only mrSkip skips the file; any other result cancels.
    return ShowInvalidProductDialog(data->FileName, QString(), true) == TInvalidProductDialog::mrSkip ? crSkip
                                                                                                     : crCancel;
}

void RegisterGuiWrongProduct()
{
    GUIObjectManager().RegisterGUI(9, [] { return std::make_shared<TGUIWrongProductHandler>(); });
}
