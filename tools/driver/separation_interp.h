// separation_interp.h -- pixels through a separation table, a row at a time
//
// Pixels between the table's nodes are interpolated (tetrahedral), into
// rows of ink amounts or straight into the halftoner's lanes.  The table is
// the job's, made at its set-up (separation_table.h) and passed in.
#ifndef INKBAND_SEPARATION_INTERP_H
#define INKBAND_SEPARATION_INTERP_H

#include <cstdint>

#include "separation_table.h"

// Separates width pixels of one row (channels 1 gray or 3 RGB, 8 bits
// each) into one row of ink amounts per ink of table: inkRows[i][x].
void SeparateRow(const SeparationTable &table, const uint8_t *pixels, int channels, int width,
                 float *const *inkRows);

// SeparateRow, into the halftoner's lanes (halftone.h): kMaxInks lanes per
// pixel, lane i ink i's amount as HalftoneLaneOf(amount, scale[i]) gives
// it; lanes past the table's inks are paper white.  Pixels of the blocks
// (halftone.h's kHalftoneBlock) that skipBlocks marks (null: none) are
// passed over, their lanes left as they were.
// Eight inks a vector where the processor has AVX2, four elsewhere.
void SeparateRowLanes(const SeparationTable &table, const uint8_t *pixels, int channels,
                      int width, const float *scale, int16_t *lanes,
                      const uint8_t *skipBlocks = nullptr);

// SeparateRowLanes four inks a vector, whatever the processor has: the
// same lanes.
void SeparateRowLanesNarrow(const SeparationTable &table, const uint8_t *pixels, int channels,
                            int width, const float *scale, int16_t *lanes,
                            const uint8_t *skipBlocks = nullptr);

#endif
