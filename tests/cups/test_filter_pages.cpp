// The filter against the tool: the same pixels, written as CUPS raster in
// every page form the filter takes, must give the planes `inkband print
// --dump-planes` halftones from them and the very stream the tool sends,
// for selections given as job options and as the PPD's defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "image_read.h"

namespace {

// ---- the pixels ---------------------------------------------------------------

enum class Kind { kColour, kGray, kBilevel };

// A page of kind: ramps with a white band across the middle (blank bands
// that the printer skips), a black patch at the top left and a line in the
// last column, where odd widths end.  seed varies the ramps between pages.
Pixels PageOf(Kind kind, int width, int height, int seed)
{
    Pixels p;
    p.width = width;
    p.height = height;
    p.channels = kind == Kind::kColour ? 3 : 1;
    p.data.resize(size_t(width) * size_t(height) * size_t(p.channels));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t rgb[3];
            if (y >= height / 4 && y < height / 2) {
                rgb[0] = rgb[1] = rgb[2] = 255;
            } else if (x < width / 5 && y < 6) {
                rgb[0] = rgb[1] = rgb[2] = 0;
            } else if (x == width - 1) {
                rgb[0] = 0, rgb[1] = 40, rgb[2] = 255;
            } else {
                rgb[0] = uint8_t(x * 255 / (width - 1));
                rgb[1] = uint8_t(y * 255 / (height - 1));
                rgb[2] = uint8_t((x * 7 + y * 3 + seed * 50) % 256);
            }
            uint8_t *out = p.At(x, y);
            if (kind == Kind::kColour) {
                std::copy(rgb, rgb + 3, out);
            } else {
                uint8_t gray = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3);
                // Bilevel: a dither of its own, so both bit values show up
                // in every area.
                *out = kind == Kind::kGray ? gray : ((x * 5 + y * 3 + seed) % 255 < gray ? 255 : 0);
            }
        }
    return p;
}

// ---- the raster forms ------------------------------------------------------------

struct Form {
    cups_cspace_t space;
    unsigned bits;
    cups_order_t order;
    Kind kind;
};

// Colour c of a pixel in a CMYK page: grey component replacement, black as
// much as the lightest channel allows and the colorants the rest, which the
// filter's 255 - min(255, colorant + black) takes back exactly; black
// pixels as rich black (every colorant and black), which it takes back only
// by stopping at 0.
uint8_t CmykOf(const uint8_t *rgb, int c)
{
    uint8_t top = std::max({rgb[0], rgb[1], rgb[2]});
    if (top == 0)
        return c == 3 ? 255 : 200;
    return c == 3 ? uint8_t(255 - top) : uint8_t(top - rgb[c]);
}

// The raster line y of pixels in form.
std::vector<uint8_t> LineOf(const Form &form, const Pixels &p, int y)
{
    cups_page_header2_t h = HeaderOf(form.space, form.bits, form.order, unsigned(p.width), 1);
    std::vector<uint8_t> line(h.cupsBytesPerLine, 0);
    const size_t w = size_t(p.width);
    const size_t colours = h.cupsNumColors;
    const size_t sampleBytes = form.bits == 16 ? 2 : 1;
    for (size_t x = 0; x < w; x++) {
        const uint8_t *px = p.At(int(x), y);
        // Where colour c of pixel x goes: one band per colour, or side by
        // side; a 16-bit sample is v * 257 (v in both bytes), in the
        // machine's order as CUPS's writer takes it, which reads back as v.
        auto put = [&](size_t c, uint8_t v) {
            size_t at = (form.order == CUPS_ORDER_BANDED ? c * w + x : x * colours + c) * sampleBytes;
            line[at] = v;
            if (sampleBytes == 2)
                line[at + 1] = v;
        };
        switch (form.space) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_K:
            if (form.bits != 1) {
                put(0, form.space != CUPS_CSPACE_K ? px[0] : uint8_t(255 - px[0]));
            } else {
                // A set bit is white in W and SW, black in K.
                bool set = form.space != CUPS_CSPACE_K ? px[0] == 255 : px[0] == 0;
                line[x / 8] |= uint8_t(set ? 0x80 >> (x % 8) : 0);
            }
            break;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
            for (size_t c = 0; c < 3; c++)
                put(c, px[c]);
            break;
        case CUPS_CSPACE_CMYK:
            for (size_t c = 0; c < 4; c++)
                put(c, CmykOf(px, int(c)));
            break;
        default:
            ADD_FAILURE() << "no test encoding for colour space " << form.space;
        }
    }
    return line;
}

RasterPage RasterPageOf(const Form &form, const Pixels &p)
{
    RasterPage page;
    page.header = HeaderOf(form.space, form.bits, form.order, unsigned(p.width), unsigned(p.height));
    for (int y = 0; y < p.height; y++)
        page.lines.push_back(LineOf(form, p, y));
    return page;
}

// ---- cases --------------------------------------------------------------------

struct Case {
    const char *name;
    Form form;
    cups_mode_t writer;
    const char *options;                        // the job's options
    std::vector<std::pair<const char *, const char *>> ppdEdits;  // PPD lines replaced
    Selection selection;                        // what the tool prints with
    bool ordered = false;                       // --dither ordered
};

// Every form the filter takes, each with another selection: every plane
// layout (1 to 8 planes, 1-bit, five- and six-level packing), both band
// heights and call sequences, a raster mode, both dithers, and options
// from the job, from the PPD's defaults and from both.
const Case kCases[] = {
    {"Gray8Defaults", {CUPS_CSPACE_W, 8, CUPS_ORDER_CHUNKED, Kind::kGray}, CUPS_RASTER_WRITE,
     "", {}, Selection{}},
    {"Black8FiveLevels", {CUPS_CSPACE_K, 8, CUPS_ORDER_CHUNKED, Kind::kGray}, CUPS_RASTER_WRITE,
     "InkbandModel=237 MediaType=29 InkbandQuality=15", {},
     Selection{.model = 237, .media = 29, .quality = 15}},
    {"Black1OnePlane", {CUPS_CSPACE_K, 1, CUPS_ORDER_CHUNKED, Kind::kBilevel}, CUPS_RASTER_WRITE,
     "InkbandPlaneSet=True InkbandQuality=15", {},
     Selection{.quality = 15, .planeSet = true}},
    {"White1TwoLevelsEightLineBands", {CUPS_CSPACE_W, 1, CUPS_ORDER_CHUNKED, Kind::kBilevel},
     CUPS_RASTER_WRITE_COMPRESSED, "InkbandQuality=20 InkbandBands=8 noInkbandPlaneSet", {},
     Selection{.quality = 20, .bands = 8}},
    {"RgbChunkyFourPlaneRasterMode", {CUPS_CSPACE_RGB, 8, CUPS_ORDER_CHUNKED, Kind::kColour},
     CUPS_RASTER_WRITE_COMPRESSED, "InkbandFourPlane=True InkbandRasterMode=2", {},
     Selection{.fourPlane = true, .rasterMode = 2}},
    {"RgbBandedAlternateOrdered", {CUPS_CSPACE_RGB, 8, CUPS_ORDER_BANDED, Kind::kColour},
     CUPS_RASTER_WRITE, "InkbandSequence=Alternate InkbandDither=Ordered InkbandRasterMode=0", {},
     Selection{.alternate = true, .rasterMode = 0}, true},
    {"CmykChunkyEightPlanes", {CUPS_CSPACE_CMYK, 8, CUPS_ORDER_CHUNKED, Kind::kColour},
     CUPS_RASTER_WRITE, "InkbandModel=237 MediaType=26", {},
     Selection{.model = 237, .media = 26}},
    {"CmykBandedSixteenLevels", {CUPS_CSPACE_CMYK, 8, CUPS_ORDER_BANDED, Kind::kColour},
     CUPS_RASTER_WRITE_COMPRESSED, "MediaType=26 InkbandQuality=5", {},
     Selection{.media = 26, .quality = 5}},
    // What IPP clients and Ghostscript's pwgraster send: PWG's black_1,
    // sgray_8, sgray_16, srgb_8 and srgb_16.
    {"PwgBlack1", {CUPS_CSPACE_K, 1, CUPS_ORDER_CHUNKED, Kind::kBilevel}, CUPS_RASTER_WRITE_PWG,
     "", {}, Selection{}},
    {"PwgSgray8", {CUPS_CSPACE_SW, 8, CUPS_ORDER_CHUNKED, Kind::kGray}, CUPS_RASTER_WRITE_PWG,
     "", {}, Selection{}},
    {"PwgSgray16", {CUPS_CSPACE_SW, 16, CUPS_ORDER_CHUNKED, Kind::kGray}, CUPS_RASTER_WRITE_PWG,
     "InkbandQuality=20", {}, Selection{.quality = 20}},
    {"PwgSrgb8", {CUPS_CSPACE_SRGB, 8, CUPS_ORDER_CHUNKED, Kind::kColour}, CUPS_RASTER_WRITE_PWG,
     "", {}, Selection{}},
    {"PwgSrgb16", {CUPS_CSPACE_SRGB, 16, CUPS_ORDER_CHUNKED, Kind::kColour}, CUPS_RASTER_WRITE_PWG,
     "InkbandModel=237 MediaType=26", {}, Selection{.model = 237, .media = 26}},
    {"Rgb16Banded", {CUPS_CSPACE_RGB, 16, CUPS_ORDER_BANDED, Kind::kColour},
     CUPS_RASTER_WRITE_COMPRESSED, "", {}, Selection{}},
    {"PpdDefaultsSevenPlanes", {CUPS_CSPACE_RGB, 8, CUPS_ORDER_CHUNKED, Kind::kColour},
     CUPS_RASTER_WRITE, "",
     {{"*DefaultInkbandModel: 238", "*DefaultInkbandModel: 237"},
      {"*DefaultMediaType: Plain", "*DefaultMediaType: MediaType28"}},
     Selection{.model = 237, .media = 28}},
    {"JobOptionOverPpdDefault", {CUPS_CSPACE_RGB, 8, CUPS_ORDER_CHUNKED, Kind::kColour},
     CUPS_RASTER_WRITE, "MediaType=16",
     {{"*DefaultInkbandModel: 238", "*DefaultInkbandModel: 237"},
      {"*DefaultMediaType: Plain", "*DefaultMediaType: MediaType28"}},
     Selection{.model = 237, .media = 16}},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> ToolArgs(const Case &c)
{
    const Selection &s = c.selection;
    std::vector<std::string> args = {"print", "-q", "--paper", "image", "--model", std::to_string(s.model),
                                     "--media", std::to_string(s.media), "--quality",
                                     std::to_string(s.quality), "--bands", std::to_string(s.bands),
                                     "--raster-mode", std::to_string(s.rasterMode), "--dither",
                                     c.ordered ? "ordered" : "diffusion"};
    if (s.planeSet)
        args.push_back("--plane-set");
    if (s.fourPlane)
        args.push_back("--four-plane");
    if (s.alternate)
        args.push_back("--alternate");
    // A gray raster prints with black ink alone.
    if (c.form.kind != Kind::kColour) {
        args.push_back("--color-mode");
        args.push_back("monochrome");
    }
    return args;
}

// The PPD with the case's lines replaced, or the PPD itself.
std::string PpdFor(const Case &c, const std::string &dir)
{
    if (c.ppdEdits.empty())
        return INKBAND_PPD;
    std::string text = ReadText(INKBAND_PPD);
    for (const auto &[from, to] : c.ppdEdits) {
        size_t at = text.find(std::string(from) + "\n");
        EXPECT_NE(at, std::string::npos) << "the PPD has no line " << from;
        if (at != std::string::npos)
            text.replace(at, std::strlen(from), to);
    }
    std::string path = dir + "/edited.ppd";
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

class FilterPages : public testing::TestWithParam<Case> {};

TEST_P(FilterPages, SameStreamAndPlanesAsTheTool)
{
    const Case &c = GetParam();
    std::string dir = ScratchDir(std::string("pages-") + c.name);
    // Two pages of other sizes: the job's pages need not share one.
    const Pixels pages[2] = {PageOf(c.form.kind, 61, 37, 0), PageOf(c.form.kind, 45, 20, 1)};
    std::vector<std::string> args = ToolArgs(c);
    args.insert(args.end(), {"--dump-planes", dir + "/sent"});
    std::vector<RasterPage> raster;
    for (int p = 0; p < 2; p++) {
        std::string pnm = dir + "/page" + std::to_string(p + 1) + ".pnm";
        WritePnm(pnm, pages[p]);
        args.push_back(pnm);
        raster.push_back(RasterPageOf(c.form, pages[p]));
    }
    args.insert(args.end(), {"-o", dir + "/tool.prn"});
    std::string error;
    ASSERT_TRUE(RunTool(args, &error)) << error;
    WriteRaster(dir + "/job.ras", raster, c.writer);

    FilterRun run = RunFilter(dir + "/job.ras", c.options, PpdFor(c, dir));
    ASSERT_TRUE(run.exit.exited && run.exit.code == 0)
        << "exit " << run.exit.code << (run.exit.exited ? "" : " (signal)") << ":\n" << run.messages;
    EXPECT_EQ(MessagesOf(run.messages, "PAGE: "), (std::vector<std::string>{"1 1", "2 1"}));
    EXPECT_EQ(MessagesOf(run.messages, "ERROR: ").size(), 0u) << run.messages;
    EXPECT_EQ(MessagesOf(run.messages, "ATTR: job-media-progress=100").size(), 2u) << run.messages;
    EXPECT_EQ(LinesWithoutSchedulerPrefix(run.messages), "");
    std::vector<uint8_t> toolStream = ReadBytes(dir + "/tool.prn");
    EXPECT_TRUE(run.stream == toolStream)
        << "the filter sent " << run.stream.size() << " bytes, the tool " << toolStream.size();

    std::vector<StreamPage> decoded;
    ASSERT_TRUE(Decode(run.stream, c.selection, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 2u);
    JobPlanes planes = PlanesOf(c.selection);
    for (int p = 0; p < 2; p++) {
        const Pixels &page = pages[p];
        EXPECT_EQ(decoded[size_t(p)].planeLetters, planes.letters) << "page " << p + 1;
        for (int i = 0; i < planes.count; i++) {
            std::string dump = dir + "/sent/page" + std::to_string(p + 1) + "-plane"
                             + std::to_string(i) + "-" + planes.letters[size_t(i)] + ".png";
            Image sent;
            ASSERT_TRUE(ReadImage(dump, &sent, &error)) << dump << ": " << error;
            ASSERT_EQ(sent.width, page.width);
            ASSERT_EQ(sent.height, page.height);
            std::vector<uint8_t> back = PlaneLevels(decoded[size_t(p)], i, page.width,
                                                    page.height, planes.bits);
            EXPECT_TRUE(back == sent.pixels) << "page " << p + 1 << " plane " << i;
            // Nothing below the page: the last band's spare lines stay blank.
            const auto &lines = decoded[size_t(p)].lineBytes[size_t(i)];
            for (size_t y = size_t(page.height); y < lines.size(); y++)
                EXPECT_TRUE(lines[y].empty()) << "page " << p + 1 << " plane " << i << " line " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FilterPages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &row) { return row.param.name; });

} // namespace
