/*
 * Builds tables from Qt's locale data that tie language codes, country codes and gettext names to
 * one integer per language and territory. The constructor fills them, and the lookups then only
 * read them. Order carries meaning: the code tables answer with their first match, so a language's
 * default locale must come before its others, while the gettext table stays sorted for binary
 * search.
 */
#include "GTLanguagesEx.h"

#include <algorithm>

namespace {

int FirstID(const std::vector<std::pair<QString, int>> &pairs, const QString &text)
{
    for (const auto &p : pairs)
        if (p.first.compare(text, Qt::CaseInsensitive) == 0)
            return p.second;
    return 0;
}

QString FirstText(const std::vector<std::pair<QString, int>> &pairs, int id)
{
    for (const auto &p : pairs)
        if (p.second == id)
            return p.first;
    return QString();
}

} // namespace

int TLanguagesEx::IDOf(const QLocale &Locale)
{
    if (Locale.language() == QLocale::AnyLanguage)
        return 0;
    // Language in the high bits, territory in the low 16. Script is left out, so locales that
    // differ only in script share an id and the constructor keeps the first.
    return (static_cast<int>(Locale.language()) << 16) | static_cast<int>(Locale.territory());
}

TLanguagesEx::TLanguagesEx()
{
    // Each language's own default locale first, then its other territories:
    // a plain language code then maps to the locale people expect.
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                        QLocale::AnyTerritory);
    std::vector<int> seen;
    for (const QLocale &l : all) {
        if (l.language() == QLocale::C || l.language() == QLocale::AnyLanguage)
            continue;
        const QLocale main(l.language());
        for (const QLocale &candidate : {main, l}) {
            const int id = IDOf(candidate);
            // Meeting de_AT first still stores de_DE, then de_AT; de_DE is skipped when its own
            // turn comes.
            if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end())
                continue;
            seen.push_back(id);
            FLocales.push_back(candidate);
        }
    }
    for (const QLocale &l : FLocales) {
        const int id = IDOf(l);
        const QString country = QLocale::territoryToCode(l.territory());
        const QString language = QLocale::languageToCode(l.language());
        if (!country.isEmpty() && country.size() <= 3)
            FISO3166.emplace_back(country, id);
        if (!language.isEmpty())
            FISO639.emplace_back(language, id);
        for (const QString &name : {language, language + u'_' + country}) {
            const QString key = name.toLower();
            auto at = std::lower_bound(FGetText.begin(), FGetText.end(), key,
                                       [](const auto &p, const QString &k) { return p.first.toLower() < k; });
            // The first holder of a key wins: "de" stays with de_DE, and de_AT adds only "de_AT".
            // Inserting at the lower bound keeps the order GetGNUGetTextID searches by.
            if (at == FGetText.end() || at->first.toLower() != key)
                FGetText.insert(at, {name, id});
        }
    }
}

int TLanguagesEx::ID(int Index) const
{
    return Index >= 0 && Index < Count() ? IDOf(FLocales[static_cast<std::size_t>(Index)]) : 0;
}

QLocale TLanguagesEx::Locale(int LocaleID) const
{
    for (const QLocale &l : FLocales)
        if (IDOf(l) == LocaleID)
            return l;
    return QLocale::c();
}

QString TLanguagesEx::Name(int LocaleID) const
{
    // Without this, Locale would answer the C locale for 0 and its name would be returned.
    if (LocaleID == 0)
        return QString();
    const QLocale l = Locale(LocaleID);
    QString name = QLocale::languageToString(l.language());
    if (l.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (") + QLocale::territoryToString(l.territory()) + u')';
    return name;
}

QString TLanguagesEx::LanguageName(int LocaleID) const
{
    return LocaleID == 0 ? QString() : QLocale::languageToString(Locale(LocaleID).language());
}

int TLanguagesEx::GetIDFromFromISO639Name(const QString &ISO639Name) const
{
    return FirstID(FISO639, ISO639Name);
}

QString TLanguagesEx::GetISO639NameFromID(int ID) const { return FirstText(FISO639, ID); }

int TLanguagesEx::GetIDFromISO3166Name(const QString &ISO3166Name) const
{
    // A country with several languages gives the locale stored first for it.
    return FirstID(FISO3166, ISO3166Name);
}

QString TLanguagesEx::GetISO3166NameFromID(int ID) const { return FirstText(FISO3166, ID); }

int TLanguagesEx::GetGNUGetTextID(const QString &Name) const
{
    const QString key = Name.toLower();
    // The comparison must match the constructor's, lowercase on both sides. "DE_at" finds "de_AT",
    // but an unlisted territory gives 0, with no fallback to the plain language.
    auto at = std::lower_bound(FGetText.begin(), FGetText.end(), key,
                               [](const auto &p, const QString &k) { return p.first.toLower() < k; });
    return at != FGetText.end() && at->first.toLower() == key ? at->second : 0;
}

QString TLanguagesEx::GetGNUGetTextNames(int ID) const
{
    // "de" sorts before "de_DE", so the id of de_DE gives "de", while that of de_AT gives "de_AT".
    const QString name = FirstText(FGetText, ID);
    return name.isEmpty() ? QStringLiteral("<unknown>") : name;
}

TLanguagesEx &LanguagesEx()
{
    static TLanguagesEx list;
    return list;
}
