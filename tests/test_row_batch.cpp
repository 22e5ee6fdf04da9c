// Batched separation and halftoning: the lines are those of halftoning row
// by row, in order, whether the batches go to a second thread or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "row_batch.h"
#include "pixel_pack.h"
#include "separation_interp.h"

namespace {

// Rows of a colour field with white margins and full black patches, some
// rows all white, some with white gaps of 1 to 30 pixels (as between the
// letters of a text), and a band where each row comes three times over (a
// picture enlarged onto the page), across a batch's end and white rows;
// width and height odd so the last batch is partial.
constexpr int kWidth = 1001;
constexpr int kHeight = 5 * kBatchRows + 7;

std::vector<uint8_t> FieldRow(int row)
{
    std::vector<uint8_t> rgb(size_t(kWidth) * 3, 255);
    if (row % 23 == 5)
        return rgb;
    const int y = row >= kBatchRows + 8 && row < 3 * kBatchRows + 8 ? row - row % 3 : row;
    for (int x = 40; x < kWidth - 40; x++) {
        if (y % 4 == 1 && (x + y) % 61 < (x / 31) % 31)
            continue;
        for (int c = 0; c < 3; c++) {
            double v = 0.5 + 0.45 * std::sin(x * 0.011 * (c + 1) + y * 0.07 * (3 - c));
            bool black = (x / 97 + y / 13) % 7 == 0;
            rgb[size_t(x) * 3 + size_t(c)] = black ? 0 : uint8_t(std::lround(v * 255));
        }
    }
    return rgb;
}

struct Lines {
    std::vector<std::vector<uint8_t>> packed;   // [row * planes + plane]
    std::vector<bool> inked;
};

// The field in gray: each pixel its red, white where the field is.
std::vector<uint8_t> GrayFieldRow(int row)
{
    const std::vector<uint8_t> rgb = FieldRow(row);
    std::vector<uint8_t> gray(kWidth);
    for (size_t x = 0; x < gray.size(); x++)
        gray[x] = rgb[3 * x];
    return gray;
}

// A page: its height and its rows, of channels bytes a pixel.
struct Page {
    int height;
    std::vector<uint8_t> (*row)(int y);
    int channels = 3;
};
constexpr Page kField = {kHeight, FieldRow};

Lines Batched(const RasterPlanes &planes, DitherMethod dither, int threads, Page page = kField)
{
    RowBatcher raster;
    Lines lines;
    auto take = [&] {
        for (int r = 0; r < raster.ReadyRows(); r++)
            for (size_t i = 0; i < planes.letters.size(); i++) {
                const uint8_t *p = raster.Packed(r, int(i));
                lines.packed.emplace_back(p, p + PackedBytes(kWidth, planes.bits));
                lines.inked.push_back(raster.Inked(r, int(i)));
            }
        raster.Taken();
    };
    // Two pages through one raster: the second starts clean.
    for (int n = 0; n < 2; n++) {
        raster.Begin(planes, dither, kWidth, threads);
        for (int y = 0; y < page.height; y++) {
            raster.AddRow(page.row(y).data(), page.channels);
            take();
        }
        raster.Finish();
        take();
    }
    return lines;
}

Lines RowByRow(const RasterPlanes &planes, DitherMethod dither, Page page = kField)
{
    size_t count = planes.letters.size();
    Lines lines;
    for (int n = 0; n < 2; n++) {
        HalftoneGroup group;
        HalftoneGroupBegin(&group, dither, planes.levels.data(), int(count), kWidth);
        std::vector<std::vector<float>> ink(count, std::vector<float>(kWidth));
        std::vector<std::vector<uint8_t>> levels(count, std::vector<uint8_t>(kWidth));
        std::vector<float *> inkRows;
        std::vector<uint8_t *> levelRows;
        for (size_t i = 0; i < count; i++) {
            inkRows.push_back(ink[i].data());
            levelRows.push_back(levels[i].data());
        }
        for (int y = 0; y < page.height; y++) {
            SeparateRow(*planes.separation, page.row(y).data(), page.channels, kWidth, inkRows.data());
            HalftoneGroupRow(&group, inkRows.data(), levelRows.data());
            for (size_t i = 0; i < count; i++) {
                std::vector<uint8_t> packed(PackedBytes(kWidth, planes.bits));
                lines.inked.push_back(PackPixels(packed.data(), levels[i].data(), kWidth, planes.bits));
                lines.packed.push_back(std::move(packed));
            }
        }
    }
    return lines;
}

// The planes with the sRGB separation of their inks on plain paper.
RasterPlanes PlanesOf(const std::string &letters, std::vector<int> levels, int bits)
{
    SeparationSetup setup;
    setup.letters = letters;
    std::string warning;
    return {letters, std::move(levels), bits, SeparationFor(setup, &warning)};
}

// The same planes with a separation that gives paper white a little of
// every ink (as a tinted stock's table might): no white passes as blank.
RasterPlanes TintedWhite(RasterPlanes planes)
{
    auto table = std::make_shared<SeparationTable>(*planes.separation);
    const size_t white = table->nodes.size() - kMaxInks;
    for (int i = 0; i < table->inks.count; i++)
        table->nodes[white + size_t(i)] = 0.03f;
    planes.separation = table;
    return planes;
}

const RasterPlanes kPlaneSets[] = {
    PlanesOf("CMYKcm", {16, 16, 16, 16, 16, 16}, 4),
    PlanesOf("CMYK", {6, 6, 6, 6}, 4),
    PlanesOf("K", {2}, 1),
    PlanesOf("CMYKcmRG", {9, 9, 9, 5, 9, 9, 9, 9}, 4),
    TintedWhite(PlanesOf("CMYK", {6, 6, 6, 6}, 4)),
};

} // namespace

TEST(Threads, BatchesOnTwoThreadsGiveTheLinesOfOneAndOfRowByRow)
{
    const Page grayField = {kHeight, GrayFieldRow, 1};
    for (const Page &page : {kField, grayField})
        for (const RasterPlanes &planes : kPlaneSets)
            for (DitherMethod dither : {DitherMethod::kErrorDiffusion, DitherMethod::kOrdered}) {
                SCOPED_TRACE(planes.letters + (dither == DitherMethod::kOrdered ? " ordered" : " diffusion")
                             + (page.channels == 1 ? ", gray" : ", RGB"));
                Lines reference = RowByRow(planes, dither, page);
                Lines one = Batched(planes, dither, 1, page);
                Lines two = Batched(planes, dither, 2, page);
                ASSERT_EQ(reference.packed.size(), size_t(2 * kHeight) * planes.letters.size());
                EXPECT_TRUE(one.packed == reference.packed);
                EXPECT_TRUE(one.inked == reference.inked);
                EXPECT_TRUE(two.packed == reference.packed);
                EXPECT_TRUE(two.inked == reference.inked);
            }
}

// Each raster separates with the table its planes carry: two jobs of the
// same inks on one thread, one in colour and one in black alone, their rows
// interleaved, give the lines each gives alone.
// A repeated row takes the lanes of the row it repeats where they are in
// the same batch, copies them from another: rows that repeat one from
// whole batches before, past white rows, with a batch's slot used again
// in between, before and after the slot's row that held them is written
// again.
std::vector<uint8_t> LongAgoRow(int y)
{
    // Batch b, row r of it: y = b * kBatchRows + r.
    const int a[] = {20, 4 * kBatchRows + 3};                   // the first later in its batch
    const int b[] = {5 * kBatchRows + 5, 9 * kBatchRows + 12,   // the first earlier in its batch
                     9 * kBatchRows + 13, 9 * kBatchRows + 14};
    auto row = [](int seed) {
        std::vector<uint8_t> rgb(size_t(kWidth) * 3, 255);
        for (int x = 30; x < kWidth - 30; x++)
            for (int c = 0; c < 3; c++)
                rgb[size_t(x) * 3 + size_t(c)] = uint8_t((x * (seed + c + 1) / 7 + 40 * c) % 250);
        return rgb;
    };
    for (int at : a)
        if (y == at)
            return row(1);
    for (int at : b)
        if (y == at)
            return row(2);
    if (y == 4 * kBatchRows + 20 || y == 9 * kBatchRows + 20)
        return row(3);   // where a's lanes were, written again; a row after b's
    return std::vector<uint8_t>(size_t(kWidth) * 3, 255);
}

TEST(Threads, RowsRepeatedFromBatchesBeforeGiveTheLinesOfRowByRow)
{
    const Page page = {10 * kBatchRows, LongAgoRow};
    for (const RasterPlanes &planes : {kPlaneSets[0], kPlaneSets[2]})
        for (int threads : {1, 2}) {
            SCOPED_TRACE(planes.letters + ", " + std::to_string(threads) + " threads");
            Lines reference = RowByRow(planes, DitherMethod::kErrorDiffusion, page);
            Lines batched = Batched(planes, DitherMethod::kErrorDiffusion, threads, page);
            ASSERT_EQ(reference.packed.size(), size_t(2 * page.height) * planes.letters.size());
            EXPECT_TRUE(batched.packed == reference.packed);
            EXPECT_TRUE(batched.inked == reference.inked);
        }
}

TEST(Threads, RastersOnOneThreadKeepTheirOwnSeparations)
{
    RasterPlanes colour = PlanesOf("CMYK", {6, 6, 6, 6}, 4);
    RasterPlanes black = colour;
    SeparationSetup setup;
    setup.letters = "CMYK";
    setup.monochrome = true;
    std::string warning;
    black.separation = SeparationFor(setup, &warning);
    Lines colourAlone = Batched(colour, DitherMethod::kErrorDiffusion, 1);
    Lines blackAlone = Batched(black, DitherMethod::kErrorDiffusion, 1);
    ASSERT_FALSE(colourAlone.packed == blackAlone.packed);

    RowBatcher rasters[2];
    const RasterPlanes *planes[2] = {&colour, &black};
    Lines lines[2];
    auto take = [&](int j) {
        for (int r = 0; r < rasters[j].ReadyRows(); r++)
            for (int i = 0; i < 4; i++) {
                const uint8_t *p = rasters[j].Packed(r, i);
                lines[j].packed.emplace_back(p, p + PackedBytes(kWidth, 4));
                lines[j].inked.push_back(rasters[j].Inked(r, i));
            }
        rasters[j].Taken();
    };
    for (int page = 0; page < 2; page++) {
        for (int j = 0; j < 2; j++)
            rasters[j].Begin(*planes[j], DitherMethod::kErrorDiffusion, kWidth, 1);
        for (int y = 0; y < kHeight; y++)
            for (int j = 0; j < 2; j++) {
                rasters[j].AddRow(FieldRow(y).data(), 3);
                take(j);
            }
        for (int j = 0; j < 2; j++) {
            rasters[j].Finish();
            take(j);
        }
    }
    EXPECT_TRUE(lines[0].packed == colourAlone.packed);
    EXPECT_TRUE(lines[1].packed == blackAlone.packed);
}

// Separation that passes over marked blocks gives every other pixel the
// lanes of the whole row's separation, whatever the passed-over lanes hold:
// the pixel after a passed-over block is separated, not taken from the one
// before it, also where the two are alike.
TEST(Separation, SkippedBlocksLeaveTheOtherPixelsAsTheWholeRow)
{
    const RasterPlanes &planes = kPlaneSets[0];
    const float scale[kMaxGroupPlanes] = {15 << 8, 15 << 8, 15 << 8, 15 << 8, 15 << 8, 15 << 8};
    const size_t laneCount = size_t(kWidth) * kMaxGroupPlanes;
    int checked = 0;
    for (int y = 0; y < 60; y++) {
        // White runs of 1 to 40 pixels between inked ones and runs of one
        // colour; rows of gray as well as RGB.
        const int channels = y % 3 == 2 ? 1 : 3;
        std::vector<uint8_t> pixels(size_t(kWidth) * size_t(channels), 255);
        for (int x = 0; x < kWidth; x++)
            if ((x + 5 * y) % 47 >= (y % 40) + 1)
                for (int c = 0; c < channels; c++)
                    pixels[size_t(x * channels + c)] = uint8_t((x / 5 * 37 + c * 71 + y) % 255);
        std::vector<uint8_t> skip(size_t(HalftoneBlocks(kWidth)));
        for (int b = 0; b < HalftoneBlocks(kWidth); b++) {
            bool white = true;
            for (int x = b * kHalftoneBlock; x < std::min(kWidth, (b + 1) * kHalftoneBlock); x++)
                for (int c = 0; c < channels; c++)
                    white = white && pixels[size_t(x * channels + c)] == 255;
            skip[size_t(b)] = white;
        }
        std::vector<int16_t> whole(laneCount), skipped(laneCount, int16_t(1000 + y));
        SeparateRowLanes(*planes.separation, pixels.data(), channels, kWidth, scale, whole.data());
        SeparateRowLanes(*planes.separation, pixels.data(), channels, kWidth, scale, skipped.data(),
                         skip.data());
        for (int x = 0; x < kWidth; x++) {
            const size_t at = size_t(x) * kMaxGroupPlanes;
            if (skip[size_t(x / kHalftoneBlock)]) {
                ASSERT_EQ(skipped[at], int16_t(1000 + y)) << "row " << y << ", pixel " << x;
                continue;
            }
            checked++;
            ASSERT_TRUE(std::equal(whole.begin() + ptrdiff_t(at), whole.begin() + ptrdiff_t(at + kMaxGroupPlanes),
                                   skipped.begin() + ptrdiff_t(at)))
                << "row " << y << ", pixel " << x;
        }
    }
    EXPECT_GT(checked, 60 * kWidth / 2);
}

// Each pixel of a row gets the lanes of its own colour separated alone, as
// text's rows go from paper to ink and back, with runs, a third colour
// between two, and blocks passed over: lanes kept from pixels before are
// never another colour's.
TEST(Separation, EveryPixelGetsTheLanesOfItsColourAlone)
{
    const RasterPlanes &planes = kPlaneSets[0];
    const float scale[kMaxGroupPlanes] = {15 << 8, 15 << 8, 15 << 8, 15 << 8, 15 << 8, 15 << 8};
    const uint8_t colours[4][3] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 1}, {30, 120, 200}};
    // Which colour each pixel takes, by pattern: alternation, pairs,
    // a third colour between two, colours that differ in one byte only.
    const std::vector<std::vector<int>> patterns = {
        {0, 1}, {0, 0, 1, 1}, {0, 1, 3, 1, 0, 3}, {1, 2, 1, 2, 2, 0}, {3, 3, 3, 0, 1}};
    std::vector<uint8_t> skip(size_t(HalftoneBlocks(kWidth)));
    for (size_t b = 0; b < skip.size(); b++)
        skip[b] = b % 5 == 2;
    for (int channels : {1, 3}) {
        for (size_t p = 0; p < patterns.size(); p++) {
            std::vector<uint8_t> pixels(size_t(kWidth) * size_t(channels));
            for (int x = 0; x < kWidth; x++) {
                const uint8_t *colour = colours[patterns[p][size_t(x) % patterns[p].size()]];
                for (int c = 0; c < channels; c++)
                    pixels[size_t(x * channels + c)] = colour[channels == 1 ? 2 : c];
            }
            for (const uint8_t *blocks : {static_cast<const uint8_t *>(nullptr), static_cast<const uint8_t *>(skip.data())}) {
                std::vector<int16_t> row(size_t(kWidth) * kMaxGroupPlanes);
                SeparateRowLanes(*planes.separation, pixels.data(), channels, kWidth, scale, row.data(), blocks);
                for (int x = 0; x < kWidth; x++) {
                    if (blocks != nullptr && blocks[x / kHalftoneBlock])
                        continue;
                    int16_t alone[kMaxGroupPlanes];
                    SeparateRowLanes(*planes.separation, &pixels[size_t(x * channels)], channels, 1, scale, alone);
                    ASSERT_TRUE(std::equal(alone, alone + kMaxGroupPlanes, &row[size_t(x) * kMaxGroupPlanes]))
                        << channels << " channels, pattern " << p << ", pixel " << x;
                }
            }
        }
    }
}

// Eight inks a vector (AVX2) give the lanes of four a vector, for every
// plane set, on rows of gray and RGB: noisy pixels, runs, paper white and
// full black, and with blocks passed over.
TEST(Separation, EightInksAVectorGiveTheLanesOfFour)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    const size_t laneCount = size_t(kWidth) * kMaxGroupPlanes;
    uint32_t random = 99;
    auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return uint8_t(random >> 16);
    };
    for (const RasterPlanes &planes : kPlaneSets) {
        SCOPED_TRACE(planes.letters);
        float scale[kMaxGroupPlanes] = {};
        for (size_t i = 0; i < planes.letters.size(); i++)
            scale[i] = float((planes.levels[i] - 1) << 8);
        for (int y = 0; y < 24; y++) {
            const int channels = y % 3 == 2 ? 1 : 3;
            std::vector<uint8_t> pixels(size_t(kWidth) * size_t(channels));
            for (int x = 0; x < kWidth; x++) {
                const int kind = (x / 50 + y) % 4;
                for (int c = 0; c < channels; c++)
                    pixels[size_t(x * channels + c)] =
                        kind == 0 ? next() : uint8_t(kind == 1 ? (x / 7) * 29 + c * 53 : kind == 2 || x % 2 ? 255 : 0);
            }
            std::vector<uint8_t> skip(size_t(HalftoneBlocks(kWidth)));
            for (size_t b = 0; b < skip.size(); b++)
                skip[b] = b % 7 == 3;
            for (const uint8_t *blocks : {static_cast<const uint8_t *>(nullptr), static_cast<const uint8_t *>(skip.data())}) {
                std::vector<int16_t> wide(laneCount, 7), narrow(laneCount, 7);
                SeparateRowLanes(*planes.separation, pixels.data(), channels, kWidth, scale, wide.data(), blocks);
                SeparateRowLanesNarrow(*planes.separation, pixels.data(), channels, kWidth, scale, narrow.data(),
                                       blocks);
                ASSERT_EQ(wide, narrow) << "row " << y;
            }
        }
    }
}

// A plane's levels do not depend on what the other planes of its group
// print: the same plane beside other inks comes out the same.
TEST(HalftoneGroup, APlanesLevelsDoNotDependOnTheOtherPlanes)
{
    const int levels[3] = {16, 2, 9};
    HalftoneGroup group, other;
    HalftoneGroupBegin(&group, DitherMethod::kErrorDiffusion, levels, 3, kWidth);
    HalftoneGroupBegin(&other, DitherMethod::kErrorDiffusion, levels, 3, kWidth);
    std::vector<std::vector<float>> ink(3, std::vector<float>(kWidth)), inkOther = ink;
    std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(kWidth)), outOther = out;
    for (int y = 0; y < 40; y++) {
        for (int i = 0; i < 3; i++)
            for (int x = 0; x < kWidth; x++) {
                ink[size_t(i)][size_t(x)] = float(std::fmod(0.013 * x + 0.17 * y + 0.3 * i, 1.0));
                inkOther[size_t(i)][size_t(x)] = i == 1 ? ink[1][size_t(x)] : float((x * 7 + y) % 11) / 10.0f;
            }
        const float *inkRows[3] = {ink[0].data(), ink[1].data(), ink[2].data()};
        const float *inkOtherRows[3] = {inkOther[0].data(), inkOther[1].data(), inkOther[2].data()};
        uint8_t *outRows[3] = {out[0].data(), out[1].data(), out[2].data()};
        uint8_t *outOtherRows[3] = {outOther[0].data(), outOther[1].data(), outOther[2].data()};
        HalftoneGroupRow(&group, inkRows, outRows);
        HalftoneGroupRow(&other, inkOtherRows, outOtherRows);
        ASSERT_EQ(out[1], outOther[1]) << "row " << y;
    }
}

// Two-level planes given the same amount print their dots independently:
// about a + a - a * a of the area is inked, not a, as it would be if the
// dots of one ink all fell on the dots of the other.
TEST(HalftoneGroup, TwoLevelPlanesAtOneAmountPrintIndependentDots)
{
    constexpr int kSide = 256;
    const int levels[2] = {2, 2};
    for (float amount : {0.25f, 0.5f, 0.75f}) {
        HalftoneGroup group;
        HalftoneGroupBegin(&group, DitherMethod::kErrorDiffusion, levels, 2, kSide);
        std::vector<float> ink(kSide, amount);
        std::vector<uint8_t> a(kSide), b(kSide);
        const float *inkRows[2] = {ink.data(), ink.data()};
        uint8_t *outRows[2] = {a.data(), b.data()};
        int both = 0, each = 0;
        for (int y = 0; y < kSide; y++) {
            HalftoneGroupRow(&group, inkRows, outRows);
            for (int x = 0; x < kSide; x++) {
                both += a[size_t(x)] & b[size_t(x)];
                each += a[size_t(x)];
            }
        }
        const double area = double(kSide) * kSide;
        EXPECT_NEAR(each / area, amount, 0.01) << amount;
        EXPECT_NEAR(both / area, double(amount) * amount, 0.03) << amount;
    }
}

// Diffusion's shares of error come by a multiply where the processor has
// one, and by shifts where it has not: the two give the same levels and
// carry the same error on, for planes of every kind of levels and rows of
// every kind of ink: smooth, noisy, near paper and near solid, among white
// and full lanes, and with blocks known to be white.  Planes without noise
// take their blocks by residuals first; the rows of extremes are given
// errors that take some sums out of the levels' range, which residuals
// cannot clamp: those blocks are done again by the clamping step.
TEST(HalftoneGroup, DiffusionByMultiplyGivesTheLevelsOfShifts)
{
    struct Case {
        const char *name;
        int planes;
        int levels[kMaxGroupPlanes];
    };
    const Case cases[] = {
        {"six planes of six levels", 6, {6, 6, 6, 6, 6, 6}},
        {"two-level planes, with noise", 8, {2, 2, 2, 2, 2, 2, 2, 2}},
        {"every kind of plane", 8, {256, 2, 16, 5, 9, 6, 3, 2}},
        {"every kind of plane without noise", 7, {256, 16, 5, 9, 6, 3, 4}},
    };
    constexpr int kRows = 48;
    uint32_t random = 12345;
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalftoneGroup multiplied, shifted;
        HalftoneGroupBegin(&multiplied, DitherMethod::kErrorDiffusion, c.levels, c.planes, kWidth);
        HalftoneGroupBegin(&shifted, DitherMethod::kErrorDiffusion, c.levels, c.planes, kWidth);
        if (!multiplied.multiply)
            GTEST_SKIP() << "no multiply on this processor";
        shifted.multiply = false;
        std::vector<int16_t> lanes(size_t(kWidth) * kMaxGroupPlanes);
        std::vector<uint8_t> whiteBlocks(size_t(HalftoneBlocks(kWidth)));
        std::vector<std::vector<uint8_t>> out(size_t(c.planes), std::vector<uint8_t>(kWidth)), ref = out;
        std::vector<uint8_t *> outRows, refRows;
        for (int i = 0; i < c.planes; i++) {
            outRows.push_back(out[size_t(i)].data());
            refRows.push_back(ref[size_t(i)].data());
        }
        for (int y = 0; y < kRows; y++) {
            const int kind = y % 4;
            for (int x = 0; x < kWidth; x++)
                for (int i = 0; i < kMaxGroupPlanes; i++) {
                    const int top = (multiplied.levels[i] - 1) << multiplied.shift;
                    const uint32_t p = next(100);
                    int16_t lane;
                    if (i >= c.planes || (x / 40 + y) % 5 == 0)
                        lane = kHalftoneWhite;
                    else if (kind == 0)     // smooth
                        lane = int16_t(top * (0.5 + 0.5 * std::sin(0.01 * x + 0.3 * y + i)));
                    else if (kind == 1)     // noisy
                        lane = int16_t(next(uint32_t(top) + 1));
                    else if (kind == 2)     // near paper and near solid, among markers
                        lane = p < 25 ? kHalftoneWhite : p < 50 ? kHalftoneFull
                             : p < 75 ? int16_t(next(8)) : int16_t(top - int(next(8)));
                    else                    // one extreme against the other
                        lane = (x + y + i) % 2 ? int16_t(top) : int16_t(0);
                    lanes[size_t(x) * kMaxGroupPlanes + size_t(i)] = lane;
                }
            for (int b = 0; b < HalftoneBlocks(kWidth); b++)
                whiteBlocks[size_t(b)] = (b * kHalftoneBlock / 40 + y) % 5 == 0 && b % 2 == 0;
            const uint8_t *blocks = y % 2 ? whiteBlocks.data() : nullptr;
            if (kind == 3) {
                // Errors in of 5/8 of a step either way, more than the
                // shares of in-range sums ever bring (half a step): the
                // extremes' sums leave the range, in some blocks and not
                // in others.
                const int step = 1 << multiplied.shift;
                for (size_t at = 0; at < multiplied.errorThis.size(); at++)
                    multiplied.errorThis[at] = int16_t(next(8) == 0 ? (int(next(3)) - 1) * step * 5 / 8 : 0);
                shifted.errorThis = multiplied.errorThis;
            }
            HalftoneGroupRowLanes(&multiplied, lanes.data(), outRows.data(), blocks);
            HalftoneGroupRowLanes(&shifted, lanes.data(), refRows.data(), blocks);
            ASSERT_EQ(out, ref) << "row " << y;
            ASSERT_EQ(multiplied.errorThis, shifted.errorThis) << "row " << y;
        }
    }
}

// Paper white passes without the diffusion step (runs of white pixels
// inside a row, blocks the caller marks white, and whole white rows
// through HalftoneGroupWhiteRow), as do blocks white or full in every lane,
// and the levels of every row after them are those of the full step.  The reference holds its spare lane (past the
// planes) off white, which no plane's levels depend on and which makes
// every pixel take the full step.  The marked blocks are some of the white
// ones, runs of them and single ones, the row's last, partial block among
// them, and their lanes hold ink, which must not be read; the levels they
// are given start as anything.
TEST(HalftoneGroup, PaperWhitePassesAsTheFullStepWouldLeaveIt)
{
    struct Case {
        const char *name;
        int planes;
        int levels[3];
        DitherMethod dither;
    };
    const Case cases[] = {
        {"three planes, diffusion", 3, {16, 2, 9}, DitherMethod::kErrorDiffusion},
        {"two-level planes, diffusion", 2, {2, 2, 0}, DitherMethod::kErrorDiffusion},
        {"three planes, ordered", 3, {16, 2, 9}, DitherMethod::kOrdered},
    };
    constexpr int kRows = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalftoneGroup fast, full, blocked;
        HalftoneGroupBegin(&fast, c.dither, c.levels, c.planes, kWidth);
        HalftoneGroupBegin(&full, c.dither, c.levels, c.planes, kWidth);
        HalftoneGroupBegin(&blocked, c.dither, c.levels, c.planes, kWidth);
        std::vector<int16_t> lanes(size_t(kWidth) * kMaxGroupPlanes);
        std::vector<std::vector<uint8_t>> out(size_t(c.planes), std::vector<uint8_t>(kWidth));
        std::vector<std::vector<uint8_t>> ref = out, outBlocked = out;
        std::vector<uint8_t *> outRows, refRows, blockedRows;
        for (int i = 0; i < c.planes; i++) {
            outRows.push_back(out[size_t(i)].data());
            refRows.push_back(ref[size_t(i)].data());
            blockedRows.push_back(outBlocked[size_t(i)].data());
        }
        std::vector<uint8_t> whiteBlocks(size_t(HalftoneBlocks(kWidth)));
        int marked = 0, endsMarked[2] = {};
        for (int y = 0; y < kRows; y++) {
            // Every third row white; the others white in runs of 1 to 40
            // pixels, at both ends of the row among them.
            const bool whiteRow = y % 3 == 1;
            for (int x = 0; x < kWidth; x++) {
                const bool white = whiteRow || (x + 7 * y) % 53 < (y % 40) + 1 || x < y % 5
                                || x >= kWidth - (y * y) % 5;
                // Runs of pixels of full ink in some lanes, white in the rest,
                // short ones and ones that hold whole blocks.
                const bool fixed = (3 * x + 11 * y) % 71 < 9 || (x + 13 * y) % 89 < 24;
                for (int i = 0; i < kMaxGroupPlanes; i++) {
                    const float amount = float(std::fmod(0.011 * x + 0.13 * y + 0.29 * i, 1.0));
                    lanes[size_t(x) * kMaxGroupPlanes + size_t(i)] =
                        white || i >= c.planes ? kHalftoneWhite
                        : fixed                ? ((x + y + i) % 3 == 0 ? kHalftoneWhite : kHalftoneFull)
                                               : HalftoneLaneOf(amount, HalftoneLaneScale(fast, i));
                }
            }
            if (whiteRow) {
                HalftoneGroupWhiteRow(&fast);
                HalftoneGroupWhiteRow(&blocked);
                for (std::vector<uint8_t> &plane : out)
                    std::fill(plane.begin(), plane.end(), 0);
            } else {
                HalftoneGroupRowLanes(&fast, lanes.data(), outRows.data());
                std::vector<int16_t> inked = lanes;
                for (int b = 0; b < HalftoneBlocks(kWidth); b++) {
                    bool white = true;
                    for (int x = b * kHalftoneBlock; x < std::min(kWidth, (b + 1) * kHalftoneBlock); x++)
                        for (int i = 0; i < kMaxGroupPlanes; i++)
                            white = white && lanes[size_t(x) * kMaxGroupPlanes + size_t(i)] == kHalftoneWhite;
                    whiteBlocks[size_t(b)] = white && (b * 7 + y) % 5 != 0;
                    marked += whiteBlocks[size_t(b)];
                    endsMarked[0] += b == 0 && whiteBlocks[size_t(b)];
                    endsMarked[1] += b == HalftoneBlocks(kWidth) - 1 && whiteBlocks[size_t(b)];
                    if (whiteBlocks[size_t(b)])
                        for (int x = b * kHalftoneBlock; x < std::min(kWidth, (b + 1) * kHalftoneBlock); x++)
                            for (int i = 0; i < kMaxGroupPlanes; i++)
                                inked[size_t(x) * kMaxGroupPlanes + size_t(i)] = int16_t(100 + 37 * i);
                }
                for (std::vector<uint8_t> &plane : outBlocked)
                    std::fill(plane.begin(), plane.end(), 0xEE);
                HalftoneGroupRowLanes(&blocked, inked.data(), blockedRows.data(), whiteBlocks.data());
                ASSERT_EQ(outBlocked, out) << "row " << y;
                // The error carried on is the same too, down to shares that
                // may not change a level for many rows.
                ASSERT_EQ(blocked.errorThis, fast.errorThis) << "row " << y;
                ASSERT_TRUE(std::equal(blocked.noise, blocked.noise + kMaxGroupPlanes, fast.noise)) << "row " << y;
            }
            for (int x = 0; x < kWidth; x++)
                lanes[size_t(x) * kMaxGroupPlanes + kMaxGroupPlanes - 1] = 0;
            HalftoneGroupRowLanes(&full, lanes.data(), refRows.data());
            ASSERT_EQ(out, ref) << "row " << y;
        }
        // Blocks were marked, the first and the last among them.
        EXPECT_GT(marked, kRows * 4);
        EXPECT_GT(endsMarked[0], 0);
        EXPECT_GT(endsMarked[1], 0);
    }
}
