// Colour: a chart printed through the separation, halftoned and drawn by
// the preview, measured against what Little CMS says its source colours
// are.  Each configuration with three or more colour inks must keep grays
// neutral and at their lightness, print in-gamut colours within a small
// CIEDE2000 and keep the hue of colours it cannot print.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "colour_space.h"
#include "halftone.h"
#include "image_read.h"
#include "ink_model.h"
#include "ink_preview.h"
#include "ink_solver.h"
#include "separation_interp.h"

namespace {

struct Patch {
    uint8_t r, g, b;
    bool gray;
};

// 216 patches on a 6 x 6 x 6 grid, most of them beyond what inks print;
// 125 of the milder colours photographs are made of (a 5 x 5 x 5 grid from
// 80 to 240); then a 21-step gray ramp.
std::vector<Patch> Chart()
{
    std::vector<Patch> patches;
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                patches.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), false});
    for (int r = 0; r < 5; r++)
        for (int g = 0; g < 5; g++)
            for (int b = 0; b < 5; b++)
                patches.push_back({uint8_t(80 + r * 40), uint8_t(80 + g * 40), uint8_t(80 + b * 40), false});
    for (int i = 0; i <= 20; i++) {
        uint8_t v = uint8_t(std::lround(i * 255.0 / 20.0));
        patches.push_back({v, v, v, true});
    }
    return patches;
}

// Pixels a side of a patch: enough dots that the patch's mean is its
// colour.  Two-level inks need many more: in a dark patch the colour is
// the few holes between black dots, and which ink a hole happens to get
// moves the mean by more than the targets allow.
int PatchSizeFor(const InkSet &inks)
{
    return *std::max_element(inks.levels, inks.levels + inks.count) == 2 ? 96 : 20;
}
constexpr int kPatchMargin = 3;   // left out of the measurement at each edge
constexpr int kChartColumns = 16;

// Prints the patches with table's separation (error diffusion) and returns
// each patch's measured colour: the mean light of its preview pixels.
std::vector<Lab> PrintChart(const SeparationTable &table, const std::vector<Patch> &patches,
                            const std::vector<uint8_t> *pixelsIn = nullptr)
{
    const InkSet &inks = table.inks;
    const int kPatchSize = PatchSizeFor(inks);
    const int rows = int(patches.size() + kChartColumns - 1) / kChartColumns;
    const int width = kChartColumns * kPatchSize, height = rows * kPatchSize;
    const size_t n = size_t(inks.count);
    // One group for all inks, as a job halftones its planes.
    HalftoneGroup halftone;
    HalftoneGroupBegin(&halftone, DitherMethod::kErrorDiffusion, inks.levels, inks.count, width);
    std::vector<std::vector<float>> ink(n, std::vector<float>(size_t(width)));
    std::vector<float *> inkRows;
    for (auto &row : ink)
        inkRows.push_back(row.data());
    std::vector<std::vector<uint8_t>> levels(n, std::vector<uint8_t>(size_t(width)));
    std::vector<const uint8_t *> levelRows;
    std::vector<uint8_t *> levelOut;
    for (auto &row : levels) {
        levelRows.push_back(row.data());
        levelOut.push_back(row.data());
    }
    std::vector<uint8_t> pixels(size_t(width) * 3, 255), rgb(size_t(width) * 3);
    std::vector<double> sums(patches.size() * 3, 0.0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            size_t p = size_t(y / kPatchSize * kChartColumns + x / kPatchSize);
            uint8_t *px = &pixels[size_t(x) * 3];
            if (pixelsIn != nullptr && p < patches.size()) {
                std::copy_n(&(*pixelsIn)[p * 3], 3, px);
            } else if (p < patches.size()) {
                px[0] = patches[p].r;
                px[1] = patches[p].g;
                px[2] = patches[p].b;
            } else {
                px[0] = px[1] = px[2] = 255;
            }
        }
        SeparateRow(table, pixels.data(), 3, width, inkRows.data());
        HalftoneGroupRow(&halftone, inkRows.data(), levelOut.data());
        PreviewRow(inks.letters, inks.levels, levelRows.data(), width, rgb.data());
        int inY = y % kPatchSize;
        if (inY < kPatchMargin || inY >= kPatchSize - kPatchMargin)
            continue;
        for (int x = 0; x < width; x++) {
            int inX = x % kPatchSize;
            size_t p = size_t(y / kPatchSize * kChartColumns + x / kPatchSize);
            if (p >= patches.size() || inX < kPatchMargin || inX >= kPatchSize - kPatchMargin)
                continue;
            for (int c = 0; c < 3; c++)
                sums[p * 3 + size_t(c)] += LinearOfSrgbValue(rgb[size_t(x) * 3 + size_t(c)] / 255.0);
        }
    }
    const double count = double((kPatchSize - 2 * kPatchMargin) * (kPatchSize - 2 * kPatchMargin));
    std::vector<Lab> measured;
    for (size_t p = 0; p < patches.size(); p++) {
        double mean[3] = {sums[p * 3] / count, sums[p * 3 + 1] / count, sums[p * 3 + 2] / count};
        measured.push_back(LabOfLinear(mean));
    }
    return measured;
}

double HueDifference(const Lab &x, const Lab &y)
{
    double d = std::fabs(HueOf(x) - HueOf(y));
    return std::min(d, 360.0 - d);
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    size_t i = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(i, values.size() - 1)];
}

struct ColourConfig {
    const char *letters;
    std::vector<int> levels;
    int media;
};

// "CMYKcm_666966_media0": the configuration as a test name, and in messages.
std::string NameOf(const ColourConfig &config)
{
    std::string name = std::string(config.letters) + "_";
    for (int levels : config.levels)
        name += std::to_string(levels);
    return name + "_media" + std::to_string(config.media);
}

void PrintTo(const ColourConfig &config, std::ostream *out)
{
    *out << NameOf(config);
}

class ChartMeasurement : public ::testing::TestWithParam<ColourConfig> {};

// The chart as a table: patch, expected Lab, measured Lab, difference.
TEST_P(ChartMeasurement, GraysAreNeutralAndColoursMatch)
{
    const ColourConfig &config = GetParam();
    SeparationSetup setup;
    setup.letters = config.letters;
    setup.levels = config.levels;
    setup.media = config.media;
    std::string warning;
    auto table = SeparationFor(setup, &warning);
    ASSERT_TRUE(warning.empty()) << warning;

    std::vector<Patch> patches = Chart();
    std::vector<Lab> measured = PrintChart(*table, patches);
    std::vector<double> inGamut;
    double worstHue = 0, worstGrayAB = 0, worstGrayL = 0;
    int outOfGamut = 0;
    std::string report;
    for (size_t p = 0; p < patches.size(); p++) {
        const Patch &patch = patches[p];
        Lab want = LabOfSrgb(patch.r, patch.g, patch.b);
        const Lab &got = measured[p];
        double dE = DeltaE2000(want, got);
        char line[200];
        std::snprintf(line, sizeof line,
                      "  %3zu %3d %3d %3d  want %6.2f %6.2f %6.2f  got %6.2f %6.2f %6.2f  dE %5.2f\n",
                      p, patch.r, patch.g, patch.b, want.L, want.a, want.b, got.L, got.a, got.b, dE);
        if (patch.gray) {
            double expectL = std::clamp(want.L, double(table->darkestL), 100.0);
            worstGrayAB = std::max({worstGrayAB, std::fabs(got.a), std::fabs(got.b)});
            worstGrayL = std::max(worstGrayL, std::fabs(got.L - expectL));
            EXPECT_TRUE(std::fabs(got.a) <= 1.5 && std::fabs(got.b) <= 1.5
                        && std::fabs(got.L - expectL) <= 2.0) << "gray:" << line;
        } else if (InksPrint(table->inks, want)) {
            inGamut.push_back(dE);
            if (dE > 4.0)
                report += line;
        } else {
            outOfGamut++;
            // Hue means little where next to no chroma is left.
            if (ChromaOf(want) > 5.0 && ChromaOf(got) > 5.0) {
                double dh = HueDifference(want, got);
                worstHue = std::max(worstHue, dh);
                EXPECT_LE(dh, 5.0) << "out of gamut:" << line;
            }
        }
    }
    EXPECT_GE(inGamut.size(), patches.size() / 4) << "too few patches in gamut";
    if (inGamut.empty())
        return;
    double mean = 0;
    for (double d : inGamut)
        mean += d;
    mean /= double(inGamut.size());
    double p95 = Percentile(inGamut, 0.95);
    std::printf("%-9s media %2d: black L* %.1f; grays |a*|,|b*| <= %.2f, L* off <= %.2f; "
                "%zu in gamut: mean dE2000 %.2f, 95th %.2f; %d out: hue off <= %.1f deg\n",
                config.letters, config.media, double(table->darkestL), worstGrayAB, worstGrayL,
                inGamut.size(), mean, p95, outOfGamut, worstHue);
    EXPECT_LE(mean, 2.0);
    EXPECT_LE(p95, 4.0) << "patches over 4:\n" << report;
}

// Every configuration with three or more colour inks, by its inks, levels
// and media class.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ChartMeasurement,
    ::testing::Values(ColourConfig{"CMYK", {2, 2, 2, 2}, 0},
                      ColourConfig{"CMYK", {6, 6, 6, 6}, 0},
                      ColourConfig{"CMYKcm", {6, 6, 6, 9, 6, 6}, 0},
                      ColourConfig{"CMYKcm", {5, 5, 5, 5, 5, 5}, 29},
                      ColourConfig{"CMYKcmR", {6, 6, 6, 6, 6, 6, 6}, 28},
                      ColourConfig{"CMYKcmRG", {6, 6, 6, 6, 16, 16, 6, 16}, 26},
                      ColourConfig{"CMYKcmRG", {6, 6, 6, 6, 6, 6, 6, 6}, 26}),
    [](const ::testing::TestParamInfo<ColourConfig> &param) { return NameOf(param.param); });

// The ink amounts of one pixel through table.
std::vector<float> Inks(const SeparationTable &table, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t pixel[3] = {r, g, b};
    std::vector<float> amounts(size_t(table.inks.count), -1.0f);
    std::vector<float *> rows;
    for (float &a : amounts)
        rows.push_back(&a);
    SeparateRow(table, pixel, 3, 1, rows.data());
    return amounts;
}

// What the model prints for those amounts, without halftoning.
Lab Printed(const SeparationTable &table, const std::vector<float> &amounts)
{
    double rgb[3];
    MixAmounts(table.inks, amounts.data(), rgb);
    return LabOfLinear(rgb);
}

std::shared_ptr<const SeparationTable> TableFor(const std::string &letters, bool monochrome = false,
                                                std::vector<uint8_t> profile = {})
{
    SeparationSetup setup;
    setup.letters = letters;
    setup.monochrome = monochrome;
    setup.inputProfile = std::move(profile);
    std::string warning;
    auto table = SeparationFor(setup, &warning);
    EXPECT_TRUE(warning.empty()) << warning;
    return table;
}

const char *const kInkSets[] = {"K", "CMYK", "CMYKcm", "CMYKcmR", "CMYKcmRG"};

// Paper stays blank for white, solid black takes full K, every amount stays
// within 0 .. 1 and every area within the ink limit.
TEST(Separation, WhiteIsBlankBlackIsFullKAndInkStaysWithinLimits)
{
    for (const std::string letters : kInkSets) {
        auto table = TableFor(letters);
        for (float a : Inks(*table, 255, 255, 255))
            EXPECT_EQ(a, 0.0f) << letters;
        std::vector<float> black = Inks(*table, 0, 0, 0);
        EXPECT_FLOAT_EQ(black[letters.find('K')], 1.0f) << letters;
        for (int r = 0; r < 256; r += 51)
            for (int g = 0; g < 256; g += 51)
                for (int b = 0; b < 256; b += 51) {
                    float total = 0;
                    for (float a : Inks(*table, uint8_t(r), uint8_t(g), uint8_t(b))) {
                        ASSERT_TRUE(a >= 0.0f && a <= 1.0f) << letters << " " << r << " " << g << " " << b;
                        total += a;
                    }
                    EXPECT_LE(total, table->inks.inkLimit + 0.01f) << letters << " " << r << " " << g << " " << b;
                }
    }
}

// A 256-step ramp of each primary, secondary and gray prints without
// bands: neighbouring steps differ little, and lightness never turns back.
TEST(Separation, RampsPrintSmoothly)
{
    struct Ramp {
        const char *name;
        int r, g, b;   // the colour at the ramp's dark end; the light end is white
    };
    const Ramp ramps[] = {{"gray", 0, 0, 0},   {"red", 255, 0, 0}, {"green", 0, 255, 0},
                          {"blue", 0, 0, 255}, {"cyan", 0, 255, 255}, {"magenta", 255, 0, 255},
                          {"yellow", 255, 255, 0}};
    for (const std::string letters : {"CMYK", "CMYKcm", "CMYKcmRG"}) {
        auto table = TableFor(letters);
        for (const Ramp &ramp : ramps) {
            Lab before;
            double worstStep = 0, worstTurn = 0;
            for (int i = 0; i < 256; i++) {
                auto mix = [&](int end) { return uint8_t(255 - (255 - end) * i / 255); };
                Lab now = Printed(*table, Inks(*table, mix(ramp.r), mix(ramp.g), mix(ramp.b)));
                if (i > 0) {
                    worstStep = std::max(worstStep, DeltaE2000(before, now));
                    worstTurn = std::max(worstTurn, now.L - before.L);
                }
                before = now;
            }
            EXPECT_LE(worstStep, 2.0) << letters << " " << ramp.name;
            EXPECT_LE(worstTurn, 0.3) << letters << " " << ramp.name;
        }
    }
}

// Light inks print the highlights alone; the shadows take dark ink alone.
TEST(Separation, LightInksTakeTheHighlights)
{
    auto table = TableFor("CMYKcm");
    std::vector<float> pale = Inks(*table, 230, 255, 255);
    EXPECT_GT(pale[4], 0.1f);
    EXPECT_LT(pale[0], 0.25f * pale[4]);
    std::vector<float> paleMagenta = Inks(*table, 255, 225, 240);
    EXPECT_GT(paleMagenta[5], 0.1f);
    EXPECT_LT(paleMagenta[1], 0.25f * paleMagenta[5]);
    std::vector<float> deep = Inks(*table, 0, 40, 90);
    EXPECT_LT(deep[4], 0.05f);
    EXPECT_GT(deep[0], 0.5f);
}

// K alone (one plane, or monochrome where there are more) prints every
// colour as the gray of its lightness.
TEST(Separation, BlackAlonePrintsLightness)
{
    for (auto table : {TableFor("K"), TableFor("CMYKcm", true)}) {
        ASSERT_TRUE(table->monochrome);
        size_t k = table->inks.letters.find('K');
        for (auto [r, g, b] : {std::array<int, 3>{255, 0, 0}, {0, 160, 0}, {40, 40, 220}, {128, 128, 128},
                               {250, 240, 200}}) {
            std::vector<float> amounts = Inks(*table, uint8_t(r), uint8_t(g), uint8_t(b));
            for (size_t i = 0; i < amounts.size(); i++) {
                if (i != k) {
                    EXPECT_EQ(amounts[i], 0.0f);
                }
            }
            Lab want = LabOfSrgb(uint8_t(r), uint8_t(g), uint8_t(b));
            EXPECT_NEAR(Printed(*table, amounts).L, std::max(want.L, double(table->darkestL)), 1.5)
                << table->inks.letters << " " << r << " " << g << " " << b;
        }
    }
}

// An RGB profile whose pixels are linear light (sRGB's primaries, gamma 1).
std::vector<uint8_t> LinearRgbProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *straight = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve *curves[3] = {straight, straight, straight};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(straight);
    return bytes;
}

// With a profile the separation prints what the profile says the pixels
// are: linear-light 50 % gray is sRGB 188, not sRGB 128.
TEST(Separation, InputProfileDecidesWhatPixelsMean)
{
    auto srgb = TableFor("CMYKcm");
    auto linear = TableFor("CMYKcm", false, LinearRgbProfile());
    Lab asSrgb = Printed(*srgb, Inks(*srgb, 128, 128, 128));
    Lab asLinear = Printed(*linear, Inks(*linear, 128, 128, 128));
    EXPECT_NEAR(asSrgb.L, LabOfSrgb(128, 128, 128).L, 1.0);
    EXPECT_NEAR(asLinear.L, LabOfSrgb(188, 188, 188).L, 1.0);
    const uint8_t greenish[3] = {110, 150, 120};
    double rgb[3];
    for (int c = 0; c < 3; c++)
        rgb[c] = greenish[c] / 255.0;
    Lab want = LabOfLinear(rgb);
    ASSERT_TRUE(InksPrint(linear->inks, want));
    EXPECT_LT(DeltaE2000(want, Printed(*linear, Inks(*linear, greenish[0], greenish[1], greenish[2]))), 2.0);

    std::string warning;
    SeparationSetup broken;
    broken.letters = "K";
    broken.inputProfile = {1, 2, 3};
    auto fallback = SeparationFor(broken, &warning);
    EXPECT_NE(warning.find("sRGB"), std::string::npos) << warning;
    EXPECT_NEAR(Printed(*fallback, Inks(*fallback, 128, 128, 128)).L, LabOfSrgb(128, 128, 128).L, 1.0);
}

// A 2 x 1 RGB PNG of two pixels, with profile embedded when not empty.
std::vector<uint8_t> PngOf(const uint8_t pixels[6], const std::vector<uint8_t> &profile)
{
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t size) {
            auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!profile.empty())
        png_set_iCCP(png, info, "linear", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     png_uint_32(profile.size()));
    png_write_info(png, info);
    png_write_row(png, pixels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The same pixels print lighter when the PNG says they are linear light.
TEST(Separation, PngEmbeddedProfileChangesThePrint)
{
    const uint8_t pixels[6] = {128, 128, 128, 110, 150, 120};
    Image plain, tagged;
    std::string error;
    std::vector<uint8_t> bytes = PngOf(pixels, {});
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &plain, &error)) << error;
    // Made once: a profile carries the time it was made in its header, and
    // two made a second apart differ.
    const std::vector<uint8_t> linearProfile = LinearRgbProfile();
    bytes = PngOf(pixels, linearProfile);
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &tagged, &error)) << error;
    EXPECT_TRUE(plain.iccProfile.empty());
    ASSERT_FALSE(tagged.iccProfile.empty());
    EXPECT_EQ(plain.pixels, tagged.pixels);

    ASSERT_EQ(tagged.iccProfile, linearProfile);
    auto asSrgb = TableFor("CMYKcm", false, plain.iccProfile);
    auto asTagged = TableFor("CMYKcm", false, tagged.iccProfile);
    for (int x = 0; x < 2; x++) {
        const uint8_t *p = &tagged.pixels[size_t(x) * 3];
        Lab printedPlain = Printed(*asSrgb, Inks(*asSrgb, p[0], p[1], p[2]));
        Lab printedTagged = Printed(*asTagged, Inks(*asTagged, p[0], p[1], p[2]));
        double linear[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        EXPECT_LT(DeltaE2000(printedPlain, LabOfSrgb(p[0], p[1], p[2])), 1.5) << x;
        EXPECT_LT(DeltaE2000(printedTagged, LabOfLinear(linear)), 1.5) << x;
        EXPECT_GT(printedTagged.L, printedPlain.L + 15.0) << x;
    }
}

} // namespace
