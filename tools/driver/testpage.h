// testpage.h -- the built-in test page, made one row at a time
//
// A 600 dpi page (Letter or A4) with ramps of every ink, solid patches,
// fine lines, text-like detail and a photo-like colour field, set apart by
// white bands that the printer receives as skips.
#ifndef INKBAND_TESTPAGE_H
#define INKBAND_TESTPAGE_H

#include <cstdint>
#include <string>

enum class PaperSize { kLetter, kA4 };

struct TestPage {
    PaperSize paper = PaperSize::kLetter;
    int width = 0;     // pixels at 600 dpi
    int height = 0;
};

// Letter: 8.5 x 11 in; A4: 210 x 297 mm; both at 600 dpi.
TestPage TestPageOf(PaperSize paper);

// The RGB pixels of row y (0 at the top) of the page: width * 3 bytes.
void TestPageRow(const TestPage &page, int y, uint8_t *rgb);

#endif
