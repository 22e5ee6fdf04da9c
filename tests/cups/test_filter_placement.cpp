// Where a page lands on the paper: a raster of part of the page goes where
// its header's imaging bounding box puts it, for every page size the PPD
// offers (laid out as a rasterizer lays out the imageable area), for a photo
// scaled and centred by the image rasterizer, and for a whole-page raster
// without a box (PWG raster).  A black frame around the raster must come
// back from the stream exactly at the placed edges.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct Placed {
    std::string name;
    unsigned dpi;
    float pageSize[2];          // points
    float box[4];               // left, bottom, right, top in points; all 0: none
    bool floatBox = true;       // the v2 header's float copy, else the integer box only
};

// Every page size of the PPD, with the imageable area as its box.
std::vector<Placed> PpdPageSizes()
{
    std::vector<Placed> sizes;
    for (const auto &[name, p] : PpdPapers(INKBAND_PPD)) {
        EXPECT_GT(p.top, p.bottom) << name << " has no imageable area";
        sizes.push_back({name, 150, {p.width, p.length}, {p.left, p.bottom, p.right, p.top}});
    }
    EXPECT_GE(sizes.size(), 5u);
    return sizes;
}

// The page's header and a raster of the box's size with a black frame.
RasterPage FramedPage(const Placed &p)
{
    bool hasBox = p.box[2] > p.box[0];
    double w = hasBox ? p.box[2] - p.box[0] : p.pageSize[0];
    double h = hasBox ? p.box[3] - p.box[1] : p.pageSize[1];
    unsigned width = unsigned(std::lround(w * p.dpi / 72)), height = unsigned(std::lround(h * p.dpi / 72));
    RasterPage page;
    page.header = HeaderOf(CUPS_CSPACE_W, 8, CUPS_ORDER_CHUNKED, width, height);
    cups_page_header2_t &hd = page.header;
    hd.HWResolution[0] = hd.HWResolution[1] = p.dpi;
    hd.PageSize[0] = unsigned(p.pageSize[0]);
    hd.PageSize[1] = unsigned(p.pageSize[1]);
    hd.cupsPageSize[0] = p.pageSize[0];
    hd.cupsPageSize[1] = p.pageSize[1];
    hd.Margins[0] = unsigned(p.box[0]);
    hd.Margins[1] = unsigned(p.box[1]);
    for (int i = 0; i < 4; i++) {
        hd.ImagingBoundingBox[i] = unsigned(p.box[i]);
        hd.cupsImagingBBox[i] = p.floatBox ? p.box[i] : 0.0f;
    }
    for (unsigned y = 0; y < height; y++) {
        std::vector<uint8_t> line(width, 255);
        line[0] = line[width - 1] = 0;
        if (y == 0 || y == height - 1)
            line.assign(width, 0);
        page.lines.push_back(line);
    }
    return page;
}

TEST(FilterPlacement, FramesLandWhereTheHeaderPutsThem)
{
    std::vector<Placed> cases = PpdPageSizes();
    // imagetoraster's photo at ppi=150 on Letter, a default photo page
    // (quarter points), and the integer box of a v1 header; at low
    // resolutions, resampled to the printer's 600 dpi: the frame lands
    // where the box says and keeps its size on paper.
    cases.push_back({"Ppi150", 150, {612, 792}, {210, 324, 402, 468}});
    cases.push_back({"FittedPhoto", 200, {612, 792}, {15.75f, 9, 596.25f, 783}});
    cases.push_back({"IntegerBox", 100, {612, 792}, {133.5f, 281, 478, 510}, false});
    cases.push_back({"WholePagePwg", 150, {288, 432}, {0, 0, 0, 0}});
    std::string dir = ScratchDir("placement");
    for (const Placed &p : cases) {
        SCOPED_TRACE(p.name);
        RasterPage page = FramedPage(p);
        WriteRaster(dir + "/" + p.name + ".ras", {page});
        FilterRun run = RunFilter(dir + "/" + p.name + ".ras", "");
        ASSERT_TRUE(run.exit.exited && run.exit.code == 0) << run.messages;
        std::vector<StreamPage> decoded;
        std::string error;
        ASSERT_TRUE(Decode(run.stream, Selection{}, &decoded, &error)) << error;
        ASSERT_EQ(decoded.size(), 1u);
        const cups_page_header2_t &h = page.header;
        double boxLeft = p.floatBox ? p.box[0] : double(h.ImagingBoundingBox[0]);
        double boxTop = p.floatBox ? p.box[3] : double(h.ImagingBoundingBox[3]);
        int left = p.box[2] > p.box[0] ? int(std::lround(boxLeft * 600 / 72)) : 0;
        int top = p.box[2] > p.box[0] ? int(std::lround((p.pageSize[1] - boxTop) * 600 / 72)) : 0;
        // Every case's resolution divides 600: each raster pixel is a
        // square of whole printer pixels.
        ASSERT_EQ(600 % p.dpi, 0u);
        const int scale = int(600 / p.dpi);
        InkBox ink = InkBoxOf(decoded[0], PlanesOf(Selection{}).bits);
        ASSERT_FALSE(ink.empty);
        EXPECT_EQ(ink.left, left);
        EXPECT_EQ(ink.top, top);
        EXPECT_EQ(ink.right, left + int(h.cupsWidth) * scale - 1);
        EXPECT_EQ(ink.bottom, top + int(h.cupsHeight) * scale - 1);
        // The page is the raster and the white before it, no more.
        EXPECT_EQ(MessagesOf(run.messages, "ATTR: job-media-progress=100").size(), 1u);
        std::regex said("placed " + std::to_string(left) + " pixels from the left and "
                        + std::to_string(top) + " from the top");
        EXPECT_TRUE(std::regex_search(run.messages, said)) << run.messages;
    }
}

// A box that no page can have stops the page with a message that names it.
TEST(FilterPlacement, BoxFarOffThePageIsRefused)
{
    std::string dir = ScratchDir("placement-off");
    RasterPage page = FramedPage({"Off", 600, {612, 792}, {1e7f, 0, 1e7f + 72, 72}});
    WriteRaster(dir + "/off.ras", {page});
    FilterRun run = RunFilter(dir + "/off.ras", "");
    EXPECT_TRUE(run.exit.exited && run.exit.code == 1) << run.messages;
    std::vector<std::string> errors = MessagesOf(run.messages, "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << run.messages;
    EXPECT_NE(errors[0].find("page 1: the imaging bounding box [1e+07 0 1.00001e+07 72] lies off"),
              std::string::npos) << errors[0];
}

} // namespace
