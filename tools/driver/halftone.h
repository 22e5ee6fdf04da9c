// halftone.h -- ink amounts to the levels a plane can print
//
// Each plane prints 2, 5, 6, 9 or 16 levels per pixel.  Error diffusion
// (serpentine Floyd-Steinberg) keeps the mean tone of every area and gives
// photos their grain-free look; ordered dither (8x8 Bayer) gives a regular
// screen that compresses better and never lets one area's error drift into
// the next.
#ifndef INKBAND_HALFTONE_H
#define INKBAND_HALFTONE_H

#include <cstdint>
#include <vector>

enum class DitherMethod { kErrorDiffusion, kOrdered };

// The state of one plane over a page: rows go in top to bottom.
struct Halftoner {
    DitherMethod method = DitherMethod::kErrorDiffusion;
    int levels = 2;
    int width = 0;
    int row = 0;                    // rows done so far
    std::vector<float> errorThis;   // error carried into this row, in ink amount
    std::vector<float> errorNext;   // error carried into the next row
};

// Starts a plane of width pixels and levels levels (2 to 256).
void HalftoneBegin(Halftoner *h, DitherMethod method, int levels, int width);

// Turns the next row of ink amounts (0 to 1) into levels 0 .. levels - 1.
// Paper white (0) always gives level 0 and full ink (1) the top level, with
// no error carried from them: white stays free of stray dots beside dark
// areas, and blank lines stay blank so the printer can skip them.
void HalftoneRow(Halftoner *h, const float *ink, uint8_t *out);

#endif
