/*
 * Carries a file list's extension mask and advanced conditions into a file filter and in and out
 * of a settings store. The XML ini overloads only wrap the ini in a property store and call the
 * property store overloads, so both routes share one saving and one loading path.
 */
#include "FilterProp.h"
#include "FileFilter.h"

TFilterProperties::TFilterProperties(const QString &AExtensions) : FExtensions(AExtensions) {}

void TFilterProperties::Assign(const TFilterProperties &Source)
{
    FExtensions = Source.FExtensions;
    FSizeLessThan = Source.FSizeLessThan;
    FSizeMoreThan = Source.FSizeMoreThan;
    FDateNewerThan = Source.FDateNewerThan;
    FDateOlderThan = Source.FDateOlderThan;
    FNameContains = Source.FNameContains;
    FNameNotContains = Source.FNameNotContains;
}

void TFilterProperties::AssignTo(TAdvancedFileFilter &Filter) const
{
    // Unset conditions (empty text, date 0) are written too, so values left in the filter by an
    // earlier call are replaced.
    Filter.SetExt(FExtensions);
    TAdvancedFilterConditions &adv = *Filter.Advanced();
    adv.FileName()->SetContains(FNameContains);
    adv.FileName()->SetNotContains(FNameNotContains);
    adv.Size()->SetLessThan(FSizeLessThan);
    adv.Size()->SetMoreThan(FSizeMoreThan);
    adv.Date()->SetNewerThan(FDateNewerThan);
    adv.Date()->SetOlderThan(FDateOlderThan);
}

bool TFilterProperties::AdvancedUsed() const
{
    // A date of 0 means not set. The extension mask does not count: "*.eml" alone answers false.
    return !FNameContains.isEmpty() || !FNameNotContains.isEmpty() || !FSizeLessThan.isEmpty()
           || !FSizeMoreThan.isEmpty() || FDateNewerThan != 0 || FDateOlderThan != 0;
}

QString TFilterProperties::Caption() const
{
    if (FExtensions.isEmpty() || FExtensions == u"*" || FExtensions == u"*.*")
        return QString();
    return u'(' + FExtensions + u')';
}

void TFilterProperties::SaveToIni(IPropertyStore &Store) const
{
    SaveNestedObject(*this, Store, false);
}

void TFilterProperties::LoadFromIni(IPropertyStore &Store)
{
    LoadNestedObject(*this, Store);
}

void TFilterProperties::SaveToIni(IXMLIni &Ini) const
{
    TXMLIniPropertyStore store(Ini);
    SaveToIni(store);
}

void TFilterProperties::LoadFromIni(IXMLIni &Ini)
{
    TXMLIniPropertyStore store(Ini);
    LoadFromIni(store);
}
