#include "ProgramHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool SetProgramHeap()
{
#if defined(__GLIBC__)
    // Any of these settings stops the library from moving its thresholds
    // by itself, so all are set: a fixed threshold with the default pad
    // would hand every 10 MB buffer its own mapping and take it back, and
    // the default trim threshold (128 KB) would give back whatever lies
    // above the pad after every page.
    const bool pad = mallopt(M_TOP_PAD, int(ProgramHeapTopPad)) == 1;
    const bool threshold = mallopt(M_MMAP_THRESHOLD, int(ProgramHeapMapThreshold)) == 1;
    const bool trim = mallopt(M_TRIM_THRESHOLD, int(ProgramHeapTrimThreshold)) == 1;
    return pad && threshold && trim;
#else
    return false;
#endif
}
