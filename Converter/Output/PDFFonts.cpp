#include "PDFFonts.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <fontconfig/fontconfig.h>

namespace {

struct TFontFile
{
    QString File;
    FcCharSet *Chars = nullptr; // owned by the cache
};

// Fonts found so far: by family, and the character sets of files. Lives
// until the process ends (fontconfig's own data does too).
struct TFontCache
{
    QMutex Lock;
    bool Ready = false;
    QHash<QString, TFontFile> Families;
    QHash<QString, FcCharSet *> Files;
};

TFontCache &Cache()
{
    static TFontCache cache;
    return cache;
}

// The process's own configuration (the one the GUI library reads too).
bool Ready(TFontCache &C)
{
    if (!C.Ready)
        C.Ready = FcInit() == FcTrue;
    return C.Ready;
}

bool Needed(char32_t Code)
{
    return Code > 32 && Code != 0x7F && !(Code >= 0x80 && Code < 0xA0) && Code != 0xA0;
}

bool Covers(const FcCharSet *Chars, const QString &Text)
{
    if (!Chars)
        return false;
    for (const char32_t code : Text.toUcs4())
        if (Needed(code) && !FcCharSetHasChar(Chars, FcChar32(code)))
            return false;
    return true;
}

// A TrueType face at index 0 of its file: what the painter can embed.
bool Usable(FcPattern *Font, QString &File, FcCharSet *&Chars)
{
    FcChar8 *file = nullptr;
    FcChar8 *format = nullptr;
    int index = 0;
    if (FcPatternGetString(Font, FC_FILE, 0, &file) != FcResultMatch)
        return false;
    if (FcPatternGetString(Font, FC_FONTFORMAT, 0, &format) != FcResultMatch
        || qstrcmp(reinterpret_cast<const char *>(format), "TrueType") != 0)
        return false;
    if (FcPatternGetInteger(Font, FC_INDEX, 0, &index) == FcResultMatch && index != 0)
        return false;
    FcCharSet *chars = nullptr;
    if (FcPatternGetCharSet(Font, FC_CHARSET, 0, &chars) != FcResultMatch)
        return false;
    File = QFile::decodeName(reinterpret_cast<const char *>(file));
    Chars = chars;
    return true;
}

// The fonts fontconfig offers for Family, best first, with Text's characters
// asked for; the first usable one that has them all, else the first usable.
TFontFile Choose(TFontCache &C, const QString &Family, const QString &Text)
{
    TFontFile first;
    if (!Ready(C))
        return first;
    FcConfig *config = nullptr;
    FcPattern *pattern = FcPatternCreate();
    const QByteArray family = Family.toUtf8();
    if (!family.isEmpty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
    FcCharSet *wanted = nullptr;
    if (!Text.isEmpty()) {
        wanted = FcCharSetCreate();
        for (const char32_t code : Text.toUcs4())
            if (Needed(code))
                FcCharSetAddChar(wanted, FcChar32(code));
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        QString file;
        FcCharSet *chars = nullptr;
        if (!Usable(fonts->fonts[i], file, chars))
            continue;
        if (first.File.isEmpty())
            first = {file, nullptr};
        FcCharSet *&known = C.Files[file];
        if (!known)
            known = FcCharSetCopy(chars);
        if (first.File == file)
            first.Chars = known;
        if (Text.isEmpty() || Covers(known, Text)) {
            first = {file, known};
            break;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    if (wanted)
        FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return first;
}

} // namespace

QString FindPDFFontFile(const QString &Family, const QString &Text)
{
    TFontCache &cache = Cache();
    QMutexLocker locker(&cache.Lock);
    auto known = cache.Families.constFind(Family);
    if (known == cache.Families.constEnd())
        known = cache.Families.insert(Family, Choose(cache, Family, QString()));
    if (Text.isEmpty() || Covers(known->Chars, Text))
        return known->File;
    const TFontFile other = Choose(cache, Family, Text);
    return Covers(other.Chars, Text) ? other.File : known->File;
}

bool PDFFontCovers(const QString &FontFile, const QString &Text)
{
    TFontCache &cache = Cache();
    QMutexLocker locker(&cache.Lock);
    return Covers(cache.Files.value(FontFile), Text);
}
