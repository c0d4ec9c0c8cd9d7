#pragma once
// The project data of the HTML converter; in this program it loads nothing.
#include "dmProject.h"

class THTMLProjectData : public TProjectData
{
    Q_OBJECT
public:
    THTMLProjectData();
    ~THTMLProjectData() override;
    void Init() override {}
};
