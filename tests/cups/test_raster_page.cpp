// The filter's page loop on hostile raster: a header that claims a page
// wider or longer than the printer takes, or more lines than the raster
// holds, is refused with a message that says so, and the refusal costs
// next to no memory even where a few compressed bytes claim gigapixels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../peak_memory.h"
#include "harness.h"
#include "raster_page.h"

namespace {

// More than any refusal needs, far less than the pages claimed.
constexpr int64_t kRefusalBytes = 24 << 20;

// A gray page of width x height whose first `lines` lines are in the raster.
RasterPage GrayPage(unsigned width, unsigned height, unsigned lines)
{
    RasterPage page;
    page.header = HeaderOf(CUPS_CSPACE_W, 8, CUPS_ORDER_CHUNKED, width, height);
    page.lines.assign(lines, std::vector<uint8_t>(page.header.cupsBytesPerLine, 0x40));
    return page;
}

// The same page placed below topPoints of white on Letter paper.
RasterPage Placed(RasterPage page, float topPoints)
{
    page.header.cupsPageSize[0] = 612;
    page.header.cupsPageSize[1] = 792;
    page.header.cupsImagingBBox[2] = 612;
    page.header.cupsImagingBBox[3] = 792 - topPoints;
    return page;
}

// Every page of the raster file through one job of the default selection
// (six planes of 4 bits), as the filter runs them; "" when all printed, else
// the first refusal.
std::string PrintRaster(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "cannot open " + path;
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    ModuleJob job([](const uint8_t *, size_t, std::string *) { return true; });
    std::string error;
    const RasterPageEvents quiet = {
        [](const char *, const std::string &) {},
        [] { return false; },
        [] { return false; },
    };
    cups_page_header2_t header;
    bool ok = job.Open(Selection(), DitherMethod::kErrorDiffusion, &error);
    while (ok && cupsRasterReadHeader2(raster, &header))
        ok = PrintRasterPage(raster, header, &job, quiet, &error);
    cupsRasterClose(raster);
    close(fd);
    return ok ? "" : error;
}

TEST(RasterPageLimits, HostileHeadersAreRefusedForWhatTheyClaim)
{
    const struct {
        const char *name;
        std::vector<RasterPage> pages;
        const char *reason;   // "" for a raster that prints
    } cases[] = {
        {"a small page", {GrayPage(40, 20, 20)}, ""},
        {"wider than the widest page", {GrayPage(32001, 1, 0)},
         "page 1: a page of 32001 x 1 pixels is not taken; a page has 1 to 32000 pixels a line"},
        {"wider than the selection takes", {GrayPage(8001, 1, 0)},
         "page 1: 8001 pixels wide; at 4 bits per pixel a line takes at most 8000 pixels"},
        {"longer than the longest page", {GrayPage(8, 472441, 0)},
         "and 1 to 472440 lines (20 m at 600 dpi)"},
        {"placed past the longest page", {Placed(GrayPage(8, 472000, 0), 100)},
         "make a page of 8 x 472833; the widest page is 32000 pixels, the longest 472440 lines"},
        {"a bomb: the largest page in a few compressed bytes, a line too long",
         {GrayPage(32000, 472441, 0)}, "a page of 32000 x 472441 pixels is not taken"},
        {"cut short", {GrayPage(40, 100, 3)}, "page 1: the raster ends at line "},
        {"a good page, then one too long", {GrayPage(40, 2, 2), GrayPage(40, 472441, 0)},
         "page 2: a page of 40 x 472441 pixels"},
    };
    const std::string dir = ScratchDir("raster-page-limits");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/page.ras";
        WriteRaster(path, c.pages, CUPS_RASTER_WRITE_COMPRESSED);
        const std::string error = PrintRaster(path);
        if (*c.reason == '\0') {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const int64_t growth = PeakGrowthBytes([&] { PrintRaster(path); });
        EXPECT_GE(growth, 0);
        EXPECT_LT(growth, kRefusalBytes);
    }
}

} // namespace
