#pragma once
// Plain value types shared by the common library: integer rectangles and
// points with exclusive right and bottom edges, and the 24-bit colour value
// whose low byte is red.
#include <cstdint>

struct TPoint
{
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint &other) const = default;
};

// Width = Right - Left, height = Bottom - Top (unlike QRect, whose right
// edge is inclusive).
struct TRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect &other) const = default;
};

inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return TRect{left, top, right, bottom};
}

// Blue-green-red colour value: red in the low byte. A negative value is a
// system colour constant (its low byte the system colour index).
using TColor = int32_t;

inline TColor RGBToColor(int r, int g, int b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline int ColorRed(TColor c) { return c & 0xFF; }
inline int ColorGreen(TColor c) { return (c >> 8) & 0xFF; }
inline int ColorBlue(TColor c) { return (c >> 16) & 0xFF; }
