/*
 * Keeps two parallel lists, so a display name and its code share an index, and looks either up
 * from the other. Loading fills them from the installed translations or from a fixed table, and
 * every entry goes through AddLanguage, which translates the name. The shared list loads itself on
 * first use.
 */
#include "GTLanguageList.h"

#include "GTLanguagesEx.h"
#include "xGetText.h"

void TGTLanguageList::AddLanguage(const QString &EnglishName, const QString &Code)
{
    // The translation is taken at this moment, so a later change of language shows only after
    // LoadLanguages runs again.
    fNames << dgettext(QStringLiteral("languages"), EnglishName);
    fCodes << Code;
}

void TGTLanguageList::LoadLanguages()
{
    fNames.clear();
    fCodes.clear();
    if (fInstalledOnly) {
        const TLanguagesEx &locales = LanguagesEx();
        const QStringList codes = TGetText::Instance().GetListOfLanguages(QStringLiteral("default"));
        for (const QString &code : codes) {
            // An unknown code gives id 0, whose name is empty, so the code itself is then listed.
            const int id = locales.GetGNUGetTextID(code);
            // A plain language code is named by its language alone ("German"),
            // a code with a country by both ("Portuguese (Brazil)").
            const QString name = code.contains(u'_') ? locales.Name(id) : locales.LanguageName(id);
            AddLanguage(name.isEmpty() ? code : name, code);
        }
        if (!codes.contains(QStringLiteral("en")))
            AddLanguage(locales.LanguageName(locales.GetGNUGetTextID(QStringLiteral("en"))), QStringLiteral("en"));
        return;
    }
    static const char *const fixed[][2] = {
        {"Danish", "da"}, {"German", "de"},  {"English", "en"}, {"Spanish", "es"}, {"French", "fr"},
        {"Italian", "it"}, {"Dutch", "nl"}, {"Norwegian", "no"}, {"Russian", "ru"}, {"Swedish", "sv"},
    };
    for (const auto &entry : fixed)
        AddLanguage(QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1]));
}

void TGTLanguageList::SetInstalledOnly(bool Value)
{
    if (Value == fInstalledOnly)
        return;
    fInstalledOnly = Value;
    LoadLanguages();
}

QString TGTLanguageList::getCode(const QString &Name) const
{
    const qsizetype i = fNames.indexOf(Name);
    return i < 0 ? QString() : fCodes[i];
}

QString TGTLanguageList::getName(const QString &Code) const
{
    qsizetype i = fCodes.indexOf(Code);
    // Only longer codes are cut: "de_AT" can find "de", but "pt" never finds "pt_BR".
    if (i < 0 && Code.size() > 2)
        i = fCodes.indexOf(Code.left(2));
    return i < 0 ? QString() : fNames[i];
}

TGTLanguageList &GetLanguageList()
{
    static TGTLanguageList list = [] {
        TGTLanguageList l;
        l.LoadLanguages();
        return l;
    }();
    return list;
}
