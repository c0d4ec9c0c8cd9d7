/*
 * Calls Destroy while the object is still a THTMLProjectData.
 */
#include "tasks/dmHTML.h"

THTMLProjectData::THTMLProjectData() = default;

THTMLProjectData::~THTMLProjectData()
{
    Destroy();
}
