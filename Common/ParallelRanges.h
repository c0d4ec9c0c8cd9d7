#pragma once
// Work on a large array split over a few threads while the caller waits:
// for loops whose steps are independent and touch nothing but their own
// items (sort keys made, items sorted), where the window's thread would
// otherwise spend tens of milliseconds in one piece. Below MinCount
// items everything runs on the calling thread. The work must not throw.
#include <QtGlobal>
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ParallelRanges {

constexpr qsizetype MinCount = 8192;

inline int Parts(qsizetype Count)
{
    if (Count < MinCount)
        return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::min<qsizetype>({4, qsizetype(cores), Count / (MinCount / 2)}));
}

// Fn(Part) for each Part in [0, Parts), part 0 on the calling thread.
template <class TFn>
void RunParts(int Parts, TFn Fn)
{
    std::vector<std::thread> helpers;
    int p = 1;
    try {
        for (; p < Parts; ++p)
            helpers.emplace_back([&Fn, p] { Fn(p); });
    } catch (const std::system_error &) {
        // No more threads: the calling thread does the parts left.
    }
    for (int rest = p; rest < Parts; ++rest)
        Fn(rest);
    Fn(0);
    for (std::thread &helper : helpers)
        helper.join();
}

// Fn(Begin, End) over [0, Count) in consecutive ranges, one per thread.
template <class TFn>
void ForRanges(qsizetype Count, TFn Fn)
{
    const int parts = Parts(Count);
    RunParts(parts, [&](int p) { Fn(Count * p / parts, Count * (p + 1) / parts); });
}

// The steps of Sort, for a caller that takes the window's events between
// them: the ranges sorted on their threads, then merged a level at a time
// (pairs of ranges, then pairs of those), the merges of a level on their
// threads. The same First and Last go to every step.
template <class TIt, class TLess>
void SortParts(TIt First, TIt Last, TLess Less)
{
    const qsizetype count = qsizetype(Last - First);
    const int parts = Parts(count);
    RunParts(parts, [&](int p) { std::sort(First + count * p / parts, First + count * (p + 1) / parts, Less); });
}

inline int MergeLevels(qsizetype Count)
{
    int levels = 0;
    for (int width = 1; width < Parts(Count); width *= 2)
        ++levels;
    return levels;
}

template <class TIt, class TLess>
void MergeLevel(TIt First, TIt Last, TLess Less, int Level)
{
    const qsizetype count = qsizetype(Last - First);
    const int parts = Parts(count);
    const int width = 1 << Level;
    const auto bound = [count, parts](int p) { return count * std::min(p, parts) / parts; };
    std::vector<int> starts;
    for (int p = 0; p + width < parts; p += 2 * width)
        starts.push_back(p);
    RunParts(int(starts.size()), [&](int i) {
        const int p = starts[size_t(i)];
        std::inplace_merge(First + bound(p), First + bound(p + width), First + bound(p + 2 * width), Less);
    });
}

// std::sort of [First, Last) by Less (a strict weak order): ranges sorted
// on their threads, then merged.
template <class TIt, class TLess>
void Sort(TIt First, TIt Last, TLess Less)
{
    SortParts(First, Last, Less);
    for (int level = 0; level < MergeLevels(qsizetype(Last - First)); ++level)
        MergeLevel(First, Last, Less, level);
}

} // namespace ParallelRanges
