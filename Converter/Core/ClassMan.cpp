#include "ClassMan.h"

namespace {
// Class names are ASCII identifiers; the registry folds the letters of the
// Windows-1252 range that have a case, which QString::toLower covers.
QString FoldName(const QString &name)
{
    return name.toLower();
}
}

void TClassManager::RegisterClass(const QString &AName, TClassRef AClass)
{
    const QString key = FoldName(AName);
    if (!FClasses.contains(key))
        FClasses.insert(key, std::move(AClass));
}

TClassRef TClassManager::GetClass(const QString &AName) const
{
    return FClasses.value(FoldName(AName));
}

TClassManager &ClassManager()
{
    static TClassManager instance;
    return instance;
}

TClassRef GetRegisteredClass(const QString &AName)
{
    return ClassManager().GetClass(AName);
}

void RegisterNamedClass(TClassRef AClass, const QString &AName)
{
    ClassManager().RegisterClass(AName, std::move(AClass));
}

void RegisterClassByName(const QString &AName, TClassRef AClass)
{
    ClassManager().RegisterClass(AName, std::move(AClass));
}
