/*
 * Runs a table of renderer names through IsProcessorDrawnRenderer and compares each answer with
 * the expected one.
 */
#include "preview/WebViewDrawing.h"

#include <gtest/gtest.h>

namespace {

TEST(WebViewDrawing, OnlyRenderersThatTheProcessorDrawsCountAsSuch)
{
    struct TCase
    {
        // Words such as LLVM or Mesa decide nothing alone: both occur in names expected true and
        // in names expected false, as the llvmpipe and Radeon rows show.
        const char *Renderer;
        bool Processor;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Microsoft Basic Render Driver", true},
        {"GDI Generic", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"virgl (Mesa 22.3.6)", false},
        {"", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsProcessorDrawnRenderer(c.Renderer), c.Processor) << c.Renderer;
}

} // namespace
