/*
 * Option blocks show their wizard page by default and copy by property name.
 */
#include "cmFormatProp.h"
#include "cmPropList.h"

bool TCustomFormatProperties::ShowWizardPage(const QString &, TCustomProperties *)
{
    return true;
}

void TCustomFormatProperties::Assign(const TCustomFormatProperties &AProps)
{
    AssignByNames(AProps, *this);
}
