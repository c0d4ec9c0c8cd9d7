/*
 * Lower-cases the page name on insert, removal and lookup alike, so all three meet on one key; the
 * two free functions differ only in argument order.
 */
#include "wizards/WizardMan.h"

void TWizardManager::RegisterClass(TWizardFrameClass FrameClass, const QString &PageName)
{
    FClasses.insert(PageName.toLower(), std::move(FrameClass));
}

void TWizardManager::UnregisterClass(const QString &PageName)
{
    FClasses.remove(PageName.toLower());
}

TWizardFrameClass TWizardManager::GetFrameClass(const QString &PageName) const
{
    return FClasses.value(PageName.toLower());
}

TWizardManager &WizardManager()
{
    // Made on the first call, so page modules can register during static initialization in
    // whatever order they run.
    static TWizardManager manager;
    return manager;
}

void RegisterWizardFrame(TWizardFrameClass FrameClass, const QString &PageName)
{
    WizardManager().RegisterClass(std::move(FrameClass), PageName);
}

void RegisterNamedWizardFrame(const QString &PageName, TWizardFrameClass FrameClass)
{
    WizardManager().RegisterClass(std::move(FrameClass), PageName);
}
