// separation_interp.cpp -- tetrahedral interpolation of the table, scalar and in vectors
#include "separation_interp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "halftone.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Where a pixel value falls between the table's nodes.
struct NodeStep {
    int cell;
    float fraction;
};

const std::array<NodeStep, 256> &NodeSteps()
{
    static const std::array<NodeStep, 256> steps = [] {
        std::array<NodeStep, 256> s{};
        for (int v = 0; v < 256; v++) {
            float at = float(v) * float(kSeparationGrid - 1) / 255.0f;
            int cell = std::min(int(at), kSeparationGrid - 2);
            s[size_t(v)] = {cell, at - float(cell)};
        }
        return s;
    }();
    return steps;
}

// Tetrahedral interpolation: of the six tetrahedra of a cube cell, the one
// the pixel lies in is found by ordering its three fractions; its four
// corners are weighted by the differences of the fractions.  Photographs
// fall in every tetrahedron by turns, so the order is found without a
// branch: the three comparisons pick the corners from a table, and the
// fractions' maximum, median and minimum give the weights.
struct Tetrahedron {
    const float *corner[4];   // nodes of kMaxInks amounts each
    float weight[4];
};

constexpr size_t kStrideR = size_t(kSeparationGrid) * kSeparationGrid * kMaxInks;
constexpr size_t kStrideG = size_t(kSeparationGrid) * kMaxInks;
constexpr size_t kStrideB = kMaxInks;

// The second and third corners from the first, by (r >= g, g >= b, r >= b):
// along the largest fraction's axis, then the middle one's.  Orders that
// no fractions have (r >= g >= b > r) take any entry.
struct CornerSteps {
    size_t second, third;
};
constexpr CornerSteps kCornerSteps[8] = {
    {kStrideB, kStrideB + kStrideG},   // b > g > r
    {kStrideB, kStrideB + kStrideG},   // (none)
    {kStrideG, kStrideG + kStrideB},   // g >= b > r
    {kStrideG, kStrideG + kStrideR},   // g > r >= b
    {kStrideB, kStrideB + kStrideR},   // b > r >= g
    {kStrideR, kStrideR + kStrideB},   // r >= b > g
    {kStrideR, kStrideR + kStrideG},   // (none)
    {kStrideR, kStrideR + kStrideG},   // r >= g >= b
};

[[gnu::always_inline]] inline Tetrahedron TetrahedronOf(const float *nodes, uint8_t rv,
                                                          uint8_t gv, uint8_t bv)
{
    const auto &steps = NodeSteps();
    const NodeStep r = steps[rv], g = steps[gv], b = steps[bv];
    const float *c000 = nodes + size_t(r.cell) * kStrideR + size_t(g.cell) * kStrideG
                      + size_t(b.cell) * kStrideB;
    const float fr = r.fraction, fg = g.fraction, fb = b.fraction;
    const CornerSteps &at = kCornerSteps[(fr >= fg) << 2 | (fg >= fb) << 1 | (fr >= fb)];
    const float most = std::max(std::max(fr, fg), fb);
    const float least = std::min(std::min(fr, fg), fb);
    const float middle = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
    return {{c000, c000 + at.second, c000 + at.third, c000 + kStrideR + kStrideG + kStrideB},
            {1 - most, most - middle, middle - least, least}};
}

// Pixel x of a row of channels 1 or 3: its red, green and blue.
inline void PixelAt(const uint8_t *pixels, int channels, int x, uint8_t rgb[3])
{
    const uint8_t *p = pixels + size_t(x) * size_t(channels);
    rgb[0] = p[0];
    rgb[1] = channels == 1 ? p[0] : p[1];
    rgb[2] = channels == 1 ? p[0] : p[2];
}

// Photographs and documents repeat pixels: a pixel like the one before it
// takes that one's inks.  An RGB pixel is told by one test of its bytes'
// differences, not three.
template <int kChannels>
inline bool SameAsBefore(const uint8_t *pixels, int x)
{
    const uint8_t *p = pixels + size_t(x) * kChannels;
    if (x == 0)
        return false;
    if constexpr (kChannels == 1) {
        return p[0] == p[-1];
    } else {
        uint16_t here, before;
        std::memcpy(&here, p, sizeof here);
        std::memcpy(&before, p - 3, sizeof before);
        return ((here ^ before) | (p[2] ^ p[-1])) == 0;
    }
}

// A pixel's bytes as one number: gray, or red, green and blue from the low
// byte up.
template <int kChannels>
inline uint32_t ColourAt(const uint8_t *pixels, int x)
{
    const uint8_t *p = pixels + size_t(x) * kChannels;
    if constexpr (kChannels == 1) {
        return p[0];
    } else {
        uint16_t low;
        std::memcpy(&low, p, sizeof low);
        return uint32_t(low) | uint32_t(p[2]) << 16;
    }
}

inline bool SameAsBefore(const uint8_t *pixels, int channels, int x)
{
    return channels == 1 ? SameAsBefore<1>(pixels, x) : SameAsBefore<3>(pixels, x);
}

// Half of a node's amounts, a lane per ink: four inks to a vector, the
// width every x86-64 has.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int16_t Shorts8 __attribute__((vector_size(16)));
static_assert(kMaxInks == 8);

inline Floats4 LoadFloats4(const float *p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four amounts v as HalftoneLaneOf makes them, in 32-bit lanes.  An
// amount at or past either end is a marker, so only amounts between them
// are scaled: no clamp is needed.
inline Ints4 HalftoneLanes4(Floats4 v, Floats4 scale)
{
    const Floats4 zero = {}, one = zero + 1.0f;
    const Ints4 amount = __builtin_convertvector(v * scale + 0.5f, Ints4);
    const Ints4 white = v <= zero, full = v >= one;
    return (amount & ~(white | full)) | (white & kHalftoneWhite) | (full & kHalftoneFull);
}

} // namespace

void SeparateRow(const SeparationTable &table, const uint8_t *pixels, int channels, int width,
                 float *const *inkRows)
{
    const size_t n = size_t(table.inks.count);
    for (int x = 0; x < width; x++) {
        if (SameAsBefore(pixels, channels, x)) {
            for (size_t i = 0; i < n; i++)
                inkRows[i][x] = inkRows[i][x - 1];
            continue;
        }
        uint8_t rgb[3];
        PixelAt(pixels, channels, x, rgb);
        const Tetrahedron t = TetrahedronOf(table.nodes.data(), rgb[0], rgb[1], rgb[2]);
        for (size_t i = 0; i < n; i++) {
            float v = t.weight[0] * t.corner[0][i] + t.weight[1] * t.corner[1][i]
                    + t.weight[2] * t.corner[2][i] + t.weight[3] * t.corner[3][i];
            inkRows[i][x] = std::clamp(v, 0.0f, 1.0f);
        }
    }
}

namespace {

// A pixel's lanes from its tetrahedron: the same sums as SeparateRow, every
// ink at once, four to a vector, then each amount as HalftoneLaneOf makes
// it, so both paths give the halftoner the same lanes.
inline Shorts8 LanesOf(const Tetrahedron &t, Floats4 scaleLow, Floats4 scaleHigh)
{
    Floats4 low = {}, high = {};
    // Unrolled, the corners' loads of one pixel and the next overlap.
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        low += t.weight[c] * LoadFloats4(t.corner[c]);
        high += t.weight[c] * LoadFloats4(t.corner[c] + 4);
    }
    // Every lane is within 16 bits: the low half of each 32-bit lane
    // (little-endian) is the 16-bit lane.
    return __builtin_shufflevector((Shorts8)HalftoneLanes4(low, scaleLow),
                                   (Shorts8)HalftoneLanes4(high, scaleHigh), 0, 2, 4, 6, 8, 10, 12, 14);
}

#if defined(__SSE2__)
// The same eight inks in one AVX vector: the same products and sums in the
// same order (no fused multiply-add, which would round once where the
// narrow path rounds twice), so the same lanes.
__attribute__((target("avx2"))) inline Shorts8 LanesOfWide(const Tetrahedron &t, const float *scales)
{
    const __m256 scale = _mm256_loadu_ps(scales);
    __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(t.weight[c]), _mm256_loadu_ps(t.corner[c])));
    const __m256i amount =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sum, scale), _mm256_set1_ps(0.5f)));
    const __m256i white = _mm256_castps_si256(_mm256_cmp_ps(sum, _mm256_setzero_ps(), _CMP_LE_OQ));
    const __m256i full = _mm256_castps_si256(_mm256_cmp_ps(sum, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
    const __m256i lanes = _mm256_or_si256(
        _mm256_andnot_si256(_mm256_or_si256(white, full), amount),
        _mm256_or_si256(_mm256_and_si256(white, _mm256_set1_epi32(kHalftoneWhite)),
                        _mm256_and_si256(full, _mm256_set1_epi32(kHalftoneFull))));
    // Every lane is within 16 bits, so the saturating pack keeps it.
    return (Shorts8)_mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}
#endif

// Gray or RGB rows (kChannels 1 or 3) apart: a pixel's place and its
// likeness to the one before are then a constant's steps.
template <bool kWide, int kChannels>
[[gnu::always_inline]] inline void SeparateLanes(const SeparationTable &table, const uint8_t *pixels,
                                                 int width, const float *scale, int16_t *lanes,
                                                 const uint8_t *skipBlocks)
{
    static_assert(kMaxInks == kMaxGroupPlanes);
    const Floats4 scaleLow = LoadFloats4(scale), scaleHigh = LoadFloats4(scale + 4);
    // The lanes of the last colour separated and of the one before it, kept
    // at hand with their colours: a run of one colour is stored from a
    // register, and text, which goes from paper to ink and back at every
    // stroke, finds both of its colours there.  No pixel's colour is
    // kNoColour, so nothing is found before the row's first pixel.
    constexpr uint32_t kNoColour = ~0u;
    Shorts8 before = {}, other = {};
    uint32_t beforeColour = kNoColour, otherColour = kNoColour;
    for (int x = 0; x < width; x++) {
        if (skipBlocks != nullptr && x % kHalftoneBlock == 0 && skipBlocks[x / kHalftoneBlock]) {
            x += kHalftoneBlock - 1;
            continue;
        }
        int16_t *out = lanes + size_t(x) * kMaxGroupPlanes;
        const uint32_t colour = ColourAt<kChannels>(pixels, x);
        if (colour == beforeColour) {
            std::memcpy(out, &before, sizeof before);
            continue;
        }
        if (colour == otherColour) {
            std::swap(before, other);
            std::swap(beforeColour, otherColour);
            std::memcpy(out, &before, sizeof before);
            continue;
        }
        uint8_t rgb[3];
        PixelAt(pixels, kChannels, x, rgb);
        const Tetrahedron t = TetrahedronOf(table.nodes.data(), rgb[0], rgb[1], rgb[2]);
        Shorts8 lane;
#if defined(__SSE2__)
        if constexpr (kWide)
            lane = LanesOfWide(t, scale);
        else
#endif
            lane = LanesOf(t, scaleLow, scaleHigh);
        std::memcpy(out, &lane, sizeof lane);
        other = before;
        otherColour = beforeColour;
        before = lane;
        beforeColour = colour;
    }
}

#if defined(__SSE2__)
// flatten: the wide sums are inlined here, where AVX2 may be used.
__attribute__((target("avx2"), flatten)) void SeparateLanesWide(const SeparationTable &table,
                                                                const uint8_t *pixels, int channels,
                                                                int width, const float *scale,
                                                                int16_t *lanes, const uint8_t *skipBlocks)
{
    if (channels == 1)
        SeparateLanes<true, 1>(table, pixels, width, scale, lanes, skipBlocks);
    else
        SeparateLanes<true, 3>(table, pixels, width, scale, lanes, skipBlocks);
    // The SSE code after it must not run against dirty upper halves.
    _mm256_zeroupper();
}
#endif

} // namespace

void SeparateRowLanesNarrow(const SeparationTable &table, const uint8_t *pixels, int channels,
                            int width, const float *scale, int16_t *lanes, const uint8_t *skipBlocks)
{
    if (channels == 1)
        SeparateLanes<false, 1>(table, pixels, width, scale, lanes, skipBlocks);
    else
        SeparateLanes<false, 3>(table, pixels, width, scale, lanes, skipBlocks);
}

void SeparateRowLanes(const SeparationTable &table, const uint8_t *pixels, int channels,
                      int width, const float *scale, int16_t *lanes, const uint8_t *skipBlocks)
{
#if defined(__SSE2__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        SeparateLanesWide(table, pixels, channels, width, scale, lanes, skipBlocks);
        return;
    }
#endif
    SeparateRowLanesNarrow(table, pixels, channels, width, scale, lanes, skipBlocks);
}
