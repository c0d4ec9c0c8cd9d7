#include "ProgramHeap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A 10 MB buffer, as the PDF writer takes two of them for every page, comes
// from a thread's heap rather than a mapping of its own, and once freed the
// heap keeps it for the next page instead of handing it back.
TEST(ProgramHeapTest, APageSizedBufferStaysWithTheHeap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's heap takes no such settings";
#elif defined(__GLIBC__)
    ASSERT_TRUE(SetProgramHeap());
    constexpr std::size_t size = std::size_t(10) << 20;
    std::size_t mappedWhileHeld = 0, mappedBefore = 0, freeAfter = 0;
    // A thread of its own: its heap is a new one, as a job thread's is.
    std::thread job([&] {
        mappedBefore = mallinfo2().hblkhd;
        char *buffer = static_cast<char *>(std::malloc(size));
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, 1, size);
        mappedWhileHeld = mallinfo2().hblkhd;
        std::free(buffer);
        freeAfter = mallinfo2().fordblks;
    });
    job.join();
    EXPECT_EQ(mappedWhileHeld, mappedBefore);
    EXPECT_GE(freeAfter, size);
#else
    GTEST_SKIP() << "the C library has no such settings";
#endif
}
