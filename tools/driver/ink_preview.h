// ink_preview.h -- what a page of ink planes looks like on paper
#ifndef INKBAND_INK_PREVIEW_H
#define INKBAND_INK_PREVIEW_H

#include <cstdint>
#include <string>

// Lays one row of planes on paper, each pixel by the ink model.  letters
// names each plane's ink, levels[i] is plane i's number of levels,
// planeRows[i][x] its level at pixel x (a null row is blank).  Writes
// width sRGB pixels at rgb.
void PreviewRow(const std::string &letters, const int *levels, const uint8_t *const *planeRows,
                int width, uint8_t *rgb);

#endif
