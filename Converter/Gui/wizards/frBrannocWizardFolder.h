#pragma once
// The destination page of Copy and Move ("ViewerSelectFolder"): the folder
// page without the default extension, the folder structure, the source
// folder button and the timestamps, none of which a plain copy uses.
#include "wizards/frWizardFolder.h"

class TBrannocWizardFolderFrame : public TWizardFolderFrame
{
    Q_OBJECT
public:
    explicit TBrannocWizardFolderFrame(QWidget *Parent = nullptr);
    void Prepare() override;
};

// Module registration: the page "ViewerSelectFolder".
void RegisterBrannocWizardFolder();
