// bench_driver.cpp -- the driver core's separation, halftoning and packing of
// a Letter page at 600 dpi, against the earlier halftoner in the same run
//
// A photo fills the page edge to edge (5100 x 6600 pixels, six planes of
// the default selection, error diffusion).  BM_PageBaseline is the earlier
// row-by-row, plane-by-plane path; BM_PageBatched the one in batches of rows on one
// thread and on two.  Each iteration is one page, so the time shown is
// seconds per page; the ratios are the speed-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "row_batch.h"
#include "halftone_baseline.h"
#include "separate_baseline.h"
#include "pixel_pack.h"
#include "selection.h"
#include "separation_table.h"

namespace {

constexpr int kWidth = 5100;
constexpr int kHeight = 6600;
constexpr int kTile = 257;   // rows of the photo before it repeats

// A photo-like RGB field: smooth hue and lightness, a fine texture, some
// saturated and some near-white areas, so every ink and most tones print.
const std::vector<uint8_t> &Photo()
{
    static std::vector<uint8_t> photo = [] {
        std::vector<uint8_t> rgb(size_t(kWidth) * kTile * 3);
        for (int y = 0; y < kTile; y++)
            for (int x = 0; x < kWidth; x++)
                for (int c = 0; c < 3; c++) {
                    double v = 0.5 + 0.4 * std::sin(x * 0.0013 * (c + 1) + y * 0.021 * (3 - c))
                             + 0.1 * std::sin(x * 0.37 + y * 0.53 + c);
                    rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
                        uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                }
        return rgb;
    }();
    return photo;
}

const uint8_t *PhotoRow(int y)
{
    return Photo().data() + size_t(y % kTile) * kWidth * 3;
}

JobPlanes DefaultPlanes()
{
    return PlanesOf(Selection());
}

void BM_PageBaseline(benchmark::State &state)
{
    JobPlanes planes = DefaultPlanes();
    size_t count = size_t(planes.count);
    std::vector<std::vector<float>> ink(count, std::vector<float>(kWidth));
    std::vector<float *> inkRows;
    for (auto &row : ink)
        inkRows.push_back(row.data());
    std::vector<uint8_t> levels(kWidth), packed(PackedBytes(kWidth, planes.bits));
    for (auto _ : state) {
        std::vector<BaselineHalftoner> halftoners(count);
        for (size_t i = 0; i < count; i++)
            BaselineHalftoneBegin(&halftoners[i], DitherMethod::kErrorDiffusion, planes.levels[i],
                                  kWidth);
        for (int y = 0; y < kHeight; y++) {
            BaselineSeparateRow(PhotoRow(y), 3, kWidth, planes.letters, inkRows.data());
            for (size_t i = 0; i < count; i++) {
                BaselineHalftoneRow(&halftoners[i], inkRows[i], levels.data());
                benchmark::DoNotOptimize(PackPixels(packed.data(), levels.data(), kWidth, planes.bits));
            }
        }
    }
}

void BM_PageBatched(benchmark::State &state)
{
    JobPlanes planes = DefaultPlanes();
    SeparationSetup setup;
    setup.letters = planes.letters;
    std::string warning;
    RasterPlanes raster = {planes.letters, std::vector<int>(planes.levels, planes.levels + planes.count),
                           planes.bits, SeparationFor(setup, &warning)};
    RowBatcher batches;
    for (auto _ : state) {
        batches.Begin(raster, DitherMethod::kErrorDiffusion, kWidth, int(state.range(0)));
        for (int y = 0; y < kHeight; y++) {
            batches.AddRow(PhotoRow(y), 3);
            if (batches.ReadyRows() > 0)
                benchmark::DoNotOptimize(batches.Packed(0, 0));
            batches.Taken();
        }
        batches.Finish();
        batches.Taken();
    }
}

} // namespace

BENCHMARK(BM_PageBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageBatched)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
