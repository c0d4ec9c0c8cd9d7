#pragma once
// The translation engine of the user interface: gettext catalogs (".mo"
// files) read by our own small reader, so that the language can change while
// the program runs. Catalogs live in the usual layout
// <folder>/<language>/LC_MESSAGES/<domain>.mo; each domain can be bound to
// its own folder, the others use the base folder.
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

// One compiled catalog: msgid -> translation. Plural entries are found by
// their singular msgid (first form); entries with a context by
// "context\x04msgid".
class TMoCatalog
{
public:
    // False (and an empty catalog) when the bytes are not a well-formed
    // catalog; nothing is read outside the given bytes.
    bool Load(const QByteArray &Data);
    bool LoadFromFile(const QString &FileName);
    bool IsEmpty() const { return FEntries.isEmpty(); }
    int Count() const { return static_cast<int>(FEntries.size()); }
    // The translation, or a null QString when the catalog has none.
    QString Translate(const QString &MsgId) const;

private:
    QHash<QString, QString> FEntries;
};

class TGetText
{
public:
    // The process-wide engine; its base folder is "locale" beside the program.
    static TGetText &Instance();

    TGetText();
    void SetBaseDirectory(const QString &Folder);
    QString BaseDirectory() const { return FBase; }
    void BindTextDomain(const QString &Domain, const QString &Folder);
    // Switches the language ("de", "pt_BR"); catalogs are read again on use.
    void UseLanguage(const QString &Code);
    QString CurrentLanguage() const { return FLanguage; }
    // Language codes that have a catalog of the domain, sorted.
    QStringList GetListOfLanguages(const QString &Domain) const;
    // The translation of a text in a domain for the current language
    // ("de_AT" falls back to "de"); the text itself when there is none.
    QString dgettext(const QString &Domain, const QString &MsgId) const;

private:
    QString FolderOf(const QString &Domain) const;
    const TMoCatalog *Catalog(const QString &Domain, const QString &Language) const;

    QString FBase;
    QString FLanguage;
    QMap<QString, QString> FBindings; // domain -> folder
    mutable QHash<QString, std::shared_ptr<TMoCatalog>> FCache; // "lang/domain"
};

// Shorthands over the process-wide engine.
QString dgettext(const QString &Domain, const QString &MsgId);
// A text of the program's own catalogue ("default") in the user's language.
QString TranslateDefault(const QString &MsgId);
