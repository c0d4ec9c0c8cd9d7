#include "PDFFonts.h"
#include "FileNameBytes.h"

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

// The usable fonts of each family asked for, best first as fontconfig
// sorts them, with their character sets. Lives until the process ends
// (fontconfig's own data does too).
struct TFontCache
{
    QMutex Lock;
    bool Ready = false;
    QHash<QString, QList<TFontFile>> Families;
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
    return Code > 32 && Code != 0x7F && !(Code >= 0x80 && Code <= 0xA0);
}

bool Covers(const FcCharSet *Chars, const QList<uint> &Codes)
{
    if (!Chars)
        return false;
    for (const uint code : Codes)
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
    if (FcPatternGetCharSet(Font, FC_CHARSET, 0, &Chars) != FcResultMatch)
        return false;
    File = DecodeFileName(reinterpret_cast<const char *>(file));
    return true;
}

// Every usable font in the order fontconfig ranks them for Family (its
// substitute when it is not installed), sans-serif ones after it.
QList<TFontFile> Sorted(TFontCache &C, const QString &Family)
{
    QList<TFontFile> list;
    if (!Ready(C))
        return list;
    FcPattern *pattern = FcPatternCreate();
    const QByteArray family = Family.toUtf8();
    if (!family.isEmpty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        TFontFile font;
        FcCharSet *chars = nullptr;
        if (Usable(fonts->fonts[i], font.File, chars)) {
            // A copy of its own: the set of fonts goes below.
            font.Chars = FcCharSetCopy(chars);
            list << font;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return list;
}

const QList<TFontFile> &Fonts(TFontCache &C, const QString &Family)
{
    auto known = C.Families.constFind(Family);
    if (known == C.Families.constEnd())
        known = C.Families.insert(Family, Sorted(C, Family));
    return *known;
}

} // namespace

QString FindPDFFontFile(const QString &Family, const QString &Text)
{
    TFontCache &cache = Cache();
    QMutexLocker locker(&cache.Lock);
    const QList<TFontFile> &fonts = Fonts(cache, Family);
    if (fonts.isEmpty())
        return QString();
    const QList<uint> codes = Text.toUcs4();
    for (const TFontFile &font : fonts)
        if (Covers(font.Chars, codes))
            return font.File;
    return fonts.first().File;
}
