/*
 * Resizes a picture in two passes, first along the rows and then down the columns. The weights for
 * both axes are worked out beforehand; source rows are then resampled horizontally on demand and
 * kept as floats in a ring buffer, from which each output row is summed. Rounding to bytes happens
 * once, at the end. All sums run on premultiplied colours.
 */
#include "ImageResample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double Lobes = 3.0;

// The product sinc(x) * sinc(x / 3) in one fraction. It is 1 at zero and 0 at the other whole
// numbers, so an unchanged size reproduces the source samples. Near zero the fraction would be 0 /
// 0, hence the early return.
double Lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-8)
        return 1.0;
    if (x >= Lobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
}

// For each output position: the first source index and the weights of the
// source samples it reads, normalised to a sum of 1.
struct TContrib
{
    // Weights[k] belongs to source index First + k.
    int First = 0;
    std::vector<float> Weights;
};

// Serves columns and rows alike; both sizes must be at least 1. Halving 100 to 50 gives stretch 2
// and support 6; output 0 is centred at 0.5 and reads the sources 0 to 7.
std::vector<TContrib> Contributions(int SrcSize, int DstSize)
{
    std::vector<TContrib> result(static_cast<size_t>(DstSize));
    const double scale = double(DstSize) / SrcSize;
    // Shrinking widens the filter so that every source pixel counts.
    const double stretch = scale < 1 ? 1 / scale : 1;
    const double support = Lobes * stretch;
    for (int i = 0; i < DstSize; ++i) {
        // Pixels are matched by their centres, which lie half a pixel in; without the two halves
        // the picture would shift.
        const double center = (i + 0.5) / scale - 0.5;
        // Windows are cut off at the picture's edges, and the division by the sum below makes up
        // for the lost weights, so flat areas keep their brightness.
        const int first = std::max(0, int(std::floor(center - support)));
        const int last = std::min(SrcSize - 1, int(std::ceil(center + support)));
        TContrib &c = result[size_t(i)];
        c.First = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double w = Lanczos((j - center) / stretch);
            c.Weights.push_back(float(w));
            sum += w;
        }
        if (std::abs(sum) > 1e-12)
            for (float &w : c.Weights)
                w = float(w / sum);
    }
    return result;
}

// The filter has negative lobes, so sums near sharp edges can fall below 0 or exceed 255.
inline uchar Clamp(float v)
{
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

} // namespace

QImage ResampleLanczos3(const QImage &Source, QSize Size)
{
    if (Source.isNull() || Size.width() < 1 || Size.height() < 1)
        return QImage();
    // Asked of Source, because the converted copy has an alpha channel in either case.
    const bool alpha = Source.hasAlphaChannel();
    const QImage src = Source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width(), sh = src.height(), dw = Size.width(), dh = Size.height();
    const std::vector<TContrib> cx = Contributions(sw, dw);
    const std::vector<TContrib> cy = Contributions(sh, dh);
    // Rows resampled horizontally are kept in a ring of as many rows as the
    // widest vertical window: output rows read consecutive, advancing windows.
    size_t ring = 1;
    for (const TContrib &c : cy)
        ring = std::max(ring, c.Weights.size());
    // Four floats for each output column, in the order alpha, red, green, blue.
    std::vector<float> mid(ring * size_t(dw) * 4);
    std::vector<int> held(ring, -1);
    // Returns source row y resampled to the new width, computing it only when its slot holds
    // another row. With a ring of 7, rows 10 to 16 take the slots 3, 4, 5, 6, 0, 1, 2. The pointer
    // is good until a row with the same remainder is asked for.
    auto row = [&](int y) -> const float * {
        float *out = &mid[(size_t(y) % ring) * size_t(dw) * 4];
        if (held[size_t(y) % ring] == y)
            return out;
        held[size_t(y) % ring] = y;
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < dw; ++x) {
            const TContrib &c = cx[size_t(x)];
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const QRgb p = line[c.First + int(k)];
                const float w = c.Weights[k];
                a += w * qAlpha(p), r += w * qRed(p), g += w * qGreen(p), b += w * qBlue(p);
            }
            out[x * 4] = a, out[x * 4 + 1] = r, out[x * 4 + 2] = g, out[x * 4 + 3] = b;
        }
        return out;
    };
    QImage dst(dw, dh, QImage::Format_ARGB32_Premultiplied);
    if (dst.isNull())
        return QImage();
    // No window is longer than the ring, so the rows collected for one output row cannot overwrite
    // each other.
    std::vector<const float *> rows;
    for (int y = 0; y < dh; ++y) {
        const TContrib &c = cy[size_t(y)];
        rows.clear();
        for (size_t k = 0; k < c.Weights.size(); ++k)
            rows.push_back(row(c.First + int(k)));
        QRgb *line = reinterpret_cast<QRgb *>(dst.scanLine(y));
        for (int x = 0; x < dw; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < rows.size(); ++k) {
                const float *p = rows[k] + size_t(x) * 4;
                const float w = c.Weights[k];
                a += w * p[0], r += w * p[1], g += w * p[2], b += w * p[3];
            }
            const uchar aa = alpha ? Clamp(a) : 255;
            // Premultiplied colours never exceed their alpha.
            line[x] = qRgba(std::min(Clamp(r), aa), std::min(Clamp(g), aa), std::min(Clamp(b), aa), aa);
        }
    }
    return alpha ? dst : dst.convertToFormat(QImage::Format_RGB32);
}
