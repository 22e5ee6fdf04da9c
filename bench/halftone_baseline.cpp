// halftone_baseline.cpp -- the halftoner as it was before the banded, vectored one:
// the bench's baseline, and what the corpus pages of record were made with
#include "halftone_baseline.h"

#include <algorithm>
#include <cmath>

namespace {

// Bayer's 8x8 threshold matrix: every value 0 to 63 once, neighbouring
// thresholds as far apart as possible so a flat tone makes an even screen.
constexpr uint8_t kBayer8[8][8] = {
    { 0, 32,  8, 40,  2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44,  4, 36, 14, 46,  6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    { 3, 35, 11, 43,  1, 33,  9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47,  7, 39, 13, 45,  5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
};

// Ordered dither: the amount v between two levels is rounded up where it
// passes the pixel's threshold (t + 0.5) / 64, so a fraction f of the step
// prints the upper level on a fraction f of the pixels.
void OrderedRow(BaselineHalftoner *h, const float *ink, uint8_t *out)
{
    const int top = h->levels - 1;
    const uint8_t *thresholds = kBayer8[h->row & 7];
    for (int x = 0; x < h->width; x++) {
        float v = ink[x];
        if (v <= 0.0f) {
            out[x] = 0;
            continue;
        }
        float t = (thresholds[x & 7] + 0.5f) / 64.0f;
        int level = int(std::floor(v * float(top) + t));
        out[x] = uint8_t(std::clamp(level, 0, top));
    }
}

// Floyd-Steinberg: each pixel's rounding error goes 7/16 ahead, 3/16 behind
// on the next row, 5/16 below, 1/16 ahead on the next row; rows alternate
// direction so the error never drifts one way across the page.
void DiffusionRow(BaselineHalftoner *h, const float *ink, uint8_t *out)
{
    const int top = h->levels - 1;
    const float step = 1.0f / float(top);
    const bool forward = (h->row & 1) == 0;
    const int dir = forward ? 1 : -1;
    // The error rows have one guard pixel at each end: index x + 1 is pixel x.
    float *here = h->errorThis.data() + 1;
    float *next = h->errorNext.data() + 1;
    std::fill(h->errorNext.begin(), h->errorNext.end(), 0.0f);
    for (int i = 0; i < h->width; i++) {
        int x = forward ? i : h->width - 1 - i;
        float v = ink[x];
        if (v <= 0.0f || v >= 1.0f) {
            out[x] = v <= 0.0f ? 0 : uint8_t(top);
            continue;
        }
        float want = v + here[x];
        int level = std::clamp(int(std::lround(want * float(top))), 0, top);
        out[x] = uint8_t(level);
        float error = want - float(level) * step;
        here[x + dir] += error * (7.0f / 16.0f);
        next[x - dir] += error * (3.0f / 16.0f);
        next[x] += error * (5.0f / 16.0f);
        next[x + dir] += error * (1.0f / 16.0f);
    }
    std::swap(h->errorThis, h->errorNext);
}

} // namespace

void BaselineHalftoneBegin(BaselineHalftoner *h, DitherMethod method, int levels, int width)
{
    h->method = method;
    h->levels = std::clamp(levels, 2, 256);
    h->width = width;
    h->row = 0;
    h->errorThis.assign(size_t(width) + 2, 0.0f);
    h->errorNext.assign(size_t(width) + 2, 0.0f);
}

void BaselineHalftoneRow(BaselineHalftoner *h, const float *ink, uint8_t *out)
{
    if (h->method == DitherMethod::kOrdered)
        OrderedRow(h, ink, out);
    else
        DiffusionRow(h, ink, out);
    h->row++;
}
