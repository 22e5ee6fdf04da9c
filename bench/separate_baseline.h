// separate_baseline.h -- the earlier separation, by formulas and per pixel
//
// Kept for the benchmarks, beside the earlier halftoner: the corpus
// generator makes its pages of record with both, so they stay byte for byte
// what they were, and the driver bench times today's separation and
// halftoning against them in the same run.
#ifndef INKBAND_SEPARATE_BASELINE_H
#define INKBAND_SEPARATE_BASELINE_H

#include <cstdint>
#include <string>

// Separates width pixels of one row (channels 1 gray or 3 RGB, 8 bits each)
// into one row of ink amounts per letter of letters, 0 (paper) to 1.
void BaselineSeparateRow(const uint8_t *pixels, int channels, int width, const std::string &letters,
                         float *const *inkRows);

#endif
