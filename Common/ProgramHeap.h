#pragma once
// How the program's heap keeps memory it was given back: set once, first
// thing at start-up, by the program and by whatever stands for it.
//
// The PDF writer takes two buffers of 10 MB for every page it writes and
// frees them with the page. With the C library's defaults a job thread's
// heap is grown for them and handed back to the system after every page,
// which costs more than drawing the page. The heap now keeps a pad at its
// top and serves requests up to ProgramHeapMapThreshold itself, so such
// buffers are taken from memory it already holds, and it keeps them when
// they are freed.

#include <cstddef>

// What a heap keeps at its top when it gives memory back (on top of what is
// in use), and the size from which a request gets memory of its own.
constexpr std::size_t ProgramHeapTopPad = std::size_t(16) << 20;
constexpr std::size_t ProgramHeapMapThreshold = std::size_t(32) << 20;
// The free memory at a heap's top from which it gives memory back at all:
// above the pad and two buffers of the largest size it serves itself, so
// that a page's two buffers, freed with the page, are not handed back only
// to be touched again by the next page.
constexpr std::size_t ProgramHeapTrimThreshold = ProgramHeapTopPad + 2 * ProgramHeapMapThreshold;

// Applies the settings above; false where the C library has no such
// settings (they are left as they are) or refuses one.
bool SetProgramHeap();
