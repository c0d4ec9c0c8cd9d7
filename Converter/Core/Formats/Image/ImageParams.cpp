/*
 * Holds the installed picture reader in one atomic pointer and forwards each query to it.
 */
#include "ImageParams.h"

#include <atomic>

namespace {
std::atomic<TImageParamsReader> ParamsReader{nullptr};
}

void SetImageParamsReader(TImageParamsReader Reader)
{
    ParamsReader = Reader;
}

bool ReadImageParams(const QString &FileName, TImageParams &Params)
{
    // One load serves both the test and the call, so a concurrent change cannot fall between them.
    const TImageParamsReader reader = ParamsReader;
    return reader && reader(FileName, Params);
}
