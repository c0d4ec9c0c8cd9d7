#pragma once
// The user-interface languages the program offers: display names (translated
// in the gettext domain "languages") and language codes.
#include <QString>
#include <QStringList>

class TGTLanguageList
{
public:
    TGTLanguageList() = default;

    void LoadLanguages();
    int Count() const { return static_cast<int>(fCodes.size()); }
    const QStringList &Names() const { return fNames; }
    const QStringList &Codes() const { return fCodes; }
    bool InstalledOnly() const { return fInstalledOnly; }
    // Loads the list again when the value changes.
    void SetInstalledOnly(bool Value);

    // The code of a display name; empty when unknown.
    QString getCode(const QString &Name) const;
    // The display name of a code; "pt_BR" falls back to "pt"; empty when unknown.
    QString getName(const QString &Code) const;

private:
    void AddLanguage(const QString &EnglishName, const QString &Code);

    QStringList fNames;
    QStringList fCodes;
    bool fInstalledOnly = true;
};

// The process-wide list, made and loaded on first use.
TGTLanguageList &GetLanguageList();
