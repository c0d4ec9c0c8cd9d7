/*
 * Falls back to the main form as parent, or to none if that is no widget.
 */
#include "framework/cmDialog.h"

#include "xFileUtil.h"

TCommonDialog::TCommonDialog(QWidget *Parent)
    : TCustomConverterForm(Parent ? Parent : qobject_cast<QWidget *>(GetMainForm()))
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}
