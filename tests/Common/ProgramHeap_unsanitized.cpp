#include "ProgramHeap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Two 10 MB buffers, as the PDF writer takes for every page, come from a
// thread's heap rather than mappings of their own, and once freed the heap
// keeps them for the next page instead of handing them back.
TEST(ProgramHeapTest, APagesBuffersStayWithTheHeap)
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
        char *buffers[2] = {static_cast<char *>(std::malloc(size)), static_cast<char *>(std::malloc(size))};
        for (char *buffer : buffers) {
            ASSERT_NE(buffer, nullptr);
            std::memset(buffer, 1, size);
        }
        mappedWhileHeld = mallinfo2().hblkhd;
        for (char *buffer : buffers)
            std::free(buffer);
        freeAfter = mallinfo2().fordblks;
    });
    job.join();
    EXPECT_EQ(mappedWhileHeld, mappedBefore);
    EXPECT_GE(freeAfter, 2 * size);
#else
    GTEST_SKIP() << "the C library has no such settings";
#endif
}
