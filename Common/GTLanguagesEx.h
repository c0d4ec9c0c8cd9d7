#pragma once
// The system's locales with look-ups by ISO 639 language code, ISO 3166
// country code and gettext name ("de", "de_AT"). A locale is known by a
// small integer id of ours (0 = none), stable for the life of the process.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class TLanguagesEx
{
public:
    TLanguagesEx();

    // The locales in the order of the list.
    int Count() const { return static_cast<int>(FLocales.size()); }
    int ID(int Index) const;
    QLocale Locale(int LocaleID) const;
    // English name: "German (Austria)"; the language alone: "German".
    QString Name(int LocaleID) const;
    QString LanguageName(int LocaleID) const;

    int GetIDFromFromISO639Name(const QString &ISO639Name) const;
    QString GetISO639NameFromID(int ID) const;
    int GetIDFromISO3166Name(const QString &ISO3166Name) const;
    QString GetISO3166NameFromID(int ID) const;
    // Compared without regard to case; 0 when no locale has the name.
    int GetGNUGetTextID(const QString &Name) const;
    // The first gettext name of the id in sorted order (so the plain
    // language code when there is one); "<unknown>" when none.
    QString GetGNUGetTextNames(int ID) const;

    static int IDOf(const QLocale &Locale);

private:
    using TPairs = std::vector<std::pair<QString, int>>;
    std::vector<QLocale> FLocales;
    TPairs FISO639;
    TPairs FISO3166;
    TPairs FGetText; // sorted by lower-case name, no duplicates
};

// The process-wide list.
TLanguagesEx &LanguagesEx();
