// halftone_baseline.h -- the earlier halftoner, a plane and a float at a time
//
// Kept for the benchmarks: the driver bench times the current halftoner
// against it in the same run, and the corpus generator makes its pages of
// record with it so they stay byte for byte what they were.
#ifndef INKBAND_HALFTONE_BASELINE_H
#define INKBAND_HALFTONE_BASELINE_H

#include <cstdint>
#include <vector>

#include "halftone.h"

struct BaselineHalftoner {
    DitherMethod method = DitherMethod::kErrorDiffusion;
    int levels = 2;
    int width = 0;
    int row = 0;
    std::vector<float> errorThis;
    std::vector<float> errorNext;
};

void BaselineHalftoneBegin(BaselineHalftoner *h, DitherMethod method, int levels, int width);
void BaselineHalftoneRow(BaselineHalftoner *h, const float *ink, uint8_t *out);

#endif
