/*
 * Turns compiled gettext catalogs into hashes and answers text lookups from them. A lookup runs
 * from the free functions to the one shared engine, which finds the folder of the domain, takes
 * the catalog from its cache or reads it from disk, and tries ever shorter language codes until a
 * text turns up. The cache is filled on demand, so even const lookups change shared state, and a
 * change of folder empties it.
 */
#include "xGetText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr quint32 KMagic = 0x950412de;
constexpr qint64 KMaxCatalogSize = 64 * 1024 * 1024;

} // namespace

// Collects the entries in a local hash and moves them into FEntries only at the end, so a bad
// string halfway leaves the catalog empty, not half filled. When a key occurs twice, the later
// entry wins.
bool TMoCatalog::Load(const QByteArray &Data)
{
    FEntries.clear();
    const auto size = static_cast<quint64>(Data.size());
    // word() checks no bounds itself, so the whole header must be present before its first use.
    if (size < 28)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(Data.constData());
    bool bigEndian;
    if (qFromLittleEndian<quint32>(bytes) == KMagic)
        bigEndian = false;
    else if (qFromBigEndian<quint32>(bytes) == KMagic)
        bigEndian = true;
    else
        return false;
    auto word = [&](quint64 at) -> quint32 {
        return bigEndian ? qFromBigEndian<quint32>(bytes + at) : qFromLittleEndian<quint32>(bytes + at);
    };
    const quint32 revision = word(4);
    // The upper 16 bits must be 0 or 1; the lower 16 bits may hold anything.
    if ((revision >> 16) > 1)
        return false;
    const quint64 count = word(8);
    const quint64 originals = word(12);
    const quint64 translations = word(16);
    // The sums are 64-bit, so 32-bit fields from the file cannot wrap them. With count 2 and a
    // table at 28, that table ends at 28 + 16 = 44, and fewer than 44 bytes are rejected.
    if (originals + count * 8 > size || translations + count * 8 > size)
        return false;
    // A string: length and offset; the byte after it must be the NUL.
    auto string = [&](quint64 table, quint64 index, QByteArray &out) {
        const quint64 length = word(table + index * 8);
        const quint64 offset = word(table + index * 8 + 4);
        // The extra 1 covers the NUL: length 5 at offset 60 needs 66 bytes, and bytes[65] must be
        // 0.
        if (offset + length + 1 > size || bytes[offset + length] != 0)
            return false;
        out = QByteArray(reinterpret_cast<const char *>(bytes + offset), static_cast<qsizetype>(length));
        return true;
    };
    QHash<QString, QString> entries;
    bool latin1 = false;
    for (quint64 i = 0; i < count; ++i) {
        QByteArray id, text;
        if (!string(originals, i, id) || !string(translations, i, text))
            return false;
        // The charset found here applies only to the entries read after it; those before it are
        // taken as UTF-8.
        if (id.isEmpty()) { // the header: only the charset matters here
            const QByteArray lower = text.toLower();
            latin1 = lower.contains("charset=iso-8859-1") || lower.contains("charset=latin1");
            continue;
        }
        // Plural forms: the singular and the first translation.
        const qsizetype idEnd = id.indexOf('\0');
        // The stored length spans all forms, so "file\0files" arrives whole and is cut to the key
        // "file".
        if (idEnd >= 0)
            id.truncate(idEnd);
        const qsizetype textEnd = text.indexOf('\0');
        if (textEnd >= 0)
            text.truncate(textEnd);
        const QString key = latin1 ? QString::fromLatin1(id) : QString::fromUtf8(id);
        const QString value = latin1 ? QString::fromLatin1(text) : QString::fromUtf8(text);
        entries.insert(key, value);
    }
    FEntries = std::move(entries);
    return true;
}

bool TMoCatalog::LoadFromFile(const QString &FileName)
{
    // Load clears too, but a failed open or an oversized file returns before Load is reached.
    FEntries.clear();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KMaxCatalogSize)
        return false;
    return Load(file.readAll());
}

QString TMoCatalog::Translate(const QString &MsgId) const
{
    const auto it = FEntries.constFind(MsgId);
    return it == FEntries.constEnd() ? QString() : it.value();
}

TGetText &TGetText::Instance()
{
    static TGetText engine;
    return engine;
}

TGetText::TGetText()
{
    // The program's folder is known only once the application object exists. If the engine is
    // first used earlier, FBase stays empty until SetBaseDirectory is called.
    if (QCoreApplication::instance())
        FBase = QCoreApplication::applicationDirPath() + QStringLiteral("/locale");
    FLanguage = QStringLiteral("en");
}

void TGetText::SetBaseDirectory(const QString &Folder)
{
    FBase = QDir::fromNativeSeparators(Folder);
    // Cached catalogs came from the old folder. Clearing frees them, so a pointer obtained from
    // Catalog must not be kept across this call.
    FCache.clear();
}

void TGetText::BindTextDomain(const QString &Domain, const QString &Folder)
{
    FBindings.insert(Domain, QDir::fromNativeSeparators(Folder));
    FCache.clear();
}

void TGetText::UseLanguage(const QString &Code)
{
    // The cache key includes the language, so catalogs of the previous language can stay and are
    // reused when it is chosen again.
    FLanguage = Code;
}

QString TGetText::FolderOf(const QString &Domain) const
{
    return FBindings.value(Domain, FBase);
}

QStringList TGetText::GetListOfLanguages(const QString &Domain) const
{
    QStringList codes;
    const QString folder = FolderOf(Domain);
    if (folder.isEmpty())
        return codes;
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Only the presence of the file is tested, not its content, so a listed language may still
    // have a catalog that fails to load.
    for (const QString &code : entries)
        if (QFileInfo(folder + u'/' + code + QStringLiteral("/LC_MESSAGES/") + Domain + QStringLiteral(".mo")).isFile())
            codes << code;
    return codes;
}

const TMoCatalog *TGetText::Catalog(const QString &Domain, const QString &Language) const
{
    // Names from outside never walk out of the catalog folder.
    if (Language.isEmpty() || Language.contains(u'/') || Language.contains(u'\\') || Language.startsWith(u'.'))
        return nullptr;
    const QString key = Language + u'/' + Domain;
    auto it = FCache.constFind(key);
    if (it == FCache.constEnd()) {
        auto catalog = std::make_shared<TMoCatalog>();
        const QString folder = FolderOf(Domain);
        if (!folder.isEmpty())
            catalog->LoadFromFile(folder + u'/' + Language + QStringLiteral("/LC_MESSAGES/") + Domain + QStringLiteral(".mo"));
        // A catalog that failed to load is stored as well, empty, so a missing file is looked for
        // once and not again until the cache is cleared.
        it = FCache.insert(key, catalog);
    }
    return it.value().get();
}

QString TGetText::dgettext(const QString &Domain, const QString &MsgId) const
{
    if (MsgId.isEmpty())
        return MsgId;
    QString language = FLanguage;
    while (!language.isEmpty()) {
        if (const TMoCatalog *catalog = Catalog(Domain, language)) {
            const QString text = catalog->Translate(MsgId);
            // An empty translation counts as missing, so an unfinished "de_AT" entry still falls
            // back to "de".
            if (!text.isNull() && !text.isEmpty())
                return text;
        }
        // "de_AT.UTF-8@euro" -> "de_AT" -> "de"
        qsizetype cut = language.size() - 1;
        // Each round drops the part from the last separator on. A separator at position 0 is not
        // tested; cut is then 0 and the search ends.
        while (cut > 0 && language.at(cut) != u'_' && language.at(cut) != u'.' && language.at(cut) != u'@')
            --cut;
        language = cut > 0 ? language.left(cut) : QString();
    }
    return MsgId;
}

QString dgettext(const QString &Domain, const QString &MsgId)
{
    return TGetText::Instance().dgettext(Domain, MsgId);
}

QString TranslateDefault(const QString &MsgId)
{
    return dgettext(QStringLiteral("default"), MsgId);
}
