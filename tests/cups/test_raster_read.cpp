// The raster reader's resampling on its own: the printer rows a page at
// any resolution gives, their count and width, and what an area average
// makes of a flat page and of an edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster_read.h"

namespace {

// Every printer row of a page of width x height gray pixels, each pixel of
// the raster given by pixel(x, y).
template <typename Pixel>
std::vector<std::vector<uint8_t>> Resample(int width, int height, unsigned xdpi, unsigned ydpi,
                                           Pixel pixel)
{
    RowResampler resampler;
    resampler.Start(width, height, 1, xdpi, ydpi);
    std::vector<std::vector<uint8_t>> rows;
    const RowResampler::Emit keep = [&](const uint8_t *row) {
        rows.emplace_back(row, row + resampler.OutWidth());
        return true;
    };
    std::vector<uint8_t> line(static_cast<size_t>(width));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++)
            line[size_t(x)] = pixel(x, y);
        EXPECT_TRUE(resampler.Push(line.data(), keep));
    }
    EXPECT_TRUE(resampler.Finish(keep));
    EXPECT_EQ(int(rows.size()), resampler.OutHeight());
    return rows;
}

TEST(RowResampler, SizesOnPaperAtEveryResolution)
{
    const struct {
        int width, height;
        unsigned xdpi, ydpi;
        int outWidth, outHeight;
    } cases[] = {
        {600, 300, 600, 600, 600, 300},     // the printer's own: unchanged
        {300, 150, 300, 300, 600, 300},     // each pixel twice each way
        {1200, 600, 1200, 1200, 600, 300},  // 2 x 2 into one
        {720, 360, 720, 720, 600, 300},     // an inch at 720
        {360, 180, 360, 360, 600, 300},
        {301, 3, 300, 300, 602, 6},
        {7, 5, 1200, 600, 4, 5},            // a half pixel rounds up
        {1, 1, 4800, 4800, 1, 1},           // never nothing
        {50, 1, 50, 50, 600, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at "
                     + std::to_string(c.xdpi) + " x " + std::to_string(c.ydpi));
        auto rows = Resample(c.width, c.height, c.xdpi, c.ydpi, [](int, int) { return uint8_t(90); });
        ASSERT_EQ(int(rows.size()), c.outHeight);
        for (const auto &row : rows) {
            ASSERT_EQ(int(row.size()), c.outWidth);
            // A flat page stays flat, whatever the averaging.
            for (uint8_t v : row)
                ASSERT_EQ(v, 90);
        }
    }
}

TEST(RowResampler, EdgesRepeatAtLowResolutionAndAverageAtHigh)
{
    // A black left half at 300 dpi: every printer pixel black or white, the
    // edge on an even column.
    auto up = Resample(8, 2, 300, 300, [](int x, int) { return uint8_t(x < 3 ? 0 : 255); });
    ASSERT_EQ(up.size(), 4u);
    for (const auto &row : up)
        EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
    // A single black pixel at 1200 dpi: a quarter of a printer pixel (191.25
    // white, rounded across and then down to 192).
    auto down = Resample(4, 2, 1200, 1200, [](int x, int y) { return uint8_t(x == 1 && y == 0 ? 0 : 255); });
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], (std::vector<uint8_t>{192, 255}));
    // 720 dpi: a printer pixel takes 1.2 raster pixels; a black column
    // under the first printer pixel's whole and a fifth of the next's.
    auto between = Resample(6, 1, 720, 600, [](int x, int) { return uint8_t(x == 0 ? 0 : 255); });
    ASSERT_EQ(between.size(), 1u);
    EXPECT_EQ(between[0], (std::vector<uint8_t>{43, 255, 255, 255, 255}));
}

TEST(RasterLayout, ResolutionsOutsideTheRangeAreRefusedByName)
{
    cups_page_header2_t h = {};
    h.cupsColorSpace = CUPS_CSPACE_SW;
    h.cupsBitsPerColor = h.cupsBitsPerPixel = 8;
    h.cupsWidth = h.cupsBytesPerLine = 100;
    h.cupsHeight = 10;
    RasterLayout layout;
    std::string error;
    for (unsigned dpi : {0u, 49u, 4801u}) {
        h.HWResolution[0] = h.HWResolution[1] = dpi;
        EXPECT_FALSE(RasterLayoutOf(h, &layout, &error));
        EXPECT_NE(error.find("a resolution of " + std::to_string(dpi) + " x "), std::string::npos) << error;
    }
    // A page that is small at its resolution but too wide at the printer's.
    h.HWResolution[0] = h.HWResolution[1] = 50;
    h.cupsWidth = h.cupsBytesPerLine = 3000;
    EXPECT_FALSE(RasterLayoutOf(h, &layout, &error));
    EXPECT_NE(error.find("(36000 x 120 at 600 dpi) is not taken"), std::string::npos) << error;
}

} // namespace
