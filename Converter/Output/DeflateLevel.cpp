#include "DeflateLevel.h"

#include <dlfcn.h>
#include <zlib.h>

namespace {

// 0: the caller's own level.
thread_local int ScopeLevel = 0;

int LevelFor(int Asked)
{
    // A stream that asks to store only keeps doing so.
    return ScopeLevel != 0 && Asked != Z_NO_COMPRESSION ? ScopeLevel : Asked;
}

// zlib's own entry, the next one after ours. Never the default lookup: it
// would find ours again and call itself.
template <typename TFunction>
TFunction *ZlibEntry(const char *Name)
{
    return reinterpret_cast<TFunction *>(dlsym(RTLD_NEXT, Name));
}

using TDeflateInit2 = int(z_streamp, int, int, int, int, int, const char *, int);

} // namespace

TDeflateLevelScope::TDeflateLevelScope(int Level) : FPrevious(ScopeLevel)
{
    ScopeLevel = Level < 1 ? 1 : Level > 9 ? 9 : Level;
}

TDeflateLevelScope::~TDeflateLevelScope()
{
    ScopeLevel = FPrevious;
}

// zlib's own entry points with the scope's level. zlib's deflateInit_ is
// deflateInit2_ with the default window, memory level and strategy.
extern "C" int deflateInit_(z_streamp strm, int level, const char *version, int stream_size)
{
    static TDeflateInit2 *const zlib = ZlibEntry<TDeflateInit2>("deflateInit2_");
    if (!zlib)
        return Z_VERSION_ERROR;
    return zlib(strm, LevelFor(level), Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, stream_size);
}

extern "C" int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                             const char *version, int stream_size)
{
    static TDeflateInit2 *const zlib = ZlibEntry<TDeflateInit2>("deflateInit2_");
    if (!zlib)
        return Z_VERSION_ERROR;
    return zlib(strm, LevelFor(level), method, windowBits, memLevel, strategy, version, stream_size);
}
