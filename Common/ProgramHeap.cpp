#include "ProgramHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool SetProgramHeap()
{
#if defined(__GLIBC__)
    // Either setting stops the library from moving its thresholds by
    // itself, so both are set: a fixed threshold with the default pad
    // would hand every 10 MB buffer its own mapping and take it back.
    const bool pad = mallopt(M_TOP_PAD, int(ProgramHeapTopPad)) == 1;
    const bool threshold = mallopt(M_MMAP_THRESHOLD, int(ProgramHeapMapThreshold)) == 1;
    return pad && threshold;
#else
    return false;
#endif
}
