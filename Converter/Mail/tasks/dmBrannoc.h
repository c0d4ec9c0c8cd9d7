#pragma once
// The application's own project data module, created last at start-up.
#include "tasks/dmEML.h"

class TBrannocProjectData : public TEMLProjectData
{
    Q_OBJECT
public:
    TBrannocProjectData();
    ~TBrannocProjectData() override;
};

// Module registration: the scheme name and the hidden converter caption.
void RegisterBrannocProjectData();
