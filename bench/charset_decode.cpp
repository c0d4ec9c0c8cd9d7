// Decodes many short 8-bit strings (header-sized values in windows-1251,
// ISO-8859-2, Shift-JIS and windows-1252) through the charset service, the
// way the mail readers decode header values and small text parts, on 1 and
// on N threads: once with the charsets mixed as in a folder of mail from
// several countries, once all in windows-1251. Prints strings per second,
// the wall time and the speed-up over one thread for each run.
//
//   bench_charset_decode [STRINGS_PER_THREAD [THREADS]]   (defaults 200000, 8)
#include "text/CharsetConv.h"
#include "xCodePage.h"

#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct TSample
{
    int CodePage;
    QByteArray Bytes;
};

const TSample Cyrillic{1251, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xC2\xF1\xF2\xF0\xE5\xF7\xE0")};

std::vector<TSample> Mixed()
{
    return {
        Cyrillic,
        {28592, QByteArray("Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1")},
        {932, QByteArray("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67")},
        {1252, QByteArray("Caf\xE9 \x80 5, na\xEFve r\xE9sum\xE9")},
    };
}

// One worker: `count` decodes, cycling over the samples, half through the
// common code-page routine and half through the mail layer's decoders.
qint64 Work(const std::vector<TSample> &samples, int count)
{
    qint64 sum = 0;
    const auto codec = CodecByName(QStringLiteral("windows-1251"));
    for (int i = 0; i < count; ++i) {
        const TSample &s = samples[size_t(i) % samples.size()];
        if (i & 1)
            sum += DecodeCodePage(s.Bytes, s.CodePage).size();
        else if (s.CodePage == 1251)
            sum += DecodeWithCodec(s.Bytes, codec).size();
        else
            sum += DecodeCodePageLenient(s.Bytes, s.CodePage).size();
    }
    return sum;
}

double Run(const char *label, int threads, int perThread, const std::vector<TSample> &samples)
{
    std::atomic<qint64> total{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] { total += Work(samples, perThread); });
    for (auto &th : pool)
        th.join();
    const double secs = qMax<qint64>(timer.nsecsElapsed(), 1) / 1e9;
    const double rate = double(threads) * perThread / secs;
    std::printf("%-6s %2d thread(s)  %11.0f strings/s  %8.3f s  (check %lld)\n", label, threads, rate, secs,
                static_cast<long long>(total.load()));
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    const int perThread = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::vector<std::pair<const char *, std::vector<TSample>>> sets = {{"mixed", Mixed()},
                                                                            {"1251", {Cyrillic}}};
    for (const auto &[label, samples] : sets) {
        Work(samples, 1000); // warm up: code tables loaded, converters in place
        const double one = Run(label, 1, perThread, samples);
        const double many = Run(label, threads, perThread, samples);
        std::printf("%-6s speed-up on %d threads: %.2fx\n", label, threads, many / one);
    }
    return 0;
}
