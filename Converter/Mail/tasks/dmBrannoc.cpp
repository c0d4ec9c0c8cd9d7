/*
 * Registration sets the scheme name that CheckStartup demands and empties the converter caption.
 */
#include "tasks/dmBrannoc.h"

TBrannocProjectData::TBrannocProjectData() = default;

TBrannocProjectData::~TBrannocProjectData()
{
    Destroy();
}

void RegisterBrannocProjectData()
{
    SchemeName = QStringLiteral("Quillmont");
    ConvertCaption.clear();
}
