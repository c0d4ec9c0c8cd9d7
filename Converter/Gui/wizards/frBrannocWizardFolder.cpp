/*
 * Narrows the folder page by hiding inherited controls, which still exist for the base page's code
 * to use.
 */
#include "wizards/frBrannocWizardFolder.h"

#include "wizards/WizardMan.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TBrannocWizardFolderFrame::TBrannocWizardFolderFrame(QWidget *Parent) : TWizardFolderFrame(Parent)
{
    setObjectName(QStringLiteral("BrannocWizardFolderFrame"));
    lblDefaultExt()->hide();
    edDefaultExt()->hide();
    cbKeepStructure()->hide();
    btnUseSource()->hide();
    cbCopyDateStamps()->hide();
}

void TBrannocWizardFolderFrame::Prepare()
{
    TWizardFolderFrame::Prepare();
    // Repeated so that the box ends up hidden whatever the base Prepare does to its visibility.
    cbCopyDateStamps()->hide();
}

void RegisterBrannocWizardFolder()
{
    RegisterWizardFrame(MakeWizardFrameClass<TBrannocWizardFolderFrame>(), QStringLiteral("ViewerSelectFolder"));
}
